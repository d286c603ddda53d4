// elenca_ms: lists what a MetaStock database holds, for the demo and for checks by hand.
//
//   elenca_ms <work folder> [--titoli]
//
// One line per folder (its name, its securities and their bars), with --titoli one more line per
// security (symbol, name, bars, first and last date), then a line of totals. The bars of a
// security are counted from the length of its data file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/EOD_Master.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "tools/UsoStrumento.h"

namespace {

std::string Taglia(std::string t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  return t;
}

long Data(float d) { return d > 0 ? static_cast<long>(d) + 19000000 : 0; }

}  // namespace

const char* const kUso =
    "uso: elenca_ms <cartella di lavoro> [--titoli]\n"
    "  una riga per cartella del database (nome, titoli, barre), poi i totali\n"
    "  --titoli: anche una riga per titolo (simbolo, nome, barre, prima e ultima data)\n";

int main(int argc, char** argv) {
  RispondiAiuto(argc, argv, kUso);
  std::string cartella;
  bool titoli = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--titoli") titoli = true;
    else if (a.empty() || a[0] == '-' || !cartella.empty()) RifiutaArgomento(a, "elenca_ms", kUso);
    else cartella = a;
  }
  if (cartella.empty()) {
    std::fputs(kUso, stderr);
    return 2;
  }
  Stato().TCartella = cartella;
  if (!LeggiTuttiMasters()) {
    std::fprintf(stderr, "database non trovato: %s\n", cartella.c_str());
    return 1;
  }
  long totTitoli = 0, totBarre = 0;
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    const CartellaMaster& c = Cartelle()[m];
    long barreCartella = 0;
    std::string righe;
    for (size_t e = 1; e < c.Voci.size(); ++e) {
      const RecordMaster& r = c.Voci[e];
      long barre = 0;
      auto dat = TrovaIgnorandoMaiuscole(c.Percorso, "F" + std::to_string(r.NumeroFile) + ".DAT");
      std::error_code ec;
      if (dat && r.LunghezzaRecord > 0) {
        long byte = static_cast<long>(std::filesystem::file_size(*dat, ec));
        if (!ec && byte >= r.LunghezzaRecord) barre = byte / r.LunghezzaRecord - 1;
      }
      barreCartella += barre;
      if (titoli)
        righe += "    " + Taglia(r.Simbolo) + "  " + Taglia(r.Nome) + "  barre " + std::to_string(barre) + "  " +
                 std::to_string(Data(r.PrimaData)) + "-" + std::to_string(Data(r.UltimaData)) + "\n";
    }
    const long n = static_cast<long>(c.Voci.size()) - 1;
    std::printf("%s: %ld titoli, %ld barre\n%s", c.Nome.c_str(), n, barreCartella, righe.c_str());
    totTitoli += n;
    totBarre += barreCartella;
  }
  std::printf("Totale: %d cartelle, %ld titoli, %ld barre\n", NumCartelle(), totTitoli, totBarre);
  return 0;
}
