// Tests of the start-up, the settings, the main window and the image button. The program itself is
// started as a child process in a temporary program folder for the automatic-run cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QDialog>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>

#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/FileIni.h"
#include "services/mInterfaccia.h"
#include "services/Riepilogo.h"
#include "services/Stato.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "services/mRegistro.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "ui/Form1.h"
#include "ui/CartellaDiLavoro.h"
#include "ui/Impostazioni.h"
#include "ui/mAlbero.h"
#include "ui/mMain.h"
#include "ui/ucButton.h"
#include "update/ChiaveProvata.h"

namespace fs = std::filesystem;

namespace {

// Answers questions from a script and records them.
class DomandeFinte : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string& testo) override {
    domande.push_back(titolo + "|" + testo);
    return si;
  }
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio) override {
    messaggi.push_back(titolo + "|" + testo);
  }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    ++testiChiesti;
    return risposta;
  }
  bool si = true;
  int testiChiesti = 0;
  std::optional<std::string> risposta;
  std::vector<std::string> domande, messaggi;
};

std::vector<std::string> Righe(const std::string& byte) {
  std::string t = DaWindows1252(byte);
  std::vector<std::string> r;
  size_t i = 0;
  while (i < t.size()) {
    size_t f = t.find("\r\n", i);
    if (f == std::string::npos) f = t.size();
    r.push_back(t.substr(i, f - i));
    i = f + 2;
  }
  return r;
}

class FinestraProva : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ImpostaDomande(&domande);
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([this](int e) { esito = e; });
  }
  void TearDown() override {
    form.reset();
    CartellaProva::TearDown();
  }
  DomandeFinte domande;
  std::unique_ptr<Form1> form;
  std::optional<int> esito;
};

}  // namespace

// ---- Command line ----

TEST(FiltraAgg, OpzioniComeArgomentiInteri) {
  struct Caso {
    const char* riga;
    bool agg, setup;
    const char* exe;
    std::vector<std::string> ignoti;
  } casi[] = {
      {"", false, false, "", {}},
      {"-agg", true, false, "", {}},
      {"-AGG", true, false, "", {}},
      {"\"-agg\"", true, false, "", {}},
      {"-aggiorna", false, false, "", {"-aggiorna"}},
      {"x-agg", false, false, "", {"x-agg"}},
      {"-setup", false, true, "", {}},
      {"-setupx", false, false, "", {"-setupx"}},
      {"-agg -setup", true, true, "", {}},
      {"-exe=\"/opt/Tools/Run\"", false, false, "/opt/Tools/Run", {}},
      {"-EXE=/opt/Tools/Run", false, false, "/opt/Tools/Run", {}},
      {"-exe= \"/opt/Due Parole/Run\" -agg", true, false, "/opt/Due Parole/Run", {}},
      {"-exe=\"/opt/Run -agg\"", false, false, "/opt/Run -agg", {}},
      {"-exe=\"/opt/Run", false, false, "/opt/Run", {}},
      {"-exe=", false, false, "", {}},
      {"-exe= -agg", true, false, "", {}},
      {"-exex=/x", false, false, "", {"-exex=/x"}},
      {"-ag -agg Altro", true, false, "", {"-ag", "Altro"}},
  };
  for (const Caso& c : casi) {
    Stato() = StatoProgramma{};
    Stato().ProgrammaDaAvviare = "vecchio";
    std::vector<std::string> ignoti;
    EXPECT_EQ(FiltraAgg(std::string(c.riga), &ignoti), c.agg) << c.riga;
    EXPECT_EQ(Stato().ModalitaSetup, c.setup) << c.riga;
    EXPECT_EQ(Stato().ProgrammaDaAvviare, c.exe) << c.riga;
    EXPECT_EQ(ignoti, c.ignoti) << c.riga;
  }
}

// ---- The program as a child process ----

// Each test runs its own executable name, so that tests running side by side never see each
// other as a second instance.
class ProgrammaAvviato : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    nome_ = "Prog" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    nome_ = nome_.substr(0, 15);  // the process name the kernel keeps
  }
  std::string Eseguibile() const { return P(nome_); }
  // Runs a copy of the program in the temporary folder with no display; the exit status.
  // ambiente: further arguments of env ("-u USER", "NAME=value").
  int Esegui(const std::string& argomenti, const std::string& ambiente = "") {
    std::error_code ec;
    fs::copy_file(PROGRAMMA_ESEGUIBILE, Eseguibile(), fs::copy_options::overwrite_existing, ec);
    std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY " + ambiente +
                      " QT_QPA_PLATFORM=offscreen timeout 60 '" + Eseguibile() + "' " + argomenti + " >/dev/null 2>&1";
    int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  std::vector<std::string> RigheProgramma() const { return Righe(LeggiTutto(P(nome_ + ".log"))); }
  std::string Ini() const { return P(nome_ + ".ini"); }
  std::string nome_;
};

TEST_F(ProgrammaAvviato, AvvioAutomaticoSenzaSchermoFinisceConLeSueRighe) {
  // No data service is set up: the cycle finds no server, so the run ends with status 1.
  ASSERT_EQ(Esegui("-agg"), 1);
  auto r = RigheProgramma();
  ASSERT_GE(r.size(), 8u);
  EXPECT_EQ(r[0], " ");
  EXPECT_EQ(r[1].rfind("Start program at ", 0), 0u) << r[1];
  EXPECT_NE(r[1].find(" v"), std::string::npos);
  std::vector<std::string> attese = {"Cartella di lavoro: " + cartella_, "Cartella programma: " + cartella_,
                                     "Avvio programma in modalità invisibile...", "Modalità automatica (-agg)"};
  size_t da = 2;
  for (const std::string& a : attese) {
    auto it = std::find(r.begin() + da, r.end(), a);
    ASSERT_NE(it, r.end()) << a;
    da = it - r.begin() + 1;
  }
  EXPECT_NE(r[r.size() - 2].find("  -->  End session"), std::string::npos) << r[r.size() - 2];
  EXPECT_EQ(r.back(), " ");
  // The settings were saved, readable by the user only.
  struct stat st;
  ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProgrammaAvviato, UnAvvioConFinestraNascostaEAutomaticoAncheConUnoSchermo) {
  // A display is there (the offscreen platform stands in for it) and no option is given: only the
  // request for a hidden window, as the updater makes it, turns the run into an automatic one,
  // which ends by itself (status 1: no server is set up).
  std::error_code ec;
  fs::copy_file(PROGRAMMA_ESEGUIBILE, Eseguibile(), fs::copy_options::overwrite_existing, ec);
  std::string cmd = "cd / && env -u WAYLAND_DISPLAY DISPLAY=:99 QT_QPA_PLATFORM=offscreen QRVA_FINESTRA=nascosta "
                    "timeout 60 '" + Eseguibile() + "' >/dev/null 2>&1";
  int r = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(r));
  EXPECT_EQ(WEXITSTATUS(r), 1);
  auto righe = RigheProgramma();
  for (const char* attesa : {"Avvio programma in modalità invisibile...", "Modalità automatica (-agg)"})
    EXPECT_NE(std::find(righe.begin(), righe.end(), attesa), righe.end()) << attesa;
  ASSERT_GE(righe.size(), 2u);
  EXPECT_NE(righe[righe.size() - 2].find("  -->  End session"), std::string::npos);
}

// A mistyped option, with or without a display, automatic or not: logged, and the run ends at
// once, before any window or cycle.
TEST_F(ProgrammaAvviato, UnArgomentoSconosciutoFinisceSubito) {
  for (const char* argomenti : {"-ag", "-agg -ag", "-setup -ag"}) {
    for (const char* schermo : {"", "DISPLAY=:99"}) {
      fs::remove(P(nome_ + ".log"));
      EXPECT_EQ(Esegui(argomenti, schermo), 1) << argomenti << schermo;
      auto r = RigheProgramma();
      ASSERT_GE(r.size(), 2u);
      EXPECT_EQ(r.back(), "Argomento sconosciuto: -ag");
      EXPECT_EQ(r[r.size() - 2].rfind("Start program at ", 0), 0u);
    }
  }
}

TEST_F(ProgrammaAvviato, UnPassoDiAvvioFallitoFinisceConEsito1) {
  struct Caso {
    const char* ini;
    bool sequenzaUscita;
  } casi[] = {
      {"[GEN]\r\nADR=\r\n", false},          // Main: ends at once, error description only
      {"[GEN]\r\nInattivita=abc\r\n", true},  // one-time work of the window: the exit sequence
  };
  for (const Caso& c : casi) {
    ScriviTutto(Ini(), c.ini);
    fs::remove(P(nome_ + ".log"));
    EXPECT_EQ(Esegui("-agg"), 1) << c.ini;
    auto r = RigheProgramma();
    bool fine = !r.empty() && r.size() >= 2 && r[r.size() - 2].find("End session") != std::string::npos;
    EXPECT_EQ(fine, c.sequenzaUscita) << c.ini;
  }
}

TEST_F(ProgrammaAvviato, SenzaVariabiliDiUtenteIlNomeEQuelloDelNumeroDUtente) {
  // A start by cron or systemd may set none of USERNAME, USER and LOGNAME: the account of the user
  // id names the user, so the run is no authority-mode run (idle priority, no first histories).
  Esegui("-agg", "-u USERNAME -u USER -u LOGNAME");
  auto r = RigheProgramma();
  ASSERT_NE(std::find(r.begin(), r.end(), "Modalità automatica (-agg)"), r.end());
  EXPECT_EQ(std::find(r.begin(), r.end(), "Authority mode..."), r.end());
  EXPECT_EQ(std::find(r.begin(), r.end(), "Priorità processo impostata su livello 0"), r.end());
}

TEST_F(ProgrammaAvviato, SecondaIstanzaFinisceSenzaSalvare) {
  std::error_code ec;
  fs::copy_file(PROGRAMMA_ESEGUIBILE, Eseguibile(), fs::copy_options::overwrite_existing, ec);
  pid_t primo = fork();
  if (primo == 0) {
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(Eseguibile().c_str(), nome_.c_str(), (char*)nullptr);
    _exit(127);
  }
  for (int i = 0; i < 100 && LeggiTutto(P(nome_ + ".log")).find("Cartella programma") == std::string::npos; ++i)
    usleep(50000);
  fs::remove(Ini());
  int esito = Esegui("-agg");
  kill(primo, SIGTERM);
  waitpid(primo, nullptr, 0);
  EXPECT_EQ(esito, 1);
  auto r = RigheProgramma();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back(), nome_ + ": Un'istanza di " + nome_ + " è già attiva, controllare");
  EXPECT_FALSE(fs::exists(Ini()));
}

// The program against the local data service: a program folder with its installation, its
// settings (one end-of-day module), a registry of its own that has seen the first installation,
// and a fake crontab first on PATH, so that a setup run registers its jobs there.
class ProgrammaConServizio : public ProgrammaAvviato {
 protected:
  static constexpr const char* kCodice = "PR0V4";
  static constexpr const char* kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
  void SetUp() override {
    ProgrammaAvviato::SetUp();
    servizio = std::make_unique<ServizioLocale>(P("servizio"));
    ASSERT_GT(servizio->Porta(), 0);
    servizio->Controllo("version.txt", "400");
    ScriviTutto(P("Installazione.ini"), std::string("[INSTALLAZIONE]\r\nCodiceUtente=") + kCodice +
                                            "\r\nElencoModuli=eod\r\nHTTPUrlServer1=" + servizio->Server1() +
                                            "\r\nHTTPUrlServer2=" + servizio->Server2() +
                                            "\r\nDestinatarioNotifiche=prova@localhost\r\nChiaveCodifica=" + kChiave +
                                            "\r\n");
    ::chmod(P("Installazione.ini").c_str(), 0600);
    fs::create_directories(P("dati"));
    ScriviTutto(Ini(), "[GEN]\r\nRAvaduvad=" + P("dati") + "\r\n[MODULI]\r\neod=20240101A\r\n");
    ScriviTutto(P("config/QRVA/registry"), "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK\r\n");
    const std::string tab = "'" + P("tab") + "'";
    ScriviTutto(P("bin/crontab"), "#!/bin/sh\nif [ \"$1\" = -l ]; then\n  [ -f " + tab + " ] && exec cat " + tab +
                                      "\n  echo 'no crontab for prova' >&2; exit 1\nfi\ncat > " + tab + "\n");
    ::chmod(P("bin/crontab").c_str(), 0755);
  }
  // Publishes the text update file of these plain lines as the module's archive of that key.
  void Pubblica(const std::string& chiave, const std::vector<std::string>& righe) {
    Stato().ChiaveCodifica = kChiave;
    fs::create_directories(P("fonti"));
    ScriviFileAggiornamento(P("fonti/" + chiave + ".STT"), righe);
    fs::create_directories(servizio->radice + "/eod");
    const std::string comando = "cd '" + P("fonti") + "' && zip -q -P " + kCodice + " '" + servizio->radice +
                                "/eod/" + chiave + ".zip' " + chiave + ".STT";
    ASSERT_EQ(std::system(comando.c_str()), 0);
  }
  int EseguiConServizio(const std::string& argomenti) {
    return Esegui(argomenti, "XDG_CONFIG_HOME='" + P("config") + "' PATH='" + P("bin") + ":/usr/bin:/bin'");
  }
  std::unique_ptr<ServizioLocale> servizio;
};

// A line that can never be applied is passed over and reported to the service's error script; the
// rest of the file is applied, the file is gone (no later run meets the line again) and the run
// ends as failed.
// With the key proven (a damaged line then never holds the files).
TEST_F(ProgrammaConServizio, UnaRigaErrataMandaLaSegnalazioneDErroreEIlFileSiApplica) {
  ProvaChiave provata(kChiave);
  provata.ProvaTutta();
  ScriviTutto(Ini(), LeggiTutto(Ini()) + "[EOD]\r\nChiaveProvata=" + provata.Valore() + "\r\n");
  Pubblica("20240102A", {"*/CREAT/*,AZIONI", "*/PRUNE/*X,1,2,3,4"});  // PRUNE with one field too many
  EXPECT_EQ(EseguiConServizio("-agg"), 1);
  const std::string inizio = "Errore (8762) in ElaboraFile: Riga 2 di " + P("20240102A.STT") + " non applicabile (";
  const std::string fine = "), tralasciata: */PRUNE/*X,1,2,3,4";
  std::string attesa;
  for (const std::string& r : RigheProgramma())
    if (r.rfind(inizio, 0) == 0 && r.size() > fine.size() && r.compare(r.size() - fine.size(), fine.size(), fine) == 0)
      attesa = r;
  ASSERT_FALSE(attesa.empty()) << testing::PrintToString(RigheProgramma());
  // The report reached the service's error script, subject and body naming the line, with the
  // account code.
  const std::string errori = servizio->LeggiControllo("errori.txt");
  EXPECT_NE(errori.find("oggetto=" + attesa + "\rv"), std::string::npos) << errori;
  EXPECT_NE(errori.find("body=" + attesa + "\rv"), std::string::npos) << errori;
  EXPECT_NE(errori.find(std::string("abi=") + kCodice + "\n"), std::string::npos) << errori;
  EXPECT_FALSE(fs::exists(P("20240102A.STT")));
  EXPECT_TRUE(fs::exists(P("dati/AZIONI/MASTER")));
}

TEST_F(ProgrammaConServizio, SetupSenzaSchermoEUnaCorsaAutomatica) {
  Pubblica("20240102A", {"*/CREAT/*,AZIONI", "*/INSER/*T1,TITOLO 1,D,02/01/2024,AZIONI",
                         "T1,x,02/01/2024,10,11,9,10,1000,0,10,10"});
  EXPECT_EQ(EseguiConServizio("-setup"), 0);
  auto r = RigheProgramma();
  for (const char* riga : {"Avvio programma in modalità invisibile...", "Setup mode activated...",
                           "Aggiunto task automatico per le ore 09:15:00"})
    EXPECT_NE(std::find(r.begin(), r.end(), riga), r.end()) << riga;
  EXPECT_EQ(std::find(r.begin(), r.end(), "Modalità automatica (-agg)"), r.end());
  // [GEN] MW is 1 by default: the run ends by opening the market watch instead of its end notice,
  // and the watch writes its list when the program ends.
  EXPECT_EQ(std::find(r.begin(), r.end(), "OK: Aggiornamento completato"), r.end());
  EXPECT_TRUE(LeggiTutto(P("MW.ini")).starts_with("[TITOLO]\r\nTICKER1="));
  EXPECT_FALSE(fs::exists(P("20240102A.STT")));
  EXPECT_NE(LeggiTutto(P("tab")).find("15 9 * * * "), std::string::npos);
}

// The first-install histories are offered to each work folder once, on the first cycle that can
// offer them: a run that fails before (no module) leaves the marker unwritten, so the next run
// offers them; another work folder of the same user is offered them again.
TEST_F(ProgrammaConServizio, GliStoriciSiOffronoUnaVoltaAOgniCartellaDiLavoro) {
  fs::remove_all(P("config"));
  const std::string installazione = LeggiTutto(P("Installazione.ini"));
  // Without a display the question is logged with its answer.
  const std::string offerta = "Domanda senza schermo: Download storici: ";
  auto offerti = [&] {
    for (const std::string& r : RigheProgramma())
      if (r.rfind(offerta, 0) == 0) return true;
    return false;
  };
  struct Passo {
    const char* cosa;
    std::string moduli;   // ElencoModuli
    std::string lavoro;   // the work folder
    bool offerti;         // the run offered the histories
  } passi[] = {
      {"no module", "", "dati", false},
      {"the first cycle that can", "eod", "dati", true},
      {"the same folder again", "eod", "dati", false},
      {"another work folder", "eod", "dati2", true},
      {"the first folder once more", "eod", "dati", false},
  };
  for (const Passo& p : passi) {
    SCOPED_TRACE(p.cosa);
    std::string ini = installazione;
    ini.replace(ini.find("ElencoModuli=eod"), 16, "ElencoModuli=" + p.moduli);
    ScriviTutto(P("Installazione.ini"), ini);
    fs::create_directories(P(p.lavoro));
    ScriviTutto(Ini(), "[GEN]\r\nRAvaduvad=" + P(p.lavoro) + "\r\n[MODULI]\r\neod=20240101A\r\n");
    fs::remove(P(nome_ + ".log"));
    EseguiConServizio("-agg");
    EXPECT_EQ(offerti(), p.offerti) << testing::PrintToString(RigheProgramma());
    ::setenv("XDG_CONFIG_HOME", P("config").c_str(), 1);
    EXPECT_EQ(StoriciPrimaOffertiA(P(p.lavoro)), !p.moduli.empty());
  }
  EXPECT_TRUE(StoriciPrimaOffertiA(P("dati2")));
}

// ---- Settings ----

class Impostazioni : public FinestraProva {};

TEST_F(Impostazioni, SenzaFileValoriPredefiniti) {
  LeggiINI(*form);
  EXPECT_EQ(Stato().TCartella, cartella_);
  EXPECT_EQ(Stato().CartellaIntra, cartella_ + "/Intra");
  EXPECT_EQ(Stato().CartellaIntraTXT, cartella_ + "/IntraTXT");
  EXPECT_TRUE(form->Spuntata("MG_ADR"));
  EXPECT_TRUE(form->Spuntata("MI_CAscii"));
  EXPECT_TRUE(form->Spuntata("MI_CMeta"));
  EXPECT_EQ(Stato().LinguaCorrente, 1);
  EXPECT_FALSE(Stato().DebugAttivo);
  for (const auto& riga : RigheLog()) EXPECT_EQ(riga.find("Priorit"), std::string::npos) << riga;
  LeggiConnessione();
  EXPECT_EQ(Stato().ConnTimeout, 20000);
  EXPECT_EQ(Stato().ConnProxy, "");
}

TEST_F(Impostazioni, TabellaDeiValoriLetti) {
  struct Caso {
    std::string ini;
    std::string cartella;   // expected work folder ("" = not checked)
    bool errore;            // LeggiINI raises
    std::string rigaLog;    // a line expected in the log ("" = none)
    std::string priorita;   // [GEN] PRIORITA afterwards ("" = not checked)
  } casi[] = {
      {"[GEN]\r\nRAvaduvad=/srv/Dati/\r\n", "/srv/Dati", false, "Cartella di lavoro: /srv/Dati", ""},
      {"[GEN]\r\nRAvaduvad=/srv/Dati//\r\n", "/srv/Dati/", false, "", ""},
      {"[GEN]\r\nPRIORITA=9\r\n", "", false, "Priorità processo non riconosciuta (9), impostata priorità di default (2)", "2"},
      {"[GEN]\r\nPRIORITA=-1\r\n", "", false, "Priorità processo non riconosciuta (-1), impostata priorità di default (2)", "2"},
      {"[GEN]\r\nADR=\r\n", "", true, "", ""},
      {"[GEN]\r\nDEBUG=xy\r\n", "", true, "", ""},
      {"[GEN]\r\nTalvini=1\r\n", "", false, "Modalità Talvini attivata", ""},
  };
  for (const Caso& c : casi) {
    ScriviTutto(P("Programma.ini"), c.ini);
    fs::remove(P("Programma.log"));
    AzzeraFallimenti();
    bool sollevato = false;
    try {
      LeggiINI(*form);
    } catch (...) {
      sollevato = true;
    }
    EXPECT_EQ(sollevato, c.errore) << c.ini;
    // A value that ends the start names itself in the run's summary: section, key and value.
    const auto f = FallimentiRegistrati();
    ASSERT_EQ(f.size(), c.errore ? 1u : 0u) << c.ini;
    if (c.errore) {
      EXPECT_EQ(f[0].causa, CausaFallimento::Impostazioni);
      EXPECT_EQ(f[0].dettaglio, "[GEN] " + c.ini.substr(7, c.ini.size() - 9)) << c.ini;
    }
    if (!c.cartella.empty()) {
      EXPECT_EQ(Stato().TCartella, c.cartella) << c.ini;
    }
    auto righe = Righe(Log());
    if (!c.rigaLog.empty()) {
      EXPECT_NE(std::find(righe.begin(), righe.end(), c.rigaLog), righe.end()) << c.ini;
    }
    if (!c.priorita.empty()) {
      EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "PRIORITA"), c.priorita) << c.ini;
    }
  }
}

// A settings file that no longer gives [GEN] RAvaduvad, while the registry's WKD names another
// folder that holds a database, ends the start naming the file and the line it could not read,
// and the work folder is not taken from the default. So does a settings file that is gone (or a
// link to nothing) once days have been applied from the program folder, or while the database it
// has been updating is there: a new database would start in the program folder. Every other start
// takes the default as ever: a first install (no settings file in a program folder never run), no
// WKD, a WKD without a database or the program folder itself, a settings file that gives the
// folder.
TEST_F(Impostazioni, UnFileDanneggiatoNonSpostaIlDatabaseInSilenzio) {
  const std::string db = P("dati"), vuota = P("vuota"), collegato = P("collegato");
  CreaFixtureMS(db, "cartella AZIONI\ntitolo T1\nbarra 20240102 1 1 1 1 1\n");
  fs::create_directories(vuota);
  // A work folder whose one group folder is linked from another disk holds a database too.
  fs::create_directories(collegato);
  fs::create_directory_symlink(db + "/AZIONI", collegato + "/AZIONI");
  CreaFixtureMS(cartella_, "cartella PROPRIO\ntitolo T2\nbarra 20240102 1 1 1 1 1\n");
  std::string casuale;
  for (int i = 0; i < 400; ++i) casuale += static_cast<char>((i * 37 + 11) % 251 + (i % 7 == 0 ? 0 : 1));
  const std::string ra = "RAvaduvad=" + db + "\r\n";
  struct Caso {
    const char* cosa;
    std::optional<std::string> ini;  // nothing: no settings file
    std::string wkd;
    bool ferma;
    std::string riga;  // what the detail says of the line ("" when the run goes on)
    CausaFallimento causa = CausaFallimento::ImpostazioniDanneggiate;
    bool giorni = false;        // days applied from the program folder (its maintenance report)
    std::string ricordo{};      // the work folder the program folder remembers updating
    bool collegamento = false;  // the settings file a link to nothing
  } casi[] = {
      {"[GEN without its ]", "[GEN\r\n" + ra + "ADR=1\r\n", db, true, "riga 1 non leggibile: \"[GEN\""},
      {"after another section", "[CONNECTION]\r\nTYPE=0\r\n;nota\r\n\r\n[GEN\r\n" + ra, db, true,
       "riga 5 non leggibile: \"[GEN\""},
      {"random bytes", casuale, db, true, "riga 1 non leggibile: \"", CausaFallimento::ImpostazioniNonTesto},
      {"the key gone", "[GEN]\r\nLingua=1\r\n", db, true, "nessuna riga [GEN] RAvaduvad"},
      {"a linked group folder", "[GEN\r\n" + ra, collegato, true, "riga 1 non leggibile"},
      {"no settings file in a program folder never run", std::nullopt, db, false, ""},
      {"no settings file, days applied", std::nullopt, db, true, "", CausaFallimento::ImpostazioniAssenti, true, ""},
      {"a link to nothing, days applied", std::nullopt, db, true, "", CausaFallimento::ImpostazioniAssenti, true, "",
       true},
      {"no settings file, the database remembered", std::nullopt, "", true, "", CausaFallimento::ImpostazioniAssenti,
       false, db},
      {"no settings file, a linked group folder remembered", std::nullopt, "", true, "",
       CausaFallimento::ImpostazioniAssenti, false, collegato},
      {"no settings file, the folder remembered empty", std::nullopt, db, false, "",
       CausaFallimento::ImpostazioniAssenti, false, vuota},
      {"no settings file, the program folder remembered", std::nullopt, "", false, "",
       CausaFallimento::ImpostazioniAssenti, true, cartella_},
      {"no settings file, days applied, WKD without a database", std::nullopt, vuota, false, "",
       CausaFallimento::ImpostazioniAssenti, true, ""},
      {"no WKD", "[GEN\r\n" + ra, "", false, ""},
      {"a WKD without a database", "[GEN\r\n" + ra, vuota, false, ""},
      {"a WKD that is the program folder", "[GEN\r\n" + ra, cartella_ + "/", false, ""},
      {"a WKD that is gone", "[GEN\r\n" + ra, P("sparita"), false, ""},
      {"settings that give the folder", "[GEN]\r\nRAvaduvad=" + vuota + "\r\n", db, false, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    fs::remove(P("Programma.ini"));
    if (c.ini) ScriviTutto(P("Programma.ini"), *c.ini);
    if (c.collegamento) fs::create_symlink(P("disco/Programma.ini"), P("Programma.ini"));
    fs::remove(P("Manutenzioni.txt"));
    if (c.giorni) ScriviTutto(P("Manutenzioni.txt"), "02/01/2024: T1 aggiornato\r\n");
    fs::remove(P("DatabaseAggiornato.txt"));
    if (!c.ricordo.empty()) ScriviTutto(P("DatabaseAggiornato.txt"), "cartella=" + c.ricordo + "\r\n");
    fs::remove_all(P("config"));
    if (!c.wkd.empty()) ScriviValoreRegistro("WKD", c.wkd);
    const std::string registro = LeggiTutto(FileRegistro());
    fs::remove(P("Programma.log"));
    AzzeraFallimenti();
    Stato().TCartella = "non letta";
    bool sollevato = false;
    try {
      LeggiINI(*form);
    } catch (...) {
      sollevato = true;
    }
    EXPECT_EQ(sollevato, c.ferma);
    const auto f = FallimentiRegistrati();
    if (c.ferma) {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].causa, c.causa);
      EXPECT_EQ(f[0].dettaglio.rfind(P("Programma.ini"), 0), 0u) << f[0].dettaglio;
      EXPECT_NE(f[0].dettaglio.find(c.riga), std::string::npos) << f[0].dettaglio;
      EXPECT_NE(f[0].dettaglio.find("cartella di lavoro registrata: " + (c.ricordo.empty() ? c.wkd : c.ricordo)),
                std::string::npos)
          << f[0].dettaglio;
      EXPECT_NE(DaWindows1252(Log()).find("Impostazioni danneggiate: " + P("Programma.ini")), std::string::npos);
      EXPECT_EQ(Stato().TCartella, "non letta");
      // Nothing written: the settings (none made), the registry.
      EXPECT_EQ(LeggiTutto(P("Programma.ini")), c.ini.value_or(""));
      EXPECT_EQ(fs::exists(P("Programma.ini")), c.ini.has_value());
      EXPECT_EQ(LeggiTutto(FileRegistro()), registro);
    } else {
      EXPECT_TRUE(f.empty());
      EXPECT_EQ(Stato().TCartella, c.cosa == std::string("settings that give the folder") ? vuota : cartella_);
    }
  }
  // The summary names the file and the line, and what to do.
  fs::remove(P("Programma.ini"));
  fs::remove(P("Manutenzioni.txt"));
  fs::remove(P("DatabaseAggiornato.txt"));
  fs::remove_all(P("config"));
  ScriviValoreRegistro("WKD", db);
  ScriviTutto(P("Programma.ini"), "[GEN\r\n" + ra);
  AzzeraFallimenti();
  EXPECT_ANY_THROW(LeggiINI(*form));
  std::string testo;
  for (const std::string& r : RigheRiepilogoFallimenti("Programma", "Programma.log", 1)) testo += r + "\n";
  EXPECT_NE(testo.find(P("Programma.ini") + ", riga 1 non leggibile: \"[GEN\""), std::string::npos) << testo;
  EXPECT_NE(testo.find("rimettere [GEN] RAvaduvad="), std::string::npos) << testo;
}

// A run updates the work folder only when it is there and, when this program folder has updated it
// before, while it still holds the database: an empty folder in its place (a disk not mounted) or
// an empty group folder of it is refused, with the folder named and the likely cause, and nothing
// is recorded. A first install (an empty folder never updated), a folder newly chosen, a folder
// that holds the database, a group folder renamed away, a group folder emptied by an update file
// cut short (its journal waits, and undoing it fills the folder again): the run goes on, and at
// the end of the update run a folder holding a database is recorded as the one the program folder
// updates.
TEST_F(Impostazioni, LaCartellaDiLavoroSiAggiornaSoloSeTieneIlSuoDatabase) {
  const std::string db = P("dati"), vuota = P("vuota"), nuova = P("nuova");
  const std::string aggiornato = P("DatabaseAggiornato.txt");
  // Every path below the folder; nothing for a folder that is not there.
  const auto Contenuto = [](const std::string& c) {
    std::vector<std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(c, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      r.push_back(it->path().string());
    std::sort(r.begin(), r.end());
    return r;
  };
  const auto Database = [&](const std::string& c) {
    CreaFixtureMS(c, "cartella AZIONI\ntitolo T1\nbarra 20240102 1 1 1 1 1\n"
                     "cartella FONDI\ntitolo T2\nbarra 20240102 1 1 1 1 1\n");
  };
  struct Caso {
    const char* cosa;
    std::string cartella;  // the work folder
    std::string ricordo;   // what the program folder remembers ("" for nothing)
    std::function<void()> prepara;
    bool va;                  // the run may update the folder
    CausaFallimento causa;    // when it may not
    std::string detto;        // what the detail names
    std::string registrato;   // what the program folder then remembers (when the run may go on)
  } casi[] = {
      {"a first install: an empty folder never updated", vuota, "", [&] { fs::create_directories(vuota); }, true,
       CausaFallimento::Altro, "", ""},
      {"the folder holding the database, remembered", db, "cartella=" + db + "\r\n", [&] { Database(db); }, true,
       CausaFallimento::Altro, "", "cartella=" + db + "\r\ngruppo=AZIONI\r\ngruppo=FONDI\r\n"},
      {"a database not yet remembered", db, "", [&] { Database(db); }, true, CausaFallimento::Altro, "",
       "cartella=" + db + "\r\ngruppo=AZIONI\r\ngruppo=FONDI\r\n"},
      {"a new empty folder chosen, another one remembered", nuova, "cartella=" + db + "\r\n",
       [&] {
         Database(db);
         fs::create_directories(nuova);
       },
       true, CausaFallimento::Altro, "", "cartella=" + db + "\r\n"},
      {"a new folder with a database chosen", nuova, "cartella=" + db + "\r\n",
       [&] {
         Database(db);
         Database(nuova);
       },
       true, CausaFallimento::Altro, "",
       "cartella=" + db + "\r\ncartella=" + nuova + "\r\ngruppo=AZIONI\r\ngruppo=FONDI\r\n"},
      {"the folder remembered, empty now", vuota, "cartella=" + vuota + "\r\n", [&] { fs::create_directories(vuota); },
       false, CausaFallimento::CartellaLavoroSenzaDatabase, vuota, ""},
      {"an earlier folder remembered, empty now", vuota, "cartella=" + vuota + "\r\ncartella=" + db + "\r\n",
       [&] {
         fs::create_directories(vuota);
         Database(db);
       },
       false, CausaFallimento::CartellaLavoroSenzaDatabase, vuota, ""},
      {"a group folder of it empty", db, "cartella=" + db + "\r\ngruppo=AZIONI\r\ngruppo=FONDI\r\n",
       [&] {
         Database(db);
         fs::remove_all(db + "/FONDI");
         fs::create_directory(db + "/FONDI");
       },
       false, CausaFallimento::CartellaLavoroSenzaDatabase, db + "/FONDI", ""},
      {"a group folder of it empty while an update file's journal waits", db,
       "cartella=" + db + "\r\ngruppo=AZIONI\r\ngruppo=FONDI\r\n",
       [&] {
         Database(db);
         fs::remove_all(db + "/FONDI");
         fs::create_directory(db + "/FONDI");
         ScriviTutto(P("Programma.giornale"), "");
       },
       true, CausaFallimento::Altro, "", "cartella=" + db + "\r\ngruppo=AZIONI\r\n"},
      {"a group folder of it gone", db, "cartella=" + db + "\r\ngruppo=AZIONI\r\ngruppo=FONDI\r\n",
       [&] {
         Database(db);
         fs::remove_all(db + "/FONDI");
       },
       true, CausaFallimento::Altro, "", "cartella=" + db + "\r\ngruppo=AZIONI\r\n"},
      {"the folder gone", db, "cartella=" + db + "\r\n", [] {}, false, CausaFallimento::CartellaLavoroAssente,
       "\"" + db + "\"", ""},
      {"the folder with a blank after it", db + " ", "", [&] { Database(db); }, false,
       CausaFallimento::CartellaLavoroAssente, "\"" + db + " \"", ""},
      {"no work folder", "", "", [] {}, false, CausaFallimento::CartellaLavoro, "", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    for (const std::string& d : {db, vuota, nuova}) fs::remove_all(d);
    fs::remove(aggiornato);
    fs::remove(P("Programma.giornale"));
    if (!c.ricordo.empty()) ScriviTutto(aggiornato, c.ricordo);
    c.prepara();
    const auto prima = Contenuto(c.cartella);
    Stato().TCartella = c.cartella;
    AzzeraFallimenti();
    fs::remove(P("Programma.log"));
    EXPECT_EQ(CartellaDiLavoroUtilizzabile(), c.va);
    const auto f = FallimentiRegistrati();
    if (c.va) {
      EXPECT_TRUE(f.empty());
      // The check records nothing; the end of an update run does.
      EXPECT_EQ(LeggiTutto(aggiornato), c.ricordo);
      RegistraCartellaDiLavoro();
      EXPECT_EQ(LeggiTutto(aggiornato), c.registrato);
    } else {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].causa, c.causa);
      EXPECT_NE(f[0].dettaglio.find(c.detto), std::string::npos) << f[0].dettaglio;
      // The log (and the window, a box) says it, naming the folder.
      const std::vector<std::string> righe = RigheLog();
      ASSERT_FALSE(righe.empty());
      EXPECT_EQ(righe.back().rfind("ERRORE: ", 0), 0u) << righe.back();
      EXPECT_NE(DaWindows1252(righe.back()).find(c.detto), std::string::npos) << righe.back();
      // Nothing recorded, nothing made in the folder.
      EXPECT_EQ(LeggiTutto(aggiornato), c.ricordo);
      EXPECT_EQ(Contenuto(c.cartella), prima);
    }
  }
  // What the program folder remembers cannot be read: nothing is updated until it can.
  fs::remove(aggiornato);
  fs::create_directory(aggiornato);
  Database(db);
  Stato().TCartella = db;
  AzzeraFallimenti();
  EXPECT_FALSE(CartellaDiLavoroUtilizzabile());
  ASSERT_EQ(FallimentiRegistrati().size(), 1u);
  EXPECT_NE(FallimentiRegistrati()[0].dettaglio.find(aggiornato), std::string::npos);
}

TEST_F(Impostazioni, UscitaScriveLeChiaviInOrdineEProtegge) {
  LeggiINI(*form);
  const std::string dati = P("Dati");
  fs::create_directories(dati);
  Stato().TCartella = dati;
  Stato().DebugAttivo = true;
  ScriviINI(*form);
  struct stat st;
  ASSERT_EQ(::stat(P("Programma.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string testo = LeggiTutto(P("Programma.ini"));
  size_t pos = 0;
  for (const std::string& k : {std::string("ADR=1"), std::string("MW=0"), "RAvaduvad=" + dati, std::string("Lingua=1"), std::string("DEBUG=1")}) {
    size_t p = testo.find(k);
    ASSERT_NE(p, std::string::npos) << k;
    EXPECT_GE(p, pos) << k;
    pos = p;
  }
  EXPECT_NE(testo.find("UseCloseValue=0"), std::string::npos);
  EXPECT_NE(testo.find("IAscii=1"), std::string::npos);
  EXPECT_NE(testo.find("IMetastock=1"), std::string::npos);
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("WKD")), dati);
  // A work folder that is not there (a disk not mounted, a blank after its name) is not saved:
  // the settings keep the folder they hold, WKD the last one that was there.
  for (const std::string& manca : {P("Manca"), dati + " ", " " + dati}) {
    Stato().TCartella = manca;
    ScriviINI(*form);
    EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "RAvaduvad"), dati) << manca;
    EXPECT_EQ(TestoValore(LeggiValoreRegistro("WKD")), dati) << manca;
  }
}

TEST_F(Impostazioni, UltimoAggiornamentoMostraTrattiniSenzaData) {
  UltimoAggiornamento(*form, false);
  EXPECT_EQ(form->TLastTime->text(), "---");
}

// ---- The window ----

TEST_F(FinestraProva, ControlliEMenu) {
  struct Posto {
    QWidget* w;
    int x, y, l, a;
  } posti[] = {
      {form->ucDownloadDati, 810, 480, 3315, 690},      {form->ucAggiornamentoManuale, 810, 1410, 3315, 690},
      {form->ucVisualizzaDati, 810, 2760, 3315, 690},   {form->ucRicercaStrumenti, 810, 3690, 3315, 690},
      {form->E_listFILE, 5160, 1740, 4545, 1230},       {form->ProgressBar1, 5160, 3360, 4545, 255},
      {form->TLastTime, 7170, 3720, 1485, 225},          {form->imgA[1], 5820, 5500, 4350, 540},
  };
  for (const Posto& p : posti)
    EXPECT_EQ(p.w->geometry(), QRect(Twip(p.x), Twip(p.y), Twip(p.l), Twip(p.a))) << p.w->objectName().toStdString();
  form->show();
  EXPECT_EQ(form->ucDownloadDati->Caption(), "Download Dati");
  EXPECT_EQ(form->E_Elenco->text(), "Elenco file da elaborare");
  EXPECT_FALSE(form->LVersione->isVisible());
  EXPECT_FALSE(form->E_Picture1->isVisible());
  EXPECT_TRUE(form->imgA[0]->isVisible());
  EXPECT_FALSE(form->imgA[2]->isVisible());
  EXPECT_EQ(form->Pannello[0]->text(), "Informazioni");
  EXPECT_EQ(form->Pannello[2]->toolTip(), "Idle");
  EXPECT_EQ(form->Pannello[3]->toolTip(), "No news");
  EXPECT_EQ(form->Pannello[4]->toolTip(), "No Debug");

  QStringList barra;
  for (QAction* a : form->menuBar()->actions()) barra << a->text();
  EXPECT_EQ(barra, QStringList({"&Impostazioni", "&File", "&Intra Day", "&Altri Servizi", "?"}));
  // A hidden entry also reads as disabled.
  struct Voce {
    const char* nome;
    bool visibile, abilitata, spuntata;
  } voci[] = {
      {"MG_ADR", true, true, false},          {"M_WORK_DIR", true, true, false},
      {"ML_Italiano", true, true, true},      {"ML_Spagnolo", false, false, false},
      {"MI_CMeta", false, false, true},       {"MI_Split", false, false, true},
      {"MI_All", false, false, false},        {"MG_Kalvora", false, false, false},
      {"M_NEWS", true, false, false},         {"MAbout", true, true, false},
      {"M_CODICE", true, true, false},        {"ME_Manutenzioni", true, true, false},
      {"M_VISUALIZZA_DATI", true, true, false}, {"M_MW", true, true, false},
      {"M_SERVIZIO3", false, false, false},
      {"M_RICERCA_STRUMENTI", true, false, false},  // no address in this installation
  };
  for (const Voce& v : voci) {
    QAction* a = form->Voce(v.nome);
    ASSERT_NE(a, nullptr) << v.nome;
    EXPECT_EQ(a->isVisible(), v.visibile) << v.nome;
    EXPECT_EQ(a->isEnabled(), v.abilitata) << v.nome;
    EXPECT_EQ(a->isChecked(), v.spuntata) << v.nome;
  }
  // The button opens the instrument tree without blocking.
  EXPECT_TRUE(form->ucVisualizzaDati->isEnabled());
  QTest::mouseClick(form->ucVisualizzaDati->LCaption(), Qt::LeftButton, {},
                    form->ucVisualizzaDati->LCaption()->rect().center());
  EXPECT_NE(Log().find("Premuto tasto Visualizza Dati"), std::string::npos);
  ASSERT_NE(form->findChild<QDialog*>("frmAlberatore"), nullptr);
  EXPECT_TRUE(form->findChild<QDialog*>("frmAlberatore")->isVisible());
  EXPECT_FALSE(form->findChild<QDialog*>("frmAlberatore")->isModal());
  form->findChild<QDialog*>("frmAlberatore")->close();
  // The busy hook reaches the menus and buttons by name and by caption.
  form->ImpostaMenuAbilitato("&Intra Day", false);
  EXPECT_FALSE(form->Menu("MIntra_Day")->menuAction()->isEnabled());
  form->ImpostaPulsanteVisibile("ucVisualizzaDati", false);
  EXPECT_FALSE(form->ucVisualizzaDati->isVisible());
}

// The status bar's text panel takes what the clock and the three lights leave and no more,
// whatever its text: a text longer than the panel is cut at the panel's edge, never drawn over
// the clock, and the window keeps its width.
TEST_F(FinestraProva, IlTestoDiStatoNonCopreLOrologioNeLeLuci) {
  form->show();
  QApplication::processEvents();
  const int larghezza = form->width();
  const std::string testi[] = {
      "",
      "Informazioni",
      std::string(60, 'x'),
      "ChiaveCodifica in Installazione.ini non è ancora provata dai file di aggiornamento nelle lettere "
      "15, 18, 19, 22, 45, 47, 48 (contate da 1), che arrivano ai valori scritti.",
      std::string(400, 'W'),
  };
  for (const std::string& testo : testi) {
    form->ImpostaTestoStato(testo);
    QApplication::processEvents();
    SCOPED_TRACE(testo);
    EXPECT_EQ(form->width(), larghezza);
    const QRect barra = form->statusBar()->rect();
    for (int i = 0; i < 5; ++i) {
      const QRect r = form->Pannello[i]->geometry();
      EXPECT_TRUE(barra.contains(r)) << "panel " << i;
      for (int j = i + 1; j < 5; ++j)
        EXPECT_FALSE(r.intersects(form->Pannello[j]->geometry())) << "panels " << i << " and " << j;
    }
    // The clock reads whole.
    EXPECT_GE(form->Pannello[1]->width(), form->Pannello[1]->sizeHint().width());
  }
}

// The provider's addresses and captions come from the installation; a command whose address is
// missing is disabled and opens nothing. A fake opener first on PATH records what is opened.
TEST_F(FinestraProva, IndirizziEDidascalieDelFornitore) {
  const std::string aperti = P("aperti");
  ScriviTutto(P("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + aperti + "'\n");
  ::chmod(P("bin/xdg-open").c_str(), 0755);
  const std::string percorso = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (P("bin") + ":" + percorso).c_str(), 1);
  // The addresses opened so far, one a line.
  auto righeAperte = [&] {
    std::vector<std::string> r;
    const std::string t = LeggiTutto(aperti);
    for (size_t i = 0, f; (f = t.find('\n', i)) != std::string::npos; i = f + 1) r.push_back(t.substr(i, f - i));
    return r;
  };
  // What the command opened first: "" when it opened nothing within a few seconds.
  auto apre = [&](const std::function<void()>& comando) {
    const size_t prima = righeAperte().size();
    comando();
    for (int i = 0; i < 500 && righeAperte().size() <= prima; ++i) QTest::qWait(10);
    auto r = righeAperte();
    return r.size() > prima ? r[prima] : std::string();
  };
  auto immagine = [](QLabel* l) { return l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32); };
  const QImage sfondo = QImage(":/risorse/servizio1.png").convertToFormat(QImage::Format_ARGB32);

  Stato().Installazione = {{"UrlSitoFornitore", "http://127.0.0.1:9/fornitore/"},
                           {"UrlDocumenti", "http://127.0.0.1:9/doc"},
                           {"UrlServizio1", "http://127.0.0.1:9/servizio1"},
                           {"NomeServizio1", "Analisi tecnica"},
                           {"NomeServizio2", "Notizie"}};
  form->ImpostaServiziFornitore();
  EXPECT_EQ(form->Voce("M_SERVIZIO1")->text(), "Analisi tecnica");
  EXPECT_EQ(form->Voce("M_SERVIZIO2")->text(), "Notizie");
  EXPECT_TRUE(form->Voce("M_SERVIZIO1")->isEnabled());
  EXPECT_FALSE(form->Voce("M_SERVIZIO2")->isEnabled());
  EXPECT_TRUE(form->imgA[0]->isEnabled());
  EXPECT_FALSE(form->imgA[1]->isEnabled());
  EXPECT_EQ(form->imgA[0]->toolTip(), "Analisi tecnica");
  EXPECT_NE(immagine(form->imgA[0]), sfondo);  // the caption is drawn on the banner
  EXPECT_TRUE(form->Voce("M_RICERCA_STRUMENTI")->isEnabled());
  EXPECT_TRUE(form->ucRicercaStrumenti->isEnabled());
  EXPECT_TRUE(form->Voce("M_HELP_OP7")->isEnabled());
  EXPECT_EQ(apre([&] { form->Voce("M_RICERCA_STRUMENTI")->trigger(); }),
            "http://127.0.0.1:9/fornitore/dati/fondi/default.html");
  EXPECT_EQ(apre([&] { form->Voce("MHelp")->trigger(); }), "http://127.0.0.1:9/doc/dati/BrixTrader_Help.pdf");
  EXPECT_EQ(apre([&] { form->Voce("M_HELP_OPXP")->trigger(); }),
            "http://127.0.0.1:9/doc/dati/BrixTrader_Help_OPXP.pdf");
  EXPECT_EQ(apre([&] { form->imgA_Click(0); }), "http://127.0.0.1:9/servizio1");
  // A banner without an address opens nothing: the next line is the one of the command after it.
  EXPECT_EQ(apre([&] {
              form->imgA_Click(1);
              form->M_SERVIZIO_Click(1);
            }),
            "http://127.0.0.1:9/servizio1");

  // Without the values every command is disabled and opens nothing; the entries keep a neutral caption.
  Stato().Installazione.clear();
  form->ImpostaServiziFornitore();
  for (const char* v : {"M_RICERCA_STRUMENTI", "MHelp", "M_HELP_OPXP", "M_HELP_OP7", "M_SERVIZIO1", "M_SERVIZIO2"})
    EXPECT_FALSE(form->Voce(v)->isEnabled()) << v;
  EXPECT_FALSE(form->ucRicercaStrumenti->isEnabled());
  EXPECT_EQ(form->Voce("M_SERVIZIO1")->text(), "Servizio 1");
  EXPECT_EQ(immagine(form->imgA[0]), sfondo);
  const size_t prima = righeAperte().size();
  form->M_RICERCA_STRUMENTI_Click();
  form->MHelp_Click("/dati/BrixTrader_Help.pdf");
  form->M_SERVIZIO_Click(2);
  QTest::qWait(300);
  EXPECT_EQ(righeAperte().size(), prima);
  ::setenv("PATH", percorso.c_str(), 1);
}

// Each switch of the menus, clicked through its menu as the user does, turns its mark both ways,
// reaches the settings file (at once for the keys written at once, else at the window's close) and
// is read back at the next start. The start runs the steps of the program's own start-up.
TEST_F(FinestraProva, InterruttoriDelMenuCambianoSiSalvanoESiRileggono) {
  // The browser that "Avvia Internet Explorer in apertura" starts is a fake one.
  ScriviTutto(P("bin/xdg-open"), "#!/bin/sh\nexit 0\n");
  ::chmod(P("bin/xdg-open").c_str(), 0755);
  const std::string percorso = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (P("bin") + ":" + percorso).c_str(), 1);
  auto avvia = [&] {
    form.reset();  // a window that goes away takes the program's hooks with it
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([this](int e) { esito = e; });
    LeggiINI(*form);
    LeggiConnessione();
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Stato().AvviaIE = LeggiInteroImpostazione(Stato().SezioneConnessione, "IE", 0) != 0;
    form->Procedi();
  };
  // A click on the menu bar's title, on the submenu's entry when there is one, then on the entry.
  auto menuDi = [](QAction* voce) -> QMenu* {
    for (QObject* o : voce->associatedObjects())
      if (auto* m = qobject_cast<QMenu*>(o)) return m;
    return nullptr;
  };
  auto clic = [&](const char* nome) {
    QMenuBar* barra = form->menuBar();
    std::vector<QAction*> strada{form->Voce(nome)};
    while (!barra->actions().contains(strada.back())) strada.push_back(menuDi(strada.back())->menuAction());
    QTest::mouseClick(barra, Qt::LeftButton, {}, barra->actionGeometry(strada.back()).center());
    for (size_t i = strada.size() - 1; i-- > 0;) {
      QMenu* menu = menuDi(strada[i]);
      for (int n = 0; n < 200 && !menu->isVisible(); ++n) QTest::qWait(5);
      ASSERT_TRUE(menu->isVisible()) << nome;
      QTest::mouseMove(menu, menu->actionGeometry(strada[i]).center());
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(strada[i]).center());
    }
    for (int n = 0; n < 200 && menuDi(strada[0])->isVisible(); ++n) QTest::qWait(5);
  };
  auto chiave = [&](const char* sezione, const char* nome) { return LeggiValoreINI("Programma.ini", sezione, nome, "-"); };
  struct Interruttore {
    const char* voce;
    const char* sezione;
    const char* chiave;
    bool subito;                      // the key is written by the click itself
    std::function<bool()> opzione;    // what the program does by the switch
    const char* riga;                 // the log line of the click ("%s": the new state), "" = none
  } interruttori[] = {
      {"MG_ADR", "GEN", "ADR", false, [&] { return form->Spuntata("MG_ADR"); }, "Set MG_ADR flag to %s"},
      {"M_ATTIVA_MW", "GEN", "MW", false, [] { return Stato().AttivaMW; }, ""},
      {"M_AVVIA_IE", "CONNECTION", "IE", true, [] { return Stato().AvviaIE; }, ""},
      {"M_ELIMINA_FILE_TEMPO", "GEN", "FILE_TEMPO", true, [] { return Stato().EliminaTemporanei; }, ""},
      {"MI_CAscii", "INTRA", "IAscii", false, [&] { return form->Spuntata("MI_CAscii"); }, "Set MI_CAscii flag to %s"},
      {"M_DEBUG", "GEN", "DEBUG", false, [] { return Stato().DebugAttivo; }, "Debug %s"},
  };
  avvia();
  // No settings file: ADR, MW and IAscii on, the rest off.
  for (const Interruttore& i : interruttori)
    EXPECT_EQ(form->Spuntata(i.voce), i.chiave == std::string("ADR") || i.chiave == std::string("MW") ||
                                          i.chiave == std::string("IAscii"))
        << i.voce;
  for (const bool giro : {true, false}) {
    SCOPED_TRACE(giro ? "each switch turned from how it starts" : "each switch turned back");
    std::map<std::string, bool> attesa;
    for (const Interruttore& i : interruttori) {
      const bool prima = form->Spuntata(i.voce);
      const bool avvioIE = Stato().AvviaIE;
      form->ContatoreInattivita = 5;
      clic(i.voce);
      attesa[i.voce] = !prima;
      EXPECT_EQ(form->Spuntata(i.voce), !prima) << i.voce;
      EXPECT_EQ(form->ContatoreInattivita, 0) << i.voce;
      // The browser option acts at the next start; every other one at once.
      if (std::string(i.voce) == "M_AVVIA_IE") {
        EXPECT_EQ(Stato().AvviaIE, avvioIE);
      } else {
        EXPECT_EQ(i.opzione(), !prima) << i.voce;
      }
      if (i.subito) {
        EXPECT_EQ(chiave(i.sezione, i.chiave), !prima ? "1" : "0") << i.voce;
      }
      if (*i.riga) {
        const char* valore = std::string(i.voce) == "M_DEBUG" ? (!prima ? "On" : "Off") : (!prima ? "True" : "False");
        EXPECT_EQ(RigheLog().back(), QString::asprintf(i.riga, valore).toStdString()) << i.voce;
      }
    }
    // The pair of intraday stores never has both marks clear.
    EXPECT_TRUE(form->Spuntata("MI_CMeta"));
    // A language entry takes effect, and is no action that resets the idle count.
    form->ContatoreInattivita = 5;
    clic(giro ? "ML_Inglese" : "ML_Italiano");
    EXPECT_EQ(Stato().LinguaCorrente, giro ? 2 : 1);
    EXPECT_EQ(form->ContatoreInattivita, 5);

    form->close();
    ASSERT_TRUE(esito.has_value());
    esito.reset();
    for (const Interruttore& i : interruttori) EXPECT_EQ(chiave(i.sezione, i.chiave), attesa[i.voce] ? "1" : "0") << i.voce;
    EXPECT_EQ(chiave("GEN", "Lingua"), giro ? "2" : "1");

    avvia();
    for (const Interruttore& i : interruttori) {
      EXPECT_EQ(form->Spuntata(i.voce), attesa[i.voce]) << i.voce;
      EXPECT_EQ(i.opzione(), attesa[i.voce]) << i.voce;
    }
    EXPECT_TRUE(form->Spuntata("MI_CMeta"));
    EXPECT_EQ(Stato().LinguaCorrente, giro ? 2 : 1);
    EXPECT_TRUE(form->Spuntata(giro ? "ML_Inglese" : "ML_Italiano"));
  }
  ::setenv("PATH", percorso.c_str(), 1);
}

TEST_F(FinestraProva, CartellaDiLavoro) {
  fs::create_directories(P("Nuova"));
  struct Caso {
    std::optional<std::string> risposta;
    std::string cartella;  // TCartella afterwards
    bool messaggio;
    bool riga;
  } casi[] = {
      {std::nullopt, cartella_, false, false},
      {cartella_, cartella_, false, false},
      {P("Manca"), cartella_, true, false},
      {P("Nuova") + "/", P("Nuova"), false, true},
  };
  for (const Caso& c : casi) {
    Stato().TCartella = cartella_;
    fs::remove(P("Programma.log"));
    domande.messaggi.clear();
    domande.risposta = c.risposta;
    form->M_WORK_DIR_Click();
    EXPECT_EQ(Stato().TCartella, c.cartella);
    EXPECT_EQ(!domande.messaggi.empty(), c.messaggio);
    EXPECT_EQ(!RigheLog().empty(), c.riga);
  }
  EXPECT_EQ(Stato().CartellaIntra, P("Nuova") + "/Intra");
  EXPECT_EQ(RigheLog().back(), "Cartella di lavoro impostata: " + P("Nuova") + "/");
}

// A folder whose name the settings cannot keep is refused in the box, saying why, and nothing is
// saved of it at exit: Programma.ini and WKD keep the folder they had. A name they can keep is taken.
TEST_F(FinestraProva, CartellaDiLavoroConCaratteriCheLeImpostazioniNonTengono) {
  const std::string prima = P("dati");
  fs::create_directories(prima);
  ScriviTutto(P("Programma.ini"), "[GEN]\r\nRAvaduvad=" + AWindows1252(prima) + "\r\n");
  ScriviValoreRegistro("WKD", prima);
  LeggiINI(*form);
  ASSERT_EQ(Stato().TCartella, prima);
  for (const std::string nome : {"dati_ü€_日本", "日本", "dati_😀"}) {
    SCOPED_TRACE(nome);
    fs::create_directories(P(nome));
    domande.messaggi.clear();
    domande.risposta = P(nome);
    form->Voce("M_WORK_DIR")->trigger();
    EXPECT_EQ(Stato().TCartella, prima);
    EXPECT_EQ(Stato().CartellaIntra, prima + "/Intra");
    ASSERT_EQ(domande.messaggi.size(), 1u);
    EXPECT_NE(domande.messaggi[0].find("non possono conservare (" + FuoriDaWindows1252(nome) + ")"), std::string::npos)
        << domande.messaggi[0];
    EXPECT_NE(DaWindows1252(Log()).find("Cartella di lavoro rifiutata: "), std::string::npos);
    ScriviINI(*form);
    EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "RAvaduvad"), prima);
    EXPECT_EQ(TestoValore(LeggiValoreRegistro("WKD")), prima);
  }
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "RAvaduvad"), prima);
  // A name of Windows-1252's own characters is taken, kept and read back as it is.
  const std::string buona = P("dati_ü€_œ");
  fs::create_directories(buona);
  domande.messaggi.clear();
  domande.risposta = buona;
  form->Voce("M_WORK_DIR")->trigger();
  EXPECT_TRUE(domande.messaggi.empty());
  EXPECT_EQ(Stato().TCartella, buona);
  ScriviINI(*form);
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("WKD")), buona);
  LeggiINI(*form);
  EXPECT_EQ(Stato().TCartella, buona);
}

// A work folder taken by default (the program folder) whose name the settings cannot keep is not
// saved as another name: RAvaduvad and WKD are not written, and the next start takes it again.
TEST_F(FinestraProva, UnaCartellaPredefinitaCheLeImpostazioniNonTengonoNonSiSalva) {
  Stato().TCartella = P("programma_日本");
  ScriviINI(*form);
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "RAvaduvad", "manca"), "manca");
  EXPECT_EQ(TestoValore(LeggiValoreRegistro("WKD")), "");
  EXPECT_NE(DaWindows1252(Log()).find("Cartella di lavoro non salvata: "), std::string::npos);
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "Lingua"), "1");  // the other options are saved
}

// While a run or the build of the instrument tree goes on, the work folder is not asked for and
// nothing changes: the run would put part of its work in the new folder.
TEST_F(FinestraProva, CartellaDiLavoroRifiutataDuranteUnProcessoOLAlbero) {
  fs::create_directories(P("Nuova"));
  domande.risposta = P("Nuova");
  struct Caso {
    const char* cosa;
    std::function<void(const std::function<void()>&)> durante;  // runs the command in the middle of it
    std::string motivo;
  } casi[] = {
      {"a process", [&](const std::function<void()>& comando) {
         Stato().ProcessoInCorso = true;
         comando();
         Stato().ProcessoInCorso = false;
       }, "processo in corso"},
      {"a run whose stop question cleared ProcessoInCorso",
       [&](const std::function<void()>& comando) { form->EseguiProcesso(comando); }, "processo in corso"},
      {"the build of the instrument tree, which yields at every folder",
       [&](const std::function<void()>& comando) {
         fs::create_directories(P("AZIONI"));
         bool fatto = false;
         ImpostaCedi([&] {
           if (fatto || !CostruzioneAlberoInCorso()) return;
           fatto = true;
           comando();
         });
         AlberoStrumenti albero;
         albero.bEla = true;
         albero.CostruisciAlbero();
         ImpostaCedi(nullptr);
         EXPECT_TRUE(fatto);
       },
       "albero degli strumenti in costruzione"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    Stato().TCartella = cartella_;
    Stato().CartellaIntra = cartella_ + "/Intra";
    Stato().CartellaIntraTXT = cartella_ + "/IntraTXT";
    domande.testiChiesti = 0;
    fs::remove(P("Programma.log"));
    std::string stato;
    c.durante([&] {
      form->M_WORK_DIR_Click();
      stato = form->TestoStato();
    });
    EXPECT_EQ(domande.testiChiesti, 0);
    EXPECT_EQ(Stato().TCartella, cartella_);
    EXPECT_EQ(Stato().CartellaIntra, cartella_ + "/Intra");
    EXPECT_EQ(Stato().CartellaIntraTXT, cartella_ + "/IntraTXT");
    EXPECT_EQ(Log().find("Cartella di lavoro impostata"), std::string::npos);
    EXPECT_NE(Log().find("Cartella di lavoro non disponibile: " + c.motivo), std::string::npos) << Log();
    EXPECT_EQ(stato, "Cartella di lavoro non disponibile: " + c.motivo);
  }
  // Afterwards the command works again.
  form->M_WORK_DIR_Click();
  EXPECT_EQ(domande.testiChiesti, 1);
  EXPECT_EQ(Stato().TCartella, P("Nuova"));
}

// A change refused during the tree build stays in the status bar while the build goes on over the
// folders after it and once it has ended: the build's progress does not write over it, so the click
// is seen to be refused.
TEST_F(FinestraProva, IlRifiutoDurantelAlberoRestaInVistaFinoAllaFine) {
  fs::create_directories(P("Nuova"));
  domande.risposta = P("Nuova");
  CreaFixtureMS(P("db"), "cartella A1\ntitolo T1\ncartella A2\ntitolo T2\ncartella A3\ntitolo T3\n"
                         "cartella A4\ntitolo T4\n");
  Stato().TCartella = P("db");
  const std::string rifiuto = "Cartella di lavoro non disponibile: albero degli strumenti in costruzione";
  std::vector<std::string> stati;  // the status text at every yield after the refusal
  bool fatto = false;
  ImpostaCedi([&] {
    if (!CostruzioneAlberoInCorso()) return;
    if (fatto) {
      stati.push_back(form->TestoStato());
      return;
    }
    fatto = true;
    form->M_WORK_DIR_Click();
  });
  AlberoStrumenti albero;
  albero.bEla = true;
  EXPECT_TRUE(albero.CostruisciAlbero());
  ImpostaCedi(nullptr);
  ASSERT_TRUE(fatto);
  EXPECT_EQ(Stato().TCartella, P("db"));
  ASSERT_GE(stati.size(), 4u);  // a yield at least at every folder after the refusal
  for (const std::string& t : stati) EXPECT_EQ(t, rifiuto);
  // Still there after the build; the next build shows its progress again.
  EXPECT_EQ(form->TestoStato(), rifiuto);
  std::vector<std::string> progressi;
  ImpostaCedi([&] {
    if (CostruzioneAlberoInCorso()) progressi.push_back(form->TestoStato());
  });
  albero.CostruisciAlbero();
  ImpostaCedi(nullptr);
  EXPECT_NE(std::find(progressi.begin(), progressi.end(), P("db") + "/A2/"), progressi.end())
      << testing::PrintToString(progressi);
}

TEST_F(FinestraProva, LaVoceEsportaDatiAvviaLoStrumentoDiEsportazione) {
  // The tool under its former name: the start-up renames it, then shows the entry.
  ScriviTutto(P("Kalvora"), "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/avviato\"\n");
  fs::permissions(P("Kalvora"), fs::perms::owner_all);
  form->show();
  form->Form_Activate();
  EXPECT_FALSE(fs::exists(P("Kalvora")));
  ASSERT_TRUE(fs::exists(P("Quelex")));
  QAction* voce = form->Voce("MG_Kalvora");
  EXPECT_TRUE(voce->isVisible());
  ASSERT_TRUE(voce->isEnabled());
  voce->trigger();
  for (int i = 0; i < 100 && LeggiTutto(P("avviato")).empty(); ++i) QTest::qWait(50);
  EXPECT_EQ(LeggiTutto(P("avviato")), "0\n");  // started with no arguments

  // A tool that cannot be started leaves a log line.
  fs::permissions(P("Quelex"), fs::perms::none);
  voce->trigger();
  EXPECT_NE(Log().find("Impossibile avviare " + P("Quelex") + ": "), std::string::npos) << Log();
}

TEST_F(FinestraProva, TastiEParoleChiave) {
  struct Caso {
    const char* tasti;
    const char* buffer;
  } casi[] = {{"DADA", ""}, {"DADADA", "DA"}, {"TALVITEST", "TALVITEST"}, {"TALVITESTX", ""}, {"FILEX", ""}};
  int modali = 0;  // "DADA" shows the tree modally; each showing is closed as it comes
  QTimer chiudi;
  chiudi.setInterval(0);
  QObject::connect(&chiudi, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ++modali;
      w->close();
    }
  });
  chiudi.start();
  for (const Caso& c : casi) {
    form->TastiDigitati.clear();
    domande.domande.clear();
    for (const char* t = c.tasti; *t; ++t) form->Form_KeyUp(*t, 0);
    EXPECT_EQ(form->TastiDigitati, c.buffer) << c.tasti;
  }
  chiudi.stop();
  EXPECT_EQ(modali, 2);
  // The stop question clears the process flag on Yes.
  Stato().ProcessoInCorso = true;
  form->Form_KeyUp(46, 0);
  EXPECT_FALSE(Stato().ProcessoInCorso);
  EXPECT_FALSE(esito.has_value());
}

// What a Yes to the key words' questions runs: the data test over the work folder (a line and a
// beep for a bar out of order) and the cleaning of its temporary files; a No runs neither.
TEST_F(FinestraProva, ParoleChiaveEseguonoTestDatiEPulizia) {
  Stato().TCartella = P("db");
  CreaFixtureMS(P("db"),
                "cartella Azioni\n"
                "titolo MALE nome=\"Male spa\"\n"
                "barra 20150105 1 1 1 1 1\n"
                "barra 20150103 1 1 1 1 1\n");
  ScriviTutto(P("db/Azioni/EMASTER"), "x");
  int bip = 0;
  auto bipPrima = ImpostaBip([&bip] { ++bip; });
  const std::string sguarro = "Azioni: MALE - Male spa: Sguarro in data 03/01/2015";
  const std::string cancellato = "Cancellato " + P("db/Azioni/EMASTER");
  for (bool si : {false, true}) {
    SCOPED_TRACE(si ? "Yes" : "No");
    domande.si = si;
    domande.domande.clear();
    fs::remove(P("Programma.log"));
    for (const char* parola : {"TALVITEST", "FILETEMPO"}) {
      form->TastiDigitati.clear();
      for (const char* t = parola; *t; ++t) form->Form_KeyUp(*t, 0);
    }
    EXPECT_EQ(domande.domande, (std::vector<std::string>{"TALVITEST|Procedo con il test sui dati?",
                                                         "FILETEMPO|Procedo con eliminazione temporanei?"}));
    auto r = RigheLog();
    EXPECT_EQ(std::count(r.begin(), r.end(), sguarro), si ? 1 : 0);
    EXPECT_EQ(std::count(r.begin(), r.end(), cancellato), si ? 1 : 0);
    EXPECT_EQ(bip, si ? 1 : 0);
    EXPECT_EQ(fs::exists(P("db/Azioni/EMASTER")), !si);
  }
  EXPECT_TRUE(fs::exists(P("db/Azioni/MASTER")));
  ImpostaBip(bipPrima);
  SvuotaDatabase();

  // A cleaning that fails in a subfolder is logged at each level and shown, and the key handler
  // goes on.
  ImpostaCedi([&] {
    if (form->TestoStato() == P("db/Azioni")) throw std::runtime_error("guasto");
  });
  fs::remove(P("Programma.log"));
  domande.messaggi.clear();
  form->TastiDigitati.clear();
  for (char t : std::string("FILETEMPO")) form->Form_KeyUp(t, 0);
  ImpostaCedi(nullptr);
  const std::string descrizione = "Errore durante l'analisi della cartella: " + P("db");
  auto r = RigheLog();
  EXPECT_NE(std::find(r.begin(), r.end(), "ERRORE: " + descrizione), r.end());
  // The subfolder's line, the work folder's and the key handler's.
  EXPECT_EQ(std::count_if(r.begin(), r.end(),
                          [](const std::string& l) { return l.find(" in EliminaFileTempo: ") != std::string::npos; }),
            3);
  form->Form_KeyUp('X', 0);
  EXPECT_EQ(form->TastiDigitati, "");
}

TEST_F(FinestraProva, ChiusuraRifiutataDuranteUnProcesso) {
  form->show();
  Stato().ProcessoInCorso = true;
  form->close();
  EXPECT_FALSE(esito.has_value());
  EXPECT_TRUE(form->isVisible());
  Stato().ProcessoInCorso = false;
  form->close();
  ASSERT_TRUE(esito.has_value());
  EXPECT_EQ(*esito, 0);
  EXPECT_NE(Log().find("  -->  End session"), std::string::npos);
}

TEST_F(FinestraProva, MaiuscEscDuranteUnAggiornamentoAttendeLaFineDelFile) {
  Stato().AggiornamentoInCorso = true;
  Stato().ProcessoInCorso = true;
  bool dopoIlFile = false;
  form->EseguiProcesso([&] {
    form->Form_KeyUp(27, 1);  // while "a file" is being applied
    EXPECT_FALSE(esito.has_value());
    EXPECT_TRUE(Stato().ChiusuraRichiesta);    // the loop stops before the next file
    EXPECT_TRUE(Stato().AggiornamentoInCorso);  // the file under way is applied whole
    EXPECT_EQ(Log().find("End session"), std::string::npos);
    dopoIlFile = true;
  });
  EXPECT_TRUE(dopoIlFile);
  ASSERT_TRUE(esito.has_value());
  EXPECT_NE(Log().find("  -->  End session"), std::string::npos);
}

TEST_F(FinestraProva, MaiuscEscSenzaProcessoEsceSalvando) {
  form->Form_KeyUp(27, 1);
  ASSERT_TRUE(esito.has_value());
  EXPECT_EQ(*esito, 0);
  EXPECT_TRUE(fs::exists(P("Programma.ini")));
}

TEST_F(FinestraProva, AttivazioneAutomaticaEUnaSolaVolta) {
  Stato().ModalitaAutomatica = true;
  form->Form_Activate();
  form->Form_Activate();
  ASSERT_TRUE(esito.has_value());
  EXPECT_EQ(*esito, 1);  // no installation values: nothing to download from
  auto r = Righe(Log());
  EXPECT_EQ(std::count(r.begin(), r.end(), "Modalità automatica (-agg)"), 1);
  EXPECT_EQ(std::count_if(r.begin(), r.end(),
                          [](const std::string& l) { return l.rfind("Inizio ricerca aggiornamenti: ", 0) == 0; }),
            1);
  EXPECT_FALSE(Stato().Interattivo);
}

TEST_F(FinestraProva, EdizionePartner) {
  ImpostaNomeEseguibile("ProgrammaMorvane");
  ImpostaEdizione(*form);
  EXPECT_TRUE(Stato().EdizionePartner);
  EXPECT_FALSE(form->Menu("M_ALTRI_SERVIZI")->menuAction()->isVisible());
  EXPECT_FALSE(form->Voce("M_VISUALIZZA_DATI")->isVisible());
  form->show();
  EXPECT_FALSE(form->ucRicercaStrumenti->isVisible());
  EXPECT_FALSE(form->ImgBRIXTrader->isVisible());
  // A process that starts and ends shows again only what the edition shows.
  Stato().Interattivo = true;
  for (bool processo : {true, false}) {
    Stato().ProcessoInCorso = processo;
    AbilitaComandi();
  }
  EXPECT_TRUE(form->ucDownloadDati->isVisible());
  EXPECT_TRUE(form->Menu("MGeneral")->menuAction()->isEnabled());
  EXPECT_FALSE(form->Menu("M_ALTRI_SERVIZI")->menuAction()->isVisible());
  EXPECT_FALSE(form->ucVisualizzaDati->isVisible());
  ImpostaNomeEseguibile("Programma");
}

TEST(InterfacciaQt, InstallaAncheIlBip) {
  auto prima = ImpostaBip(nullptr);
  InstallaEventiQt();
  std::function<void()> installato = ImpostaBip(prima);
  ImpostaCedi(nullptr);
  ImpostaAttesa(nullptr);
  ASSERT_TRUE(installato);
  installato();  // the system beep: nothing to see on the offscreen platform, but it must not fail
}

// ---- The image button ----

TEST(ucButton, TreStati) {
  ucButton b;
  b.resize(221, 46);
  b.setCaption("Prova");
  b.show();
  int click = 0;
  QObject::connect(&b, &ucButton::Click, [&] { ++click; });
  QPoint libero(5, 3);  // above the caption
  QPoint caption = b.LCaption()->geometry().center();
  EXPECT_EQ(b.LCaption()->geometry(), QRect(0, (46 - 21) / 2, 221, 21));

  // Left press on the free area: nothing until the mouse moves.
  QTest::mousePress(&b, Qt::LeftButton, {}, libero);
  EXPECT_EQ(b.Immagine(), 1);
  QMouseEvent mossa(QEvent::MouseMove, QPointF(6, 3), b.mapToGlobal(QPointF(6, 3)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&b, &mossa);
  EXPECT_EQ(b.Immagine(), 2);
  QTest::mouseRelease(&b, Qt::LeftButton, {}, libero);
  EXPECT_EQ(b.Immagine(), 1);
  EXPECT_EQ(click, 1);

  // Over the caption: a move with the left button held shows hover.
  QMouseEvent sopra(QEvent::MouseMove, QPointF(caption), b.LCaption()->mapToGlobal(QPointF(caption)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(b.LCaption(), &sopra);
  EXPECT_EQ(b.Immagine(), 3);
  b.MettiAPosto();
  EXPECT_EQ(b.Immagine(), 1);
  EXPECT_TRUE(b.ARiposo());

  // A click on the caption raises one Click.
  QPoint c = b.LCaption()->rect().center();
  QTest::mousePress(b.LCaption(), Qt::LeftButton, {}, c);
  EXPECT_EQ(b.Immagine(), 2);
  QTest::mouseRelease(b.LCaption(), Qt::LeftButton, {}, c);
  EXPECT_EQ(click, 2);
  EXPECT_EQ(b.Immagine(), 1);

  // Disabled: no click and no other picture, on the caption or the free area; enabled again, it
  // answers again.
  b.setEnabled(false);
  QTest::mouseClick(b.LCaption(), Qt::LeftButton, {}, c);
  QTest::mouseClick(&b, Qt::LeftButton, {}, libero);
  QApplication::sendEvent(&b, &mossa);
  EXPECT_EQ(click, 2);
  EXPECT_EQ(b.Immagine(), 1);
  b.setEnabled(true);
  QTest::mouseClick(b.LCaption(), Qt::LeftButton, {}, c);
  EXPECT_EQ(click, 3);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
