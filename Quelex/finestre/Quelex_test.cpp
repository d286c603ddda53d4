// The executable Quelex started without a display in a temporary program folder: the unattended
// run that exports the saved list with the saved options and exits 0, the unattended runs that
// find nothing to export (their messages in the log, no settings or AutoSave list written, exit
// 1), and an interactive start that cannot show its window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
                  "barra 20150105 1 2 0.5 1.5 250\ncartella Borsa/Estero\ntitolo ENI nome=\"ENI Estero\"\n"
                  "barra 20150106 7 8 6 7.5 700\ntitolo AB\nbarra 20150106 1 1 1 1 1\ntitolo EUR/USD\n"
                  "barra 20150106 1.1 1.2 1 1.1 0\ntitolo VUOTO\nbarra 20150106 1 1 1 1 1\n");
    fs::create_directories(P("out"));
  }
  // Writes the settings with the work folder, the list L of these rows and these [EXP] keys.
  void Prepara(const std::string& exp, const std::string& righe) {
    ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=" + P("db") + "\r\nLISTA=L\r\n[EXP]\r\n" + exp);
    ScriviTutto(P("L.lst"), "Lista Ticker\r\n" + righe);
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
      {nullptr, {"Errore: Inserire almeno un simbolo da esportare"}},
      {"[GEN]\r\nLISTA=Sparita\r\n",
       {"Errore: La lista Sparita non esiste", "Errore: Inserire almeno un simbolo da esportare"}},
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
    // Each error once in the log, in its order.
    const std::string log = QuelexLog();
    size_t da = 0;
    for (const std::string& r : c.righe) {
      const size_t p = log.find(r + "\r\n", da);
      ASSERT_NE(p, std::string::npos) << r << "\n" << log;
      EXPECT_EQ(log.find(r.substr(r.find(':')), p + r.size()), std::string::npos) << log;
      da = p + r.size();
    }
    EXPECT_EQ(log.find("Messaggio senza schermo"), std::string::npos) << log;
    // Standard error says what failed and where to look.
    const std::string errori = LeggiTutto(P("stderr"));
    EXPECT_EQ(errori, "Quelex -agg: nessuna esportazione: " + c.righe.front().substr(8) + "\nVedere " + P("Quelex.log") +
                          " per ogni riga non esportata e il suo motivo.\n");
  }
}

TEST_F(Eseguibile, UnEsportazioneIncompletaEsce1) {
  struct Caso {
    const char* exp;
    const char* lista;
    const char* riga;  // in the log
  } casi[] = {
      {"OCosaEx=1\r\nTPBarre=0\r\n", "ENI,ENI SPA,Borsa", "Errore: Inserire un numero di barre maggiore di 0"},
      {"OCosaEx=2\r\n", "ENI,ENI SPA,Borsa\r\nENI,ENI SPA,Altrove", "Titolo non trovato"},
  };
  for (const Caso& c : casi) {
    fs::remove(P("Quelex.log"));
    ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=" + P("db") + "\r\nLISTA=L\r\n[EXP]\r\n" + c.exp + "TOutput=" +
                                     P("x.csv") + "\r\n");
    ScriviTutto(P("L.lst"), std::string("Lista Ticker\r\n") + c.lista + "\r\n");
    EXPECT_EQ(Esegui("-agg"), 1) << c.riga;
    const std::string log = QuelexLog();
    const size_t p = log.find(std::string(c.riga) + "\r\n");
    EXPECT_NE(p, std::string::npos) << log;
    EXPECT_EQ(log.find("Messaggio senza schermo"), std::string::npos) << log;
    EXPECT_NE(LeggiTutto(P("stderr")).rfind("Quelex -agg: ", 0), std::string::npos);
  }
}

// Every way a row can fail in an unattended run: the run goes on with the next row, ends with
// status 1, and its log names the row and says how many rows were exported.
TEST_F(Eseguibile, OgniRigaNonEsportataDaLoStato1) {
  const std::string singolo = "OCosaEx=2\r\nTOutput=" + P("out/uno.csv") + "\r\n";
  const std::string multi = "OCosaEx=2\r\nOSingolo=Falso\r\nOMulti=Vero\r\nTCOutput=" + P("out") + "\r\n";
  struct Caso {
    const char* nome;
    std::string exp;
    std::string riga;    // the failing row; ENI of Borsa follows
    std::string motivo;  // in its log line
  } casi[] = {
      {"non trovato", singolo, "NO,Manca,Borsa", "Non esportato: Borsa - 1 [NO] Manca: titolo non trovato"},
      {"simbolo troppo corto", singolo + "CSimbolo=1\r\nCFTaglia=1\r\n", "AB,AB,Borsa\\Estero",
       "Non esportato: Borsa\\Estero - 1 [AB] AB: il simbolo AB ha meno di 3 caratteri"},
      {"file dati vuoto", singolo, "VUOTO,Vuoto,Borsa\\Estero", "Non esportato: Borsa\\Estero - 1 [VUOTO] Vuoto: Errore durante l'elaborazione dati: Vuoto - Il file "},
      {"nome di file non valido", multi, "EUR/USD,Euro,Borsa\\Estero",
       "Non esportato: Borsa\\Estero - 1 [EUR/USD] Euro: nome di file non valido: EUR/USD"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(P("Quelex.log"));
    fs::remove_all(P("out"));
    fs::create_directories(P("out"));
    fs::resize_file(P("db/Borsa/Estero/F4.DAT"), 0);
    Prepara(c.exp, c.riga + "\r\nENI,ENI SPA,Borsa\r\n");
    EXPECT_EQ(Esegui("-agg"), 1);
    const std::string log = QuelexLog();
    // The first row, its own reason; the second is exported all the same.
    EXPECT_NE(log.find(c.motivo), std::string::npos) << log;
    EXPECT_NE(log.find("Esportazione incompleta: 1 titolo esportato, 1 non esportato (elencati in Quelex.log)\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(LeggiTutto(P("stderr")),
              "Quelex -agg: Esportazione incompleta: 1 titolo esportato, 1 non esportato (elencati in Quelex.log)\n"
              "Vedere " + P("Quelex.log") + " per ogni riga non esportata e il suo motivo.\n");
    const std::string eni = LeggiTutto(c.exp == multi ? P("out/ENI.csv") : P("out/uno.csv"));
    EXPECT_NE(eni.find("2015-01-02,10,11,9,10.5,1000\r\n"), std::string::npos) << eni;
    EXPECT_EQ(eni.find("2015-01-06"), std::string::npos) << eni;  // nothing of the row that failed
  }
  // The same symbol in two folders, the second row first: each row's file holds its own bars only.
  Prepara(multi, "ENI,ENI Estero,Borsa\\Estero\r\nENI,ENI SPA,Borsa\r\n");
  fs::remove(P("Quelex.log"));
  EXPECT_EQ(Esegui("-agg"), 1);
  EXPECT_EQ(LeggiTutto(P("out/ENI.csv")), "2015-01-06,7,8,6,7.5,700\r\n");
  EXPECT_NE(QuelexLog().find("Non esportato: Borsa - 2 [ENI] ENI SPA: il file " + P("out") + "/ENI.csv è già stato scritto"),
            std::string::npos)
      << QuelexLog();
  // An output folder that does not exist: nothing exported, its message in the log.
  Prepara("OCosaEx=2\r\nOSingolo=Falso\r\nOMulti=Vero\r\nTCOutput=" + P("manca") + "\r\n", "ENI,ENI SPA,Borsa\r\n");
  fs::remove(P("Quelex.log"));
  EXPECT_EQ(Esegui("-agg"), 1);
  EXPECT_NE(QuelexLog().find("Errore: La cartella di destinazione " + P("manca") + " non esiste\r\nErrore subito\r\n"),
            std::string::npos)
      << QuelexLog();
  // Every row exported: status 0 and nothing on standard error.
  Prepara(singolo, "ENI,ENI SPA,Borsa\r\nENI,ENI Estero,Borsa\\Estero\r\n");
  fs::remove(P("Quelex.log"));
  EXPECT_EQ(Esegui("-agg"), 0) << QuelexLog();
  EXPECT_EQ(LeggiTutto(P("stderr")), "");
  EXPECT_NE(QuelexLog().find("Fine esportazione\r\n"), std::string::npos) << QuelexLog();
}

// A data file cut short (its header declares more bars than it holds): its bars are exported,
// and the run says which row lost which bars and ends with status 1.
TEST_F(Eseguibile, UnFileDatiTroncatoDaLoStato1) {
  std::string dati = LeggiTutto(P("db/Borsa/F1.DAT"));
  dati[2] = static_cast<char>(1001 & 0xFF), dati[3] = static_cast<char>(1001 >> 8);  // 1,000 bars declared
  ScriviTutto(P("db/Borsa/F1.DAT"), dati);
  Prepara("OCosaEx=2\r\nTOutput=" + P("out/uno.csv") + "\r\n", "ENI,ENI SPA,Borsa\r\nMI.XYZ,XYZ SPA,Borsa\\Azioni\r\n");
  EXPECT_EQ(Esegui("-agg"), 1);
  EXPECT_EQ(LeggiTutto(P("out/uno.csv")),
            "2015-01-02,10,11,9,10.5,1000\r\n2015-01-05,10.5,12,10,11.25,2000\r\n2015-01-05,1,2,0.5,1.5,250\r\n");
  const std::string perse = "Borsa - 1 [ENI] ENI SPA: mancano le barre da 3 a 1000 (il file dati " + P("db/Borsa/F1.DAT") +
                            " ne contiene 2 delle 1000 dichiarate)";
  EXPECT_NE(QuelexLog().find("Esportato in parte: " + perse + "\r\n"), std::string::npos) << QuelexLog();
  EXPECT_NE(QuelexLog().find("Esportazione incompleta: 1 titolo esportato, 1 esportato in parte, 0 non esportati"),
            std::string::npos)
      << QuelexLog();
  EXPECT_EQ(QuelexLog().find("Fine esportazione"), std::string::npos) << QuelexLog();
  EXPECT_NE(LeggiTutto(P("stderr")).find("\nIn parte: " + perse + "\n"), std::string::npos) << LeggiTutto(P("stderr"));
}

// A shared drop file: the output file may be written by the user, its folder (another's) takes
// no new file. The run, as an ordinary user, rewrites the file in place and says so in the log.
TEST_F(Eseguibile, UnFileComuneInUnaCartellaAltruiSiRiscrive) {
  const std::string cartella = P("deposito");
  fs::create_directories(cartella);
  ScriviTutto(cartella + "/comune.csv", "vecchio\r\n");
  ::chmod((cartella + "/comune.csv").c_str(), 0666);
  Prepara("OCosaEx=2\r\nTOutput=" + cartella + "/comune.csv\r\n", "ENI,ENI SPA,Borsa\r\n");
  std::string utente;
  if (geteuid() == 0) {
    // The folder stays root's, mode 755; the program runs as nobody, with its own folder open to it.
    ::chmod(cartella.c_str(), 0755);
    for (const char* f : {"", "/Quelex.ini", "/L.lst"}) ::chmod(P(f).c_str(), 0777);
    utente = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  } else {
    ::chmod(cartella.c_str(), 0555);
  }
  const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY " + utente + "'" + P("Quelex") + "' -agg 2>'" +
                          P("stderr") + "'";
  const int r = std::system(cmd.c_str());
  ::chmod(cartella.c_str(), 0755);
  EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, 0) << QuelexLog() << LeggiTutto(P("stderr"));
  EXPECT_EQ(LeggiTutto(cartella + "/comune.csv"), "2015-01-02,10,11,9,10.5,1000\r\n2015-01-05,10.5,12,10,11.25,2000\r\n");
  EXPECT_NE(QuelexLog().find("il file " + cartella + "/comune.csv viene riscritto direttamente, e un errore o "
                             "un'interruzione durante la scrittura lo lascerebbero scritto in parte\r\n"),
            std::string::npos)
      << QuelexLog();
  EXPECT_EQ(LeggiTutto(P("stderr")), "");
}

// A folder and a description that hold a comma, saved as the list writer saves them: the row
// finds its folder and is exported.
TEST_F(Eseguibile, UnaCartellaConLaVirgolaSiEsporta) {
  CreaFixtureMS(P("db"), "cartella \"Mercato, Estero\"\ntitolo XYZ nome=\"XYZ, Inc.\"\nbarra 20150107 3 4 2 3.5 30\n");
  Prepara("OCosaEx=2\r\nCDescrizione=1\r\nOCampi=1\r\nODecimali=1\r\nTOutput=" + P("out/uno.csv") + "\r\n",
          "XYZ,\"XYZ, Inc.\",\"Mercato, Estero\"\r\n");
  EXPECT_EQ(Esegui("-agg"), 0) << QuelexLog();
  EXPECT_EQ(LeggiTutto(P("out/uno.csv")), "2015-01-07;3;4;2;3,5;30;XYZ, Inc.\r\n");
}

// A run killed while it writes leaves the previous export whole, in one file or appended to.
TEST_F(Eseguibile, UnEsportazioneUccisaLasciaQuellaDiPrima) {
  // 10 securities of 30,000 bars each: a run long enough to be killed midway.
  constexpr int kTitoli = 10, kBarre = 30000;
  std::string descrizione = "cartella Grande\n";
  for (int t = 1; t <= kTitoli; ++t) descrizione += "titolo G" + std::to_string(t) + "\nbarra 20150102 1.25 2.5 0.75 1.5 1234567 89\n";
  CreaFixtureMS(P("db"), descrizione);
  std::string righe;
  for (int t = 1; t <= kTitoli; ++t) {
    const std::string dat = P("db/Grande/F" + std::to_string(t) + ".DAT");
    std::string dati = LeggiTutto(dat);
    const std::string barra = dati.substr(28, 28);
    const int n = kBarre;
    dati[2] = static_cast<char>((n + 1) & 0xFF);
    dati[3] = static_cast<char>((n + 1) >> 8);
    dati.resize(28);
    for (int i = 0; i < n; ++i) dati += barra;
    ScriviTutto(dat, dati);
    righe += "G" + std::to_string(t) + ",G" + std::to_string(t) + ",Grande\r\n";
  }
  Prepara("OCosaEx=2\r\nCSimbolo=1\r\nTOutput=" + P("out/tutto.csv") + "\r\n", righe);
  ASSERT_EQ(Esegui("-agg"), 0) << QuelexLog();
  const std::string prima = LeggiTutto(P("out/tutto.csv"));
  // G1 to G9 and G10.
  ASSERT_EQ(prima.size(), kBarre * (9 * std::string("G1,2015-01-02,1.25,2.5,0.75,1.5,1234567\r\n").size() +
                                    std::string("G10,2015-01-02,1.25,2.5,0.75,1.5,1234567\r\n").size()));
  // Killed once the temporary file holds a good part of the export.
  const std::string cmd = "cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen '" + P("Quelex") +
                          "' -agg >/dev/null 2>&1";
  const pid_t figlio = fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::error_code ec;
  bool ucciso = false;
  for (int i = 0; i < 6000 && !ucciso; ++i) {
    if (fs::file_size(P("out/tutto.csv.~tmp"), ec) > prima.size() / 3 && !ec) {
      kill(figlio, SIGKILL);
      ucciso = true;
    } else {
      usleep(1000);
    }
  }
  int stato = 0;
  waitpid(figlio, &stato, 0);
  ASSERT_TRUE(ucciso) << "the run ended before it could be killed";
  ASSERT_TRUE(WIFSIGNALED(stato));
  EXPECT_TRUE(LeggiTutto(P("out/tutto.csv")) == prima);
  // The next run puts a whole export in place; one under another name (a dated name on a later
  // day) removes the killed run's temporary all the same, as it writes into the same folder.
  ASSERT_TRUE(fs::exists(P("out/tutto.csv.~tmp")));
  Prepara("OCosaEx=2\r\nCSimbolo=1\r\nTOutput=" + P("out/domani.csv") + "\r\n", righe);
  EXPECT_EQ(Esegui("-agg"), 0);
  EXPECT_TRUE(LeggiTutto(P("out/domani.csv")) == prima);
  EXPECT_TRUE(LeggiTutto(P("out/tutto.csv")) == prima);
  EXPECT_FALSE(fs::exists(P("out/tutto.csv.~tmp")));
  EXPECT_NE(QuelexLog().find("Rimosso il file temporaneo " + fs::canonical(P("out")).string() +
                             "/tutto.csv.~tmp, lasciato da un'esportazione interrotta\r\n"),
            std::string::npos)
      << QuelexLog();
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
