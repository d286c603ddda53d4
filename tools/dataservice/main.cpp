// dataservice: a small local stand-in for the market-data service, for the tests and the demo.
//
//   dataservice <root> [--porta N] [--log FILE] [--controllo DIR] [--installazione FILE]
//   dataservice --help
//
// An unknown option, an option without its value or a first word that is not the root folder is
// refused with the usage on standard error (status 2), before any folder is made.
// It listens on 127.0.0.1 (port 0 picks a free one) and prints the port as the first line of its
// standard output. Both servers of the service are played by one process: a request path that
// begins with "/risorse/sito/" (server 1) or "/sito/" (server 2) has that prefix removed, and the
// rest is a script name or a file below <root> (module folders, "storici/", "StoriciNew/",
// "StoriciPersonal/", "setup/", "z_Html/"). The log service's scripts live under "/public/LOGS/".
// With --installazione it writes that file as an Installazione.ini section naming its two server
// bases and, below "/fornitore/", "/documenti/" and "/servizi/", the provider's pages with the
// captions of two other services.
//
// Its own settings and records are in the control folder (default <root>/_servizio):
//   http.txt                  answer of "http.php" (default "OK")
//   version.txt               answer of "version.php"
//   versionUpdater.txt        answer of "versionUpdater.php"
//   versionUpdater_<serial>.txt  answer of "versionUpdater.php?serial=<serial>"
//   dirfiles_<dir>.txt        when present, the answer of "dirfiles.php" for that folder, verbatim
//   accessi.txt               the access counter of "accessiinc.php"
//   mail.txt, errori.txt      every mail and error report received, one "key=value" line per key
//                             followed by a line "--"
//   storici_<abi>.txt         the account's pending-history list: "storicoget.php" answers "NO"
//                             while it is missing, "OK" when it is empty, else "OK", CR LF and
//                             its bytes; "storicoput.php" replaces it with data, "storicokill.php"
//                             removes it
//   storici.txt               every get, put and kill received: "azione=", "abi=" and, for a put,
//                             "data=" lines, followed by a line "--"
//   LOGS/                     the log service's settings and the logs uploaded to it (see
//                             ScriptLog)
//   storici_acquistati.txt    every clearing of an account's purchased-history list (see its block)
//   eseguibile.txt            a new executable of the program and its faults (see its block)
//   guasti.txt                faults, re-read on every request, one per line:
//       <pattern> <kind> [value] [dopo=N] [volte=K]
//     pattern: a shell pattern matched against the path without its server prefix
//     kinds:   stato <code>       answer with that status code
//              stallo <ms>        wait before answering (with dopo=N: after N bytes of the body)
//              taglia <n>         close the connection after n bytes of the body
//              senzalunghezza     send the body without Content-Length (chunked)
//              ignorarange        answer a Range request with the whole file and status 200
//              infinito           an answer without end: its text (or the file) over and over
//              goccia <ms>        the body one byte every <ms> milliseconds
//              rinvia <address>   answer 302 with that Location (a path or a full address)
//     volte=K applies the line only to the first K matching requests.
// A closed port is simply a port where no service listens (stop the service, or use another one).
//
// Every request is logged as one line: method, target, the Range header when present, the fault.
#include <fnmatch.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/UsoStrumento.h"

namespace fs = std::filesystem;

namespace {

std::string radice;
std::string controllo;
std::string fileLog;
std::mutex mutexLog;
std::mutex mutexStato;
std::map<std::string, int> usiGuasti;

void Registra(const std::string& riga) {
  std::lock_guard<std::mutex> blocco(mutexLog);
  if (fileLog.empty()) return;
  std::ofstream f(fileLog, std::ios::binary | std::ios::app);
  f << riga << "\n";
}

std::string Leggi(const std::string& percorso, bool* esiste = nullptr) {
  std::ifstream f(percorso, std::ios::binary);
  if (esiste) *esiste = static_cast<bool>(f);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void Aggiungi(const std::string& percorso, const std::string& testo) {
  std::ofstream f(percorso, std::ios::binary | std::ios::app);
  f << testo;
}

// A relative name below the root, or empty when it would leave it.
bool NomeSicuro(const std::string& nome) {
  if (nome.empty() || nome[0] == '/') return false;
  std::stringstream s(nome);
  std::string parte;
  while (std::getline(s, parte, '/')) {
    if (parte.empty() || parte == "." || parte == "..") return false;
  }
  return nome.back() != '/';
}

struct Guasto {
  std::string tipo;
  long valore = 0;
  long dopo = -1;
  std::string riga;
  std::string testo;  // the address of "rinvia"
};

// The fault that applies to this path now, counting its use.
std::vector<Guasto> GuastiPer(const std::string& percorso) {
  std::vector<Guasto> trovati;
  std::istringstream righe(Leggi(controllo + "/guasti.txt"));
  std::string riga;
  std::lock_guard<std::mutex> blocco(mutexStato);
  while (std::getline(righe, riga)) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    std::istringstream campi(riga);
    std::string modello;
    Guasto g;
    if (!(campi >> modello >> g.tipo) || modello[0] == '#') continue;
    if (fnmatch(modello.c_str(), percorso.c_str(), 0) != 0) continue;
    int volte = -1;
    std::string campo;
    while (campi >> campo) {
      if (campo.rfind("dopo=", 0) == 0) g.dopo = std::stol(campo.substr(5));
      else if (campo.rfind("volte=", 0) == 0) volte = std::stoi(campo.substr(6));
      else if (g.tipo == "rinvia") g.testo = campo;
      else g.valore = std::stol(campo);
    }
    if (volte >= 0 && usiGuasti[riga] >= volte) continue;
    ++usiGuasti[riga];
    g.riga = riga;
    trovati.push_back(g);
  }
  return trovati;
}

const Guasto* Cerca(const std::vector<Guasto>& guasti, const std::string& tipo) {
  for (const Guasto& g : guasti)
    if (g.tipo == tipo) return &g;
  return nullptr;
}

// Sends text or a file's bytes, honouring Range and the faults.
void Servi(const httplib::Request& req, httplib::Response& res, const std::vector<Guasto>& guasti,
           const std::string& testo, const std::string& file) {
  uint64_t totale = testo.size();
  if (!file.empty()) totale = fs::file_size(file);
  uint64_t inizio = 0, fine = totale;  // [inizio, fine)
  res.status = 200;
  std::string range = req.get_header_value("Range");
  if (!range.empty() && !Cerca(guasti, "ignorarange") && range.rfind("bytes=", 0) == 0) {
    std::string r = range.substr(6);
    size_t trattino = r.find('-');
    if (trattino != std::string::npos && r.find(',') == std::string::npos) {
      try {
        uint64_t a = std::stoull(r.substr(0, trattino));
        uint64_t b = trattino + 1 < r.size() ? std::stoull(r.substr(trattino + 1)) + 1 : totale;
        if (a >= totale) {
          res.status = 416;
          res.set_header("Content-Range", "bytes */" + std::to_string(totale));
          return;
        }
        inizio = a;
        fine = std::min<uint64_t>(b, totale);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(inizio) + "-" +
                                            std::to_string(fine - 1) + "/" + std::to_string(totale));
      } catch (...) {
      }
    }
  }
  if (Cerca(guasti, "infinito")) {
    // The text, or the file's bytes, again and again until the client gives up.
    std::string giro = file.empty() ? testo : Leggi(file);
    if (giro.empty()) giro = "x";
    res.set_chunked_content_provider("application/octet-stream", [giro](size_t, httplib::DataSink& sink) {
      std::string blocco;
      while (blocco.size() < 65536) blocco += giro;
      return sink.write(blocco.data(), blocco.size());
    });
    return;
  }
  if (const Guasto* g = Cerca(guasti, "goccia")) {
    // One byte at a time, the announced length kept: the transfer never stalls, it only crawls.
    const long pausa = g->valore;
    auto inviati = std::make_shared<uint64_t>(0);
    const std::string corpo = file.empty() ? testo : Leggi(file);
    res.set_content_provider(fine - inizio, "application/octet-stream",
                             [=](size_t, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(pausa));
                               const char c = corpo[inizio + *inviati];
                               ++*inviati;
                               return sink.write(&c, 1);
                             });
    return;
  }
  long taglio = -1;
  if (const Guasto* g = Cerca(guasti, "taglia")) taglio = g->valore;
  long stallo = 0, stalloDopo = -1;
  if (const Guasto* g = Cerca(guasti, "stallo")) {
    stallo = g->valore;
    stalloDopo = g->dopo;
    if (stalloDopo < 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallo));
  }
  auto fornitore = [=, inviati = std::make_shared<uint64_t>(0),
                    f = std::make_shared<std::ifstream>()](size_t offset, httplib::DataSink& sink) {
    if (!file.empty() && !f->is_open()) f->open(file, std::ios::binary);
    uint64_t pos = inizio + *inviati;
    if (pos >= fine) {
      sink.done();
      return true;
    }
    uint64_t quanti = std::min<uint64_t>(fine - pos, 65536);
    if (taglio >= 0) {
      if (*inviati >= static_cast<uint64_t>(taglio)) return false;
      quanti = std::min<uint64_t>(quanti, taglio - *inviati);
    }
    if (stalloDopo >= 0 && *inviati <= static_cast<uint64_t>(stalloDopo)) {
      if (*inviati == static_cast<uint64_t>(stalloDopo)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stallo));
      } else {
        quanti = std::min<uint64_t>(quanti, stalloDopo - *inviati);
      }
    }
    std::string blocco;
    if (file.empty()) {
      blocco = testo.substr(pos, quanti);
    } else {
      blocco.resize(quanti);
      f->seekg(static_cast<std::streamoff>(pos));
      f->read(blocco.data(), static_cast<std::streamsize>(quanti));
      blocco.resize(static_cast<size_t>(f->gcount()));
      if (blocco.empty()) return false;
    }
    *inviati += blocco.size();
    return sink.write(blocco.data(), blocco.size());
  };
  if (fine == inizio && taglio < 0 && stalloDopo < 0 && !Cerca(guasti, "senzalunghezza")) {
    res.set_content(std::string(), "application/octet-stream");  // a provider of 0 bytes sends no length
  } else if (Cerca(guasti, "senzalunghezza")) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [fornitore](size_t o, httplib::DataSink& s) { return fornitore(o, s); });
  } else {
    res.set_content_provider(fine - inizio, "application/octet-stream",
                             [fornitore](size_t o, size_t, httplib::DataSink& s) { return fornitore(o, s); });
  }
}

std::string Param(const httplib::Request& req, const std::string& chiave) {
  return req.has_param(chiave.c_str()) ? req.get_param_value(chiave.c_str()) : std::string();
}

// The answer of a script, or nothing when the path is not a script.
bool Script(const std::string& nome, const httplib::Request& req, std::string& risposta) {
  auto registra = [&](const std::string& file, std::initializer_list<const char*> chiavi) {
    std::string record;
    for (const char* k : chiavi) record += std::string(k) + "=" + Param(req, k) + "\n";
    std::lock_guard<std::mutex> blocco(mutexStato);
    Aggiungi(controllo + "/" + file, record + "--\n");
  };
  if (nome == "http.php") {
    bool esiste = false;
    risposta = Leggi(controllo + "/http.txt", &esiste);
    if (!esiste) risposta = "OK";
  } else if (nome == "version.php") {
    risposta = Leggi(controllo + "/version.txt");
  } else if (nome == "versionUpdater.php") {
    std::string serial = Param(req, "serial");
    if (!serial.empty() && NomeSicuro(serial)) risposta = Leggi(controllo + "/versionUpdater_" + serial + ".txt");
    else if (serial.empty()) risposta = Leggi(controllo + "/versionUpdater.txt");
  } else if (nome == "accessiinc.php") {
    std::lock_guard<std::mutex> blocco(mutexStato);
    long n = std::atol(Leggi(controllo + "/accessi.txt").c_str()) + 1;
    std::ofstream(controllo + "/accessi.txt", std::ios::trunc) << n;
    risposta = "OK";
  } else if (nome == "dirfiles.php") {
    std::string dir = Param(req, "dir"), filtro = Param(req, "filtro");
    bool esiste = false;
    if (NomeSicuro(dir)) risposta = Leggi(controllo + "/dirfiles_" + dir + ".txt", &esiste);
    if (!esiste && NomeSicuro(dir) && fs::is_directory(radice + "/" + dir)) {
      std::vector<std::pair<std::string, uint64_t>> voci;
      for (const auto& e : fs::directory_iterator(radice + "/" + dir)) {
        if (!e.is_regular_file()) continue;
        std::string n = e.path().filename().string();
        if (fnmatch(filtro.c_str(), n.c_str(), FNM_CASEFOLD) == 0) voci.emplace_back(n, e.file_size());
      }
      std::sort(voci.begin(), voci.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
      });
      for (const auto& [n, s] : voci) risposta += n + ":" + std::to_string(s) + "\r\n";
    }
  } else if (nome == "esistefile.php" || nome == "filesize.php") {
    std::string file = Param(req, "file");
    bool c = NomeSicuro(file) && fs::is_regular_file(radice + "/" + file);
    if (nome == "esistefile.php") risposta = c ? "OK" : "NO";
    else risposta = c ? "OK" + std::to_string(fs::file_size(radice + "/" + file)) : "NO";
  } else if (nome == "inviamail.asp") {
    registra("mail.txt", {"oggetto", "body", "to"});
    risposta = "OK";
  } else if (nome == "inviaerror.asp") {
    registra("errori.txt", {"oggetto", "body", "abi"});
    risposta = "OK";
  } else if (nome == "storicoget.php" || nome == "storicoput.php" || nome == "storicokill.php") {
    std::string abi = Param(req, "abi");
    if (!NomeSicuro(abi)) {
      risposta = "NO";
      return true;
    }
    std::string lista = controllo + "/storici_" + abi + ".txt";
    std::lock_guard<std::mutex> blocco(mutexStato);
    std::string azione = nome.substr(7, nome.size() - 11);  // get, put, kill
    std::string record = "azione=" + azione + "\nabi=" + abi + "\n";
    if (nome == "storicoget.php") {
      bool esiste = false;
      std::string righe = Leggi(lista, &esiste);
      risposta = !esiste ? "NO" : righe.empty() ? "OK" : "OK\r\n" + righe;
    } else if (nome == "storicoput.php") {
      std::ofstream(lista, std::ios::binary | std::ios::trunc) << Param(req, "data");
      record += "data=" + Param(req, "data") + "\n";
      risposta = "OK";
    } else {
      fs::remove(lista);
      risposta = "OK";
    }
    Aggiungi(controllo + "/storici.txt", record + "--\n");
  } else {
    return false;
  }
  return true;
}

// The log service, under "/public/LOGS/", with its settings and records in <control>/LOGS:
//   http.txt      answer of its "http.php" (default "OK")
//   rifiuta.txt   texts, one a line: a "rigalog.php" line that holds one of them is answered "NO"
//                 and not recorded
//   <name>        each uploaded log: "initLOG.php" empties it, "rigalog.php" appends the line
//                 (its bytes as sent) and CR LF
//   inviati.txt   the name of every log that "sendMail.asp" was asked to mail, one a line
bool ScriptLog(const std::string& nome, const httplib::Request& req, std::string& risposta) {
  const std::string cartella = controllo + "/LOGS";
  std::string rlog = Param(req, "rlog");
  std::lock_guard<std::mutex> blocco(mutexStato);
  fs::create_directories(cartella);
  auto rifiutata = [&](const std::string& riga) {
    std::istringstream testi(Leggi(cartella + "/rifiuta.txt"));
    std::string t;
    while (std::getline(testi, t)) {
      if (!t.empty() && t.back() == '\r') t.pop_back();
      if (!t.empty() && riga.find(t) != std::string::npos) return true;
    }
    return false;
  };
  if (nome == "http.php") {
    bool esiste = false;
    risposta = Leggi(cartella + "/http.txt", &esiste);
    if (!esiste) risposta = "OK";
  } else if (nome == "initLOG.php") {
    if (!NomeSicuro(rlog)) {
      risposta = "NO";
      return true;
    }
    std::ofstream(cartella + "/" + rlog, std::ios::trunc);
    risposta = "OK";
  } else if (nome == "rigalog.php") {
    std::string riga = Param(req, "riga");
    if (!NomeSicuro(rlog) || rifiutata(riga)) {
      risposta = "NO";
      return true;
    }
    Aggiungi(cartella + "/" + rlog, riga + "\r\n");
    risposta = "OK";
  } else if (nome == "sendMail.asp") {
    Aggiungi(cartella + "/inviati.txt", rlog + "\n");
    risposta = "OK";
  } else {
    return false;
  }
  return true;
}

// ---- The new executable of the program ----
//
// While the control file eseguibile.txt exists ("key=value" lines, re-read on every request) the
// service offers a new executable of the program:
//   nome=<name>    it is served as "setup/<name>"
//   file=<path>    the file served
//   guasto=<kind>  corto: its first 49,999 bytes, as a whole answer
//                  404: status 404 with a page of 60 KB
//                  tagliato: the whole length announced, the connection closed after half of it
//                  nonelf: status 200 with 60 KB that are no executable (a shell script)
//   dopo=<version> once the executable went out whole, "versionUpdater.php" (without serial)
//                  answers this version, so that the program started again finds itself current
// Every executable sent whole adds the line "<name>" to eseguibile_scaricato.txt.
std::map<std::string, std::string> ValoriEseguibile(bool& presente) {
  std::map<std::string, std::string> valori;
  std::istringstream righe(Leggi(controllo + "/eseguibile.txt", &presente));
  std::string riga;
  while (std::getline(righe, riga)) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    size_t uguale = riga.find('=');
    if (uguale != std::string::npos) valori[riga.substr(0, uguale)] = riga.substr(uguale + 1);
  }
  return valori;
}

bool NuovoEseguibile(const std::string& rel, const httplib::Request& req, httplib::Response& res) {
  bool presente = false;
  auto valori = ValoriEseguibile(presente);
  if (!presente) return false;
  const std::string nome = valori["nome"];
  const std::string scaricato = controllo + "/eseguibile_scaricato.txt";
  if (rel == "versionUpdater.php") {
    if (!req.has_param("serial") && !valori["dopo"].empty() && fs::exists(scaricato)) {
      res.set_content(valori["dopo"], "text/plain");
      return true;
    }
    return false;
  }
  if (nome.empty() || rel != "setup/" + nome) return false;
  const std::string guasto = valori["guasto"];
  if (guasto == "404") {
    res.status = 404;
    res.set_content("<html>" + std::string(60 * 1024, '#') + "</html>", "text/html");
    return true;
  }
  bool esiste = false;
  std::string byte = guasto == "nonelf" ? "#!/bin/sh\n" + std::string(60 * 1024, '#') + "\n"
                                         : Leggi(valori["file"], &esiste);
  if (guasto != "nonelf" && !esiste) {
    res.status = 404;
    res.set_content("Not found", "text/plain");
    return true;
  }
  if (guasto == "corto") byte.resize(std::min<size_t>(byte.size(), 49999));
  auto corpo = std::make_shared<const std::string>(std::move(byte));
  const size_t taglio = guasto == "tagliato" ? corpo->size() / 2 : corpo->size();
  res.set_content_provider(corpo->size(), "application/octet-stream",
                           [corpo, taglio, nome, scaricato](size_t offset, size_t lunghezza, httplib::DataSink& sink) {
                             if (offset >= taglio) return false;
                             size_t n = std::min<size_t>({lunghezza, taglio - offset, 65536});
                             if (!sink.write(corpo->data() + offset, n)) return false;
                             if (offset + n == corpo->size()) {
                               std::lock_guard<std::mutex> blocco(mutexStato);
                               Aggiungi(scaricato, nome + "\n");
                             }
                             return true;
                           });
  return true;
}

// ---- The purchased histories ----
//
// The account's list of purchased histories is the file storici/<abi>.txt below the root, one
// archive name per line, served like any other file; the archives lie beside it in storici/ and
// "dirfiles.php?dir=storici" lists them. "storicokill.php" clears that list as well as the
// pending-history list: it removes storici/<abi>.txt and adds "abi=<abi>" and "rimosso=1" (or
// "rimosso=0" when there was no list) to storici_acquistati.txt, followed by a line "--".
void CancellaStoriciAcquistati(const std::string& rel, const httplib::Request& req) {
  if (rel != "storicokill.php") return;
  const std::string abi = Param(req, "abi");
  if (!NomeSicuro(abi) || abi.find('/') != std::string::npos) return;
  std::lock_guard<std::mutex> blocco(mutexStato);
  std::error_code ec;
  const bool rimosso = fs::remove(radice + "/storici/" + abi + ".txt", ec);
  Aggiungi(controllo + "/storici_acquistati.txt",
           "abi=" + abi + "\nrimosso=" + (rimosso ? "1" : "0") + "\n--\n");
}

void Gestisci(const httplib::Request& req, httplib::Response& res) {
  // Ranges are answered here, byte for byte, so that faults can change them.
  const_cast<httplib::Request&>(req).ranges.clear();
  std::string percorso = req.path;
  std::string rel;
  bool log = false;
  for (const char* prefisso : {"/risorse/sito/", "/sito/", "/public/LOGS/"}) {
    if (percorso.rfind(prefisso, 0) == 0) {
      rel = percorso.substr(std::string(prefisso).size());
      log = std::string(prefisso) == "/public/LOGS/";
      break;
    }
  }
  if (rel.empty() && !percorso.empty()) rel = percorso.substr(1);
  std::vector<Guasto> guasti = GuastiPer(rel);
  std::string voce = req.method + " " + req.target;
  std::string range = req.get_header_value("Range");
  if (!range.empty()) voce += " [Range: " + range + "]";
  for (const Guasto& g : guasti) voce += " {" + g.riga + "}";
  Registra(voce);
  if (const Guasto* g = Cerca(guasti, "rinvia")) {
    res.status = 302;
    res.set_header("Location", g->testo);
    res.set_content("Spostato", "text/plain");
    return;
  }
  if (const Guasto* g = Cerca(guasti, "stato")) {
    res.status = static_cast<int>(g->valore);
    Servi(req, res, guasti, "Errore " + std::to_string(g->valore), "");
    res.status = static_cast<int>(g->valore);
    return;
  }
  if (!log && NuovoEseguibile(rel, req, res)) return;
  if (!log) CancellaStoriciAcquistati(rel, req);
  std::string risposta;
  if (log ? ScriptLog(rel, req, risposta) : Script(rel, req, risposta)) {
    Servi(req, res, guasti, risposta, "");
    return;
  }
  std::string file = radice + "/" + rel;
  if (!log && NomeSicuro(rel) && fs::is_regular_file(file)) {
    Servi(req, res, guasti, "", file);
    return;
  }
  res.status = 404;
  res.set_content("Not found", "text/plain");
}

const char* const Uso =
    "uso: dataservice <root> [--porta N] [--log FILE] [--controllo DIR] [--installazione FILE]\n"
    "  <root>                 the service's folders: one per module, storici/, StoriciNew/, setup/, ...\n"
    "  --porta N              the port on 127.0.0.1 (0, the default, picks a free one; printed first)\n"
    "  --log FILE             one line per request\n"
    "  --controllo DIR        the answers, records and faults (default <root>/_servizio)\n"
    "  --installazione FILE   writes an Installazione.ini naming the two server bases\n";

int Rifiuta(const std::string& motivo) {
  std::cerr << "dataservice: " << motivo << "\n" << Uso;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> argomenti(argv + 1, argv + argc);
  for (const std::string& a : argomenti)
    if (ChiedeAiutoStrumento(a)) {
      std::cout << Uso;
      return 0;
    }
  if (argomenti.empty()) return Rifiuta("the root folder is missing");
  if (argomenti[0].empty() || argomenti[0][0] == '-')
    return Rifiuta("the first word is the root folder, not " + argomenti[0]);
  radice = fs::absolute(argomenti[0]).string();
  controllo = radice + "/_servizio";
  int porta = 0;
  std::string installazione;
  for (size_t i = 1; i < argomenti.size(); i += 2) {
    const std::string& o = argomenti[i];
    if (o != "--porta" && o != "--log" && o != "--controllo" && o != "--installazione")
      return Rifiuta("unknown option: " + o);
    if (i + 1 >= argomenti.size()) return Rifiuta("no value after " + o);
    const std::string& v = argomenti[i + 1];
    if (o == "--porta") {
      char* fine = nullptr;
      const long n = std::strtol(v.c_str(), &fine, 10);
      if (v.empty() || *fine != '\0' || n < 0 || n > 65535) return Rifiuta("not a port: " + v);
      porta = static_cast<int>(n);
    } else if (o == "--log") {
      fileLog = v;
    } else if (o == "--controllo") {
      controllo = fs::absolute(v).string();
    } else {
      installazione = v;
    }
  }
  fs::create_directories(controllo);
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.Get(".*", Gestisci);
  server.set_keep_alive_max_count(100);
  // The head and the body of an answer go out in two writes; without this a reused connection
  // waits for the client's delayed acknowledgement (about 40 ms) on every answer.
  server.set_tcp_nodelay(true);
  if (porta == 0) {
    porta = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", porta)) {
    porta = -1;
  }
  if (porta <= 0) {
    std::cerr << "dataservice: cannot listen\n";
    return 1;
  }
  if (!installazione.empty()) {
    std::string base = "http://127.0.0.1:" + std::to_string(porta);
    std::ofstream f(installazione, std::ios::binary | std::ios::trunc);
    f << "[INSTALLAZIONE]\r\nHTTPUrlServer1=" << base << "/risorse/sito/\r\nHTTPUrlServer2=" << base
      << "/sito/\r\nUrlVerificaConnessione=" << base << "/sito/http.php\r\nHTTPUrlLog=" << base
      << "/public/LOGS/\r\n";
    // The provider's pages of the main window and the captions of its other services.
    f << "UrlSitoFornitore=" << base << "/fornitore/\r\nUrlDocumenti=" << base << "/documenti/\r\n"
      << "UrlServizio1=" << base << "/servizi/1/\r\nNomeServizio1=Analisi tecnica\r\n"
      << "UrlServizio2=" << base << "/servizi/2/\r\nNomeServizio2=Notizie dai mercati\r\n";
    f.close();
    ::chmod(installazione.c_str(), 0600);
  }
  std::cout << porta << std::endl;
  Registra("listening on 127.0.0.1:" + std::to_string(porta));
  return server.listen_after_bind() ? 0 : 1;
}
