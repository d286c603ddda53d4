// The updater against the local data service, which serves a new executable (programma_nuovo)
// with its faults: one table of outcomes run by LogicaForm1 in program folders of their own with
// a fixed date, a recorded window and a fake starter, each case checked by the files it leaves
// and by the log; then the real Updater executable without a display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/Codifica.h"
#include "platform/Percorsi.h"
#include "services/RigaComando.h"
#include "services/Stato.h"
#include "services/mWindows.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "updater/LogicaForm1.h"

namespace fs = std::filesystem;

namespace {

const std::string kVecchio = "vecchio eseguibile";
const std::vector<std::string> kArgomenti = {"-agg", "-exe=/opt/my tools/run", "-x=\"q\""};

class FinestraFinta : public IFinestraUpdater {
 public:
  void ImpostaDidascalia(const std::string& t) override { didascalia = t; }
  void ImpostaSoft(const std::string& t) override { soft = t; }
  void ImpostaVersione(const std::string& t) override { versione = t; }
  void ImpostaDownload(const std::string& t) override {
    download = t;
    if (suByte && t.ends_with(" bytes letti...")) std::exchange(suByte, nullptr)();
  }
  std::string Download() const override { return download; }
  void FermaTimer() override { timerFermato = true; }
  void Chiudi(int e) override { esito = e; }

  std::string didascalia, soft, versione, download;
  bool timerFermato = false;
  int esito = -1;                  // -1: the window was not closed
  std::function<void()> suByte;    // called once, at the first byte count shown
};

// Records every start with the bytes and mode of what it was asked to start; the first start
// succeeds when riesce is set, the later ones always.
class AvvioFinto : public IAvvioProgramma {
 public:
  struct Avvio {
    std::string programma, avviato;
    std::vector<std::string> argomenti;
    unsigned modo = 0;
  };
  bool Avvia(const std::string& p, const std::vector<std::string>& a) override {
    struct stat st;
    avvii.push_back({p, LeggiTutto(p), a, ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0});
    return avvii.size() > 1 || riesce;
  }
  bool riesce = true;
  std::vector<Avvio> avvii;
};

// 31 January 2024, 10:00:00.250 local time.
class OrologioFisso : public IOrologioUpdater {
 public:
  std::chrono::system_clock::time_point Adesso() override {
    std::tm g{};
    g.tm_year = 124;
    g.tm_mon = 0;
    g.tm_mday = 31;
    g.tm_hour = 10;
    g.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&g)) + std::chrono::milliseconds(250);
  }
  void Attendi(uint32_t ms) override { attese.push_back(ms); }
  std::vector<uint32_t> attese;
};

bool Contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

class Updater : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    servizio = std::make_unique<ServizioLocale>(P("servizio"));
    ASSERT_GT(servizio->Porta(), 0);
    nuovo = LeggiTutto(PROGRAMMA_NUOVO);
    ASSERT_GE(nuovo.size(), 50000u);
    exe = "Borsa" + std::to_string(::getpid());  // no other process runs a program of this name
  }
  void TearDown() override {
    ImpostaCartellaProgramma(cartella_);
    StatoU() = StatoUpdater{};
    servizio.reset();
    CartellaProva::TearDown();
  }

  // A program folder with the old executable, the installation values and the hand-off file.
  std::string Cartella(const std::string& nome, const std::string& voceExe) {
    const std::string c = P(nome);
    fs::create_directories(c);
    ScriviTutto(c + "/" + exe, kVecchio);
    ::chmod((c + "/" + exe).c_str(), 0750);
    ScriviTutto(c + "/Installazione.ini",
                "[INSTALLAZIONE]\r\nCodiceUtente=UPD123\r\nElencoModuli=eod\r\nHTTPUrlServer1=" + servizio->Server1() +
                    "\r\nHTTPUrlServer2=" + servizio->Server2() + "\r\nDestinatarioNotifiche=x@localhost\r\n"
                    "ChiaveCodifica=k\r\nUrlVerificaConnessione=" + servizio->Server2() + "http.php\r\n");
    ScriviTutto(c + "/Updater.ini", "[DEFAULT]\r\nDOWN=" + servizio->Server1() + "setup/" + exe +
                                        "\r\nSOFT=Borsa\r\nVER=v4.0.40\r\n" + voceExe +
                                        "PARAM=" + UnisciArgomenti(kArgomenti) + "\r\n");
    return c;
  }
  void Offri(const std::string& guasto) const {
    servizio->Controllo("eseguibile.txt", "nome=" + exe + "\nfile=" + std::string(PROGRAMMA_NUOVO) + "\nguasto=" +
                                              guasto + "\n");
  }
  // The names in the folder with their bytes.
  static std::map<std::string, std::string> File(const std::string& c) {
    std::map<std::string, std::string> r;
    for (const auto& v : fs::directory_iterator(c)) r[v.path().filename().string()] = LeggiTutto(v.path().string());
    r.erase("Installazione.ini");
    r.erase("Updater.ini");
    r.erase("Updater.log");
    return r;
  }


 public:
  std::unique_ptr<ServizioLocale> servizio;
  std::string nuovo;
  std::string exe;
};

TEST_F(Updater, TabellaDegliEsiti) {
  const std::string copia = "_20240131";
  enum class Resta { Vecchio, Nuovo };
  struct Caso {
    std::string nome;
    std::string guasto;                    // of the served executable
    std::function<void(Updater&, const std::string&)> prepara;
    bool avvio = true;                     // the fake starter succeeds
    bool esc = false;                      // Esc at the first byte count
    bool aggiorna = true;                  // the update itself runs (and stops the timer)
    int esito;                             // exit status the window closes with
    std::string stato;                     // the end of the status line at the end ("": empty)
    Resta resta;                           // what EXE holds afterwards
    std::vector<std::string> altri;        // further names left: ".old", backup
    std::vector<std::string> righe;        // parts of the log
  };
  auto ini = [](const std::string& voci) {
    return [voci](Updater&, const std::string& c) { ScriviTutto(c + "/Updater.ini", "[DEFAULT]\r\n" + voci); };
  };
  const std::string fallitoDownload = "Impossibile effettuare il download della nuova versione";
  const std::string fallitoAggiornamento = "Impossibile effettuare l'aggiornamento alla nuova versione";
  std::vector<Caso> casi = {
      {"successo", "", nullptr, true, false, true, 0, "Download completato", Resta::Nuovo, {".old", copia},
       {"Connesso: LAN", "Download completato", "Nuova versione avviata: "}},
      {"49999 byte", "corto", nullptr, true, false, true, 1, fallitoDownload, Resta::Vecchio, {},
       {"File scaricato troppo corto: 49999 byte", "Aggiornamento non eseguito: " + fallitoDownload}},
      {"404 con 60 KB", "404", nullptr, true, false, true, 1, "", Resta::Vecchio, {},
       {"Download non riuscito: risposta HTTP 404 --> ", "Aggiornamento non eseguito"}},
      {"corpo tagliato", "tagliato", nullptr, true, false, true, 1, " bytes letti...", Resta::Vecchio, {},
       {"Download non riuscito: ricevuti "}},
      {"non eseguibile", "nonelf", nullptr, true, false, true, 1, fallitoDownload, Resta::Vecchio, {},
       {"Il file scaricato non è un eseguibile per questo sistema: "}},
      {"Esc durante il download", "", nullptr, true, true, true, 1, "Download interrotto", Resta::Vecchio, {},
       {"Download interrotto dopo 4096 byte", "Aggiornamento non eseguito: Download interrotto"}},
      {"avvio non riuscito", "", nullptr, false, false, true, 1, fallitoAggiornamento, Resta::Vecchio, {copia},
       {"Ripristinata la versione precedente di "}},
      {"copia del giorno presente", "",
       [](Updater& u, const std::string& c) { ScriviTutto(c + "/" + u.exe + "_20240131", "copia del mattino"); },
       true, false, true, 0, "Download completato", Resta::Nuovo, {".old", copia},
       {"File exists " }},
      {"scambio fermato: .old non eliminabile", "",
       [](Updater& u, const std::string& c) { ScriviTutto(c + "/" + u.exe + ".old/dentro", "x"); },
       true, false, true, 1, fallitoAggiornamento, Resta::Vecchio, {".old"}, {"Impossibile eliminare "}},
      {"sito di prova irraggiungibile", "",
       [](Updater& u, const std::string& c) {
         std::string i = LeggiTutto(c + "/Installazione.ini");
         i.replace(i.find("UrlVerificaConnessione="), std::string::npos,
                   "UrlVerificaConnessione=http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/\r\n");
         ScriviTutto(c + "/Installazione.ini", i);
       },
       true, false, true, 1, "", Resta::Vecchio, {}, {"Impossibile raggiungere il sito..."}},
      {"senza EXE", "", ini("VER=v4.0.40\r\n"), true, false, false, 0, "", Resta::Vecchio, {}, {}},
      {"EXE ../x", "", ini("EXE=../x\r\n"), true, false, false, 1, "", Resta::Vecchio, {},
       {"Programma da aggiornare non valido in Updater.ini: EXE=../x"}},
      {"EXE Updater", "", ini("EXE=updater\r\n"), true, false, false, 1, "", Resta::Vecchio, {},
       {"Programma da aggiornare non valido in Updater.ini: EXE=updater (è il programma di aggiornamento)"}},
      {"programma ancora attivo", "", nullptr, true, false, false, 1, "", Resta::Vecchio, {},
       {"ERRORE: Per effettuare l'aggiornamento bisogna chiudere tutte le istanze del programma Borsa ("}},
  };
  for (size_t i = 0; i < casi.size(); ++i) {
    const Caso& caso = casi[i];
    SCOPED_TRACE(caso.nome);
    const std::string c = Cartella("c" + std::to_string(i), "EXE=" + exe + "\r\n");
    if (caso.prepara) caso.prepara(*this, c);
    const std::string copiaPrima = LeggiTutto(c + "/" + exe + copia);
    Offri(caso.guasto);
    servizio->Controllo("richieste.log", "\n");
    // A process of EXE, run from another folder.
    pid_t attivo = -1;
    if (caso.nome == "programma ancora attivo") {
      fs::create_directories(c + "/altrove");
      fs::copy_file("/bin/sleep", c + "/altrove/" + exe);
      attivo = ::fork();
      if (attivo == 0) {
        ::execl((c + "/altrove/" + exe).c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int n = 0; n < 200 && ContaIstanze(exe) == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    Stato() = StatoProgramma{};
    StatoU() = StatoUpdater{};
    ImpostaCartellaProgramma(c);
    ImpostaNomeEseguibile("Updater");
    FinestraFinta finestra;
    AvvioFinto avvio;
    avvio.riesce = caso.avvio;
    OrologioFisso orologio;
    LogicaForm1 logica(finestra, avvio, orologio, false);
    if (caso.esc) finestra.suByte = [&] { logica.Form_KeyUp(27, 0); };
    logica.Form_Load();
    logica.Form_Activate();
    if (attivo > 0) {
      ::kill(attivo, SIGKILL);
      ::waitpid(attivo, nullptr, 0);
      fs::remove_all(c + "/altrove");
    }

    EXPECT_EQ(finestra.didascalia, "Updater v1.0");
    EXPECT_EQ(orologio.attese, std::vector<uint32_t>{1750});
    EXPECT_EQ(finestra.esito, caso.esito);
    if (caso.stato.empty()) {
      EXPECT_EQ(finestra.download, "");
    } else {
      EXPECT_TRUE(finestra.download.ends_with(caso.stato)) << finestra.download;
    }
    auto file = File(c);
    EXPECT_EQ(file[exe] == nuovo, caso.resta == Resta::Nuovo);
    EXPECT_EQ(file[exe] == kVecchio, caso.resta == Resta::Vecchio);
    std::vector<std::string> attesi = {exe};
    for (const std::string& a : caso.altri) attesi.push_back(exe + a);
    std::sort(attesi.begin(), attesi.end());
    std::vector<std::string> trovati;
    for (const auto& [nome, byte] : file) trovati.push_back(nome);
    EXPECT_EQ(trovati, attesi);
    if (file.count(exe + ".old") && fs::is_regular_file(c + "/" + exe + ".old")) {
      EXPECT_EQ(file[exe + ".old"], kVecchio);
    }
    if (file.count(exe + copia)) {
      EXPECT_EQ(file[exe + copia], copiaPrima.empty() ? kVecchio : copiaPrima);
    }
    struct stat st;
    ASSERT_EQ(::stat((c + "/" + exe).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    const std::string log = DaWindows1252(LeggiTutto(c + "/Updater.log"));
    for (const std::string& r : caso.righe) EXPECT_TRUE(Contiene(log, r)) << r << "\n" << log;
    if (caso.righe.empty()) {
      EXPECT_EQ(log, "");
    }
    EXPECT_FALSE(Contiene(log, "UPD123"));
    const bool sitoIrraggiungibile = caso.nome == "sito di prova irraggiungibile";
    EXPECT_EQ(servizio->Richieste().empty(), !caso.aggiorna || sitoIrraggiungibile);
    // The new executable, when one was installed, was in place with the old one's mode when it was
    // started with the program's own arguments; after any failed update the program in use was
    // started again with them.
    std::vector<std::string> attesiAvvii;
    if (caso.resta == Resta::Nuovo || !caso.avvio) attesiAvvii.push_back(nuovo);
    if (caso.aggiorna && caso.resta == Resta::Vecchio) attesiAvvii.push_back(kVecchio);
    ASSERT_EQ(avvio.avvii.size(), attesiAvvii.size());
    for (size_t a = 0; a < attesiAvvii.size(); ++a) {
      EXPECT_EQ(avvio.avvii[a].programma, c + "/" + exe);
      EXPECT_EQ(avvio.avvii[a].argomenti, kArgomenti);
      EXPECT_TRUE(avvio.avvii[a].avviato == attesiAvvii[a]) << a;
      EXPECT_EQ(avvio.avvii[a].modo, 0750u);
    }
    EXPECT_EQ(Contiene(log, "Avviata di nuovo la versione in uso: " + c + "/" + exe + " -agg"),
              caso.aggiorna && caso.resta == Resta::Vecchio);
    // The label is recorded for Programma: installed, or failed, so that it hands over for neither again.
    const std::string handoff = LeggiTutto(c + "/Updater.ini");
    EXPECT_EQ(Contiene(handoff, "\r\nINSTALLATA=v4.0.40\r\n"), caso.resta == Resta::Nuovo) << handoff;
    EXPECT_EQ(Contiene(handoff, "\r\nFALLITA=v4.0.40\r\n"), caso.aggiorna && caso.resta == Resta::Vecchio)
        << handoff;
    EXPECT_EQ(finestra.timerFermato, caso.aggiorna && caso.esito == 1);
  }
}

TEST_F(Updater, IlLogSiAccorciaSoloOltre20000Byte) {
  for (size_t lunghezza : {20000u, 20001u}) {
    const std::string c = Cartella("log" + std::to_string(lunghezza), "EXE=" + exe + "\r\n");
    ScriviTutto(c + "/Updater.log", std::string(lunghezza, 'x'));
    Stato() = StatoProgramma{};
    ImpostaCartellaProgramma(c);
    ImpostaNomeEseguibile("Updater");
    FinestraFinta finestra;
    AvvioFinto avvio;
    OrologioFisso orologio;
    LogicaForm1 logica(finestra, avvio, orologio, false);
    logica.Form_Load();
    // A log over the limit is deleted before anything is written; a later line starts a new one.
    const std::string dopo = fs::exists(c + "/Updater.log") ? LeggiTutto(c + "/Updater.log") : "";
    EXPECT_EQ(dopo.rfind(std::string(lunghezza, 'x'), 0) == 0, lunghezza == 20000u) << lunghezza;
    EXPECT_EQ(finestra.soft, "Borsa");
    EXPECT_EQ(finestra.versione, "v4.0.40");
    EXPECT_EQ(logica.EXE, exe);
    EXPECT_EQ(DividiArgomenti(logica.PARAM), kArgomenti);
  }
}

// ---- The real executable ----

class UpdaterVero : public Updater {
 protected:
  // Runs a copy of Updater in the folder without a display; its exit status, -1 after 60 s.
  static int Esegui(const std::string& c) {
    fs::copy_file(UPDATER_ESEGUIBILE, c + "/Updater", fs::copy_options::overwrite_existing);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("QT_QPA_PLATFORM");
      if (::chdir("/") != 0) ::_exit(126);
      ::execl((c + "/Updater").c_str(), "Updater", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int stato = 0;
    for (int i = 0; i < 6000 && ::waitpid(pid, &stato, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &stato, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &stato, 0);
      return -1;
    }
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  }
};

TEST_F(UpdaterVero, SostituisceERiavviaNascostoConGliStessiArgomenti) {
  const std::string c = Cartella("vero", "EXE=" + exe + "\r\n");
  Offri("");
  ASSERT_EQ(Esegui(c), 0) << LeggiTutto(c + "/Updater.log");
  // The new program, detached, writes what it was started with.
  for (int i = 0; i < 500 && LeggiTutto(c + "/avvio.txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string atteso = "finestra=nascosta\n";
  for (const std::string& a : kArgomenti) atteso += a + "\n";
  EXPECT_EQ(LeggiTutto(c + "/avvio.txt"), atteso);
  EXPECT_TRUE(LeggiTutto(c + "/" + exe) == nuovo);
  EXPECT_EQ(LeggiTutto(c + "/" + exe + ".old"), kVecchio);
  std::time_t t = std::time(nullptr);
  std::tm g{};
  localtime_r(&t, &g);
  char oggi[16];
  std::strftime(oggi, sizeof oggi, "%Y%m%d", &g);
  EXPECT_EQ(LeggiTutto(c + "/" + exe + "_" + oggi), kVecchio);
  EXPECT_FALSE(fs::exists(c + "/" + exe + ".nuovo"));
}

TEST_F(UpdaterVero, SenzaSchermoDopoUnGuastoScriveLoStatoEFinisce) {
  const std::string c = Cartella("guasto", "EXE=" + exe + "\r\n");
  Offri("404");
  EXPECT_EQ(Esegui(c), 1);
  const std::string log = LeggiTutto(c + "/Updater.log");
  EXPECT_TRUE(Contiene(log, "Download non riuscito: risposta HTTP 404")) << log;
  EXPECT_TRUE(Contiene(log, "Aggiornamento non eseguito")) << log;
  EXPECT_EQ(LeggiTutto(c + "/" + exe), kVecchio);
  EXPECT_FALSE(fs::exists(c + "/avvio.txt"));
}

}  // namespace

namespace {

// New executables of this machine that do not start: one that ends at once with status 1, one
// that needs a library the loader cannot find, the first megabyte of Programma. The real Updater
// installs each, sees it fail, puts the old program back byte for byte with its mode, logs why,
// records the label as failed, starts the program in use again with its arguments and ends with
// status 1.
TEST_F(UpdaterVero, UnNuovoEseguibileCheNonPartePerdeIlPostoEIlProgrammaRiparte) {
  const std::string troncato = P("troncato");
  ScriviTutto(troncato, LeggiTutto(PROGRAMMA_ESEGUIBILE).substr(0, 1024 * 1024));
  struct Caso {
    const char* nome;
    std::string file;
    std::string motivo;
  } casi[] = {
      {"esce con 1", PROGRAMMA_ESCE1, "terminato subito con stato 1"},
      {"libreria mancante", PROGRAMMA_SENZA_LIBRERIA, "terminato subito con stato 127"},
      {"copia troncata", troncato, "terminato subito"},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const std::string c = Cartella("rotto" + std::to_string(++n), "EXE=" + exe + "\r\n");
    fs::copy_file(PROGRAMMA_NUOVO, c + "/" + exe, fs::copy_options::overwrite_existing);
    ::chmod((c + "/" + exe).c_str(), 0750);
    servizio->Controllo("eseguibile.txt", "nome=" + exe + "\nfile=" + caso.file + "\n");
    EXPECT_EQ(Esegui(c), 1);
    const std::string log = DaWindows1252(LeggiTutto(c + "/Updater.log"));
    SCOPED_TRACE(log);
    EXPECT_TRUE(Contiene(log, "Download completato"));
    EXPECT_TRUE(Contiene(log, "Avvio di " + c + "/" + exe + " non riuscito: " + caso.motivo));
    EXPECT_TRUE(Contiene(log, "Impossibile effettuare l'aggiornamento alla nuova versione"));
    EXPECT_TRUE(Contiene(log, "Ripristinata la versione precedente di " + c + "/" + exe));
    EXPECT_TRUE(LeggiTutto(c + "/" + exe) == LeggiTutto(PROGRAMMA_NUOVO));
    struct stat st;
    ASSERT_EQ(::stat((c + "/" + exe).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_FALSE(fs::exists(c + "/" + exe + ".old"));
    EXPECT_FALSE(fs::exists(c + "/" + exe + ".nuovo"));
    EXPECT_NE(LeggiTutto(c + "/Updater.ini").find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos);
    // The program in use, started again, hidden, with its former arguments.
    std::string atteso = "finestra=nascosta\n";
    for (const std::string& a : kArgomenti) atteso += a + "\n";
    for (int i = 0; i < 500 && LeggiTutto(c + "/avvio.txt").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(LeggiTutto(c + "/avvio.txt"), atteso);
  }
}

}  // namespace
