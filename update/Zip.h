// Extraction of the password-protected zip archives that the data service delivers (update
// archives and history archives), on libzip.
//
// Every entry is extracted into the destination with its stored folders recreated; an existing file
// of the same name is replaced by one rename over it, so a failing entry never leaves half a file.
// The password of every entry is the account code, trimmed; archives with the traditional zip
// encryption and with AES both open. After a successful extraction the archive is deleted.
//
// An extraction is all or nothing: the entries are written to temporary names and renamed into
// place only once every one of them was written, so a damaged entry or a full disk leaves nothing
// of the archive behind. Before anything is written, an archive is refused whose entries, by
// their declared sizes, would expand beyond a hundred times the archive's size (at least 64 MiB)
// or not fit in the destination's free space less 64 MiB; an entry that yields more bytes than it
// declares is refused while it is read. Into the program folder only update files at the top of
// the archive are extracted; into a history's folder every entry is, and entries outside the
// module's folder are logged.
//
// Behaviour worth knowing:
// - Every entry name is checked before anything is written: an absolute name, a "." or ".."
//   component, a symbolic-link entry or a path through a link below the destination makes the whole
//   archive refused with a log line, and nothing of it is extracted.
// - When the destination is the program folder, an archive may not replace the programs'
//   executables (Programma, Quelex, Updater, the running executable) nor any settings file (*.ini):
//   such an archive is refused whole in the same way.
// - The library's own error text is logged beside the error number.
// - There is no mode that only lists an archive's entries: no caller asks for it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Extracts the archive (a name in the program folder or a full path) into cartella (empty = the
// program folder) and deletes it afterwards. With verbose the library's messages appear in the
// status bar; with logIt the extraction is logged. cartellaStorico names the module folder that a
// history archive is expected to hold. False when the archive is missing, the extraction failed
// (the archive then stays) or it could not be deleted. Never raises.
bool UnzippaFile(const std::string& file, bool verbose, const std::string& cartella = "", bool logIt = false,
                 const std::string& cartellaStorico = "");

// UnzippaFile in its two steps, for a caller that records the extraction between them (a module
// key) so that a kill in between never loses it: EstraiArchivio extracts as UnzippaFile does and
// keeps the archive; EliminaArchivio deletes it (False, logged, when it cannot).
bool EstraiArchivio(const std::string& file, bool verbose, const std::string& cartella = "", bool logIt = false,
                    const std::string& cartellaStorico = "");
bool EliminaArchivio(const std::string& file);
// The number of files that the last extraction put in place (0 after a failure).
int FileEstratti();
// The room the last extraction lacked: its destination and the bytes it needed there (the files
// the archive declares and the 64 MiB left free for the update that follows). Nothing when it did
// not fail for want of space: refused because its files would not leave the reserve free, or a
// write of it that found the disk full.
struct SpazioUnzip {
  std::string cartella;
  uint64_t servono = 0;
  bool rifiutato = false;  // refused before any write: the disk is short of the reserve, not full
};
std::optional<SpazioUnzip> SpazioMancatoUnzip();
// The paths of the files that the last extraction put in place.
const std::vector<std::string>& PercorsiEstratti();

// Extracts the archive at its full path into the destination. sovrascrivi 1 replaces existing
// files without asking; with 0 the question "Overwrite <name>?" is asked when prompt is 1 and the
// file is kept otherwise. cartelle 1 recreates the stored folders, 0 puts every file in the
// destination itself. elenco and the counts of include and exclude names are accepted for the
// callers' sake and must be 0. True when the library reported success (code 0); otherwise the log
// gets "[<archive>]: Unzip error n.<code>" with libzip's error number.
bool EseguiUnzip(const std::string& archivio, const std::string& destinazione, int prompt, int sovrascrivi,
                 int elenco, int cartelle, int32_t numInclusi, int32_t numEsclusi, bool verbose);

// The password given for every entry: the account code trimmed of blanks, in Windows-1252, cut so
// that it fits with its terminating NUL into the smaller of 254 bytes and dimensione.
std::string UnzipPassword(size_t dimensione = 254);

// The library's messages received since the last reset of UnzippaFile (one line each).
const std::string& TestoUnzip();
// Empties the messages, as a caller of EseguiUnzip does before it.
void SvuotaTestoUnzip();
// The code of the last extraction (0 = success).
int UltimoCodiceUnzip();
