// The intraday text store: one tab-separated text file per security and bar period below
// CartellaIntraTXT/<minutes>, named by the security's trimmed name and ".txt", lines in ascending
// (date, time): yyyymmdd TAB hmm TAB open TAB high TAB low TAB close TAB volume CR LF. A block of
// bars from a binary update file is appended, put at the head or merged into the file; a split
// adjusts prices and volumes; one day can be removed.
//
// Behaviour worth knowing: a security name becomes a file name only through
// PercorsoAscii (a name with "/" or "\", or one the confinement helper refuses, is refused with
// an error and nothing is written); a block that claims more bars than the update file holds is
// cut to the bars present; every rewrite writes the ".tmp" file whole and renames it over the
// text file in one step; a text file without lines is treated like a missing one (the block is
// appended).
#pragma once
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "database/mFormati.h"

// The text file of the security named nome (trimmed) in the folder, or nothing (logged) when the
// name cannot be a file name there.
std::optional<std::string> PercorsoAscii(const std::string& cartella, const std::string& nome);

// Places the current block (RecTitoloHH_Old, update file at its first bar) into the text file of
// nome in cartella. The writer's count, or -1 on failure (logged; nothing raised).
int32_t ElaboraDatiAscii(std::istream& file, const std::string& cartella, const std::string& nome);
// The same for the text file's path as PercorsoAscii gave it.
int32_t ElaboraDatiAsciiIn(std::istream& file, const std::string& percorso, const std::string& nome);
// Placement mode 1 (append), 2 (no file), 3 (head) or 4 (merge). Raises 8765.
int32_t RicercaAggAscii(std::istream& file, const std::string& percorso);
int32_t RecAppendAscii(std::istream& file, const std::string& percorso);
int32_t RecIntestaAsc(std::istream& file, const std::string& percorso);
int32_t RecInmezzoAsc(std::istream& file, const std::string& percorso);
i_d_d LeggiUltimoDaAscii(const std::string& percorso);
i_d_d LeggiPrimoDaAscii(const std::string& percorso);
std::string HexToString(const i_d_d& r);
i_d_d StringToHex(const std::string& riga);
std::string NormalizzaSpazi(const std::string& testo);
// Split from RecSplitHH: lines dated up to the split date, or -1 when the split does not apply.
int32_t ASCII_Split(const std::string& percorso);
// Removes the lines of one day (DataMS number); lines removed.
int32_t ASCII_Togli(const std::string& percorso, int32_t data);
