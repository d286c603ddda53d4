// Database housekeeping: which files the cleaning removes where, the intraday root check with and
// without a waiting binary update file, and the field lists.
#include "database/mDatabase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/Domande.h"
#include "services/Stato.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

class Pulizia : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    radice_ = P("db");
    Stato().TCartella = radice_;
  }
  bool C(const std::string& n) const { return fs::exists(radice_ + "/" + n); }
  std::string radice_;
};

class DomandeContate : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& t, const std::string& testo) override {
    domande.push_back(t + "|" + testo);
    return risposta;
  }
  void Messaggio(const std::string&, const std::string&, IconaMessaggio) override {}
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> domande;
  bool risposta = true;
};

TEST_F(Pulizia, EliminaFileTempo) {
  for (const char* n : {"EMASTER", "XMASTER", "MASTER.TMP", "A/MASTER", "A/master.tmp", "A/EMASTER", "A/EMASTER.TMP",
                        "A/xmaster", "A/XMASTER.TMP", "A/~MSFL.INX", "A/~MSFL.LCK", "A/~MSFL.SEC", "A/~MSFL.USR",
                        "A/F1.DAT", "B/C/MASTER.TMP", "B/C/XMASTER"})
    ScriviTutto(radice_ + "/" + n, n);
  fs::create_directories(radice_ + "/B/EMASTER");  // a folder of that name stays
  std::string cartella;
  ASSERT_TRUE(EliminaFileTempo(cartella));
  EXPECT_EQ(cartella, radice_);
  // The work folder itself is left alone.
  EXPECT_TRUE(C("EMASTER") && C("XMASTER") && C("MASTER.TMP"));
  for (const char* n : {"A/master.tmp", "A/EMASTER", "A/EMASTER.TMP", "A/xmaster", "A/XMASTER.TMP", "A/~MSFL.INX",
                        "A/~MSFL.LCK", "A/~MSFL.SEC", "A/~MSFL.USR", "B/C/MASTER.TMP", "B/C/XMASTER"})
    EXPECT_FALSE(C(n)) << n;
  EXPECT_TRUE(C("A/MASTER") && C("A/F1.DAT") && C("B/EMASTER"));
  EXPECT_EQ(LeggiTutto(radice_ + "/B/C/MASTER"), "B/C/MASTER.TMP");
  std::string log = Log();
  EXPECT_NE(log.find("Cancellato " + radice_ + "/A/master.tmp"), std::string::npos);
  EXPECT_NE(log.find("Cancellato " + radice_ + "/A/xmaster"), std::string::npos);
  EXPECT_NE(log.find("Rinominato " + radice_ + "/B/C/MASTER.TMP"), std::string::npos);
  EXPECT_EQ(log.find("MSFL"), std::string::npos);

  std::string assente = P("non-esiste");
  EXPECT_FALSE(EliminaFileTempo(assente));
}

TEST_F(Pulizia, ControllaIntraday) {
  DomandeContate domande;
  ImpostaDomande(&domande);
  const std::string intra = radice_ + "/Intra";
  // Missing root, no binary update file waiting: no question.
  EXPECT_FALSE(ControllaIntraday(intra));
  EXPECT_TRUE(domande.domande.empty());
  // A waiting file while the work folder itself is gone (its disk not mounted): nothing is made
  // in its place, nothing asked, and the cause names the folder.
  ScriviTutto(P("20240105.hex"), "");
  fs::remove_all(radice_);
  EsitoSistema esito;
  domande.risposta = true;
  EXPECT_FALSE(ControllaIntraday(intra, &esito));
  EXPECT_TRUE(domande.domande.empty());
  EXPECT_FALSE(fs::exists(radice_));
  EXPECT_EQ(esito.codice, ENOENT);
  EXPECT_NE(esito.descrizione.find(radice_), std::string::npos) << esito.descrizione;
  // A waiting file in a work folder that is there: asked; No leaves it missing, Yes creates it.
  fs::create_directories(radice_);
  domande.risposta = false;
  EXPECT_FALSE(ControllaIntraday(intra));
  ASSERT_EQ(domande.domande.size(), 1u);
  EXPECT_EQ(domande.domande[0], "Intraday|" + intra + ": Cartella inesistente, vuoi crearla?");
  domande.risposta = true;
  EXPECT_TRUE(ControllaIntraday(intra));
  EXPECT_TRUE(fs::is_directory(intra));
  // Present: F0 files leave the eight interval folders only.
  for (const char* d : {"1", "5", "15", "20", "30", "40", "45", "60", "10", "1_1"}) {
    ScriviTutto(intra + "/" + d + "/F0.DAT", "x");
    ScriviTutto(intra + "/" + d + "/f0.dop", "x");
    ScriviTutto(intra + "/" + d + "/F1.DAT", "x");
  }
  EXPECT_TRUE(ControllaIntraday(intra));
  for (const char* d : {"1", "5", "15", "20", "30", "40", "45", "60"}) {
    EXPECT_FALSE(fs::exists(intra + "/" + d + "/F0.DAT")) << d;
    EXPECT_FALSE(fs::exists(intra + "/" + d + "/f0.dop")) << d;
    EXPECT_TRUE(fs::exists(intra + "/" + d + "/F1.DAT")) << d;
  }
  EXPECT_TRUE(fs::exists(intra + "/10/F0.DAT") && fs::exists(intra + "/1_1/F0.DAT"));
  ImpostaDomande(nullptr);
}

TEST_F(Pulizia, CreaFileDOP) {
  CreaFileDOP(P("F1.DOP"));
  EXPECT_EQ(LeggiTutto(P("F1.DOP")),
            "\"DATE\",0,0\r\n\"OPEN\",5,5\r\n\"HIGH\",5,5\r\n\"LOW\",5,5\r\n\"CLOSE\",5,5\r\n\"VOL\",0,0\r\n\"OI\",0,0\r\n");
  CreaFileDOP(P("F1.DOP"), true);
  EXPECT_EQ(LeggiTutto(P("F1.DOP")).substr(0, 24), "\"DATE\",0,0\r\n\"TIME\",0,0\r\n");
  EXPECT_ANY_THROW(CreaFileDOP(P("manca/F1.DOP")));
}

}  // namespace
