// Pending history downloads; see mStorici.h.
#include "update/mStorici.h"

#include <cctype>
#include <filesystem>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/mWindows.h"
#include "update/TrasportoStorici.h"
#include "update/mPrimoStorico.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> TagliaCrLf(const std::string& testo) {
  std::vector<std::string> righe;
  size_t inizio = 0;
  for (;;) {
    size_t fine = testo.find("\r\n", inizio);
    if (fine == std::string::npos) {
      righe.push_back(testo.substr(inizio));
      return righe;
    }
    righe.push_back(testo.substr(inizio, fine - inizio));
    inizio = fine + 2;
  }
}

bool ModuloDellAccount(const std::string& modulo) {
  for (const auto& m : Stato().ElencoModuli)
    if (UgualeSenzaMaiuscole(m, modulo)) return true;
  return false;
}

// Downloads and installs one history; True when installed.
bool InstallaStorico(const std::string& nome) {
  ITrasportoStorici& http = TrasportoStorici();
  std::string m = nome.substr(0, 3);
  if (!NomeStoricoSicuro(nome) || nome.size() < 3 || !ModuloDellAccount(m)) {
    ScriviLog("Nome di storico non valido, ignorato: " + nome);
    return false;
  }
  ScriviStato("Download modulo " + m + " in corso...");
  Cedi();
  bool modulo = nome.size() == 7;
  std::string cartella = modulo ? "StoriciNew/" : "StoriciPersonal/";
  if (!http.HTTPEsisteFile(cartella + nome + ".txt")) {
    ScriviLog("Data Storico del modulo " + m + " non trovata (" + nome + ")");
    return false;
  }
  std::string chiave = http.HTTPRead(Stato().HTTPUrlBase + cartella + nome + ".txt");
  if (chiave.size() >= 2 && chiave.compare(chiave.size() - 2, 2, "\r\n") == 0) chiave.resize(chiave.size() - 2);
  if (!ChiaveStoricoValida(chiave)) {
    ScriviLog("Chiave dello storico del modulo " + m + " non valida (" + nome + "): " + chiave);
    return false;
  }
  int32_t dimensione = http.HTTPFileSize(cartella + nome + ".zip");
  if (dimensione < 1) {
    ScriviLog("Storico del modulo " + m + " non trovato (" + nome + ")");
    return false;
  }
  ScriviLog("Downloading storico: " + nome + ".zip");
  std::string percorso = PercorsoCompleto(nome + ".zip");
  bool ok = http.HTTPCopyToFile(Stato().HTTPUrlBase + cartella + nome + ".zip", percorso, dimensione);
  if (!ok || !Stato().ProcessoInCorso) {
    ScriviLog("Storico del modulo " + m + " non scaricato (" + nome + ")");
    return false;
  }
  ScriviLog("Download completato: " + percorso);
  if (EstraiStorico(percorso, m, modulo)) {
    ScriviLog("Ultimo aggiornamento per modulo " + m + ": " + chiave);
    ScriviValoreINI(Stato().NomeIni, "MODULI", Minuscole(m), chiave);
    return true;
  }
  ScriviLog("L'estrazione dello storico relativo al modulo " + m + " non è andata a buon fine");
  if (Stato().ProcessoInCorso && FileExists(percorso)) {
    std::string vecchio = percorso.substr(0, percorso.size() - 3) + "old";
    std::error_code ec;
    fs::rename(percorso, vecchio, ec);
    if (!ec) ScriviLog("Il file " + percorso + " è stato rinominato in " + vecchio);
  }
  return false;
}

}  // namespace

bool SSDFHTTP(const std::vector<std::string>& righe) {
  try {
    Cedi();
    ScriviLog("Inizio Download storici....");
    Stato().ProcessoInCorso = true;
    AbilitaComandi();
    Stato().DownloadAttivo = true;
    size_t totale = righe.empty() ? 0 : righe.size() - 1;
    size_t n = totale;
    size_t installati = 0;
    std::vector<std::string> restanti;  // in list order
    for (size_t k = 1; k <= totale; ++k) {
      std::string nome = Maiuscole(righe[k]);
      // An empty line never counts, also after a cancel (the original counted it then).
      if (nome.empty()) {
        --n;
        continue;
      }
      if (!Stato().ProcessoInCorso) {
        restanti.push_back(nome);
        continue;
      }
      if (InstallaStorico(nome)) ++installati;
      else restanti.push_back(nome);
    }
    bool risultato = false;
    if (installati == n) {
      risultato = Stato().ProcessoInCorso;
    } else if (installati > 0) {
      std::string nomi;
      for (const auto& r : restanti) nomi += r + "\r\n";
      if (TrasportoStorici().HTTPStoricoPut(Stato().CodiceUtente, nomi)) {
        std::string corpo = "Restano da scaricare:\r\n" + nomi;
        TrasportoStorici().HTTPInviaMail(Stato().CodiceUtente + ": Storici downloaddati parzialmente (" +
                                             std::to_string(installati) + " su " + std::to_string(n) + ")",
                                         corpo, Stato().DestinatarioNotifiche);
      }
    }
    PBReset(BarraPrincipale());
    ScriviStato("");
    return risultato;
  } catch (...) {
    ControllaErrore("SSDFHTTP");
    return false;
  }
}

void VSHTTP() {
  try {
    ScriviLog("Verifica presenza storici");
    ITrasportoStorici& http = TrasportoStorici();
    std::string risposta = http.HTTPStoricoGet(Stato().CodiceUtente, Stato().HTTPUrlServer2);
    if (risposta.empty()) return;
    Stato().PrimaInstallazione = false;
    std::vector<std::string> righe = TagliaCrLf(risposta);
    ScriviLog("Storici Rilevati: " + risposta);
    std::string testo = "Verrà ora effettuato il download degli storici...\r\n"
                        "Questa operazione potrebbe richiedere alcuni minuti, si consiglia per tanto di attendere.\r\n"
                        "Premere ESC durante il download per interrompere il processo.\r\n"
                        "\r\n"
                        "Continuare? (Se si sceglie NO il download  sarà rinviato alla successiva ricerca aggiornamenti)";
    if (!Domande().Chiedi(TipoDomanda::InstallaStorici, "Storici disponibili", testo)) return;
    if (SSDFHTTP(righe) && http.HTTPStoricoKill(Stato().CodiceUtente, Stato().HTTPUrlServer2)) {
      std::string corpo = risposta;
      http.HTTPInviaMail(Stato().CodiceUtente + ": Storici downloaddati alle ore " + DataOraGenerale(), corpo,
                         Stato().DestinatarioNotifiche);
      Stato().PrimaInstallazione = false;
    } else {
      // A pending history that did not arrive, or a list the service kept, fails the cycle.
      Stato().CicloFallito = true;
    }
  } catch (...) {
    Stato().CicloFallito = true;
    ControllaErrore("VSHTTP");
  }
}
