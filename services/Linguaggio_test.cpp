#include "services/Linguaggio.h"

#include <gtest/gtest.h>

#include "tests/support/Supporto.h"

class LinguaggioProva : public CartellaProva {};

TEST_F(LinguaggioProva, TestiNelleQuattroLingue) {
  const char* errore[] = {"Errore", "Error", "*** * ***", "Erreur"};
  for (int lingua = 1; lingua <= 4; ++lingua) {
    Stato().LinguaCorrente = lingua;
    EXPECT_EQ(TestoLingua(62), errore[lingua - 1]);
    EXPECT_EQ(TestoLingua(0), "*** * ***");
    EXPECT_EQ(TestoLingua(99), "*** * ***");
  }
  Stato().LinguaCorrente = 5;
  EXPECT_EQ(TestoLingua(1), "*** * ***");
  EXPECT_EQ(TestoLinguaIn(4, 3), TestoLinguaIn(4, 1));
  EXPECT_EQ(TestoLinguaIn(85, 3), TestoLinguaIn(85, 1));
  EXPECT_EQ(TestoLinguaIn(1, 1) + TestoLinguaIn(2, 1), "Nessun file da importare.");
  EXPECT_EQ(TestoLinguaIn(13, 1), "Si è verificato un errore durante l'aggiornamento");
  EXPECT_EQ(TestoLinguaIn(10, 3), "*** * ***");
}

// Every id with an Italian text has an English and a French one; Spanish has exactly 27 of them,
// among them the five of the question on the cipher key, the four of its notice, its confirmation
// and the lines passed over, the three of the days applied again with a corrected key, the "or"
// between the letters the question names, and the notice of a new version installed in its window.
TEST_F(LinguaggioProva, CopertureDelleLingue) {
  int italiani = 0, spagnoli = 0;
  for (int id = 0; id <= 200; ++id) {
    bool italiano = TestoLinguaIn(id, 1) != "*** * ***";
    italiani += italiano;
    spagnoli += TestoLinguaIn(id, 3) != "*** * ***";
    EXPECT_EQ(TestoLinguaIn(id, 2) != "*** * ***", italiano) << id;
    EXPECT_EQ(TestoLinguaIn(id, 4) != "*** * ***", italiano) << id;
  }
  EXPECT_EQ(italiani, 59);
  EXPECT_EQ(spagnoli, 27);
  for (int id : {90, 91, 92, 93, 94, 161, 162, 163, 164, 165, 166, 167, 170, kTestoProgrammaAggiornato})
    EXPECT_NE(TestoLinguaIn(id, 3), "*** * ***") << id;
}

// French texts are French: none is the Spanish text of its id where Spanish has a text of its own
// (not the Italian one), and the main window's menus read in French.
TEST_F(LinguaggioProva, ITestiFrancesiNonSonoQuelliSpagnoli) {
  int spagnoliPropri = 0;
  for (int id = 0; id <= 200; ++id) {
    const std::string spagnolo = TestoLinguaIn(id, 3);
    if (spagnolo == "*** * ***" || spagnolo == TestoLinguaIn(id, 1)) continue;
    ++spagnoliPropri;
    EXPECT_NE(TestoLinguaIn(id, 4), spagnolo) << id;
  }
  EXPECT_GE(spagnoliPropri, 11);
  const std::pair<int, const char*> menu[] = {{86, "Paramètres"}, {87, "Autres services"}, {63, "Langue"}};
  for (const auto& [id, testo] : menu) EXPECT_EQ(TestoLinguaIn(id, 4), testo) << id;
}

TEST_F(LinguaggioProva, Testo33) {
  for (int lingua : {1, 2, 4}) {
    std::string t = TestoLinguaIn(33, lingua);
    size_t coppie = 0;
    for (size_t p = t.find("\r\n"); p != std::string::npos; p = t.find("\r\n", p + 2)) ++coppie;
    EXPECT_EQ(coppie, 4u) << lingua;
    size_t doppia = t.find("\r\n\r\n");
    ASSERT_NE(doppia, std::string::npos);
    EXPECT_EQ(t.find("\r\n"), doppia);
    EXPECT_EQ(t.find('\n'), t.find("\r\n") + 1);
  }
  EXPECT_EQ(TestoLinguaIn(33, 1).substr(0, 17), "E' disponibile un");
}
