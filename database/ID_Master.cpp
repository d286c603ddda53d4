// The intraday master index. See the header for what it does and where it departs from the
// original.
#include "database/ID_Master.h"

#include <filesystem>

#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

struct IndiceID {
  std::string cartella;
  TestataMaster testata;
  std::vector<RecordMaster> voci = std::vector<RecordMaster>(3);
  // The folder whose index in memory is newer than its MASTER, "" when none.
  std::string sospesa;
};

IndiceID& Indice() {
  static IndiceID i;
  return i;
}

std::string MasterDi(const std::string& cartella) {
  auto p = TrovaIgnorandoMaiuscole(cartella, "MASTER");
  return p && FileExists(*p) ? *p : "";
}

std::string NomeIntervallo(const std::string& radice, uint8_t minuti, int32_t k) {
  std::string p = radice + "/" + std::to_string(minuti);
  if (k > 0) p += "_" + std::to_string(k);
  return p;
}

void Dimensiona(int32_t conta) {
  int32_t posti = std::max<int32_t>(TestataMasterID().MassimoFile + 2, conta);
  VociID().assign(static_cast<size_t>(std::max<int32_t>(posti, 0)) + 1, RecordMaster{});
  for (auto& r : VociID()) {
    r.Byte.assign(LunghezzaMaster, '\0');
    r = DecodificaRecordMaster(r.Byte);
  }
}

// Writes the index in memory over the MASTER of the folder; no file is created.
void ScriviIndice(const std::string& cartella) {
  std::string percorso = MasterDi(cartella);
  if (percorso.empty()) return;
  const TestataMaster& t = TestataMasterID();
  std::string b = CodificaTestataMaster(t);
  for (int32_t e = 1; e <= t.NumeroVoci; ++e)
    b += static_cast<size_t>(e) < VociID().size() ? CodificaRecordMaster(VociID()[static_cast<size_t>(e)])
                                                  : std::string(LunghezzaMaster, '\0');
  std::error_code ec;
  unsigned modo = static_cast<unsigned>(fs::status(percorso, ec).permissions()) & 0777u;
  EsitoSistema esito = ScriviFileSostituendo(percorso, b, "", ec ? 0644u : modo);
  if (!esito) SollevaSistema(esito);
}

}  // namespace

std::string& CartellaID() { return Indice().cartella; }
TestataMaster& TestataMasterID() { return Indice().testata; }
std::vector<RecordMaster>& VociID() { return Indice().voci; }

void LeggiMaster() {
  try {
    std::string& caricato = Stato().MasterCaricato;
    if (caricato == CartellaID() && caricato != "*" && !caricato.empty()) return;
    // The index about to be replaced goes to its file first.
    if (!ScriviMasterInSospeso()) Solleva(8768, "LeggiMaster", "indice precedente non scritto");
    std::string percorso = MasterDi(CartellaID());
    TestataMasterID() = TestataMaster{};
    if (!percorso.empty()) {
      EsitoSistema esito;
      auto dati = LeggiFileIntero(percorso, &esito);
      if (!dati) SollevaSistema(esito);
      std::string b = *dati;
      if (b.size() < LunghezzaMaster) {
        ScriviLog("LeggiMaster: file " + percorso + " troppo corto");
        b.resize(LunghezzaMaster, '\0');
      }
      TestataMasterID() = DecodificaTestataMaster(b);
      int32_t conta = std::max<int32_t>(0, TestataMasterID().NumeroVoci);
      int32_t presenti = static_cast<int32_t>(b.size() / LunghezzaMaster) - 1;
      if (presenti < conta) {
        ScriviLog("LeggiMaster: file " + percorso + " con " + std::to_string(presenti) + " voci su " +
                  std::to_string(conta) + " dichiarate");
        conta = presenti;
      }
      TestataMasterID().NumeroVoci = static_cast<int16_t>(conta);
      Dimensiona(conta);
      for (int32_t e = 1; e <= conta; ++e)
        VociID()[static_cast<size_t>(e)] =
            DecodificaRecordMaster(std::string_view(b).substr(LunghezzaMaster * static_cast<size_t>(e), LunghezzaMaster));
    } else {
      Dimensiona(0);
    }
    caricato = CartellaID();
  } catch (...) {
    GestioneErrore("LeggiMaster");
    Solleva(8768, "LeggiMaster", CartellaID());
  }
}

void ScriviMaster() {
  try {
    ScriviIndice(CartellaID());
    if (Indice().sospesa == CartellaID()) Indice().sospesa.clear();
    Cedi();
  } catch (...) {
    Cedi();
    GestioneErrore("ScriviMaster");
    Solleva(8768, "ScriviMaster", CartellaID());
  }
}

void RimandaScriviMaster() {
  Indice().sospesa = CartellaID();
  Cedi();
}

bool ScriviMasterInSospeso() {
  if (Indice().sospesa.empty()) return true;
  const std::string cartella = Indice().sospesa;
  try {
    ScriviIndice(cartella);
    Indice().sospesa.clear();
    return true;
  } catch (...) {
    Indice().sospesa.clear();
    ControllaErrore("ScriviMasterInSospeso");
    ScriviLog("ScriviMasterInSospeso: indice di " + cartella + " non scritto");
    return false;
  }
}

bool CreaMaster(const std::string& cartella) {
  try {
    std::string c = cartella;
    while (!c.empty() && (c.back() == '/' || c.back() == '\\')) c.pop_back();
    if (auto p = TrovaIgnorandoMaiuscole(c, "MASTER"); p) return false;
    EsitoSistema esito = ScriviFileSostituendo(c + "/MASTER", std::string(LunghezzaMaster, '\0'));
    if (!esito) SollevaSistema(esito);
    return true;
  } catch (...) {
    GestioneErrore("CreaMaster");
    Solleva(8768, "CreaMaster", cartella);
  }
}

bool ControllaSubdir(const std::string& radice, uint8_t minuti, bool conIndice, int32_t k) {
  try {
    std::string p = NomeIntervallo(radice, minuti, k);
    if (!FolderExists(p)) fs::create_directory(p);
    // Also for a folder that is there: a run cut short between the folder and its MASTER left
    // it without one, and no security could ever be added to it.
    if (conIndice) CreaMaster(p);
    return true;
  } catch (...) {
    ControllaErrore("ControllaSubdir");
    return false;
  }
}

int32_t RicercaTickerMaster(const std::string& simbolo, uint8_t minuti) {
  const std::string cercato = Spazi(simbolo);
  const std::string& radice = Stato().CartellaIntra;
  for (int32_t k = 0;; ++k) {
    if (!ControllaSubdir(radice, minuti, true, k)) return -1;
    CartellaID() = NomeIntervallo(radice, minuti, k);
    LeggiMaster();
    int32_t conta = std::min<int32_t>(TestataMasterID().NumeroVoci, static_cast<int32_t>(VociID().size()) - 1);
    for (int32_t e = 1; e <= conta; ++e) {
      const RecordMaster& r = VociID()[static_cast<size_t>(e)];
      if (r.BaseTempo == minuti && Spazi(r.Simbolo) == cercato) return e;
    }
    std::string prossima = NomeIntervallo(radice, minuti, k + 1);
    if (!FolderExists(prossima)) return -1;
    ScriviLog("Passo alla cartella successiva: " + prossima);
  }
}
