// The log upload against the local data service's log service: what arrives there, which
// requests are made, which box the user gets and how the progress text runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "services/mInvioLog.h"
#include "services/mWindows.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

const std::string kSeparatore(34, '-');
const std::string kInviato = "OK|File inviato correttamente";
const std::string kNonInviato = "Errore|Il file di log non è stato inviato correttamente";
const std::string kAvanzamento = "Invio file di log in corso...";

std::vector<std::string> Numerate(int n) {
  std::vector<std::string> r;
  for (int i = 1; i <= n; ++i) r.push_back("riga " + std::to_string(i) + " del log");
  return r;
}

// The byte lines of a record of the service (CR LF between them).
std::vector<std::string> RigheByte(const std::string& byte) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < byte.size()) {
    size_t f = byte.find("\r\n", i);
    if (f == std::string::npos) f = byte.size();
    r.push_back(byte.substr(i, f - i));
    i = f + 2;
  }
  return r;
}

// A folder on another device than the temporary folder, or "" when the machine has none.
std::string CartellaAltroDispositivo() {
  struct stat a {}, b {};
  if (::stat("/dev/shm", &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    return "";
  char modello[] = "/dev/shm/lavoro-XXXXXX";
  return ::mkdtemp(modello) ? modello : "";
}

struct Caso {
  const char* nome = "";
  std::vector<std::string> log{};  // lines of the program log
  bool senzaLog = false;         // no program log at all
  std::string guasti{};            // faults of the service
  std::string rispostaSonda{};     // the log service's answer to "http.php" ("" = its default)
  std::string rifiuta{};           // lines holding this are refused
  bool portaChiusa = false;      // the base names a port where nothing listens
  bool senzaBase = false;        // the installation has no log-service base
  bool altroDispositivo = false; // the work folder lies on another device
  bool debug = false;            // the Debug option, which adds log lines during the upload
  bool logSparisce = false;      // the log is removed after it was counted
  int32_t timeout = 2000;
  // Expected.
  int richiesteRiga = 0;             // "rigalog.php" requests
  std::vector<std::string> arrivate{};  // log lines recorded after the header
  int debugInCoda = 0;           // debug lines of the probe and the opening that follow them
  bool mail = false;                     // "sendMail.asp" asked
  std::vector<std::string> messaggi{};
  int primo = 0, ultimo = 0;     // progress counts of the first and last line sent (0: none)
  std::string rigaLog{};           // a line the program log must hold afterwards
};

std::vector<std::string> Ultime(const std::vector<std::string>& v, size_t n) {
  return {v.end() - static_cast<long>(std::min(n, v.size())), v.end()};
}

}  // namespace

class InvioLog : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ImpostaDomande(&domande);
  }
  void TearDown() override {
    ImpostaDomande(nullptr);
    CartellaProva::TearDown();
  }
  DomandeRegistrate domande;
};

TEST_F(InvioLog, TabellaControIlServizioLocale) {
  std::vector<std::string> speciali = {"a & b", "#ancora", "100% pieno", "città più così", "x=1&riga=2#f",
                                       "  spazi  [e parentesi]  ", "+piu+", "/percorso/file"};
  std::vector<std::string> cinquanta = Numerate(50);
  cinquanta[24] += " RIFIUTAMI";
  std::vector<std::string> quarantamila = Numerate(40000);
  const std::vector<std::string> nessuna;

  std::vector<Caso> casi = {
      {.nome = "una riga", .log = {"sola riga"}, .richiesteRiga = 13, .arrivate = {"sola riga"}, .mail = true,
       .messaggi = {kInviato}, .primo = 1, .ultimo = 1},
      {.nome = "cento righe", .log = Numerate(100), .richiesteRiga = 112, .arrivate = Numerate(100), .mail = true,
       .messaggi = {kInviato}, .primo = 2, .ultimo = 101},
      {.nome = "centouno righe", .log = Numerate(101), .richiesteRiga = 113, .arrivate = Numerate(101),
       .mail = true, .messaggi = {kInviato}, .primo = 1, .ultimo = 101},
      {.nome = "quarantamila righe", .log = quarantamila, .richiesteRiga = 113, .arrivate = Ultime(quarantamila, 101),
       .mail = true, .messaggi = {kInviato}, .primo = 1, .ultimo = 101},
      {.nome = "caratteri speciali", .log = speciali, .richiesteRiga = 12 + 8, .arrivate = speciali, .mail = true,
       .messaggi = {kInviato}, .primo = 1, .ultimo = 8},
      {.nome = "due dispositivi", .log = {"x"}, .altroDispositivo = true, .richiesteRiga = 14, .arrivate = {"x"},
       .mail = true, .messaggi = {kInviato}, .primo = 1, .ultimo = 1},
      {.nome = "quinta voce rifiutata", .log = Numerate(5), .rifiuta = "SN : ", .richiesteRiga = 12,
       .arrivate = nessuna, .mail = false, .messaggi = {kNonInviato}},
      {.nome = "riga centrale rifiutata", .log = cinquanta, .rifiuta = "RIFIUTAMI", .richiesteRiga = 12 + 25,
       .arrivate = {cinquanta.begin(), cinquanta.begin() + 24}, .mail = false, .messaggi = {kNonInviato}, .primo = 1,
       .ultimo = 25},
      {.nome = "sonda che non risponde OK", .log = {"x"}, .rispostaSonda = "KO", .richiesteRiga = 0,
       .arrivate = nessuna, .mail = false, .messaggi = {}, .rigaLog = "Invio Log: HTTP not available..."},
      {.nome = "nessun servizio", .log = {"x"}, .portaChiusa = true, .richiesteRiga = 0, .arrivate = nessuna,
       .mail = false, .messaggi = {}, .rigaLog = "Invio Log: HTTP not available..."},
      {.nome = "nessuna base", .log = {"x"}, .senzaBase = true, .richiesteRiga = 0, .arrivate = nessuna,
       .mail = false, .messaggi = {}, .rigaLog = "Installazione.ini: manca il valore HTTPUrlLog"},
      {.nome = "apertura rifiutata", .log = {"x"}, .guasti = "initLOG.php stato 500\n", .richiesteRiga = 0,
       .arrivate = nessuna, .mail = false, .messaggi = {}},
      {.nome = "log vuoto", .log = {}, .richiesteRiga = 0, .arrivate = nessuna, .mail = false, .messaggi = {}},
      {.nome = "log mancante", .senzaLog = true, .richiesteRiga = 0, .arrivate = nessuna, .mail = false,
       .messaggi = {}},
      {.nome = "servizio fermo", .log = {"x"}, .guasti = "rigalog.php stallo 8000\n", .timeout = 300,
       .richiesteRiga = 1, .arrivate = nessuna, .mail = false, .messaggi = {kNonInviato}},
      // The probe and the opening add two debug lines each before the log is counted; the lines
      // that the line requests add are no longer sent.
      {.nome = "debug attivo", .log = Numerate(20), .debug = true, .richiesteRiga = 36, .arrivate = Numerate(20),
       .debugInCoda = 4, .mail = true, .messaggi = {kInviato}, .primo = 1, .ultimo = 24},
      {.nome = "log sparito", .log = Numerate(3), .logSparisce = true, .richiesteRiga = 12, .arrivate = nessuna,
       .mail = false, .messaggi = {"Errore|File not found"}},
  };

  int indice = 0;
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    std::string altra;
    if (c.altroDispositivo) {
      altra = CartellaAltroDispositivo();
      if (altra.empty()) {
        std::cout << "[ SALTATO  ] " << c.nome << ": nessuna cartella su un altro dispositivo\n";
        continue;
      }
    }
    StatoProgramma& s = Stato();
    s = StatoProgramma{};
    s.NomeLog = "Programma.log";
    s.CodiceUtente = "AB12345";
    s.TCartella = altra.empty() ? cartella_ : altra;
    s.Interattivo = true;
    s.DebugAttivo = c.debug;
    s.ConnTimeout = c.timeout;
    domande.messaggi.clear();
    ServizioLocale servizio(P("servizio" + std::to_string(++indice)));
    ASSERT_GT(servizio.Porta(), 0);
    if (!c.guasti.empty()) servizio.Guasti(c.guasti);
    if (!c.rispostaSonda.empty()) servizio.Controllo("LOGS/http.txt", c.rispostaSonda);
    if (!c.rifiuta.empty()) servizio.Controllo("LOGS/rifiuta.txt", c.rifiuta + "\n");
    if (!c.senzaBase)
      s.Installazione[kChiaveBaseLog] =
          c.portaChiusa ? "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/public/LOGS/" : servizio.BaseLog();
    std::string log;
    for (const std::string& r : c.log) log += AWindows1252(r) + "\r\n";
    fs::remove(P("Programma.log"));
    if (!c.senzaLog) ScriviTutto(P("Programma.log"), log);

    std::vector<std::string> avanzamento;
    auto inizio = std::chrono::steady_clock::now();
    InviaLog([&](const std::string& t) {
      avanzamento.push_back(t);
      if (c.logSparisce && t == "Invio dati in corso...") fs::remove(P("Programma.log"));
    });
    auto durata = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inizio);

    auto richieste = servizio.Richieste();
    int righe = static_cast<int>(std::count_if(richieste.begin(), richieste.end(), [](const std::string& r) {
      return r.find("/public/LOGS/rigalog.php?rlog=AB12345.txt&riga=") != std::string::npos;
    }));
    EXPECT_EQ(righe, c.richiesteRiga);
    bool mail = std::any_of(richieste.begin(), richieste.end(),
                            [](const std::string& r) { return r.find("sendMail.asp") != std::string::npos; });
    EXPECT_EQ(mail, c.mail);
    if (c.mail) {
      EXPECT_EQ(servizio.LeggiControllo("LOGS/inviati.txt"), "AB12345.txt\n");
    }
    EXPECT_EQ(domande.messaggi, c.messaggi);

    // What the service recorded: the header between two separators, then the lines.
    std::vector<std::string> registrate = RigheByte(servizio.LeggiControllo("LOGS/AB12345.txt"));
    std::vector<std::string> dopo;
    int separatori = 0;
    for (const std::string& r : registrate) {
      if (separatori == 2) dopo.push_back(DaWindows1252(r));
      if (r == kSeparatore && separatori < 2) ++separatori;
    }
    ASSERT_EQ(dopo.size(), c.arrivate.size() + static_cast<size_t>(c.debugInCoda));
    EXPECT_EQ(std::vector<std::string>(dopo.begin(), dopo.begin() + static_cast<long>(c.arrivate.size())), c.arrivate);
    for (size_t i = c.arrivate.size(); i < dopo.size(); ++i) EXPECT_EQ(dopo[i].rfind("## ", 0), 0u) << dopo[i];
    if (c.richiesteRiga >= 12 && c.rifiuta.empty()) {
      EXPECT_EQ(registrate.at(1), "Eseguibile: [Programma]");
      EXPECT_EQ(registrate.at(3), "ABI: AB12345");
      EXPECT_EQ(registrate.at(5), "Cartella di lavoro: [" + s.TCartella + "]");
      // Multi-line entries arrive with their CR LF: the drive block is three lines.
      const std::string disco = "Drive " + s.TCartella + " ";
      ASSERT_GE(registrate.size(), 10u);
      EXPECT_EQ(registrate[7].rfind(disco, 0), 0u) << registrate[7];
      EXPECT_EQ(registrate[8].rfind(disco + "Free space = ", 0), 0u) << registrate[8];
      EXPECT_EQ(registrate[9].rfind(disco + "Total space = ", 0), 0u) << registrate[9];
      const std::string programma = "Drive " + cartella_ + " ";
      bool secondoDisco = registrate[10].rfind(programma, 0) == 0;
      EXPECT_EQ(secondoDisco, c.altroDispositivo);
    }

    // Progress: the lines sent count up one by one; the lines passed over show rarely.
    std::vector<int> conteggi;
    for (const std::string& t : avanzamento)
      if (t.rfind(kAvanzamento, 0) == 0) conteggi.push_back(std::stoi(t.substr(kAvanzamento.size())));
    std::vector<int> inviati;
    for (int n : conteggi)
      if (n >= 1) inviati.push_back(n);
    if (c.ultimo > 0) {
      ASSERT_FALSE(inviati.empty());
      EXPECT_EQ(inviati.front(), c.primo);
      EXPECT_EQ(inviati.back(), c.ultimo);
      for (size_t i = 1; i < inviati.size(); ++i) EXPECT_EQ(inviati[i], inviati[i - 1] + 1);
      size_t saltate = conteggi.size() - inviati.size();
      EXPECT_LE(saltate, static_cast<size_t>(durata.count() / 30 + 2));
    }
    if (c.timeout < 1000) {
      EXPECT_LT(durata.count(), 2500);
    }
    if (!c.rigaLog.empty()) {
      auto righeLog = RigheLog();
      EXPECT_NE(std::find(righeLog.begin(), righeLog.end(), c.rigaLog), righeLog.end());
    }
    if (!altra.empty()) fs::remove_all(altra);
  }
}
