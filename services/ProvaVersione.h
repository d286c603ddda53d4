// The trial of a new version of the program, kept on disk so that it survives whatever stops it.
//
// Before it swaps the executables, the updater writes the record ProvaVersione.ini in the program
// folder: the version on trial, the program's executable, where the old one is kept (the
// executable's name + ".old"), the hand-off file, whether the trial runs in the window or for an
// automatic run, the updater that watches it and, once started, the process of the version on
// trial, and the moment its limits run out. The record goes away with the verdict:
// - the version passed its trial (one whole download-and-update cycle, then in an automatic run
//   an end by itself, in its window the least running time): the hand-off file records it as
//   INSTALLATA (by the updater that saw it, or by the version itself, when its updater is gone:
//   ConfermaVersioneInProva);
// - it failed by its own fault (a crash, a hang, a failed start): the old program is put back and
//   the hand-off file records it as FALLITA;
// - any other end (another copy refused, a signal from outside, a cycle that failed for the
//   network or the disk): the old program is put back and nothing is recorded, so the next offer
//   tries it again.
// A trial whose updater is gone (killed, the machine stopped) before its verdict is ended by the
// next start of any of the programs, before anything else runs (RipristinaProvaInterrotta): when
// the version on trial still runs within its limits it is left to finish (and to confirm itself);
// one that runs past them in an automatic run is stopped, as a hang; then the old program is put
// back. Every step is flushed to the disk before the next, so a power cut at any moment leaves a
// record that tells what to do.
//
// The record, the swap, the confirmation and the recovery take one lock (flock on the program
// folder), so that two programs never act on one record at once. Lines go to Updater.log.
#pragma once
#include <optional>
#include <string>

#include "platform/Esito.h"
#include "platform/Processi.h"

// How long the new version is given to show that it runs: 60 s from its start to its start word
// (a slow machine, a loaded disk), and in its window as the least it must run after that word;
// 60 minutes for a cycle (downloads of histories included); in its window, 60 minutes after its
// start word for a whole cycle, after which it is left running and the old program goes back in
// place; in an automatic run, 60 s from its cycle's end to the program's end.
inline constexpr LimitiSorveglianza kLimitiProva{60000, 60 * 60000, 60 * 60000, 60000};
// The limits in force: kLimitiProva, or those of the environment variable QRVA_LIMITI_PROVA, four
// numbers of milliseconds separated by commas in the order of LimitiSorveglianza (a test, a very
// slow installation); a value that does not read as four numbers is ignored. The programs the
// updater starts inherit it, so the version on trial reads the same limits.
LimitiSorveglianza LimitiProva();

struct ProvaVersione {
  std::string ver;              // the version label (VER of the hand-off file)
  std::string exe;              // the program's executable, a name in the program folder
  std::string vecchio;          // the name the old executable is kept under
  std::string ini = "Updater.ini";  // the hand-off file, a name in the program folder
  bool finestra = false;        // the version on trial runs in its window (else an automatic run)
  bool scambiata = false;       // the swap is done: the program's name holds the version on trial
  IdentitaProcesso updater;     // the updater that watches the trial
  IdentitaProcesso programma;   // the version on trial, once started
  long long scadenza = 0;       // seconds since the epoch: the trial's limits run out
};

// ProvaVersione.ini in the program folder.
std::string PercorsoProva();
// The record; nothing when there is none (or it cannot be read: then esito says why).
std::optional<ProvaVersione> LeggiProva(EsitoSistema* esito = nullptr);
// Writes the record in one step and flushes it to the disk.
EsitoSistema ScriviProva(const ProvaVersione& prova);
// Removes the record and flushes the removal to the disk.
EsitoSistema TogliProva();

// The lock of the trial: held while the object lives.
class BloccoProva {
 public:
  BloccoProva();
  ~BloccoProva();
  BloccoProva(const BloccoProva&) = delete;
  BloccoProva& operator=(const BloccoProva&) = delete;

 private:
  int fd_ = -1;
};

// Records the version label under the key (INSTALLATA, FALLITA) of the hand-off file and flushes
// it; empty on success, else the log line that says what could not be written and why.
std::string RegistraVersione(const std::string& percorsoIni, const char* chiave, const std::string& ver);
// Puts the old executable back under the program's name in one rename (when the swap was not
// made, the kept link is removed instead) and flushes it; success also when there was nothing to
// put back (rimesso then false).
EsitoSistema RimettiVecchio(const ProvaVersione& prova, bool* rimesso = nullptr);
// Appends the line to Updater.log of the program folder.
void ScriviLogUpdater(const std::string& riga);

struct EsitoRipristino {
  enum class Tipo {
    Nessuna,       // no trial recorded
    InCorso,       // a trial is under way: its updater, or the version on trial, still runs
    Confermata,    // the version had been recorded as installed: the record was left over
    Annullata,     // nothing to put back: the trial ended before the swap, or the old program is back
    Ripristinata,  // the old program was put back
    NonRiuscita,   // the old program could not be put back (riga says why): tried again next start
    Scartata,      // a record naming no plain file of the folder: set aside, nothing acted on
  } tipo = Tipo::Nessuna;
  bool guasta = false;  // the version on trial was stopped as a hang and recorded as FALLITA
  std::string riga;     // what was done, for the caller's log
};
// Ends a trial whose updater is gone, as the header says (the running program itself, when it is
// the version on trial, is left alone).
EsitoRipristino RipristinaProvaInterrotta();
// Called by the version on trial once it has passed its trial by itself: in an automatic run right
// before it ends, after a whole cycle (so that a crash on its way out is never confirmed); in its
// window after a whole cycle and the least running time (LimitiProva().avvio after its start
// word). When the running executable (eseguibile) is the version on trial and its updater is gone
// (killed, its session ended), records it as INSTALLATA and ends the trial (Confermata); while its
// updater still runs, that one gives the verdict (Sorvegliata); Nessuna when there is no trial of
// this executable.
enum class EsitoConferma { Nessuna, Confermata, Sorvegliata };
EsitoConferma ConfermaVersioneInProva(const std::string& eseguibile = "/proc/self/exe");
// True when the running executable is no longer the file under its own name in the program folder
// (an interrupted trial put the old program back over it).
bool EseguibileSostituito(const std::string& nome, const std::string& eseguibile = "/proc/self/exe");
