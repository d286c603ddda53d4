// programma_nuovo: a small program that stands in for a new version of Programma in the updater's
// tests, and speaks as Programma does to an updater watching its start. Started, it sends its
// start word (an automatic run when a hidden window was asked for or "-agg" was given), writes
// into avvio.txt beside its executable the window it was asked for ("finestra=nascosta" or
// "finestra=normale"), whether the updater's mark came with it ("updater=si" or "updater=no") and
// then its arguments, one a line, says that a whole cycle ended (in its window after the word
// that one begins), and ends. Built with RITARDO_MS, it takes that long before its start word: a slow
// start. It is padded beyond the smallest size of a new executable that the updater installs.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Percorsi.h"
#include "platform/Processi.h"

namespace {

// Bytes of the executable's read-only data: a new executable is at least 50000 bytes long.
[[gnu::used]] const char kRiempitivo[65536] = {'p', 'r', 'o', 'g', 'r', 'a', 'm', 'm', 'a'};

}  // namespace

int main(int argc, char** argv) {
  const bool nascosta = PrendiRichiestaFinestraNascosta();
  const bool daUpdater = PrendiAvvioDaUpdater();
  bool automatica = nascosta;
  for (int i = 1; i < argc; ++i) automatica = automatica || std::strcmp(argv[i], "-agg") == 0;
#ifdef RITARDO_MS
  ::usleep(RITARDO_MS * 1000);
#endif
  SegnalaAvvioRiuscito(automatica);
  std::ofstream f(CartellaProgramma() + "/avvio.txt", std::ios::binary | std::ios::trunc);
  f << "finestra=" << (nascosta ? "nascosta" : "normale") << "\n";
  f << "updater=" << (daUpdater ? "si" : "no") << "\n";
  for (int i = 1; i < argc; ++i) f << argv[i] << "\n";
  f.close();
  if (!automatica) SegnalaCicloIniziato();
  SegnalaCicloConcluso(true);
  return f.fail() || kRiempitivo[0] != 'p' ? 1 : 0;
}
