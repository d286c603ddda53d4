// Broken new versions of Programma for the updater's tests, real executables of this machine as
// large as a new executable must be. Each one is built with GUASTO set to its fault:
//   ESCE1          ends at once with status 1, before its start word
//   ESCE0          ends at once with status 0, before its start word
//   SENZA_LIBRERIA needs a shared library that the loader cannot find, so it never runs
//   PAROLA_CRASH   sends its start word and crashes one second later
//   CRASH_4S       sends its start word, runs four seconds and crashes (before its cycle's end)
//   CRASH_15S      sends its start word, runs fifteen seconds and crashes (before its cycle's end)
//   CRASH_CICLO    sends its start word, begins a cycle (in its window: the word that says so) and
//                  crashes half a second later, in that cycle
//   SENZA_FINESTRA never gets through its start-up: no word, it hangs until it is stopped
// A start word says an automatic run when a hidden window was asked for or "-agg" was given, as
// Programma's does.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/Processi.h"
#include "tools/programma_nuovo/assente.h"

namespace {

[[gnu::used]] const char kRiempitivo[65536] = {'g', 'u', 'a', 's', 't', 'o'};

#define ESCE1 1
#define ESCE0 2
#define SENZA_LIBRERIA 3
#define PAROLA_CRASH 4
#define CRASH_4S 5
#define SENZA_FINESTRA 6
#define CRASH_15S 7
#define CRASH_CICLO 8

[[maybe_unused]] bool Automatica(int argc, char** argv) {
  bool automatica = PrendiRichiestaFinestraNascosta();
  for (int i = 1; i < argc; ++i) automatica = automatica || std::strcmp(argv[i], "-agg") == 0;
  return automatica;
}

[[maybe_unused]] [[noreturn]] void Crash() {
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::abort();
}

}  // namespace

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#if GUASTO == SENZA_LIBRERIA
  return FunzioneAssente();
#elif GUASTO == ESCE1
  return kRiempitivo[0] == 'g' ? 1 : 2;
#elif GUASTO == ESCE0
  return kRiempitivo[0] == 'g' ? 0 : 2;
#elif GUASTO == PAROLA_CRASH || GUASTO == CRASH_4S
  SegnalaAvvioRiuscito(Automatica(argc, argv));
  ::sleep(GUASTO == PAROLA_CRASH ? 1 : 4);
  Crash();
#elif GUASTO == CRASH_15S
  SegnalaAvvioRiuscito(Automatica(argc, argv));
  ::sleep(15);
  Crash();
#elif GUASTO == CRASH_CICLO
  const bool automatica = Automatica(argc, argv);
  SegnalaAvvioRiuscito(automatica);
  if (!automatica) SegnalaCicloIniziato();
  ::usleep(500000);
  Crash();
#elif GUASTO == SENZA_FINESTRA
  for (;;) ::pause();
#endif
}
