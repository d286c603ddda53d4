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

// A watched start: the program is started detached (its own session, never through a shell) with
// the show state asked for, and tells on a channel named in its environment how far it got:
// SegnalaAvvioRiuscito once it has got through its start-up, saying whether it runs in its window
// or for an automatic run, and in an automatic run SegnalaCicloConcluso once its first cycle has
// ended. The watch decides from those words and from how and when the program ends:
// - before its start word, any end is a failure (also status 0: a program that ends at once has
//   not shown that it runs), and so is no word within avvio milliseconds;
// - in its window, it has started once finestra milliseconds have passed after the word without
//   it ending by a signal or with a non-zero status (ending with status 0 is the user's close);
// - in an automatic run, ending before the cycle word is a failure, and so is no cycle word within
//   ciclo milliseconds of the start word; after the cycle word it must end within fine
//   milliseconds, and not by a signal (its status may be 1: its cycle may have failed for reasons
//   of its own, such as the network).
// A program that runs over a limit is stopped (SIGTERM to its process group, SIGKILL five
// seconds later). One that has started and still runs is left running; it is reaped when it ends,
// so it never stays behind as a zombie of the watcher. cedi is called between looks (every 20 ms).
struct LimitiSorveglianza {
  uint32_t avvio = 0;     // ms from the start to the start word
  uint32_t finestra = 0;  // ms after the word of a program in its window
  uint32_t ciclo = 0;     // ms after the word of an automatic run to its cycle word
  uint32_t fine = 0;      // ms after the cycle word to the program's end
};
struct EsitoAvvioSorvegliato {
  bool avviato = false;
  std::string descrizione;  // why the start failed
};
EsitoAvvioSorvegliato AvviaSorvegliato(const std::string& percorso, const std::vector<std::string>& argomenti,
                                       ModoFinestra finestra, const LimitiSorveglianza& limiti, void (*cedi)(),
                                       const std::vector<std::string>& ambiente = {});
// Called by a program once it has got through its start-up (after its check for a second copy,
// its window built): tells a watching AvviaSorvegliato, when this process was started by one,
// that the program runs, in its window or for an automatic run (automatica), whose end
// SegnalaCicloConcluso then tells. Writing a word never ends the program, also when nobody reads
// the channel any more (the watcher was killed, or its watch is over). The channel is taken out of
// the environment and closed on exec, so that the programs this one starts do not inherit it.
void SegnalaAvvioRiuscito(bool automatica);
void SegnalaCicloConcluso();

// True when the file is an ELF executable for the machine this program was built for: the
// header's class, byte order, type (executable or position-independent) and machine.
bool EseguibileDiQuestaMacchina(const std::string& percorso);
