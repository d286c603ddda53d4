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
// A temporary is always a new file of the run's own user (created with O_EXCL, then locked), never
// one found under its name, so an export is never owned by whoever left a file there. Between its
// creation and its lock a run's temporary is unlocked for a moment: an empty temporary written in
// the last two seconds is therefore never taken for a leftover. A run removes its temporary while
// it still holds it, and any run removes a leftover only while holding it (or, for another user's
// file it cannot open, after checking the name still shows it), so no run ever removes the new
// temporary another run has just made under the same name.
//
// A file that is not named in the register, or that lies in another folder, is never touched by
// the cleanup, whatever its name; a leftover under the very name a run is about to write is
// removed by that run. Failures to read or write the register are ignored: the export goes on,
// and at worst a leftover stays until a run writes the same name again.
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

// Creates a temporary for writing, a new file of this user's own (never one already there, whoever
// left it), with the exclusive lock that tells the register's cleanup it is being written; -1
// with errno set when it cannot be made: EEXIST when a file of that name is there.
int ApriTemporaneoBloccato(const std::string& temporaneo);
// What became of a file under a temporary's name that may be a leftover (RimuoviAvanzo).
enum class EsitoAvanzo {
  Rimosso,       // no run held it: it was removed
  Sparito,       // gone, or another file is there now: to be looked at again
  InUso,         // a run holds it
  AppenaCreato,  // no run holds it yet, but a run may just have made it: left alone for now
  Ignoto,        // it can be neither opened nor found among the locks: whether a run holds it is unknown
  NonRimovibile, // no run holds it, but it cannot be removed (errno in errore)
};
// Removes the temporary, a regular file, when it is a leftover: no run holds its lock, and it is
// not one that a run has just made (still empty, written less than two seconds ago), which takes
// its lock at once. The file is removed while this process holds its lock, and only when the name
// still shows the file looked at, so that the new temporary another run has put in its place
// meanwhile is never removed; another user's file that this user may not open is told by the
// locks the system lists, and compared again just before its removal.
EsitoAvanzo RimuoviAvanzo(const std::string& temporaneo, int* errore = nullptr);
// Removes the temporary while this process holds it open (fd, locked): only when the name still
// shows that file, so that a new temporary of another run under the same name is never removed.
void RimuoviTemporaneoTenuto(int fd, const std::string& temporaneo);

}  // namespace Quelex
