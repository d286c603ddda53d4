// The merge of a module's text update files (see the header for where it departs from the
// original and why).
#include "update/Juntamiento.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/EOD_Elab.h"

namespace {

constexpr int MassimoCodici = 50;
constexpr size_t MassimoSorgenti = 1001;
constexpr int MassimoSplit = 1000;

std::vector<std::string> Codici_(MassimoCodici + 1);
int NumCodici_ = 0;

std::string Unisci(const std::vector<std::string>& campi) {
  std::string r;
  for (size_t k = 0; k < campi.size(); ++k) {
    if (k) r.push_back(',');
    r += campi[k];
  }
  return r;
}

// Characters da (from 1) to da + n - 1 of s, fewer when s is shorter.
std::string Mid(const std::string& s, size_t da, size_t n) {
  return da - 1 < s.size() ? s.substr(da - 1, n) : std::string();
}

// Seconds since the tick inizio in the format #,##0 with the Italian thousands separator.
std::string SecondiDa(uint32_t inizio) {
  long long s = std::llround((ContaTick() - inizio) / 1000.0);
  std::string cifre = std::to_string(s), r;
  for (size_t k = 0; k < cifre.size(); ++k) {
    if (k && (cifre.size() - k) % 3 == 0) r.push_back('.');
    r.push_back(cifre[k]);
  }
  return r;
}

// The comparison key of a kept line: for a bar line its first three fields with the date keyed,
// for every other line the whole line.
std::string ChiaveOrdinamento(const std::string& riga) {
  std::string chiave = ChiaveData(riga);
  if (chiave == riga) return riga;
  size_t p = chiave.find(',');
  p = chiave.find(',', p + 1);
  p = chiave.find(',', p + 1);
  return chiave.substr(0, p);
}

struct RigaChiave {
  std::string chiave;
  std::string riga;
};

void ChiudiBlocco(std::vector<RigaChiave>& blocco, std::vector<std::string>& uscita) {
  std::stable_sort(blocco.begin(), blocco.end(),
                   [](const RigaChiave& a, const RigaChiave& b) { return a.chiave < b.chiave; });
  for (RigaChiave& r : blocco) uscita.push_back(std::move(r.riga));
  blocco.clear();
}

bool EComando(const std::string& riga) {
  const std::string testa = riga.substr(0, 9);
  for (const ComandoAggiornamento& c : TabellaComandi())
    if (testa == c.parola) return true;
  return false;
}

}  // namespace

const std::vector<std::string>& CodiciModulo() { return Codici_; }
int NumCodiciModulo() { return NumCodici_; }

bool ContaFileModulo(const std::string& codice) {
  for (int k = 1; k <= NumCodici_; ++k) {
    if (Codici_[k].compare(0, 2, codice) == 0) {
      Codici_[k] = codice + std::to_string(std::stoi(Codici_[k].substr(2)) + 1);
      return true;
    }
  }
  if (NumCodici_ + 1 > MassimoCodici)
    Solleva(9, "ContaFileModulo", "Indice non compreso nell'intervallo");
  ++NumCodici_;
  Codici_[NumCodici_] = codice + "1";
  return false;
}

void Juntamiento() {
  const uint32_t inizio = ContaTick();
  NumCodici_ = 0;
  Codici_.assign(MassimoCodici + 1, std::string());
  for (const VoceCartella& v : ElencaCartella(CartellaProgramma())) {
    if (!v.file || v.nome.empty() || v.nome[0] == '.') continue;
    const std::string m = Maiuscole(v.nome);
    if (!EFileAggiornamentoEOD(m)) continue;
    // A merged file of an earlier run counts too, so that it is merged with the newer files.
    const bool uscitaPrecedente = m.size() == 6 && FinisceCon(m, ".STT");
    if (m.size() < 8 && !uscitaPrecedente) continue;
    ContaFileModulo(m.substr(m.size() - 6, 2));
  }
  for (int k = 1; k <= NumCodici_; ++k)
    if (std::stoi(Codici_[k].substr(2)) > 1) JuntaModulo(Codici_[k].substr(0, 2));
  ScriviLog("Fine del juntamiento: " + SecondiDa(inizio) + " Secondi");
}

bool JuntaModulo(const std::string& codice) {
  const uint32_t inizio = ContaTick();
  const std::string cartella = CartellaProgramma();
  const std::string nomeUscita = codice + ".STT";
  std::string destinazione = PercorsoCompleto(nomeUscita);
  const std::string temporaneo = destinazione + "_";
  try {
    // The sources: a merged file of an earlier run first, then the module's files in ascending
    // order of their names by character code, the order of the archive keys.
    std::vector<std::string> nomi;
    std::string precedente;
    for (const VoceCartella& v : ElencaCartella(cartella)) {
      if (!v.file || v.nome.empty() || v.nome[0] == '.') continue;
      const std::string m = Maiuscole(v.nome);
      if (m == nomeUscita) {
        if (precedente.empty() || v.nome == nomeUscita) precedente = v.nome;
      } else if (m.size() > 6 &&
                 (FinisceCon(m, codice + ".STT") || FinisceCon(m, codice + ".STL"))) {
        nomi.push_back(v.nome);
      }
    }
    if (nomi.size() > MassimoSorgenti)
      Solleva(9, "JuntaModulo", "Troppi file del modulo " + codice);
    std::sort(nomi.begin(), nomi.end());
    if (!precedente.empty()) {
      nomi.insert(nomi.begin(), precedente);
      destinazione = cartella + "/" + precedente;
    }

    std::vector<std::string> uscita;
    std::vector<RigaChiave> blocco;
    bool checkVisto = false;
    int split = 0;
    for (const std::string& nome : nomi) {
      Finestra().ImpostaTestoStato("Preanalisi: " + nome);
      Cedi();
      LettoreRighe lettore(cartella + "/" + nome);
      std::string cifrata;
      while (lettore.Leggi(cifrata)) {
        std::string riga = DecodeF(cifrata);
        if (riga.compare(0, 9, "*/CHECK/*") == 0) {
          if (checkVisto) continue;
          checkVisto = true;
        }
        if (riga.compare(0, 9, "*/SPLIT/*") == 0 && ++split > MassimoSplit)
          Solleva(9, "JuntaModulo", "Troppe righe SPLIT del modulo " + codice);
        if (EComando(riga)) {
          ChiudiBlocco(blocco, uscita);
          uscita.push_back(std::move(riga));
        } else {
          std::string chiave = ChiaveOrdinamento(riga);
          blocco.push_back({std::move(chiave), std::move(riga)});
        }
      }
    }
    Finestra().ImpostaTestoStato("Ordinamento " + codice);
    Cedi();
    ChiudiBlocco(blocco, uscita);

    Finestra().ImpostaTestoStato("Scrittura " + codice);
    Cedi();
    std::string contenuto;
    for (const std::string& riga : uscita) {
      contenuto += CodificaRigaSicura(riga);
      contenuto += "\r\n";
    }
    EsitoSistema esito = ScriviFileSostituendo(destinazione, contenuto, temporaneo);
    if (!esito) SollevaSistema(esito, "JuntaModulo");
    for (const std::string& nome : nomi) {
      const std::string percorso = cartella + "/" + nome;
      if (percorso == destinazione) continue;
      std::error_code ec;
      if (!std::filesystem::remove(percorso, ec) && ec)
        ScriviLog("Impossibile eliminare " + nome + ": " + ec.message());
    }
  } catch (...) {
    ScriviLog("Imposible juntar " + codice);
    std::error_code ec;
    std::filesystem::remove(temporaneo, ec);
    return false;
  }
  CaricaListFile();
  ScriviLog("Juntamiento del modulo " + codice + ": " + SecondiDa(inizio) + " Secondi");
  return true;
}

void OrdinaRighe(std::vector<std::string>& tabella, long basso, long alto) {
  if (basso >= alto || basso < 0 || static_cast<size_t>(alto) >= tabella.size()) return;
  std::stable_sort(tabella.begin() + basso, tabella.begin() + alto + 1);
}

std::string ChiaveData(const std::string& riga) {
  std::vector<std::string> campi = DividiCampi(riga, ',');
  if (campi.size() < 10 || campi[2].find('/') == std::string::npos) return riga;
  const std::string& d = campi[2];
  campi[2] = "#-#" + Mid(d, 7, 4) + Mid(d, 4, 2) + Mid(d, 1, 2);
  return Unisci(campi);
}

std::string RipristinaData(const std::string& riga) {
  if (riga.find("#-#") == std::string::npos) return riga;
  std::vector<std::string> campi = DividiCampi(riga, ',');
  if (campi.size() < 10 || campi[2].compare(0, 3, "#-#") != 0) return riga;
  const std::string& k = campi[2];
  campi[2] = Mid(k, 10, 2) + "/" + Mid(k, 8, 2) + "/" + Mid(k, 4, 4);
  return Unisci(campi);
}
