// Placing new daily bars: every mode as whole file bytes with the entry's first and last date,
// headers that disagree with the file, files without a whole header, and rewrites that fail.
#include "database/EOD_Aggio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "database/EOD_Master.h"
#include "database/EOD_Tit.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

using Barre = std::vector<std::pair<int, float>>;  // yyyymmdd (0 for an empty bar), close

// Converts yyyymmdd to the stored date by subtracting 19000000, so 20150108 becomes 1150108; 0
// stays 0 and marks an empty bar.
float Data(int aaaammgg) { return aaaammgg ? static_cast<float>(aaaammgg - 19000000) : 0.0f; }

// All four prices equal the close and the volume is fixed, so a bar's bytes depend only on its
// date and close.
std::string Barra(int aaaammgg, float chiusura) {
  RecordBarra b;
  b.Data = Data(aaaammgg);
  b.Apertura = b.Massimo = b.Minimo = b.Chiusura = chiusura;
  b.Volume = 100;
  return CodificaRecordBarra(b);
}

// A header of one 28-byte record: all zero except the count at offset 2, which counts the header
// record as well.
std::string Testata(int record) {
  std::string t(28, '\0');
  ScriviI16(t, 2, WordDaLong(record));
  return t;
}

// With the default count of -1 the header declares the bars plus itself; an explicit count builds
// a header that disagrees with the file.
std::string File(const Barre& barre, int record = -1) {
  std::string b = Testata(record >= 0 ? record : static_cast<int>(barre.size()) + 1);
  for (auto [d, c] : barre) b += Barra(d, c);
  return b;
}

class EODAggio : public CartellaDatabase {
 protected:
  // One folder A holding one security, ENI, whose data file is F1.DAT; the writers address it as
  // folder 1, entry 1.
  void SetUp() override {
    CartellaDatabase::SetUp();
    CreaFixtureMS(radice_, "cartella A\ntitolo ENI\n");
    ASSERT_TRUE(LeggiTuttiMasters());
    dati_ = radice_ + "/A/F1.DAT";
  }
  RecordMaster& Voce() { return Cartelle()[1].Voci[1]; }
  // What the bar import does for one bar; the mode used.
  int32_t Piazza(int aaaammgg, float chiusura) {
    // A fresh handle on each call, so the first and last bar are read from the file as the
    // previous placement left it.
    FileDati f(dati_);
    BarraUltima() = EOD_TIT_LeggiUltimoDato(f);
    BarraPrima() = EOD_TIT_LeggiPrimoDato(f);
    BarraEOD() = DecodificaRecordBarra(Barra(aaaammgg, chiusura));
    int32_t modo = RicercaAggiornamento();
    switch (modo) {
      case 2: NuovoRec(1, 1); RecAppendEOD(f, 1, 1); break;
      case 1: RecAppendEOD(f, 1, 1); break;
      case 3: NuovoRec(1, 1); RecIntestaEOD(f, 1, 1, dati_); break;
      case 7: RecInCxxoEOD(f, 1, 1); break;
      case 4: RecInmezzoEOD(f, 1, 1, dati_); break;
    }
    // The handle still works on the file as it now is.
    EXPECT_EQ(f.Lunghezza(), fs::file_size(dati_));
    return modo;
  }
  std::string dati_;
};

const Barre kTre = {{20150102, 1}, {20150105, 2}, {20150107, 3}};

// In the partial-record case the file is 3 × 28 + 10 = 94 bytes. It is padded to 112, four
// records, the new bar lands at 112, and the count becomes 5.
TEST_F(EODAggio, OgniModoInByte) {
  struct Caso {
    const char* nome;
    std::string prima;        // the data file's bytes before
    float primaVoce;          // the entry's first date before (0: the file's)
    int data;
    float chiusura;
    int32_t modo;
    std::string dopo;         // the data file's bytes after
    // The entry's expected first and last date afterwards, as yyyymmdd, compared through Data.
    int primaDopo, ultimaDopo;
  } casi[] = {
      {"nessuna barra", File({}), 0, 20150108, 9, 2, File({{20150108, 9}}), 20150108, 20150108},
      {"dopo l'ultima", File(kTre), 0, 20150108, 9, 1, File({{20150102, 1}, {20150105, 2}, {20150107, 3}, {20150108, 9}}),
       20150102, 20150108},
      {"stessa data dell'ultima", File(kTre), 0, 20150107, 9, 7, File({{20150102, 1}, {20150105, 2}, {20150107, 9}}),
       20150102, 20150107},
      {"prima della prima", File(kTre), 0, 20141231, 9, 3,
       File({{20141231, 9}, {20150102, 1}, {20150105, 2}, {20150107, 3}}), 20141231, 20150107},
      {"in mezzo", File(kTre), 0, 20150106, 9, 4, File({{20150102, 1}, {20150105, 2}, {20150106, 9}, {20150107, 3}}),
       20150102, 20150107},
      {"in mezzo, data presente", File(kTre), 0, 20150105, 9, 4, File({{20150102, 1}, {20150105, 9}, {20150107, 3}}),
       20150102, 20150107},
      {"in mezzo, barre vuote dopo il punto",
       File({{20150102, 1}, {20150105, 2}, {0, 0}, {20150107, 3}, {0, 5}, {20150108, 4}}), 0, 20150106, 9, 4,
       File({{20150102, 1}, {20150105, 2}, {20150106, 9}, {20150107, 3}, {20150108, 4}}), 20150102, 20150107},
      {"in mezzo, barra vuota prima del punto resta", File({{20150102, 1}, {0, 0}, {20150105, 2}, {20150107, 3}}), 0,
       20150106, 9, 4, File({{20150102, 1}, {0, 0}, {20150105, 2}, {20150106, 9}, {20150107, 3}}), 20150102, 20150107},
      {"in mezzo, prima data della voce vecchia", File(kTre), Data(20150106), 20150104, 9, 4,
       File({{20150102, 1}, {20150104, 9}, {20150105, 2}, {20150107, 3}}), 20150104, 20150107},
      // Headers that disagree with the file: no bar is lost, the count follows the file.
      {"accoda, testata bassa", File(kTre, 2), 0, 20150108, 9, 1,
       File({{20150102, 1}, {20150105, 2}, {20150107, 3}, {20150108, 9}}), 20150102, 20150108},
      {"ultima, testata alta", File(kTre, 9), 0, 20150107, 9, 7, File({{20150102, 1}, {20150105, 2}, {20150107, 9}}),
       20150102, 20150107},
      {"in testa, testata bassa", File(kTre, 2), 0, 20141231, 9, 3,
       File({{20141231, 9}, {20150102, 1}, {20150105, 2}, {20150107, 3}}), 20141231, 20150107},
      {"in mezzo, testata bassa", File(kTre, 3), 0, 20150106, 9, 4,
       File({{20150102, 1}, {20150105, 2}, {20150106, 9}, {20150107, 3}}), 20150102, 20150107},
      {"in mezzo sulla data, testata bassa", File(kTre, 3), 0, 20150105, 9, 4,
       File({{20150102, 1}, {20150105, 9}, {20150107, 3}}), 20150102, 20150107},
      // Files without a whole header or with a partial last record.
      {"file vuoto", "", 0, 20150108, 9, 2, File({{20150108, 9}}), 20150108, 20150108},
      {"record finale parziale", File({{20150102, 1}, {20150105, 2}}) + std::string(10, '\0'), 0, 20150108, 9, 1,
       Testata(5) + Barra(20150102, 1) + Barra(20150105, 2) + std::string(28, '\0') + Barra(20150108, 9), 20150102,
       20150108},
  };
  // The "testata alta" and "testata bassa" cases check that every writer takes the count from the
  // file's length, not from the header.
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(dati_, c.prima);
    // The leftover is removed before the rewrite, so modes 3 and 4 still succeed over it.
    ScriviTutto(radice_ + "/A/~FFF.tmp", "avanzo");  // a leftover of an earlier failure
    // 1150102 is the date of kTre's first bar; a nonzero primaVoce instead tests that an earlier
    // bar lowers the entry's first date.
    Voce().PrimaData = c.primaVoce ? c.primaVoce : 1150102.0f;
    Voce().UltimaData = 1150107.0f;
    EXPECT_EQ(Piazza(c.data, c.chiusura), c.modo);
    std::string dopo = LeggiTutto(dati_);
    EXPECT_EQ(dopo.size(), c.dopo.size());
    EXPECT_TRUE(dopo == c.dopo);
    // The count, taken times 28, must equal the file's length: the file is a whole number of
    // records and the header agrees with it.
    EXPECT_EQ(dopo.size(), 28u * static_cast<size_t>(LongDaWord(LeggiI16(dopo, 2))));
    EXPECT_EQ(Voce().PrimaData, Data(c.primaDopo));
    EXPECT_EQ(Voce().UltimaData, Data(c.ultimaDopo));
    // Every writer leaves the new bar in MBF.
    EXPECT_EQ(BarraEOD().Chiusura, std::bit_cast<float>(MBFDaIEEE(c.chiusura)));
  }
}

TEST_F(EODAggio, TestataIncompletaConservata) {
  // Three bytes, shorter than one header. They are completed with zeros to a whole header, and the
  // first bar follows it in the same write.
  ScriviTutto(dati_, "\x07\x08\x05");
  Voce().PrimaData = Voce().UltimaData = 0;
  EXPECT_EQ(Piazza(20150108, 9), 2);
  std::string atteso = Testata(2) + Barra(20150108, 9);
  // Only bytes 0 and 1 survive; byte 2 onward holds the count written over the read bytes.
  atteso[0] = 7;
  atteso[1] = 8;
  EXPECT_TRUE(LeggiTutto(dati_) == atteso);
  EXPECT_NE(Log().find("RecAppendEOD: testata incompleta in " + dati_ + " (3 byte), completata"), std::string::npos);
}

TEST_F(EODAggio, RiscritturaFallitaLasciaIlFileIntero) {
  // 20141231 falls before the first bar and 20150106 between bars, giving modes 3 and 4, the two
  // writers that rebuild the file through the temporary.
  for (int data : {20141231, 20150106}) {
    SCOPED_TRACE(data);
    ScriviTutto(dati_, File(kTre));
    // The temporary file cannot be made: a folder that is not empty holds its name.
    fs::remove_all(radice_ + "/A/~FFF.tmp");
    ScriviTutto(radice_ + "/A/~FFF.tmp/x", "");
    try {
      Piazza(data, 9);
      ADD_FAILURE();
    } catch (const Errore& e) {
      // The failure reaches the caller as 8761, with the writer's own message and the entry's
      // trimmed symbol.
      EXPECT_EQ(e.Numero, 8761);
      EXPECT_EQ(e.Descrizione, data == 20141231 ? "Errore durante l'inserimento dati in testa a ENI"
                                                : "Errore durante l'inserimento di dati in mezzo a ENI");
    }
    EXPECT_TRUE(LeggiTutto(dati_) == File(kTre));
  }
}

TEST_F(EODAggio, ConteggioPienoRifiutato) {
  // 65534 bars plus the header make 65535 records, the largest count. One more bar would need
  // 65536, so it is refused before anything is written.
  Barre molte(65534, {20150102, 1});
  std::string pieno = File(molte);
  ScriviTutto(dati_, pieno);
  try {
    Piazza(20150108, 9);
    ADD_FAILURE();
  } catch (const Errore& e) {
    EXPECT_EQ(e.Numero, 8761);
    // The length check throws inside Appendi, and RecAppendEOD turns it into its own error.
    EXPECT_EQ(e.Sorgente, "RecAppendEOD");
    EXPECT_EQ(e.Descrizione, "Errore durante l'appendimento dati a ENI");
  }
  EXPECT_TRUE(LeggiTutto(dati_) == pieno);
}

TEST_F(EODAggio, VoceFuoriDallaCartella) {
  ScriviTutto(dati_, File(kTre));
  FileDati f(dati_);
  BarraEOD() = DecodificaRecordBarra(Barra(20150108, 9));
  // Entry 2 is past folder 1's single entry and folder 5 does not exist. Both fail while looking
  // up the entry, before any write, so the file is unchanged.
  EXPECT_THROW(RecAppendEOD(f, 1, 2), Errore);
  EXPECT_THROW(NuovoRec(5, 1), Errore);
  EXPECT_TRUE(LeggiTutto(dati_) == File(kTre));
}

}  // namespace
