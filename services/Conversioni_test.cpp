/*
 * Table-driven checks of the text conversions. Each case gives a text and either the expected
 * value or the expected error number, which Errato reads from the Errore caught. The Boolean texts
 * and their stored form are checked the same way, and the line split is checked against the
 * removal of one line end on the same texts.
 */
#include "services/Conversioni.h"

#include <gtest/gtest.h>

#include "services/mErrori.h"

namespace {

// The number of the error raised, 0 when none.
template <typename F>
int Errato(F f) {
  // A raise of any other type is not caught here, so it passes through and fails the test.
  try {
    f();
    return 0;
  } catch (const Errore& e) {
    return e.Numero;
  }
}

}  // namespace

TEST(Conversioni, Interi) {
  struct Caso {
    const char* testo;
    long long atteso;  // the value, when errore is 0
    int errore;
  } casi[] = {
      {"0", 0, 0},         {"  42 ", 42, 0},      {"+7", 7, 0},         {"-32768", -32768, 0},
      {"32767", 32767, 0}, {"32768", 0, 6},       {"-32769", 0, 6},     {"0007", 7, 0},
      {"1,5", 2, 0},       {"2,5", 2, 0},         {"2,51", 3, 0},       {"-2,5", -2, 0},
      {"0,5", 0, 0},       {"3,49", 3, 0},        {"32767,5", 0, 6},    {"99999999999999999999", 0, 6},
      {"", 0, 13},         {" ", 0, 13},          {"1.5", 0, 13},       {"12a", 0, 13},
      {"- 1", 0, 13},      {"abc", 0, 13},        {"+", 0, 13},         {"1 2", 0, 13},
  };
  for (const auto& c : casi) {
    int16_t v = 0;
    // v is compared only when no error is expected, since a raise leaves it at 0.
    EXPECT_EQ(Errato([&] { v = TestoInIntero(c.testo); }), c.errore) << c.testo;
    if (c.errore == 0) {
      EXPECT_EQ(v, c.atteso) << c.testo;
    }
  }
  EXPECT_EQ(TestoInLungo("-2147483648"), INT32_MIN);
  EXPECT_EQ(TestoInLungo("70000"), 70000);
  // 2147483646 is even, so the half stays down and the value fits; "2147483647,5" would round up
  // to 2147483648 and raise 6.
  EXPECT_EQ(TestoInLungo("2147483646,5"), 2147483646);
  EXPECT_EQ(Errato([] { TestoInLungo("2147483648"); }), 6);
  EXPECT_EQ(Errato([] { TestoInLungo("x"); }), 13);
}

TEST(Conversioni, Booleani) {
  struct Caso {
    const char* testo;
    bool atteso;
    int errore;
  } casi[] = {
      {"True", true, 0}, {"false", false, 0}, {" VERO ", true, 0}, {"Falso", false, 0}, {"-1", true, 0},
      {"0", false, 0},   {"0,4", true, 0},    {"0,0", false, 0},   {"", false, 13},     {"si", false, 13},
  };
  for (const auto& c : casi) {
    bool v = false;
    EXPECT_EQ(Errato([&] { v = TestoInBooleano(c.testo); }), c.errore) << c.testo;
    if (c.errore == 0) {
      EXPECT_EQ(v, c.atteso) << c.testo;
    }
  }
  EXPECT_EQ(BooleanoInTesto(true), "Vero");
  EXPECT_EQ(BooleanoInTesto(false), "Falso");
  // The stored text of True reads back as true.
  EXPECT_TRUE(TestoInBooleano(BooleanoInTesto(true)));
}

TEST(Conversioni, RigheEFineRiga) {
  struct Caso {
    std::string testo;
    std::vector<std::string> righe;
    std::string senzaFine;
  } casi[] = {
      {"", {}, ""},
      {"OK", {"OK"}, "OK"},
      {"OK\r\nA\r\nB\r\n", {"OK", "A", "B"}, "OK\r\nA\r\nB"},
      {"OK\nA\nB\n", {"OK", "A", "B"}, "OK\nA\nB"},
      {"OK\r\nA\n\nB", {"OK", "A", "", "B"}, "OK\r\nA\n\nB"},
      {"20240105A\n\n", {"20240105A", ""}, "20240105A\n"},
  };
  // Each text is both split and cut: "20240105A\n\n" gives two lines but loses only its last LF.
  for (const Caso& c : casi) {
    EXPECT_EQ(DividiRighe(c.testo), c.righe) << c.testo;
    EXPECT_EQ(TogliFineRiga(c.testo), c.senzaFine) << c.testo;
  }
}
