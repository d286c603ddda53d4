// Processes of this user and programs started from the core: the /proc scan that finds running
// copies of an executable, the niceness of the own process, termination, and the detached start
// of a helper program (the desktop's opener) with an argument vector, never through a shell.
//
// The scan reads a /proc-like tree whose root is a parameter, so tests can hand it a fake one.
// Only processes whose real user id equals the given one are listed. A process that vanishes
// while it is being read is passed over; one whose executable link cannot be read (a zombie, a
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

// The first executable regular file named nome in the absolute folders of PATH; "" when none.
std::string TrovaNelPercorso(const std::string& nome);
// Starts the program with the arguments (argv[1]...) detached from the caller: it is not waited
// for and leaves no zombie behind. Fails when the program cannot be started.
EsitoSistema AvviaStaccato(const std::string& percorso, const std::vector<std::string>& argomenti);

// The show state a program is started with. A start that asks for a hidden main window puts
// QRVA_FINESTRA=nascosta into the started program's environment; the program takes the request
// once at start-up, for the first show of its main window only.
enum class ModoFinestra { Normale, Nascosta };
EsitoSistema AvviaStaccato(const std::string& percorso, const std::vector<std::string>& argomenti,
                           ModoFinestra finestra);
// True when this process was started asking for a hidden main window. The request is removed from
// the environment, so that the programs this one starts do not inherit it.
bool PrendiRichiestaFinestraNascosta();

// Starts the program detached (its own session, never through a shell) with the show state asked
// for, and watches it for up to attesaMs milliseconds, calling cedi between looks. The start failed
// when the program could not be executed, or ended within that time with a non-zero status or by
// a signal; it succeeded when the program ended with status 0, is still running when the time is
// up, or told that it is running (SegnalaAvvioRiuscito) before either. A program that is still
// running is left running: the caller may end meanwhile. descrizione tells why a start failed.
struct EsitoAvvioSorvegliato {
  bool avviato = false;
  std::string descrizione;
};
EsitoAvvioSorvegliato AvviaSorvegliato(const std::string& percorso, const std::vector<std::string>& argomenti,
                                       ModoFinestra finestra, uint32_t attesaMs, void (*cedi)());
// Called by a program once it has got through its start-up: tells a watching AvviaSorvegliato,
// when this process was started by one, that the program runs, so that a run which ends early
// with an error is not taken for a program that cannot start. The request is removed from the
// environment, so that the programs this one starts do not inherit it.
void SegnalaAvvioRiuscito();

// True when the file is an ELF executable for the machine this program was built for: the
// header's class, byte order, type (executable or position-independent) and machine.
bool EseguibileDiQuestaMacchina(const std::string& percorso);
