/*
 * Uploads the program log to the log service. HTTPVerificaLog reads the base address from the
 * installation and probes it, HTTPInitLog opens the remote log, InviaIntestazione sends the
 * IntestazioneLog entries, and InviaLog then sends the log's last lines one request each before
 * asking for the mail. All requests build on the base kept in BaseLog(), which the probe sets and
 * InviaLog clears at the end, so they go nowhere unless the probe ran first.
 */
#include "services/mInvioLog.h"

#include <sys/stat.h>

#include <optional>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/Versione.h"
#include "services/mErrori.h"
#include "services/mHTTP.h"
#include "services/mLog.h"
#include "services/mWindows.h"

namespace {

constexpr uint32_t kIntervalloAvanzamento = 30;  // ms between two progress texts on skipped lines
const std::string kSeparatore(34, '-');

// The base address of the upload under way; empty when the probe did not answer.
std::string& BaseLog() {
  static std::string base;
  return base;
}

std::string PercorsoLog() {
  const std::string& nome = Stato().NomeLog;
  // An empty NomeLog falls back to the executable's name plus ".log".
  return PercorsoCompleto(nome.empty() ? NomeEseguibile() + ".log" : nome);
}

// A prefix test: "OK 12" passes, " OK" does not.
bool IniziaConOK(const std::string& risposta) { return risposta.rfind("OK", 0) == 0; }

// True when both folders can be asked and lie on the same device.
bool StessoDispositivo(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // A folder that cannot be queried counts as another device, so IntestazioneLog then adds the
  // program folder's facts.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev;
}

// Sends the header block. False when an entry was refused or got no answer; after a request with
// no answer at all the remaining entries are not sent.
bool InviaIntestazione(const std::string& nomeLog) {
  bool tutte = true;
  for (const std::string& voce : IntestazioneLog()) {
    const std::string risposta = LocalHTTPRead(BaseLog() + "rigalog.php?rlog=" + CodificaURL(nomeLog) +
                                               "&riga=" + CodificaURL(voce));
    // LocalHTTPRead gives "" on any failure; this case stops at once instead of waiting out the
    // time-out for each remaining entry.
    if (risposta.empty()) return false;
    // A refused entry fails the block, but the remaining entries are still sent.
    if (!IniziaConOK(risposta)) tutte = false;
  }
  return tutte;
}

}  // namespace

int32_t ContaRigheLog() {
  try {
    LettoreRigheTesto log(PercorsoLog());
    int32_t n = 0;
    std::string riga;
    while (log.Leggi(riga)) ++n;
    return n;
  } catch (...) {
    // Any failure to open or read gives -1, which InviaLog treats like an empty log: nothing is
    // sent and no box is shown.
    return -1;
  }
}

std::string LocalHTTPRead(const std::string& url) {
  // With the base cleared, every request built on it skips the network and answers "".
  if (url.empty()) return "";
  return HTTPRead(url);
}

bool HTTPVerificaLog() {
  auto it = Stato().Installazione.find(kChiaveBaseLog);
  BaseLog() = it == Stato().Installazione.end() ? "" : it->second;
  if (BaseLog().empty()) ScriviLog(std::string("Installazione.ini: manca il valore ") + kChiaveBaseLog);
  // The probe needs exactly "OK", while the other scripts only need an answer beginning with it.
  if (!BaseLog().empty() && LocalHTTPRead(BaseLog() + "http.php") == "OK") return true;
  ScriviLog("Invio Log: HTTP not available...");
  BaseLog().clear();
  return false;
}

bool HTTPInitLog(const std::string& nomeLog) {
  return IniziaConOK(LocalHTTPRead(BaseLog() + "initLOG.php?rlog=" + CodificaURL(nomeLog)));
}

bool HTTPRigaLOG(const std::string& nomeLog, const std::string& riga) {
  return IniziaConOK(
      LocalHTTPRead(BaseLog() + "rigalog.php?rlog=" + CodificaURL(nomeLog) + "&riga=" + CodificaURL(riga)));
}

std::vector<std::string> IntestazioneLog() {
  const StatoProgramma& s = Stato();
  std::string versione = "Versione v" + std::to_string(kVersioneMaggiore) + "." + std::to_string(kVersioneMinore);
  if (kVersioneRevisione > 0) versione += " r." + std::to_string(kVersioneRevisione);
  std::vector<std::string> voci = {
      kSeparatore,
      "Eseguibile: [" + NomeEseguibile() + "]",
      versione,
      "ABI: " + s.CodiceUtente,
      "SN : " + SerialeDisco(),
      "Cartella di lavoro: [" + s.TCartella + "]",
      "Cartella programma: [" + CartellaProgramma() + "]",
      InfoDisco(s.TCartella),
  };
  // An empty work folder stands for the program folder, as InfoDisco takes it.
  if (!s.TCartella.empty() && !StessoDispositivo(s.TCartella, CartellaProgramma()))
    voci.push_back(InfoDisco(CartellaProgramma()));
  voci.push_back("OS: " + SistemaOperativo());
  voci.push_back("CPU: " + TipoProcessore());
  voci.push_back(StatoMemoria());
  voci.push_back(kSeparatore);
  return voci;
}

void InviaLog(const std::function<void(const std::string&)>& avanzamento) {
  std::optional<LettoreRigheTesto> log;
  try {
    const std::string nomeLog = Stato().CodiceUtente + ".txt";
    int32_t N = 0;
    // Probe, opening and count run in this order, and the first failure ends the upload without a
    // box; counting after the opening takes in the debug lines those two requests add to the log.
    if (HTTPVerificaLog() && HTTPInitLog(nomeLog) && (N = ContaRigheLog()) > 0) {
      // F is the first line to send. N = 40000 gives F = 39900, so 101 lines; N = 100 gives F = 0,
      // so every line goes and progress counts 2 to 101; N = 5 gives -95, raised to 1.
      int32_t F = N - 100;
      if (F < 0) F = 1;
      avanzamento("Invio dati in corso...");
      Cedi();
      bool riuscito = InviaIntestazione(nomeLog);
      // The log is opened only after a successful header; the loop tests riuscito first, so log is
      // never dereferenced when empty.
      if (riuscito) log.emplace(PercorsoLog());
      std::string riga;
      uint32_t ultimoAvanzamento = ContaTick();
      // Only the lines counted above: what the upload adds to the log meanwhile stays out.
      for (int32_t n = 1; riuscito && n <= N && log->Leggi(riga); ++n) {
        const bool daInviare = n >= F;
        const uint32_t ora = ContaTick();
        // Lines before F are passed over, with a progress text at most every 30 ms; the unsigned
        // difference stays correct when the tick count wraps.
        if (!daInviare && ora - ultimoAvanzamento < kIntervalloAvanzamento) continue;
        ultimoAvanzamento = ora;
        avanzamento("Invio file di log in corso..." + std::to_string(n - F + 1));
        // The first refused line ends the loop.
        if (daInviare) riuscito = HTTPRigaLOG(nomeLog, riga);
        Cedi();
      }
      log.reset();
      if (riuscito) {
        // The mail script's answer is not checked.
        LocalHTTPRead(BaseLog() + "sendMail.asp?rlog=" + CodificaURL(nomeLog));
        Domande().Messaggio("OK", "File inviato correttamente", IconaMessaggio::Informazione);
      } else {
        MostraErrore("Il file di log non è stato inviato correttamente");
      }
    }
  } catch (...) {
    // An exception from opening or reading the log (for example a log removed after it was
    // counted) lands here, and its description, or "", is shown.
    auto e = ErroreCorrente();
    log.reset();
    MostraErrore(e ? e->Descrizione : "");
  }
  // Cleared on every path, so a later request without a new probe does nothing.
  BaseLog().clear();
}
