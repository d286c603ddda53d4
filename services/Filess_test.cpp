/*
 * Tests the file helpers in a fresh folder from CartellaProva that serves as the program folder,
 * with cartella_ as its path and P() naming paths inside it. The tests cover path completion,
 * existence and suffix checks, folder creation with its logged failures, removal counts,
 * fixed-width texts, the timed wait, and how the line reader handles line ends and encoding.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Eventi.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

class FilessProva : public CartellaProva {};

TEST_F(FilessProva, PercorsoCompleto) {
  EXPECT_EQ(PercorsoCompleto("a.ini"), cartella_ + "/a.ini");
  // Completing a path that is already complete must not add the folder twice.
  EXPECT_EQ(PercorsoCompleto(PercorsoCompleto("a.ini")), cartella_ + "/a.ini");
  std::string diverso = cartella_;
  for (char& c : diverso) c = static_cast<char>(std::toupper(c));
  // This runs only when upper-casing changes the folder's text: the upper-cased form is not
  // recognised as the folder, so the prefix is added.
  if (diverso != cartella_) { EXPECT_EQ(PercorsoCompleto(diverso + "/a"), cartella_ + "/" + diverso + "/a"); }
}

TEST_F(FilessProva, EsistenzaESuffissi) {
  ScriviTutto(P("dati.stt"), "");
  fs::create_directories(P("cartella"));
  EXPECT_TRUE(FileExists(P("dati.stt")));
  EXPECT_FALSE(FileExists(P("cartella")));
  EXPECT_TRUE(FolderExists(P("cartella")));
  EXPECT_FALSE(FolderExists(P("dati.stt")));
  // This matches dati.stt, because both sides are upper-cased and the suffix need not include the
  // dot.
  EXPECT_TRUE(EsisteFileConSuffisso("STT"));
  EXPECT_FALSE(EsisteFileConSuffisso(".HEX"));
  // An empty suffix matches any file present.
  EXPECT_TRUE(EsisteFileConSuffisso(""));
}

TEST_F(FilessProva, RecurseMkDirEEliminaCartella) {
  EXPECT_TRUE(RecurseMkDir(P("a/b/c")));
  EXPECT_TRUE(FolderExists(P("a/b/c")));
  // A folder that already exists is success, even when named with a trailing slash.
  EXPECT_TRUE(RecurseMkDir(P("a/b/c/")));
  // A file in the way and an empty path are failures, each with its ControllaErrore line.
  ScriviTutto(P("blocco"), "");
  for (const std::string& errato : {P("blocco/x"), std::string()}) {
    // The log is removed before each case so that each failure must leave exactly one line.
    fs::remove(P("Programma.log"));
    EXPECT_FALSE(RecurseMkDir(errato)) << errato;
    ASSERT_EQ(RigheLog().size(), 1u) << errato;
    EXPECT_EQ(RigheLog()[0].rfind("Errore (", 0), 0u) << RigheLog()[0];
    EXPECT_NE(RigheLog()[0].find(") in RecurseMkDir: "), std::string::npos) << RigheLog()[0];
  }
  // The failed call leaves nothing behind under the file.
  EXPECT_FALSE(fs::exists(P("blocco/x")));

  for (auto n : {"t/1", "t/2", "t/3", "t/s/4", "t/s/5"}) ScriviTutto(P(n), "x");
  // The three top files and the two in subfolder s make five; s is removed while t stays.
  EXPECT_EQ(EliminaCartella(P("t"), false), 5);
  EXPECT_TRUE(FolderExists(P("t")));
  EXPECT_FALSE(FolderExists(P("t/s")));
  // t is empty now, so the count is 0, and t itself is removed.
  EXPECT_EQ(EliminaCartella(P("t"), true), 0);
  EXPECT_FALSE(FolderExists(P("t")));
  // A missing folder is not an error and gives 0.
  EXPECT_EQ(EliminaCartella(P("t"), true), 0);
}

TEST(TestiFissi, RiempiZeriEDate) {
  EXPECT_EQ(RiempiZeri(7, 2), "07");
  EXPECT_EQ(RiempiZeri(123, 2), "123");
  EXPECT_EQ(RiempiZeri("5", 3), "005");
  EXPECT_EQ(DataAAAAMMGG(2024, 3, 5), "20240305");
  EXPECT_EQ(Minimo(3, 2), 2);
  EXPECT_EQ(Minimo(2, 3), 2);
}

TEST(Attesa, DuraAlmenoIlTempoChiesto) {
  uint32_t inizio = ContaTick();
  Attendi(30);
  // The unsigned tick difference, as in Attendi, keeps a counter wrap from breaking the check.
  EXPECT_GE(ContaTick() - inizio, 30u);
}

TEST_F(FilessProva, LettoreRigheTesto) {
  struct Caso {
    const char* nome;
    std::string byte;
    std::vector<std::string> righe;
  } casi[] = {
      {"vuoto", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF da solo", "a\nb\n", {"a", "b"}},
      {"ultima senza fine", "a\r\nb", {"a", "b"}},
      {"righe vuote", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"CR da solo resta nella riga", "a\rb\r\n", {"a\rb"}},
      {"Windows-1252", "citt\xE0\r\n", {"città"}},
  };
  for (const Caso& c : casi) {
    ScriviTutto(P("t.txt"), c.byte);
    LettoreRigheTesto l(P("t.txt"));
    std::vector<std::string> lette;
    std::string r;
    while (l.Leggi(r)) lette.push_back(r);
    EXPECT_EQ(lette, c.righe) << c.nome;
  }
  // The constructor raises Errore when the file cannot be opened.
  EXPECT_THROW(LettoreRigheTesto(P("manca.txt")), Errore);
}
