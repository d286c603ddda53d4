// The MetaStock codec: MBF goldens both ways, date and time numbers and texts, records that keep
// their unknown bytes through a decode and encode, and records checked against bytes written by
// hand (a MASTER entry of each kind, a data file's header and bar, a new intraday entry on disk).
#include "database/mFormati.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>

#include "database/ID_Master.h"
#include "database/ID_Tit.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"

namespace {

// Each case must convert exactly both ways. For 1.0f the exponent byte 0x81 is 129, so the value
// is 1.0 * 2^(129-129) = 1. For -1.0f only the sign, bit 7 of byte 2, is added. For 0.5f the
// exponent 0x80 gives 2^-1.
TEST(MBF, GoldenAmbeLeDirezioni) {
  struct Caso { float ieee; uint32_t mbf; };
  // The dates follow the DataMS rule: (2015 - 1900) * 10000 + 1 * 100 + 2 = 1150102. For -2.5f,
  // byte 2 is 0xA0, the sign 0x80 plus mantissa 0x20; that mantissa is .01 in binary, so 1.25 *
  // 2^(130-129) = 2.5.
  const Caso casi[] = {
      {1.0f, 0x81000000u}, {-1.0f, 0x81800000u}, {0.5f, 0x80000000u}, {1150102.0f, 0x950c64b0u},
      {-2.5f, 0x82A00000u}, {700101.0f, 0x942aec50u}, {1000101.0f, 0x94742a50u}};
  for (const auto& c : casi) {
    EXPECT_EQ(MBFDaIEEE(c.ieee), c.mbf) << c.ieee;
    // Exact float equality is intended: every value here fits in 24 significant bits, so neither
    // direction may round.
    EXPECT_EQ(IEEEDaMBF(c.mbf), c.ieee) << c.ieee;
  }
  // Zero in both directions, negative zero included; an exponent 0 is zero whatever follows.
  EXPECT_EQ(MBFDaIEEE(0.0f), 0u);
  // The IEEE sign of negative zero is dropped, so no MBF "negative zero" with a set sign bit is
  // ever written.
  EXPECT_EQ(MBFDaIEEE(-0.0f), 0u);
  // Compared as bits, because a float comparison would also accept -0.0 as equal to 0.0.
  EXPECT_EQ(std::bit_cast<uint32_t>(IEEEDaMBF(0x00FFFFFFu)), 0u);
  // Bytes as stored: 1150102 is b0 64 0c 95.
  std::string b(4, '\0');
  ScriviU32(b, 0, MBFDaIEEE(1150102.0f));
  // ScriviU32 stores the low byte first, so the exponent 0x95 lands at offset 3, where MBF keeps
  // it.
  EXPECT_EQ(b, Byte({0xb0, 0x64, 0x0c, 0x95}));
}

TEST(MBF, ValoriCheMBFNonTiene) {
  EXPECT_EQ(MBFDaIEEE(std::numeric_limits<float>::quiet_NaN()), 0u);
  // Exponent 255, sign clear and all mantissa bits set: the largest positive MBF value.
  EXPECT_EQ(MBFDaIEEE(std::numeric_limits<float>::infinity()), 0xFF7FFFFFu);
  // The same value with the sign bit of byte 2 set.
  EXPECT_EQ(MBFDaIEEE(-std::numeric_limits<float>::infinity()), 0xFFFFFFFFu);
  EXPECT_EQ(MBFDaIEEE(std::numeric_limits<float>::denorm_min()), 0u);
  // Exponent 1 means 2^(1-129) = 2^-128. That is below the smallest normal IEEE value, 2^-126, so
  // the result can only be a subnormal.
  EXPECT_GT(IEEEDaMBF(0x01000000u), 0.0f);  // exponent 1: a subnormal, not garbage
  // Exponent 2 with the sign bit gives -2^-127, a negative subnormal.
  EXPECT_LT(IEEEDaMBF(0x02800000u), 0.0f);
}

// Every date fits MBF exactly because the largest, 2001231, is below 2^24. ASSERT stops at the
// first failing day instead of logging thousands of failures across some 73,000 days.
TEST(DataMS, OgniGiornoDal1900Al2100SopravviveAlMBF) {
  using namespace std::chrono;
  for (sys_days g = sys_days(year{1900} / January / 1); g <= sys_days(year{2100} / December / 31); g += days{1}) {
    year_month_day d(g);
    float ms = DataMSDa(int(d.year()), int(unsigned(d.month())), int(unsigned(d.day())));
    float letto = IEEEDaMBF(MBFDaIEEE(ms));
    ASSERT_EQ(letto, ms);
    ASSERT_EQ(DataDaMS(letto), d);
    // The same date must also survive the "yyyymmdd" text path and come back to the identical
    // number.
    ASSERT_EQ(DataMSDaAAAAMMGG(TestoDaDataMS(letto)), ms);
  }
}

TEST(DataMS, TestiEConversioni) {
  using namespace std::chrono;
  EXPECT_EQ(DataMSDaTesto("02/01/2015"), 1150102.0f);
  // Fields are taken by position, so the separator character is never checked.
  EXPECT_EQ(DataMSDaTesto("02-01-2015"), 1150102.0f);
  EXPECT_EQ(DataMSDaTesto("01/01/1970"), 700101.0f);
  EXPECT_EQ(DataMSDaTesto("31/12/1999"), 991231.0f);
  // From 1999 to 2000 the year field goes from 99 to 100, and the number gains a digit: 991231,
  // then 1000101.
  EXPECT_EQ(DataMSDaTesto("01/01/2000"), 1000101.0f);
  EXPECT_EQ(DataMSDaTesto("2/1/2015"), 1150002.0f);  // read by position: month 0
  EXPECT_EQ(DataMSDaAAAAMMGG("20150102"), 1150102.0f);
  EXPECT_EQ(TestoDaDataMS(1150102.0f), "20150102");
  // DataMS 0 is year 1900, month 0, day 0. Month 0 steps back to December 1899, and day 0 to the
  // day before 1 December, which is 30 November.
  EXPECT_EQ(DataDaMS(0.0f), year{1899} / November / 30);
  // Day 0 of January 2015 is the day before the first: 31 December 2014.
  EXPECT_EQ(DataDaMS(1150100.0f), year{2014} / December / 31);
  struct Ora { const char* testo; float ms; };
  // "930" gives 9 * 10000 + 30 * 100 = 93000. The colon form reads to the same value.
  for (const Ora& o : {Ora{"930", 93000}, Ora{"0930", 93000}, Ora{"09:30", 93000}, Ora{"1545", 154500}})
    EXPECT_EQ(OraMSDaTesto(o.testo), o.ms) << o.testo;
  EXPECT_EQ(TestoDaOraMS(93000), "930");
  EXPECT_EQ(TestoDaOraMS(154500), "1545");
  // Seconds are dropped from the text: 93015 prints as 930.
  EXPECT_EQ(TestoDaOraMS(93015), "930");
  EXPECT_EQ(TestoDaOraMS(0), "000");
  // FAIL is reached only if no exception is thrown. Only Errore is caught, so any other exception
  // type escapes and fails the test.
  try {
    OraMSDaTesto("9");
    FAIL();
  } catch (const Errore& e) {
    EXPECT_EQ(e.Numero, 5);
  }
  // The leading blank is skipped, and 'a' cannot continue a number, so 12 is read.
  EXPECT_EQ(ValoreTesto(" 12ab"), 12);
  EXPECT_EQ(ValoreTesto("x"), 0);
}

// A date or time field of a damaged file (an MBF value near 2^127, an IEEE not-a-number of an
// update file) that no whole number holds reads as 0 instead of wrapping to any value.
TEST(DataMS, NumeriFuoriMisura) {
  using namespace std::chrono;
  // Each value is out of range for a whole number. IEEEDaMBF(0xFFFFFFFF) is close to -2^127, and
  // 1.0e19 exceeds 2^63, about 9.22e18.
  for (float v : {std::numeric_limits<float>::quiet_NaN(), IEEEDaMBF(0xFFFFFFFFu), 1.0e19f,
                  -std::numeric_limits<float>::infinity()}) {
    // A value read as 0 prints as year 1900 with month and day 00.
    EXPECT_EQ(TestoDaDataMS(v), "19000000") << v;
    EXPECT_EQ(TestoDaOraMS(v), "000") << v;
    EXPECT_EQ(DataDaMS(v), year{1899} / November / 30) << v;
  }
}

TEST(Record, MasterConservaIByteSconosciuti) {
  std::string b(53, '\0');
  // Every byte gets a distinct value, so any byte the encoder rewrote from a default would show up
  // in the comparison.
  for (size_t i = 0; i < 53; ++i) b[i] = static_cast<char>(i * 7 + 3);
  ScriviU32(b, 25, MBFDaIEEE(1150102.0f));
  ScriviU32(b, 29, 0x00123456u);  // exponent 0 with stray bits: kept when the field is unchanged
  RecordMaster r = DecodificaRecordMaster(b);
  EXPECT_EQ(r.PrimaData, 1150102.0f);
  // An exponent byte of 0 decodes to 0.0 whatever the other three bytes hold.
  EXPECT_EQ(r.UltimaData, 0.0f);
  // UltimaData still equals what its bytes decode to, so those stray bytes are written back
  // unchanged.
  EXPECT_EQ(CodificaRecordMaster(r), b);
  r.Simbolo = TestoLargo("ENI", 14);
  r.UltimaData = 1150105.0f;
  std::string n = CodificaRecordMaster(r);
  EXPECT_EQ(n.substr(36, 14), "ENI           ");
  EXPECT_EQ(LeggiU32(n, 29), MBFDaIEEE(1150105.0f));
  // Reserved bytes 50-52 and 5-6 must survive an encode that changed other fields.
  EXPECT_EQ(n.substr(50, 3), b.substr(50, 3));
  EXPECT_EQ(n.substr(5, 2), b.substr(5, 2));
  // A new entry: file type 101 0, zero reserved bytes.
  RecordMaster nuovo;
  nuovo.NumeroFile = 7;
  std::string c = CodificaRecordMaster(nuovo);
  // Struct defaults: file 7, type 101 0, record length 28, 7 fields.
  EXPECT_EQ(c.substr(0, 5), Byte({7, 101, 0, 28, 7}));
  EXPECT_EQ(c.substr(50, 3), std::string(3, '\0'));
  // Windows-1252 names round-trip through UTF-8.
  std::string nome = b;
  // 0xC8 and 0x80 are Windows-1252 bytes, and the name stays 16 bytes wide: 3 + 1 + 1 + 1 + 10.
  nome.replace(7, 16, "CAF\xC8 \x80          ");
  RecordMaster r2 = DecodificaRecordMaster(nome);
  // In UTF-8 È takes 2 bytes and € takes 3, so "CAF" + È + space + € is 3 + 2 + 1 + 3 = 9 bytes.
  EXPECT_EQ(r2.Nome.substr(0, 9), "CAFÈ €");
  EXPECT_EQ(CodificaRecordMaster(r2), nome);
}

TEST(Record, TestateEBarre) {
  TestataMaster t;
  t.NumeroVoci = 3;
  t.MassimoFile = 9;
  // A reserved byte set in memory must reach the encoded header, because encoding writes over
  // Byte.
  t.Byte[10] = 'x';
  std::string b = CodificaTestataMaster(t);
  // Two little-endian Int16 values, the entry count and the highest file number.
  EXPECT_EQ(b.substr(0, 4), Byte({3, 0, 9, 0}));
  EXPECT_EQ(DecodificaTestataMaster(b).Byte, b);
  EXPECT_EQ(CodificaTestataMaster(TestataMaster{}), std::string(53, '\0'));

  TestataDat d;
  d.UltimoRecord = 40000;
  // 40000 is above the Int16 maximum of 32767. It is stored as the word 40000 - 65536 = -25536 and
  // read back as 40000.
  std::string h = CodificaTestataDat(d, 28);
  EXPECT_EQ(h.size(), 28u);
  EXPECT_EQ(LeggiI16(h, 2), WordDaLong(40000));
  EXPECT_EQ(DecodificaTestataDat(h).UltimoRecord, 40000);
  // The top of the range, 65535, maps to -1 and back again.
  EXPECT_EQ(LongDaWord(WordDaLong(65535)), 65535);

  RecordBarra r{1150102, 10.5f, 11, 9.25f, 10, 123456, 0};
  std::string rb = CodificaRecordBarra(r);
  EXPECT_EQ(rb.substr(0, 4), Byte({0xb0, 0x64, 0x0c, 0x95}));
  RecordBarra l = DecodificaRecordBarra(rb);
  EXPECT_EQ(l.Apertura, 10.5f);
  EXPECT_EQ(l.Minimo, 9.25f);
  RecordBarra grezzo;  // the in-place pair on raw bits
  // The copy relies on RecordBarra being seven floats with no padding, 28 bytes like the stored
  // record.
  std::memcpy(&grezzo, rb.data(), 28);
  EOD_DaMBF(grezzo);
  EXPECT_EQ(grezzo.Volume, 123456.0f);
  EOD_InMBF(grezzo);
  // Converting back in place must restore every stored byte.
  EXPECT_EQ(std::memcmp(&grezzo, rb.data(), 28), 0);

  i_d_d x{1150102, 93000, 1, 2, 0.5f, 1.5f, 100, 0};
  // Offset 4 is the second field of i_d_d, the time, stored as MBF.
  EXPECT_EQ(LeggiU32(CodificaIDD(x), 4), MBFDaIEEE(93000));
  EXPECT_EQ(DecodificaIDD(CodificaIDD(x)).Ora, 93000.0f);
  EXPECT_EQ(DecodificaIDDIEEE(CodificaIDDIEEE(x)).Minimo, 0.5f);
}

TEST(Record, LayoutVecchi) {
  struct Caso { int lunghezza, campi; };
  // A length's quarter rounds to the field count: 22/4 = 5.5 and 26/4 = 6.5 both give 6, and 21/4
  // = 5.25 gives 5. At 27 the quarter, 6.75, rounds to 7, which no layout has, so 0.
  for (Caso c : {Caso{24, 6}, Caso{22, 6}, Caso{26, 6}, Caso{21, 5}, Caso{20, 5}, Caso{19, 0}, Caso{0, 0}, Caso{27, 0}})
    EXPECT_EQ(CampiLayoutVecchio(c.lunghezza), c.campi) << c.lunghezza;
  std::string v20;
  // A 20-byte old record: date, high, low, close and volume, each a little-endian MBF.
  for (float f : {1150102.0f, 11.0f, 9.0f, 10.0f, 500.0f}) v20 += std::string(4, '\0'), ScriviU32(v20, v20.size() - 4, MBFDaIEEE(f));
  RecordBarra r = DecodificaRecordBarra(BarraDaLayoutVecchio(v20, 5));
  // The five-field layout has no open, so it comes out zero.
  EXPECT_EQ(r.Apertura, 0.0f);
  EXPECT_EQ(r.Massimo, 11.0f);
  EXPECT_EQ(r.Volume, 500.0f);
  EXPECT_FALSE(BarraVuotaMBF(BarraDaLayoutVecchio(v20, 5)));
  EXPECT_TRUE(BarraVuotaMBF(std::string(28, '\0')));
  EXPECT_EQ(TestoDOP(true),
            "\"DATE\",0,0\r\n\"TIME\",0,0\r\n\"OPEN\",5,5\r\n\"HIGH\",5,5\r\n\"LOW\",5,5\r\n"
            "\"CLOSE\",5,5\r\n\"VOL\",0,0\r\n\"OI\",0,0\r\n");
}

// ---- Golden bytes written by hand from the layouts, not by the encoders under test ----

// 1150102 (2 January 2015), 1150105 (5 January 2015) and 700101 (1 January 1970) as MBF bytes.
const std::string kData20150102 = Byte({0xb0, 0x64, 0x0c, 0x95});
// Between 2^20 and 2^21 the lowest mantissa bit is worth 2^(20-23) = 1/8. The three days after
// 1150102 add 24 units, 0x18, to byte 0: 0xb0 + 0x18 = 0xc8.
const std::string kData20150105 = Byte({0xc8, 0x64, 0x0c, 0x95});
// 700101 lies between 2^19 and 2^20, so its exponent byte is one lower than 2015's: 0x94.
const std::string kData19700101 = Byte({0x50, 0xec, 0x2a, 0x94});

TEST(Golden, VociDelMasterDiOgniTipo) {
  struct Caso {
    const char* tipo;
    std::string byte;
    uint8_t file, lunghezza, campi;
    const char* nome;
    float prima, ultima;
    char periodicita;
    int16_t base;
    const char* simbolo;
  } casi[] = {
      {"fine giornata",
       Byte({7, 101, 0, 28, 7, 0, 0}) + "ENI SPA         " + Byte({0, 0}) + kData20150102 + kData20150105 + "D" +
           Byte({0, 0}) + "ENI           " + Byte({0, 0, 0}),
       7, 28, 7, "ENI SPA", 1150102, 1150105, 'D', 0, "ENI"},
      {"intraday a 5 minuti",
       Byte({3, 101, 0, 32, 8, 0, 0}) + "INTRADAY 1      " + Byte({0, 0}) + kData19700101 + kData20150105 + "I" +
           Byte({5, 0}) + "INTRA1        " + Byte({0, 0, 0}),
       3, 32, 8, "INTRADAY 1", 700101, 1150105, 'I', 5, "INTRA1"},
      {"intraday a 60 minuti",
       Byte({255, 101, 0, 32, 8, 0, 0}) + "X               " + Byte({0, 0}) + kData19700101 + kData19700101 + "I" +
           Byte({60, 0}) + "X             " + Byte({0, 0, 0}),
       255, 32, 8, "X", 700101, 700101, 'I', 60, "X"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.tipo);
    // This guards the hand-written literal: a miscounted name or symbol width would shift every
    // later field.
    ASSERT_EQ(c.byte.size(), LunghezzaMaster);
    RecordMaster r;
    r.NumeroFile = c.file;
    r.LunghezzaRecord = c.lunghezza;
    r.NumeroCampi = c.campi;
    // Names are padded to the field width so they match the space-filled bytes on disk.
    r.Nome = TestoLargo(c.nome, 16);
    r.PrimaData = c.prima;
    r.UltimaData = c.ultima;
    r.Periodicita = c.periodicita;
    r.BaseTempo = c.base;
    r.Simbolo = TestoLargo(c.simbolo, 14);
    EXPECT_EQ(CodificaRecordMaster(r), c.byte);
    RecordMaster l = DecodificaRecordMaster(c.byte);
    EXPECT_EQ(l.NumeroFile, c.file);
    // TipoFile is never set on r, so these checks hold the default 101 0 both in the bytes and
    // after decoding.
    EXPECT_EQ(l.TipoFile[0], 101);
    EXPECT_EQ(l.TipoFile[1], 0);
    EXPECT_EQ(l.LunghezzaRecord, c.lunghezza);
    EXPECT_EQ(l.NumeroCampi, c.campi);
    EXPECT_EQ(l.Nome, TestoLargo(c.nome, 16));
    EXPECT_EQ(l.PrimaData, c.prima);
    EXPECT_EQ(l.UltimaData, c.ultima);
    EXPECT_EQ(l.Periodicita, c.periodicita);
    EXPECT_EQ(l.BaseTempo, c.base);
    EXPECT_EQ(l.Simbolo, TestoLargo(c.simbolo, 14));
  }
}

// The header of a data file holding one bar, and that bar: 5 January 2015, open 10.5, high 11,
// low 9.25, close 10, volume 123456, open interest 0.
const std::string kTestataUnaBarra = Byte({0, 0, 2, 0}) + std::string(24, '\0');
// The date comes first, then six 4-byte MBF values in field order. The last four zero bytes are
// open interest 0, since MBF zero is four zero bytes.
const std::string kBarra = kData20150105 + Byte({0, 0, 0x28, 0x84, 0, 0, 0x30, 0x84, 0, 0, 0x14, 0x84, 0, 0, 0x20, 0x84,
                                                 0, 0x20, 0x71, 0x91, 0, 0, 0, 0});

TEST(Golden, TestataEBarraDiUnFileDati) {
  TestataDat t;
  // The header counts as record 1, so 2 means exactly one bar follows.
  t.UltimoRecord = 2;
  EXPECT_EQ(CodificaTestataDat(t, 28), kTestataUnaBarra);
  EXPECT_EQ(DecodificaTestataDat(kTestataUnaBarra).UltimoRecord, 2);
  const RecordBarra b{1150105, 10.5f, 11, 9.25f, 10, 123456, 0};
  EXPECT_EQ(CodificaRecordBarra(b), kBarra);
  const RecordBarra l = DecodificaRecordBarra(kBarra);
  EXPECT_EQ(l.Data, b.Data);
  EXPECT_EQ(l.Apertura, b.Apertura);
  EXPECT_EQ(l.Massimo, b.Massimo);
  EXPECT_EQ(l.Minimo, b.Minimo);
  EXPECT_EQ(l.Chiusura, b.Chiusura);
  EXPECT_EQ(l.Volume, b.Volume);
  EXPECT_EQ(l.OpenInterest, 0.0f);
}

class GoldenIntraday : public CartellaProva {};

TEST_F(GoldenIntraday, VoceComeLaFaID_TIT_Aggiungi) {
  Stato().CartellaIntra = P("Intra");
  Stato().MasterCaricato = "*";
  std::filesystem::create_directories(P("Intra"));
  std::string simbolo = "eni";
  ASSERT_EQ(RicercaTickerMaster(simbolo, 5), -1);  // makes the interval folder with an empty MASTER
  EXPECT_EQ(LeggiTutto(P("Intra/5/MASTER")), std::string(53, '\0'));
  ASSERT_EQ(ID_TIT_Aggiungi(simbolo, "Eni spa", 5), 1);
  // The call rewrote the caller's string to upper case, and that form is the one stored as the
  // symbol.
  EXPECT_EQ(simbolo, "ENI");
  ASSERT_TRUE(ScriviMasterInSospeso());  // the entry reaches the MASTER with the file's write-back
  // The header holds entry count 1 and highest file 1. The entry has record length 32 and 8
  // fields. The name is kept as given, not upper-cased, and both dates are 700101.
  const std::string master = Byte({1, 0, 1, 0}) + std::string(49, '\0') + Byte({1, 101, 0, 32, 8, 0, 0}) +
                             "Eni spa         " + Byte({0, 0}) + kData19700101 + kData19700101 + "I" + Byte({5, 0}) +
                             "ENI           " + Byte({0, 0, 0});
  EXPECT_EQ(LeggiTutto(P("Intra/5/MASTER")), master);
  // The new data file is a header alone, last record 1 meaning no bars, zero-filled to the 32-byte
  // record length.
  EXPECT_EQ(LeggiTutto(P("Intra/5/F1.DAT")), Byte({0, 0, 1, 0}) + std::string(28, '\0'));
}

TEST(Record, BufferCortoSegnalato) {
  // One byte short of a MASTER record must raise an error, not read past the buffer.
  EXPECT_THROW(DecodificaRecordMaster(std::string(52, '\0')), std::out_of_range);
  EXPECT_THROW(LeggiU32(std::string(3, '\0'), 0), std::out_of_range);
}

}  // namespace
