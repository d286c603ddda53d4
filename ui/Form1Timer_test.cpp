// Tests of the main window's timers and status bar, its language texts and the registration of
// the scheduled automatic runs in a fake crontab.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/Stato.h"
#include "services/mTask.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "ui/Form1.h"

namespace {

// Each test gets a new Form1 whose termination callback only stores the exit code in esito, so a
// closing window leaves the process running and the test reads esito to see whether it closed.
class FinestraTimer : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    // Both server addresses point at a local port that PortaChiusa returns, so any request the
    // window makes during a test finds no server.
    const std::string chiuso = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/";
    Stato().HTTPUrlServer1 = chiuso;
    Stato().HTTPUrlServer2 = chiuso;
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([this](int e) { esito = e; });
  }
  void TearDown() override {
    form.reset();
    CartellaProva::TearDown();
  }
  // Ticks Timer1 until the window closes; the tick number, or 0 when it is still open after 30.
  int TickFinoAllaChiusura() {
    // Thirty ticks bound the loop, so a window that never closes ends the helper with 0 instead of
    // looping forever.
    for (int i = 1; i <= 30; ++i) {
      form->Timer1_Timer();
      if (esito) return i;
    }
    return 0;
  }
  std::unique_ptr<Form1> form;
  std::optional<int> esito;
};

}  // namespace

// In this table, a limit of 0 or -1 never closes the window. Otherwise the window closes on tick
// limit+1: a limit of 1 closes on tick 2 and a limit of 3 on tick 4. Automatic mode or a running
// process keeps the window open whatever the limit.
TEST_F(FinestraTimer, InattivitaChiudeDopoIlLimiteSoloFuoriDalleCorseAutomatiche) {
  struct Caso {
    int limite;
    bool automatica, processo;
    int tick;  // tick that closes, 0 = never
  } casi[] = {{0, false, false, 0}, {-1, false, false, 0}, {1, false, false, 2},
              {3, false, false, 4}, {3, true, false, 0},   {2, false, true, 0}};
  // A new window for each case restarts the inactivity count, and esito is cleared so an earlier
  // case's close does not count.
  for (const Caso& c : casi) {
    esito.reset();
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([this](int e) { esito = e; });
    form->LimiteInattivita = c.limite;
    Stato().ModalitaAutomatica = c.automatica;
    Stato().ProcessoInCorso = c.processo;
    EXPECT_EQ(TickFinoAllaChiusura(), c.tick) << c.limite << c.automatica << c.processo;
    // The tick interval stays 59000 ms in every case, whatever the limit or mode.
    EXPECT_EQ(form->Timer1->interval(), 59000);
  }
  // ProcessoInCorso is global state, so it is cleared here and the last case's true value does not
  // reach later tests.
  Stato().ProcessoInCorso = false;
  // The {3, false, false} case wrote this line, which gives the limit in minutes.
  EXPECT_NE(Log().find("Chiusura programma per inattivit\xe0 prolungata: 3 minuti"), std::string::npos);
}

// With a limit of 2, the window closes on the third tick. The command after two ticks resets the
// count, so two more ticks leave the window open and the third after the reset closes it.
TEST_F(FinestraTimer, UnaAzioneAzzeraIlConteggio) {
  form->LimiteInattivita = 2;
  form->Timer1_Timer();
  form->Timer1_Timer();
  form->M_DEBUG_Click();  // a command of the user
  form->Timer1_Timer();
  form->Timer1_Timer();
  EXPECT_FALSE(esito);
  form->Timer1_Timer();
  EXPECT_TRUE(esito);
}

// Five ticks with a modal dialog open do not close the window. Once the dialog is hidden, a limit
// of 1 still needs two ticks, so the ticks made while the dialog was open were not counted.
TEST_F(FinestraTimer, NessunaChiusuraMentreUnDialogoModaleEAperto) {
  form->LimiteInattivita = 1;
  QDialog dialogo(form.get());
  dialogo.setModal(true);
  dialogo.show();
  for (int i = 0; i < 5; ++i) form->Timer1_Timer();
  EXPECT_FALSE(esito);
  dialogo.hide();
  form->Timer1_Timer();
  EXPECT_FALSE(esito);
  form->Timer1_Timer();
  EXPECT_TRUE(esito);
}

// With a limit of 3 the window closes on the fourth real tick. That takes at least 4 × 20 = 80 ms,
// the counter stops at 4 and the timer is left stopped.
TEST_F(FinestraTimer, ConOrologioRidottoSiChiudeAlTickLimitePiuUno) {
  // Timer1 runs for real with its minute shortened to 20 ms.
  form->LimiteInattivita = 3;
  form->IntervalloTimer1 = 20;
  form->Timer1->setInterval(20);
  uint32_t inizio = ContaTick();
  form->Timer1->start();
  // qWaitFor processes events while it waits, which lets the real timer fire; it gives up after 10
  // s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return esito.has_value(); }, 10000));
  EXPECT_GE(ContaTick() - inizio, 4u * 20u);
  EXPECT_EQ(form->ContatoreInattivita, 4);
  EXPECT_FALSE(form->Timer1->isActive());
}

// Each Timer2 tick flips the visibility of LVersione. The news lookup runs only while
// HTTPDisponibile is true, and then an unreachable server gives NewsUrl "#", a disabled M_NEWS
// entry and the tooltip "No news".
TEST_F(FinestraTimer, Timer2LampeggiaLaVersioneESenzaNewsSpegneLaLuce) {
  form->ImpostaEtichettaVersione("Versione nuova", true);
  bool nascosta = form->LVersione->isHidden();
  form->Timer2_Timer();  // no server known: only the blink
  EXPECT_NE(form->LVersione->isHidden(), nascosta);
  EXPECT_TRUE(Stato().NewsUrl.empty());
  Stato().HTTPDisponibile = true;  // the closed port gives no news page
  form->Timer2_Timer();
  EXPECT_EQ(Stato().NewsUrl, "#");
  EXPECT_FALSE(form->Voce("M_NEWS")->isEnabled());
  EXPECT_EQ(form->Pannello[3]->toolTip().toStdString(), "No news");
  form->Timer2_Timer();
  EXPECT_EQ(form->Pannello[3]->toolTip().toStdString(), "No news");
  // Three ticks make three flips, an odd number, so the visibility ends opposite to where it
  // started.
  EXPECT_NE(form->LVersione->isHidden(), nascosta);  // three ticks, three blinks
}

// SB_MouseUp takes x in twips, the pixel position times 15. Only button 2 on panel 5 turns debug
// on.
TEST_F(FinestraTimer, ClicSullaBarraDiStato) {
  form->resize(800, 600);
  form->show();
  QApplication::processEvents();
  // The panel number p counts from 1, so its widget is Pannello[p - 1]. For example, a panel with
  // left 600 and width 100 gives (600 + 50) * 15 = 9750.
  auto centro = [&](int p) {
    QRect g = form->Pannello[p - 1]->geometry();
    return (g.left() + g.width() / 2) * 15;
  };
  struct Caso {
    int pulsante, pannello;
    bool debug;
  } casi[] = {{2, 5, true}, {1, 5, false}, {2, 4, false}, {2, 3, false}, {4, 5, false}};
  for (const Caso& c : casi) {
    Stato().DebugAttivo = false;
    form->SB_MouseUp(c.pulsante, 0, centro(c.pannello), 0);
    EXPECT_EQ(Stato().DebugAttivo, c.debug) << c.pulsante << " " << c.pannello;
  }
  Stato().DebugAttivo = false;
  // An x exactly on the left edge of panel 5 does not count as a click on it.
  form->SB_MouseUp(2, 0, form->Pannello[4]->geometry().left() * 15, 0);  // on the edge
  EXPECT_FALSE(Stato().DebugAttivo);
}

// ---- Language ----

TEST_F(FinestraTimer, TestiDellaFinestraInOgniLingua) {
  // Each entry pairs an action name with the number of its text in the language table.
  struct Voce {
    const char* nome;
    int numero;
  } voci[] = {{"M_VISUALIZZA_DATI", 88}, {"M_RICERCA_STRUMENTI", 89}, {"M_WORK_DIR", 9},
              {"MI_CAscii", 75},         {"MI_Split", 76},            {"MI_Inserisci", 77},
              {"ME_Manutenzioni", 80},   {"MG_ADR", 81},              {"MDownloadSACQ", 27}};
  struct Menu {
    const char* nome;
    int numero;
  } menu[] = {{"M_ALTRI_SERVIZI", 87}, {"MGeneral", 86}, {"MLingua", 63}};
  const char* marche[] = {"ML_Italiano", "ML_Inglese", "ML_Spagnolo", "ML_Francese"};
  // Italian (1) comes last, so the window is left in Italian for the checks after the loop.
  for (int lingua : {2, 3, 4, 1}) {
    Stato().LinguaCorrente = lingua;
    form->ImpostaLingua();
    for (const Voce& v : voci)
      EXPECT_EQ(form->Voce(v.nome)->text().toStdString(), TestoLinguaIn(v.numero, lingua)) << v.nome << lingua;
    for (const Menu& m : menu)
      EXPECT_EQ(form->Menu(m.nome)->title().toStdString(), TestoLinguaIn(m.numero, lingua)) << m.nome << lingua;
    EXPECT_EQ(form->ucVisualizzaDati->Caption().toStdString(), TestoLinguaIn(88, lingua));
    EXPECT_EQ(form->ucRicercaStrumenti->Caption().toStdString(), TestoLinguaIn(89, lingua));
    EXPECT_EQ(form->ucAggiornamentoManuale->Caption().toStdString(), TestoLinguaIn(7, lingua));
    EXPECT_EQ(form->ucDownloadDati->Caption().toStdString(), TestoLinguaIn(6, lingua));
    EXPECT_EQ(form->E_Elenco->text().toStdString(), TestoLinguaIn(8, lingua));
    EXPECT_EQ(form->E_UltimoAggiornamento->text().toStdString(), TestoLinguaIn(85, lingua));
    // Exactly one language mark is checked: the ML_ entry at index i is checked only when i + 1
    // equals the current language.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form->Spuntata(marche[i]), i + 1 == lingua) << lingua;
  }
  // Back in Italian the captions carry no access keys; untouched entries keep theirs.
  EXPECT_EQ(form->Voce("M_VISUALIZZA_DATI")->text().toStdString(), "Visualizza Dati");
  EXPECT_EQ(form->Menu("MGeneral")->title().toStdString(), "Impostazioni");
  EXPECT_EQ(form->Voce("M_NEWS")->text().toStdString(), "&News");
  // Texts 88 and 89 differ between languages 1 and 2, so the checks in the loop do see the texts
  // change.
  EXPECT_NE(TestoLinguaIn(88, 2), TestoLinguaIn(88, 1));
}

// ---- Scheduled runs ----

namespace {

// This fixture puts a crontab script first on PATH. With -l, the script prints the tab file when
// it exists. Without a tab file, it fails with "permission denied" when the rotto file exists, and
// with "no crontab" otherwise. Without -l, it writes its standard input to the tab file.
class CrontabFinto : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    const std::string bin = P("bin");
    ScriviTutto(bin + "/crontab",
                "#!/bin/sh\n"
                "T='" + P("tab") + "'\n"
                "if [ \"$1\" = -l ]; then\n"
                "  if [ -f \"$T\" ]; then cat \"$T\"; exit 0; fi\n"
                "  if [ -f '" + P("rotto") + "' ]; then echo 'permission denied' >&2; exit 1; fi\n"
                "  echo 'no crontab for prova' >&2; exit 1\n"
                "fi\n"
                "cat > \"$T\"\n");
    ::chmod((bin + "/crontab").c_str(), 0755);
    // The old PATH, or "" when none is set, is kept here so TearDown can restore it.
    const char* vecchio = std::getenv("PATH");
    percorso_ = vecchio ? vecchio : "";
    ::setenv("PATH", (bin + ":" + percorso_).c_str(), 1);
    ImpostaComandoCrontab("");
    // The program folder name holds a space and a single quote, so every registered line shows how
    // the command gets quoted.
    programma_ = P("Qor Car'ica");
    ScriviTutto(programma_ + "/Programma", "");
    ImpostaCartellaProgramma(programma_);
  }
  void TearDown() override {
    ::setenv("PATH", percorso_.c_str(), 1);
    CartellaProva::TearDown();
  }
  std::string percorso_, programma_;
};

}  // namespace

TEST_F(CrontabFinto, TreCorseOgniGiornoRegistrateDueVolteSenzaDoppioni) {
  ScriviTutto(P("tab"), "MAILTO=x\n0 1 * * * /usr/bin/altro -agg\n");
  // Inside shell single quotes, a quote is written as '\'' (end the quoted part, an escaped quote,
  // then open it again).
  const std::string cmd = "'" + P("Qor Car'\\''ica") + "/Programma' -agg";
  const std::string atteso = "MAILTO=x\n0 1 * * * /usr/bin/altro -agg\n"
                             "15 9 * * * " + cmd + " # AggiungiJob 09:15\n"
                             "30 13 * * * " + cmd + " # AggiungiJob 13:30\n"
                             "30 18 * * * " + cmd + " # AggiungiJob 18:30\n";
  // The id is the job's line: a job registered again moves to the end, and the crontab held that
  // very line already.
  for (int volta = 0; volta < 2; ++volta) {
    std::string riga;
    // presente starts out opposite to the expected result, so the check shows the call itself set
    // it.
    bool presente = volta == 0;
    // The return value is the number of lines in the crontab after the call: 2 existing lines + 1
    // = 3 on the first pass. On the second pass the line is already there, so the count stays at
    // 5.
    EXPECT_EQ(AggiungiTaskAutomatico("09:15", &riga, nullptr, &presente), volta == 0 ? 3 : 5);
    EXPECT_EQ(presente, volta == 1);
    EXPECT_EQ(riga, "15 9 * * * " + cmd + " # AggiungiJob 09:15");
    EXPECT_EQ(AggiungiTaskAutomatico("13:30"), volta == 0 ? 4 : 5);
    EXPECT_EQ(AggiungiTaskAutomatico("18:30"), 5);
    EXPECT_EQ(LeggiTutto(P("tab")), atteso) << volta;
  }
  // A line of the job that the user changed is replaced, and was not there as it is.
  std::string cambiata = atteso;
  // The 12 characters "30 18 * * * " become "45 18 * * 1 ", which stands for a user's edit that
  // keeps the job's trailing tag.
  cambiata.replace(cambiata.find("30 18 * * * "), 12, "45 18 * * 1 ");
  ScriviTutto(P("tab"), cambiata);
  bool presente = true;
  EXPECT_EQ(AggiungiTaskAutomatico("18:30", nullptr, nullptr, &presente), 5);
  EXPECT_FALSE(presente);
  EXPECT_EQ(LeggiTutto(P("tab")), atteso);
  const std::string log = LeggiTutto(programma_ + "/Programma.log");
  EXPECT_NE(log.find("Aggiunto task automatico per le ore 09:15:00"), std::string::npos) << log;
  EXPECT_NE(log.find("Aggiunto task automatico per le ore 18:30:00"), std::string::npos);
  // An hour of 25 is rejected with an exception, not written to the crontab.
  EXPECT_THROW(AggiungiTaskAutomatico("25:00"), std::exception);
}

// With no crontab the call creates one holding a single line, so it returns 1. When the listing
// fails with "permission denied", it returns 0 and writes no tab file.
TEST_F(CrontabFinto, SenzaCrontabNeCreaUnaMaNonSovrascriveQuellaIlleggibile) {
  EXPECT_EQ(AggiungiTaskAutomatico("09:15"), 1);
  EXPECT_NE(LeggiTutto(P("tab")).find("15 9 * * * "), std::string::npos);
  std::remove(P("tab").c_str());
  ScriviTutto(P("rotto"), "");
  EXPECT_EQ(AggiungiTaskAutomatico("09:15"), 0);
  EXPECT_EQ(LeggiTutto(P("tab")), "");
  const std::string log = LeggiTutto(programma_ + "/Programma.log");
  // Only one 09:15:00 entry is in the log, because the failed registration logs no addition.
  EXPECT_EQ(log.find("09:15:00", log.find("09:15:00") + 1), std::string::npos);
}

// The log line ends in CRLF.
TEST_F(CrontabFinto, SenzaComandoCrontabIlLogLoDice) {
  ::setenv("PATH", P("vuota").c_str(), 1);
  EXPECT_EQ(AggiungiTaskAutomatico("09:15"), 0);
  EXPECT_EQ(LeggiTutto(programma_ + "/Programma.log"), "AggiungiJob: crontab not found\r\n");
}

// The setup run prints each line it registered on standard output; a job not registered prints
// nothing, fails the run and gives the summary its reason.
TEST_F(CrontabFinto, IlSetupScriveLeRigheRegistrateEIlMotivoDiQuelleNo) {
  Form1 form;
  form.ImpostaTerminazione([](int) {});
  const std::string cmd = "'" + P("Qor Car'\\''ica") + "/Programma' -agg";
  struct Caso {
    const char* cosa;
    std::function<void()> prepara;
    std::string uscita, motivo;
  } casi[] = {
      {"registered", [] {}, "30 13 * * * " + cmd + " # AggiungiJob 13:30\n", ""},
      {"a crontab that cannot be read",
       [&] {
         std::remove(P("tab").c_str());
         ScriviTutto(P("rotto"), "");
       },
       "", "crontab -l failed: permission denied"},
      {"no crontab command", [&] { ::setenv("PATH", P("vuota").c_str(), 1); }, "", "crontab not found"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    // The failure list and CicloFallito are reset before each case, so one case's failure does not
    // show in the next.
    AzzeraFallimenti();
    Stato().CicloFallito = false;
    // Preparations add up, because the third case runs with the rotto file from the second case
    // still in place. The fixture's TearDown restores PATH afterwards.
    c.prepara();
    ::testing::internal::CaptureStdout();
    form.AggiungiTaskAutomatico("13:30");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.uscita);
    const auto f = FallimentiRegistrati();
    EXPECT_EQ(Stato().CicloFallito, !c.motivo.empty());
    ASSERT_EQ(f.size(), c.motivo.empty() ? 0u : 1u);
    if (!f.empty()) {
      EXPECT_EQ(f[0].causa, CausaFallimento::Pianificazione);
      EXPECT_EQ(f[0].dettaglio, c.motivo);
    }
  }
}

// In RigaCrontab, a weekday mask of 127 or 0 gives "*", and bits 1 and 64 give "1,0". Month-day
// bits 1 and 4 give days "1,3". Seconds are dropped. A '%' is escaped and the path quoted. An
// argument with shell characters is quoted. A newline in the command, or a time outside HH:MM,
// gives "".
TEST(RigaCrontab, GiorniQuotaturaERifiuti) {
  struct Caso {
    std::vector<std::string> comando;
    const char* orario;
    int settimana, mese;
    const char* riga;
  } casi[] = {
      {{"/p/P", "-agg"}, "09:15", 127, 0, "15 9 * * * /p/P -agg # AggiungiJob 09:15"},
      {{"/p/P"}, "00:00:30", 0, 0, "0 0 * * * /p/P # AggiungiJob 00:00"},
      {{"/p/P"}, "23:59", 1 | 64, 0, "59 23 * * 1,0 /p/P # AggiungiJob 23:59"},
      {{"/p/P"}, "12:00", 0, 1 | 4, "0 12 1,3 * * /p/P # AggiungiJob 12:00"},
      {{"/a 100%/P"}, "12:00", 127, 0, "0 12 * * * '/a 100\\%/P' # AggiungiJob 12:00"},
      {{"/a/P", "x;rm -rf ~"}, "12:00", 127, 0, "0 12 * * * /a/P 'x;rm -rf ~' # AggiungiJob 12:00"},
      {{"/a\n* * * * * x"}, "12:00", 127, 0, ""},
      {{"/p/P"}, "24:00", 127, 0, ""},
      {{"/p/P"}, "9.15", 127, 0, ""},
      {{"/p/P"}, "09:15x", 127, 0, ""},
  };
  for (const Caso& c : casi) EXPECT_EQ(RigaCrontab(c.comando, c.orario, c.settimana, c.mese), c.riga) << c.orario;
}
