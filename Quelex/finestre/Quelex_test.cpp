// The executable Quelex started without a display in a temporary program folder: the unattended
// run that exports the saved list with the saved options and exits 0, the unattended runs that
// find nothing to export (their messages in the log, no settings or AutoSave list written, exit
// 1), and an interactive start that cannot show its window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Codifica.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

class Eseguibile : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    fs::copy_file(QUELEX_ESEGUIBILE, P("Quelex"));
    CreaFixtureMS(P("db"),
                  "cartella Borsa\ntitolo ENI nome=\"ENI SPA\"\nbarra 20150102 10 11 9 10.5 1000\n"
                  "barra 20150105 10.5 12 10 11.25 2000\ncartella Borsa/Azioni\ntitolo MI.XYZ nome=\"XYZ SPA\"\n"
                  "barra 20150105 1 2 0.5 1.5 250\n");
  }
  // Runs the program with no display and, as under cron, no runtime folder; its exit status. Its
  // standard error goes to the file "stderr".
  int Esegui(const std::string& argomenti) {
    const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR timeout 60 '" +
                            P("Quelex") + "' " + argomenti + " >/dev/null 2>'" + P("stderr") + "'";
    const int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  }
  std::string QuelexLog() const { return DaWindows1252(LeggiTutto(P("Quelex.log"))); }
};

TEST_F(Eseguibile, LEsecuzioneAutomaticaEsportaLaListaSalvataEdEsce0) {
  const std::string gen = "[GEN]\r\nDIR=" + P("db") + "\r\nLISTA=Giornaliera\r\n";
  ScriviTutto(P("Quelex.ini"), gen + "[EXP]\r\nCSimbolo=1\r\nOCampi=1\r\nODecimali=1\r\nOCosaEx=2\r\nTOutput=" +
                                   P("uscita[aaaa].csv") + "\r\n");
  ScriviTutto(P("Giornaliera.lst"), "Lista Ticker\r\nMI.XYZ,XYZ SPA,Borsa\\Azioni\r\nENI,ENI SPA,Borsa\r\n");
  ScriviTutto(P("AutoSave.lst"), "Lista Ticker\r\nOLD,old,X\r\n");
  ASSERT_EQ(Esegui("-agg"), 0) << QuelexLog();
  const std::time_t t = std::time(nullptr);
  std::tm oggi{};
  localtime_r(&t, &oggi);
  EXPECT_EQ(LeggiTutto(P("uscita" + std::to_string(oggi.tm_year + 1900) + ".csv")),
            "MI.XYZ;2015-01-05;1;2;0,5;1,5;250\r\nENI;2015-01-02;10;11;9;10,5;1000\r\n"
            "ENI;2015-01-05;10,5;12;10;11,25;2000\r\n");
  // [GEN] and the AutoSave list stay; every [EXP] key is written again, the missing ones added.
  const std::string ini = LeggiTutto(P("Quelex.ini"));
  EXPECT_EQ(ini.rfind(gen + "[EXP]\r\nCSimbolo=1\r\nOCampi=1\r\n", 0), 0u) << ini;
  for (const char* chiave : {"CData=1\r\n", "OSingolo=Vero\r\n", "CFTaglia=0\r\n"})
    EXPECT_NE(ini.find(chiave), std::string::npos) << chiave;
  EXPECT_EQ(LeggiTutto(P("AutoSave.lst")), "Lista Ticker\r\nOLD,old,X\r\n");
  EXPECT_NE(QuelexLog().find("2 elementi da esportare\r\n"), std::string::npos);
  EXPECT_EQ(QuelexLog().find("Messaggio senza schermo"), std::string::npos) << QuelexLog();
  EXPECT_EQ(LeggiTutto(P("stderr")), "");
}

TEST_F(Eseguibile, NienteDaEsportareEsce1SenzaScrivereNulla) {
  struct Caso {
    const char* ini;  // nullptr: no settings file
    std::vector<std::string> righe;
  } casi[] = {
      {nullptr,
       {"Errore: Inserire almeno un simbolo da esportare",
        "Messaggio senza schermo: Errore: Inserire almeno un simbolo da esportare"}},
      {"[GEN]\r\nLISTA=Sparita\r\n",
       {"Errore: La lista Sparita non esiste", "Messaggio senza schermo: Errore: La lista Sparita non esiste",
        "Errore: Inserire almeno un simbolo da esportare",
        "Messaggio senza schermo: Errore: Inserire almeno un simbolo da esportare"}},
  };
  for (const Caso& c : casi) {
    fs::remove(P("Quelex.ini"));
    fs::remove(P("Quelex.log"));
    if (c.ini) ScriviTutto(P("Quelex.ini"), c.ini);
    EXPECT_EQ(Esegui("'\"-agg\"'"), 1);  // the word in double quotes
    if (c.ini)
      EXPECT_EQ(LeggiTutto(P("Quelex.ini")), c.ini);
    else
      EXPECT_FALSE(fs::exists(P("Quelex.ini")));
    EXPECT_FALSE(fs::exists(P("AutoSave.lst")));
    const std::string log = QuelexLog();
    size_t da = 0;
    for (const std::string& r : c.righe) {
      const size_t p = log.find(r + "\r\n", da);
      ASSERT_NE(p, std::string::npos) << r << "\n" << log;
      da = p + r.size();
    }
  }
}

TEST_F(Eseguibile, UnEsportazioneIncompletaEsce1) {
  struct Caso {
    const char* exp;
    const char* lista;
    const char* riga;  // in the log
  } casi[] = {
      {"OCosaEx=1\r\nTPBarre=0\r\n", "ENI,ENI SPA,Borsa",
       "Messaggio senza schermo: Errore: Inserire un numero di barre maggiore di 0"},
      {"OCosaEx=2\r\n", "ENI,ENI SPA,Borsa\r\nENI,ENI SPA,Altrove", "Titolo non trovato"},
  };
  for (const Caso& c : casi) {
    fs::remove(P("Quelex.log"));
    ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=" + P("db") + "\r\nLISTA=L\r\n[EXP]\r\n" + c.exp + "TOutput=" +
                                     P("x.csv") + "\r\n");
    ScriviTutto(P("L.lst"), std::string("Lista Ticker\r\n") + c.lista + "\r\n");
    EXPECT_EQ(Esegui("-agg"), 1) << c.riga;
    EXPECT_NE(QuelexLog().find(std::string(c.riga) + "\r\n"), std::string::npos) << QuelexLog();
  }
}

TEST_F(Eseguibile, SenzaSchermoUnAvvioInterattivoFinisceSubito) {
  for (const char* argomenti : {"", "-AGG", "-agg x"}) {
    fs::remove(P("Quelex.log"));
    EXPECT_EQ(Esegui(argomenti), 1) << argomenti;
    EXPECT_EQ(QuelexLog(), "Quelex: nessuno schermo disponibile, solo l'esportazione automatica (-agg) è possibile\r\n")
        << argomenti;
  }
  EXPECT_FALSE(fs::exists(P("Quelex.ini")));
}

}  // namespace
