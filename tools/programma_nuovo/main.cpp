// programma_nuovo: a small program that stands in for a new version of Programma in the updater's
// tests. Started, it writes into avvio.txt beside its executable the window it was asked for
// ("finestra=nascosta" or "finestra=normale") and then its arguments, one a line, and ends.
// It is padded beyond the smallest size of a new executable that the updater installs.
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
  std::ofstream f(CartellaProgramma() + "/avvio.txt", std::ios::binary | std::ios::trunc);
  f << "finestra=" << (nascosta ? "nascosta" : "normale") << "\n";
  for (int i = 1; i < argc; ++i) f << argv[i] << "\n";
  f.close();
  return f.fail() || kRiempitivo[0] != 'p' ? 1 : 0;
}
