// The register of the export's temporary files: every output is written under "<name>.~tmp" and
// renamed over its file when complete, so a run that is killed leaves its temporary behind,
// as large as what it had written, and with a dated name no later run writes the same name
// again. The register lets a later run find those leftovers and remove them, and nothing else.
//
// The register is the text file "Quelex.temporanei" in the program folder, one full path a line
// (LF), each noted before its temporary is created and taken off when the run that made it ends.
// A run that is killed leaves its lines: the next run that writes into the same folder removes
// the temporaries they name, as long as no run is writing them. A run writing a temporary holds
// an exclusive lock (flock) on it for as long as it writes, so a leftover is told from the file
// of a run still going by trying that lock; the register is read and rewritten under a lock of
// its own, so runs at the same time never lose each other's lines.
//
// A file that is not named in the register, or that lies in another folder, is never touched,
// whatever its name. Failures to read or write the register are ignored: the export goes on, and
// at worst a leftover stays until a run writes the same name again.
#pragma once
#include <string>
#include <vector>

namespace Quelex {

// "Quelex.temporanei".
extern const char* const NomeRegistroTemporanei;

class RegistroTemporanei {
 public:
  // The register at that path (normally PercorsoCompleto(NomeRegistroTemporanei)).
  explicit RegistroTemporanei(std::string percorso);

  // Notes a temporary about to be created (its full path).
  void Annota(const std::string& temporaneo);
  // Removes the temporaries noted in the folder (a full path, without its final "/") that no run
  // is writing any more, and takes their lines off, with the lines of those already gone. The
  // paths removed, for the log.
  std::vector<std::string> Pulisci(const std::string& cartella);
  // Takes the lines of these temporaries off, one line for each: the run that noted them has
  // renamed or removed each, or could not make it.
  void Togli(const std::vector<std::string>& temporanei);

 private:
  std::string percorso_;
};

// Whether a run holds the lock of a file (a temporary being written, or an output): tried on the
// file itself when this user may open it, else looked up among the locks the system lists
// (/proc/locks), so that the file of another user's run is told as well. Sconosciuto when neither
// can be asked.
enum class StatoBlocco { Libero, Preso, Sconosciuto };
StatoBlocco BloccoDelFile(const std::string& percorso);

// Opens a temporary for writing, created when missing and emptied, with the exclusive lock that
// tells the register's cleanup it is being written; -1 with errno set when it cannot be opened,
// and errno EWOULDBLOCK when another run holds it.
int ApriTemporaneoBloccato(const std::string& temporaneo);

}  // namespace Quelex
