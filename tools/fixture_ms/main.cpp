// fixture_ms <root> <description file>: writes the MetaStock folders the description names.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/fixture_ms/FixtureMS.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: fixture_ms <cartella> <descrizione>\n";
    return 2;
  }
  // Read in binary so CR bytes reach the parser. Parole treats CR as a blank, so CR LF
  // descriptions work.
  std::ifstream f(argv[2], std::ios::binary);
  if (!f) {
    std::cerr << "impossibile leggere " << argv[2] << "\n";
    return 1;
  }
  std::ostringstream s;
  s << f.rdbuf();
  try {
    CreaFixtureMS(argv[1], s.str());
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
