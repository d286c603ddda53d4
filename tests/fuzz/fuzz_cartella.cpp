// MASTER and data files as another program may have written them: a work folder made from the
// input (see SpacchettaCartelle: folders Azioni, Azioni/Sotto, Indici and the work folder itself),
// loaded by LeggiTuttiMasters, searched by EOD_RicercaTit (which converts old layouts), read by
// the reader classes CMetastock and CMSTitolo, and written back by ScriviTuttiMaster.
//
// Checked: the load keeps each folder's entries within its MASTER and the symbol index sorted,
// every slot naming an entry of its symbol; a lookup finds the entry of its symbol, and an entry
// converted from an old layout then has a data file of exactly its header and the bars it counts;
// the reader gives at most the bars asked for, newest first, and its searches stay within them;
// MASTER files written back load to the same entries; nothing changes outside the work folder.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/CMetastock.h"
#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/fuzz/Recinto.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

Recinto& R() {
  static Recinto r("cartella");
  return r;
}

const std::vector<std::string> kCartelle = {"Azioni", "Azioni/Sotto", "Indici", ""};
// The lookups and readings of one input, so a MASTER of 255 entries stays quick.
constexpr size_t kMassimoSimboli = 12;

void ControllaIndice() {
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    // A MASTER too short for its header leaves the folder without entries (and without slot 0).
    VERIFICA(c.Testata.NumeroVoci >= 0 &&
                 (c.Voci.size() == static_cast<size_t>(c.Testata.NumeroVoci) + 1 ||
                  (c.Testata.NumeroVoci == 0 && c.Voci.empty())),
             "voci caricate diverse dal conteggio: " + c.Percorso);
    if (static_cast<size_t>(m) >= Lista().size()) continue;
    const auto& riga = Lista()[static_cast<size_t>(m)];
    for (size_t i = 0; i < riga.size(); ++i) {
      VERIFICA(!riga[i].Simbolo.empty(), "posto vuoto nell'indice");
      VERIFICA(i == 0 || !(riga[i].Simbolo < riga[i - 1].Simbolo), "indice non ordinato");
      VERIFICA(riga[i].Voce >= 1 && riga[i].Voce <= c.Testata.NumeroVoci, "posto fuori dalle voci");
      const RecordMaster& r = c.Voci[static_cast<size_t>(riga[i].Voce)];
      VERIFICA(Spazi(r.Simbolo) == riga[i].Simbolo && r.Periodicita == 'D', "posto di un'altra voce");
    }
  }
}

void ControllaLettore(const std::string& cartella, const std::string& simbolo, int32_t richieste) {
  CMetastock ms;
  if (!ms.ApriMaster(cartella)) return;
  std::vector<std::string> elenco;
  (void)ms.ElencoTicker(elenco);
  std::shared_ptr<CMSTitolo> t;
  (void)ms.ApriTitoloSymbolo(simbolo, t, richieste);
  std::string nome;
  (void)ms.EsisteTicker(simbolo, cartella, nome);
  if (!t) return;
  const int32_t conta = t->BarCount();
  VERIFICA(conta >= 0 && conta <= richieste, "piu' barre delle richieste");
  VERIFICA(Maiuscole(t->sTicker) == Maiuscole(Spazi(simbolo)), "titolo di un altro simbolo");
  for (int32_t i = 1; i <= conta; ++i) (void)t->Bar(i).Data();
  int32_t oltre = conta + 5;
  (void)t->Bar(oltre);
  VERIFICA(oltre == conta, "Bar oltre il conteggio non riportato al conteggio");
  const year_month_day date[] = {t->GetFirstDate(), t->GetLastDate(), t->dFirst(), year{2024} / 1 / 3,
                                 DataNulla()};
  for (const auto& d : date) {
    if (!d.ok()) continue;
    for (bool avanti : {false, true}) {
      int32_t p = t->GetBarDataNumber(d, avanti);
      VERIFICA(p == -1 || (p >= 1 && p <= conta), "GetBarDataNumber fuori dalle barre");
    }
    (void)t->GetClose(d);
    (void)t->GiorniMancanti(d);
    (void)t->CiSonoProblemi(d, 5, DataNulla());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  Recinto& r = R();
  const std::string db = r.Inizia().db;
  for (const FilePacco& f : SpacchettaCartelle(dati, n, kCartelle)) ScriviByte(db + "/" + f.percorso, f.byte);

  try {
    VERIFICA(LeggiTuttiMasters(), "cartella di lavoro non trovata");
  } catch (const Errore& e) {
    VERIFICA(false, "caricamento fallito: " + e.Descrizione);
  }
  ControllaIndice();

  std::vector<std::pair<int32_t, std::string>> simboli;
  for (int32_t m = 1; m <= NumCartelle(); ++m)
    if (static_cast<size_t>(m) < Lista().size())
      for (const VoceLista& v : Lista()[static_cast<size_t>(m)])
        if (simboli.size() < kMassimoSimboli) simboli.emplace_back(m, v.Simbolo);

  for (const auto& [m, simbolo] : simboli) {
    bool vecchio = false;
    {
      const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
      for (const VoceLista& v : Lista()[static_cast<size_t>(m)])
        if (v.Simbolo == simbolo) {
          vecchio = c.Voci[static_cast<size_t>(v.Voce)].LunghezzaRecord < 28;
          break;
        }
    }
    int32_t e = -1;
    try {
      e = EOD_RicercaTit(m, simbolo);
    } catch (const Errore& err) {
      VERIFICA(err.Numero == 8760, "EOD_RicercaTit ha sollevato " + std::to_string(err.Numero));
      continue;
    }
    VERIFICA(e >= 1, "simbolo dell'indice non trovato: " + simbolo);
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    const RecordMaster& voce = c.Voci[static_cast<size_t>(e)];
    VERIFICA(Spazi(voce.Simbolo) == simbolo, "voce di un altro simbolo: " + simbolo);
    VERIFICA(voce.LunghezzaRecord >= 28, "voce non convertita: " + simbolo);
    if (vecchio) {
      auto f = TrovaIgnorandoMaiuscole(c.Percorso.substr(0, c.Percorso.size() - 1),
                                       "F" + std::to_string(voce.NumeroFile) + ".DAT");
      VERIFICA(f.has_value(), "file dati convertito sparito: " + simbolo);
      const std::string b = LeggiByte(*f);
      VERIFICA(b.size() >= LunghezzaBarra &&
                   b.size() == LunghezzaBarra * static_cast<size_t>(DecodificaTestataDat(b).UltimoRecord),
               "file dati convertito di lunghezza diversa dal suo conteggio: " + *f);
    }
    ControllaLettore(c.Percorso, simbolo, 1 + static_cast<int32_t>(voce.NumeroFile) * 37 % 65534);
  }
  ControllaIndice();

  // Written back and loaded again, the entries are the same.
  std::vector<std::vector<std::string>> voci;
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    voci.emplace_back();
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    for (int32_t e = 1; e <= c.Testata.NumeroVoci; ++e) voci.back().push_back(CodificaRecordMaster(c.Voci[static_cast<size_t>(e)]));
  }
  ScriviTuttiMaster();
  VERIFICA(LeggiTuttiMasters(), "cartella di lavoro non trovata");
  VERIFICA(static_cast<size_t>(NumCartelle()) == voci.size(), "cartelle diverse dopo la scrittura");
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    std::vector<std::string> ora;
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    for (int32_t e = 1; e <= c.Testata.NumeroVoci; ++e) ora.push_back(CodificaRecordMaster(c.Voci[static_cast<size_t>(e)]));
    VERIFICA(ora == voci[static_cast<size_t>(m) - 1], "voci diverse dopo la scrittura: " + Cartelle()[static_cast<size_t>(m)].Percorso);
  }
  r.ControllaFuori();
  return 0;
}
