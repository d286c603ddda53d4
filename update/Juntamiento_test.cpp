// Tests of the merge of a module's text update files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/EOD_Elab.h"
#include "update/Juntamiento.h"

namespace {

const std::string Chiave = "mnbvcxzlkjhgfdsapoiuytrewqmnbvcxzlkjhgfdsapoiuyt";  // 49 letters

class Junta : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().ChiaveCodifica = Chiave;
    ImpostaFinestra(&finestra);
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    CartellaProva::TearDown();
  }
  std::vector<std::string> Decifrato(const std::string& nome) {
    LettoreRighe l(P(nome));
    std::vector<std::string> righe;
    std::string r;
    while (l.Leggi(r)) righe.push_back(DecodeF(r));
    return righe;
  }
  bool NelLog(const std::string& testo) const { return DaWindows1252(Log()).find(testo) != std::string::npos; }
  FinestraRegistrata finestra;
};

std::string Barra(const std::string& ticker, const std::string& data, const std::string& chiusura = "10") {
  return ticker + ",x," + data + ",1,2,0.5," + chiusura + ",100,0," + chiusura + "," + chiusura;
}

TEST_F(Junta, CodiceDelModuloDalNomeDelFile) {
  struct Caso {
    const char* nome;
    const char* codice;
  } casi[] = {{"20240102A.STT", "A"},    {"20240102a.stt", "A"},   {"20240102AAB.STL", "AAB"},
              {"20240102A.STT_", ""},    {"2024010A.STT", ""},     {"20240102.STT", ""},
              {"20240102A1.STT", ""},    {"AB.STT", ""},           {"20240102ASTT", ""},
              {"20240102A.HEX", ""},     {"x20240102A.STT", ""}};
  for (const Caso& c : casi) EXPECT_EQ(CodiceModuloFile(c.nome), c.codice) << c.nome;
}

TEST_F(Junta, ComandiAlLoroPostoEBarreOrdinatePerTickerEData) {
  ScriviFileAggiornamento(P("20150101AAB.STT"),
                          {"*/CHECK/*,DIR", Barra("X", "02/01/2015"), Barra("A", "31/12/2014")});
  ScriviFileAggiornamento(P("20150102Aab.stt"), {"*/CHECK/*,DIR", "*/SPLIT/*X,D,05/01/2015,2,5,",
                                                 Barra("X", "05/01/2015"), Barra("A", "02/01/2015", "1")});
  ScriviFileAggiornamento(P("20150103AAB.STL"), {Barra("B", "05/01/2015"), Barra("A", "05/01/2015"),
                                                 Barra("A", "02/01/2015", "2"), "*/DELET/*B,D,DIR",
                                                 "*/INSER/*B,Nome,D,05/01/2015,DIR,"});
  ScriviFileAggiornamento(P("20150101ACD.STT"), {Barra("Z", "01/01/2015")});
  ScriviFileAggiornamento(P("AB.STT"), {Barra("Y", "01/01/2015")});  // not named by a key: never merged
  EXPECT_TRUE(Juntamiento());
  // The merged file takes the name of the first source and names its sources first.
  EXPECT_EQ(Decifrato("20150101AAB.STT"),
            (std::vector<std::string>{"**JUNTA 20150101AAB.STT 20150102Aab.stt 20150103AAB.STL", "*/CHECK/*,DIR",
                                      Barra("A", "31/12/2014"), Barra("X", "02/01/2015"),
                                      "*/SPLIT/*X,D,05/01/2015,2,5,", Barra("A", "02/01/2015", "1"),
                                      Barra("A", "02/01/2015", "2"), Barra("A", "05/01/2015"),
                                      Barra("B", "05/01/2015"), Barra("X", "05/01/2015"),
                                      "*/DELET/*B,D,DIR", "*/INSER/*B,Nome,D,05/01/2015,DIR,"}));
  EXPECT_FALSE(std::filesystem::exists(P("20150102Aab.stt")));
  EXPECT_FALSE(std::filesystem::exists(P("20150103AAB.STL")));
  EXPECT_FALSE(std::filesystem::exists(P("20150101AAB.STT_")));
  EXPECT_TRUE(std::filesystem::exists(P("20150101ACD.STT")));  // one file only: not merged
  EXPECT_EQ(finestra.elencoFile, (std::vector<std::string>{"20150101AAB\tEOD", "20150101ACD\tEOD", "AB\tEOD"}));
  // The seconds the merge took, whatever they are.
  const std::string log = DaWindows1252(Log());
  EXPECT_TRUE(std::regex_search(log, std::regex("Juntamiento del modulo AAB: [0-9]+ Secondi"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("Fine del juntamiento: [0-9]+ Secondi"))) << log;
}

// A merged file waiting from an earlier run is merged with the newer files, its lines first; the
// names it holds carry over into the new list.
TEST_F(Junta, UnFileUnitoPrecedenteVieneLettoPerPrimo) {
  ScriviFileAggiornamento(P("20150105A.STT"), {Barra("A", "05/01/2015", "1"), "*/CHECK/*,DIR"});
  ScriviFileAggiornamento(P("20150106A.STT"), {Barra("A", "06/01/2015", "1")});
  ASSERT_TRUE(Juntamiento());
  ScriviFileAggiornamento(P("20150107A.STT"), {Barra("A", "05/01/2015", "2"), Barra("A", "02/01/2015")});
  ScriviFileAggiornamento(P("X.STT"), {"corto"});
  EXPECT_TRUE(Juntamiento());
  EXPECT_EQ(Decifrato("20150105A.STT"),
            (std::vector<std::string>{"**JUNTA 20150105A.STT 20150106A.STT 20150107A.STT", Barra("A", "05/01/2015", "1"),
                                      "*/CHECK/*,DIR", Barra("A", "02/01/2015"), Barra("A", "05/01/2015", "2"),
                                      Barra("A", "06/01/2015", "1")}));
  EXPECT_FALSE(std::filesystem::exists(P("20150107A.STT")));
  EXPECT_TRUE(std::filesystem::exists(P("X.STT")));
}

// A merge cut short between its rename and its deletions leaves sources that the merged file
// holds: the next pass deletes them without reading them again, and so does the update run's
// check when the merge is off.
TEST_F(Junta, SorgentiGiaUniteVengonoEliminateSenzaRileggerle) {
  const std::vector<std::string> giorno2 = {Barra("A", "02/01/2015")}, giorno3 = {Barra("A", "05/01/2015")};
  ScriviFileAggiornamento(P("20150102A.STT"), giorno2);
  ScriviFileAggiornamento(P("20150105A.STT"), giorno3);
  ASSERT_TRUE(Juntamiento());
  const std::string unito = LeggiTutto(P("20150102A.STT"));
  for (bool conJunta : {true, false}) {
    SCOPED_TRACE(conJunta ? "Juntamiento" : "EliminaSorgentiUnite");
    ScriviFileAggiornamento(P("20150105A.STT"), giorno3);  // back, as the cut left it
    ScriviTutto(P("20150102A.STT_"), "parziale");          // and a partial output of another cut
    EXPECT_TRUE(conJunta ? Juntamiento() : EliminaSorgentiUnite());
    EXPECT_FALSE(std::filesystem::exists(P("20150105A.STT")));
    EXPECT_FALSE(std::filesystem::exists(P("20150102A.STT_")));
    EXPECT_EQ(LeggiTutto(P("20150102A.STT")), unito);
    EXPECT_TRUE(NelLog("Juntamiento: eliminato 20150105A.STT, già compreso in 20150102A.STT"));
  }
  EXPECT_EQ(SorgentiDelFileUnito(P("20150102A.STT")), (std::vector<std::string>{"20150102A.STT", "20150105A.STT"}));
  EXPECT_TRUE(SorgentiDelFileUnito(P("X.STT")).empty());
}

// A source that cannot be deleted fails the merge: the merged file holds it, and while it is
// there the update files must not be applied.
TEST_F(Junta, UnaSorgenteCheNonSiEliminaFermaLApplicazione) {
  ScriviFileAggiornamento(P("20150102A.STT"), {Barra("A", "02/01/2015")});
  ScriviFileAggiornamento(P("20150105A.STT"), {Barra("A", "05/01/2015")});
  ImpostaCedi([&] {
    // Once the sources are read, the second one turns into something that cannot be deleted.
    if (finestra.stato.rfind("Scrittura", 0) != 0 || std::filesystem::is_directory(P("20150105A.STT"))) return;
    std::filesystem::remove(P("20150105A.STT"));
    ScriviTutto(P("20150105A.STT/pieno"), "x");
  });
  EXPECT_FALSE(Juntamiento());
  ImpostaCedi(nullptr);
  EXPECT_TRUE(NelLog("Impossibile eliminare 20150105A.STT"));
  EXPECT_TRUE(NelLog("Imposible juntar A"));
  EXPECT_EQ(Decifrato("20150102A.STT").front(), "**JUNTA 20150102A.STT 20150105A.STT");
}

TEST_F(Junta, UnFallimentoLasciaTuttoComEra) {
  // A source line that enciphers to a lone CR stays one line through the merge.
  const std::string cr = {static_cast<char>('\r' ^ Chiave[0]), 'q'};
  ScriviFileAggiornamento(P("20150101AAB.STT"), {"**", cr, "b"});
  ScriviFileAggiornamento(P("20150102AAB.STT"), {"**", "a"});
  EXPECT_TRUE(JuntaModulo("AAB"));
  EXPECT_EQ(Decifrato("20150101AAB.STT"),
            (std::vector<std::string>{"**JUNTA 20150101AAB.STT 20150102AAB.STT", "**", "**", cr, "a", "b"}));

  // Deciphering fails: nothing is changed, no partial output stays.
  ScriviFileAggiornamento(P("20150103AAB.STT"), {"**", "c"});
  const std::string unito = LeggiTutto(P("20150101AAB.STT"));
  const std::string sorgente = LeggiTutto(P("20150103AAB.STT"));
  Stato().ChiaveCodifica.clear();
  EXPECT_FALSE(JuntaModulo("AAB"));
  EXPECT_TRUE(NelLog("Imposible juntar AAB"));
  EXPECT_EQ(LeggiTutto(P("20150101AAB.STT")), unito);
  EXPECT_EQ(LeggiTutto(P("20150103AAB.STT")), sorgente);
  EXPECT_FALSE(std::filesystem::exists(P("20150101AAB.STT_")));
}

// A source that the update run would refuse alone is not merged: it and the module's sources
// after it stay byte for byte, the sources before it are merged, and the log says why.
// A source that the update run holds back is not merged: it and the module's sources after it stay
// as they are. A source whose last line has no CR LF is a whole file and is merged.
TEST_F(Junta, UnaSorgenteTrattenutaNonVieneUnita) {
  auto prepara = [&](const std::string& terzo) {
    for (const auto& v : std::filesystem::directory_iterator(cartella_))
      if (v.path().filename().string().find(".STT") != std::string::npos) std::filesystem::remove(v.path());
    ScriviFileAggiornamento(P("20150102A.STT"), {Barra("A", "02/01/2015")});
    ScriviFileAggiornamento(P("20150105A.STT"), {Barra("A", "05/01/2015")});
    ScriviTutto(P("20150106A.STT"), terzo);
    ScriviFileAggiornamento(P("20150107A.STT"), {Barra("A", "07/01/2015")});
  };
  const std::string intero = CodificaFileAggiornamento({Barra("A", "06/01/2015", "30")});

  prepara(intero);
  const std::string dopo = LeggiTutto(P("20150107A.STT"));
  EXPECT_TRUE(Juntamiento([](const std::string& nome) { return nome == "20150106A.STT"; }));
  EXPECT_EQ(Decifrato("20150102A.STT"), (std::vector<std::string>{"**JUNTA 20150102A.STT 20150105A.STT",
                                                                   Barra("A", "02/01/2015"), Barra("A", "05/01/2015")}));
  EXPECT_FALSE(std::filesystem::exists(P("20150105A.STT")));
  EXPECT_TRUE(LeggiTutto(P("20150106A.STT")) == intero);
  EXPECT_TRUE(LeggiTutto(P("20150107A.STT")) == dopo);
  EXPECT_TRUE(NelLog("Juntamiento: 20150106A.STT non unito (trattenuto dall'aggiornamento)"));

  prepara(intero.substr(0, intero.size() - 2));
  EXPECT_TRUE(Juntamiento());
  EXPECT_EQ(Decifrato("20150102A.STT"),
            (std::vector<std::string>{"**JUNTA 20150102A.STT 20150105A.STT 20150106A.STT 20150107A.STT",
                                      Barra("A", "02/01/2015"), Barra("A", "05/01/2015"), Barra("A", "06/01/2015", "30"),
                                      Barra("A", "07/01/2015")}));
  for (const char* n : {"20150105A.STT", "20150106A.STT", "20150107A.STT"}) EXPECT_FALSE(std::filesystem::exists(P(n)));
}

TEST_F(Junta, TroppiFileDelModulo) {
  for (int k = 0; k < 1002; ++k) ScriviTutto(P(std::to_string(20150000 + k) + "AB.STT"), "");
  EXPECT_TRUE(Juntamiento());
  EXPECT_TRUE(NelLog("Imposible juntar AB"));
  EXPECT_TRUE(std::filesystem::exists(P("20150000AB.STT")));
  EXPECT_TRUE(std::filesystem::exists(P("20151001AB.STT")));
}

TEST_F(Junta, TabellaDeiCodici) {
  Juntamiento();  // clears the table
  EXPECT_FALSE(ContaFileModulo("AB"));
  EXPECT_TRUE(ContaFileModulo("AB"));
  EXPECT_FALSE(ContaFileModulo("CD"));
  EXPECT_EQ(NumCodiciModulo(), 2);
  EXPECT_EQ(CodiciModulo()[1], "AB2");
  EXPECT_EQ(CodiciModulo()[2], "CD1");
  for (int k = 3; k <= 50; ++k) ContaFileModulo(std::string{static_cast<char>('a' + k / 26), static_cast<char>('a' + k % 26)});
  EXPECT_THROW(ContaFileModulo("ZZ"), Errore);
}

TEST_F(Junta, OrdinaRigheEChiaveData) {
  std::vector<std::string> t = {"z", "b", "a", "b", "*/X", "A"};
  OrdinaRighe(t, 1, 4);
  EXPECT_EQ(t, (std::vector<std::string>{"z", "*/X", "a", "b", "b", "A"}));
  // Many equal lines: no quadratic time, no deep recursion.
  std::vector<std::string> uguali(300000, "A,x,#-#20150102,1");
  uguali.push_back("0");
  OrdinaRighe(uguali, 0, static_cast<long>(uguali.size()) - 1);
  EXPECT_EQ(uguali.front(), "0");

  struct Caso {
    std::string riga, chiave;
  } casi[] = {
      {Barra("A", "02/01/2015"), "A,x,#-#20150102,1,2,0.5,10,100,0,10,10"},
      {"A,x,02/01/2015,1", "A,x,02/01/2015,1"},           // fewer than ten fields
      {"A,x,20150102,1,2,3,4,5,6,7", "A,x,20150102,1,2,3,4,5,6,7"},  // no "/"
  };
  for (const Caso& c : casi) {
    EXPECT_EQ(ChiaveData(c.riga), c.chiave);
    EXPECT_EQ(RipristinaData(ChiaveData(c.riga)), c.riga);
  }
}

}  // namespace
