// What a program folder remembers of the database it updates: the folders, the group folders of
// the last one and the module keys, kept across runs, the file rewritten only when that changes.
#include "services/DatabaseAggiornato.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

class DatabaseAggiornatoProva : public CartellaProva {
 protected:
  std::string File() const { return P(kFileDatabaseAggiornato); }
  ino_t Inode() const {
    struct stat st{};
    ::stat(File().c_str(), &st);
    return st.st_ino;
  }
};

}  // namespace

// Each registration in turn, and what the file holds after it: a new folder becomes the last one,
// one already listed moves to the end, the group folders are those of the last one, a module's
// key is added or replaced, a folder left without group folders is taken off; a name the file
// cannot keep is left out. A registration that changes
// nothing leaves the file as it is (the same file, not rewritten).
TEST_F(DatabaseAggiornatoProva, OgniRegistrazioneELaSuaTraccia) {
  const std::string a = P("a"), b = P("b");
  fs::create_directories(a);
  fs::create_directories(b);
  using Chiavi = std::vector<std::pair<std::string, std::string>>;
  struct Passo {
    const char* cosa;
    std::string cartella;
    std::vector<std::string> gruppi;
    Chiavi chiavi;
    std::string file;  // what it holds after the step
    bool riscritto;
  } passi[] = {
      {"the first database", a, {"AZIONI", "Intra\\1"}, {{"eod", "20240105A"}},
       "cartella=" + a + "\r\ngruppo=AZIONI\r\ngruppo=Intra\\1\r\nmodulo=eod=20240105A\r\n", true},
      {"the same again", a + "/", {"AZIONI", "Intra\\1"}, {{"eod", "20240105A"}},
       "cartella=" + a + "\r\ngruppo=AZIONI\r\ngruppo=Intra\\1\r\nmodulo=eod=20240105A\r\n", false},
      {"a key moves on, another module", a, {"AZIONI", "Intra\\1"}, {{"eod", "20240108A"}, {"int", "20240108A"}},
       "cartella=" + a + "\r\ngruppo=AZIONI\r\ngruppo=Intra\\1\r\nmodulo=eod=20240108A\r\nmodulo=int=20240108A\r\n",
       true},
      {"keys not given are kept", a, {"AZIONI", "Intra\\1"}, {},
       "cartella=" + a + "\r\ngruppo=AZIONI\r\ngruppo=Intra\\1\r\nmodulo=eod=20240108A\r\nmodulo=int=20240108A\r\n",
       false},
      {"another folder", b, {"FONDI"}, {},
       "cartella=" + a + "\r\ncartella=" + b + "\r\ngruppo=FONDI\r\nmodulo=eod=20240108A\r\nmodulo=int=20240108A\r\n",
       true},
      {"the first one again", a, {"AZIONI"}, {},
       "cartella=" + b + "\r\ncartella=" + a + "\r\ngruppo=AZIONI\r\nmodulo=eod=20240108A\r\nmodulo=int=20240108A\r\n",
       true},
      {"no folder, a key", "", {}, {{"eod", "20240109A"}},
       "cartella=" + b + "\r\ncartella=" + a + "\r\ngruppo=AZIONI\r\nmodulo=eod=20240109A\r\nmodulo=int=20240108A\r\n",
       true},
      {"names the file cannot keep", P("città\xe2\x82\xac\xe4\xb8\xad"), {"X\nY"}, {{"e=od", "k"}, {"eod", "a\rb"}},
       "cartella=" + b + "\r\ncartella=" + a + "\r\ngruppo=AZIONI\r\nmodulo=eod=20240109A\r\nmodulo=int=20240108A\r\n",
       false},
  };
  for (const Passo& p : passi) {
    SCOPED_TRACE(p.cosa);
    const ino_t prima = Inode();
    EXPECT_TRUE(RegistraDatabaseAggiornato(p.cartella, p.gruppi, p.chiavi));
    EXPECT_EQ(LeggiTutto(File()), p.file);
    EXPECT_EQ(Inode() != prima, p.riscritto);
    struct stat st{};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Read back as written.
  DatabaseAggiornato d;
  ASSERT_TRUE(LeggiDatabaseAggiornato(d));
  EXPECT_EQ(d.cartelle, (std::vector<std::string>{b, a}));
  EXPECT_EQ(d.gruppi, (std::vector<std::string>{"AZIONI"}));
  EXPECT_EQ(d.Chiave("eod"), "20240109A");
  EXPECT_EQ(d.Chiave("int"), "20240108A");
  EXPECT_EQ(d.Chiave("abc"), "");
  EXPECT_TRUE(CartellaElencata(d, a, true));
  EXPECT_TRUE(CartellaElencata(d, a + "/"));
  EXPECT_TRUE(CartellaElencata(d, b));
  EXPECT_FALSE(CartellaElencata(d, b, true));
  EXPECT_FALSE(CartellaElencata(d, P("c")));
  // The same folder by another name (a link to it) is listed too.
  fs::create_directory_symlink(a, P("collegata"));
  EXPECT_TRUE(CartellaElencata(d, P("collegata"), true));
  // A folder that holds no group folder any more (the update files removed them) is taken off the
  // list, with the group folders when it was the last one; one not listed changes nothing.
  EXPECT_TRUE(RegistraDatabaseAggiornato(a, {}, {}));
  EXPECT_EQ(LeggiTutto(File()), "cartella=" + b + "\r\nmodulo=eod=20240109A\r\nmodulo=int=20240108A\r\n");
  const ino_t prima = Inode();
  EXPECT_TRUE(RegistraDatabaseAggiornato(P("c"), {}, {}));
  EXPECT_EQ(Inode(), prima);
}

// A file that is not there remembers nothing; one that cannot be read is told as such (and
// registering then writes nothing); lines of another form are ignored.
TEST_F(DatabaseAggiornatoProva, FileAssenteIlleggibileOStrano) {
  DatabaseAggiornato d;
  EXPECT_TRUE(LeggiDatabaseAggiornato(d));
  EXPECT_TRUE(d.cartelle.empty());
  ScriviTutto(File(), "# nota\r\ncartella=\r\ncartella=/srv/Dati\nmodulo=senzachiave\r\nmodulo==x\r\naltro=1\r\n"
                      "modulo=eod=\r\n");
  ASSERT_TRUE(LeggiDatabaseAggiornato(d));
  EXPECT_EQ(d.cartelle, (std::vector<std::string>{"/srv/Dati"}));
  EXPECT_TRUE(d.gruppi.empty());
  ASSERT_EQ(d.chiavi.size(), 1u);
  EXPECT_EQ(d.chiavi[0].first, "eod");
  EXPECT_EQ(d.Chiave("eod"), "");
  fs::remove(File());
  fs::create_directory(File());
  EsitoSistema esito;
  EXPECT_FALSE(LeggiDatabaseAggiornato(d, &esito));
  EXPECT_FALSE(esito);
  EXPECT_FALSE(RegistraDatabaseAggiornato(P("a"), {}, {}));
  EXPECT_TRUE(fs::is_directory(File()));
}
