// The ticker list files. See the header.
#include "Quelex/ListaTicker.h"

#include <algorithm>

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

// The fields of a line. A field that begins with a double quote and is closed by one followed by
// a comma or the line's end is the text between them, a doubled quote inside standing for one;
// any other field, one of the plain lines of older files among them, runs to the next comma.
std::vector<std::string> CampiRiga(const std::string& riga) {
  std::vector<std::string> campi;
  size_t i = 0;
  for (;;) {
    std::string campo;
    bool quotato = false;
    if (i < riga.size() && riga[i] == '"') {
      size_t j = i + 1;
      for (; j < riga.size(); ++j) {
        if (riga[j] != '"') {
          campo += riga[j];
        } else if (j + 1 < riga.size() && riga[j + 1] == '"') {
          campo += '"';
          ++j;
        } else {
          break;
        }
      }
      if (j < riga.size() && (j + 1 == riga.size() || riga[j + 1] == ',')) {
        quotato = true;
        i = j + 1;
      }
    }
    if (!quotato) {
      const size_t virgola = std::min(riga.find(',', i), riga.size());
      campo = riga.substr(i, virgola - i);
      i = virgola;
    }
    campi.push_back(std::move(campo));
    if (i >= riga.size()) return campi;
    ++i;  // the comma
  }
}

// The text as a field of a line: a line end (CR or LF) inside it as a blank, every other character
// as it is (a MASTER name holds any byte, and the row must name it byte for byte), and between
// double quotes, each quote inside doubled, when it holds a comma or a double quote.
std::string CampoScritto(const std::string& testo) {
  const std::string t = SenzaACapo(testo);
  if (t.find_first_of(",\"") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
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
      const std::vector<std::string> campi = CampiRiga(riga);
      if (campi.size() < 3) {
        l.Esito = EsitoLettura::Interrotta;
        l.Errore = "Errore durante la lettura della lista " + nome + ": la riga " + std::to_string(n) +
                   " ha meno di tre campi";
        return l;
      }
      l.Righe.push_back({campi[0], campi[1], campi[2]});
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
    testo += CampoScritto(r.Simbolo) + "," + CampoScritto(r.Descrizione) + "," + CampoScritto(r.Cartella) + "\r\n";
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
