// Maintenance of one end-of-day security: copy, close search, delete, field change, renames, day
// and range removal against golden folders, split arithmetic and reset, and the failures that
// must leave the data file as it was.
#include "database/EOD_TitManut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "database/EOD_Master.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

// Each test builds a database under radice_ from a text description and loads its MASTERs. Carica
// stops the test when loading fails.
class TitManut : public CartellaDatabase {
 protected:
  void Carica(const std::string& descrizione) {
    CreaFixtureMS(radice_, descrizione);
    ASSERT_TRUE(LeggiTuttiMasters());
  }
  // The bytes the fixture builder writes for a description, in a folder of their own.
  std::string Golden(const std::string& descrizione, const std::string& file) {
    // Each golden description gets its own numbered folder, so several goldens in one test never
    // overwrite each other.
    std::string g = P("golden" + std::to_string(++golden_));
    CreaFixtureMS(g, descrizione);
    return LeggiTutto(g + "/" + file);
  }
  static std::vector<RecordBarra> Barre(const std::string& dat) {
    std::vector<RecordBarra> b;
    // Whole 28-byte records after the header are decoded; a partial tail is ignored.
    for (size_t p = 28; p + 28 <= dat.size(); p += 28) b.push_back(DecodificaRecordBarra(dat.substr(p, 28)));
    return b;
  }
  // This is the header's count field at offset 2, which includes the header record.
  static int Conta(const std::string& dat) { return LeggiU16(dat, 2); }
  // A thrown Errore is returned; when nothing throws, an Errore with number 0 is returned. Other
  // exception types are not caught.
  static Errore Raccogli(const std::function<void()>& f) {
    try {
      f();
    } catch (const Errore& e) {
      return e;
    }
    return Errore(0, "", "");
  }
  int golden_ = 0;
};

// These are the stored dates of the fixture's bars for 9 to 13 January 2015, as the copy test's
// date checks and the dd/mm/yyyy error messages bear out.
const float G09 = 1150109, G10 = 1150110, G11 = 1150111, G12 = 1150112, G13 = 1150113;

// ---- copy ----

const char* kCopia = R"(
cartella A
titolo ENI nome="ENI SPA"
barra 20150109 1 2 1 1.5 100 0
barra 20150110 2 3 2 0 100 0
barra 19000000 2 3 2 2.5 100 0
barra 20150112 3 4 3 3.5 300 7
cartella B
titolo ENI nome="ENI SPA"
barra 20150101 9 9 9 9 9 9
)";

// Of the four source bars, the one with close 0 and the 19000000 one count as empty. Only two are
// copied, and the target's old bar is gone.
TEST_F(TitManut, CopiaTieneSoloLeBarrePiene) {
  Carica(kCopia);
  ASSERT_EQ(EOD_TIT_Copia(1, 1, 2, 1), 2);
  EXPECT_EQ(LeggiTutto(R("B/F1.DAT")), Golden(R"(
cartella B
titolo ENI
barra 20150109 1 2 1 1.5 100 0
barra 20150112 3 4 3 3.5 300 7
)", "B/F1.DAT"));
  EXPECT_FALSE(fs::exists(R("B/F1.tmp")));
  // Reloading from disk shows that the new dates reached the MASTER.
  ASSERT_TRUE(LeggiTuttiMasters());  // the MASTER was written at once
  EXPECT_EQ(Cartelle()[2].Voci[1].PrimaData, G09);
  EXPECT_EQ(Cartelle()[2].Voci[1].UltimaData, G12);
}

// The source's only bar has close 0, so the target becomes header-only with count 1. Its old first
// date stays and its last date becomes 0.
TEST_F(TitManut, CopiaSenzaBarre) {
  Carica(R"(
cartella A
titolo ENI
barra 20150110 2 3 2 0 100 0
cartella B
titolo ENI
barra 20150101 9 9 9 9 9 9
)");
  EXPECT_EQ(EOD_TIT_Copia(1, 1, 2, 1), 0);
  std::string dat = LeggiTutto(R("B/F1.DAT"));
  EXPECT_EQ(dat.size(), 28u);
  EXPECT_EQ(Conta(dat), 1);
  EXPECT_EQ(Cartelle()[2].Voci[1].PrimaData, 1150101.0f);
  EXPECT_EQ(Cartelle()[2].Voci[1].UltimaData, 0.0f);
}

TEST_F(TitManut, CopiaDaSorgenteMancanteLasciaIlDestinatario) {
  Carica(kCopia);
  fs::remove(R("A/F1.DAT"));
  // A stray temporary file sits beside the target while the copy fails on the missing source.
  ScriviTutto(R("B/F1.tmp"), "resto");
  const std::string prima = LeggiTutto(R("B/F1.DAT"));
  Errore e = Raccogli([] { EOD_TIT_Copia(1, 1, 2, 1); });
  EXPECT_EQ(e.Numero, 8766);
  EXPECT_EQ(e.Sorgente, "EOD_TIT_Copia");
  EXPECT_EQ(e.Descrizione, "Errore durante la copia del titolo ENI - " + R("A/F1.DAT"));
  EXPECT_EQ(LeggiTutto(R("B/F1.DAT")), prima);
  // The next copy still has the good bars to work on.
  ASSERT_EQ(EOD_TIT_Copia(2, 1, 1, 1), 1);
  EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), prima);
}

// The self-copy still reports the two non-empty bars but writes neither the data file nor the
// MASTER.
TEST_F(TitManut, CopiaSuSeStessoNonCambiaNulla) {
  Carica(kCopia);
  const std::string dat = LeggiTutto(R("A/F1.DAT")), master = LeggiTutto(R("A/MASTER"));
  EXPECT_EQ(EOD_TIT_Copia(1, 1, 1, 1), 2);
  EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), dat);
  EXPECT_EQ(LeggiTutto(R("A/MASTER")), master);
}

// ---- close search ----

TEST_F(TitManut, RicercaClose) {
  Carica(R"(
cartella A
titolo ENI
barra 20150109 1 2 1 1.5 100 0
barra 20150110 2 3 2 0 100 0
barra 20150110 2 3 2 2.25 100 0
barra 20150110 2 3 2 2.75 100 0
)");
  struct {
    float data, chiusura;
  } casi[] = {{G09, 1.5f}, {G10, 2.25f}, {G11, 0}};
  for (auto& c : casi) EXPECT_EQ(EOD_TIT_RicercaClose(1, 1, c.data), c.chiusura) << c.data;
  fs::remove(R("A/F1.DAT"));
  Errore e = Raccogli([] { EOD_TIT_RicercaClose(1, 1, G09); });
  EXPECT_EQ(e.Numero, 8766);
  EXPECT_EQ(e.Sorgente, "EOD_TIT_RicercaClose");
}

// ---- delete ----

TEST_F(TitManut, EliminaTieneTrovabiliGliAltri) {
  // The symbols are deliberately not in alphabetical order. Deleting the second, the last and the
  // first entry must leave the others findable at their shifted indices.
  const char* quattro = R"(
cartella A
titolo DDD
barra 20150109 1 1 1 1 1 0
titolo BBB
barra 20150109 1 1 1 1 1 0
titolo AAA
barra 20150109 1 1 1 1 1 0
titolo CCC
barra 20150109 1 1 1 1 1 0
)";
  struct {
    int32_t voce;
    std::vector<std::string> restano;
  } casi[] = {{2, {"DDD", "AAA", "CCC"}}, {4, {"DDD", "BBB", "AAA"}}, {1, {"BBB", "AAA", "CCC"}}};
  for (auto& c : casi) {
    SCOPED_TRACE(c.voce);
    fs::remove_all(radice_);
    Carica(quattro);
    // A .DOP file is created so that its removal alongside the .DAT can be checked.
    ScriviTutto(R("A/F" + std::to_string(c.voce) + ".DOP"), "DOP");
    EOD_TIT_Elimina(1, c.voce);
    EXPECT_FALSE(fs::exists(R("A/F" + std::to_string(c.voce) + ".DAT")));
    EXPECT_FALSE(fs::exists(R("A/F" + std::to_string(c.voce) + ".DOP")));
    // The first pass checks memory. The reload at its end makes the second pass check what was
    // written.
    for (int pass = 0; pass < 2; ++pass) {  // in memory, then as written
      ASSERT_EQ(Cartelle()[1].Testata.NumeroVoci, 3);
      for (size_t i = 0; i < c.restano.size(); ++i) {
        int32_t e = EOD_RicercaTit(1, c.restano[i]);
        EXPECT_EQ(e, static_cast<int32_t>(i) + 1) << c.restano[i];
        EXPECT_EQ(Spazi(Cartelle()[1].Voci.at(static_cast<size_t>(e)).Simbolo), c.restano[i]);
      }
      EXPECT_EQ(LeggiTutto(R("A/MASTER")).size(), 53u * 4);
      ASSERT_TRUE(LeggiTuttiMasters());
    }
  }
}

// ---- field change ----

const char* kModifica = R"(
cartella A
titolo ENI nome="ENI SPA"
barra 20150109 10 11 9 10.5 1000 5
barra 20150110 10.5 12 10 11 2000 0
barra 20150110 11 13 10 12 3000 0
barra 20150110 1 1 1 0 1 0
)";

// The G10 day has two full bars and one with close 0, so only bars 1 and 2 may change.
TEST_F(TitManut, ModificaPerParolaChiaveEUseCloseValue) {
  using C = float RecordBarra::*;
  struct Caso {
    const char* campo;
    int16_t ucv;
    float valore;
    C campoAtteso;  // nullptr: nothing changes
    const char* log;
  } casi[] = {
      {"OPEN", 0, 20, &RecordBarra::Apertura, "MODFY : ENI SPA value modified OPEN: 11 --> 20"},
      {"open", 0, 20, nullptr, nullptr},
      {"HIGH", 0, 13, &RecordBarra::Massimo, nullptr},  // the last old value equals the new
      {"LOW", 0, 9.5f, &RecordBarra::Minimo, "MODFY : ENI SPA value modified LOW: 10 --> 9,5"},
      {"CLOSE", 0, 14, &RecordBarra::Chiusura, "MODFY : ENI SPA value modified CLOSE: 12 --> 14"},
      {"CLOSE", 1, 14, nullptr, nullptr},
      {"CLOSELAS", 1, 14, &RecordBarra::Chiusura, "MODFY : ENI SPA value modified CLOSELAS: 12 --> 14"},
      {"CLOSEUFF", 2, 14, &RecordBarra::Chiusura, "MODFY : ENI SPA value modified CLOSEUFF: 12 --> 14"},
      {"CLOSEUFF", 0, 14, nullptr, nullptr},
      {"VOL", 0, 20, &RecordBarra::Volume, "MODFY : ENI SPA value modified VOL: 3000 --> 20"},
      {"OPENINT", 0, 8, &RecordBarra::OpenInterest, nullptr},  // was 0: written, not logged
      {"ALTRO", 0, 8, nullptr, nullptr},
  };
  // Each case starts from a fresh database and an empty log, so log lines from earlier cases
  // cannot leak in.
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.campo) + " " + std::to_string(c.ucv));
    fs::remove_all(radice_);
    fs::remove(P("Programma.log"));
    Carica(kModifica);
    Stato().UseCloseValue = c.ucv;
    const std::string prima = LeggiTutto(R("A/F1.DAT"));
    EOD_TIT_Modifica(1, 1, c.campo, c.valore, G10);
    const std::string dopo = LeggiTutto(R("A/F1.DAT"));
    if (!c.campoAtteso) {
      EXPECT_EQ(dopo, prima);
    } else {
      auto a = Barre(prima), b = Barre(dopo);
      ASSERT_EQ(b.size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        RecordBarra atteso = a[i];
        // Bar 3 has close 0 and is empty, so it keeps its old value.
        if (i == 1 || i == 2) atteso.*(c.campoAtteso) = c.valore;  // the empty bar is passed over
        EXPECT_EQ(CodificaRecordBarra(b[i]), CodificaRecordBarra(atteso)) << i;
      }
    }
    // Old and new values appear in the log with a decimal comma, for example 9,5.
    EXPECT_EQ(RigheLog(), c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
  }
}

// ---- name and symbol ----

TEST_F(TitManut, CambiaNomeETicker) {
  Carica(R"(
cartella A
titolo ENI nome="ENI SPA"
titolo ZZZ
)");
  struct {
    std::string nuovo, atteso, stored;
    bool cambiato;
  } nomi[] = {{"  ENI SPA ", "ENI SPA", "ENI SPA         ", false},
              {"ENI SPA AZIONI ORD", "ENI SPA AZIONI ORD", "ENI SPA AZIONI O", true},
              {"ENI SPA AZIONI ORD", "ENI SPA AZIONI ORD", "ENI SPA AZIONI O", true}};
  for (auto& c : nomi) {
    std::string v = c.nuovo;
    EXPECT_EQ(EOD_TIT_CambiaNome(1, 1, v), c.cambiato) << c.nuovo;
    EXPECT_EQ(v, c.atteso);
    EXPECT_EQ(Cartelle()[1].Voci[1].Nome, c.stored);
  }
  std::string t = " eni.mi ";
  // The symbol keeps its lower case, is padded to 14 characters, and moves in the index. The old
  // symbol is no longer found and the other entry is unaffected.
  EXPECT_TRUE(EOD_TIT_CambiaTicker(1, 1, t));
  EXPECT_EQ(t, "eni.mi");
  EXPECT_EQ(Cartelle()[1].Voci[1].Simbolo, "eni.mi        ");
  EXPECT_EQ(EOD_RicercaTit(1, "eni.mi"), 1);
  EXPECT_EQ(EOD_RicercaTit(1, "ENI"), -1);
  EXPECT_EQ(EOD_RicercaTit(1, "ZZZ"), 2);
  EXPECT_FALSE(EOD_TIT_CambiaTicker(1, 1, t));
}

// ---- day and range removal ----

const char* kGiorni = R"(
cartella A
titolo ENI
barra 20150109 1 2 1 1.5 100 0
barra 20150110 2 3 2 2.5 200 0
barra 19000000 2 3 2 2.5 200 0
barra 20150110 2 3 2 2.6 210 0
barra 20150111 3 4 3 3.5 300 0
barra 20150112 4 5 4 4.5 400 0
barra 20150113 5 6 5 5.5 500 0
)";

TEST_F(TitManut, TogliETolgoComeGolden) {
  // The expected survivors are written as fixture lines so that the golden builder produces the
  // exact data file and MASTER.
  const std::string b09 = "barra 20150109 1 2 1 1.5 100 0\n", b11 = "barra 20150111 3 4 3 3.5 300 0\n",
                    b12 = "barra 20150112 4 5 4 4.5 400 0\n", b13 = "barra 20150113 5 6 5 5.5 500 0\n";
  struct Caso {
    float da, a;  // da == a: one day
    int32_t tolte;
    std::string restano;  // empty: the file stays as it was
  } casi[] = {
      {G10, G10, 2, b09 + b11 + b12 + b13},
      {1150115, 1150115, 0, ""},
      {G10, G12, 4, b09 + b13},
      {G12, G10, 0, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::to_string(c.da) + "-" + std::to_string(c.a));
    fs::remove_all(radice_);
    Carica(kGiorni);
    const std::string dat = LeggiTutto(R("A/F1.DAT")), master = LeggiTutto(R("A/MASTER"));
    int32_t n = c.da == c.a ? EOD_TIT_Togli(1, 1, c.da) : EOD_TIT_Tolgo(1, 1, c.da, c.a);
    EXPECT_EQ(n, c.tolte);
    if (c.restano.empty()) {
      EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), dat);
      EXPECT_EQ(LeggiTutto(R("A/MASTER")), master);
    } else {
      const std::string g = "cartella A\ntitolo ENI\n" + c.restano;
      EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), Golden(g, "A/F1.DAT"));
      EXPECT_EQ(LeggiTutto(R("A/MASTER")), Golden(g, "A/MASTER"));
    }
    // No uppercase temporary file is left behind, whether the file was replaced or not.
    EXPECT_FALSE(fs::exists(R("A/F1.TMP")));
  }
}

TEST_F(TitManut, TogliLUnicaBarraTieneLeDate) {
  Carica("cartella A\ntitolo ENI\nbarra 20150110 2 3 2 2.5 200 0\n");
  // The first date is moved in memory so the test can show that removing the only bar leaves both
  // dates as they were.
  Cartelle()[1].Voci[1].PrimaData = G09;
  EXPECT_EQ(EOD_TIT_Togli(1, 1, G10), 1);
  std::string dat = LeggiTutto(R("A/F1.DAT"));
  EXPECT_EQ(dat.size(), 28u);
  EXPECT_EQ(Conta(dat), 1);
  EXPECT_EQ(Cartelle()[1].Voci[1].PrimaData, G09);
  EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, G10);
}

// With the data file gone, both removals raise 8766 naming the dates in dd/mm/yyyy form and the
// symbol. Neither creates a file.
TEST_F(TitManut, TogliFallitoNonCambiaNulla) {
  Carica(kGiorni);
  fs::remove(R("A/F1.DAT"));
  Errore e = Raccogli([] { EOD_TIT_Togli(1, 1, G10); });
  EXPECT_EQ(e.Numero, 8766);
  EXPECT_EQ(e.Descrizione, "Imossibile eliminare i dati del giorno 10/01/2015 per ENI");
  e = Raccogli([] { EOD_TIT_Tolgo(1, 1, G10, G12); });
  EXPECT_EQ(e.Descrizione, "Imossibile eliminare i dati dal 10/01/2015 al 12/01/2015 per ENI");
  EXPECT_FALSE(fs::exists(R("A/F1.DAT")));
}

// ---- split ----

TEST_F(TitManut, RettificaFinoAlGiornoDiRiferimento) {
  Carica(R"(
cartella A
titolo ENI
barra 20150109 10 20 5 10 5 3
barra 20150110 8 8 8 0 7 0
barra 20150111 12 14 11 13 7 0
barra 20150112 12 14 11 13 7 0
barra 20150113 12 14 11 13 7 0
)");
  const std::string prima = LeggiTutto(R("A/F1.DAT")), master = LeggiTutto(R("A/MASTER"));
  // The factor 0.5 with reference day G11 turns 10 20 5 10 (volume 5) into 5 10 2.5 5 (volume 10).
  // The G11 bar's close becomes 6.4 instead of 6.5.
  EOD_TIT_Rettifica(1, 1, G11, 0.5f, 6.4f);
  const std::string dopo = LeggiTutto(R("A/F1.DAT"));
  auto b = Barre(dopo);
  ASSERT_EQ(b.size(), 5u);
  auto atteso = [](float d, float o, float h, float l, float c, float v, float oi) {
    return CodificaRecordBarra(RecordBarra{d, o, h, l, c, v, oi});
  };
  EXPECT_EQ(CodificaRecordBarra(b[0]), atteso(G09, 5, 10, 2.5f, 5, 10, 3));
  EXPECT_EQ(dopo.substr(56, 28), prima.substr(56, 28));  // close 0: left as it was
  EXPECT_EQ(CodificaRecordBarra(b[2]), atteso(G11, 6, 7, 5.5f, 6.4f, 14, 0));
  // Bars dated after the reference day are left untouched byte for byte, and so are the header and
  // the MASTER.
  EXPECT_EQ(dopo.substr(112), prima.substr(112));  // after the reference day: untouched
  EXPECT_EQ(dopo.substr(0, 28), prima.substr(0, 28));
  EXPECT_EQ(LeggiTutto(R("A/MASTER")), master);
  // Met again, the reference day's close already equals the given one.
  EXPECT_EQ(EOD_TIT_RicercaClose(1, 1, G11), 6.4f);
}

TEST_F(TitManut, RettificaArrotonda) {
  struct {
    float prezzo, volume, fattore, prezzoAtteso, volumeAtteso;
  } casi[] = {{10.0625f, 5, 1, 10.062f, 5}, {10, 5, 2, 20, 2}, {10, 7, 2, 20, 4},
              {3, 3, 0.3333f, 1, 9}};
  for (auto& c : casi) {
    SCOPED_TRACE(c.prezzo);
    fs::remove_all(radice_);
    Carica("cartella A\ntitolo ENI\nbarra 20150109 1 1 1 1 1 0\n");
    std::string dat = LeggiTutto(R("A/F1.DAT"));
    // The bar is rewritten directly, so prices with more decimals than the fixture gives can be
    // tested.
    dat.replace(28, 28, CodificaRecordBarra(RecordBarra{G09, c.prezzo, c.prezzo, c.prezzo, c.prezzo, c.volume, 0}));
    ScriviTutto(R("A/F1.DAT"), dat);
    // The reference day G13 has no bar, so the single bar is adjusted, close included, and the 99
    // is never used.
    EOD_TIT_Rettifica(1, 1, G13, c.fattore, 99);
    RecordBarra b = Barre(LeggiTutto(R("A/F1.DAT"))).at(0);
    EXPECT_EQ(b.Apertura, c.prezzoAtteso);
    EXPECT_EQ(b.Chiusura, c.prezzoAtteso);
    EXPECT_EQ(b.Volume, c.volumeAtteso);
  }
}

TEST_F(TitManut, RettificaRifiutaIlFattoreNonValido) {
  Carica("cartella A\ntitolo ENI\nbarra 20150109 10 20 5 10 5 3\n");
  const std::string prima = LeggiTutto(R("A/F1.DAT"));
  // Zero, negative, NaN and infinite factors each get the generic message and leave the data file
  // unchanged.
  for (float f : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Errore e = Raccogli([f] { EOD_TIT_Rettifica(1, 1, G09, f, 5); });
    EXPECT_EQ(e.Numero, 8766) << f;
    EXPECT_EQ(e.Descrizione, "Imossibile rettificare dal giorno 09/01/2015 per ENI");
    EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), prima);
  }
}

// ---- reset ----

TEST_F(TitManut, Impianta) {
  const char* d = "cartella A\ntitolo ENI\nbarra 20150109 10 20 5 10 5 3\nbarra 20150112 10 20 5 10 5 3\n";
  struct {
    float data;
    bool senzaFile;
    int16_t esito;
    float prima, ultima;
  } casi[] = {{G13, false, 1, G13, G13}, {G12, false, 0, G09, G12}, {G13, true, -2, G13, G13}};
  for (auto& c : casi) {
    SCOPED_TRACE(c.esito);
    fs::remove_all(radice_);
    fs::remove(P("Programma.log"));
    Carica(d);
    if (c.senzaFile) fs::remove(R("A/F1.DAT"));
    const std::string master = LeggiTutto(R("A/MASTER"));
    EXPECT_EQ(EOD_TIT_Impianta(1, 1, c.data), c.esito);
    EXPECT_EQ(Cartelle()[1].Voci[1].PrimaData, c.prima);
    EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, c.ultima);
    if (c.senzaFile) {
      EXPECT_FALSE(fs::exists(R("A/F1.DAT")));
      EXPECT_EQ(LeggiTutto(R("A/MASTER")), master);
      EXPECT_EQ(RigheLog(), std::vector<std::string>{"EOD_TIT_Impianta: Impossibile trovare il file " + R("A/F1.DAT")});
    } else {
      // A successful reset leaves exactly the default header record, and the reloaded MASTER
      // carries the new dates.
      EXPECT_EQ(LeggiTutto(R("A/F1.DAT")), CodificaTestataDat(TestataDat{}, 28));
      ASSERT_TRUE(LeggiTuttiMasters());
      EXPECT_EQ(Cartelle()[1].Voci[1].PrimaData, c.prima);
      EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, c.ultima);
    }
  }
}

}  // namespace
