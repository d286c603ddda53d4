// Tests of the merge of a module's text update files.
#include <gtest/gtest.h>

#include <filesystem>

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
  std::vector<std::string> Decifrato(const std::string& nome) {
    LettoreRighe l(P(nome));
    std::vector<std::string> righe;
    std::string r;
    while (l.Leggi(r)) righe.push_back(DecodeF(r));
    return righe;
  }
  bool NelLog(const std::string& testo) const { return Log().find(testo) != std::string::npos; }
  FinestraRegistrata finestra;
};

std::string Barra(const std::string& ticker, const std::string& data, const std::string& chiusura = "10") {
  return ticker + ",x," + data + ",1,2,0.5," + chiusura + ",100,0," + chiusura;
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
  Juntamiento();
  EXPECT_EQ(Decifrato("AB.STT"),
            (std::vector<std::string>{"*/CHECK/*,DIR", Barra("A", "31/12/2014"), Barra("X", "02/01/2015"),
                                      "*/SPLIT/*X,D,05/01/2015,2,5,", Barra("A", "02/01/2015", "1"),
                                      Barra("A", "02/01/2015", "2"), Barra("A", "05/01/2015"),
                                      Barra("B", "05/01/2015"), Barra("X", "05/01/2015"),
                                      "*/DELET/*B,D,DIR", "*/INSER/*B,Nome,D,05/01/2015,DIR,"}));
  EXPECT_FALSE(std::filesystem::exists(P("20150101AAB.STT")));
  EXPECT_FALSE(std::filesystem::exists(P("20150102Aab.stt")));
  EXPECT_FALSE(std::filesystem::exists(P("20150103AAB.STL")));
  EXPECT_FALSE(std::filesystem::exists(P("AB.STT_")));
  EXPECT_TRUE(std::filesystem::exists(P("20150101ACD.STT")));  // one file only: not merged
  EXPECT_EQ(finestra.elencoFile, (std::vector<std::string>{"20150101ACD\tEOD", "AB\tEOD"}));
  EXPECT_TRUE(NelLog("Juntamiento del modulo AB: 0 Secondi"));
  EXPECT_TRUE(NelLog("Fine del juntamiento: 0 Secondi"));
}

TEST_F(Junta, UnFileUnitoPrecedenteVieneLettoPerPrimo) {
  ScriviFileAggiornamento(P("AB.STT"), {Barra("A", "05/01/2015", "1"), "*/CHECK/*,DIR"});
  ScriviFileAggiornamento(P("20150107AAB.STT"), {Barra("A", "05/01/2015", "2"), Barra("A", "02/01/2015")});
  ScriviFileAggiornamento(P("X.STT"), {"corto"});  // fewer than 8 characters: not counted
  Juntamiento();
  EXPECT_EQ(Decifrato("AB.STT"), (std::vector<std::string>{Barra("A", "05/01/2015", "1"), "*/CHECK/*,DIR",
                                                            Barra("A", "02/01/2015"),
                                                            Barra("A", "05/01/2015", "2")}));
  EXPECT_FALSE(std::filesystem::exists(P("20150107AAB.STT")));
  EXPECT_TRUE(std::filesystem::exists(P("X.STT")));
}

TEST_F(Junta, UnFallimentoLasciaTuttoComEra) {
  // A source line that enciphers to a lone CR stays one line through the merge.
  const std::string cr = {static_cast<char>('\r' ^ Chiave[0]), 'q'};
  ScriviFileAggiornamento(P("20150101AAB.STT"), {cr, "b"});
  ScriviFileAggiornamento(P("20150102AAB.STT"), {"a"});
  EXPECT_TRUE(JuntaModulo("AB"));
  EXPECT_EQ(Decifrato("AB.STT"), (std::vector<std::string>{cr, "a", "b"}));

  // Deciphering fails: nothing is changed, no partial output stays.
  ScriviFileAggiornamento(P("20150103AAB.STT"), {"c"});
  const std::string unito = LeggiTutto(P("AB.STT"));
  const std::string sorgente = LeggiTutto(P("20150103AAB.STT"));
  Stato().ChiaveCodifica.clear();
  EXPECT_FALSE(JuntaModulo("AB"));
  EXPECT_TRUE(NelLog("Imposible juntar AB"));
  EXPECT_EQ(LeggiTutto(P("AB.STT")), unito);
  EXPECT_EQ(LeggiTutto(P("20150103AAB.STT")), sorgente);
  EXPECT_FALSE(std::filesystem::exists(P("AB.STT_")));
}

TEST_F(Junta, TroppiFileDelModulo) {
  for (int k = 0; k < 1002; ++k) ScriviTutto(P("2015" + std::to_string(10000 + k) + "AB.STT"), "");
  Juntamiento();
  EXPECT_TRUE(NelLog("Imposible juntar AB"));
  EXPECT_FALSE(std::filesystem::exists(P("AB.STT")));
  EXPECT_TRUE(std::filesystem::exists(P("201510000AB.STT")));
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
      {Barra("A", "02/01/2015"), "A,x,#-#20150102,1,2,0.5,10,100,0,10"},
      {"A,x,02/01/2015,1", "A,x,02/01/2015,1"},           // fewer than ten fields
      {"A,x,20150102,1,2,3,4,5,6,7", "A,x,20150102,1,2,3,4,5,6,7"},  // no "/"
  };
  for (const Caso& c : casi) {
    EXPECT_EQ(ChiaveData(c.riga), c.chiave);
    EXPECT_EQ(RipristinaData(ChiaveData(c.riga)), c.riga);
  }
}

}  // namespace
