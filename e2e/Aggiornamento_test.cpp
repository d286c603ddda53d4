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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/Codifica.h"
#include "services/Stato.h"
#include "tests/support/ServizioLocale.h"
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

class Aggiornamento : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modello = (fs::temp_directory_path() / "e2e-agg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modello.data()), nullptr);
    base_ = modello;
    // A name of our own: no other test's program counts as a running copy of it.
    nome_ = ("A" + std::to_string(::getpid()) + "Prg").substr(0, 15);
    Stato().ChiaveCodifica = kChiave;
  }
  void TearDown() override {
    servizio_.reset();
    std::error_code ec;
    if (!std::getenv("E2E_TIENI")) fs::remove_all(base_, ec);
  }

  std::string base_, nome_;
  std::unique_ptr<ServizioLocale> servizio_;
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
  int stato = 0;
  ASSERT_EQ(::waitpid(pid, &stato, 0), pid);
  const std::string log = c + "/" + nome_ + ".log";
  ASSERT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << DaWindows1252(LeggiTutto(log));

  // The updater and the restarted program run detached: their logs tell when they are done.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < limite &&
         (Conta(LeggiTutto(log), "  -->  End session") < 1 || !fs::exists(segnale)))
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
  EXPECT_FALSE(fs::exists(c + "/" + nome_ + ".tmp"));
  EXPECT_NE(righeUpdater.find("Connesso: LAN"), std::string::npos);
  EXPECT_NE(righeUpdater.find("Nuova versione avviata: " + c + "/" + nome_ + " -agg \"" + opzione + "\""),
            std::string::npos);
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

}  // namespace
