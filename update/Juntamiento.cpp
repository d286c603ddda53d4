// The merge of a module's text update files; see Juntamiento.h.
#include "update/Juntamiento.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Riepilogo.h"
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
// A merge left sources that its merged file holds (a deletion failed).
bool SorgentiRimaste_ = false;

// The first line of a merged file, before the names of its sources.
const std::string Intestazione = "**JUNTA ";

// An entry of the counting table split into its code (letters) and its count.
std::pair<std::string, int> VoceCodice(const std::string& voce) {
  size_t fine = voce.size();
  while (fine > 0 && std::isdigit(static_cast<unsigned char>(voce[fine - 1]))) --fine;
  return {voce.substr(0, fine), fine < voce.size() ? std::stoi(voce.substr(fine)) : 0};
}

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

}  // namespace

const std::vector<std::string>& CodiciModulo() { return Codici_; }
int NumCodiciModulo() { return NumCodici_; }

bool ContaFileModulo(const std::string& codice) {
  for (int k = 1; k <= NumCodici_; ++k) {
    const auto [c, conta] = VoceCodice(Codici_[k]);
    if (c == codice) {
      Codici_[k] = codice + std::to_string(conta + 1);
      return true;
    }
  }
  if (NumCodici_ + 1 > MassimoCodici)
    Solleva(9, "ContaFileModulo", "Indice non compreso nell'intervallo");
  ++NumCodici_;
  Codici_[NumCodici_] = codice + "1";
  return false;
}

std::string CodiceModuloFile(const std::string& nome) {
  if (nome.size() < 8 + 1 + 4) return "";
  for (size_t i = 0; i < 8; ++i)
    if (nome[i] < '0' || nome[i] > '9') return "";
  const std::string estensione = Maiuscole(nome.substr(nome.size() - 4));
  if (estensione != ".STT" && estensione != ".STL") return "";
  const std::string codice = Maiuscole(nome.substr(8, nome.size() - 12));
  for (char c : codice)
    if (c < 'A' || c > 'Z') return "";
  return codice;
}

std::vector<std::string> SorgentiDelFileUnito(const std::string& percorso) {
  std::vector<std::string> nomi;
  try {
    LettoreRighe lettore(percorso);
    std::string prima;
    if (!lettore.Leggi(prima)) return nomi;
    prima = CodificaRiga(prima);
    if (prima.compare(0, Intestazione.size(), Intestazione) != 0) return nomi;
    const std::string codice = CodiceModuloFile(std::filesystem::path(percorso).filename().string());
    for (const std::string& n : DividiCampi(prima.substr(Intestazione.size()), ' '))
      if (!codice.empty() && CodiceModuloFile(n) == codice) nomi.push_back(n);
  } catch (...) {
    nomi.clear();
  }
  return nomi;
}

bool EliminaSorgentiUnite() {
  const std::string cartella = CartellaProgramma();
  bool ok = true;
  bool sincronizzato = false;
  for (const VoceCartella& v : ElencaCartella(cartella)) {
    if (!v.file || v.nome.empty() || v.nome[0] == '.') continue;
    const std::string m = Maiuscole(v.nome);
    if (FinisceCon(m, "STT_") || FinisceCon(m, "STL_")) {
      // The partial output of a merge cut short before its rename: the sources are all there.
      std::error_code ec;
      std::filesystem::remove(cartella + "/" + v.nome, ec);
      continue;
    }
    if (CodiceModuloFile(v.nome).empty()) continue;
    for (const std::string& n : SorgentiDelFileUnito(cartella + "/" + v.nome)) {
      if (n == v.nome) continue;
      const std::string percorso = cartella + "/" + n;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(percorso, ec))) continue;
      // The merged file is on the disk before a source it holds goes.
      if (!sincronizzato) {
        const EsitoSistema esito = SincronizzaDisco({cartella});
        if (!esito) {
          ScriviLog("File unito " + v.nome + " non scritto sul disco (" + esito.descrizione +
                    "): i file che comprende restano");
          SegnalaFallimentoDelDisco(esito.codice, esito.descrizione + " (" + v.nome + ")");
          return false;
        }
        sincronizzato = true;
      }
      std::filesystem::remove(percorso, ec);
      if (!ec) {
        ScriviLog("Juntamiento: eliminato " + n + ", già compreso in " + v.nome);
      } else {
        ScriviLog("Impossibile eliminare " + n + " (già compreso in " + v.nome + "): " + ec.message());
        SegnalaFallimentoDelDisco(ec.value(), ec.message() + " (" + percorso + ")");
        ok = false;
      }
    }
  }
  return ok;
}

bool Juntamiento(const std::function<bool(const std::string&)>& escluso) {
  const uint32_t inizio = ContaTick();
  NumCodici_ = 0;
  Codici_.assign(MassimoCodici + 1, std::string());
  SorgentiRimaste_ = false;
  // Sources that a merged file of a merge cut short already holds go first: they must be
  // neither merged again nor applied.
  if (!EliminaSorgentiUnite()) {
    ScriviLog("Fine del juntamiento: " + SecondiDa(inizio) + " Secondi");
    return false;
  }
  for (const VoceCartella& v : ElencaCartella(CartellaProgramma())) {
    if (!v.file || v.nome.empty() || v.nome[0] == '.') continue;
    const std::string codice = CodiceModuloFile(v.nome);
    if (!codice.empty()) ContaFileModulo(codice);
  }
  for (int k = 1; k <= NumCodici_; ++k) {
    const auto [codice, conta] = VoceCodice(Codici_[k]);
    if (conta > 1) JuntaModulo(codice, escluso);
  }
  ScriviLog("Fine del juntamiento: " + SecondiDa(inizio) + " Secondi");
  return !SorgentiRimaste_;
}

bool JuntaModulo(const std::string& codice, const std::function<bool(const std::string&)>& escluso) {
  const uint32_t inizio = ContaTick();
  const std::string cartella = CartellaProgramma();
  std::string temporaneo;
  bool rinominato = false;
  try {
    // The sources in ascending order of their names by character code, the order of the keys.
    std::vector<std::string> sorgenti;
    for (const VoceCartella& v : ElencaCartella(cartella)) {
      if (!v.file || v.nome.empty() || v.nome[0] == '.') continue;
      if (CodiceModuloFile(v.nome) == codice) sorgenti.push_back(v.nome);
    }
    if (sorgenti.size() > MassimoSorgenti)
      Solleva(9, "JuntaModulo", "Troppi file del modulo " + codice);
    std::sort(sorgenti.begin(), sorgenti.end());

    // A merged file among them holds some of the others already: those are not read again.
    std::set<std::string> tenute;
    for (const std::string& nome : sorgenti)
      for (const std::string& n : SorgentiDelFileUnito(cartella + "/" + nome))
        if (n != nome) tenute.insert(n);
    // A source that the update run excludes (too damaged to apply: it is set aside) is not merged: it
    // stays as it is, and so do the sources after it, so that the run meets them in the same
    // order as without the merge.
    std::vector<std::string> daLeggere;
    for (const std::string& nome : sorgenti) {
      if (tenute.count(nome)) continue;
      if (escluso && escluso(nome)) {
        ScriviLog("Juntamiento: " + nome + " non unito (trattenuto dall'aggiornamento): resta, con i file del modulo " +
                  codice + " che lo seguono, per essere applicato da solo");
        break;
      }
      daLeggere.push_back(nome);
    }

    std::set<std::string> contenute(tenute.begin(), tenute.end());
    if (daLeggere.size() > 1) {
      std::vector<std::string> uscita;
      std::vector<RigaChiave> blocco;
      bool checkVisto = false;
      int split = 0;
      for (const std::string& nome : daLeggere) {
        Finestra().ImpostaTestoStato("Preanalisi: " + nome);
        Cedi();
        contenute.insert(nome);
        LettoreRighe lettore(cartella + "/" + nome);
        std::string cifrata;
        bool prima = true;
        while (lettore.Leggi(cifrata)) {
          std::string riga = DecodeF(cifrata);
          if (prima && riga.compare(0, Intestazione.size(), Intestazione) == 0) {
            prima = false;
            continue;  // the list of an earlier merge: its names are counted above
          }
          prima = false;
          if (riga.compare(0, 9, "*/CHECK/*") == 0) {
            if (checkVisto) continue;
            checkVisto = true;
          }
          if (riga.compare(0, 9, "*/SPLIT/*") == 0 && ++split > MassimoSplit)
            Solleva(9, "JuntaModulo", "Troppe righe SPLIT del modulo " + codice);
          if (CercaComando(riga)) {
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
      std::string elenco = Intestazione;
      for (const std::string& n : contenute) {
        if (elenco.size() > Intestazione.size()) elenco.push_back(' ');
        elenco += n;
      }
      std::string contenuto = CodificaRigaSicura(elenco) + "\r\n";
      for (const std::string& riga : uscita) {
        contenuto += CodificaRigaSicura(riga);
        contenuto += "\r\n";
      }
      const std::string destinazione = cartella + "/" + daLeggere.front();
      temporaneo = destinazione + "_";
      EsitoSistema esito = ScriviFileSostituendo(destinazione, contenuto, temporaneo);
      if (!esito) SollevaSistema(esito, "JuntaModulo");
      rinominato = true;
      // The merged file and its name reach the disk before any source goes: a power cut after the
      // sources' removal must find it whole.
      esito = SincronizzaDisco({cartella});
      if (!esito) {
        // The merged file stands beside its sources: no text file is applied in this run, and the
        // next run's merge finds the merged file again and removes its sources once it is on the disk.
        SorgentiRimaste_ = true;
        SegnalaFallimentoDelDisco(esito.codice, esito.descrizione + " (" + daLeggere.front() + ")");
        esito.descrizione += " (" + daLeggere.front() + ")";
        SollevaSistema(esito, "JuntaModulo");
      }
    }

    // Every source but the merged file is held by it now; without a new merge only the files
    // that a merged file already held go.
    const std::string unito = daLeggere.size() > 1 ? daLeggere.front() : std::string();
    bool eliminate = true;
    for (const std::string& nome : sorgenti) {
      if (nome == unito || !(tenute.count(nome) || (!unito.empty() && contenute.count(nome)))) continue;
      std::error_code ec;
      std::filesystem::remove(cartella + "/" + nome, ec);
      if (ec) {
        ScriviLog("Impossibile eliminare " + nome + ": " + ec.message());
        SegnalaFallimentoDelDisco(ec.value(), ec.message() + " (" + cartella + "/" + nome + ")");
        eliminate = false;
      }
    }
    if (!eliminate) {
      SorgentiRimaste_ = true;
      Solleva(75, "JuntaModulo", "Sorgenti non eliminate del modulo " + codice);
    }
  } catch (...) {
    ScriviLog("Imposible juntar " + codice);
    std::error_code ec;
    if (!temporaneo.empty() && !rinominato) std::filesystem::remove(temporaneo, ec);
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
