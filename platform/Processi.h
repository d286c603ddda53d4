// Processes of this user and programs started from the core: the /proc scan that finds running
// copies of an executable, the niceness of the own process, termination, and the detached start
// of a helper program (the desktop's opener) with an argument vector, never through a shell.
//
// The scan reads a /proc-like tree whose root is a parameter, so tests can hand it a fake one.
// Only processes whose real user id equals the given one are listed. A process that vanishes
// while it is being read is passed over, and so is one that has ended and waits to be reaped (a
// zombie): it runs no more, whoever its parent is. One whose executable link cannot be read (a
// process that is not dumpable) is listed by its short command name and marked uncertain, since
// the kernel cuts that name at 15 characters.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Esito.h"

struct ProcessoUtente {
  int pid = 0;
  std::string nome;      // base name of the executable (" (deleted)" removed), or the command name
  bool incerto = false;  // the name is the kernel's command name, possibly cut
};

// The processes of user uid below radice ("/proc"), in ascending order of process id. Fails only
// when the root itself cannot be listed.
EsitoSistema ElencaProcessiUtente(std::vector<ProcessoUtente>& processi, uint32_t uid,
                                  const std::string& radice = "/proc");
// True when the listed process may be a copy of the executable named nome, ignoring ASCII case:
// the names are equal, or the name is an uncertain command name equal to the first 15 characters.
bool ProcessoConNome(const ProcessoUtente& processo, const std::string& nome);
// The real user id of the running program.
uint32_t UtenteCorrente();
int ProcessoCorrente();

// Gives the calling process back the soft limit of open files the program had when it started
// (the update run raises its own for the journal, and a program it starts must not inherit
// that). Only a system call: safe between fork and exec, where every start of a program calls it.
void RipristinaLimiteDescrittori();

// Sets the niceness of the own process (-20 to 19).
EsitoSistema ImpostaNice(int valore);
// The niceness of the own process.
int LeggiNice();
// Sends the termination signal to the process.
EsitoSistema TerminaProcesso(int pid);

// The first executable regular file named nome in the absolute folders of PATH; "" when none. With
// PATH unset or empty (a start with a bare environment, "env -i"), the standard system folders
// kStandardPath, as a shell would search them.
std::string TrovaNelPercorso(const std::string& nome);
inline constexpr const char* kStandardPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// Starts the program with the arguments (argv[1]...) detached from the caller: it is not waited
// for and leaves no zombie behind. Fails when the program cannot be started.
EsitoSistema AvviaStaccato(const std::string& percorso, const std::vector<std::string>& argomenti);

// The show state a program is started with. A start that asks for a hidden main window puts
// QRVA_FINESTRA=nascosta into the started program's environment; the program takes the request
// once at start-up, for the first show of its main window only.
enum class ModoFinestra { Normale, Nascosta };
// The same start with the show state asked for and further environment entries ("NAME=value",
// each replacing a variable of that name).
EsitoSistema AvviaStaccato(const std::string& percorso, const std::vector<std::string>& argomenti,
                           ModoFinestra finestra, const std::vector<std::string>& ambiente = {});
// True when this process was started asking for a hidden main window. The request is removed from
// the environment, so that the programs this one starts do not inherit it.
bool PrendiRichiestaFinestraNascosta();

// The mark that the updater puts into the environment of the program it starts (the new version
// on trial, or the version in use started again after an update that did not happen), as an entry
// of the ambiente of the starts above.
inline constexpr const char* kAvvioDaUpdater = "QRVA_DA_UPDATER=1";
// True when this process carries that mark. The mark is removed from the environment, so that the
// programs this one starts do not inherit it.
bool PrendiAvvioDaUpdater();

// A watched start: the trial of a new version. The program is started detached (its own session,
// never through a shell) with the show state asked for, and tells on a channel named in its
// environment how far it got (the Segnala... calls below): its start word once it has got through
// its start-up, in its window or for an automatic run; in its window, a word when it begins a
// cycle; the end of each cycle, whole (a download and the update run after it, nothing failed:
// the data were updated) or not; and, instead of a start word, that it ended because another copy
// of it was running. The watch decides from those words and from how and when the program ends:
// - the trial passes (Riuscita) in an automatic run when, after a whole cycle, the program ends by
//   itself with an exit status (any: the run's status) within fine milliseconds of the cycle's
//   end; in its window once it has made a whole cycle and has run avvio milliseconds since its
//   start word, whichever comes later (or when it ends with an exit status after a whole cycle);
// - the version's own failures fail it (Guasta): any end before its start word (a failed start:
//   it cannot load, ends at once, even with status 0), a crash (a signal of a fault: SIGSEGV,
//   SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) at any time before the trial passed, also
//   at the end of a whole cycle, and a hang: no start word within avvio milliseconds, a cycle that
//   has not ended ciclo milliseconds after the start word of an automatic run or after a window's
//   word that it begins a cycle, or an automatic run that has not ended fine milliseconds after
//   its cycle's end word (it is stopped);
// - every other end before the trial passed is no verdict on the version (NonConclusa): a second
//   copy refused, a signal sent from outside (SIGTERM, SIGHUP, SIGINT, SIGKILL and the others),
//   an end with any status after the start word without a whole cycle (a cycle that failed for
//   the network or a full disk, a window closed), and in its window finestra milliseconds after
//   the start word without a whole cycle while it is not in a cycle (the program is then left
//   running).
// An automatic run is watched to its end and its exit status is given. A program in its window is
// left running once the verdict is given; it is reaped when it ends, so it never stays behind as a
// zombie of the watcher. A program that hangs is stopped (SIGTERM to its process group, SIGKILL
// five seconds later). alAvvio, when given, gets the program's process id right after the start;
// cedi is called between looks (every 20 ms).
struct LimitiSorveglianza {
  uint32_t avvio = 0;     // ms from the start to the start word; in its window, also the least
                          // running time after that word
  uint32_t finestra = 0;  // ms after the start word of a program in its window to a whole cycle
  uint32_t ciclo = 0;     // ms from the beginning of a cycle to its end word
  uint32_t fine = 0;      // ms after the cycle's end word of an automatic run to the program's end
};
enum class VerdettoProva { Riuscita, NonConclusa, Guasta };
// What a failed trial (Guasta) was: a failed start (any end before the start word), a crash, a
// hang.
enum class GuastoProva { Nessuno, Avvio, Crash, Blocco };
struct EsitoAvvioSorvegliato {
  VerdettoProva verdetto = VerdettoProva::NonConclusa;
  GuastoProva guasto = GuastoProva::Nessuno;
  std::string descrizione;   // how the trial ended, when it did not pass
  bool automatica = false;   // the program said it runs automatically
  int codiceUscita = -1;     // the exit status of a program that ended by exit; -1 otherwise
};
EsitoAvvioSorvegliato AvviaSorvegliato(const std::string& percorso, const std::vector<std::string>& argomenti,
                                       ModoFinestra finestra, const LimitiSorveglianza& limiti, void (*cedi)(),
                                       const std::vector<std::string>& ambiente = {},
                                       const std::function<void(int)>& alAvvio = {});
// Called by a program once it has got through its start-up (after its check for a second copy,
// its window built): tells a watching AvviaSorvegliato, when this process was started by one,
// that the program runs, in its window or for an automatic run (automatica). Writing a word never
// ends the program, also when nobody reads the channel any more (the watcher was killed, or its
// watch is over). The channel is taken out of the environment and closed on exec, so that the
// programs this one starts do not inherit it.
void SegnalaAvvioRiuscito(bool automatica);
// In its window: a cycle begins (a download, an update run).
void SegnalaCicloIniziato();
// A cycle has ended: whole (the data were updated, nothing failed) or not. After a whole cycle,
// and at the end of an automatic run's cycle, the channel is closed.
void SegnalaCicloConcluso(bool intero = true);
// The program ends because another copy of it runs (told before it ends, instead of a start word).
void SegnalaIstanzaRifiutata();
// True when this process was started by a watching AvviaSorvegliato whose channel it still holds.
bool AvviatoSottoSorveglianza();
// The milliseconds since this process told a watcher that it got through its start-up; -1 when it
// never did.
int64_t MillisecondiDallAvvioSegnalato();
// True for the signals of a program's own fault (a crash), false for those sent from outside.
bool SegnaleDiGuasto(int segnale);

// A process as it can be found again: its id, the moment it started (clock ticks after boot) and
// the boot it runs in, so that an id used again later, or after a restart of the machine, is not
// taken for it.
struct IdentitaProcesso {
  int pid = 0;
  uint64_t avvio = 0;
  std::string boot;
};
// The identity of a running process; an empty one (pid 0) when there is none.
IdentitaProcesso IdentitaDi(int pid);
// True while that process runs (it has not ended, and is not waiting to be reaped).
bool ProcessoVivo(const IdentitaProcesso& processo);
// Stops that process and its process group: SIGTERM, SIGKILL when it still runs five seconds
// later; returns once it has ended (or after another five seconds).
void FermaProcesso(const IdentitaProcesso& processo);
// Starts the program with the arguments and waits for its end: its exit status, 128 + the signal
// when a signal ended it; -1 when it could not be started (esito says why). Started as
// AvviaStaccato starts it (show state, environment entries), but in this process's session, so
// that it shares this process's standard streams and its end is waited for.
int AvviaEAttendi(const std::string& percorso, const std::vector<std::string>& argomenti, ModoFinestra finestra,
                  const std::vector<std::string>& ambiente = {}, EsitoSistema* esito = nullptr);
// Replaces this process by the program (same process id, standard streams and session), with the
// arguments and this process's environment as it stands, the entries given ("NAME=value")
// replacing their namesakes. Returns only when that fails.
EsitoSistema SostituisciProcesso(const std::string& percorso, const std::vector<std::string>& argomenti,
                                 const std::vector<std::string>& ambiente = {});

// True when the file is an ELF executable for the machine this program was built for: the
// header's class, byte order, type (executable or position-independent) and machine.
bool EseguibileDiQuestaMacchina(const std::string& percorso);
