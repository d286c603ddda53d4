// Merging a data module's text update files into one before the update run.
//
// When several update files of one module wait in the program folder, Juntamiento replaces them
// by one file CC.STT (CC the module code) whose lines are those of the sources, deciphered, with
// repeated CHECK lines dropped, the bar lines grouped by ticker and ordered by date, and
// enciphered again, so that each ticker's bars are placed in one flush.
//
// Departures from the original behaviour, and why:
// - The original sorted every line of every source into one binary order, so the commands of all
//   days (a SPLIT, a DELET, an INSER) ran before the bars of any day and in the order of their
//   keywords. Here the sources are read in ascending order of their names (the archive keys, by
//   character code) and every command line keeps its place: only the bar lines between two
//   commands are sorted together. The merged file thus applies as the files one after another do.
// - Bar lines are ordered by ticker, second field and date only, by a stable sort: among bars of
//   the same ticker and date the later day's line stays last and wins, as it would one file after
//   the other. The sort takes O(n log n) time also on many equal lines. The lines are written back
//   byte for byte as read; the date key serves the comparison only.
// - A merged file CC.STT left by an earlier run is read as the first source and replaced by the
//   new merged file through one rename; its lines are never lost.
// - Lines end only at CR LF. Each kept line is enciphered again from its line start, so it is
//   written back with the very bytes it was read with and can never come to hold CR LF.
#pragma once
#include <string>
#include <vector>

// The merge pass over the program folder.
void Juntamiento();
// Counts one more file for the module code; True when the code already had an entry. A 51st
// distinct code raises error 9 ("ContaFileModulo").
bool ContaFileModulo(const std::string& codice);
// The counting table: positions 1 ... NumCodiciModulo() hold code + count (position 0 unused).
const std::vector<std::string>& CodiciModulo();
int NumCodiciModulo();
// Merges the update files of one module into CC.STT; True on success. Failures are logged
// ("Imposible juntar " + CC) and leave every source in place.
bool JuntaModulo(const std::string& codice);
// Sorts positions basso ... alto of the table into ascending order by byte value, in place.
void OrdinaRighe(std::vector<std::string>& tabella, long basso, long alto);
// The sort key of a bar line: the third field dd/mm/yyyy as "#-#" + yyyymmdd when the line has
// ten or more comma-separated fields and the field holds a "/"; other lines unchanged.
std::string ChiaveData(const std::string& riga);
// The date of a keyed bar line back as dd/mm/yyyy.
std::string RipristinaData(const std::string& riga);
