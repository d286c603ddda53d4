// The two intraday stores fed from a binary update file: placement of blocks (append, head,
// merge) as golden dumps, the record cap, roll-over to overflow folders, split, rename, delete and
// day removal, and the refusals of damaged input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "database/ID_Aggio.h"
#include "database/ID_Ascii.h"
#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
#include "platform/Eventi.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

i_d_d B(int data, int hhmm, float chiusura, float volume = 100) {
  i_d_d r;
  r.Data = static_cast<float>(data);
  r.Ora = static_cast<float>(hhmm * 100);
  r.Apertura = r.Massimo = r.Minimo = r.Chiusura = chiusura;
  r.Volume = volume;
  return r;
}

class Intra : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().CartellaIntra = P("Intra");
    Stato().CartellaIntraTXT = P("IntraTXT");
    Stato().MasterCaricato = "*";
    Stato().AggiornamentoInCorso = true;
    fs::create_directories(P("Intra"));
    fs::create_directories(P("IntraTXT/1"));
  }
  // Writes an update file holding the bars after a 10-byte lead-in; the stream stands at them.
  std::ifstream& Blocco(const std::vector<i_d_d>& barre, int32_t conta = -1) {
    std::string b(10, 'x');
    for (const auto& r : barre) b += CodificaBarraHH(r);
    ScriviTutto(P("A.HEX"), b);
    FileHEXCorrente() = P("A.HEX");
    RecTitoloHH_Old().Conta = conta < 0 ? static_cast<int32_t>(barre.size()) : conta;
    RecTitoloHH_Old().Nome = TestoLargo("Titolo", 16);
    file_ = std::ifstream(P("A.HEX"), std::ios::binary);
    file_.seekg(10);
    return file_;
  }
  int32_t Nuovo(std::string s = "aaa") {
    EXPECT_EQ(RicercaTickerMaster(s, 1), -1);
    return ID_TIT_Aggiungi(s, "Titolo " + s, 1);
  }
  // "date time close" per record, then the header's count and the entry's dates.
  std::string Dump(int32_t e) {
    std::string b = LeggiTutto(PercorsoDatID(e)), s;
    for (size_t i = 32; i + 32 <= b.size(); i += 32) {
      i_d_d r = DecodificaIDD(std::string_view(b).substr(i, 32));
      s += TestoDaDataMS(r.Data) + " " + TestoDaOraMS(r.Ora) + " " + std::to_string(static_cast<int>(r.Chiusura)) + "\n";
    }
    const auto& v = VociID()[static_cast<size_t>(e)];
    return s + "n=" + std::to_string(ID_TIT_NumeroRecord(PercorsoDatID(e))) + " " +
           std::to_string(static_cast<int>(v.PrimaData)) + "-" + std::to_string(static_cast<int>(v.UltimaData));
  }
  std::string Txt() const { return LeggiTutto(P("IntraTXT/1/Titolo.txt")); }
  int32_t Ascii(const std::vector<i_d_d>& barre) {
    return ElaboraDatiAscii(Blocco(barre), P("IntraTXT/1/"), "Titolo          ");
  }
  std::ifstream file_;
};

TEST_F(Intra, PiazzamentoMetastock) {
  int32_t e = Nuovo();
  ASSERT_EQ(e, 1);
  EXPECT_EQ(ID_ElaboraDati(Blocco({B(1150105, 930, 10), B(1150105, 931, 11)}), e), 2);  // empty file
  EXPECT_TRUE(FileExists(CartellaID() + "/F1.DOP"));
  EXPECT_EQ(ID_ElaboraDati(Blocco({B(1150105, 932, 12)}), e), 1);                       // append
  EXPECT_EQ(file_.tellg(), 42);
  EXPECT_EQ(ID_ElaboraDati(Blocco({B(1150102, 1000, 1), B(1150102, 1001, 2)}), e), 2);  // head
  // Merge: replaces 01/05 09:31 and interleaves.
  EXPECT_EQ(ID_ElaboraDati(Blocco({B(1150102, 1005, 3), B(1150105, 931, 99), B(1150106, 900, 20)}), e), 8);  // the new last record number
  EXPECT_FALSE(FileExists(CartellaID() + "/~FFF.tmp"));
  EXPECT_EQ(Dump(e),
            "20150102 1000 1\n20150102 1001 2\n20150102 1005 3\n20150105 930 10\n20150105 931 99\n"
            "20150105 932 12\n20150106 900 20\nn=8 1150102-1150106");
  Stato().MasterCaricato = "*";
  LeggiMaster();  // the index on disk says the same
  EXPECT_EQ(VociID()[1].PrimaData, 1150102.0f);
  EXPECT_EQ(VociID()[1].UltimaData, 1150106.0f);
}

// A run cut short while appending leaves the data file with bars its header does not count yet,
// or with part of a record; applying the block again gives the file a whole run gives.
TEST_F(Intra, AccodaDopoUnaInterruzione) {
  const std::vector<i_d_d> primo = {B(1150105, 930, 10), B(1150105, 931, 11)};
  const std::vector<i_d_d> secondo = {B(1150105, 932, 12), B(1150105, 933, 13)};
  int32_t e = Nuovo();
  ASSERT_EQ(ID_ElaboraDati(Blocco(primo), e), 2);
  const std::string dopoPrimo = LeggiTutto(PercorsoDatID(e));
  ASSERT_EQ(ID_ElaboraDati(Blocco(secondo), e), 2);
  const std::string atteso = LeggiTutto(PercorsoDatID(e));
  const std::string dump = Dump(e);
  std::string barreSecondo;
  for (const auto& r : secondo) barreSecondo += CodificaIDD(r);
  struct Caso {
    const char* nome;
    std::string resto;
  } casi[] = {
      {"barre senza conteggio", barreSecondo},
      {"record a meta", barreSecondo.substr(0, 7)},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(PercorsoDatID(e), dopoPrimo + c.resto);
    ID_ElaboraDati(Blocco(secondo), e);
    EXPECT_EQ(LeggiTutto(PercorsoDatID(e)), atteso);
    EXPECT_EQ(Dump(e), dump);
  }
}

TEST_F(Intra, BloccoTroncatoTagliato) {
  int32_t e = Nuovo();
  EXPECT_EQ(ID_ElaboraDati(Blocco({B(1150105, 930, 10), B(1150105, 931, 11)}, 500), e), 2);
  EXPECT_EQ(Dump(e), "20150105 930 10\n20150105 931 11\nn=3 1150105-1150105");
  EXPECT_EQ(Ascii({B(1150105, 930, 10)}), 1);
  EXPECT_EQ(Ascii({B(1150106, 930, 10)}), 1);
  EXPECT_EQ(ElaboraDatiAscii(Blocco({B(1150107, 930, 10)}, 9), P("IntraTXT/1/"), "Titolo"), 1);
  EXPECT_NE(Log().find("dichiara 9 barre, il file ne contiene 1"), std::string::npos);
}

// A run that ended while appending to a text file left its last line without the line end (or
// half written); the line is dropped and the block placed as a whole run places it.
TEST_F(Intra, TestoDopoUnaInterruzione) {
  const std::string intere = "20150105\t930\t10\t10\t10\t10\t100\r\n20150105\t931\t11\t11\t11\t11\t100\r\n";
  const std::string atteso = intere + "20150105\t932\t12\t12\t12\t12\t100\r\n20150105\t933\t13\t13\t13\t13\t100\r\n";
  for (const char* resto : {"20150105\t932\t12\t1", "20150105\t932\t12\t12\t12\t12\t100\r", "2"}) {
    SCOPED_TRACE(resto);
    ScriviTutto(P("IntraTXT/1/Titolo.txt"), intere + resto);
    EXPECT_EQ(Ascii({B(1150105, 932, 12), B(1150105, 933, 13)}), 2);
    EXPECT_EQ(Txt(), atteso);
  }
  EXPECT_NE(Log().find("troncata"), std::string::npos);
}

TEST_F(Intra, PiazzamentoTesto) {
  // Append to a missing file, head, then a merge replacing the equal bar.
  EXPECT_EQ(Ascii({B(1150105, 930, 10, 15300), B(1150105, 931, 11)}), 2);
  EXPECT_EQ(Ascii({B(1150102, 1545, 1)}), 1);
  i_d_d f = B(1150105, 931, 0);
  f.Apertura = 12.345f, f.Massimo = 12.5f, f.Minimo = 12.1f, f.Chiusura = 12.4f, f.Volume = 15300;
  EXPECT_EQ(Ascii({f, B(1150106, 5, 12345678)}), 4);
  EXPECT_EQ(Txt(),
            "20150102\t1545\t1\t1\t1\t1\t100\r\n"
            "20150105\t930\t10\t10\t10\t10\t15300\r\n"
            "20150105\t931\t12.345\t12.5\t12.1\t12.4\t15300\r\n"
            "20150106\t005\t1.234568E+07\t1.234568E+07\t1.234568E+07\t1.234568E+07\t100\r\n");
  EXPECT_FALSE(FileExists(P("IntraTXT/1/Titolo.tmp")));
  // An old line with spaces comes out in the store's own format.
  ScriviTutto(P("IntraTXT/1/Titolo.txt"), "20150105  930   10 10 10 10   7\r\n");
  EXPECT_EQ(Ascii({B(1150105, 929, 1), B(1150105, 931, 2)}), 3);
  EXPECT_EQ(Txt(), "20150105\t929\t1\t1\t1\t1\t100\r\n20150105\t930\t10\t10\t10\t10\t7\r\n"
                   "20150105\t931\t2\t2\t2\t2\t100\r\n");
  // A stop during the merge leaves the file as it was.
  std::string prima = Txt();
  Stato().AggiornamentoInCorso = false;
  Ascii({B(1150105, 930, 5)});
  EXPECT_EQ(Txt(), prima);
  EXPECT_FALSE(FileExists(P("IntraTXT/1/Titolo.tmp")));
}

// A merge writes every old line as the store writes the bar it holds: lines already in that form
// are copied, any other line comes out as StringToHex and HexToString make it. The old lines here
// take prices, volumes, times and line ends at and around the edge of what can be copied.
TEST_F(Intra, FusioneRiscriveOgniRigaNelFormato) {
  std::vector<std::string> righe;
  const char* prezzi[] = {"12.5",    "10",        "0",        "0.001",    "120000",  "999999",     "1000000",
                          "-3.25",   "0.5",       "12.50",    "010",      "1.5E+01", "0.0005",     "0.0009999",
                          "12345678", "1234567",  "0.1234567", "9.999999", "12.",     ".5",         "1e3",
                          "-0",      "00",        "8388609",  "0.000999", "99999.99", "1.234568E+07", "5 ",
                          "1234.567", "0.001234567", "1234.5678", "0.0009765629", "9999999", "0.0012345678"};
  const char* volumi[] = {"100", "0", "0100", "-0", "12345678", "7.5", "1e2", "-5", "9999999", "16777217"};
  int minuto = 0;
  auto ora = [&] {
    ++minuto;
    return std::to_string(9 + minuto / 60) + (minuto % 60 < 10 ? "0" : "") + std::to_string(minuto % 60);
  };
  for (const char* p : prezzi)
    righe.push_back("20150105\t" + ora() + "\t" + p + "\t1\t" + p + "\t2\t100");
  for (const char* v : volumi) righe.push_back("20150105\t" + ora() + "\t1\t1\t1\t1\t" + v);
  righe.push_back("20150105\t0" + ora() + "\t1\t1\t1\t1\t1");  // an hour with a leading zero
  // Dates that change from line to line, some of them outside the copied shape.
  for (const char* d : {"20150106", "19000101", "18991231", "20150105", "20150105", "21000101"})
    righe.push_back(std::string(d) + "\t" + ora() + "\t1\t1\t1\t1\t1");
  // Random prices written as the store writes them and with one digit more or less.
  std::mt19937 caso(7);
  for (int i = 0; i < 3000; ++i) {
    const float v = std::ldexp(static_cast<float>(caso() % 1000000) / 1e6f + 0.5f, static_cast<int>(caso() % 40) - 12);
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", static_cast<int>(5 + caso() % 4), static_cast<double>(v));
    righe.push_back("20150106\t" + ora() + "\t" + b + "\t" + HexToString(B(0, 0, v)).substr(7, 1) + "\t" + b +
                    "\t" + b + "\t" + std::to_string(caso() % 20000000));
  }
  std::string vecchio, atteso;
  for (size_t i = 0; i < righe.size(); ++i) {
    vecchio += righe[i] + (i % 5 == 3 ? "\n" : "\r\n");
    // The bar of 09:02 is replaced by the block's.
    atteso += (i == 1 ? std::string("20150105\t902\t77\t77\t77\t77\t100") : HexToString(StringToHex(righe[i]))) + "\r\n";
  }
  ScriviTutto(P("IntraTXT/1/Titolo.txt"), vecchio);
  EXPECT_EQ(Ascii({B(1150105, 902, 77)}), static_cast<int32_t>(righe.size()));
  const std::string txt = Txt();
  size_t a = 0;
  for (size_t i = 0; i < righe.size() && !HasFailure(); ++i) {
    const size_t b = atteso.find('\n', a) + 1;
    EXPECT_EQ(txt.substr(a, b - a), atteso.substr(a, b - a)) << "old line: " << righe[i];
    a = b;
  }
  EXPECT_EQ(txt.size(), atteso.size());
  // A stop asked for while the merge yields (every 2,001 lines) leaves the file as it was.
  ImpostaCedi([] { Stato().AggiornamentoInCorso = false; });
  EXPECT_LT(Ascii({B(1150105, 903, 5)}), static_cast<int32_t>(righe.size()));
  ImpostaCedi(nullptr);
  EXPECT_TRUE(Txt() == txt);
  EXPECT_FALSE(FileExists(P("IntraTXT/1/Titolo.tmp")));
}

// The lines of a block are those HexToString writes for each bar, whatever the prices repeat or
// change from bar to bar (prices of equal text, of equal value but other bits, of every shape),
// when the file is made and when a later block is appended to it.
TEST_F(Intra, RigheDelBloccoComeHexToString) {
  const float prezzi[] = {10,      10.5f,   0.0f,   -0.0f, 1e-5f, 123456789.0f, 0.001f, 9999999.0f, 3.1415926f,
                          -2.25f,  1e20f,   7.0f,   7.000001f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), 65536.0f, 0.1f};
  std::mt19937 caso(11);
  std::vector<i_d_d> primo, secondo;
  std::string atteso;
  for (int i = 0; i < 600; ++i) {
    i_d_d r = B(1150105 + i / 250, 900 + i % 250, 0, static_cast<float>(caso() % 100000));
    const size_t n = std::size(prezzi);
    const float a = prezzi[caso() % n], b = caso() % 3 ? a : prezzi[caso() % n];
    r.Apertura = a, r.Massimo = b, r.Minimo = caso() % 2 ? a : b;
    r.Chiusura = caso() % 4 ? b : std::ldexp(static_cast<float>(caso() % 1000000), static_cast<int>(caso() % 30) - 25);
    (i < 300 ? primo : secondo).push_back(r);
    atteso += HexToString(r) + "\r\n";
  }
  EXPECT_EQ(Ascii(primo), 300);
  EXPECT_EQ(Ascii(secondo), 300);
  EXPECT_TRUE(Txt() == atteso);
}

// A date or time that no whole number holds (a damaged update file) is written as 0: the line
// keeps the store's form instead of a wrapped number.
TEST(TestoDellaBarra, DataEOraFuoriMisura) {
  for (float v : {std::numeric_limits<float>::quiet_NaN(), 1.0e19f, -std::numeric_limits<float>::infinity()}) {
    i_d_d r = B(1150105, 930, 10);
    r.Data = v;
    EXPECT_EQ(HexToString(r).substr(0, 9), "19000000\t") << v;
    r = B(1150105, 930, 10);
    r.Ora = v;
    EXPECT_EQ(HexToString(r).substr(0, 13), "20150105\t000\t") << v;
  }
}

TEST_F(Intra, NomiRifiutatiETesteDanneggiate) {
  for (const char* nome : {"../fuori", "a/b", "a\\b", "..", "   "}) {
    EXPECT_EQ(ElaboraDatiAscii(Blocco({B(1150105, 930, 10)}), P("IntraTXT/1/"), nome), -1) << nome;
  }
  EXPECT_FALSE(FileExists(P("IntraTXT/fuori.txt")));
  EXPECT_TRUE(fs::is_empty(P("IntraTXT/1")));
  ScriviTutto(P("IntraTXT/1/Titolo.txt"), "20150105\t930\t10\r\n");
  EXPECT_EQ(Ascii({B(1150106, 930, 10)}), -1);
  EXPECT_NE(Log().find("Impossibile convertire la stringa [20150105\t930\t10]"), std::string::npos);
}

TEST_F(Intra, TroppoPienoCreaCartellaSuccessiva) {
  struct Caso {
    const char* cartella;
    int16_t voci, massimo;
    const char* attesa;
  } casi[] = {{"1", 254, 254, "1"}, {"1", 255, 255, "1_1"}, {"1", 3, 255, "1_1"}, {"1_10", 255, 255, "1_11"}};
  for (const Caso& c : casi) {
    fs::create_directories(P("Intra/") + c.cartella);
    CartellaID() = P("Intra/") + c.cartella;
    CreaMaster(CartellaID());
    Stato().MasterCaricato = "*";
    LeggiMaster();
    TestataMasterID().NumeroVoci = c.voci;
    TestataMasterID().MassimoFile = c.massimo;
    VociID().resize(300);
    std::string s = "nuovo";
    int32_t e = ID_TIT_Aggiungi(s, "Nuovo", 1);
    EXPECT_EQ(s, "NUOVO");
    EXPECT_EQ(CartellaID(), P("Intra/") + c.attesa) << c.cartella;
    if (std::string(c.attesa) != c.cartella) {
      EXPECT_EQ(e, 1);
      EXPECT_TRUE(FileExists(CartellaID() + "/F1.DAT"));
      EXPECT_NE(Log().find("Creo cartella successiva: " + CartellaID()), std::string::npos);
    } else {
      EXPECT_EQ(e, c.voci + 1);
    }
    fs::remove_all(P("Intra"));
  }
}

TEST_F(Intra, LimiteRecordEliminaMesiInteri) {
  int32_t e = Nuovo();
  // 40,000 January bars, 25,000 February bars: a block of 1,000 drops January.
  std::vector<i_d_d> tutte;
  for (int i = 0; i < 40000; ++i) tutte.push_back(B(1150101 + i / 1440, i % 1440 / 60 * 100 + i % 60, 1));
  for (int i = 0; i < 25000; ++i) tutte.push_back(B(1150201 + i / 1440, i % 1440 / 60 * 100 + i % 60, 2));
  ASSERT_EQ(ID_ElaboraDati(Blocco(tutte), e), 65000);
  std::vector<i_d_d> nuovi;
  for (int i = 0; i < 1000; ++i) nuovi.push_back(B(1150301, i / 60 * 100 + i % 60, 3));
  EXPECT_EQ(ID_ElaboraDati(Blocco(nuovi), e), 1000);
  EXPECT_EQ(ID_TIT_NumeroRecord(PercorsoDatID(e)), 26001);
  EXPECT_EQ(VociID()[1].PrimaData, 1150201.0f);
  EXPECT_EQ(ID_TIT_LeggiPrimoDato(PercorsoDatID(e)).Chiusura, 2.0f);
}

TEST_F(Intra, EliminaMese) {
  int32_t e = Nuovo();
  std::string dat = PercorsoDatID(e);
  // Zero-dated bars are passed over, not a cut: every February bar survives.
  ID_ElaboraDati(Blocco({B(1150102, 930, 1), B(1150102, 931, 1), B(1150203, 930, 2), B(1150204, 930, 3)}), e);
  std::string b = LeggiTutto(dat);
  b.replace(32 * 3, 32, CodificaIDD(i_d_d{}));  // the bar of 03/02 becomes a zero-dated bar
  ScriviI16(b, 2, 6);
  ScriviTutto(dat, b + CodificaIDD(B(1150205, 930, 4)));
  EXPECT_EQ(ID_TIT_EliminaMese(e, dat, 1), 4);  // two January bars and the zero one dropped
  EXPECT_EQ(Dump(e), "20150204 930 3\n20150205 930 4\nn=3 1150204-1150204");
  // Every record in the months dropped: the file is emptied, its first date 0.
  std::string c = LeggiTutto(dat);
  EXPECT_EQ(ID_TIT_EliminaMese(e, dat, 5), 3);
  EXPECT_EQ(ID_TIT_NumeroRecord(dat), 1);
  EXPECT_EQ(LeggiTutto(dat).size(), 32u);
  EXPECT_EQ(VociID()[1].PrimaData, 0.0f);
  // Nothing left to drop: no progress.
  EXPECT_EQ(ID_TIT_EliminaMese(e, dat, 5), 0);
  // A first bar without a month: logged, the data file kept aside whole under a new name (the
  // next free one), the security reset to an empty file with its first date 1970-01-01.
  c.replace(32, 32, CodificaIDD(B(1151399, 930, 1)));
  std::string vuoto = c.substr(0, 32);
  ScriviI16(vuoto, 0, 0);
  ScriviI16(vuoto, 2, 1);
  for (const std::string& accanto : {dat + ".danneggiato", dat + ".danneggiato.1"}) {
    SCOPED_TRACE(accanto);
    ScriviTutto(dat, c);
    EXPECT_EQ(ID_TIT_EliminaMese(e, dat, 1), TitoloAzzeratoID);
    EXPECT_EQ(LeggiTutto(accanto), c);
    EXPECT_EQ(LeggiTutto(dat), vuoto);
    EXPECT_EQ(VociID()[1].PrimaData, 700101.0f);
    EXPECT_NE(Log().find("ID_TIT_EliminaMese: " + dat + " conservato come " + accanto), std::string::npos);
  }
  EXPECT_NE(Log().find("ERRORE: Data iniziale sguarrata per Titolo aaa       - Impossibile eliminare il mese: 1151399"),
            std::string::npos);
}

TEST_F(Intra, SplitCambiaNomeTogliDelet) {
  int32_t e = Nuovo();
  ID_ElaboraDati(Blocco({B(1150102, 930, 10, 100), B(1150102, 931, 12, 100), B(1150105, 930, 30)}), e);
  Ascii({B(1150102, 930, 10, 100), B(1150102, 931, 12, 100), B(1150105, 930, 30)});
  RecSplitHH().Data = 1150102;
  RecSplitHH().Fattore = 0.5f;
  RecSplitHH().Chiusura = 7;
  std::string txt = P("IntraTXT/1/Titolo.txt");
  EXPECT_EQ(ID_TIT_Split(e), 2);
  EXPECT_EQ(ID_TIT_Split(e), -1);  // applied once
  EXPECT_EQ(ASCII_Split(txt), 2);
  EXPECT_EQ(ASCII_Split(txt), -1);
  EXPECT_EQ(Dump(e), "20150102 930 5\n20150102 931 7\n20150105 930 30\nn=4 1150102-1150105");
  EXPECT_EQ(Txt(), "20150102\t930\t5\t5\t5\t5\t200\r\n20150102\t931\t6\t6\t6\t7\t200\r\n"
                   "20150105\t930\t30\t30\t30\t30\t100\r\n");
  RecSplitHH().Data = 1150103;  // a day without bars
  EXPECT_EQ(ID_TIT_Split(e), -1);
  EXPECT_EQ(ASCII_Split(txt), -1);

  EXPECT_TRUE(ID_TIT_CambiaNome(e, "Altro"));
  EXPECT_FALSE(ID_TIT_CambiaNome(e, TestoLargo("Altro", 16)));
  EXPECT_TRUE(ID_TIT_CambiaTicker(e, "bbb"));
  EXPECT_EQ(VociID()[1].Simbolo, "bbb           ");

  std::string master = LeggiTutto(CartellaID() + "/MASTER");
  EXPECT_EQ(ID_TIT_Togli(e, 1150104), 0);
  EXPECT_EQ(LeggiTutto(CartellaID() + "/MASTER"), master);
  EXPECT_EQ(ASCII_Togli(txt, 1150104), 0);
  EXPECT_EQ(ID_TIT_Togli(e, 1150102), 2);
  EXPECT_EQ(Dump(e), "20150105 930 30\nn=2 1150105-1150105");
  EXPECT_EQ(ASCII_Togli(txt, 1150102), 2);
  EXPECT_EQ(Txt(), "20150105\t930\t30\t30\t30\t30\t100\r\n");
  EXPECT_EQ(ASCII_Togli(txt, 1150105), 1);
  EXPECT_EQ(Txt(), "");
  EXPECT_EQ(Ascii({B(1150106, 930, 1)}), 1);  // an empty text file takes a block like a missing one

  std::string f1 = PercorsoDatID(e);
  EXPECT_TRUE(ID_TIT_Delet(e));
  EXPECT_FALSE(FileExists(f1));
  EXPECT_TRUE(FileExists(CartellaID() + "/F1.DOP"));
  EXPECT_EQ(TestataMasterID().NumeroVoci, 0);
  EXPECT_EQ(TestataMasterID().MassimoFile, 1);
}

}  // namespace
