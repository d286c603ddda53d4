// Reads and writes Installazione.ini, the file that carries the values of one installation. The
// file is found in the program folder ignoring letter case and read with the settings engine's
// rules; the log says when the file or a key is missing but never shows a value, since the file
// holds the account code (also the archive password) and the cipher key. The writer creates the
// file with mode 0600 and replaces it in one rename.
#include "services/Installazione.h"

#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

const char* const NomeFile = "Installazione.ini";
const char* const Sezione = "INSTALLAZIONE";

std::vector<std::string> DividiModuli(const std::string& testo) {
  std::vector<std::string> moduli;
  size_t inizio = 0;
  for (;;) {
    size_t fine = testo.find(',', inizio);
    std::string m = testo.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
    size_t a = m.find_first_not_of(" \t");
    if (a != std::string::npos) moduli.push_back(m.substr(a, m.find_last_not_of(" \t") - a + 1));
    if (fine == std::string::npos) break;
    inizio = fine + 1;
  }
  return moduli;
}

// Before the first read the values are what was set in their place (tests, tools).
FileInstallazione statoFile = FileInstallazione::Letto;
std::string motivoFile;

}  // namespace

const char* const ChiaviFornitore[7] = {"UrlSitoFornitore", "UrlDocumenti",  "UrlServizio1",  "NomeServizio1",
                                        "UrlServizio2",     "NomeServizio2", "UrlServerFondi"};

bool LeggiInstallazione(bool indirizziFornitore) {
  StatoProgramma& s = Stato();
  s.CodiceUtente.clear();
  s.ElencoModuli.clear();
  s.HTTPUrlServer1.clear();
  s.HTTPUrlServer2.clear();
  s.DestinatarioNotifiche.clear();
  s.ChiaveCodifica.clear();
  s.Installazione.clear();

  auto percorso = TrovaIgnorandoMaiuscole(CartellaProgramma(), NomeFile);
  std::optional<std::map<std::string, std::string>> valori;
  statoFile = FileInstallazione::Assente;
  motivoFile.clear();
  try {
    if (percorso) valori = LeggiSezioneINI(*percorso, Sezione);
  } catch (...) {
    auto e = ErroreCorrente();
    statoFile = FileInstallazione::Illeggibile;
    motivoFile = e ? e->Descrizione : "errore di lettura";
    GestioneErrore("LeggiInstallazione (" + *percorso + ")");
  }
  if (!valori) {
    ScriviLog(std::string(NomeFile) + " non disponibile: valori dell'installazione vuoti");
    return false;
  }
  statoFile = FileInstallazione::Letto;
  s.Installazione = *valori;
  // A key with nothing after "=" is as missing as one that is not there.
  auto prendi = [&](const char* nome, std::string& campo) {
    auto it = valori->find(nome);
    if (it == valori->end() || it->second.find_first_not_of(" \t") == std::string::npos) {
      ScriviLog(std::string(NomeFile) + ": manca il valore " + nome);
      return;
    }
    campo = it->second;
  };
  prendi("CodiceUtente", s.CodiceUtente);
  std::string moduli;
  prendi("ElencoModuli", moduli);
  s.ElencoModuli = DividiModuli(moduli);
  prendi("HTTPUrlServer1", s.HTTPUrlServer1);
  prendi("HTTPUrlServer2", s.HTTPUrlServer2);
  prendi("DestinatarioNotifiche", s.DestinatarioNotifiche);
  prendi("ChiaveCodifica", s.ChiaveCodifica);
  for (const char* chiave : ChiaviFornitore)
    if (indirizziFornitore && !valori->count(chiave)) ScriviLog(std::string(NomeFile) + ": manca il valore " + chiave);
  return true;
}

FileInstallazione StatoFileInstallazione() { return statoFile; }
std::string MotivoFileInstallazione() { return motivoFile; }

std::vector<std::string> ValoriInstallazioneMancanti() {
  const StatoProgramma& s = Stato();
  const bool notifiche = s.DestinatarioNotifiche.empty();
  const std::pair<const char*, bool> valori[] = {
      {"CodiceUtente", s.CodiceUtente.empty()},     {"ElencoModuli", s.ElencoModuli.empty()},
      {"HTTPUrlServer1", s.HTTPUrlServer1.empty()}, {"HTTPUrlServer2", s.HTTPUrlServer2.empty()},
      {"DestinatarioNotifiche", notifiche},         {"ChiaveCodifica", s.ChiaveCodifica.empty()},
  };
  std::vector<std::string> mancanti;
  for (const auto& [nome, manca] : valori)
    if (manca) mancanti.push_back(nome);
  // The notification address alone does not stop a cycle.
  if (mancanti.size() == 1 && notifiche) mancanti.clear();
  return mancanti;
}

std::string ValoreInstallazione(const std::string& chiave) {
  auto it = Stato().Installazione.find(chiave);
  return it == Stato().Installazione.end() ? "" : it->second;
}

std::string IndirizzoInstallazione(const std::string& chiave, const std::string& pagina) {
  std::string base = ValoreInstallazione(chiave);
  if (base.empty()) return "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!pagina.empty() && pagina.front() != '/') base += '/';
  return base + pagina;
}

bool ScriviInstallazione(const ValoriInstallazione& v, const std::string& cartella) {
  std::string base = cartella.empty() ? CartellaProgramma() : cartella;
  std::string percorso = TrovaIgnorandoMaiuscole(base, NomeFile).value_or(base + "/" + NomeFile);
  std::string moduli;
  for (const auto& m : v.ElencoModuli) moduli += (moduli.empty() ? "" : ",") + m;
  std::string testo = std::string("[") + Sezione + "]\r\n";
  auto aggiungi = [&](const std::string& chiave, const std::string& valore) {
    testo += SenzaACapo(chiave) + "=" + SenzaACapo(valore) + "\r\n";
  };
  aggiungi("CodiceUtente", v.CodiceUtente);
  aggiungi("ElencoModuli", moduli);
  aggiungi("HTTPUrlServer1", v.HTTPUrlServer1);
  aggiungi("HTTPUrlServer2", v.HTTPUrlServer2);
  aggiungi("DestinatarioNotifiche", v.DestinatarioNotifiche);
  aggiungi("ChiaveCodifica", v.ChiaveCodifica);
  for (const auto& [chiave, valore] : v.Altri) aggiungi(chiave, valore);
  return static_cast<bool>(ScriviFileSostituendo(percorso, AWindows1252(testo), "", 0600));
}
