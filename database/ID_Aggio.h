// The merge of a block of intraday bars from a binary update file into a security's data file of
// the intraday MetaStock store: append, fill an empty file, insert ahead of the stored bars, or
// merge by date and time (the block's bar replacing a stored bar of equal date and time); when the
// stored records and the block would reach the cap of 65,499 records, the oldest whole months are
// dropped first. The entry's first and last date in the index follow.
//
// The update file is an input stream positioned at the block's first bar; the block's title is
// RecTitoloHH_Old and the file's path FileHEXCorrente (its bytes ByteHEXCorrente, while the
// reader holds them). A block that claims more bars than the update file still holds is cut to the
// bars present before anything is decided (a log line says so). A block that can never fit under
// the cap (65,499 bars or more), or for which no month can be dropped, is read and dropped with a
// log line (ScartaBloccoID) and the rest of the update file goes on; when every stored record
// falls in the months dropped, the data file is emptied and takes the block. The data file is opened once per block; a head insert or merge writes ~FFF.tmp whole and
// renames it over the data file in one step; an append writes the bars after the last whole
// record and only then the header's count, so a crash between the two is mended by applying the
// block again; the index follows through RimandaScriviMaster (written once per folder and update
// file); the block readers take the block's position and length as arguments.
#pragma once
#include <cstdint>
#include <istream>
#include <string>

#include "database/FileDati.h"
#include "database/mFormati.h"

constexpr int32_t LimiteRecordID = 65499;

// Places the block into entry e of the current folder. Mode 1-3: bars written; mode 4: the new
// last record number; 0 for a block dropped because it cannot be placed under the cap; -1 on
// failure (logged). After a placement the update file is left after the block's last bar present.
int32_t ID_ElaboraDati(std::istream& file, int32_t e);
// The placement mode 1 to 4 for a block of `barre` bars at byte p of the update file, filling
// UltimoDat, PrimoDat, PrimoBlocco and UltimoBlocco. Raises 8764.
int32_t RicercaAggiornamento(long long p, int32_t barre, FileDati& dat);
int32_t RicercaAggiornamento(long long p, int32_t barre, const std::string& dat);
// The block's first / last bar, read through a handle of their own on FileHEXCorrente. Raise 8764.
i_d_d LeggiPrimoFilex(long long p);
i_d_d LeggiUltimoFilex(long long p, int32_t barre);
// Reads past the `barre` bars of the block at the update file's position and drops them, with
// the log line "Blocco scartato: " + name + " (" + symbol + "), " + bars + " barre dal " + first
// date and time + " al " + last date and time + ": " + motivo (names from RecTitoloHH_Old), and
// marks the cycle as failed (CicloFallito), since the MetaStock store does not hold them. 0.
int32_t ScartaBloccoID(std::istream& file, int32_t barre, const std::string& motivo);
// A bar's date and time as the log writes them: dd/mm/yyyy HH:MM:SS.
std::string DataOraID(const i_d_d& b);
// True when a is later than b (date first, then time).
bool DopoID(const i_d_d& a, const i_d_d& b);
