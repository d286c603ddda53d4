/*
 * Opens web addresses, mail links and a blank page with the system opener. When the opener is
 * missing or cannot start, the failure is logged and nothing else happens. ApriURL and InviaMail
 * build their text through IndirizzoDaAprire and CollegamentoMail, then pass it to Apri.
 */
#include "services/mBrowser.h"

#include "platform/FileSystem.h"
#include "platform/Processi.h"
#include "services/Filess.h"
#include "services/mLog.h"
#include "services/mRegistro.h"

namespace {

bool IniziaCon(const std::string& testo, const std::string& prefisso) {
  return testo.size() >= prefisso.size() && UgualeSenzaMaiuscole(std::string_view(testo).substr(0, prefisso.size()), prefisso);
}

// Without an opener nothing can show the page: the log says so, since the click does nothing.
void Apri(const std::string& documento) {
  std::string apritore = PercorsoInternetExplorer();
  if (apritore.empty()) {
    ScriviLog("Impossibile aprire " + MascheraCodice(documento) + ": xdg-open non trovato (pacchetto xdg-utils)");
    return;
  }
  if (EsitoSistema esito = AvviaStaccato(apritore, {documento}); !esito)
    ScriviLog("Impossibile aprire " + MascheraCodice(documento) + ": " + esito.descrizione);
}

}  // namespace

std::string IndirizzoDaAprire(const std::string& indirizzo) {
  if (indirizzo.find("http://") != std::string::npos || indirizzo.rfind("https://", 0) == 0) return indirizzo;
  return "http://" + indirizzo;
}

std::string CollegamentoMail(const std::string& indirizzo, const std::string& oggetto, const std::string& corpo) {
  std::string query;
  if (!oggetto.empty()) query += "&Subject=" + oggetto;
  if (!corpo.empty()) query += "&Body=" + corpo;
  // Each part is added with a leading &, and the first & becomes ?, so subject S and body B give
  // "?Subject=S&Body=B".
  if (!query.empty()) query[0] = '?';
  return "mailto:" + indirizzo + query;
}

void ApriURL(const std::string& indirizzo) {
  std::string url = IndirizzoDaAprire(indirizzo);
  if (!IniziaCon(url, "http://") && !IniziaCon(url, "https://")) {
    ScriviLog("Indirizzo non aperto, non è un indirizzo web: " + url);
    return;
  }
  Apri(url);
}

void InviaMail(const std::string& indirizzo, const std::string& oggetto, const std::string& corpo) {
  Apri(CollegamentoMail(indirizzo, oggetto, corpo));
}

void AvviaBrowser() {
  Apri("about:blank");
  Attendi(2000);
}
