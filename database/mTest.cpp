// The data-order test. See the header for what it does and what it passes over.
#include "database/mTest.h"

#include <cstdio>

#include "database/EOD_Master.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "database/mFormati.h"

const char* const TestoTestDatiOccupato = "Test dati non disponibile: processo in corso";

namespace {

// The bars 1 to N - 1 of the entry's data file, a bar the file lacks counting as all 0; nothing
// (with a log line) when the file cannot be read or its records are not bars.
bool LeggiBarre(const CartellaMaster& c, const RecordMaster& r, std::vector<RecordBarra>& barre) {
  const std::string nome = "F" + std::to_string(r.NumeroFile) + ".DAT";
  const size_t lung = r.LunghezzaRecord;
  if (lung != 20 && lung != 24 && lung != 28 && lung != 32) {
    ScriviLog("TestDati: " + c.Percorso + nome + ", lunghezza record " + std::to_string(lung) +
              " non valida, titolo saltato");
    return false;
  }
  auto percorso = TrovaIgnorandoMaiuscole(c.Percorso.substr(0, c.Percorso.size() - 1), nome);
  EsitoSistema esito;
  auto dati = percorso ? LeggiFileIntero(*percorso, &esito) : std::nullopt;
  if (!dati) {
    ScriviLog("TestDati: impossibile leggere il file " + c.Percorso + nome + ", titolo saltato");
    return false;
  }
  std::string_view v(*dati);
  int32_t ultimo = v.size() >= 4 ? LeggiU16(v, 2) : 0;
  barre.clear();
  for (int32_t i = 1; i < ultimo; ++i) {
    size_t pos = lung * static_cast<size_t>(i);
    RecordBarra b;  // only the date is compared
    bool intera = pos + lung <= v.size();
    if (intera) b.Data = IEEEDaMBF(LeggiU32(v, pos));
    barre.push_back(b);
    if (!intera) break;  // the end of the file: the first missing bar, all 0, is the last
  }
  return ultimo >= 2;
}

}  // namespace

bool TestDati() {
  if (Stato().ProcessoInCorso) {
    ScriviStato(TestoTestDatiOccupato);
    return false;
  }
  if (!LeggiTuttiMasters()) return false;
  std::vector<RecordBarra> barre;
  for (int32_t m = 1; m <= NumCartelle(); ++m) {
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    ScriviStato(c.Nome);
    Cedi();
    for (int32_t e = 1; e <= c.Testata.NumeroVoci && static_cast<size_t>(e) < c.Voci.size(); ++e) {
      if (LeggiBarre(c, c.Voci[static_cast<size_t>(e)], barre)) TestSequenzaDate(barre, m, e);
      Cedi();
    }
  }
  ScriviStato("");
  return true;
}

void TestSequenzaDate(const std::vector<RecordBarra>& barre, int32_t m, int32_t e) {
  const CartellaMaster& c = Cartelle().at(static_cast<size_t>(m));
  const RecordMaster& r = c.Voci.at(static_cast<size_t>(e));
  for (size_t i = 1; i < barre.size(); ++i) {
    if (barre[i].Data < barre[i - 1].Data) {
      ScriviLog(Spazi(c.Nome) + ": " + Spazi(r.Simbolo) + " - " + Spazi(r.Nome) + ": Sguarro in data " +
                DataBreve(barre[i].Data));
      Bip();
    }
  }
}
