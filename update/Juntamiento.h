// Merging a data module's text update files into one before the update run.
//
// The service names a text update file after its archive's key, the date yyyymmdd followed by the
// module's letters ("20240102A.STT"). When several files of one module wait in the program folder,
// Juntamiento replaces them by one file that applies exactly as the files one after another:
// - the sources are read in ascending order of their keys (their names, by character code);
// - every command line keeps its place, and only the bar lines between two commands are sorted
//   together, by ticker, second field and date, with a stable sort, so that each ticker's bars
//   are placed in one flush and, of two bars of one date, the later day's wins; lines are written
//   back byte for byte; repeated CHECK lines are dropped;
// - the merged file takes the name of its first source, so the update run applies it where that
//   file would have been. Within the module the days keep their order; across modules they do
//   not: the merged file brings all of its module's later days at the place of its first day,
//   before the files of other modules dated between them;
// - a source that the update run excludes (its judge found it too damaged to apply: it is set
//   aside) is not merged: it and the module's sources after it stay as they are, and the update
//   run meets them one by one, in the same run.
//
// The merged file's first line, an ignored "**" line, names every source it holds. The file is
// written under its name followed by "_" and renamed over the first source, and only then are the
// other sources deleted. A merge cut short between the rename and the deletions, or a source that
// cannot be deleted, therefore leaves sources that the merged file already holds: they are never
// read again, and they are deleted before anything is applied (EliminaSorgentiUnite). While one of
// them cannot be deleted, no text update file may be applied.
//
// Files of other names (no eight-digit date, other characters before the extension) are never
// merged; the update run applies them as they are.
#pragma once
#include <functional>
#include <string>
#include <vector>

// The module code of an update file named by its archive's key: the letters between the
// eight-digit date and the extension ".STT" or ".STL" (any case), upper-cased ("20240102a.stt"
// gives "A"). Empty for any other name.
std::string CodiceModuloFile(const std::string& nome);
// The sources that a merged update file holds, as its first line names them (only names of its
// own module); empty for any other file and for a file that cannot be read.
std::vector<std::string> SorgentiDelFileUnito(const std::string& percorso);
// Deletes the update files of the program folder that a merged file there already holds, and the
// partial outputs ("..._") of a merge cut short. False when a held file cannot be deleted: the
// update files must then not be applied, or that file's lines would be applied twice.
bool EliminaSorgentiUnite();

// The merge pass over the program folder; a file for which escluso answers True is not merged
// (see above). False when a merged module's sources could not all be deleted (the update files
// must then not be applied, see EliminaSorgentiUnite).
bool Juntamiento(const std::function<bool(const std::string&)>& escluso = {});
// Counts one more file for the module code; True when the code already had an entry. A 51st
// distinct code raises error 9 ("ContaFileModulo").
bool ContaFileModulo(const std::string& codice);
// The counting table: positions 1 ... NumCodiciModulo() hold code + count (position 0 unused).
const std::vector<std::string>& CodiciModulo();
int NumCodiciModulo();
// Merges the update files of one module into the file of its first source; True on success. A
// failure is logged ("Imposible juntar " + CC); before the rename it leaves every source as it
// was, after it the sources still there are held by the merged file.
bool JuntaModulo(const std::string& codice, const std::function<bool(const std::string&)>& escluso = {});
// Sorts positions basso ... alto of the table into ascending order by byte value, in place.
void OrdinaRighe(std::vector<std::string>& tabella, long basso, long alto);
// The sort key of a bar line: the third field dd/mm/yyyy as "#-#" + yyyymmdd when the line has
// ten or more comma-separated fields and the field holds a "/"; other lines unchanged.
std::string ChiaveData(const std::string& riga);
// The date of a keyed bar line back as dd/mm/yyyy.
std::string RipristinaData(const std::string& riga);
