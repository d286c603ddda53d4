// fixture_hex: writes a binary intraday update file from its text description.
//
//   fixture_hex INPUT OUTPUT
//
// INPUT holds the description (UTF-8 lines ended by LF or CR LF; "-" reads standard input), one
// record per line as FixtureHEX.h describes; OUTPUT receives the binary file.
#include <fstream>
#include <iostream>
#include <sstream>

#include "services/mErrori.h"
#include "tools/fixture_hex/FixtureHEX.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: fixture_hex INGRESSO USCITA\n";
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
