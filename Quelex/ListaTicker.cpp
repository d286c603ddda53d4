// The ticker list files. See the header.
#include "Quelex/ListaTicker.h"

#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

const char* const IntestazioneLista = "Lista Ticker";
const char* const NomeAutoSave = "AutoSave";

namespace {

bool NomeValido(const std::string& nome) {
  return !nome.empty() && nome.find('/') == std::string::npos && nome.find('\0') == std::string::npos;
}

bool FinisceConLst(const std::string& nome) {
  return nome.size() >= 4 && UgualeSenzaMaiuscole(std::string_view(nome).substr(nome.size() - 4), ".lst");
}

// Line 1 of the file, "" when it has none; raises when the file cannot be read.
std::string PrimaRiga(const std::string& percorso) {
  LettoreRigheTesto f(percorso);
  std::string riga;
  f.Leggi(riga);
  return riga;
}

}  // namespace

std::optional<std::string> PercorsoLista(const std::string& nome) {
  if (!NomeValido(nome)) return std::nullopt;
  const std::string file = nome + ".lst";
  if (auto trovato = TrovaIgnorandoMaiuscole(CartellaProgramma(), file)) return *trovato;
  return PercorsoCompleto(file);
}

bool EsisteLista(const std::string& nome) {
  auto percorso = PercorsoLista(nome);
  return percorso && FileExists(*percorso);
}

ListaLetta LeggiListaTicker(const std::string& nome) {
  ListaLetta l;
  auto percorso = PercorsoLista(nome);
  if (!percorso || !FileExists(*percorso)) return l;
  try {
    LettoreRigheTesto f(*percorso);
    std::string riga;
    if (!f.Leggi(riga)) {
      l.Esito = EsitoLettura::Interrotta;
      l.Errore = "Errore durante la lettura della lista " + nome + ": il file è vuoto";
      return l;
    }
    if (riga != IntestazioneLista) {
      l.Esito = EsitoLettura::NonValida;
      return l;
    }
    l.IntestazioneLetta = true;
    for (int32_t n = 2; f.Leggi(riga); ++n) {
      if (riga.empty()) continue;
      const std::vector<std::string> campi = DividiCampi(riga, ',');
      if (campi.size() < 3) {
        l.Esito = EsitoLettura::Interrotta;
        l.Errore = "Errore durante la lettura della lista " + nome + ": la riga " + std::to_string(n) +
                   " ha meno di tre campi";
        return l;
      }
      std::string descrizione = campi[1];
      for (size_t i = 2; i + 1 < campi.size(); ++i) descrizione += "," + campi[i];
      l.Righe.push_back({campi.front(), descrizione, campi.back()});
    }
    l.Esito = EsitoLettura::Letta;
  } catch (...) {
    auto e = ErroreCorrente();
    l.Esito = EsitoLettura::Interrotta;
    l.Errore = "Errore durante la lettura della lista " + nome + ": " + (e ? e->Descrizione : std::string());
  }
  return l;
}

bool ScriviListaTicker(const std::string& nome, const std::vector<RigaLista>& righe) {
  auto percorso = PercorsoLista(nome);
  if (!percorso) {
    ScriviLog("SalvaLista: " + nome + " non è un nome di file valido");
    return false;
  }
  std::string testo = std::string(IntestazioneLista) + "\r\n";
  for (const RigaLista& r : righe)
    testo += SenzaControlli(r.Simbolo) + "," + SenzaControlli(r.Descrizione) + "," + SenzaControlli(r.Cartella) + "\r\n";
  EsitoSistema esito = ScriviFileSostituendo(*percorso, AWindows1252(testo));
  if (!esito) {
    ScriviLog("SalvaLista: impossibile scrivere " + *percorso + " (" + esito.descrizione + ")");
    return false;
  }
  return true;
}

std::vector<std::string> NomiListe() {
  std::vector<std::string> nomi;
  const std::string cartella = CartellaProgramma();
  for (const VoceCartella& v : ElencaCartella(cartella)) {
    if (!v.file || !FinisceConLst(v.nome)) continue;
    try {
      if (PrimaRiga(cartella + "/" + v.nome) == IntestazioneLista) nomi.push_back(v.nome.substr(0, v.nome.size() - 4));
    } catch (...) {
    }
  }
  return nomi;
}

}  // namespace Quelex
