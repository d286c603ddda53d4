// fixture_stt: writes an enciphered text update file from a file of plain lines.
//
//   fixture_stt KEY INPUT OUTPUT
//
// INPUT holds UTF-8 lines ended by LF or CR LF ("-" reads standard input); each becomes one
// enciphered line of OUTPUT in Windows-1252, ended by CR LF. KEY is the installation's cipher key.
// --help, -h or -? prints the usage (status 0); other than three words is refused with it (status 2).
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/Codifica.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tools/UsoStrumento.h"
#include "tools/fixture_stt/FixtureSTT.h"

const char* const kUso =
    "uso: fixture_stt CHIAVE INGRESSO USCITA\n"
    "  scrive in USCITA il file di aggiornamento testuale cifrato con CHIAVE delle righe di INGRESSO\n"
    "  (UTF-8, una per riga; \"-\" legge lo standard input)\n";

int main(int argc, char** argv) {
  RispondiAiuto(argc, argv, kUso);
  if (argc != 4) {
    std::cerr << kUso;
    return 2;
  }
  Stato().ChiaveCodifica = argv[1];
  std::stringstream testo;
  if (std::string(argv[2]) == "-") {
    testo << std::cin.rdbuf();
  } else {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::cerr << "impossibile leggere " << argv[2] << "\n";
      return 1;
    }
    testo << in.rdbuf();
  }
  std::vector<std::string> righe;
  std::string riga;
  while (std::getline(testo, riga)) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    righe.push_back(AWindows1252(riga));
  }
  try {
    ScriviFileAggiornamento(argv[3], righe);
  } catch (const Errore& e) {
    std::cerr << "errore " << e.Numero << ": " << e.Descrizione << "\n";
    return 1;
  }
  return 0;
}
