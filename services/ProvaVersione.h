// The trial of a new version of the program, kept on disk so that it survives whatever stops it.
//
// The new version is tried under a name of its own, the program's executable name + ".nuovo" (the
// download), and takes the program's name only once it has passed: until the verdict the program's
// name, which the scheduled runs start, holds the version in use, so that whatever stops the
// trial, the next run starts the old program without the version on trial having to run. A
// program started from a file of that form calls itself by the program's name (its log, settings
// and running copies are the program's: NomeDelProgramma).
//
// Before it starts the trial, the updater writes the record ProvaVersione.ini in the program
// folder: the version on trial, the program's executable, the file it is tried under and the
// digest of its bytes, where the old one is kept once the new one takes its name (the executable's
// name + ".old", which until then keeps the program an earlier update replaced), the hand-off
// file, whether the trial runs in the window or for an automatic run, the updater that watches it
// and, once started, the process of the version on trial, and the moment its limits run out. The
// record goes away with the verdict:
// - the version passed its trial (one whole download-and-update cycle, then in an automatic run
//   an end by itself, in its window the least running time): the record says so first, then the
//   new one is renamed over the program's name in one step, the old executable takes the ".old"
//   name and the hand-off file records it as INSTALLATA (by the updater that saw it, or by the
//   version itself, when its updater is gone: ConfermaVersioneInProva; a record that says the
//   version passed finishes that installation at the next start of any program; one whose trial
//   file is gone while the program's name does not hold its bytes, after an installation that
//   failed, was never installed, and its record goes with nothing recorded);
// - it failed by its own fault (a crash, a hang, a failed start): its file is removed and the
//   hand-off file records it as FALLITA;
// - any other end (another copy refused, a signal from outside, a cycle that failed for the
//   network or the disk): its file is removed and nothing is recorded, so the next offer tries it
//   again.
// A trial whose updater is gone (killed, the machine stopped) before its verdict is ended by the
// next start of any of the programs, before anything else runs (RipristinaProvaInterrotta): when
// the version on trial still runs within its limits it is left to finish (and to confirm itself),
// except by a start of the program itself, which would otherwise be held up by it and stops it;
// one that runs past them in an automatic run is stopped, as a hang; then its file is removed.
// Every step is flushed to the disk before the next, so a power cut at any moment leaves a record
// that tells what to do. A record written by an updater that swapped before the trial (it names
// no file for the trial) is ended as that updater did: the old executable goes back over the
// program's name.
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

// The name a new version of the executable exe is downloaded and tried under.
std::string NomeInProva(const std::string& exe);
// The program's name of a running file: the name of the program whose trial file it is, else the
// name itself.
std::string NomeDelProgramma(const std::string& file);

struct ProvaVersione {
  std::string ver;              // the version label (VER of the hand-off file)
  std::string exe;              // the program's executable, a name in the program folder
  std::string nuovo;            // the file the version is tried under (NomeInProva); empty in a
                                // record of an updater that swapped before the trial
  std::string vecchio;          // the name the old executable is kept under
  std::string impronta;         // SHA-256 of the trial file's bytes, in hexadecimal: how the program's
                                // name is known to hold the version once that file is gone; empty in
                                // a record of an earlier updater
  std::string ini = "Updater.ini";  // the hand-off file, a name in the program folder
  bool finestra = false;        // the version on trial runs in its window (else an automatic run)
  bool scambiata = false;       // the version passed: it takes the program's name (with no trial
                                // file, the older record: the program's name holds the version)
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
// Copies the file whole under a new name, with the mode given, through a temporary name: the name
// never holds a partial copy and an existing one is never replaced (EEXIST).
EsitoSistema CopiaIntera(const std::string& sorgente, const std::string& destinazione, unsigned modo);
// Keeps the file under a second name: a hard link where the file system allows it (one file on
// the disk for both names; neither is ever written in place, so they stay alike), else a whole
// copy with the mode given. An existing name is never replaced (EEXIST).
EsitoSistema ConservaFile(const std::string& sorgente, const std::string& destinazione, unsigned modo);
// The version passed its trial (the record says so): the old executable gets a second name, its
// ".old" name followed by ".~tmp", the trial file is renamed over the program's name in one step,
// and that second name then over the ".old" one, so that the executable an earlier update kept
// there is replaced only once the new version holds the program's name (and stays when this
// installation fails); each step is flushed before the next. On a file system without hard links
// the second name is a whole copy, made once the earlier ".old" is gone (a third program would not
// fit on a disk sized for two). Success also when that was done already: the trial file is gone
// and the program's name holds its bytes (the record's digest; in a record without one, a kept old
// executable that differs from the program). ENOENT when the trial file is gone and the program's
// name does not hold the version: it was never installed.
EsitoSistema InstallaProvata(const ProvaVersione& prova);
// The trial did not pass: the file the version was tried under is removed and the removal flushed
// (the program's name never changed). With a record of an updater that swapped first, the old
// executable is put back under the program's name in one rename instead (when the swap was not
// made, the kept link is removed); rimesso tells that it was.
EsitoSistema RimettiVecchio(const ProvaVersione& prova, bool* rimesso = nullptr);
// Appends the line to Updater.log of the program folder.
void ScriviLogUpdater(const std::string& riga);

struct EsitoRipristino {
  enum class Tipo {
    Nessuna,       // no trial recorded
    InCorso,       // a trial is under way: its updater, or the version on trial, still runs
    Confermata,    // the version had passed (or was recorded as installed): its installation finished
    Annullata,     // the trial ended without a verdict: its file is gone, the program unchanged
    Ripristinata,  // the old program was put back
    NonRiuscita,   // the old program could not be put back (riga says why): tried again next start
    Scartata,      // a record naming no plain file of the folder: set aside, nothing acted on
  } tipo = Tipo::Nessuna;
  bool guasta = false;  // the version on trial was stopped as a hang and recorded as FALLITA
  std::string riga;     // what was done, for the caller's log
};
// Ends a trial whose updater is gone, as the header says (the running program itself, when it is
// the version on trial, is left alone). fermaInCorso: the caller is the program, which stops a
// version on trial that runs on without its updater (within its limits: no verdict).
EsitoRipristino RipristinaProvaInterrotta(bool fermaInCorso = false);
// Called by the version on trial once it has passed its trial by itself: in an automatic run right
// before it ends, after a whole cycle (so that a crash on its way out is never confirmed); in its
// window after a whole cycle and the least running time (LimitiProva().avvio after its start
// word). When the running executable (eseguibile) is the version on trial and its updater is gone
// (killed, its session ended), installs it, records it as INSTALLATA and ends the trial
// (Confermata); while its updater still runs, that one gives the verdict (Sorvegliata); Nessuna
// when there is no trial of this executable.
enum class EsitoConferma { Nessuna, Confermata, Sorvegliata };
EsitoConferma ConfermaVersioneInProva(const std::string& eseguibile = "/proc/self/exe");
// True when the running executable is not the file under the program's name nome in the program
// folder: a trial file, or a program that an ended trial replaced under that name.
bool EseguibileSostituito(const std::string& nome, const std::string& eseguibile = "/proc/self/exe");
// True when the running executable is the file under the program's name nome in the program folder
// (a version that was on trial once its installation renamed it there).
bool EseguibileDelProgramma(const std::string& nome, const std::string& eseguibile = "/proc/self/exe");
