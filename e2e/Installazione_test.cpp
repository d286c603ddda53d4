// The install step as a user runs it: "cmake --install <build> --prefix <folder>" into a temporary
// program folder (its path with a space), then the installed Programma's automatic run in that
// folder against the local data service, with nothing but the installation values written by
// hand: the work folder is the program folder, the settings file is made by the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/EOD_Master.h"
#include "services/Conversioni.h"
#include "services/Stato.h"
#include "e2e/ProvaE2E.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "INST4711";
const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

std::string Cita(const std::string& t) { return "'" + t + "'"; }

// Every key the programs read from Installazione.ini.
const std::vector<std::string> kChiaviInstallazione = {
    "CodiceUtente",  "ElencoModuli",  "HTTPUrlServer1",   "HTTPUrlServer2", "DestinatarioNotifiche",
    "ChiaveCodifica", "HTTPUrlLog",   "UrlVerificaConnessione", "UrlSitoFornitore", "UrlDocumenti",
    "UrlServerFondi", "UrlServizio1",  "NomeServizio1", "UrlServizio2",     "NomeServizio2",  "UrlServizio3",
    "NomeServizio3", "UrlServizio4",  "NomeServizio4"};

// The files of the folder whose name is Installazione.ini in any letter case.
std::vector<std::string> FileInstallazione(const std::string& cartella) {
  std::vector<std::string> r;
  for (const auto& v : fs::directory_iterator(cartella)) {
    std::string n = v.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == "installazione.ini") r.push_back(v.path().filename().string());
  }
  return r;
}

class CartellaInstallata : public ProvaE2E {
 protected:
  CartellaInstallata() : ProvaE2E("installa-", 'I') {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
    cartella_ = base_ + "/Programma installato";
  }

  // Runs the install step into the program folder; True when it succeeded (its output is in
  // <base>/install.txt).
  bool Installa() const {
    const std::string comando = Cita(CMAKE_ESEGUIBILE) + " --install " + Cita(CARTELLA_BINARI) + " --prefix " +
                                Cita(cartella_) + " > " + Cita(base_ + "/install.txt") + " 2>&1";
    return std::system(comando.c_str()) == 0;
  }
  std::string P(const std::string& nome) const { return cartella_ + "/" + nome; }
  std::string Log() const { return LeggiTutto(P("Programma.log")); }

  // "Programma -agg" of the folder; while another process of this user named Programma runs (a
  // program of the same name counts as a second instance and ends at once), it is started again.
  // Its standard error goes to <base>/stderr.txt.
  int Esegui() const {
    int esito = -1;
    for (int prova = 0; prova < 60; ++prova) {
      const size_t prima = Log().size();
      esito = AttendiProgramma(AvviaProgrammaAutomatico(cartella_, "Programma", base_ + "/stderr.txt"));
      if (esito != 1 || Log().find("Un'istanza di Programma", prima) == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return esito;
  }

  std::string cartella_;
};

TEST_F(CartellaInstallata, LaCartellaHaIProgrammiLeRisorseELEsempioDiInstallazione) {
  ASSERT_TRUE(Installa()) << LeggiTutto(base_ + "/install.txt");
  EXPECT_EQ(::access(cartella_.c_str(), W_OK), 0) << "the program folder must stay writable";

  std::string programmi = PROGRAMMI_INSTALLATI;
  for (size_t a = 0; a <= programmi.size();) {
    size_t b = programmi.find(',', a);
    if (b == std::string::npos) b = programmi.size();
    const std::string nome = programmi.substr(a, b - a);
    struct stat st {};
    ASSERT_EQ(::stat(P(nome).c_str(), &st), 0) << nome << " not installed";
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && (st.st_mode & S_IWUSR)) << nome;
    a = b + 1;
  }
  for (const char* nome : {"Logo.gif", "fine.wav"})
    EXPECT_EQ(LeggiTutto(P(nome)), LeggiTutto(std::string(CARTELLA_SORGENTI) + "/risorse/cartella_programma/" + nome))
        << nome;

  // The example: readable by the user only, its section there, every key described but none set.
  struct stat st {};
  ASSERT_EQ(::stat(P("Installazione.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string esempio = LeggiTutto(P("Installazione.ini"));
  EXPECT_NE(esempio.find("\n[INSTALLAZIONE]"), std::string::npos);
  for (const std::string& chiave : kChiaviInstallazione)
    EXPECT_NE(esempio.find("\n;" + chiave + "="), std::string::npos) << chiave << " not described";
  for (const std::string& riga : DividiRighe(esempio))
    EXPECT_TRUE(riga.empty() || riga[0] == ';' || riga[0] == '[') << "a value is set: " << riga;
}

// A folder that already has its installation values keeps them, whatever the letter case of the
// file's name, while the programs are replaced.
TEST_F(CartellaInstallata, InstallareDiNuovoNonSostituisceInstallazioneIni) {
  for (const std::string nome : {"Installazione.ini", "installazione.INI"}) {
    SCOPED_TRACE(nome);
    fs::remove_all(cartella_);
    fs::create_directories(cartella_);
    const std::string propri = "[INSTALLAZIONE]\r\nCodiceUtente=PROPRIO\r\n";
    ScriviTutto(P(nome), propri);
    ::chmod(P(nome).c_str(), 0600);
    ScriviTutto(P("Programma"), "vecchio");
    ASSERT_TRUE(Installa()) << LeggiTutto(base_ + "/install.txt");
    EXPECT_EQ(LeggiTutto(P(nome)), propri);
    EXPECT_EQ(FileInstallazione(cartella_), std::vector<std::string>{nome});
    EXPECT_EQ(LeggiTutto(P("Programma")), LeggiTutto(PROGRAMMA_ESEGUIBILE));
  }
}

// The example as installed sets nothing: the run fails, and the log names what is missing.
TEST_F(CartellaInstallata, ConLEsempioNonCompilatoLaCorsaFallisceEIlLogDiceCosaManca) {
  ASSERT_TRUE(Installa()) << LeggiTutto(base_ + "/install.txt");
  EXPECT_EQ(Esegui(), 1);
  const std::string log = Log();
  for (const char* chiave : {"CodiceUtente", "ElencoModuli", "HTTPUrlServer1", "HTTPUrlServer2", "ChiaveCodifica"})
    EXPECT_NE(log.find(std::string("Installazione.ini: manca il valore ") + chiave), std::string::npos) << chiave;
  // Every value the cycle needs, named at once, and no cycle without them.
  EXPECT_NE(log.find("Installazione.ini: mancano i valori CodiceUtente, ElencoModuli, HTTPUrlServer1, HTTPUrlServer2, "
                     "DestinatarioNotifiche, ChiaveCodifica: ciclo di download non eseguito"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Nessun server disponibile"), std::string::npos) << log;
}

// The installed program updates its folder from the local data service: an end-of-day archive
// that creates a folder of three securities and an intraday archive of one security, both of
// yesterday (a module without a stored key starts five days back).
TEST_F(CartellaInstallata, IlProgrammaInstallatoSiAggiornaDalServizioLocale) {
  const auto ieri = std::chrono::system_clock::now() - std::chrono::hours(24);
  const std::time_t t = std::chrono::system_clock::to_time_t(ieri);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char giorno[16], data[16];
  std::strftime(giorno, sizeof giorno, "%Y%m%d", &tm);
  std::strftime(data, sizeof data, "%d/%m/%Y", &tm);
  const std::string chiave = std::string(giorno) + "A";

  Stato().ChiaveCodifica = kChiave;
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  std::vector<std::string> eod = {"*/CREAT/*,AZIONI"};
  for (int n = 1; n <= 3; ++n) {
    const std::string c = std::to_string(100 + n);
    eod.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + data + ",AZIONI");
    eod.push_back("T" + std::to_string(n) + ",x," + data + "," + c + "," + c + "," + c + "," + c + ",1000,0," + c + "," + c);
  }
  ScriviFileAggiornamento(fonti + "/" + chiave + ".STT", eod);
  ScriviFileHEX(fonti + "/" + chiave + ".HEX",
                {"TITOLO;INTRA1;INTRADAY 1;1", std::string("BARRA;") + giorno + ";0900;10;11;9;10;500",
                 std::string("BARRA;") + giorno + ";0901;10;12;10;11;500"});
  const std::string servizio = base_ + "/servizio";
  ASSERT_TRUE(Comprimi(fonti, {chiave + ".STT"}, kCodice, servizio + "/eod/" + chiave + ".zip"));
  ASSERT_TRUE(Comprimi(fonti, {chiave + ".HEX"}, kCodice, servizio + "/int/" + chiave + ".zip"));
  ServizioLocale s(servizio);
  ASSERT_GT(s.Porta(), 0);
  s.Controllo("version.txt", "400");

  ASSERT_TRUE(Installa()) << LeggiTutto(base_ + "/install.txt");
  ScriviInstallazione(cartella_, s, kCodice, "eod,int", kChiave);
  const std::string valori = LeggiTutto(P("Installazione.ini"));

  ASSERT_EQ(Esegui(), 0) << Log();
  // A successful run, as cron starts it, writes nothing on standard error but, the key new, the
  // notice of its letters that the files do not prove.
  const std::string errori = LeggiTutto(base_ + "/stderr.txt");
  EXPECT_NE(errori, SenzaAvvisoChiave(errori));
  EXPECT_EQ(SenzaAvvisoChiave(errori), "");
  EXPECT_NE(Log().find("Fine processo di aggiornamento"), std::string::npos);
  EXPECT_EQ(LeggiTutto(P("Installazione.ini")), valori);
  // The settings file beside the program, with the modules' keys.
  const std::string ini = LeggiTutto(P("Programma.ini"));
  EXPECT_NE(ini.find("eod=" + chiave), std::string::npos) << ini;
  EXPECT_NE(ini.find("int=" + chiave), std::string::npos) << ini;

  // The end-of-day database below the work folder, the program folder itself.
  Stato().TCartella = cartella_;
  ASSERT_TRUE(LeggiTuttiMasters());
  bool azioni = false;
  for (int32_t m = 1; m <= NumCartelle(); ++m)
    if (Cartelle()[m].Nome == "AZIONI") {
      azioni = true;
      EXPECT_EQ(Cartelle()[m].Testata.NumeroVoci, 3);
    }
  EXPECT_TRUE(azioni);
  // The intraday store and its text store, one-minute bars.
  EXPECT_TRUE(fs::is_regular_file(P("Intra/1/MASTER")));
  EXPECT_EQ(DividiRighe(LeggiTutto(P("IntraTXT/1/INTRADAY 1.txt"))).size(), 2u);
}

}  // namespace
