// Placing a new end-of-day security: the choice of a free file number and of the folder (moving on
// to an overflow folder X1, X2, ... once folder X holds 255 securities, creating it when needed),
// the new MASTER entry with its empty data file, and the three readers of an open data file that
// the bar import uses before it places new bars.
//
// Behaviour worth knowing:
// - A new security never gets a file number that an entry of its folder already uses, whatever
//   the header says: numbers above the header's highest one that are taken are passed over, and
//   when none is left up to 255 the lowest free one is used, so no new security is handed the
//   data file of an existing one.
// - An overflow folder joins the folder list only once it and its MASTER were created; when either
//   fails nothing is added, so no empty index can later be written over a MASTER that was already
//   there.
// - The new data file is written before the entry joins the folder in memory, so a failed write
//   leaves no entry without a data file; a file noted to be written later that cannot be written
//   takes its entry out of the folder again.
// - The readers take the last whole record of a file whose length is not a whole number of
//   records, never the last 28 bytes across two records.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "database/FileDati.h"
#include "database/mFormati.h"

constexpr int32_t MassimoTitoliCartella = 255;

// The lowest file number 1..255 that no entry of folder m uses, or -1.
int32_t RicercaFileLibero(int32_t m);
// The entry count of the folder with the highest suffix among those whose name starts with
// nomeBase (ignoring case); m and suffisso receive that folder and its suffix; -1 and suffix -1
// when no name matches. Raises 8766.
int32_t RicercaMasterCodeMax(const std::string& nomeBase, int32_t& m, int32_t& suffisso);
// The folder to place a new security in (m, or an overflow folder of it), or -1 when a needed
// overflow folder could not be created; numeroFile receives the file number to use. Raises 8766.
int32_t ControllaMasterMax(int32_t m, const std::string& nome, int32_t& numeroFile);
// Adds the security to folder m (or its overflow folder, handed back in m) with first and last date
// data; simbolo comes back upper-cased. The new entry index, or 0 when refused (logged). The entry
// is in memory and in the index on return, and its empty data file is written (or, while a
// RinvioFileDati scope lives, noted to be written later: see below); the folder's
// MASTER is not: the update run writes every changed MASTER once after the update file
// (ScriviTuttiMaster), and a run cut short before that applies the whole file again, adding the
// security again under the same file number. Raises 8766.
int32_t EOD_TIT_Aggiungi(std::string& simbolo, const std::string& nome, int32_t& m, float data);

// ---- new data files written with their first bar ----
// While a RinvioFileDati object lives (the update run keeps one while it applies a text update
// file), EOD_TIT_Aggiungi does not write the new entry's empty data file: it notes the entry, and
// the file is written once, later, whole: with the first bar by EOD_TIT_ScriviFileRinviato, or
// empty by EOD_TIT_ScriviFileRinviati. Whoever holds the scope writes the noted files before
// anything else reads or writes a data file, reloads the folder list or writes a MASTER; the scope
// that ends writes those still noted. A run cut short meanwhile has written no MASTER, so a
// restart adds the securities again and writes their files whole again, over any left over.
class RinvioFileDati {
 public:
  RinvioFileDati();
  // The outermost scope writes the files still noted (as EOD_TIT_ScriviFileRinviati, its failure
  // logged).
  ~RinvioFileDati();
  RinvioFileDati(const RinvioFileDati&) = delete;
  RinvioFileDati& operator=(const RinvioFileDati&) = delete;
};
// True when the data file of entry e of folder m is noted and not yet written.
bool EOD_TIT_FileRinviato(int32_t m, int32_t e);
// Writes the noted data file of the entry with the given bytes (created, or replacing a file of its
// name left over) and forgets the note; the note stays when the write fails (raises 8766).
void EOD_TIT_ScriviFileRinviato(int32_t m, int32_t e, std::string_view byte);
// Writes every noted data file (of folder m only, when m is above 0) empty, header only, as
// EOD_TIT_Aggiungi writes it without the scope. An entry whose file cannot be written leaves its
// folder in memory, as an entry whose file could not be written is never added (the entries after
// it in its folder move down a place), and the failure raises 8766 once all the others are
// written. E_ScriviMaster calls it for its folder, so no MASTER names an entry without its file.
void EOD_TIT_ScriviFileRinviati(int32_t m = 0);

// The last whole record of the file (IEEE); a zero record when the file holds no bar. Raises 8766.
RecordBarra EOD_TIT_LeggiUltimoDato(FileDati& f);
// The first bar (IEEE), a negative date read as 0; a zero record when there is none. Raises 8766.
RecordBarra EOD_TIT_LeggiPrimoDato(FileDati& f);
// The header's last record number, 0..65535. The file's errors reach the caller.
int32_t EOD_TIT_NumeroRecord(FileDati& f);
