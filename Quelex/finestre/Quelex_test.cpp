// The executable Quelex started without a display in a temporary program folder: the unattended
// run that exports the saved list with the saved options and exits 0, the unattended runs that
// find nothing to export (their messages in the log, no settings or AutoSave list written, exit
// 1), and an interactive start that cannot show its window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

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

// A group folder moved elsewhere and linked back, which the updater updates where it is: its
// rows are exported from there. A link the updater refuses (it leads nowhere, a disk not
// mounted): its row is not exported, the run ends with status 1, and the log says why the link
// was refused.
TEST_F(Eseguibile, UnaCartellaDiGruppoCollegataSiEsporta) {
  fs::create_directories(P("altrove"));
  fs::rename(P("db/Borsa/Estero"), P("altrove/Estero"));
  fs::create_directory_symlink(P("altrove/Estero"), P("db/Linked"));
  Prepara("OCosaEx=2\r\nTOutput=" + P("out/uno.csv") + "\r\n", "ENI,ENI Estero,Linked\r\nENI,ENI SPA,Borsa\r\n");
  EXPECT_EQ(Esegui("-agg"), 0) << QuelexLog();
  EXPECT_EQ(LeggiTutto(P("out/uno.csv")),
            "2015-01-06,7,8,6,7.5,700\r\n2015-01-02,10,11,9,10.5,1000\r\n2015-01-05,10.5,12,10,11.25,2000\r\n");
  EXPECT_EQ(LeggiTutto(P("stderr")), "");
  fs::rename(P("altrove/Estero"), P("altrove/Estero.via"));
  fs::remove(P("Quelex.log"));
  EXPECT_EQ(Esegui("-agg"), 1);
  EXPECT_NE(QuelexLog().find("ScannaCartella: collegamento simbolico rifiutato: " + P("db/Linked") + ": non porta a nulla"),
            std::string::npos)
      << QuelexLog();
  EXPECT_NE(QuelexLog().find("Non esportato: Linked - 1 [ENI] ENI Estero: titolo non trovato"), std::string::npos)
      << QuelexLog();
  EXPECT_EQ(LeggiTutto(P("out/uno.csv")), "2015-01-02,10,11,9,10.5,1000\r\n2015-01-05,10.5,12,10,11.25,2000\r\n");
}

// The folder Grande of the database: securities G1 to G<titoli> of that many bars each, all
// alike; the rows of the list that names them all.
std::string DatabaseGrande(const std::string& db, int titoli, int barre) {
  std::string descrizione = "cartella Grande\n";
  for (int t = 1; t <= titoli; ++t) descrizione += "titolo G" + std::to_string(t) + "\nbarra 20150102 1.25 2.5 0.75 1.5 1234567 89\n";
  CreaFixtureMS(db, descrizione);
  std::string righe;
  for (int t = 1; t <= titoli; ++t) {
    const std::string dat = db + "/Grande/F" + std::to_string(t) + ".DAT";
    std::string dati = LeggiTutto(dat);
    const std::string barra = dati.substr(28, 28);
    dati[2] = static_cast<char>((barre + 1) & 0xFF);
    dati[3] = static_cast<char>((barre + 1) >> 8);
    dati.resize(28);
    for (int i = 0; i < barre; ++i) dati += barra;
    ScriviTutto(dat, dati);
    righe += "G" + std::to_string(t) + ",G" + std::to_string(t) + ",Grande\r\n";
  }
  return righe;
}

// A run killed while it writes leaves the previous export whole, in one file or appended to.
TEST_F(Eseguibile, UnEsportazioneUccisaLasciaQuellaDiPrima) {
  // 10 securities of 30,000 bars each: a run long enough to be killed midway.
  constexpr int kTitoli = 10, kBarre = 30000;
  const std::string righe = DatabaseGrande(P("db"), kTitoli, kBarre);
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
  for (const char* argomenti : {"", "''"}) {
    fs::remove(P("Quelex.log"));
    EXPECT_EQ(Esegui(argomenti), 1) << argomenti;
    EXPECT_EQ(QuelexLog(), "Quelex: nessuno schermo disponibile, solo l'esportazione automatica (-agg) è possibile\r\n")
        << argomenti;
  }
  EXPECT_FALSE(fs::exists(P("Quelex.ini")));
}

// Two unattended runs of one user at once, from one program folder: the second waits for the
// first's export to end, so the log holds each run's lines together, and both succeed.
TEST_F(Eseguibile, DueEsecuzioniDelloStessoUtenteNonMescolanoIlLog) {
  const std::string righe = DatabaseGrande(P("db"), 10, 8000);
  Prepara("OCosaEx=2\r\nTOutput=" + P("out/uno.csv") + "\r\n", righe);
  const std::string cmd = "cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY '" + P("Quelex") + "' -agg >/dev/null 2>&1";
  pid_t figli[2];
  for (pid_t& f : figli) {
    f = fork();
    if (f == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  for (pid_t f : figli) {
    int stato = 0;
    waitpid(f, &stato, 0);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << QuelexLog();
  }
  // The run's lines, twice, one run after the other.
  std::vector<std::string> attese, trovate;
  for (int volta = 0; volta < 2; ++volta) {
    attese.push_back("10 elementi da esportare");
    for (int t = 1; t <= 10; ++t) attese.push_back("Grande - " + std::to_string(t) + " [G" + std::to_string(t) + "] G" + std::to_string(t));
    attese.push_back("Fine esportazione");
  }
  const std::string log = QuelexLog();
  for (size_t da = 0, a; (a = log.find("\r\n", da)) != std::string::npos; da = a + 2) {
    const std::string riga = log.substr(da, a - da);
    if (riga.find("elementi da esportare") != std::string::npos || riga.rfind("Grande - ", 0) == 0 ||
        riga == "Fine esportazione")
      trovate.push_back(riga);
  }
  EXPECT_EQ(trovate, attese) << log;
}

// While an unattended run exports, the program folder stays free to lock (the version trial of
// the updater and of Programma locks it, and must not wait for an export); the run's turn is its
// own lock, on Quelex.turno, held for as long as the run goes on.
TEST_F(Eseguibile, UnEsportazioneInCorsoLasciaLiberaLaCartellaDelProgramma) {
  const std::string righe = DatabaseGrande(P("db"), 10, 30000);
  Prepara("OCosaEx=2\r\nTOutput=" + P("out/tutto.csv") + "\r\n", righe);
  const std::string cmd = "cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY '" + P("Quelex") + "' -agg >/dev/null 2>&1";
  const pid_t figlio = fork();
  ASSERT_GE(figlio, 0);
  if (figlio == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Asked once the run writes its file.
  std::error_code ec;
  bool chiesto = false, inCorso = false, turnoPreso = false;
  int cartella = -1;
  for (int i = 0; i < 6000 && !chiesto; ++i) {
    if (fs::file_size(P("out/tutto.csv.~tmp"), ec) > 0 && !ec) {
      const int fd = ::open(P("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      cartella = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      if (fd >= 0) ::close(fd);
      const int turno = ::open(P("Quelex.turno").c_str(), O_RDONLY | O_CLOEXEC);
      turnoPreso = turno >= 0 && ::flock(turno, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (turno >= 0) ::close(turno);
      inCorso = waitpid(figlio, nullptr, WNOHANG) == 0;
      chiesto = true;
    } else {
      usleep(1000);
    }
  }
  int stato = 0;
  if (inCorso || !chiesto) waitpid(figlio, &stato, 0);
  ASSERT_TRUE(chiesto && inCorso) << "the run ended before it could be asked";
  EXPECT_EQ(cartella, 1);
  EXPECT_TRUE(turnoPreso);
  EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0) << QuelexLog();
}

// The options asked for: printed on standard output with status 0, nothing logged, nothing run.
// An argument that is no option (the word in other letter cases, anything after it, a mistyped
// option): status 1, the argument and the options on standard error and the argument in the log,
// nothing run, as an unattended run must not become an interactive one.
TEST_F(Eseguibile, AiutoEArgomentiSconosciuti) {
  const std::string uso = "Uso: Quelex [-agg]\n";
  struct Caso {
    const char* argomenti;
    int stato;
    std::vector<std::string> ignoti;
  } casi[] = {
      {"--help", 0, {}}, {"-h", 0, {}},       {"'-?'", 0, {}},           {"-agg --HELP", 0, {}},
      {"-AGG", 1, {"-AGG"}}, {"-agg x", 1, {"x"}}, {"-agg --bogus", 1, {"--bogus"}}, {"--bogus", 1, {"--bogus"}},
      {"-agg -agg", 1, {"-agg"}},
  };
  Prepara("OCosaEx=2\r\nTOutput=" + P("out/uno.csv") + "\r\n", "ENI,ENI SPA,Borsa\r\n");
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.argomenti);
    fs::remove(P("Quelex.log"));
    const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 '" + P("Quelex") + "' " + c.argomenti +
                            " >'" + P("stdout") + "' 2>'" + P("stderr") + "'";
    const int r = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(r) ? WEXITSTATUS(r) : -1, c.stato);
    const std::string fuori = LeggiTutto(P("stdout")), errori = LeggiTutto(P("stderr"));
    EXPECT_FALSE(fs::exists(P("out/uno.csv")));
    if (c.stato == 0) {
      EXPECT_EQ(fuori.rfind(uso, 0), 0u) << fuori;
      EXPECT_NE(fuori.find("Il log: " + fs::canonical(P("")).string() + "/Quelex.log\n"), std::string::npos) << fuori;
      EXPECT_EQ(errori, "");
      EXPECT_FALSE(fs::exists(P("Quelex.log")));
      continue;
    }
    std::string righe, log;
    for (const std::string& a : c.ignoti) righe += "Argomento sconosciuto: " + a + "\n", log += "Argomento sconosciuto: " + a + "\r\n";
    EXPECT_EQ(errori.rfind(righe + uso, 0), 0u) << errori;
    EXPECT_EQ(fuori, "");
    EXPECT_EQ(QuelexLog(), log);
  }
  // The export tool's texts are Italian whatever language the main program is set to.
  for (int lingua : {2, 4}) {
    SCOPED_TRACE(lingua);
    ScriviTutto(P("Programma.ini"), "[GEN]\r\nLingua=" + std::to_string(lingua) + "\r\n");
    for (const char* argomento : {"--help", "--bogus"}) {
      const std::string cmd = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 '" + P("Quelex") + "' " + argomento +
                              " >'" + P("stdout") + "' 2>'" + P("stderr") + "'";
      std::system(cmd.c_str());
      const std::string testo = LeggiTutto(P(argomento[2] == 'h' ? "stdout" : "stderr"));
      EXPECT_EQ(testo.rfind(argomento[2] == 'h' ? uso : "Argomento sconosciuto: --bogus\n" + uso, 0), 0u) << testo;
    }
  }
}

// ---- two users, one output file ----

// Two users of a group export into one shared file, each from a program folder of their own. The
// users are plain numbers, which setpriv needs no account for; the tests need the super-user to
// take them and are skipped by anyone else.
constexpr uid_t kUtenteA = 64001, kUtenteB = 64002;
constexpr gid_t kGruppo = 64000;

class DueUtenti : public Eseguibile {
 protected:
  void SetUp() override {
    Eseguibile::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "two users need the super-user";
    // A exports ten securities, B five of them in the other order: two long runs whose outputs
    // differ.
    righeA_ = DatabaseGrande(P("db"), 10, 8000);
    for (int t = 10; t >= 6; --t) righeB_ += "G" + std::to_string(t) + ",G" + std::to_string(t) + ",Grande\r\n";
    ::chmod(cartella_.c_str(), 0755);
    for (uid_t u : {kUtenteA, kUtenteB}) {
      const std::string c = Programma(u);
      fs::create_directories(c);
      fs::copy_file(P("Quelex"), c + "/Quelex");
      ScriviTutto(c + "/L.lst", "Lista Ticker\r\n" + (u == kUtenteA ? righeA_ : righeB_));
      for (const auto& f : fs::recursive_directory_iterator(c)) ::lchown(f.path().c_str(), u, u);
      ::chown(c.c_str(), u, u);
    }
    // The shared folder belongs to the group, and new files made there take its group.
    comune_ = P("comune");
    fs::create_directories(comune_);
    ::chown(comune_.c_str(), 0, kGruppo);
  }
  std::string Programma(uid_t u) const { return P(u == kUtenteA ? "utenteA" : "utenteB"); }
  std::string LogDi(uid_t u) const { return DaWindows1252(LeggiTutto(Programma(u) + "/Quelex.log")); }
  std::string ErroriDi(uid_t u) const { return LeggiTutto(Programma(u) + "/stderr"); }
  // The settings of the user: the whole history of the list into the file.
  void Imposta(uid_t u, const std::string& file) {
    const std::string c = Programma(u);
    ScriviTutto(c + "/Quelex.ini", "[GEN]\r\nDIR=" + P("db") + "\r\nLISTA=L\r\n[EXP]\r\nCSimbolo=1\r\nOCosaEx=2\r\nTOutput=" +
                                       file + "\r\n");
    ::chown((c + "/Quelex.ini").c_str(), u, u);
    fs::remove(c + "/Quelex.log");
    fs::remove(c + "/stderr");
  }
  // Starts the unattended run of the user, without a display; its process.
  pid_t Avvia(uid_t u) {
    const std::string c = Programma(u);
    // The users of a group let it write what they make.
    const std::string cmd = "cd / && umask 002 && exec env -u DISPLAY -u WAYLAND_DISPLAY setpriv --reuid=" + std::to_string(u) +
                            " --regid=" + std::to_string(u) + " --groups=" + std::to_string(kGruppo) + " '" + c +
                            "/Quelex' -agg >/dev/null 2>'" + c + "/stderr'";
    const pid_t figlio = fork();
    if (figlio == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return figlio;
  }
  static int Attendi(pid_t p) {
    int stato = 0;
    waitpid(p, &stato, 0);
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  }
  std::vector<std::string> Temporanei() const {
    std::vector<std::string> t;
    for (const auto& f : fs::directory_iterator(comune_))
      if (f.path().extension() == ".~tmp") t.push_back(f.path().string());
    return t;
  }

  // A process of A that holds the file's lock until Lascia; its process.
  pid_t TieneBloccato(const std::string& percorso) {
    int pronto[2];
    if (pipe(pronto) != 0) return -1;
    const pid_t p = fork();
    if (p == 0) {
      const int fd = setgroups(0, nullptr) == 0 && setgid(kUtenteA) == 0 && setuid(kUtenteA) == 0
                         ? ::open(percorso.c_str(), O_RDONLY)
                         : -1;
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      (void)!write(pronto[1], "x", 1);
      pause();
      _exit(0);
    }
    char x;
    ::close(pronto[1]);
    EXPECT_EQ(read(pronto[0], &x, 1), 1) << "the lock of " << percorso << " was not taken";
    ::close(pronto[0]);
    return p;
  }
  static void Lascia(pid_t p) {
    if (p <= 0) return;
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }

  std::string righeA_, righeB_, comune_;
};

// Two users export into one file at many moments of each other's run: in place (a shared drop
// file in a folder neither may write), through temporaries (a file of their group in a folder
// both may write, and a file not there yet), and in place again in a folder with the sticky bit,
// where B may not put a file over A's. Every time one of them succeeds, the other either waited
// for nothing (the runs did not meet) or was refused with status 1 and the reason, and the file
// is whole: one user's export, never a mixture.
TEST_F(DueUtenti, UnoScriveLAltroERifiutatoIlFileRestaIntero) {
  const std::string file = comune_ + "/c.csv";
  // Each user's export alone, as the references.
  std::map<uid_t, std::string> atteso;
  ::chmod(comune_.c_str(), 02775);
  double durataA = 0;
  for (uid_t u : {kUtenteA, kUtenteB}) {
    fs::remove(file);
    Imposta(u, file);
    const auto inizio = std::chrono::steady_clock::now();
    ASSERT_EQ(Attendi(Avvia(u)), 0) << LogDi(u) << ErroriDi(u);
    if (u == kUtenteA) durataA = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    atteso[u] = LeggiTutto(file);
  }
  ASSERT_NE(atteso[kUtenteA], atteso[kUtenteB]);
  struct Caso {
    const char* nome;
    mode_t cartella;
    bool file;  // the file is there before each pair of runs: A's, of the group, mode 664
    bool inPosto;
  } casi[] = {
      {"file comune in una cartella chiusa, sul posto", 0755, true, true},
      {"file del gruppo, temporanei", 02775, true, false},
      {"file nuovo, temporanei", 02775, false, false},
      {"cartella con lo sticky bit, sul posto per B", 03775, true, false},
  };
  int rifiuti = 0;
  for (const Caso& c : casi) {
    // B starts from well before A (B first) to after A's end.
    for (int passo = -2; passo <= 9; ++passo) {
      SCOPED_TRACE(std::string(c.nome) + ", B dopo " + std::to_string(passo) + "/8 del tempo di A");
      ::chmod(comune_.c_str(), 0777);
      fs::remove(file);
      if (c.file) {
        ScriviTutto(file, "vecchio\r\n");
        ::chown(file.c_str(), kUtenteA, kGruppo);
        ::chmod(file.c_str(), c.inPosto ? 0666 : 0664);
      }
      ::chmod(comune_.c_str(), c.cartella);
      Imposta(kUtenteA, file);
      Imposta(kUtenteB, file);
      const auto attesa = std::chrono::microseconds(static_cast<long>(std::abs(passo) * durataA / 8 * 1e6));
      pid_t a, b;
      if (passo >= 0) {
        a = Avvia(kUtenteA);
        std::this_thread::sleep_for(attesa);
        b = Avvia(kUtenteB);
      } else {
        b = Avvia(kUtenteB);
        std::this_thread::sleep_for(attesa);
        a = Avvia(kUtenteA);
      }
      const std::map<uid_t, int> esito = {{kUtenteA, Attendi(a)}, {kUtenteB, Attendi(b)}};
      const std::string ora = LeggiTutto(file);
      int riusciti = 0;
      for (const auto& [u, r] : esito) {
        ASSERT_TRUE(r == 0 || r == 1) << r << LogDi(u);
        if (r == 0) {
          ++riusciti;
          EXPECT_EQ(ErroriDi(u), "");
          continue;
        }
        ++rifiuti;
        EXPECT_NE(LogDi(u).find(" il file " + file + ": è in scrittura da un'altra esportazione in corso\r\n"),
                  std::string::npos)
            << LogDi(u);
        EXPECT_NE(ErroriDi(u).find("Quelex -agg: "), std::string::npos);
      }
      ASSERT_GE(riusciti, 1) << LogDi(kUtenteA) << LogDi(kUtenteB);
      EXPECT_TRUE(ora == atteso[kUtenteA] || ora == atteso[kUtenteB]) << ora.size() << " byte";
      if (riusciti == 1) {
        EXPECT_TRUE(ora == atteso[esito.at(kUtenteA) == 0 ? kUtenteA : kUtenteB]);
      }
      EXPECT_EQ(Temporanei(), std::vector<std::string>{});
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      // The file keeps its group and its mode, whoever wrote it last.
      EXPECT_EQ(st.st_gid, kGruppo);
      EXPECT_EQ(st.st_mode & 07777, c.inPosto ? 0666u : 0664u);
    }
  }
  // Some of those moments met the other run (those at the same start above all).
  EXPECT_GT(rifiuti, 0);
}

// A temporary of another user in the way of B's export: left by a killed run of A it is removed
// (the folder lets B remove it) and the export goes on in a new file of B's own, whatever the
// leftover's mode (never written into, even where B may write it: the export would be A's); in a
// folder with the sticky bit B may not remove it and is told so; held by a run of A that is
// writing it, B is refused and the temporary stays.
TEST_F(DueUtenti, IlTemporaneoDiUnAltroUtente) {
  const std::string file = comune_ + "/c.csv", temporaneo = file + ".~tmp";
  struct Caso {
    const char* nome;
    mode_t cartella, modo;
    bool inUso;  // a run of A holds it
    int stato;
    const char* riga;  // in B's log
  } casi[] = {
      {"lasciato, leggibile", 02775, 0644, false, 0, "Rimosso il file temporaneo %t di 64001, lasciato da un'esportazione interrotta"},
      {"lasciato, illeggibile", 02775, 0600, false, 0, "Rimosso il file temporaneo %t di 64001, lasciato da un'esportazione interrotta"},
      {"lasciato, scrivibile dal gruppo", 02775, 0664, false, 0,
       "Rimosso il file temporaneo %t di 64001, lasciato da un'esportazione interrotta"},
      {"lasciato, scrivibile da tutti", 02775, 0666, false, 0,
       "Rimosso il file temporaneo %t di 64001, lasciato da un'esportazione interrotta"},
      {"lasciato in una cartella con lo sticky bit", 03775, 0644, false, 1,
       "vi è rimasto il file temporaneo %t di 64001, lasciato da un'esportazione interrotta, e non si può rimuovere "
       "(permesso negato): va rimosso da quell'utente o dall'amministratore"},
      {"lasciato scrivibile dal gruppo in una cartella con lo sticky bit", 03775, 0664, false, 1,
       "vi è rimasto il file temporaneo %t di 64001, lasciato da un'esportazione interrotta, e non si può rimuovere "
       "(permesso negato): va rimosso da quell'utente o dall'amministratore"},
      {"in scrittura, leggibile", 02775, 0644, true, 1, "è in scrittura da un'altra esportazione in corso"},
      {"in scrittura, illeggibile", 02775, 0600, true, 1, "è in scrittura da un'altra esportazione in corso"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ::chmod(comune_.c_str(), 0777);
    fs::remove(file);
    fs::remove(temporaneo);
    ScriviTutto(temporaneo, "mezza esportazione");
    ::chown(temporaneo.c_str(), kUtenteA, kUtenteA);
    ::chmod(temporaneo.c_str(), c.modo);
    ::chmod(comune_.c_str(), c.cartella);
    // A's run: a process of A that holds the temporary's lock.
    const pid_t tiene = c.inUso ? TieneBloccato(temporaneo) : -1;
    Imposta(kUtenteB, file);
    EXPECT_EQ(Attendi(Avvia(kUtenteB)), c.stato) << LogDi(kUtenteB);
    std::string riga = c.riga;
    if (const size_t t = riga.find("%t"); t != std::string::npos) riga.replace(t, 2, temporaneo);
    EXPECT_NE(LogDi(kUtenteB).find(riga), std::string::npos) << LogDi(kUtenteB);
    struct stat st {};
    if (c.stato == 0) {
      EXPECT_EQ(LeggiTutto(file).rfind("G10,2015-01-02,1.25,2.5,0.75,1.5,1234567\r\n", 0), 0u);
      EXPECT_FALSE(fs::exists(temporaneo));
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kUtenteB);  // B's export is B's file
    } else {
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(LeggiTutto(temporaneo), "mezza esportazione");
      ASSERT_EQ(::stat(temporaneo.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kUtenteA);
      EXPECT_NE(ErroriDi(kUtenteB).find("Quelex -agg: "), std::string::npos);
    }
    Lascia(tiene);
  }
}

// A leftover temporary of a killed run of A, of each mode, and then A and B export into the file
// at the same moment: the leftover is removed once, by one of them; each run succeeds or is
// refused as another export being under way, never told to have the leftover removed by its
// user, nor that the folder does not exist; the file is one user's whole export, and that user's.
TEST_F(DueUtenti, DueEsportazioniConUnTemporaneoLasciato) {
  const std::string file = comune_ + "/c.csv", temporaneo = file + ".~tmp";
  std::map<uid_t, std::string> atteso;
  ::chmod(comune_.c_str(), 02775);
  for (uid_t u : {kUtenteA, kUtenteB}) {
    fs::remove(file);
    Imposta(u, file);
    ASSERT_EQ(Attendi(Avvia(u)), 0) << LogDi(u) << ErroriDi(u);
    atteso[u] = LeggiTutto(file);
  }
  const std::string lasciato = "lasciato da un'esportazione interrotta";
  for (const uid_t di : {kUtenteA, kUtenteB})
    for (const mode_t modo : {0600, 0644, 0664, 0666}) {
      for (int giro = 0; giro < 3; ++giro) {
        SCOPED_TRACE("temporaneo di " + std::to_string(di) + ", modo " + std::to_string(modo) + ", giro " +
                     std::to_string(giro));
        fs::remove(file);
        ScriviTutto(temporaneo, "mezza esportazione");
        ::chown(temporaneo.c_str(), di, kGruppo);
        ::chmod(temporaneo.c_str(), modo);
        Imposta(kUtenteA, file);
        Imposta(kUtenteB, file);
        const pid_t a = Avvia(giro == 1 ? kUtenteB : kUtenteA), b = Avvia(giro == 1 ? kUtenteA : kUtenteB);
        const int ea = Attendi(a), eb = Attendi(b);
        const std::map<uid_t, int> esito = giro == 1 ? std::map<uid_t, int>{{kUtenteB, ea}, {kUtenteA, eb}}
                                                    : std::map<uid_t, int>{{kUtenteA, ea}, {kUtenteB, eb}};
        int riusciti = 0, rimozioni = 0;
        uid_t autore = 0;
        for (const auto& [u, r] : esito) {
          const std::string log = LogDi(u);
          for (size_t p = log.find(lasciato); p != std::string::npos; p = log.find(lasciato, p + 1)) ++rimozioni;
          EXPECT_EQ(log.find("va rimosso da quell'utente"), std::string::npos) << log;
          EXPECT_EQ(log.find("la cartella non esiste"), std::string::npos) << log;
          ASSERT_TRUE(r == 0 || r == 1) << log;
          if (r == 0) {
            ++riusciti;
            autore = u;
            EXPECT_EQ(ErroriDi(u), "");
          } else {
            EXPECT_NE(log.find("è in scrittura da un'altra esportazione in corso"), std::string::npos) << log;
          }
        }
        EXPECT_EQ(rimozioni, 1);
        ASSERT_GE(riusciti, 1);
        const std::string ora = LeggiTutto(file);
        EXPECT_TRUE(ora == atteso[kUtenteA] || ora == atteso[kUtenteB]) << ora.size() << " byte";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(ora, atteso[st.st_uid]) << "the file is owned by " << st.st_uid;
        if (riusciti == 1) {
          EXPECT_EQ(st.st_uid, autore);
        }
        EXPECT_EQ(Temporanei(), std::vector<std::string>{});
      }
    }
}

// In a folder with the sticky bit, A's own, a temporary that a killed run of A left under the
// name of B's file: B may not remove it, A may. When the two export into the file at the same
// time, B being turned away by the leftover never holds the file meanwhile, nor does a look at
// the leftover by one of them turn the other away: A removes the leftover, and one of them (A,
// or B once the leftover is gone) exports while the other is told that another export is
// writing the file (or B that the leftover stays), or exports after it; never are both turned
// away, and the file is one user's whole export. The leftover is empty and of a moment ago, so that each run looks at it for two seconds
// (it could be the new temporary of a run about to lock it) before taking it for a leftover: the
// two runs meet for sure, B started first and A once B is at the temporary (its register names
// it), and the other way round.
TEST_F(DueUtenti, UnRifiutoPerIlTemporaneoDiUnAltroNonFermaChiPuoEsportare) {
  const std::string file = comune_ + "/c.csv", temporaneo = file + ".~tmp";
  ::chown(comune_.c_str(), kUtenteA, kGruppo);
  ::chmod(comune_.c_str(), 03775);
  std::map<uid_t, std::string> atteso;
  for (uid_t u : {kUtenteA, kUtenteB}) {
    fs::remove(file);
    Imposta(u, file);
    ASSERT_EQ(Attendi(Avvia(u)), 0) << LogDi(u);
    atteso[u] = LeggiTutto(file);
  }
  // Whether the user's run is at the temporary: its register of temporaries names it.
  auto AlTemporaneo = [&](uid_t u) {
    for (int i = 0; i < 1000; ++i) {
      if (LeggiTutto(Programma(u) + "/Quelex.temporanei").find(temporaneo) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  for (const bool primoB : {true, false}) {
    SCOPED_TRACE(primoB ? "B per primo" : "A per primo");
    ScriviTutto(file, "di B\r\n");
    ::chown(file.c_str(), kUtenteB, kGruppo);
    ::chmod(file.c_str(), 0664);
    ScriviTutto(temporaneo, "");
    ::chown(temporaneo.c_str(), kUtenteA, kGruppo);
    ::chmod(temporaneo.c_str(), 0644);
    Imposta(kUtenteA, file);
    Imposta(kUtenteB, file);
    const uid_t primo = primoB ? kUtenteB : kUtenteA, secondo = primoB ? kUtenteA : kUtenteB;
    const pid_t p1 = Avvia(primo);
    ASSERT_TRUE(AlTemporaneo(primo)) << LogDi(primo);
    if (primoB) {
      // B is being turned away: the file is free meanwhile.
      const int fd = ::open(file.c_str(), O_RDONLY);
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the file is held by B's run, which is being turned away";
      ::close(fd);
    }
    const pid_t p2 = Avvia(secondo);
    const int e1 = Attendi(p1), e2 = Attendi(p2);
    const std::map<uid_t, int> esito = {{primo, e1}, {secondo, e2}};
    // Only A may remove the leftover, and A's run does.
    EXPECT_NE(LogDi(kUtenteA).find("Rimosso il file temporaneo " + temporaneo + ", lasciato da un'esportazione interrotta"),
              std::string::npos)
        << LogDi(kUtenteA);
    int riusciti = 0;
    uid_t autore = 0;
    for (const auto& [u, r] : esito) {
      const std::string log = LogDi(u);
      if (r == 0) {
        ++riusciti;
        autore = u;
        EXPECT_EQ(ErroriDi(u), "");
        continue;
      }
      EXPECT_EQ(r, 1) << log;
      const bool inScrittura = log.find(" il file " + file + ": è in scrittura da un'altra esportazione in corso") != std::string::npos;
      const bool rimasto = log.find("Impossibile scrivere il file " + file + ": vi è rimasto il file temporaneo " + temporaneo +
                                    " di 64001, lasciato da un'esportazione interrotta, e non si può rimuovere (permesso "
                                    "negato): va rimosso da quell'utente o dall'amministratore") != std::string::npos;
      EXPECT_TRUE(inScrittura || (u == kUtenteB && rimasto)) << log;
      EXPECT_NE(ErroriDi(u).find("Quelex -agg: "), std::string::npos);
    }
    ASSERT_GE(riusciti, 1) << "A: " << LogDi(kUtenteA) << "B: " << LogDi(kUtenteB);
    // The file is the whole export of the user who owns it, the one who exported when only one did.
    const std::string ora = LeggiTutto(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(ora == atteso[st.st_uid]) << "the file of " << st.st_uid << " is no whole export of theirs: " << ora.size()
                                          << " byte";
    if (riusciti == 1) {
      EXPECT_EQ(st.st_uid, autore);
    }
    EXPECT_EQ(Temporanei(), std::vector<std::string>{});
  }
}

// A run that looks whether a temporary is a leftover holds its lock for a moment: a run of B
// doing so again and again (as a run does while it waits to tell), 50 ms at a time, does not turn
// A away as if another export were writing the file; A's run removes its leftover in a gap and
// exports.
TEST_F(DueUtenti, LeOcchiateDiUnAltroAlTemporaneoNonRespingono) {
  const std::string file = comune_ + "/c.csv", temporaneo = file + ".~tmp";
  ::chmod(comune_.c_str(), 02775);
  ScriviTutto(temporaneo, "mezza esportazione");
  ::chown(temporaneo.c_str(), kUtenteA, kGruppo);
  ::chmod(temporaneo.c_str(), 0644);
  int pronto[2];
  ASSERT_EQ(pipe(pronto), 0);
  const pid_t guarda = fork();
  if (guarda == 0) {
    const int fd = setgroups(0, nullptr) == 0 && setgid(kUtenteB) == 0 && setuid(kUtenteB) == 0
                       ? ::open(temporaneo.c_str(), O_RDONLY)
                       : -1;
    if (fd < 0) _exit(1);
    (void)!write(pronto[1], "x", 1);
    for (;;) {
      if (flock(fd, LOCK_EX) == 0) {
        ::usleep(50000);
        flock(fd, LOCK_UN);
      }
      ::usleep(2000);
    }
  }
  char x;
  ::close(pronto[1]);
  ASSERT_EQ(read(pronto[0], &x, 1), 1);
  ::close(pronto[0]);
  Imposta(kUtenteA, file);
  EXPECT_EQ(Attendi(Avvia(kUtenteA)), 0) << LogDi(kUtenteA);
  Lascia(guarda);
  EXPECT_NE(LogDi(kUtenteA).find("Rimosso il file temporaneo " + temporaneo + ", lasciato da un'esportazione interrotta"),
            std::string::npos)
      << LogDi(kUtenteA);
  EXPECT_EQ(LeggiTutto(file).rfind("G1,2015-01-02,1.25,2.5,0.75,1.5,1234567\r\n", 0), 0u);
  EXPECT_EQ(ErroriDi(kUtenteA), "");
  EXPECT_EQ(Temporanei(), std::vector<std::string>{});
}

// Another user's file in a folder with the sticky bit that B may write: B may not put a new file
// in its place, so it is rewritten in place, and the log says that the folder's sticky bit is
// why (not that no temporary could be made: one could).
TEST_F(DueUtenti, UnFileAltruiInUnaCartellaConLoStickyBitSiRiscriveSulPostoDicendoPerche) {
  const std::string file = comune_ + "/c.csv";
  ::chmod(comune_.c_str(), 03777);
  ScriviTutto(file, "di A\r\n");
  ::chown(file.c_str(), kUtenteA, kGruppo);
  ::chmod(file.c_str(), 0666);
  Imposta(kUtenteB, file);
  EXPECT_EQ(Attendi(Avvia(kUtenteB)), 0) << LogDi(kUtenteB);
  EXPECT_EQ(LeggiTutto(file).rfind("G10,2015-01-02,1.25,2.5,0.75,1.5,1234567\r\n", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUtenteA);
  EXPECT_NE(LogDi(kUtenteB).find("Il file " + file + " è di 64001, in una cartella con lo sticky bit, dove solo chi possiede "
                                 "il file o la cartella può sostituirlo: il file viene riscritto direttamente, e un errore "
                                 "o un'interruzione durante la scrittura lo lascerebbero scritto in parte\r\n"),
            std::string::npos)
      << LogDi(kUtenteB);
  EXPECT_EQ(LogDi(kUtenteB).find("Impossibile creare il file temporaneo"), std::string::npos) << LogDi(kUtenteB);
  EXPECT_EQ(ErroriDi(kUtenteB), "");
  EXPECT_EQ(Temporanei(), std::vector<std::string>{});
}

// An empty temporary of A written a moment ago, that no run holds yet, may be the new temporary
// of a run of A about to take its lock: B does not take it for a leftover, and is refused once A
// holds it, the temporary staying and nothing said of an interrupted export. An empty temporary
// that has stood for a while is a leftover like any other and is removed.
TEST_F(DueUtenti, UnTemporaneoAppenaCreatoNonSiPrendePerUnAvanzo) {
  const std::string file = comune_ + "/c.csv", temporaneo = file + ".~tmp";
  ::chmod(comune_.c_str(), 02775);
  for (bool appena : {true, false}) {
    SCOPED_TRACE(appena ? "just created" : "left a minute ago");
    fs::remove(file);
    fs::remove(temporaneo);
    ScriviTutto(temporaneo, "");
    ::chown(temporaneo.c_str(), kUtenteA, kGruppo);
    ::chmod(temporaneo.c_str(), 0664);
    if (!appena) {
      const struct timespec prima[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, temporaneo.c_str(), prima, 0), 0);
    }
    // A's run takes the lock of its new temporary a moment after B has started.
    pid_t tiene = -1;
    if (appena) {
      tiene = fork();
      if (tiene == 0) {
        ::usleep(1000000);
        const int fd = setgroups(0, nullptr) == 0 && setgid(kUtenteA) == 0 && setuid(kUtenteA) == 0
                           ? ::open(temporaneo.c_str(), O_RDONLY)
                           : -1;
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        pause();
        _exit(0);
      }
    }
    Imposta(kUtenteB, file);
    EXPECT_EQ(Attendi(Avvia(kUtenteB)), appena ? 1 : 0) << LogDi(kUtenteB);
    if (appena) {
      EXPECT_NE(LogDi(kUtenteB).find("è in scrittura da un'altra esportazione in corso"), std::string::npos)
          << LogDi(kUtenteB);
      EXPECT_EQ(LogDi(kUtenteB).find("lasciato da un'esportazione interrotta"), std::string::npos) << LogDi(kUtenteB);
      EXPECT_TRUE(fs::exists(temporaneo));
      EXPECT_FALSE(fs::exists(file));
    } else {
      EXPECT_NE(LogDi(kUtenteB).find("Rimosso il file temporaneo " + temporaneo +
                                     " di 64001, lasciato da un'esportazione interrotta"),
                std::string::npos)
          << LogDi(kUtenteB);
      EXPECT_FALSE(fs::exists(temporaneo));
      EXPECT_TRUE(fs::exists(file));
    }
    Lascia(tiene);
  }
}

// A file of a group that B is not in, which B may write (mode 666): B's export replaces it, with
// its mode, and says that it could not keep its group.
TEST_F(DueUtenti, UnGruppoCheLUtenteNonHaSiDice) {
  const std::string file = comune_ + "/c.csv";
  ScriviTutto(file, "vecchio\r\n");
  ::chown(file.c_str(), kUtenteA, kGruppo + 3);
  ::chmod(file.c_str(), 0666);
  ::chmod(comune_.c_str(), 02777);
  Imposta(kUtenteB, file);
  EXPECT_EQ(Attendi(Avvia(kUtenteB)), 0) << LogDi(kUtenteB);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_gid, kGruppo);  // the folder's, which new files take
  EXPECT_NE(LogDi(kUtenteB).find("Il file " + file + " non può mantenere il gruppo 64003, di cui l'utente non fa parte: "
                                 "avrà il gruppo 64000\r\n"),
            std::string::npos)
      << LogDi(kUtenteB);
  EXPECT_EQ(ErroriDi(kUtenteB), "");
}

// A file that a run of A is writing (A holds its lock, as a run does from before its first byte
// until its new file is in place), in place or through temporaries: B is refused with status 1
// and the reason, and the file stays as it is.
TEST_F(DueUtenti, UnFileInScritturaDaUnAltroUtenteSiRifiuta) {
  const std::string file = comune_ + "/c.csv";
  struct Caso {
    const char* nome;
    mode_t cartella, modo;
  } casi[] = {{"file comune in una cartella chiusa", 0755, 0666}, {"file del gruppo", 02775, 0664}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(file, "vecchio\r\n");
    ::chown(file.c_str(), kUtenteA, kGruppo);
    ::chmod(file.c_str(), c.modo);
    ::chmod(comune_.c_str(), c.cartella);
    const pid_t tiene = TieneBloccato(file);
    Imposta(kUtenteB, file);
    EXPECT_EQ(Attendi(Avvia(kUtenteB)), 1) << LogDi(kUtenteB);
    Lascia(tiene);
    EXPECT_NE(LogDi(kUtenteB).find("Impossibile scrivere il file " + file + ": è in scrittura da un'altra esportazione in "
                                   "corso\r\n"),
              std::string::npos)
        << LogDi(kUtenteB);
    EXPECT_NE(ErroriDi(kUtenteB).find("è in scrittura da un'altra esportazione in corso"), std::string::npos);
    EXPECT_EQ(LeggiTutto(file), "vecchio\r\n");
    EXPECT_EQ(Temporanei(), std::vector<std::string>{});
  }
}

}  // namespace
