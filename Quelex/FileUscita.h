// The output file of an export: written under a temporary name beside it and put in the old
// file's place only when complete, or in place where that cannot be; and the words in which a
// failed file operation is told.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Quelex/Temporanei.h"
#include "platform/Esito.h"

namespace Quelex {

// What a failed system call on a file says, in words the user reads: the cause of errno e.
// scrittura: the file was being created or written, so a missing name means a missing folder.
std::string CausaDiSistema(int e, bool scrittura);
// Raises the failure of a file operation: the error number of the system error, and a text that
// names the file, what was being done with it (azione: "leggere", "creare", "scrivere") and why.
[[noreturn]] void SollevaFile(const EsitoSistema& esito, const std::string& percorso, const char* azione);
// The description of the error being handled; "" outside a catch block.
std::string DescrizioneErroreCorrente();
// The file the path names, the same text for every path that names it: links and "." or ".."
// resolved.
std::string StessoFile(const std::string& percorso);

class FileUscita {
 public:
  ~FileUscita() { Scarta(); }

  // A run's start and end: the register of the temporaries is cleaned, folder by folder, as the
  // run first writes into each, and the run's own lines are taken off it at the end.
  void InizioEsecuzione();
  void FineEsecuzione();

  // Opens the output of the path. A regular file, or a name not taken yet, is written under the
  // temporary name "<name>.~tmp" beside it and takes the old file's place only at Conferma, so a
  // run that is killed or fails leaves the old file whole; appending first copies the old file
  // there. A link is followed, so its target is replaced and the link stays. Anything else (a
  // device, a pipe) is written in place, and so is a file that its folder gives no room for a
  // new one beside (a file the user may write in a folder the user may not), with a log line. Raises when
  // the output cannot be opened, or when the old file cannot be written either.
  void Apri(const std::string& percorso, bool accoda);
  // The file was written, or is being written, in place: its folder refused a temporary.
  bool InPosto() const { return inPosto_; }
  // Through the buffer; a block of some size goes straight to the file, after what the buffer
  // holds, so that the text of a security is not copied once more.
  void Scrivi(std::string_view byte);
  // Raises the first write failure of the file, if any.
  void Controlla() const;
  // Writes what is left, closes, and puts the new file in the old one's place; raises the first
  // failure, the old file then left as it was (unless it was written in place).
  void Conferma();
  // Closes without putting anything in the old file's place: the temporary file is removed. A
  // file written in place keeps what reached it already; nothing reaches it before its buffer
  // first fills.
  void Scarta();

 private:
  // The export's own temporaries left in the folder by runs that were killed, removed before
  // the run first writes there.
  void PulisciCartella(const std::string& cartella);
  // The old file, locked already, opened to be rewritten where it is; it is emptied only when
  // the first bytes reach it, so a run that fails before leaves it as it was. The log says why
  // (perche: the text up to "il file <name>") and what a failure would leave.
  void ApriInPosto(const std::string& perche, bool accoda);
  // Why a file of another user (its state st) is rewritten in place: the folder's sticky bit.
  std::string NonSostituibile(const struct stat& st) const;
  // Locks the old file (the path replaced) against other runs, with st its state; false when
  // there is none. Raises, as "in scrittura da un'altra esportazione in corso", when another run
  // holds it. Taken only once the run knows that it can write (its temporary made, or the file
  // to be rewritten in place), so a run turned away never holds it.
  bool BloccaDestinazione(struct stat& st);
  // The temporary made new and locked; -1 with errno when it cannot be made. A temporary in the
  // way (this user's or another's) is never written into: left by a killed run it is removed,
  // after a log line; raises when a run holds it or when it can be neither told nor removed. One
  // that another run removes or makes meanwhile is looked at again, and said nothing of.
  int ApriTemporaneo(const std::string& temporaneo);
  // True when the folder would refuse to put a new file in the old one's place: a folder with
  // the sticky bit, not the user's, holding another user's file.
  bool RinominaNonConcessa(const struct stat& st) const;
  // The new file takes the old one's owner and group where the user may give them, and its mode.
  void MantieniProprieta(const struct stat& st);
  // Releases the old file's lock.
  void Sblocca();
  // The folder of a full path, without its final "/".
  static std::string CartellaDelFile(const std::string& percorso);
  // Writes the buffer; a failure is kept and the later bytes are dropped.
  void Svuota();
  // A file rewritten in place is emptied before its first bytes, or at the end when none came.
  void Tronca();
  void Manda(const char* p, size_t resto);
  // The old file's bytes at the start of the new one, its last line ended when it was not, so
  // that no appended line is glued to it.
  void CopiaEsistente();

  RegistroTemporanei registro_{""};
  std::set<std::string> cartellePulite_;  // this run's folders, cleaned of earlier leftovers
  std::vector<std::string> annotati_;     // this run's temporaries, as noted in the register
  int fd_ = -1;
  int bloccoDestinazione_ = -1;  // the old file, open and locked while the run writes it
  std::string percorso_;      // as the options name it, for the messages
  std::string destinazione_;  // the file replaced at Conferma
  std::string temporaneo_;    // "" when writing in place
  bool dispositivo_ = false;  // a device or a pipe, written in place
  bool inPosto_ = false;      // a regular file written in place: its folder refused a temporary
  bool daSvuotare_ = false;   // written in place, and not emptied yet
  bool toccato_ = false;      // written in place, and changed already
  std::vector<char> buffer_;
  size_t usati_ = 0;
  EsitoSistema esito_;
};

}  // namespace Quelex
