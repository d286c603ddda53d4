// The program replaced by its new version, end to end: the real Programma, started without a
// display as "-agg" with a "-exe=" program whose path holds a blank, finds that the local data
// service announces a newer version, writes Updater.ini and starts the real Updater; the updater
// downloads the new executable (a copy of Programma marked at its end), keeps the backup of the
// day and the old executable, swaps them and starts the new one hidden with the same arguments.
// The service announces the running version once the executable went out, so the restarted
// program runs its automatic cycle: it downloads and applies the day's archive and, at the end of
// its update run, starts the "-exe=" program, which it finds only when its arguments came back
// exactly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/Codifica.h"
#include "services/SpazioLibero.h"
#include "services/Stato.h"
#include "e2e/ProvaE2E.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "AGG4711";
const std::string kChiave = "mnbvcxzlkjhgfdsapoiuytrewqmnbvcxzlkjhgfdsapoiuytr";
const std::string kMarchio = "\nnuova versione\n";

std::string Cita(const std::string& t) { return "'" + t + "'"; }

size_t Conta(const std::string& testo, const std::string& parte) {
  size_t n = 0;
  for (size_t p = testo.find(parte); p != std::string::npos; p = testo.find(parte, p + 1)) ++n;
  return n;
}

class Aggiornamento : public ProvaE2E {
 protected:
  Aggiornamento() : ProvaE2E("e2e-agg-", 'A') {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
    // A name of our own: no other test's program counts as a running copy of it.
    nome_ = ("A" + std::to_string(::getpid()) + "Prg").substr(0, 15);
    Stato().ChiaveCodifica = kChiave;
  }
};

TEST_F(Aggiornamento, ProgrammaSostituitoDallUpdaterEPoiIlCicloAutomatico) {
  // The service: one end-of-day archive, a newer version and its executable.
  const std::string radice = base_ + "/servizio";
  const std::string chiave = "20240102A";
  fs::create_directories(base_ + "/fonti");
  fs::create_directories(radice + "/eod");
  ScriviFileAggiornamento(base_ + "/fonti/" + chiave + ".STT",
                          {"*/CREAT/*,AZIONI", "*/INSER/*T1,TITOLO 1,D,02/01/2024,AZIONI",
                           "T1,x,02/01/2024,100,101,99,100,1000,0,100,100"});
  const std::string zip = "cd " + Cita(base_ + "/fonti") + " && zip -q -P " + Cita(kCodice) + " " +
                          Cita(radice + "/eod/" + chiave + ".zip") + " " + Cita(chiave + ".STT");
  ASSERT_EQ(std::system(zip.c_str()), 0);
  const std::string vecchio = LeggiTutto(PROGRAMMA_ESEGUIBILE);
  const std::string nuovo = vecchio + kMarchio;  // bytes after the end of an ELF file change nothing
  ScriviTutto(base_ + "/nuovo/" + nome_, nuovo);
  servizio_ = std::make_unique<ServizioLocale>(radice);
  ASSERT_GT(servizio_->Porta(), 0);
  servizio_->Controllo("version.txt", "400");
  servizio_->Controllo("versionUpdater.txt", "4.0.40");
  servizio_->Controllo("eseguibile.txt", "nome=" + nome_ + "\nfile=" + base_ + "/nuovo/" + nome_ + "\ndopo=4.0.39\n");

  // The program folder: the program, the updater, the installation values, the settings.
  const std::string c = base_ + "/programma";
  fs::create_directories(c + "/dati");
  fs::copy_file(PROGRAMMA_ESEGUIBILE, c + "/" + nome_);
  fs::copy_file(UPDATER_ESEGUIBILE, c + "/Updater");
  ScriviTutto(c + "/Installazione.ini", "[INSTALLAZIONE]\r\nCodiceUtente=" + kCodice +
                                            "\r\nElencoModuli=eod\r\nHTTPUrlServer1=" + servizio_->Server1() +
                                            "\r\nHTTPUrlServer2=" + servizio_->Server2() +
                                            "\r\nDestinatarioNotifiche=e2e@localhost\r\nChiaveCodifica=" + kChiave +
                                            "\r\nUrlVerificaConnessione=" + servizio_->Server2() + "http.php\r\n");
  ScriviTutto(c + "/" + nome_ + ".ini", "[GEN]\r\nRAvaduvad=" + c + "/dati\r\n[MODULI]\r\neod=20240101A\r\n");
  ::chmod((c + "/Installazione.ini").c_str(), 0600);
  ::chmod((c + "/" + nome_ + ".ini").c_str(), 0600);
  // The "-exe=" program, in a folder whose name holds a blank.
  const std::string segnale = c + "/segnale";
  const std::string esegui = c + "/dopo l'aggiornamento/fine";
  ScriviTutto(esegui, "#!/bin/sh\ntouch " + Cita(segnale) + "\n");
  ::chmod(esegui.c_str(), 0755);
  const std::string opzione = "-exe=" + esegui;

  pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (c + "/config").c_str(), 1);
    if (::chdir("/") != 0) _exit(126);
    const int nulla = ::open("/dev/null", O_WRONLY);
    ::dup2(nulla, 1);
    ::dup2(nulla, 2);
    ::execl((c + "/" + nome_).c_str(), nome_.c_str(), "-agg", opzione.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The run becomes the updater, which waits for the new version's cycle: its status is that
  // cycle's, 0 since it updated the data.
  int stato = 0;
  ASSERT_EQ(::waitpid(pid, &stato, 0), pid);
  const std::string log = c + "/" + nome_ + ".log";
  ASSERT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << DaWindows1252(LeggiTutto(log));
  EXPECT_TRUE(fs::exists(segnale)) << "the run ended before the cycle it handed over to";

  // The updater and the restarted program run detached: their logs tell when they are done (the
  // updater's verdict comes once the new program has ended its first run).
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limite &&
         (Conta(LeggiTutto(log), "  -->  End session") < 1 || !fs::exists(segnale) ||
          LeggiTutto(c + "/Updater.log").find("Nuova versione avviata: ") == std::string::npos))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string righe = DaWindows1252(LeggiTutto(log));
  const std::string righeUpdater = DaWindows1252(LeggiTutto(c + "/Updater.log"));
  SCOPED_TRACE(righe + "\n---- Updater.log ----\n" + righeUpdater);

  // The hand-off: Updater.ini names the program and gives back its arguments.
  const std::string ini = LeggiTutto(c + "/Updater.ini");
  EXPECT_NE(ini.find("EXE=" + nome_ + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PARAM=-agg \"" + opzione + "\"\r\n"), std::string::npos) << ini;
  EXPECT_EQ(Conta(righe, "Aggiornamento automatico versione: v4.0.40"), 1u);

  // The swap: the new executable under the program's name, startable; the old one kept twice.
  EXPECT_TRUE(LeggiTutto(c + "/" + nome_) == nuovo);
  EXPECT_EQ(::access((c + "/" + nome_).c_str(), X_OK), 0);
  EXPECT_TRUE(LeggiTutto(c + "/" + nome_ + ".old") == vecchio);
  std::time_t t = std::time(nullptr);
  std::tm g{};
  localtime_r(&t, &g);
  char oggi[16];
  std::strftime(oggi, sizeof oggi, "%Y%m%d", &g);
  EXPECT_TRUE(LeggiTutto(c + "/" + nome_ + "_" + oggi) == vecchio);
  EXPECT_FALSE(fs::exists(c + "/" + nome_ + ".nuovo"));
  EXPECT_FALSE(fs::exists(c + "/" + nome_ + ".tmp"));
  EXPECT_NE(righeUpdater.find("Connesso: LAN"), std::string::npos);
  EXPECT_NE(righeUpdater.find("Nuova versione avviata: " + c + "/" + nome_ + " -agg \"" + opzione + "\""),
            std::string::npos);
  EXPECT_NE(ini.find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos) << ini;
  EXPECT_FALSE(fs::exists(c + "/ProvaVersione.ini"));
  EXPECT_EQ(Conta(servizio_->LeggiControllo("eseguibile_scaricato.txt"), nome_), 1u);

  // The restarted program: hidden, automatic, current, its cycle done and its "-exe=" program run.
  EXPECT_EQ(Conta(righe, "Start program at "), 2u);
  const size_t secondo = righe.rfind("Start program at ");
  ASSERT_NE(secondo, std::string::npos);
  const std::string dopo = righe.substr(secondo);
  for (const char* r : {"Avvio programma in modalità invisibile...", "Modalità automatica (-agg)",
                        "Last available version...v4.0.39", "  -->  End session"})
    EXPECT_NE(dopo.find(r), std::string::npos) << r;
  EXPECT_TRUE(fs::exists(segnale));
  EXPECT_NE(LeggiTutto(c + "/" + nome_ + ".ini").find("eod=" + chiave), std::string::npos);
  EXPECT_NE(dopo.find("Elaborazione file " + chiave + ".STT"), std::string::npos);
  EXPECT_FALSE(fs::exists(c + "/" + chiave + ".STT"));
}

// ---- Updates that do not happen ----
//
// One folder and service per case: the service holds the day's end-of-day archive and announces
// 4.0.40; the program folder holds Programma under a name of its own, the real Updater, the
// installation values (with the connection check's address unless told otherwise) and settings
// with a work folder, the module's key and a key of the user's own.
class AggiornamentoMancato : public Aggiornamento {
 protected:
  void Prepara(const std::string& nome, bool sonda = true) {
    cartella_ = base_ + "/" + nome;
    const std::string radice = cartella_ + "/servizio";
    fs::create_directories(cartella_ + "/fonti");
    fs::create_directories(radice + "/eod");
    ScriviFileAggiornamento(cartella_ + "/fonti/" + kArchivio + ".STT",
                            {"*/CREAT/*,AZIONI", "*/INSER/*T1,TITOLO 1,D,02/01/2024,AZIONI",
                             "T1,x,02/01/2024,100,101,99,100,1000,0,100,100"});
    ASSERT_TRUE(Comprimi(cartella_ + "/fonti", {kArchivio + ".STT"}, kCodice, radice + "/eod/" + kArchivio + ".zip"));
    servizio_ = std::make_unique<ServizioLocale>(radice);
    ASSERT_GT(servizio_->Porta(), 0);
    servizio_->Controllo("version.txt", "400");
    servizio_->Controllo("versionUpdater.txt", "4.0.40");
    c_ = cartella_ + "/programma";
    PreparaCartella(c_, kCodice, "eod", kChiave, "MiaChiave=mio valore\r\n[MODULI]\r\neod=20240101A\r\n");
    fs::copy_file(UPDATER_ESEGUIBILE, c_ + "/Updater");
    if (sonda) {
      ScriviTutto(c_ + "/Installazione.ini", LeggiTutto(c_ + "/Installazione.ini") +
                                                 "UrlVerificaConnessione=" + servizio_->Server2() + "http.php\r\n");
    }
  }
  // Offers a new executable with the service's fault (see the service's eseguibile.txt).
  void Offri(const std::string& file, const std::string& guasto = "") const {
    servizio_->Controllo("eseguibile.txt", "nome=" + nome_ + "\nfile=" + file + "\nguasto=" + guasto + "\n");
  }
  std::string Ini() const { return c_ + "/" + nome_ + ".ini"; }
  std::string Log() const { return DaWindows1252(LeggiTutto(c_ + "/" + nome_ + ".log")); }
  std::string LogUpdater() const { return DaWindows1252(LeggiTutto(c_ + "/Updater.log")); }
  // Runs "-agg" and waits for it, standard error (of the updater and of the program it starts
  // too, which inherit it) into errori.txt: its exit status.
  int Esegui() const { return AttendiProgramma(AvviaProgrammaAutomatico(c_, nome_, Errori())); }
  std::string Errori() const { return cartella_ + "/errori.txt"; }
  // Waits until the log holds n closing lines of a session (the updater and the program it starts
  // run detached) and the updater's log the line; true when they came within two minutes.
  bool AttendiSessioni(size_t n, const std::string& rigaUpdater = "") const {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limite) {
      if (Conta(Log(), "  -->  End session") >= n && LogUpdater().find(rigaUpdater) != std::string::npos &&
          Processi().empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The processes running a program of the folder (the updater, the program), and those of the
  // program's name that have ended and wait to be reaped by whoever inherited them: the program's
  // own check for a running copy counts them too.
  // None before a case has its folder; only the entries of processes (not "self").
  std::vector<int> Processi() const {
    std::vector<int> pid;
    if (c_.empty()) return pid;
    for (const auto& v : fs::directory_iterator("/proc")) {
      const std::string numero = v.path().filename().string();
      if (numero.empty() || numero.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec;
      const std::string exe = fs::read_symlink(v.path() / "exe", ec).string();
      std::string comando = LeggiTutto((v.path() / "comm").string());
      if (!comando.empty() && comando.back() == '\n') comando.pop_back();
      if ((!ec && exe.rfind(c_ + "/", 0) == 0) || (ec && !comando.empty() && comando == nome_.substr(0, 15)))
        pid.push_back(std::atoi(numero.c_str()));
    }
    return pid;
  }
  // The data of the day's archive reached the work folder and the module's key moved past it.
  void DatiAggiornati() const {
    EXPECT_TRUE(fs::exists(c_ + "/dati/AZIONI/MASTER"));
    EXPECT_NE(LeggiTutto(Ini()).find("eod=" + kArchivio), std::string::npos) << LeggiTutto(Ini());
    EXPECT_FALSE(fs::exists(c_ + "/" + kArchivio + ".STT"));
  }

  const std::string kArchivio = "20240102A";
  std::string cartella_, c_;
};

// The new version does not run here: it ends at once with status 1 or 0, it needs a library that
// is not there, it is the first megabyte of Programma, it crashes a second after its start word,
// or after 4 s, before its first cycle ends, or on its way out after a whole cycle (a real build:
// its cycle updates the data, but every later run would end by a crash). The automatic run hands
// over once; the updater puts
// the old program back byte for byte, records the version as failed, tells it on standard error
// and starts the old program again with "-agg", which goes on with the version it has and updates
// the data; the next run does not hand over again.
TEST_F(AggiornamentoMancato, UnaVersioneCheNonSiAvviaNonCostaIDatiENonSiRiprova) {
  const std::string programma = LeggiTutto(PROGRAMMA_ESEGUIBILE);
  ScriviTutto(base_ + "/troncato", programma.substr(0, 1024 * 1024));
  struct Caso {
    const char* nome;
    std::string file;
    std::string motivo;  // the updater's reason
    size_t avvii = 2;    // starts of a program in the log: the old one, and again after the failure
  } casi[] = {
      {"esce con 1", PROGRAMMA_ESCE1, "terminato subito con stato 1"},
      {"esce con 0", PROGRAMMA_ESCE0, "terminato subito con stato 0"},
      {"libreria mancante", PROGRAMMA_SENZA_LIBRERIA, "terminato subito con stato 127"},
      {"copia troncata", base_ + "/troncato", "terminato subito"},
      {"crash dopo la parola", PROGRAMMA_PAROLA_CRASH, "prima della fine del ciclo"},
      {"crash dopo 4 s", PROGRAMMA_CRASH_4S, "prima della fine del ciclo"},
      {"crash all'uscita dopo un ciclo intero", PROGRAMMA_ROTTO_USCITA, "terminato dal segnale 11 alla fine del ciclo",
       3},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Prepara("caso" + std::to_string(++n));
    Offri(caso.file);
    // The run waits for the version in use started again, which updates the data; it fails all
    // the same, since the new version could not be installed, and says so.
    EXPECT_EQ(Esegui(), 1);
    EXPECT_TRUE(AttendiSessioni(1, "Avviata di nuovo la versione in uso: " + c_ + "/" + nome_ + " -agg"));
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater());
    EXPECT_NE(LogUpdater().find("Impossibile effettuare l'aggiornamento alla nuova versione"), std::string::npos);
    EXPECT_NE(LogUpdater().find(caso.motivo), std::string::npos);
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == programma);
    EXPECT_EQ(::access((c_ + "/" + nome_).c_str(), X_OK), 0);
    EXPECT_FALSE(fs::exists(c_ + "/" + nome_ + ".old"));
    EXPECT_FALSE(fs::exists(c_ + "/" + nome_ + ".nuovo"));
    EXPECT_NE(LeggiTutto(c_ + "/Updater.ini").find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos);
    const std::string errori = LeggiTutto(Errori());
    const bool crash = std::string(caso.motivo).find("ciclo") != std::string::npos;
    EXPECT_NE(errori.find("Updater: aggiornamento di " + nome_ + " alla versione v4.0.40 non riuscito: la nuova "
                          "versione " + (crash ? "si interrompe per un errore" : "non si avvia") + " su questo sistema ("),
              std::string::npos)
        << errori;
    EXPECT_NE(errori.find("non verrà installata di nuovo"), std::string::npos) << errori;
    // The program started again: automatic, going on with its version, its cycle done.
    const std::string log = Log();
    EXPECT_EQ(Conta(log, "Start program at "), caso.avvii);
    EXPECT_EQ(Conta(log, "Aggiornamento automatico versione: v4.0.40"), 1u);
    EXPECT_NE(log.find("Aggiornamento alla versione v4.0.40 non riuscito in precedenza: si prosegue con la versione "),
              std::string::npos);
    EXPECT_NE(log.find("Elaborazione file " + kArchivio + ".STT"), std::string::npos);
    DatiAggiornati();
    // The next run does not hand over again.
    EXPECT_EQ(Esegui(), 0);
    EXPECT_EQ(Conta(Log(), "Aggiornamento automatico versione: "), 1u);
    EXPECT_EQ(Conta(Log(), "non riuscito in precedenza: si prosegue con la versione "), 2u);
    EXPECT_EQ(Conta(LeggiTutto(c_ + "/Updater.log"), "Aggiornamento non eseguito"), 1u);
    EXPECT_EQ(LeggiTutto(Errori()), "");
    servizio_.reset();
  }
}

// The updater cannot get the new version (no connection check's address, a 404 for the
// executable): that is no verdict on it. Nothing is recorded; standard error says what failed and
// that the next run tries again; the program started again does not hand over again in that run
// (so an updater that cannot even record the failure, on a full disk, does not loop) and updates
// the data. Once the cause is gone, the next run hands over again and the version is installed.
TEST_F(AggiornamentoMancato, UnAggiornamentoNonRiuscitoSiRiprovaAlProssimoAvvio) {
  const std::string nuovo = LeggiTutto(PROGRAMMA_ESEGUIBILE) + kMarchio;
  ScriviTutto(base_ + "/nuovo", nuovo);
  struct Caso {
    const char* nome;
    bool sonda;
    std::string guasto;
    std::string motivo;  // the updater's reason
  } casi[] = {
      {"senza indirizzo di verifica", false, "",
       "Impossibile raggiungere il sito... (manca UrlVerificaConnessione in Installazione.ini)"},
      {"404", true, "404", "Download non riuscito: risposta HTTP 404"},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Prepara("transitorio" + std::to_string(++n), caso.sonda);
    Offri(base_ + "/nuovo", caso.guasto);
    EXPECT_EQ(Esegui(), 1);
    EXPECT_TRUE(AttendiSessioni(1, "Avviata di nuovo la versione in uso: " + c_ + "/" + nome_ + " -agg"));
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater());
    EXPECT_NE(LogUpdater().find("Aggiornamento non eseguito: " + caso.motivo), std::string::npos);
    EXPECT_EQ(LeggiTutto(c_ + "/Updater.ini").find("FALLITA"), std::string::npos);
    // (after the notice of the key's letters not proven, which the first update run prints)
    EXPECT_EQ(SenzaAvvisoChiave(LeggiTutto(Errori())),
              "Updater: aggiornamento di " + nome_ + " alla versione v4.0.40 non riuscito: " + caso.motivo +
                  ".\nSi prosegue con la versione in uso, avviata di nuovo; "
                  "l'aggiornamento sarà riprovato al prossimo avvio di " + nome_ + " (dettagli in " + c_ +
                  "/Updater.log).\n");
    const std::string log = Log();
    EXPECT_EQ(Conta(log, "Start program at "), 2u);
    EXPECT_EQ(Conta(log, "Aggiornamento automatico versione: v4.0.40"), 1u);
    EXPECT_NE(log.find("Avviato da Updater: nessun nuovo aggiornamento alla versione v4.0.40 in questa esecuzione: "
                       "si prosegue con la versione "),
              std::string::npos);
    DatiAggiornati();
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == LeggiTutto(PROGRAMMA_ESEGUIBILE));

    // The cause mended: the next run hands over again and the new version is installed.
    if (!caso.sonda)
      ScriviTutto(c_ + "/Installazione.ini", LeggiTutto(c_ + "/Installazione.ini") +
                                                 "UrlVerificaConnessione=" + servizio_->Server2() + "http.php\r\n");
    Offri(base_ + "/nuovo");
    EXPECT_EQ(Esegui(), 0);
    EXPECT_TRUE(AttendiSessioni(2, "Nuova versione avviata: "));  // the hand-offs end without it
    EXPECT_EQ(Conta(Log(), "Aggiornamento automatico versione: v4.0.40"), 2u);
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == nuovo);
    EXPECT_NE(LeggiTutto(c_ + "/Updater.ini").find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos);
    EXPECT_EQ(LeggiTutto(Errori()), "");
    servizio_.reset();
  }
}

// The service announces 4.0.40 and serves an executable that still reads as 4.0.39: it is
// installed once (after its first cycle), the new program does not hand over again in its first
// run, nor does a later run for the label.
TEST_F(AggiornamentoMancato, UnaVersioneAnnunciataPiuAltaDiQuellaServitaSiInstallaUnaVolta) {
  Prepara("alta");
  const std::string nuovo = LeggiTutto(PROGRAMMA_ESEGUIBILE) + kMarchio;
  ScriviTutto(base_ + "/nuovo", nuovo);
  Offri(base_ + "/nuovo");
  EXPECT_EQ(Esegui(), 0);
  EXPECT_TRUE(AttendiSessioni(1, "Nuova versione avviata: "));
  SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater());
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == nuovo);
  EXPECT_NE(LeggiTutto(c_ + "/Updater.ini").find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Avviato da Updater: nessun nuovo aggiornamento alla versione v4.0.40"), std::string::npos);
  DatiAggiornati();
  EXPECT_EQ(Esegui(), 0);
  EXPECT_NE(Log().find("Versione v4.0.40 già installata: si prosegue con la versione "), std::string::npos);
  EXPECT_EQ(Conta(Log(), "Aggiornamento automatico versione: "), 1u);
  EXPECT_EQ(Conta(servizio_->LeggiControllo("eseguibile_scaricato.txt"), nome_), 1u);
  EXPECT_EQ(Conta(Log(), "Start program at "), 3u);
  EXPECT_EQ(LeggiTutto(Errori()), "");
}

// ---- The trial survives whatever stops it ----
//
// Runs in cron's bare environment (HOME, LOGNAME, PATH, SHELL and nothing else); the run becomes
// the updater, so its process is the one killed. The updater is killed, or the machine stopped,
// at every change it makes to the record of the trial, to the kept old program and to the
// hand-off file (the interrupting library, confined to the updater), and while the new version
// runs its cycle; the next scheduled runs then end with a working program that updates the data,
// and the good version installed once it completed a cycle (the broken one recorded as failed).
class ProvaInterrotta : public AggiornamentoMancato {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AggiornamentoMancato::SetUp());
    programma_ = Spoglia(PROGRAMMA_ESEGUIBILE, "programma");
    updater_ = Spoglia(UPDATER_ESEGUIBILE, "updater");
    rottoCiclo_ = Spoglia(PROGRAMMA_ROTTO_CICLO, "rotto_ciclo");
    vecchio_ = LeggiTutto(programma_);
    nuovo_ = vecchio_ + kMarchio;
    precedente_ = vecchio_ + "\nversione precedente\n";
    rotto_ = LeggiTutto(rottoCiclo_);
    ScriviTutto(base_ + "/nuovo", nuovo_);
  }
  void TearDown() override {
    // A file system a case left mounted below the test's folder goes before the folder.
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> montati;
      std::istringstream righe(LeggiTutto("/proc/self/mounts"));
      std::string dispositivo, punto, resto;
      while (righe >> dispositivo >> punto && std::getline(righe, resto))
        if (punto.rfind(base_ + "/", 0) == 0) montati.push_back(punto);
      for (const std::string& m : montati) std::system(("umount -l '" + m + "' >/dev/null 2>&1").c_str());
    }
    AggiornamentoMancato::TearDown();
  }
  // A copy of a real build without its debugging sections, made once in the test's folder: the
  // same program, with a twentieth of the bytes to download, copy and keep.
  std::string Spoglia(const std::string& eseguibile, const std::string& nome) const {
    const std::string copia = base_ + "/spogli/" + nome;
    fs::create_directories(base_ + "/spogli");
    if (!fs::exists(copia) &&
        std::system(("strip --strip-debug -o '" + copia + "' '" + eseguibile + "' >/dev/null 2>&1").c_str()) != 0)
      fs::copy_file(eseguibile, copia, fs::copy_options::overwrite_existing);
    return copia;
  }
  // The folder of a case, with those copies of the program and the updater, and the program an
  // earlier update replaced under ".old".
  void Prepara(const std::string& nome) {
    ASSERT_NO_FATAL_FAILURE(AggiornamentoMancato::Prepara(nome));
    fs::copy_file(programma_, c_ + "/" + nome_, fs::copy_options::overwrite_existing);
    fs::copy_file(updater_, c_ + "/Updater", fs::copy_options::overwrite_existing);
    ScriviTutto(Vecchio(), precedente_);
    ::chmod(Vecchio().c_str(), 0755);
  }
  std::string Vecchio() const { return c_ + "/" + nome_ + ".old"; }
  // Starts "-agg" (or the option given) as cron does, with the entries given added to the
  // environment (one of a name it has already takes its place), standard output into the file
  // given (none: nowhere).
  pid_t AvviaCron(const std::vector<std::string>& aggiunte = {}, const std::string& opzione = "-agg",
                  const std::string& uscita = "") const {
    std::vector<std::string> ambiente = {"HOME=" + cartella_ + "/casa", "LOGNAME=e2e", "PATH=/usr/bin:/bin",
                                         "SHELL=/bin/sh"};
    for (const std::string& a : aggiunte) {
      auto stesso = [&](const std::string& v) { return v.substr(0, v.find('=')) == a.substr(0, a.find('=')); };
      ambiente.erase(std::remove_if(ambiente.begin(), ambiente.end(), stesso), ambiente.end());
      ambiente.push_back(a);
    }
    fs::create_directories(cartella_ + "/casa");
    const std::string programma = c_ + "/" + nome_, errori = Errori();
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> envp;
      for (const std::string& v : ambiente) envp.push_back(const_cast<char*>(v.c_str()));
      envp.push_back(nullptr);
      if (::chdir("/") != 0) _exit(126);
      const int nulla = ::open("/dev/null", O_RDWR);
      ::dup2(nulla, 0);
      ::dup2(uscita.empty() ? nulla : ::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      const int e = ::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(e, 2);
      ::execle(programma.c_str(), nome_.c_str(), opzione.c_str(), static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    return pid;
  }
  // Its exit status, 128 + the signal that ended it; -1 after the limit.
  static int Attendi(pid_t pid, int secondi = 240) {
    int stato = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(secondi);
    while (::waitpid(pid, &stato, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > limite) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &stato, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
  }
  int Cron(const std::vector<std::string>& aggiunte = {}) const { return Attendi(AvviaCron(aggiunte)); }
  // Waits until no program of the folder runs (a new version left running by a killed updater).
  bool Quiete() const {
    for (int i = 0; i < 2400; ++i) {
      if (Processi().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The entries that stop the updater before its k-th change of the trial's files (0: never),
  // counting them into conta when named.
  std::vector<std::string> Interrompi(long long k, const std::string& conta = "", bool ferma = false) const {
    std::vector<std::string> v = {
        std::string("LD_PRELOAD=") + INTERRUZIONE_SOLO_LIBRERIA + " " + INTERRUZIONE_LIBRERIA,
        "INTERRUZIONE_SOLO=Updater",
        "INTERRUZIONE_PERCORSI=" + c_ + "/ProvaVersione.ini:" + c_ + "/" + nome_ + ".old:" + c_ + "/Updater.ini",
        "INTERRUZIONE_AL=" + std::to_string(k)};
    if (!conta.empty()) v.push_back("INTERRUZIONE_CONTA=" + conta);
    if (ferma) v.push_back("INTERRUZIONE_SEGNALE=STOP");
    return v;
  }
  std::string Updater() const { return LeggiTutto(c_ + "/Updater.ini"); }
  // After every run: the program's name holds one of the two whole executables, startable, and
  // the new version only when it is recorded as installed; ".old" the program an update replaced.
  void ProgrammaIntero() const {
    const std::string p = LeggiTutto(c_ + "/" + nome_);
    EXPECT_TRUE(p == vecchio_ || p == nuovo_ || p == rotto_) << p.size();
    EXPECT_EQ(::access((c_ + "/" + nome_).c_str(), X_OK), 0);
    if (Updater().find("\r\nINSTALLATA=v4.0.40\r\n") != std::string::npos) {
      EXPECT_TRUE(p == nuovo_) << "recorded as installed, the program's name holding another";
    }
    const std::string v = LeggiTutto(Vecchio());
    EXPECT_TRUE(v == precedente_ || v == vecchio_) << v.size();
  }
  // The scheduled runs that follow an interruption: at most three, until one ends with status 0
  // with the trial decided. The good version ends installed, a broken one recorded as failed with
  // the old program in place; no trial stays open and the data were updated.
  void FinisceBene(bool buona) {
    int esito = -1;
    for (int i = 0; i < 3; ++i) {
      ProgrammaIntero();
      esito = Cron();
      EXPECT_TRUE(Quiete());
      const std::string u = Updater();
      const bool deciso = buona ? u.find("\r\nINSTALLATA=v4.0.40\r\n") != std::string::npos
                                : u.find("\r\nFALLITA=v4.0.40\r\n") != std::string::npos;
      if (esito == 0 && deciso) break;
    }
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater() + "\n---- standard error ----\n" +
                 LeggiTutto(Errori()));
    EXPECT_EQ(esito, 0);
    ProgrammaIntero();
    const std::string p = LeggiTutto(c_ + "/" + nome_);
    if (buona) {
      EXPECT_TRUE(p == nuovo_);
      EXPECT_NE(Updater().find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos) << Updater();
      EXPECT_EQ(Updater().find("FALLITA"), std::string::npos) << Updater();
    } else {
      EXPECT_TRUE(p == vecchio_);
      EXPECT_NE(Updater().find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos) << Updater();
      EXPECT_EQ(Updater().find("INSTALLATA"), std::string::npos) << Updater();
    }
    // The way back by hand: the program the installation replaced, or, when nothing was installed,
    // the one an earlier update had replaced.
    EXPECT_TRUE(LeggiTutto(Vecchio()) == (buona ? vecchio_ : precedente_));
    EXPECT_FALSE(fs::exists(Vecchio() + ".~tmp"));
    EXPECT_FALSE(fs::exists(c_ + "/ProvaVersione.ini"));
    EXPECT_FALSE(fs::exists(c_ + "/" + nome_ + ".nuovo"));
    DatiAggiornati();
  }
  void Offerta(bool buona) { Offri(buona ? base_ + "/nuovo" : rottoCiclo_); }
  static int Sh(const std::string& comando) { return std::system((comando + " >/dev/null 2>&1").c_str()); }
  // mount and umount, tried again while another case's loop device or a closing file holds them up.
  static int Riprova(const std::string& comando) {
    int esito = -1;
    for (int i = 0; i < 50 && (esito = Sh(comando)) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return esito;
  }
  // The program folder (and the work folder in it) moved onto an ext4 file system of a file of its
  // own, mounted through a loop device, which needs the super-user.
  void SuUnDiscoProprio() {
    const std::string immagine = cartella_ + "/disco.img";
    fs::rename(c_, c_ + ".prima");
    fs::create_directories(c_);
    ASSERT_EQ(Sh("truncate -s 256M '" + immagine + "' && mkfs.ext4 -q -F '" + immagine + "'"), 0);
    ASSERT_EQ(Riprova("mount -o loop '" + immagine + "' '" + c_ + "'"), 0);
    fs::copy(c_ + ".prima", c_, fs::copy_options::recursive);
    ASSERT_EQ(Sh("sync -f '" + c_ + "'"), 0);
  }
  // A power cut while the run pid is stopped: every program of the folder stops with it, the disk
  // is copied as it holds them, what was only in memory lost, and the programs are killed; the
  // copy takes the disk's place, as after a restart. perdita, when given, is created when the cut
  // lost log lines that had not reached the disk.
  void InterrompiCorrente(pid_t pid, const std::string& perdita = "") {
    const std::string immagine = cartella_ + "/disco.img", copia = cartella_ + "/copia.img";
    for (int p : Processi()) ::kill(p, SIGSTOP);
    const size_t scritto = LeggiTutto(c_ + "/" + nome_ + ".log").size() + LogUpdater().size();
    // The disk as it is: the copy takes what reached it, not what waits in memory.
    ASSERT_EQ(Sh("cp --sparse=always '" + immagine + "' '" + copia + "'"), 0);
    for (int p : Processi()) ::kill(p, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(Quiete());
    ASSERT_EQ(Riprova("umount '" + c_ + "'"), 0);
    ASSERT_EQ(Riprova("mount -o loop '" + copia + "' '" + c_ + "'"), 0);
    // The logs, which are never flushed, show whether the cut lost what was only in memory.
    if (!perdita.empty() && LeggiTutto(c_ + "/" + nome_ + ".log").size() + LogUpdater().size() < scritto)
      ScriviTutto(perdita, "");
  }
  // The moments of an update to interrupt: before each change the updater makes to the trial's
  // files in an uninterrupted update (counted once for each version, in cron's environment or,
  // with a window, as the window hands over), for a good and a broken version. A sweep: every
  // moment with QRVA_SPAZZATA=intera, otherwise the first three (the swap), the last three (the
  // verdict) and one in three between them, from the sample's offset (tests/support/Spazzata.h).
  struct Momento {
    bool buona;
    long long k, di;
    std::string Nome(const std::string& come) const {
      return std::string(buona ? "versione buona" : "versione che si interrompe nel primo ciclo") + ", " + come +
             " prima del cambiamento " + std::to_string(k) + " di " + std::to_string(di) + " (" + DescriviCampione() + ")";
    }
  };
  // esegui runs the update with the entries added to the environment (by default a scheduled run).
  std::vector<Momento> Momenti(const std::function<void(const std::vector<std::string>&)>& esegui = {}) {
    auto conta = [&](size_t v) { return base_ + "/conta-" + std::to_string(v) + ".txt"; };
    InFigli(2, [](size_t v) { return std::string(v == 0 ? "conta, versione buona" : "conta, versione rotta"); },
            [&](size_t v) {
              Prepara("conta" + std::to_string(v));
              Offerta(v == 0);
              const std::vector<std::string> ambiente = Interrompi(0, conta(v));
              if (esegui) esegui(ambiente);
              else Attendi(AvviaCron(ambiente));
              for (int p : Processi()) ::kill(p, SIGTERM);
              ASSERT_TRUE(Quiete());
            });
    std::vector<Momento> momenti;
    for (size_t v = 0; v < 2; ++v) {
      const long long n = std::atoll(LeggiTutto(conta(v)).c_str());
      EXPECT_GE(n, 8) << v;
      for (long long k : PuntiDaProvare(1, n, 3, 3, 3)) momenti.push_back({v == 0, k, n});
    }
    return momenti;
  }

  std::string programma_, updater_, rottoCiclo_;
  std::string vecchio_, nuovo_, rotto_, precedente_;
};

TEST_F(ProvaInterrotta, UnUpdaterUccisoInOgniPassoDelloScambioEDellaProva) {
  const std::vector<Momento> casi = Momenti();
  InFigli(casi.size(), [&](size_t i) { return casi[i].Nome("ucciso"); },
          [&](size_t i) {
            const Momento& caso = casi[i];
            Prepara("caso" + std::to_string(i));
            Offerta(caso.buona);
            EXPECT_EQ(Cron(Interrompi(caso.k)), 128 + SIGKILL) << LogUpdater();
            ASSERT_TRUE(Quiete());
            FinisceBene(caso.buona);
          });
}

// A power cut at every one of those moments: the updater stops there, every program of the folder
// with it (the new version, when it runs), the disk is copied as it holds them, what was only in
// memory lost, and the programs are killed; the copy takes the disk's place, as after a restart,
// and the next scheduled runs end as after a kill. The program folder (and the work folder in it)
// is on an ext4 file system of a file of its own, mounted through a loop device, which needs the
// super-user.
TEST_F(ProvaInterrotta, UnaInterruzioneDiCorrenteInOgniPassoDelloScambioEDellaProva) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a loop device)";
  const std::vector<Momento> casi = Momenti();
  fs::create_directories(base_ + "/perdite");
  InFigli(casi.size(), [&](size_t i) { return casi[i].Nome("corrente interrotta"); },
          [&](size_t i) {
            const Momento& caso = casi[i];
            Prepara("caso" + std::to_string(i));
            Offerta(caso.buona);
            ASSERT_NO_FATAL_FAILURE(SuUnDiscoProprio());
            const pid_t pid = AvviaCron(Interrompi(caso.k, "", true));
            int stato = 0;
            ASSERT_EQ(::waitpid(pid, &stato, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(stato)) << LogUpdater();
            ASSERT_NO_FATAL_FAILURE(InterrompiCorrente(pid, base_ + "/perdite/" + std::to_string(i)));
            FinisceBene(caso.buona);
            EXPECT_EQ(Riprova("umount '" + c_ + "'"), 0);
          });
  // The cuts did lose what had not reached the disk: the test tried what it says it tries.
  EXPECT_GT(std::distance(fs::directory_iterator(base_ + "/perdite"), fs::directory_iterator()), 0);
}

// The good version passes its trial and the rename that would give it the program's name fails (a
// failing disk: EIO). The updater then removes the trial file and ends the trial; it is killed
// before each change it makes to the trial's files from there on, or not at all (the changes
// counted are those to the program's name, the old program's names, the record and the hand-off
// file). The program's name still holds the old program, no run records the version as installed
// while it does, the next offer tries the version again and installs it, and ".old" keeps the
// program an earlier update replaced until then.
TEST_F(ProvaInterrotta, UnaSostituzioneNonRiuscitaNonRegistraUnaVersioneNonInstallata) {
  auto ambiente = [&](long long al, long long poi, const std::string& conta, const std::string& traccia) {
    std::vector<std::string> v = {
        std::string("LD_PRELOAD=") + INTERRUZIONE_SOLO_LIBRERIA + " " + INTERRUZIONE_LIBRERIA,
        "INTERRUZIONE_SOLO=Updater",
        "INTERRUZIONE_ESATTO=1",
        "INTERRUZIONE_PERCORSI=" + c_ + "/" + nome_ + ":" + Vecchio() + ":" + Vecchio() + ".~tmp:" + c_ +
            "/ProvaVersione.ini:" + c_ + "/Updater.ini",
        "INTERRUZIONE_AL=" + std::to_string(al)};
    if (al > 0) v.push_back("INTERRUZIONE_GUASTO=EIO");
    if (poi > 0) v.push_back("INTERRUZIONE_POI=" + std::to_string(poi));
    if (!conta.empty()) v.push_back("INTERRUZIONE_CONTA=" + conta);
    if (!traccia.empty()) v.push_back("INTERRUZIONE_TRACCIA=" + traccia);
    return v;
  };
  // The rename over the program's name in an update that goes well, and how many changes follow
  // it when it fails.
  const std::string traccia = base_ + "/traccia.txt", conta = base_ + "/conta.txt";
  InFigli(1, [](size_t) { return std::string("conta"); }, [&](size_t) {
    Prepara("conta");
    Offerta(true);
    EXPECT_EQ(Cron(ambiente(0, 0, "", traccia)), 0) << LogUpdater();
    ASSERT_TRUE(Quiete());
    std::istringstream righe(LeggiTutto(traccia));
    for (std::string riga; std::getline(righe, riga);) {
      std::istringstream campi(riga);
      std::string n, chiamata, percorso;
      campi >> n >> chiamata >> percorso;
      if (chiamata.rfind("rename", 0) == 0 && percorso == c_ + "/" + nome_) {
        ScriviTutto(conta, n);
        break;
      }
    }
  });
  const long long rinomina = std::atoll(LeggiTutto(conta).c_str());
  ASSERT_GT(rinomina, 0) << LeggiTutto(traccia);
  InFigli(1, [](size_t) { return std::string("conta dopo il guasto"); }, [&](size_t) {
    Prepara("guasto");
    Offerta(true);
    EXPECT_EQ(Cron(ambiente(rinomina, 0, conta, "")), 1) << LogUpdater();
    ASSERT_TRUE(Quiete());
    EXPECT_NE(LogUpdater().find("Impossibile sostituire "), std::string::npos) << LogUpdater();
  });
  const long long dopo = std::atoll(LeggiTutto(conta).c_str()) - rinomina;
  ASSERT_GE(dopo, 1);
  // Killed before each change after the failed rename, and (0) not killed.
  InFigli(static_cast<size_t>(dopo + 1),
          [&](size_t i) { return i == 0 ? std::string("non ucciso") : "ucciso prima del cambiamento " + std::to_string(i) + " dopo il guasto"; },
          [&](size_t i) {
            Prepara("caso" + std::to_string(i));
            Offerta(true);
            EXPECT_EQ(Cron(ambiente(rinomina, static_cast<long long>(i), "", "")), i == 0 ? 1 : 128 + SIGKILL)
                << LogUpdater();
            ASSERT_TRUE(Quiete());
            ProgrammaIntero();
            EXPECT_TRUE(LeggiTutto(Vecchio()) == precedente_);
            FinisceBene(true);
          });
}

// "-setup" in cron's bare environment, with a crontab command that keeps the table in a file: the
// run registers the three scheduled runs and prints their lines, then hands over to the new
// version, which registers them again (the same lines) or, when it fails, to the version in use
// started again. Standard output holds the three lines once, as the crontab does, whichever way
// the update went.
TEST_F(ProvaInterrotta, IlSetupCheCedeAllUpdaterScriveLeRigheUnaVolta) {
  const char* casi[] = {"versione installata", "versione che si interrompe nel primo ciclo"};
  InFigli(std::size(casi), [&](size_t i) { return std::string(casi[i]); }, [&](size_t i) {
    const bool buona = i == 0;
    Prepara(buona ? "setup-buona" : "setup-rotta");
    Offerta(buona);
    const std::string bin = cartella_ + "/bin", tab = cartella_ + "/tab", uscita = cartella_ + "/uscita.txt";
    fs::create_directories(bin);
    ScriviTutto(bin + "/crontab", "#!/bin/sh\nT='" + tab + "'\n"
                                  "if [ \"$1\" = -l ]; then\n"
                                  "  if [ -f \"$T\" ]; then exec /bin/cat \"$T\"; fi\n"
                                  "  echo 'no crontab for e2e' >&2; exit 1\n"
                                  "fi\n"
                                  "exec /bin/cat > \"$T\"\n");
    ::chmod((bin + "/crontab").c_str(), 0755);
    const int esito = Attendi(AvviaCron({"PATH=" + bin + ":/usr/bin:/bin"}, "-setup", uscita));
    ASSERT_TRUE(Quiete());
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater() + "\n---- standard error ----\n" +
                 LeggiTutto(Errori()));
    EXPECT_EQ(esito, buona ? 0 : 1);
    EXPECT_NE(Updater().find(buona ? "\r\nINSTALLATA=v4.0.40\r\n" : "\r\nFALLITA=v4.0.40\r\n"), std::string::npos);
    const std::string comando = c_ + "/" + nome_ + " -agg";
    const std::string righe = "15 9 * * * " + comando + " # AggiungiJob 09:15\n"
                              "30 13 * * * " + comando + " # AggiungiJob 13:30\n"
                              "30 18 * * * " + comando + " # AggiungiJob 18:30\n";
    EXPECT_EQ(LeggiTutto(uscita), righe);
    EXPECT_EQ(LeggiTutto(tab), righe);
    // Every program that ran registered them: the old one, the new version (a broken one before
    // its first cycle) and, after a failure, the old one started again.
    EXPECT_EQ(Conta(Log(), "Aggiunto task automatico per le ore 09:15:00"), buona ? 2u : 3u);
  });
}

// A broken version that loses its updater during its trial (the updater killed, or a power cut),
// in cron's bare environment: one that hangs before its start word, one that crashes 15 s after
// it. The version is tried under a name of its
// own, so the program's name holds the old program at every moment: the next scheduled run starts
// it without the version having to run, ends the trial (stopping a version left running), updates
// the data and ends with status 0, leaving the next offer to the next run; every run after it
// updates the data with the old program, the one that tries the version again under watch records
// it as failed, and no later run hands over again.
TEST_F(ProvaInterrotta, UnaVersioneGuastaCheNonHaPiuIlSuoUpdaterNonELaVersioneCheCronAvvia) {
  struct Guasta {
    const char* nome;
    std::string file;
  };
  const Guasta guaste[] = {{"si blocca prima della parola", PROGRAMMA_SENZA_FINESTRA},
                           {"si interrompe 15 s dopo la parola", PROGRAMMA_CRASH_15S}};
  const bool corrente = ::geteuid() == 0;
  const size_t n = std::size(guaste) * (corrente ? 2 : 1);
  // The trial's start word is awaited for 5 s, so that a retried hang is told soon.
  const std::vector<std::string> limiti = {"QRVA_LIMITI_PROVA=5000,3600000,3600000,60000"};
  InFigli(n, [&](size_t i) {
    return std::string(guaste[i % std::size(guaste)].nome) + (i < std::size(guaste) ? ", Updater ucciso" : ", corrente interrotta");
  }, [&](size_t i) {
    const Guasta& g = guaste[i % std::size(guaste)];
    const bool taglio = i >= std::size(guaste);
    Prepara("guasta" + std::to_string(i));
    Offri(g.file);
    if (taglio) {
      ASSERT_NO_FATAL_FAILURE(SuUnDiscoProprio());
    }
    const pid_t pid = AvviaCron(limiti);
    for (int t = 0; t < 6000 && LogUpdater().find("Nuova versione in prova: ") == std::string::npos; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(LogUpdater().find("Nuova versione in prova: " + c_ + "/" + nome_ + ".nuovo -agg"), std::string::npos)
        << LogUpdater();
    // Well into the trial: the version has sent its word, or is hanging before it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (taglio) {
      ::kill(pid, SIGSTOP);
      ASSERT_NO_FATAL_FAILURE(InterrompiCorrente(pid));
    } else {
      ASSERT_EQ(::kill(pid, SIGKILL), 0);
      EXPECT_EQ(Attendi(pid), 128 + SIGKILL);
    }
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == vecchio_);

    // The next scheduled run: the old program, which ends the trial and updates the data.
    const int prossima = Cron(limiti);
    EXPECT_TRUE(Quiete());
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater() + "\n---- standard error ----\n" +
                 LeggiTutto(Errori()));
    EXPECT_EQ(prossima, 0);
    EXPECT_EQ(SenzaAvvisoChiave(LeggiTutto(Errori())), "");
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == vecchio_);
    EXPECT_FALSE(fs::exists(c_ + "/ProvaVersione.ini"));
    EXPECT_FALSE(fs::exists(c_ + "/" + nome_ + ".nuovo"));
    EXPECT_NE(Log().find("Prova di una nuova versione interrotta all'avvio: nessun nuovo aggiornamento alla "
                         "versione v4.0.40 in questa esecuzione"),
              std::string::npos);
    DatiAggiornati();
    EXPECT_EQ(Updater().find("INSTALLATA"), std::string::npos) << Updater();

    // Every run after it: the old program updates the data; the one that tries the version again
    // sees it fail and records it, and the runs after that do not hand over again.
    for (int k = 0; k < 2; ++k) {
      const int esito = Cron(limiti);
      EXPECT_TRUE(Quiete());
      EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == vecchio_) << k;
      EXPECT_NE(Updater().find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos) << k << Updater();
      EXPECT_EQ(esito, k == 0 ? 1 : 0) << k;
      if (k == 1) {
        EXPECT_EQ(LeggiTutto(Errori()), "");
        EXPECT_NE(Log().rfind("Aggiornamento alla versione v4.0.40 non riuscito in precedenza"), std::string::npos);
      }
    }
    EXPECT_FALSE(fs::exists(c_ + "/ProvaVersione.ini"));
    EXPECT_EQ(Conta(Log(), "Aggiornamento automatico versione: v4.0.40"), 2u);
    EXPECT_TRUE(LeggiTutto(Vecchio()) == precedente_);
    DatiAggiornati();
    if (taglio) {
      EXPECT_EQ(Riprova("umount '" + c_ + "'"), 0);
    }
  });
}

// The updater killed while the new version runs its cycle (its archive comes slowly), at its
// start, in its cycle and after it: the new version, left alone, ends its cycle and records itself
// as installed; a broken one, unwatched, crashes, and the next run puts the old program back,
// which updates the data, and tries it again.
TEST_F(ProvaInterrotta, UnUpdaterUccisoMentreLaNuovaVersioneFaIlSuoCiclo) {
  struct Istante {
    bool buona;
    const char* nome;
    const char* riga;  // the line in the log after the new version's start
  };
  std::vector<Istante> casi;
  for (const bool buona : {true, false}) {
    casi.push_back({buona, "all'avvio della nuova versione", ""});
    casi.push_back({buona, "nel ciclo della nuova versione", "Inizio ricerca aggiornamenti: "});
    casi.push_back({buona, "dopo il ciclo della nuova versione", "Fine ricerca aggiornamenti: "});
  }
  InFigli(
      casi.size(),
      [&](size_t i) { return std::string(casi[i].buona ? "versione buona, " : "versione rotta, ") + casi[i].nome; },
      [&](size_t i) {
        const Istante& m = casi[i];
        Prepara("ciclo" + std::to_string(i));
        Offerta(m.buona);
        servizio_->Guasti("eod/* stallo 1500\n");
        const pid_t pid = AvviaCron();
        bool ucciso = false;
        for (int i = 0; i < 3000 && !ucciso; ++i) {
          const std::string log = Log();
          // The second start in the log is the new version's.
          const size_t inizio = Conta(log, "Start program at ") >= 2 ? log.rfind("Start program at ") : std::string::npos;
          if (inizio != std::string::npos && log.find(m.riga, inizio) != std::string::npos) {
            ucciso = ::kill(pid, SIGKILL) == 0;
            break;
          }
          if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A broken version may crash before the moment comes: then the updater is not killed.
        if (m.buona) {
          EXPECT_TRUE(ucciso) << Log();
        }
        Attendi(pid);
        ASSERT_TRUE(Quiete());
        servizio_->Guasti("");
        FinisceBene(m.buona);
      });
}

// The updater killed during its download (a logout, a shutdown), with the temporary copy of the
// settings taken by a download an older updater left there: the next automatic run keeps the
// settings, the work folder and the keys, never reads the leftover (the settings file is there),
// replaces it with its first write and updates the data.
TEST_F(ProvaInterrotta, UnUpdaterUccisoDuranteIlDownloadNonToccaLeImpostazioni) {
  Prepara("ucciso");
  const std::string programma = vecchio_;
  ScriviTutto(servizio_->radice + "/setup/" + nome_, programma + kMarchio);
  servizio_->Guasti("setup/* stallo 60000 dopo=1000000\n");
  const pid_t pid = AvviaCron();
  // The run, now the updater, is killed once its download has begun.
  const std::string scaricato = c_ + "/" + nome_ + ".nuovo";
  for (int i = 0; i < 6000 && !fs::exists(scaricato); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(scaricato)) << LogUpdater();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(Attendi(pid), 128 + SIGKILL);
  const std::string lasciato = programma.substr(0, 1024 * 1024);
  ScriviTutto(c_ + "/" + nome_ + ".tmp", lasciato);
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == programma);

  // The next run, with the service announcing the running version.
  servizio_->Guasti("");
  servizio_->Controllo("versionUpdater.txt", "4.0.39");
  EXPECT_EQ(Cron(), 0);
  SCOPED_TRACE(Log());
  const std::string ini = LeggiTutto(Ini());
  EXPECT_EQ(ini.rfind("[GEN]\r\nRAvaduvad=" + c_ + "/dati\r\nMiaChiave=mio valore\r\n", 0), 0u) << ini.substr(0, 200);
  EXPECT_LT(ini.size(), 4096u);
  DatiAggiornati();
  EXPECT_FALSE(fs::exists(c_ + "/AZIONI"));  // no database in the program folder
  EXPECT_FALSE(fs::exists(c_ + "/" + nome_ + ".tmp"));
  EXPECT_FALSE(fs::exists(c_ + "/" + nome_ + ".tmp.scartato"));
  EXPECT_EQ(Log().find("File temporaneo delle impostazioni non valido"), std::string::npos);
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == programma);
}

// Ends of a trial that are no fault of the version: another copy of the program started while
// the updater downloads (the user opens the window), and a SIGTERM (a shutdown) in the new
// version's cycle. No FALLITA: the old program is put back and updates the data; the run fails and
// says why; the next offer installs the version.
TEST_F(ProvaInterrotta, UnaSecondaCopiaEUnSIGTERMNonSonoColpaDellaVersione) {
  const char* casi[] = {"seconda copia", "SIGTERM"};
  InFigli(2, [&](size_t i) { return std::string(casi[i]); }, [&](size_t i) {
    const bool copia = i == 0;
    Prepara(copia ? "copia" : "sigterm");
    Offerta(true);
    if (copia) {
      ScriviTutto(servizio_->radice + "/setup/" + nome_, nuovo_);
      servizio_->Guasti("setup/* stallo 2000\n");
    } else {
      servizio_->Guasti("eod/* stallo 3000\n");
    }
    const pid_t pid = AvviaCron();
    pid_t altra = -1;
    bool fatto = false;
    for (int i = 0; i < 6000 && !fatto && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
      if (copia && fs::exists(c_ + "/" + nome_ + ".nuovo")) {
        // A copy of the program runs under its name from another folder, as a window would.
        fs::create_directories(cartella_ + "/altrove");
        fs::copy_file("/bin/sleep", cartella_ + "/altrove/" + nome_, fs::copy_options::overwrite_existing);
        altra = ::fork();
        if (altra == 0) {
          ::execl((cartella_ + "/altrove/" + nome_).c_str(), nome_.c_str(), "60", static_cast<char*>(nullptr));
          _exit(127);
        }
        fatto = true;
      }
      if (!copia && Conta(Log(), "Start program at ") >= 2 &&
          Log().find("Inizio ricerca aggiornamenti: ", Log().rfind("Start program at ")) != std::string::npos) {
        // The new version, on trial under the name of its download.
        for (int p : Processi()) {
          std::error_code ec;
          if (fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec) == c_ + "/" + nome_ + ".nuovo") {
            fatto = ::kill(p, SIGTERM) == 0;
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fatto) << Log();
    // The copy is closed once the new version was refused, before the old one comes back.
    if (copia) {
      for (int i = 0; i < 6000 && LogUpdater().find("Prova di ") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::kill(altra, SIGKILL);
      ::waitpid(altra, nullptr, 0);
    }
    const int esito = Attendi(pid);
    ASSERT_TRUE(Quiete());
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater());
    EXPECT_EQ(esito, 1);
    EXPECT_EQ(Updater().find("FALLITA"), std::string::npos) << Updater();
    EXPECT_EQ(Updater().find("INSTALLATA"), std::string::npos) << Updater();
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == vecchio_);
    EXPECT_NE(LogUpdater().find(copia ? "un'altra copia del programma era già attiva" : "terminato dal segnale 15"),
              std::string::npos);
    const std::string errori = LeggiTutto(Errori());
    EXPECT_NE(errori.find("l'aggiornamento sarà riprovato al prossimo avvio di " + nome_), std::string::npos) << errori;
    EXPECT_EQ(errori.find("non verrà installata di nuovo"), std::string::npos) << errori;
    EXPECT_TRUE(LeggiTutto(Vecchio()) == precedente_);
    DatiAggiornati();
    servizio_->Guasti("");
    FinisceBene(true);
  });
}

// ---- In the window ----
//
// The window hands over as it does when the user pressed "Download Dati": Updater.ini as the
// version check writes it, with no options, and Updater started on the display (Xvfb, with
// openbox when it is there). The new version opens in its window and goes on with the user's
// command: its cycle decides.
class ProvaInFinestra : public ProvaInterrotta {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaInterrotta::SetUp());
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "needs Xvfb";
    schermo_ = ":" + std::to_string(200 + ::getpid() % 500);
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      const int nulla = ::open("/dev/null", O_RDWR);
      ::dup2(nulla, 1);
      ::dup2(nulla, 2);
      ::execl("/usr/bin/Xvfb", "Xvfb", schermo_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::string presa = "/tmp/.X11-unix/X" + schermo_.substr(1);
    for (int i = 0; i < 500 && !fs::exists(presa); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(presa));
    if (::access("/usr/bin/openbox", X_OK) == 0) {
      openbox_ = ::fork();
      if (openbox_ == 0) {
        ::setenv("DISPLAY", schermo_.c_str(), 1);
        const int nulla = ::open("/dev/null", O_RDWR);
        ::dup2(nulla, 1);
        ::dup2(nulla, 2);
        ::execl("/usr/bin/openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  void TearDown() override {
    for (int p : Processi()) ::kill(p, SIGKILL);
    for (pid_t p : {openbox_, xvfb_})
      if (p > 0) {
        ::kill(p, SIGTERM);
        ::waitpid(p, nullptr, 0);
      }
    ProvaInterrotta::TearDown();
  }
  // Updater.ini of a hand-off from the window, and Updater started on the display, with the
  // trial's limits given (QRVA_LIMITI_PROVA; none: the real ones) and the entries added to its
  // environment.
  pid_t AvviaDallaFinestra(const std::string& limiti = "", const std::vector<std::string>& aggiunte = {}) const {
    fs::copy_file(UPDATER_ESEGUIBILE, c_ + "/Updater", fs::copy_options::overwrite_existing);
    ScriviTutto(c_ + "/Updater.ini", "[DEFAULT]\r\nDOWN=" + servizio_->Server1() + "setup/" + nome_ + "\r\nSOFT=" +
                                         nome_ + "\r\nVER=v4.0.40\r\nEXE=" + nome_ + "\r\nPARAM=\r\n");
    const std::string updater = c_ + "/Updater", errori = Errori(), schermo = schermo_, casa = cartella_ + "/casa";
    // Not the first run: no question about the first-install histories waits in the window.
    ScriviTutto(casa + "/.config/QRVA/registry", "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK\r\n");
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", schermo.c_str(), 1);
      ::unsetenv("QT_QPA_PLATFORM");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("HOME", casa.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (casa + "/.config").c_str(), 1);
      if (!limiti.empty()) ::setenv("QRVA_LIMITI_PROVA", limiti.c_str(), 1);
      for (const std::string& a : aggiunte) ::putenv(const_cast<char*>(a.c_str()));
      if (::chdir("/") != 0) _exit(126);
      const int e = ::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(e, 2);
      ::execl(updater.c_str(), "Updater", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Runs xdotool on the display with the arguments: its standard output; nothing when it failed.
  std::optional<std::string> Xdotool(const std::string& argomenti) const {
    FILE* f = ::popen(("DISPLAY=" + schermo_ + " xdotool " + argomenti + " 2>/dev/null").c_str(), "r");
    if (!f) return std::nullopt;
    std::string uscita;
    char b[256];
    while (std::fgets(b, sizeof b, f)) uscita += b;
    return ::pclose(f) == 0 ? std::optional<std::string>(uscita) : std::nullopt;
  }
  // The first window whose title holds the text, waited for up to the seconds given; "" when none.
  std::string Finestra(const std::string& titolo, int secondi) const {
    for (int i = 0; i < secondi * 10; ++i) {
      if (std::optional<std::string> id = Xdotool("search --onlyvisible --name '" + titolo + "'"); id && !id->empty())
        return id->substr(0, id->find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  // Waits for the line in the updater's log.
  bool AttendiRiga(const std::string& riga, int secondi = 120) const {
    for (int i = 0; i < secondi * 50; ++i) {
      if (LogUpdater().find(riga) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string schermo_;
  pid_t xvfb_ = -1, openbox_ = -1;
};

// Limits of the trial for the tests that wait for a good version's: 10 s from the start to the start
// word and as the window's least running time, the real ones for the rest.
const std::string kLimitiBrevi = "10000,3600000,3600000,60000";

// The good version: its window's cycle (the carried "Download Dati", with the update run after it)
// and the trial's least running time (10 s here) install it; the updater ends with status 0 and the
// window stays, having updated the data.
TEST_F(ProvaInFinestra, LaVersioneBuonaSiInstallaDopoIlCicloDellaSuaFinestra) {
  Prepara("buona");
  Offerta(true);
  const pid_t pid = AvviaDallaFinestra(kLimitiBrevi);
  EXPECT_EQ(Attendi(pid, 120), 0) << LogUpdater();
  SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater());
  EXPECT_NE(Updater().find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos);
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == nuovo_);
  EXPECT_TRUE(LeggiTutto(Vecchio()) == vecchio_);
  EXPECT_NE(Log().find("Ripreso il comando Download Dati dopo l'aggiornamento del programma"), std::string::npos);
  DatiAggiornati();
  EXPECT_FALSE(Processi().empty());  // the window is still open
  // The window says that the update succeeded (its status bar; the log has the line too), once
  // the verdict is given.
  for (int i = 0; i < 500 && Log().find("Programma aggiornato alla versione v4.0.40") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(Log().find("Programma aggiornato alla versione v4.0.40"), std::string::npos);
  // The installed version is the program in use: the user presses "Download Dati" again, and a later
  // version is offered as to any run (the question of a new version), not refused as in a run the
  // updater started.
  if (::access("/usr/bin/xdotool", X_OK) == 0) {
    servizio_->Controllo("versionUpdater.txt", "4.0.41");
    const std::string finestra = Finestra("QorCarica", 10);
    ASSERT_NE(finestra, "");
    Xdotool("windowactivate --sync " + finestra);
    // The middle of the button, below the menu bar.
    ASSERT_TRUE(Xdotool("mousemove --window " + finestra + " 164 78 click 1"));
    const std::string domanda = Finestra("v4.0.41", 30);
    EXPECT_NE(domanda, "") << Log();
    EXPECT_EQ(Log().find("Avviato da Updater: nessun nuovo aggiornamento alla versione v4.0.41"), std::string::npos);
    // No: the window goes on with the version it has.
    if (!domanda.empty()) Xdotool("key --window " + domanda + " Escape");
    servizio_->Controllo("versionUpdater.txt", "4.0.40");
  }
  for (int p : Processi()) ::kill(p, SIGTERM);
  ASSERT_TRUE(Quiete());
  EXPECT_EQ(Cron(), 0);
  EXPECT_NE(Log().find("Versione v4.0.40 già installata"), std::string::npos);
}

// The updater killed at every change it makes to the trial's files as the window hands over (the
// moments counted as for a scheduled run), and, for the good version, while the new version runs
// its window's cycle (a slow archive). What the kill left running goes on by itself: a good
// version running in its window records itself as installed once it has made its whole cycle and
// run the trial's least time; a broken one crashes unwatched. The window is then closed and the
// next scheduled runs end with a working program that updates the data, the good version
// installed, the broken one recorded as failed.
TEST_F(ProvaInFinestra, UnUpdaterUccisoInOgniPassoDellaProvaInFinestra) {
  const std::string limiti = "8000,3600000,3600000,60000";
  std::vector<Momento> casi = Momenti([&](const std::vector<std::string>& ambiente) {
    const pid_t pid = AvviaDallaFinestra(limiti, ambiente);
    // A failed trial leaves the updater's window open once the version in use is started again.
    for (int i = 0; i < 3000 && ::waitpid(pid, nullptr, WNOHANG) == 0 &&
                    LogUpdater().find("Avviata di nuovo la versione in uso") == std::string::npos;
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    Attendi(pid, 30);
  });
  casi.push_back({true, 0, 0});  // in the new version's cycle
  InFigli(
      casi.size(),
      [&](size_t i) {
        return casi[i].k > 0 ? casi[i].Nome("ucciso") : std::string("versione buona, ucciso nel ciclo della sua finestra");
      },
      [&](size_t i) {
        const Momento& caso = casi[i];
        Prepara("caso" + std::to_string(i));
        Offerta(caso.buona);
        if (caso.k == 0) servizio_->Guasti("eod/* stallo 2000\n");
        const pid_t pid = AvviaDallaFinestra(limiti, caso.k > 0 ? Interrompi(caso.k) : std::vector<std::string>{});
        if (caso.k == 0) {
          for (int i = 0; i < 3000 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            const std::string log = Log();
            // The updater started the new version first: its log is the program's first.
            const size_t inizio = log.rfind("Start program at ");
            if (inizio != std::string::npos && log.find("Inizio ricerca aggiornamenti: ", inizio) != std::string::npos) {
              ::kill(pid, SIGKILL);
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
        EXPECT_EQ(Attendi(pid, 120), 128 + SIGKILL) << LogUpdater();
        // A new version that the record knows as started runs on under its own name and ends its
        // trial by itself, installing itself.
        const std::string prova = LeggiTutto(c_ + "/ProvaVersione.ini");
        const size_t programma = prova.find("\r\nPROGRAMMA=");
        const bool seguita = programma != std::string::npos &&
                             std::isdigit(static_cast<unsigned char>(prova[programma + 12]));
        for (int i = 0; i < 1200 && fs::exists(c_ + "/ProvaVersione.ini") && !Processi().empty(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (caso.k == 0) {
          EXPECT_TRUE(seguita) << prova;
        }
        if (caso.buona && seguita) {
          EXPECT_NE(Updater().find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos) << LogUpdater();
          EXPECT_FALSE(fs::exists(c_ + "/ProvaVersione.ini"));
          DatiAggiornati();
        }
        servizio_->Guasti("");
        for (int p : Processi()) ::kill(p, SIGTERM);
        ASSERT_TRUE(Quiete());
        FinisceBene(caso.buona);
      });
}

// Broken real builds offered from the window, with the real limits of the trial: one that crashes
// in its first cycle (at its first request to the service), one that crashes 15 s after its start,
// once its first cycle has ended well before, or while that cycle (a slow archive) is still under
// way. None is ever installed: each is recorded as failed, the old program comes back in its
// window, goes on with "Download Dati" and updates the data.
TEST_F(ProvaInFinestra, UnaVersioneCheSiInterrompeNonSiInstallaMai) {
  struct Caso {
    const char* nome;
    std::string file;
    const char* guasti;
    bool cicloPrima;  // its first cycle ends before the crash
  } casi[] = {
      {"si interrompe nel primo ciclo", Spoglia(PROGRAMMA_ROTTO_CICLO, "rotto_ciclo"), "", false},
      {"si interrompe 15 s dopo l'avvio, dopo il primo ciclo", Spoglia(PROGRAMMA_ROTTO_15S, "rotto_15s"), "", true},
      {"si interrompe 15 s dopo l'avvio, nel primo ciclo", Spoglia(PROGRAMMA_ROTTO_15S, "rotto_15s"),
       "eod/* stallo 25000\n", false},
  };
  InFigli(std::size(casi), [&](size_t i) { return std::string(casi[i].nome); }, [&](size_t i) {
    const Caso& caso = casi[i];
    Prepara("rotta" + std::to_string(i));
    rotto_ = LeggiTutto(caso.file);
    Offri(caso.file);
    servizio_->Guasti(caso.guasti);
    const pid_t pid = AvviaDallaFinestra();
    EXPECT_TRUE(AttendiRiga("Avviata di nuovo la versione in uso: ", 90)) << LogUpdater();
    servizio_->Guasti("");
    // The old program, back in its window, updates the data.
    for (int i = 0; i < 3000 && Log().find("Elaborazione file " + kArchivio + ".STT") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SCOPED_TRACE(Log() + "\n---- Updater.log ----\n" + LogUpdater());
    const std::string log = Log();
    const size_t secondo = log.find("Start program at ", log.find("Start program at ") + 1);
    EXPECT_EQ(log.substr(0, secondo).find("Fine ricerca aggiornamenti: ") != std::string::npos, caso.cicloPrima);
    EXPECT_NE(LogUpdater().find("si interrompe per un errore"), std::string::npos);
    EXPECT_NE(Updater().find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos);
    EXPECT_EQ(Updater().find("INSTALLATA"), std::string::npos);
    EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == vecchio_);
    EXPECT_FALSE(fs::exists(c_ + "/ProvaVersione.ini"));
    // (Its writes wait for a busy disk to flush them.)
    for (int i = 0; i < 3000 && (LeggiTutto(Ini()).find("eod=" + kArchivio) == std::string::npos ||
                                 fs::exists(c_ + "/" + kArchivio + ".STT"));
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DatiAggiornati();
    // The updater's window stays with its status until the user closes it; the program too.
    for (int p : Processi()) ::kill(p, SIGTERM);
    Attendi(pid, 30);
    ASSERT_TRUE(Quiete());
    // Never offered again.
    EXPECT_EQ(Cron(), 0);
    EXPECT_NE(Log().find("Aggiornamento alla versione v4.0.40 non riuscito in precedenza"), std::string::npos);
    EXPECT_NE(Updater().find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos);
  });
}

// ---- A small disk ----
//
// The program folder on a disk of its own (an ext4 image mounted through a loop device, which needs
// the super-user), through a whole update and the next day's run. Every run is "-agg" as cron
// starts it, its standard error (the mail) kept. Each time the disk is short, the mail names the
// disk space: what is needed, what is free, where, and which files may be removed; the test then
// removes just those, and the next run updates the data with status 0.
class AggiornamentoSuDiscoPiccolo : public AggiornamentoMancato {
 protected:
  void TearDown() override {
    if (!punto_.empty()) std::system(("umount -l " + Cita(punto_) + " 2>/dev/null").c_str());
    AggiornamentoMancato::TearDown();
  }
  // A new ext4 disk of the size, mounted at the folder.
  void Monta(const std::string& immagine, const std::string& punto, const std::string& dimensione) {
    fs::create_directories(punto);
    ASSERT_EQ(std::system(("truncate -s " + dimensione + " " + Cita(immagine) + " && mkfs.ext4 -q -F -m 0 " +
                           Cita(immagine) + " && mount -o loop " + Cita(immagine) + " " + Cita(punto))
                              .c_str()),
              0);
    punto_ = punto;
  }
  static uint64_t Liberi(const std::string& cartella) {
    struct statvfs sv;
    return ::statvfs(cartella.c_str(), &sv) == 0 ? static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize : 0;
  }
  // A file of its own blocks that leaves `liberi` bytes free on the disk of the folder.
  static void Riempi(const std::string& file, uint64_t liberi) {
    const uint64_t ora = Liberi(fs::path(file).parent_path().string());
    ASSERT_GT(ora, liberi);
    ASSERT_EQ(std::system(("fallocate -l " + std::to_string(ora - liberi) + " " + Cita(file)).c_str()), 0);
  }
  // The names that the mail's line for the archive says may be removed from the folder.
  std::vector<std::string> DaTogliere(const std::string& errori, const std::string& archivio) const {
    const size_t riga = errori.find("- spazio su disco insufficiente (EOD: " + archivio + ")");
    EXPECT_NE(riga, std::string::npos) << errori;
    const std::string segno = "; si possono togliere da " + c_ + " ";
    const size_t inizio = errori.find(segno, riga);
    EXPECT_NE(inizio, std::string::npos) << errori;
    if (riga == std::string::npos || inizio == std::string::npos) return {};
    std::string elenco = errori.substr(inizio + segno.size());
    elenco = elenco.substr(0, elenco.find(" ("));
    for (size_t p; (p = elenco.find(" e ")) != std::string::npos;) elenco.replace(p, 3, ", ");
    std::vector<std::string> nomi;
    for (size_t p = 0; p <= elenco.size();) {
      const size_t virgola = std::min(elenco.find(", ", p), elenco.size());
      nomi.push_back(elenco.substr(p, virgola - p));
      p = virgola + 2;
    }
    return nomi;
  }
  // One run: its status, once the programs it started have ended; its mail in errori.
  int Corsa(std::string& errori, size_t sessioni) const {
    const int esito = Esegui();
    EXPECT_TRUE(AttendiSessioni(sessioni));
    errori = LeggiTutto(Errori());
    return esito;
  }

  std::string punto_;
};

TEST_F(AggiornamentoSuDiscoPiccolo, LaPostaNominaLoSpazioEDopoAverloLiberatoIDatiSiAggiornano) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a loop device and a mount)";
  const std::string programma = base_ + "/disco/programma";
  Monta(base_ + "/disco.img", programma, "320M");
  ASSERT_NO_FATAL_FAILURE(Prepara("disco"));
  ASSERT_EQ(c_, programma);
  const std::string vecchio = LeggiTutto(PROGRAMMA_ESEGUIBILE);
  const std::string nuovo = vecchio + kMarchio;
  ScriviTutto(base_ + "/nuovo/" + nome_, nuovo);
  servizio_->Controllo("eseguibile.txt", "nome=" + nome_ + "\nfile=" + base_ + "/nuovo/" + nome_ + "\ndopo=4.0.39\n");
  // An earlier day's backup fills the disk up to 40 MB free: too little for the new version, its
  // backup and the room of the data update (some 171 MB), and for the day's archive with that room.
  Riempi(c_ + "/" + nome_ + "_20240101", 40u << 20);
  std::string errori;
  size_t sessioni = 0;

  // Day 1: nothing downloaded, nothing installed, the data not updated; the mail says why, twice.
  EXPECT_EQ(Corsa(errori, ++sessioni), 1) << Log();
  SCOPED_TRACE(errori + "\n---- log ----\n" + Log() + "\n---- Updater.log ----\n" + LogUpdater());
  EXPECT_NE(errori.find("Updater: aggiornamento di " + nome_ + " alla versione v4.0.40 non riuscito: spazio su disco "
                        "insufficiente per la nuova versione: servono "),
            std::string::npos);
  EXPECT_NE(errori.find(" in " + c_ + " e ne restano liberi 40 MB; si possono togliere da " + c_ + " " + nome_ +
                        "_20240101 ("),
            std::string::npos);
  EXPECT_NE(errori.find("l'aggiornamento sarà riprovato al prossimo avvio di "), std::string::npos);
  // Refused before anything was written: the disk is short of the room to be left free, not full.
  EXPECT_NE(errori.find("- spazio su disco insufficiente (EOD: " + kArchivio + ".zip): servono 64 MB in " + c_ +
                        ", compresi 64 MB da lasciare liberi per l'aggiornamento dei dati, e ne restano liberi 40 MB; "
                        "si possono togliere da " + c_ + " " + nome_ + "_20240101 ("),
            std::string::npos);
  EXPECT_EQ(errori.find("non ricevuto per intero"), std::string::npos);
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == vecchio);
  EXPECT_EQ(LeggiTutto(Ini()).find("eod=" + kArchivio), std::string::npos);
  EXPECT_EQ(LeggiTutto(c_ + "/Updater.ini").find("FALLITA"), std::string::npos);
  EXPECT_EQ(servizio_->LeggiControllo("eseguibile_scaricato.txt"), "");

  // What the mail names removed, the next run installs the new version, whose cycle updates the data.
  for (const std::string& nome : DaTogliere(errori, kArchivio + ".zip")) EXPECT_TRUE(fs::remove(c_ + "/" + nome)) << nome;
  EXPECT_EQ(Corsa(errori, ++sessioni), 0) << errori << Log() << LogUpdater();
  EXPECT_EQ(SenzaAvvisoChiave(errori), "");
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == nuovo);
  DatiAggiornati();

  // Day 2: the data grew, and the disk is short again, by less than the program's size. The archive
  // is refused, and the mail names the copies the update left; once they are removed, the next run
  // updates the data.
  const std::string giorno2 = "20240103A";
  ScriviFileAggiornamento(cartella_ + "/fonti/" + giorno2 + ".STT",
                          {"T1,x,03/01/2024,100,102,99,101,1000,0,100,100"});
  ASSERT_TRUE(Comprimi(cartella_ + "/fonti", {giorno2 + ".STT"}, kCodice,
                       cartella_ + "/servizio/eod/" + giorno2 + ".zip"));
  Riempi(c_ + "/dati/crescita", kRiservaSpazio - fs::file_size(c_ + "/" + nome_ + ".old") / 2);
  EXPECT_EQ(Corsa(errori, ++sessioni), 1) << Log();
  std::vector<std::string> togliere = DaTogliere(errori, giorno2 + ".zip");
  std::sort(togliere.begin(), togliere.end());
  std::time_t t = std::time(nullptr);
  std::tm g{};
  localtime_r(&t, &g);
  char oggi[16];
  std::strftime(oggi, sizeof oggi, "%Y%m%d", &g);
  EXPECT_EQ(togliere, (std::vector<std::string>{nome_ + ".old", nome_ + "_" + oggi})) << errori;
  EXPECT_EQ(LeggiTutto(Ini()).find("eod=" + giorno2), std::string::npos);
  for (const std::string& nome : togliere) EXPECT_TRUE(fs::remove(c_ + "/" + nome)) << nome;
  EXPECT_EQ(Corsa(errori, ++sessioni), 0) << errori << Log();
  EXPECT_EQ(errori, "");
  EXPECT_NE(LeggiTutto(Ini()).find("eod=" + giorno2), std::string::npos) << LeggiTutto(Ini());
  EXPECT_TRUE(LeggiTutto(c_ + "/" + nome_) == nuovo);
}


}  // namespace
