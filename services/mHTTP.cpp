// The transport on libcurl. One easy handle lives for one request (HTTPRead) or one attempt of a
// download (HTTPCopyToFile); nothing stays open between calls. The transfer callbacks yield to
// the event loop at most every few tens of milliseconds, and a download sees a stop request
// (ProcessoInCorso cleared) in its progress callback, which libcurl calls at least once a second
// also while no byte arrives.
#include "services/mHTTP.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Rete.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mBrowser.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "services/mWindows.h"

namespace {

constexpr uint32_t kIntervalloCedi = 30;  // ms between two yields during a transfer

// The longest answer HTTPRead takes. A listing line is some 25 bytes, so 4 MiB holds a listing of
// more than 150,000 archives, far above any real one; a longer answer is a broken or hostile
// server and would otherwise grow in memory without end.
constexpr size_t kRispostaMassima = 4u << 20;

// The lowest average rate a transfer may keep up over the low-speed window: a server that trickles
// a byte now and then never trips the inactivity limit, yet holds the run for ever. 1000 bytes a
// second is far below any working connection (a 2 MB archive would take more than half an hour).
constexpr long kVelocitaMinima = 1000;
// The low-speed window: three times the [CONNECTION] time-out (60 s with the default 20 s), so a
// pause that the inactivity limit lets pass never trips it, in whole seconds as libcurl wants.
long FinestraLenta(int32_t timeoutMs) { return std::max<long>(1, (3L * timeoutMs + 999) / 1000); }

// Redirects followed within one request, all to the server first asked.
constexpr int kRinviiMassimi = 5;

std::string ErroreInSospeso() {
  auto e = ErroreCorrente();
  if (!e) return "0 - ";
  return std::to_string(e->Numero) + " - " + e->Descrizione;
}

void InizializzaCurl() {
  static std::once_flag fatto;
  std::call_once(fatto, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A bypass list in the Windows form (";" or blanks between names, "<local>") as libcurl's.
std::string ListaNoProxy(const std::string& lista) {
  std::string risultato, nome;
  auto chiudi = [&] {
    if (nome == "<local>") nome = "localhost,127.0.0.1";
    if (!nome.empty()) risultato += (risultato.empty() ? "" : ",") + nome;
    nome.clear();
  };
  for (char c : lista) {
    if (c == ';' || c == ',' || c == ' ' || c == '\t') chiudi();
    else nome += c;
  }
  chiudi();
  return risultato;
}

// One GET: the status, the announced lengths and the body handed to a sink.
struct Trasferimento {
  std::function<bool(const char*, size_t)> dati;  // false stops the transfer
  bool annullabile = false;                       // a cleared ProcessoInCorso stops it
  std::function<bool()> continua;                 // when set, false stops it
  bool intestazioni = false;                      // an answer began
  long stato = 0;
  int64_t lunghezza = -1;      // Content-Length of the final answer
  int64_t inizioRange = -1;    // Content-Range: first byte
  int64_t totaleRange = -1;    // Content-Range: total length
  bool aPezzi = false;         // Transfer-Encoding: chunked
  bool annullato = false;
  bool rifiutato = false;      // the sink stopped it
  uint32_t ultimaCessione = 0;
  // Inactivity limit: the real clock, so that a scaled test clock does not shorten it.
  std::chrono::milliseconds limite{0};
  std::chrono::steady_clock::time_point ultimoMovimento;
  curl_off_t ricevuti = 0, inviati = 0;
  bool scaduto = false;
  long erroreSistema = 0;  // the system's errno of a failed connection
  CURLcode esito = CURLE_OK;
  std::string errore;
  bool opzioniProxy = false;   // the proxy user name and password were set
  bool esitoProxyUtente = false, esitoProxyPassword = false;
  std::function<void()> rispostaArrivata;  // the headers of the final answer are complete
};

void CediOgniTanto(Trasferimento& t) {
  uint32_t ora = ContaTick();
  if (ora - t.ultimaCessione >= kIntervalloCedi) {
    t.ultimaCessione = ora;
    Cedi();
  }
}

size_t SuIntestazione(char* buffer, size_t dimensione, size_t quanti, void* utente) {
  auto& t = *static_cast<Trasferimento*>(utente);
  size_t n = dimensione * quanti;
  std::string riga(buffer, n);
  while (!riga.empty() && (riga.back() == '\n' || riga.back() == '\r')) riga.pop_back();
  if (riga.empty()) {
    // The end of an answer's headers; a redirect is not the answer yet.
    if (t.intestazioni && (t.stato < 300 || t.stato > 399) && t.rispostaArrivata) t.rispostaArrivata();
    return n;
  }
  if (riga.rfind("HTTP/", 0) == 0) {
    t.intestazioni = true;
    t.lunghezza = t.inizioRange = t.totaleRange = -1;
    t.aPezzi = false;
    size_t spazio = riga.find(' ');
    t.stato = spazio == std::string::npos ? 0 : std::atol(riga.c_str() + spazio + 1);
    return n;
  }
  size_t due = riga.find(':');
  if (due == std::string::npos) return n;
  std::string nome = riga.substr(0, due);
  std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string valore = riga.substr(due + 1);
  valore.erase(0, valore.find_first_not_of(" \t"));
  if (nome == "content-length") {
    char* fine = nullptr;
    long long v = std::strtoll(valore.c_str(), &fine, 10);
    if (fine != valore.c_str() && v >= 0) t.lunghezza = v;
  } else if (nome == "transfer-encoding") {
    std::transform(valore.begin(), valore.end(), valore.begin(), [](unsigned char c) { return std::tolower(c); });
    t.aPezzi = valore.find("chunked") != std::string::npos;
  } else if (nome == "content-range") {
    long long a = 0, b = 0, tot = 0;
    if (std::sscanf(valore.c_str(), "bytes %lld-%lld/%lld", &a, &b, &tot) == 3) {
      t.inizioRange = a;
      t.totaleRange = tot;
    } else if (std::sscanf(valore.c_str(), "bytes %lld-%lld/*", &a, &b) == 2) {
      t.inizioRange = a;
    }
  }
  return n;
}

size_t SuDati(char* buffer, size_t dimensione, size_t quanti, void* utente) {
  auto& t = *static_cast<Trasferimento*>(utente);
  size_t n = dimensione * quanti;
  CediOgniTanto(t);
  if ((t.annullabile && !Stato().ProcessoInCorso) || (t.continua && !t.continua())) {
    t.annullato = true;
    return 0;
  }
  if (t.stato < 200 || t.stato > 299) return n;  // not data: read and dropped
  if (!t.dati(buffer, n)) {
    t.rifiutato = true;
    return 0;
  }
  return n;
}

int SuProgresso(void* utente, curl_off_t, curl_off_t ricevuti, curl_off_t, curl_off_t inviati) {
  auto& t = *static_cast<Trasferimento*>(utente);
  CediOgniTanto(t);
  auto ora = std::chrono::steady_clock::now();
  if (ricevuti != t.ricevuti || inviati != t.inviati) {
    t.ricevuti = ricevuti;
    t.inviati = inviati;
    t.ultimoMovimento = ora;
  } else if (t.limite.count() > 0 && ora - t.ultimoMovimento >= t.limite) {
    t.scaduto = true;
    return 1;
  }
  if ((t.annullabile && !Stato().ProcessoInCorso) || (t.continua && !t.continua())) {
    t.annullato = true;
    return 1;
  }
  return 0;
}

// The scheme, host and port of a full address ("http://127.0.0.1:80"), the port filled in when
// the address leaves it out; empty when the address does not parse.
std::string Origine(const std::string& indirizzo) {
  std::string origine;
  CURLU* u = curl_url();
  if (!u) return origine;
  char *schema = nullptr, *host = nullptr, *porta = nullptr;
  if (curl_url_set(u, CURLUPART_URL, indirizzo.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &schema, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &porta, CURLU_DEFAULT_PORT) == CURLUE_OK)
    origine = Minuscole(schema) + "://" + Minuscole(host) + ":" + porta;
  curl_free(schema);
  curl_free(host);
  curl_free(porta);
  curl_url_cleanup(u);
  return origine;
}

// One GET of the address, from byte 'da' when above 0, with the [CONNECTION] settings. Gives the
// address a redirect answer points to, empty for any other answer.
std::string EseguiUna(const std::string& indirizzo, int64_t da, Trasferimento& t) {
  t.intestazioni = false;
  t.stato = 0;
  const StatoProgramma& s = Stato();
  CURL* c = curl_easy_init();
  if (!c) {
    t.esito = CURLE_FAILED_INIT;
    return "";
  }
  char errore[CURL_ERROR_SIZE] = "";
  std::string agente = NomeEseguibile();
  curl_easy_setopt(c, CURLOPT_URL, indirizzo.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agente.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errore);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are followed by Esegui, which checks where each one points.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  if (s.ConnTimeout > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.ConnTimeout));
    // Receive and send time-outs: no byte in either direction for that long ends the transfer
    // (checked in the progress callback; libcurl's own low-speed test averages over seconds).
    t.limite = std::chrono::milliseconds(s.ConnTimeout);
    // A trickle keeps the inactivity limit quiet; the minimum rate over the window ends it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kVelocitaMinima);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, FinestraLenta(s.ConnTimeout));
  }
  if (s.ConnTipo == 1) {
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  } else if (s.ConnTipo == 3) {
    curl_easy_setopt(c, CURLOPT_PROXY, s.ConnProxy.c_str());
    std::string bypass = ListaNoProxy(s.ConnProxyBypass);
    curl_easy_setopt(c, CURLOPT_NOPROXY, bypass.c_str());
  }
  if (!s.ConnProxyUtente.empty() && !s.ConnProxyPassword.empty()) {
    t.opzioniProxy = true;
    t.esitoProxyUtente = curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, s.ConnProxyUtente.c_str()) == CURLE_OK;
    t.esitoProxyPassword = curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, s.ConnProxyPassword.c_str()) == CURLE_OK;
  }
  curl_slist* intestazioni = nullptr;
  intestazioni = curl_slist_append(intestazioni, "Cache-Control: no-cache");
  intestazioni = curl_slist_append(intestazioni, "Pragma: no-cache");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, intestazioni);
  std::string range = std::to_string(da) + "-";
  if (da > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, SuIntestazione);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, SuDati);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, SuProgresso);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  t.ultimaCessione = ContaTick();
  t.ultimoMovimento = std::chrono::steady_clock::now();
  t.esito = curl_easy_perform(c);
  t.errore = t.scaduto ? "time-out" : errore[0] ? errore : curl_easy_strerror(t.esito);
  curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &t.erroreSistema);
  std::string verso;
  char* rinvio = nullptr;
  if (t.esito == CURLE_OK && t.stato >= 300 && t.stato <= 399 &&
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &rinvio) == CURLE_OK && rinvio)
    verso = rinvio;
  curl_easy_cleanup(c);
  curl_slist_free_all(intestazioni);
  return verso;
}

// Performs the GET, from byte 'da' when above 0, following redirects only to the scheme, host and
// port of the address asked: an answer from another server is not the service's. A redirect
// elsewhere leaves its 3xx status as the answer, with a log line naming where it pointed.
void Esegui(const std::string& indirizzo, int64_t da, Trasferimento& t) {
  // Only a full http or https address is asked for: libcurl would take a bare name (a script
  // asked while no server is known) for a host to look up.
  std::string schema = indirizzo.substr(0, 8);
  std::transform(schema.begin(), schema.end(), schema.begin(), [](unsigned char c) { return std::tolower(c); });
  if (schema.rfind("http://", 0) != 0 && schema.rfind("https://", 0) != 0) {
    t.esito = CURLE_URL_MALFORMAT;
    t.errore = "indirizzo non valido";
    return;
  }
  InizializzaCurl();
  const std::string origine = Origine(indirizzo);
  std::string url = indirizzo;
  for (int rinvii = 0;; ++rinvii) {
    std::string verso = EseguiUna(url, da, t);
    if (verso.empty()) return;
    if (origine.empty() || Origine(verso) != origine) {
      ScriviLog("HTTP: rinvio verso un altro server rifiutato: " + verso + " --> " + indirizzo);
      return;
    }
    if (rinvii == kRinviiMassimi) {
      ScriviLog("HTTP: troppi rinvii, ultimo verso " + verso + " --> " + indirizzo);
      return;
    }
    ScriviDebug("HTTP: rinvio a " + verso);
    url = verso;
  }
}

bool Esito2xx(long stato) { return stato >= 200 && stato <= 299; }

std::string TogliTuttiCRLF(std::string s) {
  size_t p;
  while ((p = s.find("\r\n")) != std::string::npos) s.erase(p, 2);
  return s;
}

std::string Rifilato(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The [CONNECTION] time-out as it reads in a log line.
std::string TestoTimeout(int32_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Which way a request that got no answer failed, for the log.
std::string MotivoSenzaRisposta(const Trasferimento& t) {
  if (t.scaduto || t.esito == CURLE_OPERATION_TIMEDOUT)
    return "tempo scaduto: nessuna risposta entro " + TestoTimeout(Stato().ConnTimeout);
  if (t.esito == CURLE_COULDNT_CONNECT && t.erroreSistema == ECONNREFUSED) return "connessione rifiutata";
  if (t.esito == CURLE_COULDNT_CONNECT) return "connessione non riuscita (" + t.errore + ")";
  if (t.esito == CURLE_COULDNT_RESOLVE_HOST) return "server sconosciuto (" + t.errore + ")";
  return t.errore;
}

// HTTPRead, also telling why a request failed (empty when it did not) and whether the server
// answered at all (an answer's head arrived). A caller that asks why (a server's probe) tells the
// failure itself: its lines go to the debug log only.
std::string Leggi(const std::string& indirizzo, bool* riuscita, std::string* motivo, bool* rispose = nullptr);

// The outcome of a server's probe: answered, or why not; rispostoMale when the server answered
// with something else than "OK" (an HTTP error status, another text, a cut answer).
struct EsitoSonda {
  bool risposto = false;
  bool rispostoMale = false;
  std::string motivo;
};
// The servers that answered, but not "OK", in the last choice that found none: "server <n>:
// <what it answered>", "; " between them.
std::string risposteErrate;
bool ricordaSonde = false;
std::optional<EsitoSonda> sondeRicordate[3];  // by server number
bool sondaInCorso = false;
// The line of a choice without lights that found a server after the other one failed, and the
// server it found: the next choice with lights that takes that server tells it, once.
std::string sondaDaDire;
int16_t serverDaDire = 0;

// A choice with lights that takes the server: the line left to it, when it was left for that
// server, is told now; none is left after it.
void DiciSondaRimasta(int16_t server) {
  if (serverDaDire == server && !sondaDaDire.empty()) ScriviLog(sondaDaDire);
  sondaDaDire.clear();
}

std::function<void(const std::string&)>& ApriPagina() {
  static std::function<void(const std::string&)> apri;
  return apri;
}

}  // namespace

std::string HTTPServerUrl(int16_t n) {
  if (n == 1) return Stato().HTTPUrlServer1;
  if (n == 2) return Stato().HTTPUrlServer2;
  return "";
}

std::string HTTPRead(const std::string& indirizzo, bool* riuscita) { return Leggi(indirizzo, riuscita, nullptr); }

namespace {

std::string Leggi(const std::string& indirizzo, bool* riuscita, std::string* motivo, bool* rispose) {
  if (riuscita) *riuscita = false;
  if (rispose) *rispose = false;
  std::string nessuno;
  std::string& perche = motivo ? *motivo : nessuno;
  perche.clear();
  auto registra = [&](const std::string& riga) {
    if (motivo) ScriviDebug(riga);
    else ScriviLog(riga);
  };
  ScriviDebug("HTTPRead semaforo: " + ErroreInSospeso());
  if (indirizzo.empty()) {
    ScriviDebug("HTTP_Read Error: 5: Invalid procedure call or argument");
    perche = "nessun indirizzo";
    return "";
  }
  std::string risposta;
  bool troppoLunga = false;
  Trasferimento t;
  t.dati = [&](const char* b, size_t n) {
    if (risposta.size() + n > kRispostaMassima) {
      troppoLunga = true;
      return false;
    }
    risposta.append(b, n);
    return true;
  };
  Cedi();
  Esegui(indirizzo, 0, t);
  if (t.esito == CURLE_FAILED_INIT) {
    ScriviLog("Errore: HTTPRead hInternetSession = 0");
    perche = t.errore;
    return "";
  }
  if (t.opzioniProxy)
    ScriviLog(std::to_string(t.esitoProxyUtente ? 1 : 0) + " - " + std::to_string(t.esitoProxyPassword ? 1 : 0));
  if (!t.intestazioni) {
    registra("Errore: HTTPRead hUrl = 0 --> " + indirizzo);
    perche = MotivoSenzaRisposta(t);
    return "";
  }
  if (rispose) *rispose = true;
  if (!Esito2xx(t.stato)) {
    registra("HTTPRead: risposta HTTP " + std::to_string(t.stato) + " --> " + indirizzo);
    perche = "risposta HTTP " + std::to_string(t.stato);
    return "";
  }
  if (troppoLunga) {
    registra("HTTPRead: risposta oltre " + std::to_string(kRispostaMassima) + " byte, scartata --> " + indirizzo);
    perche = "risposta oltre " + std::to_string(kRispostaMassima) + " byte";
    return "";
  }
  if (t.esito != CURLE_OK) {
    registra("HTTPRead: risposta incompleta (" + t.errore + ") --> " + indirizzo);
    perche = "risposta incompleta (" + MotivoSenzaRisposta(t) + ")";
    return "";
  }
  if (risposta.empty()) ScriviDebug("HTTPRead: NumberOfBytesRead=0 - ok=True");
  std::string testo = DaWindows1252(risposta);
  ScriviDebug("H Read (" + indirizzo + ") result: " + testo);
  if (riuscita) *riuscita = true;
  return testo;
}

}  // namespace

void RicordaSondeServer(bool ricorda) {
  ricordaSonde = ricorda;
  if (!ricorda)
    for (auto& e : sondeRicordate) e.reset();
}

std::string HTTPGetValidUrl(bool cambia, bool mostraLuci, bool ignoraCache) {
  StatoProgramma& s = Stato();
  if (mostraLuci) SemaforoConnessione(9, "Trying to connect...");
  Cedi();
  // What each probe of this call met, for the log line of a call in which no server answered.
  std::string motivi[3];
  std::string male[3];  // what the server answered, when it answered but not "OK"
  bool chiesto[3] = {false, false, false};  // a request was made to the server in this call
  bool sondato = false;  // a request was made (not every outcome came from memory)
  auto prova = [&](int16_t n) {
    EsitoSonda e;
    if (ricordaSonde && sondeRicordate[n]) {
      e = *sondeRicordate[n];
      ScriviDebug("HTTPGetValidUrl: server " + std::to_string(n) + (e.risposto ? " answered before" : " failed before"));
    } else if (HTTPServerUrl(n).empty()) {
      e.motivo = "manca HTTPUrlServer" + std::to_string(n) + " in Installazione.ini";
    } else {
      sondato = true;
      chiesto[n] = true;
      const bool eraInCorso = sondaInCorso;
      sondaInCorso = true;
      bool riuscita = false, rispose = false;
      const std::string risposta = Leggi(HTTPServerUrl(n) + "http.php", &riuscita, &e.motivo, &rispose);
      sondaInCorso = eraInCorso;
      e.risposto = risposta == "OK";
      e.rispostoMale = rispose && !e.risposto;
      if (riuscita && !e.risposto)
        e.motivo = risposta.empty() ? "risposta vuota" : "risposta inattesa: \"" + risposta.substr(0, 40) + "\"";
      if (ricordaSonde) sondeRicordate[n] = e;
    }
    if (!e.risposto) motivi[n] = "server " + std::to_string(n) + " (" + HTTPServerUrl(n) + "http.php): " + e.motivo;
    male[n] = e.rispostoMale ? e.motivo : std::string();
    return e.risposto;
  };
  int16_t trovato = 0;
  if (cambia) {
    int16_t altro = s.HTTPServer == 1 ? 2 : 1;
    ScriviDebug("HTTPGetValidUrl: Try to Switch to server " + std::to_string(altro));
    if (prova(altro)) {
      trovato = altro;
    } else if (!s.HTTPUrlBase.empty() && s.HTTPServer != 0) {
      // The server in use answered: a switch that finds the other one down keeps it, and the
      // run goes on talking to it. Empty: there is no other server to switch to.
      if (mostraLuci) SemaforoConnessione(7, "Connect to server " + std::to_string(s.HTTPServer));
      ScriviLog("Passaggio al server " + std::to_string(altro) + " non riuscito, resta il server " +
                std::to_string(s.HTTPServer) + ": " + motivi[altro]);
      return "";
    }
  } else if (!s.HTTPUrlBase.empty() && !ignoraCache) {
    ScriviDebug("HTTPGetValidUrl: from cache " + s.HTTPUrlBase);
    // The log of the cycle says which server it talks to, also when an earlier probe chose it,
    // and why not the other one when that probe found it down.
    if (mostraLuci) {
      DiciSondaRimasta(s.HTTPServer);
      ScriviLog("HTTP Protocol detected: Connect to server " + std::to_string(s.HTTPServer));
    }
    return s.HTTPUrlBase;
  } else {
    static std::mt19937 generatore(static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    double r = std::uniform_real_distribution<double>(0.0, 1.0)(generatore);
    int16_t ordine[2] = {1, 2};
    if (r > 0.5) std::swap(ordine[0], ordine[1]);
    // A server known to answer comes first: no request is made for it.
    if (ricordaSonde && sondeRicordate[ordine[1]] && sondeRicordate[ordine[1]]->risposto) std::swap(ordine[0], ordine[1]);
    for (int16_t n : ordine) {
      ScriviDebug("HTTPGetValidUrl: " + std::to_string(n));
      if (prova(n)) {
        trovato = n;
        break;
      }
    }
  }
  s.HTTPDisponibile = trovato != 0;
  if (trovato) {
    risposteErrate.clear();
    // The other server, asked first, did not answer: expected of a server that is down while the
    // other one serves, so no error; the cycle's choice says it once.
    // A choice without lights (a run's first request) leaves the line to the cycle's choice.
    const int16_t altro = trovato == 1 ? 2 : 1;
    if (chiesto[altro] && !motivi[altro].empty()) {
      const std::string riga = "Server " + std::to_string(altro) + " non disponibile, si usa il server " +
                               std::to_string(trovato) + ": " + motivi[altro];
      if (mostraLuci) {
        ScriviLog(riga);
        sondaDaDire.clear();
      } else {
        ScriviDebug(riga);
        sondaDaDire = riga;
        serverDaDire = trovato;
      }
    } else if (mostraLuci) {
      DiciSondaRimasta(trovato);
    }
    if (mostraLuci) {
      ScriviLog("HTTP Protocol detected: Connect to server " + std::to_string(trovato));
      SemaforoConnessione(7, "Connect to server " + std::to_string(trovato));
    }
    s.HTTPServer = trovato;
    s.HTTPUrlBase = HTTPServerUrl(trovato);
    return s.HTTPUrlBase;
  }
  if (mostraLuci) SemaforoConnessione(9, "Unable to connect...");
  risposteErrate.clear();
  for (int16_t n : {1, 2})
    if (!male[n].empty())
      risposteErrate += (risposteErrate.empty() ? "" : "; ") + ("server " + std::to_string(n) + ": " + male[n]);
  // Told once: a call that only met outcomes remembered from earlier probes logs nothing again.
  if (sondato || !ricordaSonde) {
    std::string righe;
    for (int16_t n : {1, 2})
      if (!motivi[n].empty()) righe += (righe.empty() ? "" : "; ") + motivi[n];
    ScriviLog("Errore in HTTPGetValidUrl:\r\n" + righe);
    ScriviLog("Nessun server HTTP disponibile");
  }
  s.HTTPUrlBase.clear();
  return "";
}

std::string RisposteErrateDeiServer() { return risposteErrate; }

namespace {
int erroreScritturaCopia = 0;  // errno of the write that failed the last HTTPCopyToFile
bool copiaFermata = false;     // the last HTTPCopyToFile gave up on a server that stopped sending

// A try of a download that stalled (no byte for the time-out, or below the minimum rate over its
// window) having brought less than this counts as a server that stopped sending; after two such
// tries the download is given up instead of being resumed again: a server that stalls after a
// handful of bytes at every resume would otherwise hold a run for six time-outs an archive and
// server. A try that brings more resets the count: a connection that drops now and then resumes.
constexpr int64_t kPocoPerRipresa = 64 * 1024;
constexpr int kFermiMassimi = 2;
}  // namespace

int ErroreScritturaCopia() { return erroreScritturaCopia; }
bool CopiaFermataDalServer() { return copiaFermata; }

bool HTTPCopyToFile(const std::string& indirizzo, const std::string& percorso, int32_t attesa) {
  StatoProgramma& s = Stato();
  ScriviDebug("HTTPCopyToFile cp -1: " + indirizzo + " - " + percorso + " - " + std::to_string(attesa));
  ScriviDebug("HTTPCopyToFile semaforo: " + ErroreInSospeso());
  const bool ricordato = s.ProcessoInCorso;
  s.ProcessoInCorso = true;
  auto ripristina = [&] {
    if (s.ProcessoInCorso) s.ProcessoInCorso = ricordato;
  };
  ScriviDebug("HTTPCopyToFile cp -2: " + std::to_string(indirizzo.size()) + " - " + std::to_string(percorso.size()));
  if (indirizzo.empty() || percorso.empty() || attesa < 0) {
    ripristina();
    return false;
  }
  ScriviDebug("HTTPCopyToFile cp -3: ");
  const int64_t E = s.ModalitaTalvini ? 0 : attesa;
  erroreScritturaCopia = 0;
  copiaFermata = false;
  int fermi = 0;  // tries in a row that stalled having brought little

  std::FILE* file = nullptr;
  bool toccato = false;     // this call created or emptied the file
  bool errore = false;      // ends as a failure, the file removed
  bool completo = false;
  int64_t T = 0;
  int64_t L = -1;
  int B = 5;
  auto apri = [&]() -> bool {
    if (file) std::fclose(file);
    file = std::fopen(percorso.c_str(), "wb");
    toccato = true;
    if (!file) {
      erroreScritturaCopia = errno;
      ScriviLog("HTTPCopyToFile: impossibile scrivere " + percorso);
      errore = true;
    }
    return file != nullptr;
  };

  // Whatever goes wrong on the way (the progress bar, the file) ends the download as a failure:
  // the caller gets False, never an error.
  try {
    if (E >= 1) PBInizializza(BarraPrincipale());
    for (int tentativo = 0;; ++tentativo) {
      Trasferimento t;
      t.annullabile = true;
      if (tentativo > 0) {
        Attendi(5000);
        ScriviLog("Apertura Internet");
        // The address is opened by the request itself: its line comes before it. Once the
        // address answered, the 2,500 ms wait, then whether the answer goes on from the byte
        // asked (or could not).
        ScriviLog("Apertura URLO");
        t.rispostaArrivata = [&] {
          if (!Esito2xx(t.stato)) return;
          Attendi(2500);
          ScriviLog("Posizionamento cursore");
          if ((t.stato == 206 && t.inizioRange == T) || (t.stato != 206 && T == 0))
            ScriviLog("Posizionato al byte: " + std::to_string(T));
          else
            ScriviLog("Errore in fase di posizionamento");
        };
      }
      bool primoBlocco = true;
      bool fuoriPosto = false;  // a 206 that does not start where asked
      t.dati = [&](const char* b, size_t n) {
        if (primoBlocco) {
          primoBlocco = false;
          if (t.stato == 206 && t.inizioRange != T) {
            fuoriPosto = true;
            return false;
          }
          if (t.stato != 206 && T > 0) {
            ScriviLog("HTTPCopyToFile: il server non riprende dal byte " + std::to_string(T) +
                      ", si ricomincia dal byte 0");
            T = 0;
            if (!apri()) return false;
          }
          if (!file && !apri()) return false;
        }
        if (std::fwrite(b, 1, n, file) != n) {
          erroreScritturaCopia = errno;
          ScriviLog("HTTPCopyToFile: errore di scrittura " + percorso);
          errore = true;
          return false;
        }
        T += static_cast<int64_t>(n);
        if (E >= 1) {
          if (T > E) {
            ScriviLog("HTTPCopyToFile: ricevuti piu' byte dei " + std::to_string(E) + " attesi [" + percorso + "]");
            errore = true;
            return false;
          }
          // The value is set directly: PBAggiorna works on the run's shared PBValore and PBTotale,
          // which belong to the update run's own progress.
          BarraPrincipale().ImpostaValore(static_cast<int>(T * 100 / E));
        }
        return true;
      };
      ScriviDebug("HTTPCopyToFile cp 3: " + std::to_string(T) + " - " + std::to_string(tentativo));
      const int64_t primaDelTentativo = T;
      Esegui(indirizzo, T, t);
      if (t.esito == CURLE_FAILED_INIT) {
        ScriviLog(tentativo == 0 ? "Errore: HTTPCopyToFile hInternetSession = 0" : "Errore, impossibile aprire internet");
        if (tentativo == 0) break;
      } else if (!t.intestazioni && !t.annullato) {
        if (tentativo == 0) {
          ScriviLog("Errore: HTTPCopyToFile hUrl = 0 --> " + indirizzo);
          break;
        }
        ScriviLog("Errore, impossibile aprire l'URLO");
      }
      if (t.annullato || errore) break;
      if (t.intestazioni && !Esito2xx(t.stato)) {
        ScriviLog("HTTPCopyToFile: risposta HTTP " + std::to_string(t.stato) + " --> " + indirizzo);
        errore = T > 0;
        break;
      }
      if (fuoriPosto) ScriviLog("HTTPCopyToFile: il server riprende da un byte diverso da " + std::to_string(T));
      if (t.intestazioni && t.esito == CURLE_OK) {
        L = t.stato == 206 ? t.totaleRange : t.lunghezza;
        if (t.stato != 206 && t.stato >= 200 && primoBlocco && T > 0) {
          // A whole answer without a body when a resume was asked: the file starts again.
          T = 0;
          apri();
        }
        bool integro = L < 0 || T == L;
        if (E >= 1 && T == E) {
          ScriviDebug("Exit Download");
          completo = true;
          break;
        }
        if (E == 0 && integro) {
          completo = true;
          break;
        }
        // The answer ended whole and is not the expected size: the server's file is another
        // one, or the server gave no length and the end of its answer is all there is. Asking
        // again from where it ended cannot bring the rest.
        if (E >= 1 && integro) break;
      }
      ScriviDebug("HTTPCopyToFile cp 5: " + std::to_string(T) + " - " + t.errore);
      const bool stallo = t.scaduto || t.esito == CURLE_OPERATION_TIMEDOUT;
      if (stallo && T - primaDelTentativo < kPocoPerRipresa) ++fermi;
      else fermi = 0;
      if (fermi >= kFermiMassimi) {
        std::string riga = "HTTPCopyToFile: il server ha smesso di inviare: ricevuti " + std::to_string(T) + " byte";
        if (E >= 1) riga += " su " + std::to_string(E);
        riga += ", gli ultimi " + std::to_string(fermi) + " tentativi fermi dopo meno di " +
                std::to_string(kPocoPerRipresa / 1024) + " KB ciascuno: nessuna nuova ripresa --> " + indirizzo;
        ScriviLog(riga);
        copiaFermata = true;
        break;
      }
      --B;
      if (B < 0) break;
      std::string riga = "HTTP_CTF: Fallito tentativo di lettura " + std::to_string(5 - B) + ", letti " +
                         std::to_string(T) + " bytes";
      if (E >= 1) riga += " su " + std::to_string(E) + ", ne mancano ancora " + std::to_string(E - T);
      ScriviLog(riga);
    }
    if (completo && !file && !errore) apri();  // an empty answer makes an empty file
    if (E >= 1 && T != E) {
      ScriviDebug("X-File: " + std::to_string(L));
      ScriviLog("Downloaded File size error [" + percorso + "]: " + std::to_string(T) + " vs " + std::to_string(E));
    }
  } catch (...) {
    errore = true;
    auto e = ErroreCorrente();
    ScriviDebug("HTTP_CTF: " + std::to_string(e ? e->Numero : 0) + ": " + (e ? e->Descrizione : std::string()));
  }
  const bool annullato = !s.ProcessoInCorso;
  if (file && std::fclose(file) != 0) {
    if (!erroreScritturaCopia) erroreScritturaCopia = errno;
    ScriviLog("HTTPCopyToFile: errore di scrittura " + percorso);
    errore = true;
  }
  if ((errore || annullato) && toccato) {
    std::error_code ec;
    std::filesystem::remove(percorso, ec);
  }
  bool risultato = !errore && !annullato && completo;
  ripristina();
  return risultato;
}

bool RispostaHTTP::Completa() const {
  if (stato < 200 || stato > 299 || !finita || fermata) return false;
  return lunghezza >= 0 ? ricevuti == lunghezza : aPezzi;
}

RispostaHTTP HTTPGet(const std::string& indirizzo, const std::function<bool(const char*, size_t)>& ricevi,
                     const std::function<bool()>& continua) {
  RispostaHTTP r;
  Trasferimento t;
  t.continua = continua;
  t.dati = [&](const char* b, size_t n) {
    r.ricevuti += static_cast<int64_t>(n);
    return ricevi(b, n);
  };
  Esegui(indirizzo, 0, t);
  r.stato = t.intestazioni ? t.stato : 0;
  r.lunghezza = t.lunghezza;
  r.aPezzi = t.aPezzi;
  r.fermata = t.annullato || t.rifiutato;
  r.finita = t.esito == CURLE_OK;
  if (!r.finita) r.errore = t.errore;
  return r;
}

bool StatoConnessione(std::string& tipo) {
  tipo.clear();
  if (EsistePercorsoPredefinito()) {
    tipo = "LAN";
    return true;
  }
  // Without a default route the service can still be on this machine (the local service).
  for (const std::string& base : {Stato().HTTPUrlServer1, Stato().HTTPUrlServer2}) {
    if (base.rfind("http://127.0.0.1", 0) == 0 || base.rfind("http://localhost", 0) == 0) {
      tipo = "LAN";
      return true;
    }
  }
  return false;
}

void MostraStatoConnessione(bool mostra) {
  std::string tipo;
  bool connesso = StatoConnessione(tipo);
  if (!mostra) return;
  if (!connesso) {
    SemaforoConnessione(9, "Not connected");
    return;
  }
  // The timer's refresh during the yields of a probe asks nothing and changes nothing: the light
  // shows what is known.
  if (sondaInCorso) ScriviDebug("MostraStatoConnessione: probe under way");
  else HTTPGetValidUrl(false, false, true);
  if (Stato().HTTPDisponibile) SemaforoConnessione(7, "Connected via " + tipo);
  else SemaforoConnessione(9, "Unable to reach data server...");
}

void HTTPContaAccesso() {
  // Without a server there is nobody to count the access: no request goes out.
  if (Stato().HTTPUrlBase.empty()) {
    ScriviDebug("HTTPContaAccesso: nessun server");
    return;
  }
  (void)Rifilato(TogliTuttiCRLF(HTTPRead(Stato().HTTPUrlBase + "accessiinc.php")));
}

std::string CodificaURL(const std::string& valore) {
  std::string byte = AWindows1252(valore);
  std::string uscita;
  static const char* cifre = "0123456789ABCDEF";
  for (size_t i = 0; i < byte.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(byte[i]);
    if (c == '\n' && (i == 0 || byte[i - 1] != '\r')) uscita += "%0D";
    // ASCII letters and digits only: the process locale (which Qt takes from the environment)
    // may count accented bytes as letters, and the service expects them encoded.
    const bool lettera = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (lettera || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uscita += static_cast<char>(c);
    } else {
      uscita += '%';
      uscita += cifre[c >> 4];
      uscita += cifre[c & 15];
    }
  }
  return uscita;
}

std::string HTTPVersione() {
  std::string r = TogliTuttiCRLF(HTTPRead(Stato().HTTPUrlBase + "version.php"));
  return r.size() < 5 ? r : "0";
}

std::string HTTPVersioneUpdater() {
  std::string r = TogliTuttiCRLF(HTTPRead(Stato().HTTPUrlBase + "versionUpdater.php"));
  return r.size() <= 10 ? r : "0";
}

std::string HTTPVersionePersonale() {
  std::string r =
      TogliTuttiCRLF(HTTPRead(Stato().HTTPUrlBase + "versionUpdater.php?serial=" + CodificaURL(Stato().CodiceUtente)));
  return r.size() <= 10 ? r : "";
}

bool HTTPEsisteFile(const std::string& percorso) {
  return TogliCRLF(HTTPRead(Stato().HTTPUrlBase + "esistefile.php?file=" + CodificaURL(percorso))) == "OK";
}

int32_t HTTPFileSize(const std::string& percorso) {
  std::string r = TogliCRLF(HTTPRead(Stato().HTTPUrlBase + "filesize.php?file=" + CodificaURL(percorso)));
  if (r.rfind("OK", 0) != 0) return 0;
  const char* p = r.c_str() + 2;
  while (*p == ' ' || *p == '\t') ++p;
  char* fine = nullptr;
  double v = std::strtod(p, &fine);
  if (fine == p || !std::isfinite(v)) return 0;
  double arrotondato = std::nearbyint(v);
  if (arrotondato > 2147483647.0 || arrotondato < -2147483648.0) Solleva(6, "HTTPFileSize", "Overflow");
  return static_cast<int32_t>(arrotondato);
}

bool HTTPInviaMail(const std::string& oggetto, std::string& corpo, const std::string& destinatario) {
  corpo += "\rv" + VersioneProgramma();
  std::string r = HTTPRead(Stato().HTTPUrlServer2 + "inviamail.asp?oggetto=" + CodificaURL(oggetto) +
                           "&body=" + CodificaURL(corpo) + "&to=" + CodificaURL(destinatario));
  return r.rfind("OK", 0) == 0;
}

std::optional<bool> HTTPInviaErrore(const std::string& oggetto, std::string& corpo) {
  if (!Stato().HTTPDisponibile) return std::nullopt;
  static std::string ultimoTesto;
  static uint32_t ultimoInvio = 0;
  static bool ultimoFallito = false;
  constexpr uint32_t kPausa = 60000;
  uint32_t ora = ContaTick();
  std::string testo = oggetto + "\n" + corpo;
  bool recente = !ultimoTesto.empty() && ora - ultimoInvio < kPausa;
  if (recente && (ultimoFallito || testo == ultimoTesto)) {
    ScriviDebug("HTTPInviaErrore: segnalazione trattenuta");
    return std::nullopt;
  }
  ultimoTesto = testo;
  ultimoInvio = ora;
  corpo += "\rv" + VersioneProgramma();
  std::string r = HTTPRead(Stato().HTTPUrlServer2 + "inviaerror.asp?oggetto=" + CodificaURL(oggetto) +
                           "&body=" + CodificaURL(corpo) + "&abi=" + CodificaURL(Stato().CodiceUtente));
  ultimoFallito = r.empty();
  ultimoInvio = ContaTick();
  return r.rfind("OK", 0) == 0;
}

void HTTPPaginaNews() {
  auto indirizzo = [](const std::string& risposta) {
    std::string r = Rifilato(risposta);
    std::string minuscolo = r;
    std::transform(minuscolo.begin(), minuscolo.end(), minuscolo.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    bool web = minuscolo.rfind("http://", 0) == 0 || minuscolo.rfind("https://", 0) == 0;
    bool pulito = r.find_first_of(" \t\r\n\"'<>") == std::string::npos;
    return web && pulito ? r : std::string();
  };
  std::string eseguibile = NomeEseguibile();
  std::transform(eseguibile.begin(), eseguibile.end(), eseguibile.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  StatoProgramma& s = Stato();
  s.NewsUrl = indirizzo(HTTPRead(s.HTTPUrlServer2 + "z_Html/" + eseguibile + "HTML.txt"));
  s.NewsUrlPersonale = indirizzo(HTTPRead(s.HTTPUrlServer2 + "z_Html/" + s.CodiceUtente + ".txt"));
  const std::string& pagina = !s.NewsUrlPersonale.empty() ? s.NewsUrlPersonale : s.NewsUrl;
  if (pagina.empty()) return;
  if (ApriPagina()) ApriPagina()(pagina);
  else if (s.Interattivo) ApriURL(pagina);
  else ScriviDebug("HTTPPaginaNews: " + pagina);
}

std::string HTTPStoricoGet(const std::string& codice, const std::string& base) {
  std::string r = HTTPRead(base + "storicoget.php?abi=" + CodificaURL(codice));
  return r.rfind("OK", 0) == 0 ? r : std::string();
}

bool HTTPStoricoKill(const std::string& codice, const std::string& base) {
  return HTTPRead(base + "storicokill.php?abi=" + CodificaURL(codice)).rfind("OK", 0) == 0;
}

bool HTTPStoricoPut(const std::string& codice, const std::string& nomi) {
  return HTTPRead(Stato().HTTPUrlServer2 + "storicoput.php?abi=" + CodificaURL(codice) + "&data=" + CodificaURL(nomi))
             .rfind("OK", 0) == 0;
}

void ImpostaApriPagina(std::function<void(const std::string&)> apri) { ApriPagina() = std::move(apri); }

void InstallaReporterHTTP() {
  ImpostaReporterErrori([](std::string& oggetto, std::string& corpo) { HTTPInviaErrore(oggetto, corpo); });
}
