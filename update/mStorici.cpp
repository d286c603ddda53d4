// Pending history downloads; see mStorici.h.
#include "update/mStorici.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Conversioni.h"
#include "services/Riepilogo.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mRegistro.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/mWindows.h"
#include "update/TrasportoStorici.h"
#include "update/mPrimoStorico.h"

namespace fs = std::filesystem;

namespace {

// Downloads and installs one history; True when installed.
bool InstallaStorico(const std::string& nome) {
  ITrasportoStorici& http = TrasportoStorici();
  std::string m = nome.substr(0, 3);
  if (!NomeStoricoSicuro(nome) || nome.size() < 3) {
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
  std::string chiave = TogliFineRiga(http.HTTPRead(Stato().HTTPUrlBase + cartella + nome + ".txt"));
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
    // A personal history keeps the module's folder, and with it what later archives brought: the
    // key moves back only with a module history, which replaced the folder whole.
    if (ScriviChiaveModulo(m, chiave, modulo))
      ScriviLog("Ultimo aggiornamento per modulo " + m + ": " + chiave);
    else
      ScriviLog("Storico " + nome + " installato, chiave del modulo " + m + " lasciata a " +
                LeggiValoreINI(Stato().NomeIni, "MODULI", Minuscole(m), "") + " (lo storico arriva a " + chiave + ")");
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
      // An empty line never counts in the total, also after a cancel.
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
      // A list that named nothing installed nothing: the service's list is not to be cleared.
      risultato = n > 0 && Stato().ProcessoInCorso;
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
    std::vector<std::string> righe = DividiRighe(risposta);
    ScriviLog("Storici Rilevati: " + risposta);
    // A list that names no history asks nothing and leaves the service's list as it is.
    if (std::all_of(righe.begin() + 1, righe.end(), [](const std::string& r) { return r.empty(); })) {
      ScriviLog("Nessuno storico in attesa");
      return;
    }
    // The histories pending for the account take the place of the first-install ones in this work
    // folder: its first-run marker is written, so that a later run never installs those over these.
    Stato().PrimaInstallazione = false;
    SegnaStoriciPrimaOffertiA(Stato().TCartella);
    std::string testo = "Verrà ora effettuato il download degli storici...\r\n"
                        "Questa operazione potrebbe richiedere alcuni minuti, si consiglia per tanto di attendere.\r\n"
                        "Premere ESC durante il download per interrompere il processo.\r\n"
                        "\r\n"
                        "Continuare? (Se si sceglie NO il download  sarà rinviato alla successiva ricerca aggiornamenti)";
    if (!Domande().ChiediConIcona(TipoDomanda::InstallaStorici, "Storici disponibili", testo,
                                  IconaMessaggio::Domanda))
      return;
    if (SSDFHTTP(righe) && http.HTTPStoricoKill(Stato().CodiceUtente, Stato().HTTPUrlServer2)) {
      std::string corpo = risposta;
      http.HTTPInviaMail(Stato().CodiceUtente + ": Storici downloaddati alle ore " + DataOraGenerale(), corpo,
                         Stato().DestinatarioNotifiche);
      Stato().PrimaInstallazione = false;
    } else {
      // A pending history that did not arrive, or a list the service kept, fails the cycle; the
      // log lines before say which history and why.
      SegnalaFallimento(CausaFallimento::StoricoNonInstallato, "storici in attesa");
    }
  } catch (...) {
    SegnalaFallimento(CausaFallimento::StoricoNonInstallato, "storici in attesa");
    ControllaErrore("VSHTTP");
  }
}
