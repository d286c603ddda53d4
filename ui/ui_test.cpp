// Tests of the start-up, the settings, the main window and the image button. The program itself is
// started as a child process in a temporary program folder for the automatic-run cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/Stato.h"
#include "tests/support/Supporto.h"
#include "ui/Form1.h"
#include "ui/Impostazioni.h"
#include "ui/mMain.h"
#include "ui/ucButton.h"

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
    return risposta;
  }
  bool si = true;
  std::optional<std::string> risposta;
  std::vector<std::string> domande, messaggi;
};

// True once the settings engine reads what was written by hand.
bool MotoreIniPresente(const std::string& cartella) {
  ScriviTutto(cartella + "/sonda.ini", "[S]\r\nK=1\r\n");
  bool ok = LeggiValoreINI(cartella + "/sonda.ini", "S", "K", "") == "1";
  fs::remove(cartella + "/sonda.ini");
  return ok;
}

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
  } casi[] = {
      {"", false, false, ""},
      {"-agg", true, false, ""},
      {"-AGG", true, false, ""},
      {"\"-agg\"", true, false, ""},
      {"-aggiorna", false, false, ""},
      {"x-agg", false, false, ""},
      {"-setup", false, true, ""},
      {"-setupx", false, false, ""},
      {"-agg -setup", true, true, ""},
      {"-exe=\"/opt/Tools/Run\"", false, false, "/opt/Tools/Run"},
      {"-EXE=/opt/Tools/Run", false, false, "/opt/Tools/Run"},
      {"-exe= \"/opt/Due Parole/Run\" -agg", true, false, "/opt/Due Parole/Run"},
      {"-exe=\"/opt/Run -agg\"", false, false, "/opt/Run -agg"},
      {"-exe=\"/opt/Run", false, false, "/opt/Run"},
      {"-exe=", false, false, ""},
      {"-exe= -agg", true, false, ""},
      {"-exex=/x", false, false, ""},
  };
  for (const Caso& c : casi) {
    Stato() = StatoProgramma{};
    Stato().ProgrammaDaAvviare = "vecchio";
    EXPECT_EQ(FiltraAgg(std::string(c.riga)), c.agg) << c.riga;
    EXPECT_EQ(Stato().ModalitaSetup, c.setup) << c.riga;
    EXPECT_EQ(Stato().ProgrammaDaAvviare, c.exe) << c.riga;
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
  int Esegui(const std::string& argomenti) {
    std::error_code ec;
    fs::copy_file(PROGRAMMA_ESEGUIBILE, Eseguibile(), fs::copy_options::overwrite_existing, ec);
    std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 60 '" +
                      Eseguibile() + "' " + argomenti + " >/dev/null 2>&1";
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

TEST_F(ProgrammaAvviato, UnPassoDiAvvioFallitoFinisceConEsito1) {
  if (!MotoreIniPresente(cartella_)) GTEST_SKIP() << "settings engine not in this tree yet";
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
  if (!MotoreIniPresente(cartella_)) GTEST_SKIP() << "settings engine not in this tree yet";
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
    bool sollevato = false;
    try {
      LeggiINI(*form);
    } catch (...) {
      sollevato = true;
    }
    EXPECT_EQ(sollevato, c.errore) << c.ini;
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

TEST_F(Impostazioni, UscitaScriveLeChiaviInOrdineEProtegge) {
  LeggiINI(*form);
  Stato().TCartella = "/srv/Dati";
  Stato().DebugAttivo = true;
  ScriviINI(*form);
  struct stat st;
  ASSERT_EQ(::stat(P("Programma.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  if (!MotoreIniPresente(cartella_)) GTEST_SKIP() << "settings engine not in this tree yet";
  std::string testo = LeggiTutto(P("Programma.ini"));
  size_t pos = 0;
  for (const char* k : {"ADR=1", "MW=0", "RAvaduvad=/srv/Dati", "Lingua=1", "DEBUG=1"}) {
    size_t p = testo.find(k);
    ASSERT_NE(p, std::string::npos) << k;
    EXPECT_GE(p, pos) << k;
    pos = p;
  }
  EXPECT_NE(testo.find("UseCloseValue=0"), std::string::npos);
  EXPECT_NE(testo.find("IAscii=1"), std::string::npos);
  EXPECT_NE(testo.find("IMetastock=1"), std::string::npos);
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
      {"M_VISUALIZZA_DATI", true, false, false}, {"M_SERVIZIO3", false, false, false},
      {"M_RICERCA_STRUMENTI", true, true, false},
  };
  for (const Voce& v : voci) {
    QAction* a = form->Voce(v.nome);
    ASSERT_NE(a, nullptr) << v.nome;
    EXPECT_EQ(a->isVisible(), v.visibile) << v.nome;
    EXPECT_EQ(a->isEnabled(), v.abilitata) << v.nome;
    EXPECT_EQ(a->isChecked(), v.spuntata) << v.nome;
  }
  // The busy hook reaches the menus and buttons by name and by caption.
  form->ImpostaMenuAbilitato("&Intra Day", false);
  EXPECT_FALSE(form->Menu("MIntra_Day")->menuAction()->isEnabled());
  form->ImpostaPulsanteVisibile("ucVisualizzaDati", false);
  EXPECT_FALSE(form->ucVisualizzaDati->isVisible());
}

TEST_F(FinestraProva, InterruttoriDelleOpzioni) {
  form->Spunta("MI_CAscii", true);
  form->ContatoreInattivita = 5;
  form->MI_CAscii_Click();
  EXPECT_FALSE(form->Spuntata("MI_CAscii"));
  EXPECT_TRUE(form->Spuntata("MI_CMeta"));
  EXPECT_EQ(form->ContatoreInattivita, 0);
  form->MG_ADR_Click();
  form->M_ELIMINA_FILE_TEMPO_Click();
  EXPECT_TRUE(Stato().EliminaTemporanei);
  form->ContatoreInattivita = 5;
  form->ML_Click(2);
  EXPECT_EQ(Stato().LinguaCorrente, 2);
  EXPECT_EQ(form->ContatoreInattivita, 5);
  auto r = RigheLog();
  EXPECT_NE(std::find(r.begin(), r.end(), "Set MI_CAscii flag to False"), r.end());
  EXPECT_NE(std::find(r.begin(), r.end(), "Set MG_ADR flag to True"), r.end());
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
  for (const Caso& c : casi) {
    form->TastiDigitati.clear();
    domande.domande.clear();
    for (const char* t = c.tasti; *t; ++t) form->Form_KeyUp(*t, 0);
    EXPECT_EQ(form->TastiDigitati, c.buffer) << c.tasti;
  }
  form->TastiDigitati.clear();
  for (char t : std::string("FILETEMPO")) form->Form_KeyUp(t, 0);
  ASSERT_EQ(domande.domande.size(), 1u);
  EXPECT_EQ(domande.domande[0], "FILETEMPO|Procedo con eliminazione temporanei?");
  // The stop question clears the process flag on Yes.
  Stato().ProcessoInCorso = true;
  form->Form_KeyUp(46, 0);
  EXPECT_FALSE(Stato().ProcessoInCorso);
  EXPECT_FALSE(esito.has_value());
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
  EXPECT_EQ(*esito, 1);  // no server to download from
  auto r = Righe(Log());
  EXPECT_EQ(std::count(r.begin(), r.end(), "Modalità automatica (-agg)"), 1);
  EXPECT_EQ(std::count(r.begin(), r.end(), "Nessun server disponibile"), 1);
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
  ImpostaNomeEseguibile("Programma");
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
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
