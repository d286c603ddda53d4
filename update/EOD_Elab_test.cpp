// Tests of the pending-file list, the line cipher, the line reader and the processing of one
// text update file.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/EOD_Master.h"
#include "database/EOD_TitManut.h"
#include "platform/Eventi.h"
#include "services/Linguaggio.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/EOD_Elab.h"
#include "update/EOD_ElabStoric.h"

namespace {

const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";  // 49 letters

class Elab : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().ChiaveCodifica = Chiave;
    Stato().AggiornamentoInCorso = true;
    Stato().DebugAttivo = true;
    ImpostaFinestra(&finestra);
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    ImpostaOrologio(nullptr);
    CartellaProva::TearDown();
  }
  // The log lines that contain the text.
  std::vector<std::string> Righe(const std::string& testo) const {
    std::vector<std::string> r;
    for (const std::string& l : RigheLog())
      if (l.find(testo) != std::string::npos) r.push_back(l);
    return r;
  }
  FinestraRegistrata finestra;
};

std::string Barra(const std::string& ticker, const std::string& data, const std::string& chiusura = "10") {
  return ticker + ",x," + data + ",1,2,0.5," + chiusura + ",100,0," + chiusura + "," + chiusura;
}

TEST_F(Elab, CifraturaSuOgniByteERigheOltreLaChiave) {
  ASSERT_EQ(Chiave.size(), 49u);
  std::string tutti;
  for (int v = 0; v < 256; ++v) tutti.push_back(static_cast<char>(v));
  for (const std::string& chiara : {tutti, std::string(49, 'A'), std::string(50, 'A'), std::string()}) {
    const std::string cifrata = CodificaRiga(chiara);
    ASSERT_EQ(cifrata.size(), chiara.size());
    for (size_t i = 0; i < chiara.size(); ++i)
      ASSERT_EQ(static_cast<unsigned char>(cifrata[i]),
                static_cast<unsigned char>(chiara[i]) ^ static_cast<unsigned char>(Chiave[i % 49]))
          << i;
    EXPECT_EQ(DecodeF(cifrata), chiara);
    EXPECT_EQ(DecodeF(cifrata), chiara);  // the key index does not carry over
  }
  Stato().ChiaveCodifica.clear();
  try {
    DecodeF("abc");
    FAIL();
  } catch (const Errore& e) {
    EXPECT_EQ(e.Numero, 8762);
    EXPECT_EQ(e.Sorgente, "DecodeF");
  }
}

TEST_F(Elab, LeRigheFinisconoSoloACRLF) {
  struct Caso {
    std::string byte;
    std::vector<std::string> righe;
  } casi[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a\rb\nc\r\nd", {"a\rb\nc", "d"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\n\r\r\n", {"\n\r"}},
  };
  for (const Caso& c : casi) {
    ScriviTutto(P("f.STT"), c.byte);
    LettoreRighe l(P("f.STT"));
    std::vector<std::string> lette;
    std::string r;
    while (l.Leggi(r)) lette.push_back(r);
    EXPECT_EQ(lette, c.righe) << c.byte;
  }
  // A plain line whose enciphered bytes would hold CR LF is refused by the writer; one that
  // enciphers to a lone CR survives a file round trip.
  std::string crlf = {static_cast<char>('\r' ^ Chiave[0]), static_cast<char>('\n' ^ Chiave[1])};
  EXPECT_THROW(CodificaRigaSicura(crlf), Errore);
  std::string cr = {static_cast<char>('\r' ^ Chiave[0]), 'z'};
  ScriviFileAggiornamento(P("g.STT"), {cr, "AAA"});
  LettoreRighe l(P("g.STT"));
  std::string r;
  ASSERT_TRUE(l.Leggi(r));
  EXPECT_EQ(DecodeF(r), cr);
  ASSERT_TRUE(l.Leggi(r));
  EXPECT_EQ(DecodeF(r), "AAA");
  EXPECT_FALSE(l.Leggi(r));
}

TEST_F(Elab, ElencoDeiFileInAttesa) {
  ScriviTutto(P("x.STL"), "12345");
  ScriviTutto(P("ABCSTT"), "abc");
  ScriviTutto(P("data.stt"), "");
  ScriviTutto(P("c.HEX"), "");
  ScriviTutto(P("b.hex"), "1234");
  ScriviTutto(P("AB.STT_"), "zzzz");
  ScriviTutto(P("noHEX"), "zz");
  ScriviTutto(P(".nascosto.STT"), "zz");
  std::filesystem::create_directory(P("cartella.STT"));
  EXPECT_EQ(CaricaListFile(), 8);
  EXPECT_EQ(finestra.elencoFile,
            (std::vector<std::string>{"AB\tEOD", "data\tEOD", "x\tEOD", "b\tID", "c\tID"}));
  EXPECT_EQ(Stato().TotaleByteHEX, 6);
  EXPECT_EQ(finestra.etichettaFile, "5" + TestoLingua(2));
}

TEST_F(Elab, ElencoVuotoENomeTroppoCorto) {
  ScriviTutto(P("a.hex"), "");
  ScriviTutto(P("b.HEX"), "");
  EXPECT_EQ(CaricaListFile(), 0);
  EXPECT_EQ(Stato().TotaleByteHEX, 2);
  std::filesystem::remove(P("a.hex"));
  std::filesystem::remove(P("b.HEX"));
  EXPECT_EQ(CaricaListFile(), 0);
  EXPECT_TRUE(finestra.elencoFile.empty());
  EXPECT_EQ(Stato().TotaleByteHEX, 0);
  EXPECT_EQ(finestra.etichettaFile, TestoLingua(1) + TestoLingua(2));

  ScriviTutto(P("A.STT"), "12");
  ScriviTutto(P("STT"), "1234");
  EXPECT_EQ(CaricaListFile(), 0);
  EXPECT_EQ(finestra.elencoFile, std::vector<std::string>{"A\tEOD"});  // keeps what was added
  EXPECT_EQ(finestra.etichettaFile, TestoLingua(1) + TestoLingua(2)); // label not updated
  EXPECT_EQ(Righe("in CaricaListFile").size(), 1u);
  EXPECT_EQ(Righe("ERRORE: " + TestoLingua(54)).size(), 1u);
}

TEST_F(Elab, CvtNum) {
  struct Caso {
    const char* testo;
    double valore;
  } casi[] = {{"1.234,5", 1.2345}, {"1,234.5", 1234.5}, {"12 000", 12000}, {"3.5.1", 0},
              {"x1", 0},          {"12a", 0},         {"", 0},          {".", 0},
              {"--1", 0},         {"-5", -5},         {"2.-5", -2.5},   {"0.125", 0.125},
              {"007", 7}};
  for (const Caso& c : casi) EXPECT_DOUBLE_EQ(CvtNum(c.testo), c.valore) << c.testo;
}

TEST_F(Elab, ElaboraCampo) {
  struct Caso {
    std::string riga;
    int n;
    std::vector<std::string> campi;  // empty: overflow
  } casi[] = {
      {"*/CREAT/*,DIR", 3, {"*/CREAT/*", "DIR", ""}},
      {"a\tb,c", 3, {"a", "b", "c"}},
      {"a,b,c,,", 3, {"a", "b", "c"}},
      {",x", 2, {"", "x"}},
      {"a,b,c,d", 3, {}},
      {"a,b,c,,d", 3, {}},
  };
  for (const Caso& c : casi) {
    std::vector<std::string> campi(c.n + 1, "vecchio");
    if (c.campi.empty()) {
      try {
        ElaboraCampo(c.riga, campi);
        ADD_FAILURE() << c.riga;
      } catch (const Errore& e) {
        EXPECT_EQ(e.Numero, 8762);
        EXPECT_EQ(e.Descrizione, "Impossibile suddividere in campi: " + c.riga);
      }
      continue;
    }
    ElaboraCampo(c.riga, campi);
    EXPECT_EQ(std::vector<std::string>(campi.begin() + 1, campi.end()), c.campi) << c.riga;
  }
}

TEST_F(Elab, OgniParolaChiaveRaggiungeIlSuoGestore) {
  AGGIO_AzzeraBarre();
  ASSERT_EQ(TabellaComandi().size(), 14u);
  for (const ComandoAggiornamento& c : TabellaComandi()) {
    // One field more than the handler's table fails with its name as source.
    std::string troppi = c.parola;
    for (int k = 0; k < c.campi; ++k) troppi += ",v";
    try {
      ElaboraRiga(troppi);
      ADD_FAILURE() << c.nome;
    } catch (const Errore& e) {
      EXPECT_EQ(e.Numero, 8762);
      EXPECT_EQ(e.Sorgente, c.nome);
    }
  }
  const size_t righe = RigheLog().size();
  ElaboraRiga("*/versi/*12345");
  ElaboraRiga("**commento");
  ElaboraRiga("*/ALTRO/*");
  EXPECT_EQ(RigheLog().size(), righe);
  EXPECT_EQ(Barre().NumBarreTick, 0);
  ElaboraRiga(Barra("ENI", "02/01/2015"));
  EXPECT_EQ(Barre().NumBarreTick, 1);
  EXPECT_EQ(Barre().BarreTick[1].Ticker, "ENI");
  EXPECT_EQ(finestra.stato, "ENI");
}

// Bars are placed at every change of ticker, before every command (which then sees them) and at
// the end of the file; the bars after a command start a buffer of their own.
TEST_F(Elab, BarrePosatePrimaDiOgniComandoEAllaFine) {
  Stato().TCartella = P("db");
  CreaFixtureMS(P("db"),
                "cartella C1\n"
                "titolo A\n"
                "barra 20150102 10 10 10 10 1\n"
                "titolo B\n"
                "barra 20150102 10 10 10 10 1\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  ScriviFileAggiornamento(P("1.STT"), {"*/CHECK/*,C1", Barra("A", "05/01/2015"), Barra("A", "06/01/2015"),
                                       Barra("B", "05/01/2015"), Barra("A", "06/01/2015"),
                                       Barra("A", "06/01/2015", "11"), "*/SPLIT/*A,D,06/01/2015,0.5,5.5,",
                                       Barra("A", "07/01/2015"), "**"});
  Stato().PBTotale = static_cast<float>(LeggiTutto(P("1.STT")).size());
  ElaboraFile(P("1.STT"));
  const int32_t a = EOD_RicercaTit(1, "A"), b = EOD_RicercaTit(1, "B");
  struct Caso {
    int32_t voce;
    float data, chiusura;
  } casi[] = {
      {a, 1150102, 5},    // adjusted by the SPLIT
      {a, 1150105, 5},    // placed before the SPLIT, then adjusted
      {a, 1150106, 5.5},  // the later line of the day replaced the first, then the SPLIT
      {a, 1150107, 10},   // after the SPLIT: placed once, the adjusted bars not written again
      {b, 1150105, 10},
  };
  for (const Caso& c : casi) EXPECT_EQ(EOD_TIT_RicercaClose(1, c.voce, c.data), c.chiusura) << c.data;
  EXPECT_EQ(Cartelle()[1].Voci[a].UltimaData, 1150107.0f);
  EXPECT_EQ(Barre().NumBarreTick, 1);  // the last buffer stays as it was flushed
  EXPECT_EQ(UltimoTicker(), "A");
  // Every line counts with its CR LF: the whole file read, the bar stands at 100 %.
  EXPECT_EQ(Stato().PBValore, static_cast<float>(LeggiTutto(P("1.STT")).size()));
  EXPECT_EQ(finestra.progresso, 100);
  SvuotaDatabase();
}

TEST_F(Elab, ArrestoTraUnaRigaELaltra) {
  ScriviFileAggiornamento(P("1.STT"), {Barra("A", "02/01/2015"), "*/CHECK/*,D1", "*/CHECK/*,D2", Barra("B", "02/01/2015")});
  // Every line yields to the message loop: the clock moves on a second at each reading.
  uint32_t ora = 0;
  ImpostaOrologio([&] { return ora += 1000; });
  int righe = 0;
  ImpostaCedi([&] {
    if (++righe == 2) Stato().AggiornamentoInCorso = false;
  });
  ElaboraFile(P("1.STT"));
  EXPECT_EQ(Righe("ERORRE: ").size(), 1u);  // only the first CHECK ran
  EXPECT_EQ(UltimoTicker(), "*");            // the line of B was not read
  EXPECT_TRUE(std::filesystem::exists(P("1.STT")));
}

// The message loop runs after the first line and then only once 50 ms have passed since it last
// ran, however many lines come in between.
TEST_F(Elab, CedeDopoLaPrimaRigaEPoiOgni50ms) {
  std::vector<std::string> righe;
  for (int g = 2; g <= 9; ++g) righe.push_back(Barra("A", "0" + std::to_string(g) + "/01/2015"));
  ScriviFileAggiornamento(P("1.STT"), righe);
  struct Caso {
    uint32_t passo;  // ms the clock moves on at each reading
    int cessioni;
  } casi[] = {{0, 1}, {10, 2}, {1000, 8}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.passo);
    uint32_t ora = 0;
    ImpostaOrologio([&] { return ora += c.passo; });
    int cessioni = 0;
    ImpostaCedi([&] { ++cessioni; });
    ElaboraFile(P("1.STT"));
    ImpostaCedi(nullptr);
    EXPECT_EQ(cessioni, c.cessioni);
  }
}

// A line that can never be applied is passed over with its log lines and counted, and the lines
// after it are applied: one the judge's check refuses (a PRUNE with one field more than its
// table), and one whose command fails for a reason of its own (a CREAT of a folder where a file
// stands). A file that cannot be read fails whole.
TEST_F(Elab, UnaRigaCheFallisceVieneTralasciataEIlFileProsegue) {
  CreaFixtureMS(P("Dati"), "cartella D\ntitolo A\nbarra 20150102 1 1 1 1 1\n");
  Stato().TCartella = P("Dati");
  ASSERT_TRUE(LeggiTuttiMasters());
  ScriviFileAggiornamento(P("1.STT"), {Barra("A", "05/01/2015"), "*/PRUNE/*X,1,2,3,4", "*/CREAT/*,D\\F1.DAT",
                                       Barra("A", "06/01/2015")});
  Stato().ScartiFileCorrente = 0;
  EXPECT_TRUE(ElaboraFile(P("1.STT")));
  EXPECT_EQ(Stato().ScartiFileCorrente, 2);
  EXPECT_EQ(Righe("in ElaboraPRUNE").size(), 0u);  // never run
  EXPECT_EQ(Righe("in ElaboraCREAT").size(), 1u);
  EXPECT_EQ(Righe("Riga 2 di " + P("1.STT") + " non applicabile").size(), 1u);
  EXPECT_EQ(Righe("Riga 3 di " + P("1.STT") + " non applicabile").size(), 1u);
  EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, 1150106.0f);
  EXPECT_TRUE(std::filesystem::exists(P("1.STT")));
  EXPECT_TRUE(Stato().AggiornamentoInCorso);
  EXPECT_THROW(ElaboraFile(P("manca.STT")), Errore);
  SvuotaDatabase();
}

// A last line without CR LF is a line of the file; a lone Ctrl-Z after the last line end, as old
// DOS programs end a file, is none.
TEST_F(Elab, UltimaRigaSenzaFineRigaECtrlZ) {
  CreaFixtureMS(P("Dati"), "cartella D\ntitolo A\nbarra 20150102 1 1 1 1 1\n");
  Stato().TCartella = P("Dati");
  ScriviFileAggiornamento(P("1.STT"), {Barra("A", "05/01/2015"), Barra("A", "06/01/2015")});
  const std::string intero = LeggiTutto(P("1.STT"));
  struct Caso {
    const char* cosa;
    std::string byte;
  } casi[] = {{"no CR LF after the last line", intero.substr(0, intero.size() - 2)},
              {"a Ctrl-Z after the last CR LF", intero + "\x1a"}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    ASSERT_TRUE(LeggiTuttiMasters());
    ScriviTutto(P("1.STT"), c.byte);
    Stato().ScartiFileCorrente = 0;
    EXPECT_TRUE(ElaboraFile(P("1.STT")));
    EXPECT_EQ(Stato().ScartiFileCorrente, 0);
    EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, 1150106.0f);
    SvuotaDatabase();
  }
}

// A line that runs on for ever (a damaged file without line ends) is handed out cut, so a file is
// never held whole in memory; the lines after it are read as they are, and a CR LF that falls
// beyond the cut still ends the line.
TEST_F(Elab, UnaRigaSenzaFineVieneTagliata) {
  const size_t m = LettoreRighe::MassimaRiga;
  struct Caso {
    std::string byte;
    std::vector<size_t> lunghezze;
  } casi[] = {
      {std::string(3 * m + 5, 'x') + "\r\nab\r\n", {m, 2}},
      {std::string(m - 1, 'x') + "\r\nab", {m - 1, 2}},
      {std::string(m, 'x') + "\r\n\r\n", {m, 0}},
      {std::string(m + 1, 'x') + "\n" + std::string(10, 'y') + "\r\n", {m}},
  };
  for (const Caso& c : casi) {
    ScriviTutto(P("1.STT"), c.byte);
    LettoreRighe lettore(P("1.STT"));
    std::string riga;
    std::vector<size_t> lette;
    while (lettore.Leggi(riga)) lette.push_back(riga.size());
    EXPECT_EQ(lette, c.lunghezze);
  }
}

TEST_F(Elab, InterpretaRigaEBuffer) {
  struct Caso {
    int16_t uso;
    float chiusura;
  } casi[] = {{0, 7}, {1, 10}, {2, 11}, {3, 10}};
  const std::string riga = " ENI ,x,02/01/2015,4,5,6,7,8,9,10,11";
  for (const Caso& c : casi) {
    Stato().UseCloseValue = c.uso;
    RecordTick r = AGGIO_InterpretaRiga(riga);
    EXPECT_EQ(r.Ticker, "ENI");
    EXPECT_EQ(r.Data, 1150102.0f);
    EXPECT_EQ(r.Chiusura, c.chiusura) << c.uso;
    EXPECT_EQ(r.Volume, 8.0f);
    EXPECT_EQ(r.OpenInterest, 9.0f);
  }
  EXPECT_EQ(AGGIO_InterpretaRiga("A,x,02/01/2015,4,5,6,7,8,9,10").Ticker, "");
  EXPECT_EQ(AGGIO_InterpretaRiga("A,x,02/01/2015,4,5,6,7,8,9,10,11,12,13,14,15,16").Ticker, "");
  EXPECT_EQ(AGGIO_InterpretaRiga("A,x,02/01/2015,1 2.5x,-3,,7,8,9,10,11,12,13,14,15").Apertura, 12.5f);

  AGGIO_AzzeraBarre();
  RecordTick b;
  b.Data = 1150105;
  EXPECT_EQ(AGGIO_AccodaBarra(b), 1);
  b.Data = 1150106;
  EXPECT_EQ(AGGIO_AccodaBarra(b), 2);
  b.Data = 1150106;
  EXPECT_EQ(AGGIO_AccodaBarra(b), 2);
  b.Data = 1150102;  // earlier: takes its place by date when the buffer is put in order
  EXPECT_EQ(AGGIO_AccodaBarra(b), 3);
  AGGIO_OrdinaBarre();
  EXPECT_EQ(Barre().BarreTick[1].Data, 1150102.0f);
  EXPECT_EQ(Barre().BarreTick[3].Data, 1150106.0f);
  Barre().NumBarreTick = MassimoBarreTick;
  b.Data = 1160101;
  EXPECT_THROW(AGGIO_AccodaBarra(b), Errore);
}

// A folder and a security made by an update file and its one bar, as they land on disk, against
// bytes written by hand from the MetaStock layouts.
TEST_F(Elab, CartellaTitoloEBarraSuDiscoComeDaTracciato) {
  Stato().TCartella = P("db");
  std::filesystem::create_directories(P("db"));
  ASSERT_TRUE(LeggiTuttiMasters());
  ScriviFileAggiornamento(P("1.STT"), {"*/CREAT/*,AZIONI", "*/INSER/*eni,Eni spa,D,05/01/2015,AZIONI",
                                       "ENI,x,05/01/2015,10.5,11,9.25,10,123456,0,10,10"});
  ElaboraFile(P("1.STT"));
  ASSERT_TRUE(ScriviTuttiMaster());
  SvuotaDatabase();
  const std::string data = Byte({0xc8, 0x64, 0x0c, 0x95});  // 1150105, 5 January 2015, in MBF
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/MASTER")),
            Byte({1, 0, 1, 0}) + std::string(49, '\0') + Byte({1, 101, 0, 28, 7, 0, 0}) + "Eni spa         " +
                Byte({0, 0}) + data + data + "D" + Byte({0, 0}) + "ENI           " + Byte({0, 0, 0}));
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/F1.DAT")),
            Byte({0, 0, 2, 0}) + std::string(24, '\0') + data +
                Byte({0, 0, 0x28, 0x84,   // open 10.5
                      0, 0, 0x30, 0x84,   // high 11
                      0, 0, 0x14, 0x84,   // low 9.25
                      0, 0, 0x20, 0x84,   // close 10
                      0, 0x20, 0x71, 0x91,  // volume 123456
                      0, 0, 0, 0}));      // open interest 0
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/F1.DOP")),
            "\"DATE\",0,0\r\n\"OPEN\",5,5\r\n\"HIGH\",5,5\r\n\"LOW\",5,5\r\n\"CLOSE\",5,5\r\n"
            "\"VOL\",0,0\r\n\"OI\",0,0\r\n");
}

// The securities that a file adds get their data files written once, with their first bar, or
// empty at the latest before the next command or at the end of the file: every file on disk is
// what applying the same lines one by one outside a file gives, where each data file is written
// empty by its INSER and then takes its bars.
TEST_F(Elab, FileDatiNuoviScrittiUnaVoltaComeRigaPerRiga) {
  std::string base =
      "cartella ALTRA\n"
      "titolo SORG\n"
      "barra 20150102 1 2 0.5 1.5 100\n"
      "barra 20150105 1 2 0.5 1.6 100\n"
      "titolo DOPPIO\n"
      "barra 20150102 1 2 0.5 1.5 100\n"
      "cartella PIENA\n";
  for (int i = 1; i <= 255; ++i) base += "titolo P" + std::to_string(i) + "\n";
  std::vector<std::string> righe = {"*/CREAT/*,AZIONI"};
  for (const char* t : {"A", "B", "C", "D", "E", "DOPPIO"})
    righe.push_back(std::string("*/INSER/*") + t + ",TITOLO " + t + ",D,05/01/2015,AZIONI");
  righe.push_back("*/INSER/*Q,TITOLO Q,D,05/01/2015,PIENA");  // into a new overflow folder
  righe.push_back(Barra("A", "06/01/2015"));                  // one bar
  for (const char* d : {"06/01/2015", "07/01/2015", "08/01/2015"}) righe.push_back(Barra("B", d));  // a few
  for (int g = 1; g <= 12; ++g) righe.push_back(Barra("C", (g < 10 ? "0" : "") + std::to_string(g) + "/02/2015"));
  righe.push_back(Barra("E", "02/01/2015"));  // before the date of its INSER
  righe.push_back(Barra("DOPPIO", "06/01/2015"));
  righe.push_back(Barra("Q", "06/01/2015"));
  righe.push_back("*/INSER/*SORG,SORGENTE,D,05/01/2015,AZIONI,ALTRA");  // its history copied
  righe.push_back(Barra("SORG", "06/01/2015"));
  righe.push_back("*/INSER/*G,TITOLO G,D,05/01/2015,AZIONI");
  righe.push_back("*/DELET/*E,D,AZIONI");  // a command (moving G down a place): G's file is written before it
  righe.push_back(Barra("G", "06/01/2015"));
  righe.push_back("*/INSER/*H,TITOLO H,D,05/01/2015,AZIONI");
  righe.push_back(Barra("H", "06/01/2015"));
  righe.push_back("*/INSER/*I,TITOLO I,D,05/01/2015,AZIONI");
  righe.push_back(Barra("I", "06/01/2015"));
  righe.push_back("*/IMPIA/*J,TITOLO J,D,05/01/2015,AZIONI");
  righe.push_back(Barra("J", "06/01/2015"));
  righe.push_back("*/INSER/*K,TITOLO K,D,05/01/2015,AZIONI");  // no bar: written empty at the end
  ScriviFileAggiornamento(P("1.STT"), righe);
  auto prepara = [&](const std::string& db) {
    Stato().TCartella = P(db);
    CreaFixtureMS(P(db), base);
    // Left by an earlier run cut short: the data file of A under another case, B's empty field list.
    ScriviTutto(P(db + "/AZIONI/f1.dat"), std::string(100, 'z'));
    ScriviTutto(P(db + "/AZIONI/F2.DOP"), "");
    ASSERT_TRUE(LeggiTuttiMasters());
  };
  prepara("riga");
  for (const std::string& r : righe) ElaboraRiga(r);
  if (Barre().NumBarreTick > 0) AFA();
  ASSERT_TRUE(ScriviTuttiMaster());
  SvuotaDatabase();
  prepara("file");
  ElaboraFile(P("1.STT"));
  ASSERT_TRUE(ScriviTuttiMaster());
  SvuotaDatabase();
  const auto riga = AlberoFile(P("riga")), file = AlberoFile(P("file"));
  EXPECT_TRUE(riga.count("AZIONI/f1.dat") && !riga.count("AZIONI/F1.DAT"));
  for (const char* vuoto : {"AZIONI/F4.DAT", "AZIONI/F12.DAT"})  // D and K, without bars
    EXPECT_EQ(riga.at(vuoto), Byte({0, 0, 1, 0}) + std::string(24, '\0')) << vuoto;
  EXPECT_EQ(riga.at("PIENA1/F1.DAT").size(), 2 * LunghezzaBarra);
  for (const auto& [nome, byte] : riga) {
    auto it = file.find(nome);
    ASSERT_NE(it, file.end()) << nome;
    EXPECT_EQ(it->second, byte) << nome;
  }
  EXPECT_EQ(file.size(), riga.size());
}

// A data file noted for later that cannot be written takes its security out of the folder again
// and abandons the file, as an INSER whose data file cannot be written adds nothing; the run that
// follows adds it.
TEST_F(Elab, FileDatiNuovoNonScrittoTogliIlTitolo) {
  Stato().TCartella = P("db");
  CreaFixtureMS(P("db"), "cartella AZIONI\n");
  std::filesystem::create_directories(P("db/AZIONI/F1.DAT"));  // no file can take its place
  ASSERT_TRUE(LeggiTuttiMasters());
  ScriviFileAggiornamento(P("1.STT"), {"*/INSER/*A,TITOLO A,D,05/01/2015,AZIONI",
                                       "*/INSER/*B,TITOLO B,D,05/01/2015,AZIONI", Barra("A", "06/01/2015"),
                                       Barra("B", "06/01/2015")});
  EXPECT_THROW(ElaboraFile(P("1.STT")), Errore);
  EXPECT_EQ(Righe("file dati di A non scritto").size(), 1u);
  EXPECT_EQ(EOD_RicercaTit(1, "A"), -1);
  ASSERT_EQ(EOD_RicercaTit(1, "B"), 1);
  EXPECT_EQ(Cartelle()[1].Testata.NumeroVoci, 1);
  EXPECT_EQ(Cartelle()[1].Voci[1].NumeroFile, 2);
  EXPECT_EQ(Cartelle()[1].Voci[1].UltimaData, 1150106.0f);
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/F2.DAT")).size(), 2 * LunghezzaBarra);
  ASSERT_TRUE(ScriviTuttiMaster());
  std::filesystem::remove(P("db/AZIONI/F1.DAT"));
  ASSERT_TRUE(LeggiTuttiMasters());
  ElaboraFile(P("1.STT"));
  ASSERT_TRUE(ScriviTuttiMaster());
  ASSERT_TRUE(LeggiTuttiMasters());
  const int32_t a = EOD_RicercaTit(1, "A");
  ASSERT_EQ(a, 2);
  EXPECT_EQ(Cartelle()[1].Voci[static_cast<size_t>(a)].NumeroFile, 3);
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/F3.DAT")).size(), 2 * LunghezzaBarra);
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/F2.DAT")).size(), 2 * LunghezzaBarra);
  SvuotaDatabase();
}

// A MASTER written in the middle of the file (here by the conversion of an entry of the old
// layout that a bar reaches) never names a security whose data file is not on disk yet.
TEST_F(Elab, NessunMasterSenzaIlFileDatiDiUnTitoloNuovo) {
  Stato().TCartella = P("db");
  CreaFixtureMS(P("db"), "cartella AZIONI\ntitolo VECCHIO lung=24\nbarra 20150102 1 2 0.5 1.5 100\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  ScriviFileAggiornamento(P("1.STT"), {"*/INSER/*N,NUOVO,D,05/01/2015,AZIONI", Barra("VECCHIO", "06/01/2015"),
                                       Barra("ALTRO", "06/01/2015"), Barra("N", "06/01/2015")});
  // Every line yields to the message loop: the clock moves on a second at each reading.
  uint32_t ora = 0;
  ImpostaOrologio([&] { return ora += 1000; });
  int righe = 0;
  bool visto = false;
  ImpostaCedi([&] {
    if (++righe != 3) return;  // VECCHIO's bar placed, N's not yet
    const std::string master = LeggiTutto(P("db/AZIONI/MASTER"));
    ASSERT_EQ(master.size(), 3 * LunghezzaMaster);  // written by the conversion, with N
    EXPECT_EQ(LeggiTutto(P("db/AZIONI/F2.DAT")), Byte({0, 0, 1, 0}) + std::string(24, '\0'));
    visto = true;
  });
  ElaboraFile(P("1.STT"));
  EXPECT_TRUE(visto);
  EXPECT_EQ(LeggiTutto(P("db/AZIONI/F2.DAT")).size(), 2 * LunghezzaBarra);
  EXPECT_EQ(Cartelle()[1].Voci[1].LunghezzaRecord, 28);
  SvuotaDatabase();
}

}  // namespace
