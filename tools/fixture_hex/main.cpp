// fixture_hex: writes a binary intraday update file from its text description.
//
//   fixture_hex INPUT OUTPUT
//
// INPUT holds the description (UTF-8 lines ended by LF or CR LF; "-" reads standard input), one
// record per line as FixtureHEX.h describes; OUTPUT receives the binary file.
// --help, -h or -? prints the usage (status 0); other than two words is refused with it (status 2).
#include <fstream>
#include <iostream>
#include <sstream>

#include "services/mErrori.h"
#include "tools/UsoStrumento.h"
#include "tools/fixture_hex/FixtureHEX.h"

const char* const kUso =
    "uso: fixture_hex INGRESSO USCITA\n"
    "  scrive in USCITA il file di aggiornamento binario intraday descritto in INGRESSO\n"
    "  (UTF-8, un record per riga; \"-\" legge lo standard input)\n";

int main(int argc, char** argv) {
  RispondiAiuto(argc, argv, kUso);
  if (argc != 3) {
    std::cerr << kUso;
    return 2;
  }
  std::stringstream testo;
  if (std::string(argv[1]) == "-") {
    testo << std::cin.rdbuf();
  } else {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "impossibile leggere " << argv[1] << "\n";
      return 1;
    }
    testo << in.rdbuf();
  }
  std::vector<std::string> righe;
  std::string riga;
  while (std::getline(testo, riga)) righe.push_back(riga);
  try {
    ScriviFileHEX(argv[2], righe);
  } catch (const Errore& e) {
    std::cerr << "errore " << e.Numero << ": " << e.Descrizione << "\n";
    return 1;
  }
  return 0;
}
