// The intraday master index: the walk over overflow folders, the creation of the base folder, the
// cache of the loaded folder and whole writes.
#include "database/ID_Master.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "services/Stato.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

class IDMaster : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().CartellaIntra = P("Intra");
    Stato().MasterCaricato = "*";
    fs::create_directories(P("Intra"));
  }
  std::string I(const std::string& n) const { return P("Intra/" + n); }
  int Passi() const {
    int n = 0;
    for (const auto& r : RigheLog()) n += r.rfind("Passo alla cartella successiva: ", 0) == 0;
    return n;
  }
};

TEST_F(IDMaster, CartelleDiTroppoPieno) {
  CreaFixtureMS(P("Intra"), R"(
cartella 5
titolo AAA lung=32 base=5
titolo BBB lung=32 base=1
cartella 5_1
titolo CCC lung=32 base=5
cartella 5_2
cartella 5_3
cartella 5_4
titolo ZZZ lung=32 base=5
titolo BBB lung=32 base=5
)");
  EXPECT_EQ(RicercaTickerMaster(" ZZZ ", 5), 1);
  EXPECT_EQ(CartellaID(), I("5_4"));
  EXPECT_EQ(Passi(), 4);
  EXPECT_EQ(RicercaTickerMaster("BBB", 5), 2);  // the entry of another time base is no match
  EXPECT_EQ(CartellaID(), I("5_4"));
  EXPECT_EQ(RicercaTickerMaster("aaa", 5), -1);
  EXPECT_EQ(CartellaID(), I("5_4"));
  EXPECT_EQ(TestataMasterID().NumeroVoci, 2);
  EXPECT_EQ(RicercaTickerMaster("AAA", 5), 1);
  EXPECT_EQ(CartellaID(), I("5"));
}

TEST_F(IDMaster, CartellaBaseCreata) {
  EXPECT_EQ(RicercaTickerMaster("AAA", 15), -1);
  EXPECT_EQ(LeggiTutto(I("15/MASTER")), std::string(53, '\0'));
  EXPECT_EQ(CartellaID(), I("15"));
  // Without the root there is nothing to search.
  Stato().CartellaIntra = P("manca");
  EXPECT_EQ(RicercaTickerMaster("AAA", 15), -1);
  EXPECT_FALSE(fs::exists(P("manca")));
}

TEST_F(IDMaster, CacheCreaEScrivi) {
  CreaFixtureMS(P("Intra"), "cartella 1\ntitolo AAA lung=32 base=1\ntitolo BBB lung=32 base=1\n");
  CartellaID() = I("1");
  LeggiMaster();
  EXPECT_EQ(VociID().size(), 5u);  // highest file number 2 + 2, from 1
  ScriviTutto(I("1/MASTER"), std::string(53, '\0'));
  LeggiMaster();  // cached: not read again
  EXPECT_EQ(TestataMasterID().NumeroVoci, 2);
  Stato().MasterCaricato = "*";
  LeggiMaster();
  EXPECT_EQ(TestataMasterID().NumeroVoci, 0);

  EXPECT_FALSE(CreaMaster(I("1/")));
  fs::create_directory(I("2"));
  EXPECT_TRUE(CreaMaster(I("2")));
  EXPECT_FALSE(CreaMaster(I("2")));
  EXPECT_EQ(LeggiTutto(I("2/MASTER")), std::string(53, '\0'));

  // A removed entry: one entry fewer and nothing stale after it.
  CreaFixtureMS(P("Intra"), "cartella 3\ntitolo AAA lung=32 base=3\ntitolo BBB lung=32 base=3\n");
  std::string prima = LeggiTutto(I("3/MASTER"));
  CartellaID() = I("3");
  LeggiMaster();
  ScriviMaster();
  EXPECT_EQ(LeggiTutto(I("3/MASTER")), prima);
  TestataMasterID().NumeroVoci = 1;
  ScriviMaster();
  EXPECT_EQ(LeggiTutto(I("3/MASTER")), prima.substr(0, 106).replace(0, 1, "\x01"));
  // No MASTER: nothing written.
  fs::create_directory(I("4"));
  CartellaID() = I("4");
  ScriviMaster();
  EXPECT_FALSE(fs::exists(I("4/MASTER")));
}

// The indexes of several folders stay in memory with their changes; nothing reaches a MASTER
// until the changes are written, each MASTER once, or a forced load writes them first.
TEST_F(IDMaster, IndiciInSospesoDiPiuCartelle) {
  CreaFixtureMS(P("Intra"), "cartella 1\ntitolo AAA lung=32 base=1\ncartella 1_1\ntitolo BBB lung=32 base=1\n");
  const std::string prima1 = LeggiTutto(I("1/MASTER")), prima2 = LeggiTutto(I("1_1/MASTER"));
  ASSERT_EQ(RicercaTickerMaster("BBB", 1), 1);
  VociID()[1].UltimaData = 1150105;
  RimandaScriviMaster();
  ASSERT_EQ(RicercaTickerMaster("AAA", 1), 1);
  VociID()[1].UltimaData = 1150106;
  RimandaScriviMaster();
  ASSERT_EQ(RicercaTickerMaster("BBB", 1), 1);
  EXPECT_EQ(VociID()[1].UltimaData, 1150105.0f);  // the change kept while the walk went elsewhere
  EXPECT_EQ(LeggiTutto(I("1/MASTER")), prima1);
  EXPECT_EQ(LeggiTutto(I("1_1/MASTER")), prima2);
  ASSERT_TRUE(ScriviMasterInSospeso());
  auto ultima = [&](const std::string& cartella) {
    return DecodificaRecordMaster(std::string_view(LeggiTutto(I(cartella + "/MASTER"))).substr(53, 53)).UltimaData;
  };
  EXPECT_EQ(ultima("1"), 1150106.0f);
  EXPECT_EQ(ultima("1_1"), 1150105.0f);
  VociID()[1].UltimaData = 1150107;
  RimandaScriviMaster();
  Stato().MasterCaricato = "*";
  LeggiMaster();
  EXPECT_EQ(ultima("1_1"), 1150107.0f);
  EXPECT_EQ(VociID()[1].UltimaData, 1150107.0f);
}

}  // namespace
