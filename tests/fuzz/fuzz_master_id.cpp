// The intraday master index on an intraday store made from the input (see SpacchettaCartelle:
// the interval folders 5, 5_1, 5_2 and 1 below Intra): RicercaTickerMaster for the symbols its
// MASTER files hold and for one they do not, LeggiMaster and ScriviMaster.
//
// Checked: a lookup that finds an entry gives one of that symbol and interval in a folder of that
// interval, which stays current with its index loaded; a written index is exactly its header and
// entries and loads again to the same entries; nothing changes outside the scratch folder.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "database/ID_Master.h"
#include "database/mFormati.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/fuzz/Recinto.h"

namespace fs = std::filesystem;

namespace {

Recinto& R() {
  static Recinto r("master_id");
  return r;
}

const std::vector<std::string> kCartelle = {"Intra/5", "Intra/5_1", "Intra/5_2", "Intra/1"};
constexpr size_t kMassimoSimboli = 4;

std::vector<std::string> Codifiche() {
  std::vector<std::string> r;
  const int32_t conta = std::min<int32_t>(TestataMasterID().NumeroVoci, static_cast<int32_t>(VociID().size()) - 1);
  for (int32_t e = 1; e <= conta; ++e) r.push_back(CodificaRecordMaster(VociID()[static_cast<size_t>(e)]));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  Recinto& r = R();
  const std::string db = r.Inizia().db;
  fs::create_directories(db + "/Intra");
  std::set<std::string> simboli = {"NESSUNO"};
  for (const FilePacco& f : SpacchettaCartelle(dati, n, kCartelle)) {
    ScriviByte(db + "/" + f.percorso, f.byte);
    if (!f.percorso.ends_with("MASTER")) continue;
    for (size_t p = LunghezzaMaster; p + LunghezzaMaster <= f.byte.size() && simboli.size() < kMassimoSimboli;
         p += LunghezzaMaster)
      simboli.insert(Spazi(DecodificaRecordMaster(std::string_view(f.byte).substr(p, LunghezzaMaster)).Simbolo));
  }

  for (const std::string& simbolo : simboli) {
    for (uint8_t minuti : {uint8_t{5}, uint8_t{1}}) {
      int32_t e = -1;
      try {
        e = RicercaTickerMaster(simbolo, minuti);
      } catch (const Errore& err) {
        VERIFICA(err.Numero == 8768, "RicercaTickerMaster ha sollevato " + std::to_string(err.Numero));
        continue;
      }
      const std::string base = Stato().CartellaIntra + "/" + std::to_string(minuti);
      VERIFICA(CartellaID() == base || CartellaID().starts_with(base + "_"), "cartella corrente di un altro intervallo");
      VERIFICA(Stato().MasterCaricato == CartellaID(), "indice della cartella corrente non caricato");
      if (e < 0) continue;
      VERIFICA(e >= 1 && e <= TestataMasterID().NumeroVoci && static_cast<size_t>(e) < VociID().size(),
               "voce fuori dall'indice");
      const RecordMaster& v = VociID()[static_cast<size_t>(e)];
      VERIFICA(Spazi(v.Simbolo) == simbolo && v.BaseTempo == minuti, "voce di un altro titolo");

      const std::vector<std::string> prima = Codifiche();
      try {
        ScriviMaster();
      } catch (const Errore&) {
        continue;
      }
      const std::string master = CartellaID() + "/MASTER";
      const std::string b = LeggiByte(master);
      VERIFICA(b.size() == LunghezzaMaster * (prima.size() + 1), "MASTER scritto di lunghezza sbagliata: " + master);
      Stato().MasterCaricato = "*";
      LeggiMaster();
      VERIFICA(Codifiche() == prima, "indice diverso dopo la scrittura: " + master);
    }
  }
  r.ControllaFuori();
  return 0;
}
