// Small file and folder helpers used everywhere: names in the program folder, existence tests
// (always asked of the file system at the moment of use), folder creation and removal, and the
// fixed-width texts of dates and numbers.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Esito.h"

// The name made absolute in the program folder; a name that already begins with the program
// folder and "/" is returned unchanged (a case-sensitive test of its first characters only).
std::string PercorsoCompleto(const std::string& nome);
// True when a file (not a folder) of that path exists. A path holding a NUL names none.
bool FileExists(const std::string& percorso);
// True when a folder of that path exists. A path holding a NUL names none.
bool FolderExists(const std::string& percorso);
// Why the folder cannot be a work folder that the settings keep: its name holds characters that
// Windows-1252, the encoding of every settings file and of the registry, cannot hold, so it would
// come back as another name. Empty when it can.
std::string CartellaNonConservabile(const std::string& cartella);
// True when some file of the program folder has a name ending with the suffix (upper-cased
// comparison); an empty suffix matches the first file.
bool EsisteFileConSuffisso(const std::string& suffisso);
// Creates the folder with every missing parent; True when it exists afterwards. A failure (also
// an empty path) is logged and reported through ControllaErrore("RecurseMkDir") and gives False;
// esito, when given, then gets the cause, its description naming the folder that failed.
bool RecurseMkDir(const std::string& percorso, EsitoSistema* esito = nullptr);
// Deletes every file below the folder and its subfolders (removed), and the folder itself when
// asked; the number of files deleted. Symbolic links are deleted, never followed. The first
// failure raises to the caller.
int32_t EliminaCartella(const std::string& cartella, bool rimuoviCartella);
// yyyymmdd.
std::string DataAAAAMMGG(const std::chrono::year_month_day& data);
std::string DataAAAAMMGG(int anno, unsigned mese, unsigned giorno);
// The local date of the moment, yyyymmdd: the day the backup of an update is named after.
std::string DataLocaleAAAAMMGG(std::chrono::system_clock::time_point quando);
// The value's text padded on the left with "0" to the width; never cut.
std::string RiempiZeri(const std::string& valore, int16_t larghezza);
std::string RiempiZeri(long long valore, int16_t larghezza);
int32_t Minimo(int32_t a, int32_t b);
// Returns after at least ms milliseconds, yielding to the message loop meanwhile.
void Attendi(int32_t ms);

// Reads a text file of the system (the log, the maintenance report) line by line: a line ends at
// LF, and a CR just before it is dropped, so CR LF and a lone LF both end a line; a last line
// without an end counts, an empty end of file after the last end does not. Lines come back
// converted from Windows-1252.
class LettoreRigheTesto {
 public:
  // Opens the file; raises the system error when it cannot be opened.
  explicit LettoreRigheTesto(const std::string& percorso);
  ~LettoreRigheTesto() { Chiudi(); }
  LettoreRigheTesto(const LettoreRigheTesto&) = delete;
  LettoreRigheTesto& operator=(const LettoreRigheTesto&) = delete;
  // The next line; False at the end of the file. A read error raises the system error.
  bool Leggi(std::string& riga);
  void Chiudi();

 private:
  std::FILE* file_ = nullptr;
};
