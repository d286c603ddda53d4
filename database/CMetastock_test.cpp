// The reader classes on fixture folders of each record layout, and the data-order test over a
// small database.
#include "database/CMetastock.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "database/EOD_Master.h"
#include "database/mTest.h"
#include "platform/Eventi.h"
#include "services/Stato.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Every test builds its folders under radice_, which comes from CartellaDatabase.
class Lettore : public CartellaDatabase {
 protected:
};

// Bar lines read date, open, high, low, close, volume and open interest, with a time after the
// date for lung=32. VUO has no bars, and LUNGO's "ultimo 4" makes the header count more records
// than are written.
const char* kLayout = R"(
cartella a
titolo ENI nome="ENI SPA" lung=28
barra 20150109 1 2 0.5 1.5 100 7
barra 20150112 2 3 1.5 2.5 200 8
titolo SEI lung=24
barra 20150109 1 2 0.5 1.5 100
titolo VEN lung=20
barra 20150109 1 2 0.5 1.5 100
titolo ID lung=32
barra 20150109 0930 1 2 0.5 1.5 100 7
titolo VUO
titolo LUNGO
ultimo 4
barra 20150109 1 2 0.5 1.5 100 7
)";

TEST_F(Lettore, OgniLayout) {
  CreaFixtureMS(radice_, kLayout);
  fs::rename(radice_ + "/a/MASTER", radice_ + "/a/master");  // found ignoring case
  CMetastock ms;
  ASSERT_TRUE(ms.ApriMaster(radice_ + "/a"));
  struct {
    const char* simbolo;
    bool letto;
    int32_t barre;
    // Initialisers follow CMSData's field order, ending with pData. 12 January 2015 is (2015 −
    // 1900)·10000 + 112 = 1150112.
    CMSData piu_recente;
  } casi[] = {
      {" eni ", true, 2, {2, 3, 1.5f, 2.5f, 200, 8, 1150112}},
      {"SEI", true, 1, {1, 2, 0.5f, 1.5f, 100, 0, 1150109}},
      {"ven", true, 1, {0, 2, 0.5f, 1.5f, 100, 0, 1150109}},
      {"ID", true, 1, {}},
      {"VUO", false, 0, {}},
      {"LUNGO", true, 1, {1, 2, 0.5f, 1.5f, 100, 7, 1150109}},  // a header past the end: the whole records only
  };
  for (auto& c : casi) {
    SCOPED_TRACE(c.simbolo);
    std::shared_ptr<CMSTitolo> t;
    // 65534 is above every bar count here, so each security is read whole.
    EXPECT_EQ(ms.ApriTitoloSymbolo(c.simbolo, t, 65534), c.letto);
    // Holds even for VUO, whose open fails yet still hands out the security.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->BarCount(), c.barre);
    if (c.barre == 0) continue;
    int32_t i = 1;
    const CMSData& b = t->Bar(i);
    const CMSData& a = c.piu_recente;
    EXPECT_EQ(std::vector<float>({b.pOpen, b.pHigh, b.pLow, b.pClose, b.pVolume, b.pOI, b.pData, b.pOra}),
              std::vector<float>({a.pOpen, a.pHigh, a.pLow, a.pClose, a.pVolume, a.pOI, a.pData, 0}));
  }
  std::shared_ptr<CMSTitolo> t;
  // A limit of 1 keeps only the newest bar, while last_rec keeps the header's count.
  ASSERT_TRUE(ms.ApriTitoloSymbolo("eni", t, 1));
  EXPECT_EQ(t->sNome, "ENI SPA");
  EXPECT_EQ(t->sTicker, "ENI");
  EXPECT_EQ(t->sDir, radice_ + "/a/");
  EXPECT_EQ(t->sFile, radice_ + "/a/F1.DAT");
  EXPECT_EQ(t->nTitolo, 1);
  EXPECT_EQ(t->last_rec, 2);
  EXPECT_EQ(t->BarCount(), 1);  // the newest kept
  EXPECT_EQ(t->dLast, 2015y / January / 12);
  EXPECT_EQ(ms.Records(), 2);
  ms.ChiudiTitolo();
  EXPECT_EQ(ms.Records(), -1);
  EXPECT_EQ(t->BarCount(), 1);  // the caller's reference stays valid
  EXPECT_FALSE(ms.ApriTitoloSymbolo("XXX", t, 10));
  EXPECT_FALSE(t);
  EXPECT_FALSE(ms.ApriMaster(radice_ + "/nessuna"));
  std::string nome;
  EXPECT_TRUE(ms.EsisteTicker("ENI", radice_ + "/a/", nome));
  EXPECT_EQ(nome, "ENI SPA");
  // EsisteTicker compares case-sensitively, unlike the opening by symbol.
  EXPECT_FALSE(ms.EsisteTicker("eni", radice_ + "/a/", nome));
}

// A data file cut inside a record, or whose header counts records it lacks, gives the bars it
// holds whole, and the log says so; EsaminaTitolo tells a missing file and one without bars.
TEST_F(Lettore, FileTroncatoDaSoloRecordInteri) {
  // Entries take files in order: ENI F1, VUO F2, MANCA F3, CORTO F4.
  CreaFixtureMS(radice_,
                "cartella a\ntitolo ENI\nbarra 20150109 1 2 0.5 1.5 100 7\nbarra 20150112 2 3 1.5 2.5 200 8\n"
                "barra 20150113 2 3 1.5 3.5 200 8\ntitolo VUO\ntitolo MANCA\nbarra 20150109 1 2 0.5 1.5 100 7\n"
                "titolo CORTO\nbarra 20150109 1 2 0.5 1.5 100 7\n");
  // 107 bytes at 28 per record is the header plus two whole bars, so the third bar, with a close
  // of 3.5, is lost.
  fs::resize_file(radice_ + "/a/F1.DAT", 28 * 4 - 5);  // the newest bar cut short
  fs::remove(radice_ + "/a/F3.DAT");
  // Only the header is whole, so CORTO has no bar in either reader.
  fs::resize_file(radice_ + "/a/F4.DAT", 28 + 27);  // its only bar cut short
  CMetastock ms;
  ASSERT_TRUE(ms.ApriMaster(radice_ + "/a"));
  std::shared_ptr<CMSTitolo> t;
  ASSERT_TRUE(ms.ApriTitoloSymbolo("ENI", t, 65534));
  ASSERT_EQ(t->BarCount(), 2);
  int32_t i = 1;
  EXPECT_EQ(t->Bar(i).Data(), 2015y / January / 12);
  EXPECT_EQ(t->Bar(i).pClose, 2.5f);
  EXPECT_EQ(t->dLast, 2015y / January / 12);
  EXPECT_NE(LeggiTutto(P("Programma.log")).find("CMetastock: file dati " + radice_ + "/a/F1.DAT troncato: 2 barre intere su 3"),
            std::string::npos);
  CMSTitoloSuFile f;
  ASSERT_TRUE(ms.ApriTitoloSuFile("ENI", f, 65534));
  EXPECT_EQ(f.BarCount(), 2);
  EXPECT_FALSE(ms.ApriTitoloSymbolo("CORTO", t, 65534));
  EXPECT_FALSE(ms.ApriTitoloSuFile("CORTO", f, 65534));
  std::string file;
  EXPECT_EQ(ms.EsaminaTitolo("eni", &file), EsitoTitolo::ConBarre);
  EXPECT_EQ(file, radice_ + "/a/F1.DAT");
  EXPECT_EQ(ms.EsaminaTitolo("VUO"), EsitoTitolo::SenzaBarre);
  EXPECT_EQ(ms.EsaminaTitolo("CORTO"), EsitoTitolo::SenzaBarre);
  // The path is still reported for a missing file.
  EXPECT_EQ(ms.EsaminaTitolo("MANCA", &file), EsitoTitolo::SenzaFile);
  EXPECT_EQ(file, radice_ + "/a/F3.DAT");
  EXPECT_EQ(ms.EsaminaTitolo("XXX"), EsitoTitolo::SenzaVoce);
}

// A security read from its file where asked answers as the one read whole: the same bars, the
// same oldest date and, for every date, the same close, also in files out of date order.
TEST_F(Lettore, TitoloSuFileComeInMemoria) {
  // Each bar has high = close + 1 and open, low and volume all 1.
  auto barra = [](sys_days g, int chiusura) {
    const year_month_day d(g);
    char t[80];
    std::snprintf(t, sizeof t, "barra %04d%02u%02u 1 %d 1 %d 1 0\n", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), chiusura + 1, chiusura);
    return std::string(t);
  };
  const sys_days inizio = 2012y / March / 1;
  std::string d = "cartella a\n";
  // With 900 bars the opening tail of 400 records leaves 500 records that GetClose must search by
  // direct reads.
  d += "titolo ORDINATO\n";  // 900 bars two days apart: beyond the tail kept at the opening
  for (int i = 0; i < 900; ++i) d += barra(inizio + days{2 * i}, i + 1);
  d += "titolo DOPPI\n";  // runs of one date
  // i / 3 · 5 gives three bars per date, with dates five days apart.
  for (int i = 0; i < 300; ++i) d += barra(inizio + days{i / 3 * 5}, i + 1);
  d += "titolo CODA\n";  // sorted, then an unsorted tail and one bar out of place in the middle
  for (int i = 0; i < 500; ++i) d += barra(inizio + days{i == 250 ? 900 : i}, i + 1);
  // The extra bars fall on days 480, 101, 482, 103, 484 and 105, alternating behind and ahead of
  // the sorted part.
  for (int i = 0; i < 6; ++i) d += barra(inizio + days{(i % 2 ? 100 : 480) + i}, 1000 + i);
  d += "titolo ZERI\n";  // bars dated 0 among the others
  // Every seventh bar, starting at i = 3, is dated 0 so that its key falls back to the full date
  // conversion.
  for (int i = 0; i < 50; ++i) d += i % 7 == 3 ? "barra 0 1 2 1 5 1 0\n" : barra(inizio + days{i}, i + 1);
  d += "titolo UNO\n" + barra(inizio, 7);
  d += "titolo TRONCO\n";
  for (int i = 0; i < 40; ++i) d += barra(inizio + days{i}, i + 1);
  CreaFixtureMS(radice_, d);
  // F6 is TRONCO. 28·39 + 11 bytes is the header plus 38 whole bars, so 2 of the 40 are cut.
  fs::resize_file(radice_ + "/a/F6.DAT", 28 * 39 + 11);
  CMetastock ms;
  ASSERT_TRUE(ms.ApriMaster(radice_ + "/a"));
  for (const char* simbolo : {"ORDINATO", "DOPPI", "CODA", "ZERI", "UNO", "TRONCO"}) {
    // 7 keeps only the newest bars, so primo_ lies above the tail's usual start.
    for (int32_t limite : {65534, 7}) {
      SCOPED_TRACE(std::string(simbolo) + " " + std::to_string(limite));
      std::shared_ptr<CMSTitolo> t;
      CMSTitoloSuFile f;
      ASSERT_TRUE(ms.ApriTitoloSymbolo(simbolo, t, limite));
      ASSERT_TRUE(ms.ApriTitoloSuFile(simbolo, f, limite));
      ASSERT_EQ(f.BarCount(), t->BarCount());
      // Includes positions below 1 and above the count, to check that both clamp the position and
      // write it back alike.
      for (int32_t p : {-1, 0, 1, 2, 3, t->BarCount() - 1, t->BarCount(), t->BarCount() + 4}) {
        int32_t a = p, b = p;
        const CMSData x = t->Bar(a), y = f.Bar(b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(y.pData, x.pData) << p;
        EXPECT_EQ(y.pClose, x.pClose) << p;
      }
      EXPECT_EQ(f.dFirst(), t->dFirst());
      // The null date first: both answer it from their empty cache.
      EXPECT_EQ(f.GetClose(DataNulla()), t->GetClose(DataNulla()));
      // From before the oldest bar to past ORDINATO's newest (day 1798), one day at a time.
      for (sys_days g = inizio - days{5}; g <= inizio + days{1810}; g += days{1}) {
        ASSERT_EQ(f.GetClose(g), t->GetClose(g)) << static_cast<int>(year_month_day(g).year()) << "-"
                                                  << static_cast<unsigned>(year_month_day(g).month()) << "-"
                                                  << static_cast<unsigned>(year_month_day(g).day());
        // A second request for the same date must be answered from each reader's cache alike.
        if (g == inizio + days{400}) {
          ASSERT_EQ(f.GetClose(g), t->GetClose(g));  // asked again
        }
      }
    }
  }
}

TEST_F(Lettore, BarreDalPiuRecenteERicerche) {
  std::string d = "cartella a\ntitolo ENI\n";
  // Ten bars on the even days of January, high 30, low 1; the close equals the day.
  for (int g = 1; g <= 10; ++g)  // 2, 4, ... 20 January, close = day
    d += "barra 201501" + std::string(g * 2 < 10 ? "0" : "") + std::to_string(g * 2) + " 1 30 1 " +
         std::to_string(g * 2) + " 1 0\n";
  CreaFixtureMS(radice_, d);
  CMetastock ms;
  ASSERT_TRUE(ms.ApriMaster(radice_ + "/a/"));
  std::shared_ptr<CMSTitolo> t;
  ASSERT_TRUE(ms.ApriTitoloSymbolo("ENI", t, 65534));
  ASSERT_EQ(t->BarCount(), 10);
  int32_t i = 1;
  EXPECT_EQ(t->Bar(i).Data(), 2015y / January / 20);
  i = 10;
  EXPECT_EQ(t->Bar(i).Data(), 2015y / January / 2);
  i = 15;
  EXPECT_EQ(t->Bar(i).Data(), 2015y / January / 2);
  EXPECT_EQ(i, 10);
  i = 0;
  EXPECT_EQ(t->Bar(i).pClose, 0);  // before the first position: an empty bar
  EXPECT_EQ(t->dFirst(), 2015y / January / 2);
  EXPECT_EQ(t->GetLastDate(), 2015y / January / 20);
  struct {
    year_month_day data;
    bool avanti;
    int32_t posizione;
  } casi[] = {{2015y / January / 11, false, 6}, {2015y / January / 11, true, 5},
              {2015y / January / 12, true, 5},  {2015y / February / 1, false, 1},
              {2015y / February / 1, true, 1},  {2015y / January / 1, false, -1}};
  for (auto& c : casi) EXPECT_EQ(t->GetBarDataNumber(c.data, c.avanti), c.posizione);
  EXPECT_EQ(t->GetClose(2015y / January / 11), 10);
  EXPECT_EQ(t->GetClose(2015y / January / 1), 0);  // older than every bar: no error
  EXPECT_EQ(t->GetClose(2015y / January / 13), 12);
  i = 5;
  // Position 5 is 12 January. The write goes through Bar's reference into the stored bar.
  t->Bar(i).pClose = 99;  // the same date again is answered from the cache, without a search
  EXPECT_EQ(t->GetClose(2015y / January / 13), 12);
  // A new date searches again and sees the changed close.
  EXPECT_EQ(t->GetClose(2015y / January / 12), 99);
  EXPECT_EQ(t->GiorniMancanti(2015y / January / 25), 5);
  EXPECT_EQ(t->GiorniMancanti(2015y / January / 5), 0);

  // A security that was never read: no bars, a zero close and the null date.
  CMSTitolo vuoto;
  EXPECT_EQ(vuoto.GetClose(2015y / January / 11), 0);
  EXPECT_EQ(vuoto.dFirst(), DataNulla());
  i = 1;
  EXPECT_EQ(vuoto.Bar(i).pData, 0);
  EXPECT_EQ(i, 0);
}

TEST_F(Lettore, MasterSenzaVoci) {
  CreaFixtureMS(radice_, "cartella a\n");
  CMetastock ms;
  // A MASTER holding only its header loads, but since no entry was read it is not counted as open.
  EXPECT_TRUE(ms.ApriMaster(radice_ + "/a"));
  std::shared_ptr<CMSTitolo> t;
  EXPECT_FALSE(ms.ApriTitoloSymbolo("ENI", t, 10));
  std::vector<std::string> elenco;
  EXPECT_FALSE(ms.ElencoTicker(elenco));
}

TEST_F(Lettore, DataDaTesto) {
  struct {
    const char* testo;
    float data;
  } casi[] = {{"05/03/2015", 1150305}, {"05/03/15", 1150305}, {"05/03/45", 450305}};
  for (auto& c : casi) {
    CMSData d;
    d.StringData(c.testo);
    EXPECT_EQ(d.pData, c.data) << c.testo;
  }
}

// ---- the data-order test ----

class TestOrdine : public Lettore {};

TEST_F(TestOrdine, RiportaLeDateFuoriOrdine) {
  CreaFixtureMS(radice_, R"(
cartella Azioni
titolo BUONO nome="Buono spa"
barra 20150102 1 1 1 1 1 0
barra 20150103 1 1 1 1 1 0
barra 20150103 1 1 1 1 1 0
barra 20150105 1 1 1 1 1 0
titolo MALE nome="Male spa"
barra 20150105 1 1 1 1 1 0
barra 20150103 1 1 1 1 1 0
barra 20150104 1 1 1 1 1 0
titolo UNO
barra 20150105 1 1 1 1 1 0
titolo NULLA
titolo CORTO
ultimo 4
barra 20150105 1 1 1 1 1 0
titolo MANCA
barra 20150105 1 1 1 1 1 0
cartella Intra/5
titolo IDX lung=32
barra 20150105 0930 1 1 1 1 1 0
barra 20150105 0935 1 1 1 1 1 0
barra 20150104 0940 1 1 1 1 1 0
)");
  // F6 is MANCA, the sixth entry in Azioni.
  fs::remove(radice_ + "/Azioni/F6.DAT");
  int bip = 0;
  ImpostaBip([&bip] { ++bip; });
  EXPECT_TRUE(TestDati());
  ImpostaBip(nullptr);
  // The expected lines are the three securities whose dates are out of order and the file that
  // could not be read.
  EXPECT_EQ(RigheLog(), (std::vector<std::string>{
                            "Azioni: MALE - Male spa: Sguarro in data 03/01/2015",
                            "Azioni: CORTO - CORTO: Sguarro in data 30/11/1899",
                            "TestDati: impossibile leggere il file " + radice_ + "/Azioni/F6.DAT, titolo saltato",
                            "Intra\\5: IDX - IDX: Sguarro in data 04/01/2015",
                        }));
  // One beep for each out-of-order security, none for the missing file.
  EXPECT_EQ(bip, 3);
}

TEST_F(TestOrdine, NonParteDuranteUnProcesso) {
  CreaFixtureMS(radice_, "cartella a\ntitolo X\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  SvuotaDatabase();
  FinestraRegistrata f;
  ImpostaFinestra(&f);
  // With a process marked as running, TestDati must refuse and show the busy text in the window.
  Stato().ProcessoInCorso = true;
  EXPECT_FALSE(TestDati());
  EXPECT_EQ(f.stato, TestoTestDatiOccupato);
  EXPECT_EQ(NumCartelle(), 0);  // the shared folder list was not rebuilt
}

}  // namespace
