#include "services/FileIni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/Eventi.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

// The program folder with a clock that the waits advance at once, so the one-second waits of a
// failed replacement take no time; durante runs inside every wait, as an event handler would.
class FileIniProva : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ImpostaOrologio([this] { return tick_; });
    ImpostaAttesa([this](uint32_t ms) {
      tick_ += ms;
      if (durante) {
        auto f = std::move(durante);
        durante = nullptr;
        f();
      }
    });
  }
  void TearDown() override {
    ImpostaOrologio({});
    ImpostaAttesa({});
    CartellaProva::TearDown();
  }
  std::string Ini() const { return P("Programma.ini"); }
  std::string Tmp() const { return P("Programma.tmp"); }
  int RigheCon(const std::string& pezzo) const {
    int n = 0;
    for (const auto& r : RigheLog()) n += r.find(pezzo) != std::string::npos;
    return n;
  }

  uint32_t tick_ = 1000;
  std::function<void()> durante;
};

TEST_F(FileIniProva, LetturaDiUnaChiave) {
  ScriviTutto(Ini(),
              "orfana=x\r\n[GEN]\r\nADR = 0\r\nLingua=2\r\nlingua=3\r\nUrl=a=b=c\r\nVuoto=\r\n=senzachiave\r\n"
              "[NONSEZ\r\nDopo=1\r\n\r\n[gen]\r\nLingua=9\r\n[GEN]\r\nLingua=7\r\nTardi=t\r\n[] resto\r\nAnonima=n\r\n"
              "[EOD]coda\nUseCloseValue=2\nUltima=\xe8\x80");
  struct Caso {
    const char* sezione;
    const char* chiave;
    const char* atteso;
  } casi[] = {
      {"GEN", "ADR", " 0"},        // trimmed key, untrimmed value
      {"GEN", "Lingua", "2"},      // the first line wins
      {"GEN", "lingua", "3"},      // letter case counts
      {"gen", "Lingua", "9"},
      {"GEN", "Url", "a=b=c"},     // everything after the first "="
      {"GEN", "Vuoto", ""},
      {"GEN", "Dopo", "1"},        // "[" without "]" keeps the section
      {"NONSEZ", "Dopo", "predef"},
      {"GEN", "Tardi", "t"},       // a second section of the same name
      {"", "Anonima", "n"},        // "[]" is a section named ""
      {"", "orfana", "predef"},    // above the first section: no section
      {"EOD", "UseCloseValue", "2"},  // lone LF, text after "]"
      {"EOD", "Ultima", "è€"},     // Windows-1252, no final line end
      {"GEN", "Manca", "predef"},
  };
  for (const auto& c : casi)
    EXPECT_EQ(LeggiValoreINI("Programma.ini", c.sezione, c.chiave, "predef"), c.atteso)
        << c.sezione << "/" << c.chiave;
  EXPECT_EQ(LeggiValoreINI(Ini(), "GEN", "ADR"), " 0");  // an absolute path inside the folder
}

TEST_F(FileIniProva, LettureTipizzateEFileMancante) {
  Stato().DebugAttivo = true;
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "X", "d"), "d");
  EXPECT_EQ(RigheCon("## LVIni: Inesistente"), 1);
  ScriviTutto(Ini(), "[GEN]\r\nN= 12\r\nL=-70000\r\nB=Vero\r\nT=abc\r\nV=\r\n");
  EXPECT_EQ(LeggiValoreINIInt("Programma.ini", "GEN", "N", 5), 12);
  EXPECT_EQ(LeggiValoreINIInt("Programma.ini", "GEN", "Manca", 5), 5);
  EXPECT_EQ(LeggiValoreINILong("Programma.ini", "GEN", "L", 0), -70000);
  EXPECT_TRUE(LeggiValoreINIBool("Programma.ini", "GEN", "B", false));
  EXPECT_TRUE(LeggiValoreINIBool("Programma.ini", "GEN", "Manca", true));
  for (const char* k : {"T", "V"}) {
    try {
      LeggiValoreINIInt("Programma.ini", "GEN", k, 0);
      ADD_FAILURE() << k;
    } catch (const Errore& e) {
      EXPECT_EQ(e.Numero, 13);
    }
  }
  EXPECT_THROW(LeggiValoreINIInt("Programma.ini", "GEN", "L", 0), Errore);  // overflow
}

TEST_F(FileIniProva, RiscritturaDelFile) {
  struct Caso {
    const char* prima;  // nullptr: no file
    const char* sezione;
    const char* chiave;
    const char* valore;
    const char* dopo;
  } casi[] = {
      {nullptr, "GEN", "K", "v", "[GEN]\r\nK=v\r\n"},
      {"[A]\r\nK=1\r\nX=2\r\n[B]\r\nK=3\r\n", "A", "K", "9", "[A]\r\nK=9\r\nX=2\r\n[B]\r\nK=3\r\n"},
      {"[A]\nX=2\n\n\n[B]\nK=3", "A", "K", "9", "[A]\r\nX=2\r\nK=9\r\n[B]\r\nK=3\r\n"},
      {"[A]\r\nX=2\r\n", "B", "K", "v", "[A]\r\nX=2\r\n[B]\r\nK=v\r\n"},
      {"[GEN]\r\nADR = 0\r\n", "GEN", "ADR", "5", "[GEN]\r\nADR = 0\r\nADR=5\r\n"},
      {"[A]\r\n[SENZA\r\nK=1\r\n", "A", "K", "2", "[A]\r\n[SENZA\r\nK=2\r\n"},
      {"[A]\r\nk=1\r\n", "A", "K", "2", "[A]\r\nk=1\r\nK=2\r\n"},
      {"[a]\r\nK=1\r\n", "A", "K", "2", "[a]\r\nK=1\r\n[A]\r\nK=2\r\n"},
      {"[A]\r\nK=1\r\n[B]\r\n[A]\r\nK=1\r\n", "A", "K", "2", "[A]\r\nK=2\r\n[B]\r\n[A]\r\nK=2\r\n"},
      {"testa\r\n=x\r\n[A]\r\n", "A", "U", "a=b", "testa\r\n=x\r\n[A]\r\nU=a=b\r\n"},
      {"[A]\r\n", "A", "K", "è€", "[A]\r\nK=\xe8\x80\r\n"},
      {"[A]\r\n", "A", "K", "x\r\n[GEN]", "[A]\r\nK=x  [GEN]\r\n"},  // a value cannot add lines
  };
  for (const auto& c : casi) {
    fs::remove(Ini());
    if (c.prima) ScriviTutto(Ini(), c.prima);
    ScriviValoreINI("Programma.ini", c.sezione, c.chiave, c.valore);
    EXPECT_EQ(LeggiTutto(Ini()), c.dopo) << (c.prima ? c.prima : "(nessun file)");
    EXPECT_FALSE(fs::exists(Tmp()));
  }
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "A", "K"), "x  [GEN]");
  EXPECT_TRUE(RigheLog().empty());
}

TEST_F(FileIniProva, PermessiDelFile) {
  ScriviValoreINI("Programma.ini", "CONNECTION", "PROXYPASSWORD", "p");
  EXPECT_EQ(fs::status(Ini()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ScriviValoreINI("Programma.ini", "GEN", "K", "1");
  EXPECT_EQ(fs::status(Ini()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FileIniProva, FileDanneggiatoLettoERiscrittoSenzaPerdite) {
  std::string lunga(10 * 1024 * 1024, 'x');
  std::string nul("a\0b", 3);
  ScriviTutto(Ini(), "[A]\r\nNUL=" + nul + "\r\n" + std::string("\0\0\0\n", 4) + "LUNGA=" + lunga + "\n[B]\nK=1");
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "A", "NUL"), nul);
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "A", "LUNGA").size(), lunga.size());
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "B", "K"), "1");
  ScriviValoreINI("Programma.ini", "B", "K", "2");
  EXPECT_EQ(LeggiTutto(Ini()),
            "[A]\r\nNUL=" + nul + "\r\n" + std::string("\0\0\0\r\n", 5) + "LUNGA=" + lunga + "\r\n[B]\r\nK=2\r\n");
}

TEST_F(FileIniProva, UseCloseValue) {
  struct Caso {
    const char* riga;  // nullptr: no key
    int16_t atteso;
  } casi[] = {{"UseCloseValue=2", 2}, {"UseCloseValue=0", 0}, {"UseCloseValue=1", 1}, {"UseCloseValue= 2", 1},
              {"UseCloseValue=02", 1}, {"UseCloseValue=3", 1}, {"UseCloseValue=", 1}, {nullptr, 1}};
  for (const auto& c : casi) {
    ScriviTutto(Ini(), std::string("[EOD]\r\n") + (c.riga ? c.riga : "") + "\r\n");
    Stato().UseCloseValue = 7;
    LeggiUseCloseValue();
    EXPECT_EQ(Stato().UseCloseValue, c.atteso) << (c.riga ? c.riga : "(nessuna)");
  }
}

TEST_F(FileIniProva, TalviniScriveINomi) {
  Stato().ModalitaTalvini = true;
  ScriviValoreINI("Programma.ini", "GEN", "K", "1");
  EXPECT_EQ(RigheLog(), (std::vector<std::string>{"INI: " + Ini(), "TMP: " + Tmp()}));
}

// A folder in place of the settings file makes every rename fail: the attempts are logged, the
// new settings stay in the temporary copy, and the following reads and writes start from it.
TEST_F(FileIniProva, RinominaFallitaNonPerdeIValori) {
  ScriviTutto(Ini() + "/ostacolo", "x");
  uint32_t inizio = tick_;
  ScriviValoreINI("Programma.ini", "GEN", "A", "1");
  EXPECT_GE(tick_ - inizio, 10u * 1000u + 10u);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(RigheCon("Impossibile scrivere nel file ini, tentativo " + std::to_string(n) + ": [GEN]-->A = 1"), 1);
  EXPECT_EQ(RigheLog().size(), 10u);
  EXPECT_EQ(LeggiTutto(Tmp()), "[GEN]\r\nA=1\r\n");
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "A"), "1");

  ScriviValoreINI("Programma.ini", "CONNECTION", "PROXYPASSWORD", "segreto");
  EXPECT_EQ(RigheCon("[CONNECTION]-->PROXYPASSWORD = ***"), 10);
  EXPECT_EQ(Log().find("segreto"), std::string::npos);

  fs::remove_all(Ini());
  ScriviValoreINI("Programma.ini", "GEN", "B", "2");
  EXPECT_EQ(LeggiTutto(Ini()), "[GEN]\r\nA=1\r\nB=2\r\n[CONNECTION]\r\nPROXYPASSWORD=segreto\r\n");
  EXPECT_FALSE(fs::exists(Tmp()));
}

TEST_F(FileIniProva, CopiaTemporaneaPiuVecchiaIgnorata) {
  ScriviTutto(Tmp(), "[GEN]\r\nA=vecchio\r\n");
  ScriviTutto(Ini(), "[GEN]\r\nA=nuovo\r\n");
  fs::last_write_time(Tmp(), fs::last_write_time(Ini()) - std::chrono::hours(1));
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "A"), "nuovo");
  ScriviValoreINI("Programma.ini", "GEN", "B", "1");
  EXPECT_EQ(LeggiTutto(Ini()), "[GEN]\r\nA=nuovo\r\nB=1\r\n");
  EXPECT_FALSE(fs::exists(Tmp()));
}

// An event handler that reads and writes during a write's wait sees the new value and loses none.
TEST_F(FileIniProva, ScrittureAnnidateSerializzate) {
  ScriviTutto(Ini(), "[GEN]\r\nA=0\r\n");
  std::string letto;
  durante = [&] {
    letto = LeggiValoreINI("Programma.ini", "GEN", "A");
    ScriviValoreINI("Programma.ini", "GEN", "B", "2");
    ScriviValoreINI("Altro.ini", "X", "Y", "3");
  };
  ScriviValoreINI("Programma.ini", "GEN", "A", "1");
  EXPECT_EQ(letto, "1");
  EXPECT_EQ(LeggiTutto(Ini()), "[GEN]\r\nA=1\r\nB=2\r\n");
  EXPECT_EQ(LeggiTutto(P("Altro.ini")), "[X]\r\nY=3\r\n");
  EXPECT_FALSE(fs::exists(Tmp()));
  EXPECT_TRUE(RigheLog().empty());
}

TEST_F(FileIniProva, ErroriDiLetturaEScrittura) {
  ScriviTutto(Ini(), "[GEN]\r\nA=1\r\n");
  fs::create_directories(Tmp() + ".~tmp/x");  // the temporary copy cannot be created
  ScriviValoreINI("Programma.ini", "GEN", "A", "2");
  EXPECT_EQ(LeggiTutto(Ini()), "[GEN]\r\nA=1\r\n");
  ASSERT_EQ(RigheLog().size(), 1u);
  EXPECT_EQ(RigheLog()[0].rfind("Errore (", 0), 0u);
  EXPECT_NE(RigheLog()[0].find(" in ScriviValoreINI (" + Ini() + "): "), std::string::npos);
  EXPECT_THROW(ScriviValoreINIQuelex("Programma.ini", "GEN", "A", "2"), Errore);

  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the super-user";
  fs::permissions(Ini(), fs::perms::none);
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "A", "d"), "");
  EXPECT_EQ(RigheCon("Errore (70) in LeggiValoreINI (" + Ini() + "): Permission denied"), 1);
}

// A settings file without write permission (chmod 444, or no write permission for the owner) is
// never written, whoever runs the program: each writer fails, the bytes and the mode stay as they
// were, and nothing is left beside the file. Writable again, it is written.
TEST_F(FileIniProva, UnFileDiSolaLetturaNonSiScrive) {
  const std::string prima = "[GEN]\r\nA=1\r\n";
  for (fs::perms modo : {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                         fs::perms::owner_read | fs::perms::group_write | fs::perms::others_write}) {
    ScriviTutto(Ini(), prima);
    fs::permissions(Ini(), modo);
    EXPECT_FALSE(ImpostazioniScrivibili("Programma.ini"));
    ScriviValoreINI("Programma.ini", "GEN", "A", "2");
    EXPECT_THROW(ScriviValoreINIQuelex("Programma.ini", "GEN", "A", "2"), Errore);
    EXPECT_THROW(ScriviValoriINIQuelex("Programma.ini", "GEN", {{"A", "2"}}), Errore);
    EXPECT_EQ(LeggiTutto(Ini()), prima);
    EXPECT_EQ(fs::status(Ini()).permissions() & fs::perms::all, modo);
    EXPECT_FALSE(fs::exists(Tmp()));
    EXPECT_EQ(RigheCon("Errore (70) in ScriviValoreINI (" + Ini() + "): Permission denied"), 1);
    fs::remove(P("Programma.log"));
  }
  fs::permissions(Ini(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(ImpostazioniScrivibili("Programma.ini"));
  ScriviValoreINI("Programma.ini", "GEN", "A", "2");
  EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "A"), "2");
  EXPECT_TRUE(ImpostazioniScrivibili("Nuovo.ini"));  // a file not there yet is created
}

TEST_F(FileIniProva, VariantiQuelexEUpdater) {
  EXPECT_EQ(LeggiValoreINIQuelex("Quelex.ini", "EXP", "X"), "");
  EXPECT_EQ(LeggiValoreINIUpdater("Updater.ini", "DEFAULT", "VER", "d"), "d");
  ScriviTutto(P("Updater.ini"), "");
  EXPECT_EQ(LeggiValoreINIUpdater("Updater.ini", "DEFAULT", "VER", "d"), "d");
  EXPECT_TRUE(RigheLog().empty());

  ScriviValoreINIQuelex("Quelex.ini", "EXP", "F1", "Vero");
  ScriviValoreINIQuelex("Quelex.ini", "EXP", "F2", "Falso");
  ScriviValoreINIQuelex("Quelex.ini", "EXP", "T", "Verona");
  EXPECT_EQ(LeggiTutto(P("Quelex.ini")), "[EXP]\r\nF1=Vero\r\nF2=Falso\r\nT=Verona\r\n");
  EXPECT_FALSE(fs::exists(P("Quelex.tmp")));
  EXPECT_EQ(LeggiValoreINIQuelex("Quelex.ini", "EXP", "F1"), "True");
  EXPECT_EQ(LeggiValoreINIQuelex("Quelex.ini", "EXP", "F2"), "False");
  EXPECT_EQ(LeggiValoreINIQuelex("Quelex.ini", "EXP", "T"), "Verona");

  // Several keys in one rewrite end as the rewrites one after the other would leave the file.
  const std::string vecchio = "[GEN]\r\nDIR=/x\r\n[EXP]\r\nF2=Vero\r\n\r\n[ALTRO]\r\nA=1\r\n";
  ScriviTutto(P("Uno.ini"), vecchio);
  ScriviTutto(P("Molti.ini"), vecchio);
  for (const char* k : {"F1", "F2", "F3"}) ScriviValoreINIQuelex("Uno.ini", "EXP", k, std::string(k) + "v");
  ScriviValoriINIQuelex("Molti.ini", "EXP", {{"F1", "F1v"}, {"F2", "F2v"}, {"F3", "F3v"}});
  EXPECT_EQ(LeggiTutto(P("Molti.ini")), LeggiTutto(P("Uno.ini")));
  EXPECT_EQ(LeggiTutto(P("Molti.ini")), "[GEN]\r\nDIR=/x\r\n[EXP]\r\nF2=F2v\r\nF1=F1v\r\nF3=F3v\r\n[ALTRO]\r\nA=1\r\n");

  ScriviTutto(P("Updater.ini"), "[DEFAULT]\r\nVER=2.1\r\n");
  EXPECT_EQ(LeggiValoreINIUpdater("Updater.ini", "DEFAULT", "VER"), "2.1");

  // One failed attempt raises; the value waits in the temporary copy.
  fs::remove(P("Updater.ini"));
  ScriviTutto(P("Updater.ini/ostacolo"), "x");
  EXPECT_THROW(ScriviValoreINIQuelex("Updater.ini", "DEFAULT", "SOFT", "s"), Errore);
  EXPECT_EQ(LeggiValoreINIUpdater("Updater.ini", "DEFAULT", "SOFT"), "s");
  EXPECT_TRUE(RigheLog().empty());
}

// While the settings file exists, whatever lies under the temporary copy's name is not read, also
// when it is newer and of the engine's own form (a copy cut at a line end), and the next write
// replaces it with every key kept. Once the settings file is missing, a whole copy of the
// engine's form is taken; anything else there (a program's download left by a killed process, a
// copy cut inside a line, a file with lone line feeds, an empty line, no section, nothing) is set
// aside with its bytes and a log line, never read or written as the settings, each one under a
// free name.
TEST_F(FileIniProva, CopiaTemporaneaSoloSenzaImpostazioni) {
  const std::string impostazioni = "[GEN]\r\nRAvaduvad=/lavoro\r\n[MODULI]\r\neod=20240102A\r\n";
  struct Caso {
    const char* nome;
    std::string byte;
    bool presa;  // taken once the settings file is missing
  } casi[] = {
      {"tagliata a fine riga", "[GEN]\r\nRAvaduvad=/altrove\r\n", true},
      {"intera", "[GEN]\r\nRAvaduvad=/altrove\r\n[MODULI]\r\neod=20240103A\r\n", true},
      {"eseguibile", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16) + std::string(70000, '\0') +
                         "[GEN]\r\nRAvaduvad=/altrove\r\n", false},
      {"copia tagliata", "[GEN]\r\nRAvaduvad=/altrove\r\n[MODULI]\r\neod=2024", false},
      {"a capo senza CR", "[GEN]\nRAvaduvad=/altrove\n", false},
      {"riga vuota", "[GEN]\r\n\r\nRAvaduvad=/altrove\r\n", false},
      {"senza sezione", "RAvaduvad=/altrove\r\n", false},
      {"vuota", "", false},
  };
  int messi = 0;
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    // The settings file there, the copy newer: the settings file is read, the copy left alone,
    // and a write replaces the copy keeping every key.
    ScriviTutto(Ini(), impostazioni);
    ScriviTutto(Tmp(), c.byte);
    fs::last_write_time(Ini(), fs::last_write_time(Tmp()) - std::chrono::hours(1));
    EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "RAvaduvad"), "/lavoro");
    EXPECT_TRUE(LeggiTutto(Tmp()) == c.byte);
    ScriviValoreINI("Programma.ini", "GEN", "DEBUG", "0");
    EXPECT_EQ(LeggiTutto(Ini()),
              impostazioni.substr(0, impostazioni.find("[MODULI]")) + "DEBUG=0\r\n[MODULI]\r\neod=20240102A\r\n");
    EXPECT_FALSE(fs::exists(Tmp()));

    // The settings file missing.
    fs::remove(Ini());
    ScriviTutto(Tmp(), c.byte);
    EXPECT_EQ(LeggiValoreINI("Programma.ini", "GEN", "RAvaduvad", "?"), c.presa ? "/altrove" : "?");
    if (c.presa) {
      EXPECT_TRUE(fs::exists(Tmp()));
    } else {
      ++messi;
      const std::string messo = Tmp() + ".scartato" + (messi == 1 ? std::string() : std::to_string(messi));
      EXPECT_TRUE(LeggiTutto(messo) == c.byte);
      EXPECT_EQ(RigheCon("File temporaneo delle impostazioni non valido, messo da parte: " + Tmp() + " --> " + messo),
                1);
      EXPECT_FALSE(fs::exists(Tmp()));
    }
    fs::remove(Tmp());
  }
}

// A settings file holding a byte that is not text (a control character other than the tab, DEL)
// is damaged: the first line holding one is named, its control characters shown as "?". Text is
// text whatever its letters (Windows-1252), its tabs, a Ctrl-Z or a CR ending the file.
TEST_F(FileIniProva, LaPrimaRigaCheNonETesto) {
  struct Caso {
    const char* cosa;
    std::string byte;
    int riga;           // 0: none
    std::string testo;  // what the line is named as
  } casi[] = {
      {"settings", "[GEN]\r\nRAvaduvad=/srv/Dati\r\nLingua=1\r\n", 0, ""},
      {"lines ended by LF alone", "[GEN]\nRAvaduvad=/srv/Dati\n", 0, ""},
      {"an empty file", "", 0, ""},
      {"a tab in a value", "[GEN]\r\nRAvaduvad=/srv/Dati\tVecchi\r\n", 0, ""},
      {"letters of Windows-1252", "[GEN]\r\nRAvaduvad=/srv/Citt\xe0 \x80\xff\r\n", 0, ""},
      {"a Ctrl-Z ending the file", "[GEN]\r\nLingua=1\r\n\x1a", 0, ""},
      {"a CR ending the file", "[GEN]\r\nLingua=1\r", 0, ""},
      {"the tail zeroed from the end of a value", "[GEN]\r\nRAvaduvad=/srv/Dati" + std::string(30, '\0'), 2,
       "RAvaduvad=/srv/Dati??????????????????????????????"},
      {"the tail zeroed after a line", "[GEN]\r\nLingua=1\r\n" + std::string(4, '\0'), 3, "????"},
      {"the whole file zeroed", std::string(200, '\0'), 1, std::string(80, '?')},
      {"a NUL inside a value", std::string("[GEN]\r\nRAvaduvad=/srv\0/Dati\r\nLingua=1\r\n", 37), 2,
       "RAvaduvad=/srv?/Dati"},
      {"a CR that ends no line", "[GEN]\r\nRAvaduvad=/srv\r/Dati\r\n", 2, "RAvaduvad=/srv?/Dati"},
      {"a Ctrl-Z inside the file", "[GEN]\x1a\r\nLingua=1\r\n", 1, "[GEN]?"},
      {"DEL", "[GEN]\r\nLingua=1\x7f\r\n", 2, "Lingua=1?"},
      {"an escape", "[GEN]\r\nLingua=\x1b[1\r\n", 2, "Lingua=?[1"},
      {"saved as UTF-16", std::string("[\0G\0E\0N\0]\0\r\0\n\0", 14), 1, "[?G?E?N?]???"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    ScriviTutto(Ini(), c.byte);
    const auto r = PrimaRigaNonTestoINI(Ini());
    if (c.riga == 0) {
      EXPECT_FALSE(r) << r->numero << ": " << r->testo;
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->numero, c.riga);
      EXPECT_EQ(r->testo, c.testo);
    }
  }
  fs::remove(Ini());
  EXPECT_FALSE(PrimaRigaNonTestoINI(Ini()));
}
