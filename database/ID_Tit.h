// The securities of the intraday MetaStock store: adding one (moving on to the next overflow
// folder when the current one is full), reading the first and last bar and the record count of a
// data file, dropping the oldest whole months of a data file, renaming, splitting, deleting and
// removing one day. Every operation works on the current folder CartellaID and an entry index
// into VociID; the data file of an entry is F<n>.DAT of that folder, found ignoring case.
//
// Data files are passed by path (or open, to the readers) and every rewrite writes F<n>.tmp whole
// and renames it over F<n>.DAT in one step. Dropping months (ID_TIT_EliminaMese) groups bars by
// year and month, passes over zero-dated bars instead of cutting the file there and never drops
// the newest month (so a security whose bars fall in one month is never emptied; it then reports
// no progress, 0). A first bar whose month cannot be read resets the security: its data file is
// kept aside under a new name, both names are logged, and the security starts again empty.
#pragma once
#include <cstdint>
#include <string>

#include "database/FileDati.h"
#include "database/mFormati.h"

// What ID_TIT_EliminaMese answers after it reset a security with a damaged first date.
constexpr int32_t TitoloAzzeratoID = 16777215;

// Data file of entry e of the current folder (the existing name ignoring case, else F<n>.DAT).
std::string PercorsoDatID(int32_t e);

// Adds the security to the current folder or, when full, the next overflow folder; the symbol is
// upper-cased in place. The new entry index, or -1 when no folder can take it (also when the
// current folder is no folder of that interval: a lookup that could not make one). The new entry
// reaches the MASTER with the other changes of the update file (RimandaScriviMaster). Raises 8769.
int32_t ID_TIT_Aggiungi(std::string& simbolo, const std::string& nome, uint8_t minuti);
// The physically last / first record of the data file (IEEE), zero when it holds no record.
// Raise 8769.
i_d_d ID_TIT_LeggiUltimoDato(FileDati& f);
i_d_d ID_TIT_LeggiPrimoDato(FileDati& f);
i_d_d ID_TIT_LeggiUltimoDato(const std::string& dat);
i_d_d ID_TIT_LeggiPrimoDato(const std::string& dat);
// The header's last record number (records + 1), 0 to 65535.
int32_t ID_TIT_NumeroRecord(FileDati& f);
int32_t ID_TIT_NumeroRecord(const std::string& dat);
// Drops the oldest whole months until at least `necessari` records are gone; when every record
// falls in them the file is emptied and the entry's first date becomes 0. Records dropped + 1, or
// 0 when nothing could be dropped (no dated record); TitoloAzzeratoID when
// the first bar's month cannot be read and the security was reset (data file kept aside as
// F<n>.DAT.danneggiato, or that name followed by ".1", ".2", ... when taken). Raises 8769.
int32_t ID_TIT_EliminaMese(int32_t e, const std::string& dat, int32_t necessari);
// Change the index in memory only; True when the given text differs from the stored field.
bool ID_TIT_CambiaNome(int32_t e, const std::string& nome);
bool ID_TIT_CambiaTicker(int32_t e, const std::string& simbolo);
// Adjusts the bars up to the split date of RecSplitHH; bars adjusted, or -1 when the split does
// not apply (day missing, or already applied). Raises 8769.
int32_t ID_TIT_Split(int32_t e);
// Removes the entry and its data file (its F<n>.DOP stays). Raises 8769.
bool ID_TIT_Delet(int32_t e);
// Removes the bars of one day (a DataMS number); bars removed. Raises 8769.
int32_t ID_TIT_Togli(int32_t e, int32_t data);
