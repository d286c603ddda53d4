// History downloads at the first installation; see EOD_ElabStoric.h.
#include "update/mPrimoStorico.h"

#include "update/Riapplicazione.h"
#include "services/Conversioni.h"

#include <cctype>
#include <filesystem>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/DatabaseAggiornato.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/mRegistro.h"
#include "services/mWindows.h"
#include "update/TrasportoStorici.h"
#include "update/Zip.h"

namespace fs = std::filesystem;

namespace {

// Works depth first: subfolders are cleaned before the files of this folder. The provata flag is
// shared across the whole recursion, so a folder that cannot be listed raises only while no
// deletion has been tried yet; after that the failure is passed over.
void Pulisci(const std::string& cartella, bool& provata) {
  if (!FolderExists(cartella)) return;
  EsitoSistema esito;
  auto voci = ElencaCartella(cartella, &esito);
  if (!esito && !provata) SollevaSistema(esito, "PulisciCartellaModulo");
  for (const auto& v : voci)
    if (v.cartella) Pulisci(cartella + "/" + v.nome, provata);
  for (const auto& v : voci) {
    if (v.cartella) continue;
    std::string n = Maiuscole(v.nome);
    // A name needs more than one character, a leading "~" and one of the four endings. For example
    // "~ANAG.INX" matches, and so does "~INX". The only other name removed is exactly "EMASTER".
    bool indice = n.size() > 1 && n[0] == '~' &&
                  (FinisceCon(n, "INX") || FinisceCon(n, "LCK") || FinisceCon(n, "SEC") || FinisceCon(n, "USR"));
    if (!indice && n != "EMASTER") continue;
    // Set before the removal, so a deletion that fails still counts as tried. The error_code
    // overload of fs::remove does not throw.
    provata = true;
    std::error_code ec;
    fs::remove(cartella + "/" + v.nome, ec);
  }
}

}  // namespace

// Only the shape is checked, not the date. "20240131A" passes, and so does "99999999z". "2024013A"
// fails on its length.
bool ChiaveStoricoValida(const std::string& chiave) {
  if (chiave.size() != 9) return false;
  for (size_t i = 0; i < 8; ++i)
    if (chiave[i] < '0' || chiave[i] > '9') return false;
  const char l = chiave[8];
  return (l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z');
}

bool ScriviChiaveModulo(const std::string& modulo, const std::string& chiave, bool indietro) {
  if (!ChiaveStoricoValida(chiave)) return false;
  const std::string attuale = LeggiValoreINI(Stato().NomeIni, "MODULI", Minuscole(modulo), "");
  // Plain string comparison; for two valid keys this orders by date, then by letter. With
  // "20240131A" stored, "20240131B" is written, while an equal key returns false without writing.
  if (!indietro && ChiaveStoricoValida(attuale) && !(chiave > attuale)) return false;
  ScriviValoreINI(Stato().NomeIni, "MODULI", Minuscole(modulo), chiave);
  // Remembered apart from the settings too, so that a key they lose is named with its last value.
  if (LeggiValoreINI(Stato().NomeIni, "MODULI", Minuscole(modulo), "") == chiave)
    RegistraDatabaseAggiornato("", {}, {{Minuscole(modulo), chiave}});
  return true;
}

bool NomeStoricoSicuro(const std::string& nome) {
  if (nome.empty()) return false;
  // The cast to unsigned char keeps bytes above 127 valid input for std::isalnum.
  for (char c : nome)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool EdizioneLoader() {
  std::string nome = NomeEseguibile();
  // Only the last extension is cut: "VorbixLoader.exe" gives "vorbixloader". A name without a dot
  // is compared whole.
  size_t punto = nome.rfind('.');
  if (punto != std::string::npos) nome = nome.substr(0, punto);
  return Minuscole(nome) == "vorbixloader";
}

std::string TipoStorico(bool comp) { return comp ? "COMP" : "FREE"; }

void PulisciCartellaModulo(const std::string& cartella) {
  bool provata = false;
  Pulisci(cartella, provata);
}

bool EstraiStorico(const std::string& archivio, const std::string& modulo, bool pulisci) {
  std::string nome = modulo == "FOI" ? "FOISGR" : modulo;
  if (!NomeStoricoSicuro(nome)) {
    ScriviLog("Modulo non valido per lo storico: " + modulo);
    return false;
  }
  // The folders of a history come from the service: what was kept to apply the days before it again
  // under a corrected key would undo it.
  ChiudiRiapplicazione("storico " + nome + " installato nella cartella di lavoro");
  std::string cartella = Stato().TCartella + "/" + nome;
  // For module "FOI" this is "<TCartella>/~FOISGR.old", a sibling of the module folder.
  std::string accanto = Stato().TCartella + "/~" + nome + ".old";
  bool spostata = false;
  if (pulisci) {
    // A leftover from an earlier run is removed first, so the rename below does not find its
    // target already there.
    if (FolderExists(accanto)) EliminaCartella(accanto, true);
    if (FolderExists(cartella)) {
      std::error_code ec;
      fs::rename(cartella, accanto, ec);
      if (ec) {
        ScriviLog("Impossibile spostare la cartella " + cartella + ": " + ec.message());
        return false;
      }
      spostata = true;
    }
  } else {
    // Without pulisci the archive is extracted over the existing folder, which loses only its
    // index, lock and EMASTER files.
    PulisciCartellaModulo(cartella);
  }
  ScriviStato("Estrazione storico per modulo " + nome.substr(0, 3) + " in corso...");
  ScriviLog("Estrazione storico " + archivio);
  bool ok = UnzippaFile(archivio, false, Stato().TCartella, true, nome);
  // The history is on the disk before the folder it replaces goes and before its key is written.
  if (ok) {
    // A failed sync turns the result into a failure, so the old folder below is put back, not
    // deleted.
    const EsitoSistema esito = SincronizzaDisco({Stato().TCartella});
    if (!esito) {
      ScriviLog("Storico " + archivio + " non scritto sul disco: " + esito.descrizione);
      ok = false;
    }
  }
  if (spostata) {
    if (ok) {
      try {
        EliminaCartella(accanto, true);
      } catch (...) {
        ScriviLog("Impossibile eliminare la cartella " + accanto);
      }
    } else {
      // Whatever part of the archive was extracted is removed first, so the saved folder can be
      // renamed back into an empty place.
      if (FolderExists(cartella)) EliminaCartella(cartella, true);
      std::error_code ec;
      fs::rename(accanto, cartella, ec);
      if (ec) ScriviLog("Impossibile ripristinare la cartella " + cartella + ": " + ec.message());
      else ScriviLog("Cartella " + cartella + " ripristinata");
    }
  }
  return ok;
}

bool ConfermaDownloadStorici(const std::vector<std::string>& moduli) {
  // In setup mode PrimaInstallazione is left as it is.
  if (Stato().ModalitaSetup) return true;
  std::string testo = "Verrà ora effettuato il download degli storici...\r\n"
                      "Questa operazione potrebbe richiedere alcuni minuti, si consiglia per tanto di attendere.\r\n"
                      "Premere ESC durante il download per interrompere il processo.\r\n"
                      "\r\n"
                      "Vuoi continuare?\r\n"
                      "(Rispondere NO se si dispone già degli storici)";
  if (!Domande().ChiediConIcona(TipoDomanda::InstallaStorici, "Download storici", testo,
                                IconaMessaggio::Informazione))
    return false;
  Stato().PrimaInstallazione = false;
  return true;
}

bool ScaricaStoriciHTTP() {
  try {
    ITrasportoStorici& http = TrasportoStorici();
    const std::vector<std::string> moduli = Stato().ElencoModuli;
    const size_t n = moduli.size();
    std::string elenco;
    // Counts down once for each module whose history was installed or whose key file the server
    // lacks. An invalid name, a bad key, a missing zip, a failed download or a wrong size leaves
    // the module counted. For example, 3 modules with one absent and two installed reach 0.
    size_t mancanti = n;
    // Short-circuit: with no module the question is never asked.
    bool ok = n > 0 && ConfermaDownloadStorici(moduli);
    if (n > 0 && ok) {
      Stato().ProcessoInCorso = true;
      // The loop stops as soon as ProcessoInCorso is cleared elsewhere; the modules not yet
      // reached stay counted in mancanti.
      for (size_t i = 0; i < n && Stato().ProcessoInCorso; ++i) {
        std::string m = Maiuscole(moduli[i]);
        std::string k = TipoStorico(EdizioneLoader());
        ScriviStato("Modulo " + m);
        Cedi();
        if (!NomeStoricoSicuro(m)) {
          ScriviLog("Modulo non valido per lo storico: " + m);
          continue;
        }
        std::string base = "StoriciNew/" + m + k;
        if (!http.HTTPEsisteFile(base + ".txt")) {
          --mancanti;
          ScriviLog("Data Storico del modulo " + m + " non trovata (" + k + ")");
          continue;
        }
        std::string chiave = TogliFineRiga(http.HTTPRead(Stato().HTTPUrlBase + base + ".txt"));
        if (!ChiaveStoricoValida(chiave)) {
          ScriviLog("Chiave dello storico del modulo " + m + " non valida (" + k + "): " + chiave);
          continue;
        }
        int32_t dimensione = http.HTTPFileSize(base + ".zip");
        if (dimensione < 1) {
          ScriviLog("Storico del modulo " + m + " non trovato (" + k + ")");
          continue;
        }
        ScriviLog("Downloading storico " + m + k + ".zip");
        std::string percorso = PercorsoCompleto(m + k + ".zip");
        bool scaricato = http.HTTPCopyToFile(Stato().HTTPUrlBase + base + ".zip", percorso, dimensione);
        // Checked again after the copy, so a cancel during the download installs nothing.
        if (!scaricato || !Stato().ProcessoInCorso) {
          ScriviLog("Errore su download storico " + m + " (" + k + ")");
          continue;
        }
        std::error_code ec;
        auto lunghezza = fs::file_size(percorso, ec);
        // dimensione is at least 1 here, so the cast to uintmax_t keeps its value.
        if (ec || lunghezza != static_cast<uintmax_t>(dimensione)) {
          ScriviLog("La dimensione del file scaricato (" + std::to_string(ec ? 0 : lunghezza) +
                    ") è diversa da quella corretta: " + std::to_string(dimensione));
          continue;
        }
        if (EstraiStorico(percorso, m, true)) {
          --mancanti;
          ScriviLog("Ultimo aggiornamento per modulo " + m + ": " + chiave);
          // indietro is set because EstraiStorico with pulisci replaced the folder whole.
          ScriviChiaveModulo(m, chiave, true);
          elenco += base + ".zip\r\n";
        } else {
          ScriviLog("L'estrazione dello storico relativo al modulo " + m + " non è andata a buon fine");
          if (Stato().ProcessoInCorso && FileExists(percorso)) {
            // Swaps the last three characters: "FOIFREE.zip" becomes "FOIFREE.old".
            std::string vecchio = percorso.substr(0, percorso.size() - 3) + "old";
            fs::rename(percorso, vecchio, ec);
            if (!ec) ScriviLog("Il file " + percorso + " è stato rinominato in " + vecchio);
          } else {
            ScriviLog("Mah, il download non è andato a buon fine...");
          }
        }
      }
    }
    if (!elenco.empty()) {
      std::string corpo = elenco;
      http.HTTPInviaMail(Stato().CodiceUtente + ": download storici 1° installazione alle ore " + DataOraGenerale(),
                         corpo, Stato().DestinatarioNotifiche);
    }
    // With an empty module list mancanti starts at 0, so the result is true, no error is shown and
    // the marker below is not written. After a No the result is false.
    bool risultato = mancanti < 1;
    // Offered to the work folder: declined, or every history there.
    if (n > 0 && (!ok || risultato))
      SegnaStoriciPrimaOffertiA(Stato().TCartella);
    if (n > 0 && !ok) {
      // The user's No is no error: the histories are not fetched, and not offered again here.
      ScriviLog("Storici di prima installazione non scaricati: risposto No a \"Download storici\"");
    } else if (!risultato) {
      // A history that was asked for and did not arrive fails the cycle.
      Stato().CicloFallito = true;
      // mancanti equals n only when no module's history was installed or reported absent.
      MostraErrore(mancanti == n ? "Non è stato scaricato alcuno storico..."
                                 : "Il download degli storici è avvenuto solo parzialmente");
    }
    ScriviStato("");
    return risultato;
  } catch (...) {
    // Any exception inside the cycle marks it failed, the same as a missing history.
    Stato().CicloFallito = true;
    GestioneErrore("ScaricaStoriciHTTP");
    return false;
  }
}

void DownloadStoriciHTTP() {
  if (TrasportoStorici().HTTPGetValidUrl()) {
    ScriviLog("HTTP Protocol Active");
    ScaricaStoriciHTTP();
  }
  // The progress bar is reset even when no server answered and nothing was downloaded.
  PBReset(BarraPrincipale());
}

void AvviaDownloadStorici() {
  try {
    Finestra().ImpostaEtichettaFile("");
    ScriviLog("Inizio Download storici....");
    // Set before the download, so the loop in ScaricaStoriciHTTP starts with ProcessoInCorso true;
    // commands are then enabled while the download runs.
    Stato().ProcessoInCorso = true;
    AbilitaComandi();
    Stato().DownloadAttivo = true;
    DownloadStoriciHTTP();
    PBReset(BarraPrincipale());
    ScriviStato("");
  } catch (...) {
    GestioneErrore("AvviaDownloadStorici");
  }
}
