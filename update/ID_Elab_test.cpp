// Tests of the binary intraday update files: the record walk, the two layouts, the two store
// options, a stop of the update run, and the refusal of bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/mInterfaccia.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "update/ID_Elab.h"

namespace fs = std::filesystem;

namespace {

class BarraMuta : public IBarraProgresso {
 public:
  void ImpostaValore(int) override {}
  void ImpostaColoreBarra(uint32_t) override {}
  void ImpostaColoreSfondo(uint32_t) override {}
};

std::string Testo(float v) {
  std::string s = std::to_string(v);
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    bool punto = s.back() == '.';
    s.pop_back();
    if (punto) break;
  }
  return s;
}

class IDElab : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().CartellaIntra = P("Intra");
    Stato().CartellaIntraTXT = P("IntraTXT");
    fs::create_directories(Stato().CartellaIntra);
    Stato().AggiornamentoInCorso = true;
    Stato().AggiornaFileMetastock = true;
    Stato().AggiornaFileASCII = true;
    Stato().PBCorrente = &barra_;
    Stato().PBTotale = 1e9f;
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    CartellaProva::TearDown();
  }

  // Writes the description as an update file and applies it.
  bool Applica(const std::vector<std::string>& righe, const std::string& nome = "A.HEX",
               std::string* inapplicabile = nullptr) {
    ScriviFileHEX(P(nome), righe);
    return Fai_Aggiornamento(P(nome), inapplicabile);
  }

  // Both stores as text: one line per MetaStock security with its bars, then every text file.
  std::string Archivi() const {
    std::string out;
    if (FolderExists(Stato().CartellaIntra))
      for (const auto& c : ElencaCartella(Stato().CartellaIntra)) {
        std::string cartella = Stato().CartellaIntra + "/" + c.nome;
        std::string master = LeggiTutto(cartella + "/MASTER");
        if (master.size() < LunghezzaMaster) continue;
        TestataMaster t = DecodificaTestataMaster(std::string_view(master).substr(0, LunghezzaMaster));
        for (int i = 1; i <= t.NumeroVoci; ++i) {
          RecordMaster r = DecodificaRecordMaster(std::string_view(master).substr(LunghezzaMaster * i, LunghezzaMaster));
          out += "MS " + c.nome + " " + Spazi(r.Simbolo) + "|" + Spazi(r.Nome) + " " + Testo(r.PrimaData) + "-" +
                 Testo(r.UltimaData) + ":";
          std::string dat = LeggiTutto(cartella + "/F" + std::to_string(r.NumeroFile) + ".DAT");
          for (size_t p = LunghezzaBarraID; p + LunghezzaBarraID <= dat.size(); p += LunghezzaBarraID) {
            i_d_d b = DecodificaIDD(std::string_view(dat).substr(p, LunghezzaBarraID));
            out += " " + Testo(b.Data) + "/" + Testo(b.Ora) + "/" + Testo(b.Apertura) + "/" + Testo(b.Massimo) + "/" +
                   Testo(b.Minimo) + "/" + Testo(b.Chiusura) + "/" + Testo(b.Volume);
          }
          out += "\n";
        }
      }
    if (FolderExists(Stato().CartellaIntraTXT))
      for (const auto& c : ElencaCartella(Stato().CartellaIntraTXT))
        for (const auto& f : ElencaCartella(Stato().CartellaIntraTXT + "/" + c.nome)) {
          std::string testo = LeggiTutto(Stato().CartellaIntraTXT + "/" + c.nome + "/" + f.nome);
          for (char& ch : testo)
            if (ch == '\t') ch = ' ';
          out += "TXT " + c.nome + "/" + f.nome + ":\n" + testo;
        }
    return out;
  }
  std::string ArchivioMS() const {
    std::string a = Archivi();
    return a.substr(0, a.find("TXT "));
  }
  std::string ArchivioTXT() const {
    std::string a = Archivi();
    size_t p = a.find("TXT ");
    return p == std::string::npos ? "" : a.substr(p);
  }

  BarraMuta barra_;
};

const std::vector<std::string> kBarreENI = {
    "BARRA;20150102;930;12.345;12.5;12.1;12.4;15300",
    "BARRA;20150102;931;12.4;12.6;12.3;12.5;900",
};
const std::string kMS_ENI =
    "MS 1 ENI|ENI SPA 1150102-1150102: 1150102/93000/12.345/12.5/12.1/12.4/15300 "
    "1150102/93100/12.4/12.6/12.3/12.5/900\n";
const std::string kTXT_ENI =
    "TXT 1/ENI SPA.txt:\n20150102 930 12.345 12.5 12.1 12.4 15300\r\n20150102 931 12.4 12.6 12.3 12.5 900\r\n";
const std::string kMS_FCA = "MS 1 FCA|FIAT 1150105-1150105: 1150105/100000/5/5/5/5/10\n";
const std::string kTXT_FCA = "TXT 1/FIAT.txt:\n20150105 1000 5 5 5 5 10\r\n";

std::vector<std::string> Unisci(std::vector<std::vector<std::string>> parti) {
  std::vector<std::string> out;
  for (auto& p : parti) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// Every kind of record between two blocks, and the ways a file ends.
TEST_F(IDElab, PercorsoDeiRecord) {
  const std::vector<std::string> eni = Unisci({{"TITOLO;ENI;ENI SPA;1"}, kBarreENI});
  const std::vector<std::string> fca = {"TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"};
  const std::string entrambi = kMS_ENI + kMS_FCA + kTXT_ENI + kTXT_FCA;
  struct Caso {
    const char* nome;
    std::vector<std::string> righe;
    bool risultato;
    std::string archivi;
    std::string log;    // a text the log must hold ("" for none)
    std::string danno;  // the start of why no run can apply the file ("" when it can)
  };
  const std::vector<Caso> casi = {
      {"vuoto", {}, true, "", "", ""},
      {"titolo vecchio", Unisci({{"VECCHIO;ENI;ENI SPA;1"}, kBarreENI}), true, kMS_ENI + kTXT_ENI, "", ""},
      {"tipo 0", eni, true, kMS_ENI + kTXT_ENI, "", ""},
      {"tipi 1 2 7 9 -1 e zero", Unisci({eni, {"TIPO1", "TIPO2", "TIPO7", "TESTATA;3291;9", "TESTATA;3291;-1", "ZERO"}, fca}),
       true, entrambi, "", ""},
      {"conta 0 e periodo 0",
       Unisci({{"TITOLO;X;X;1;0", "TITOLO;Y;Y;0"}, kBarreENI, fca}), true, kMS_FCA + kTXT_FCA, "", ""},
      // A damaged file: the records before the damage are applied, and the caller is told why
      // the rest can never be read.
      {"marcatore sconosciuto", Unisci({eni, {"TESTATA;1234;0"}, fca}), true, kMS_ENI + kTXT_ENI, "A.HEX: File non valido",
       "marcatore 1234 sconosciuto al byte "},
      {"coda corta", Unisci({eni, {"BYTE;DB0C00"}}), true, kMS_ENI + kTXT_ENI, "3 byte finali", ""},
      // A file whose end cuts its last record short is whole: the bars that are there are applied,
      // a cut title or maintenance record is passed over.
      {"ultimo blocco troncato", Unisci({eni, {"TAGLIA;1"}}), true,
       "MS 1 ENI|ENI SPA 1150102-1150102: 1150102/93000/12.345/12.5/12.1/12.4/15300\n"
       "TXT 1/ENI SPA.txt:\n20150102 930 12.345 12.5 12.1 12.4 15300\r\n",
       "dichiara 2 barre, il file ne contiene 1: applicate quelle presenti", ""},
      {"blocco senza barre intere", Unisci({eni, fca, {"TAGLIA;1"}}), true, kMS_ENI + kTXT_ENI,
       "dichiara 1 barre, il file ne contiene 0: applicate quelle presenti", ""},
      {"titolo troncato", Unisci({eni, {"TITOLO;FCA;FIAT;1;0", "TAGLIA;1"}}), true, kMS_ENI + kTXT_ENI,
       "troncato dalla fine del file (39 byte su 40), ignorato", ""},
      {"manutenzione troncata", Unisci({eni, {"DELET;ENI;ENI SPA;1", "TAGLIA;1"}}), true, kMS_ENI + kTXT_ENI,
       "troncato dalla fine del file (50 byte su 51), ignorato", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(Stato().CartellaIntra);
    fs::remove_all(Stato().CartellaIntraTXT);
    fs::remove(P("Programma.log"));
    fs::create_directories(Stato().CartellaIntra);
    std::string danno = "non vuoto";
    EXPECT_EQ(Applica(c.righe, "A.HEX", &danno), c.risultato);
    EXPECT_EQ(danno.rfind(c.danno, 0), 0u) << danno;
    EXPECT_EQ(danno.empty(), c.danno.empty()) << danno;
    EXPECT_EQ(Archivi(), c.archivi);
    if (!c.log.empty()) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
  }
}

// The old-style and the new layout of the same blocks give the same stores.
TEST_F(IDElab, DueFormatiStessiArchivi) {
  auto descrizione = [](const char* titolo) {
    std::vector<std::string> r;
    for (const char* s : {"ENI;ENI SPA", "FCA;FIAT", "ENI;ENI SPA"}) {
      r.push_back(std::string(titolo) + ";" + s + ";5");
      r.push_back(std::string("BARRA;2015010") + (r.size() < 3 ? "2" : "5") + ";1000;1;2;0.5;1.5;100");
    }
    r.push_back(std::string(titolo) + ";ENI;ENI SPA;5");
    r.insert(r.end(), {"BARRA;20150101;900;3;3;3;3;3", "BARRA;20150102;1000;4;4;4;4;4"});
    return r;
  };
  ASSERT_TRUE(Applica(descrizione("VECCHIO")));
  std::string vecchio = Archivi();
  fs::remove_all(Stato().CartellaIntra);
  fs::remove_all(Stato().CartellaIntraTXT);
  fs::create_directories(Stato().CartellaIntra);
  ASSERT_TRUE(Applica(descrizione("TITOLO")));
  EXPECT_EQ(Archivi(), vecchio);
  EXPECT_NE(vecchio.find("MS 5 ENI|ENI SPA 1150101-1150105: 1150101/90000/3/3/3/3/3 1150102/100000/4/4/4/4/4"),
            std::string::npos)
      << vecchio;
}

// A block that holds two bars of one minute leaves one bar of that minute in each store, the later
// of the two, whichever way the block is placed: into a new store, after the stored bars, ahead
// of them or merged with them (where the block's bar also replaces a stored one); in both layouts.
TEST_F(IDElab, DueBarreDelloStessoMinutoNelBloccoLascianoLUltima) {
  // "dhhmm:v" is a bar of day d of January 2015 at hh:mm whose prices and volume are all v.
  auto barre = [](std::initializer_list<const char*> b) {
    std::vector<std::string> r;
    for (std::string x : b) {
      const std::string v = x.substr(x.find(':') + 1);
      r.push_back("BARRA;2015010" + x.substr(0, 1) + ";" + x.substr(1, x.find(':') - 1) + ";" + v + ";" + v + ";" + v +
                  ";" + v + ";" + v);
    }
    return r;
  };
  // The stores as they must be: the same bars in both.
  auto archivi = [](std::initializer_list<const char*> b) {
    std::string ms, txt, prima, ultima;
    for (std::string x : b) {
      const std::string giorno = "115010" + x.substr(0, 1), ora = x.substr(1, x.find(':') - 1), v = x.substr(x.find(':') + 1);
      if (prima.empty()) prima = giorno;
      ultima = giorno;
      ms += " " + giorno + "/" + ora + "00/" + v + "/" + v + "/" + v + "/" + v + "/" + v;
      txt += "2015010" + x.substr(0, 1) + " " + ora + " " + v + " " + v + " " + v + " " + v + " " + v + "\r\n";
    }
    return "MS 1 ENI|ENI SPA " + prima + "-" + ultima + ":" + ms + "\n" + "TXT 1/ENI SPA.txt:\n" + txt;
  };
  struct Caso {
    const char* nome;
    std::vector<std::string> prima;  // a block applied before, when not empty
    std::vector<std::string> blocco;
    std::string archivi;
  };
  const std::vector<Caso> casi = {
      {"archivio nuovo", {}, barre({"2930:1", "2931:2", "2931:3", "2932:4"}), archivi({"2930:1", "2931:3", "2932:4"})},
      {"tre barre dello stesso minuto", {}, barre({"2931:2", "2931:3", "2931:5"}), archivi({"2931:5"})},
      {"in coda", barre({"2930:1", "2931:2"}), barre({"2932:6", "2932:7"}), archivi({"2930:1", "2931:2", "2932:7"})},
      {"in testa", barre({"2930:1", "2931:2"}), barre({"1900:8", "1900:9", "1901:5"}),
       archivi({"1900:9", "1901:5", "2930:1", "2931:2"})},
      {"in mezzo, sopra una barra memorizzata", barre({"2930:1", "2931:2", "2932:3"}), barre({"2931:6", "2931:7"}),
       archivi({"2930:1", "2931:7", "2932:3"})},
      {"in mezzo, tra le barre memorizzate", barre({"2930:1", "2935:2"}), barre({"2932:6", "2932:7", "2933:8"}),
       archivi({"2930:1", "2932:7", "2933:8", "2935:2"})},
  };
  for (const char* titolo : {"TITOLO", "VECCHIO"})
    for (const auto& c : casi) {
      SCOPED_TRACE(std::string(titolo) + " " + c.nome);
      fs::remove_all(Stato().CartellaIntra);
      fs::remove_all(Stato().CartellaIntraTXT);
      fs::create_directories(Stato().CartellaIntra);
      const std::string intestazione = std::string(titolo) + ";ENI;ENI SPA;1";
      if (!c.prima.empty()) {
        ASSERT_TRUE(Applica(Unisci({{intestazione}, c.prima}), "A.HEX"));
      }
      // The next block of the file is read where the block ends.
      ASSERT_TRUE(Applica(Unisci({{intestazione}, c.blocco, {"TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"}}),
                          "B.HEX"));
      EXPECT_EQ(Archivi(), c.archivi.substr(0, c.archivi.find("TXT ")) + kMS_FCA +
                               c.archivi.substr(c.archivi.find("TXT ")) + kTXT_FCA);
    }
}

// Each store changes exactly when its option is on; with both off the bars are passed over and the
// next record is still read.
TEST_F(IDElab, MatriceOpzioni) {
  const auto righe = Unisci({{"TITOLO;ENI;ENI SPA;1"}, kBarreENI, {"TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"}});
  for (bool ms : {false, true})
    for (bool txt : {false, true}) {
      SCOPED_TRACE(std::string("ms ") + (ms ? "si" : "no") + " txt " + (txt ? "si" : "no"));
      fs::remove_all(Stato().CartellaIntra);
      fs::remove_all(Stato().CartellaIntraTXT);
      fs::create_directories(Stato().CartellaIntra);
      Stato().AggiornaFileMetastock = ms;
      Stato().AggiornaFileASCII = txt;
      EXPECT_TRUE(Applica(righe));
      EXPECT_EQ(ArchivioMS(), ms ? kMS_ENI + kMS_FCA : "");
      EXPECT_EQ(ArchivioTXT(), txt ? kTXT_ENI + kTXT_FCA : "");
    }
}

// A stop during a yield finishes the current block and reads no further record; the file stays
// as it was, for the next run.
TEST_F(IDElab, InterruzioneTieneIlFile) {
  ImpostaCedi([] { Stato().AggiornamentoInCorso = false; });
  const auto righe = Unisci({{"TITOLO;ENI;ENI SPA;1"}, kBarreENI, {"TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"}});
  ScriviFileHEX(P("A.HEX"), righe);
  const std::string prima = LeggiTutto(P("A.HEX"));
  EXPECT_TRUE(Fai_Aggiornamento(P("A.HEX")));
  EXPECT_FALSE(Stato().AggiornamentoInCorso);
  EXPECT_EQ(Archivi(), kMS_ENI + kTXT_ENI);
  EXPECT_EQ(LeggiTutto(P("A.HEX")), prima);
}

// Split, name change, deletion and day removal act on both stores; a second application of the
// same split changes nothing.
TEST_F(IDElab, Manutenzioni) {
  const std::vector<std::string> base = {"TITOLO;ENI;ENI SPA;1", "BARRA;20150102;930;12.3;12.5;12.1;12.4;15300",
                                         "BARRA;20150102;931;12.4;12.6;12.3;12.5;900",
                                         "BARRA;20150105;930;20;20;20;20;100"};
  struct Caso {
    const char* nome;
    std::vector<std::string> righe;
    std::string archivi;
    std::string log;
  };
  const std::vector<Caso> casi = {
      {"split",
       {"SPLIT;ENI;ENI SPA;1;20150102;0.5;6", "SPLIT;ENI;ENI SPA;1;20150102;0.5;6"},
       "MS 1 ENI|ENI SPA 1150102-1150105: 1150102/93000/6.15/6.25/6.05/6.2/30600 "
       "1150102/93100/6.2/6.3/6.15/6/1800 1150105/93000/20/20/20/20/100\n"
       "TXT 1/ENI SPA.txt:\n20150102 930 6.15 6.25 6.05 6.2 30600\r\n20150102 931 6.2 6.3 6.15 6 1800\r\n"
       "20150105 930 20 20 20 20 100\r\n",
       "HH_Split: ENI            already splitted."},
      {"cnome",
       {"CNOME;ENI;ENI SPA;1;ENX;ENI NUOVA;5"},
       "MS 1 ENX|ENI NUOVA 1150102-1150105: 1150102/93000/12.3/12.5/12.1/12.4/15300 "
       "1150102/93100/12.4/12.6/12.3/12.5/900 1150105/93000/20/20/20/20/100\n"
       "TXT 1/ENI NUOVA.txt:\n20150102 930 12.3 12.5 12.1 12.4 15300\r\n20150102 931 12.4 12.6 12.3 12.5 900\r\n"
       "20150105 930 20 20 20 20 100\r\n",
       "HH_Cnome CTICK: ENI --> ENX"},
      {"delet", {"DELET;ENI;ENI SPA;1"}, "", "Deleted ENI"},
      // Names that differ only in blanks name the same text file, which must survive.
      {"cnome sullo stesso file", {"CNOME;ENI;ENI SPA;1;ENI; ENI SPA"}, "=", "HH_Cnome CTICK: ENI Already done"},
      {"togli",
       {"TOGLI;eni;ENI SPA;1;20150102"},
       "MS 1 ENI|ENI SPA 1150105-1150105: 1150105/93000/20/20/20/20/100\n"
       "TXT 1/ENI SPA.txt:\n20150105 930 20 20 20 20 100\r\n",
       "HH_Togli: Deleted Metastock data from eni  1150102  2"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(Stato().CartellaIntra);
    fs::remove_all(Stato().CartellaIntraTXT);
    fs::remove(P("Programma.log"));
    fs::create_directories(Stato().CartellaIntra);
    ASSERT_TRUE(Applica(base));
    const std::string dopoBase = Archivi();
    EXPECT_TRUE(Applica(c.righe, "B.HEX"));
    EXPECT_EQ(Archivi(), c.archivi == "=" ? dopoBase : c.archivi);
    EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
  }
}

// Bad input: a lower-case symbol finds the security stored in upper case; a name that cannot be a
// file name is passed over by the text store alone; a security that cannot be added is dropped.
// A run cut short between making an interval folder and its MASTER leaves the folder without one;
// the next run gives it its MASTER and every security its own data file.
TEST_F(IDElab, CartellaSenzaMasterDaUnaCorsaInterrotta) {
  fs::create_directories(Stato().CartellaIntra + "/1");
  ASSERT_TRUE(Applica(Unisci({{"TITOLO;ENI;ENI SPA;1"}, kBarreENI, {"TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"}})));
  EXPECT_EQ(Archivi(), kMS_ENI + kMS_FCA + kTXT_ENI + kTXT_FCA);
}

TEST_F(IDElab, IngressoCattivo) {
  const auto eni = Unisci({{"TITOLO;ENI;ENI SPA;1"}, kBarreENI});
  ASSERT_TRUE(Applica(Unisci({{"TITOLO;eni;ENI SPA;1", "BARRA;20150101;930;1;1;1;1;1"}, eni,
                              {"TITOLO;eni;ENI SPA;1", "BARRA;20150105;930;1;1;1;1;1"}})));
  std::string ms = ArchivioMS();
  EXPECT_EQ(std::count(ms.begin(), ms.end(), '\n'), 1) << ms;

  const std::string testiPrima = ArchivioTXT();
  const std::string msTitan = "MS 1 TIT|TITAN 1150105-1150105: 1150105/100000/5/5/5/5/10\n";
  const std::string txtTitan = "TXT 1/TITAN.txt:\n20150105 1000 5 5 5 5 10\r\n";
  for (const char* nome : {"../fuori", "a/b", "a\\b"}) {
    SCOPED_TRACE(nome);
    Stato().ScartiFileCorrente = 0;
    // A name that can never be a file name of the text store: that store passes its records over,
    // the MetaStock store takes them and the file is applied in part; the file is no damage, and
    // it holds back nothing after it.
    std::string danno = "non vuoto";
    EXPECT_TRUE(Applica({"TITOLO;NEW;" + std::string(nome) + ";1", "BARRA;20150106;930;1;1;1;1;1", "TITOLO;TIT;TITAN;1",
                         "BARRA;20150105;1000;5;5;5;5;10"},
                        "A.HEX", &danno));
    EXPECT_EQ(danno, "");
    EXPECT_GT(Stato().ScartiFileCorrente, 0);
    const std::string dopo = Archivi();
    EXPECT_NE(dopo.find("MS 1 NEW|"), std::string::npos) << dopo;
    EXPECT_NE(dopo.find(msTitan), std::string::npos) << dopo;
    EXPECT_EQ(ArchivioTXT(), testiPrima + txtTitan);
    const std::string riga = "HH_Aggiorna_Old: " + std::string(nome) +
                             " (NEW) non valido come nome di file: record non applicato all'archivio ASCII";
    EXPECT_NE(Log().find(riga), std::string::npos) << riga;
    // A maintenance record of such a name: the MetaStock store deletes the security, the text
    // store touches no file.
    EXPECT_TRUE(Applica({"DELET;ENI;" + std::string(nome) + ";1"}));
    EXPECT_EQ(Archivi().find("MS 1 ENI|"), std::string::npos) << Archivi();
    EXPECT_EQ(ArchivioTXT(), testiPrima + txtTitan);
  }
  EXPECT_FALSE(fs::exists(P("fuori.txt")));
  EXPECT_FALSE(fs::exists(P("IntraTXT/fuori.txt")));

  // A full interval folder whose overflow folder cannot be made: the security's block is read
  // and dropped with a log line, and the block after it is applied.
  fs::create_directories(P("Intra/2"));
  std::string pieno(LunghezzaMaster, '\0');
  pieno[2] = static_cast<char>(255);
  ScriviTutto(P("Intra/2/MASTER"), pieno);
  ScriviTutto(P("Intra/2_1"), "un file, non una cartella");
  std::string prima = Archivi();
  EXPECT_TRUE(Applica({"TITOLO;NEW;NUOVO;2", "BARRA;20150106;930;1;1;1;1;1", "BARRA;20150106;1015;1;1;1;1;1",
                       "TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"}));
  const std::string dopo = Archivi();
  EXPECT_EQ(dopo.find("NUOVO"), std::string::npos) << dopo;
  EXPECT_NE(dopo.find("MS 1 FCA|FIAT 1150105-1150105: 1150105/100000/5/5/5/5/10\n"), std::string::npos) << dopo;
  EXPECT_NE(dopo.find("TXT 1/FIAT.txt:\n20150105 1000 5 5 5 5 10\r\n"), std::string::npos) << dopo;
  EXPECT_EQ(dopo.size(), prima.size() + std::string("MS 1 FCA|FIAT 1150105-1150105: 1150105/100000/5/5/5/5/10\n"
                                                    "TXT 1/FIAT.txt:\n20150105 1000 5 5 5 5 10\r\n").size());
  EXPECT_NE(Log().find("impossibile aggiungere NUOVO (NEW)"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Blocco scartato: NUOVO (NEW), 2 barre dal 06/01/2015 09:30:00 al 06/01/2015 10:15:00: "
                       "titolo non aggiungibile all'archivio intraday"),
            std::string::npos)
      << Log();
}

// A file written by the fixture tool from its description gives exactly its bars in both stores.
TEST_F(IDElab, FileDelloStrumento) {
  std::vector<std::string> righe = {"# due titoli, due intervalli", "VECCHIO;ENI;ENI SPA;15"};
  std::string attesoTXT;
  for (int m = 0; m < 40; ++m) {
    std::string ora = std::to_string(9 + m / 4) + (m % 4 == 0 ? "00" : std::to_string(m % 4 * 15));
    std::string prezzo = std::to_string(10 + m) + ".25";
    righe.push_back("BARRA;20150203;" + ora + ";" + prezzo + ";" + prezzo + ";" + prezzo + ";" + prezzo + ";" +
                    std::to_string(100 * m));
    attesoTXT += "20150203 " + ora + " " + prezzo + " " + prezzo + " " + prezzo + " " + prezzo + " " +
                 std::to_string(100 * m) + "\r\n";
  }
  righe.insert(righe.end(), {"TITOLO;FCA;FIAT;60", "BARRA;20150203;1000;5;6;4;5.5;7"});
  // Back to the first interval: its index, kept with the change of the first block, takes the
  // third block.
  righe.insert(righe.end(), {"TITOLO;ENI;ENI SPA;15", "BARRA;20150204;900;1;1;1;1;1"});
  attesoTXT += "20150204 900 1 1 1 1 1\r\n";
  ASSERT_TRUE(Applica(righe));
  const std::string txt = ArchivioTXT();
  EXPECT_EQ(txt, "TXT 15/ENI SPA.txt:\n" + attesoTXT + "TXT 60/FIAT.txt:\n20150203 1000 5 6 4 5.5 7\r\n");
  const std::string ms = ArchivioMS();
  EXPECT_NE(ms.find("MS 60 FCA|FIAT 1150203-1150203: 1150203/100000/5/6/4/5.5/7\n"), std::string::npos) << ms;
  EXPECT_NE(ms.find("MS 15 ENI|ENI SPA 1150203-1150204: 1150203/90000/10.25/"), std::string::npos) << ms;
  EXPECT_NE(ms.find(" 1150203/184500/49.25/49.25/49.25/49.25/3900 1150204/90000/1/1/1/1/1\n"), std::string::npos) << ms;
}

namespace {

// A block of n one-minute bars from the given day on (1,440 a day), all of close c.
std::string Blocco(const std::string& simbolo, int primoGiorno, int n, float c) {
  std::vector<i_d_d> barre(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    i_d_d& b = barre[static_cast<size_t>(i)];
    b.Data = static_cast<float>(primoGiorno + i / 1440);
    b.Ora = static_cast<float>((i % 1440 / 60 * 100 + i % 60) * 100);
    b.Apertura = b.Massimo = b.Minimo = b.Chiusura = c;
    b.Volume = 1;
  }
  return BloccoHEX(simbolo, "TITOLO " + simbolo, 1, barre, false);
}

}  // namespace

// The securities of an interval spread over its base folder and an overflow folder: every index
// the walk passes stays in memory for the whole file, so the blocks of one file that go back and
// forth between the folders add each new security once and lose no change.
TEST_F(IDElab, CartelleDiTroppoPienoNelloStessoFile) {
  std::string d = "cartella 1\n";
  for (int i = 1; i <= 255; ++i) d += "titolo S" + std::to_string(i) + " lung=32 base=1\n";
  CreaFixtureMS(Stato().CartellaIntra, d);
  Stato().AggiornaFileASCII = false;
  const auto barra = [](const char* giorno) { return "BARRA;" + std::string(giorno) + ";930;1;1;1;1;1"; };
  ASSERT_TRUE(Applica({"TITOLO;NUOVO1;NUOVO 1;1", barra("20150105"), "TITOLO;S7;TITOLO 7;1", barra("20150105"),
                       "TITOLO;NUOVO1;NUOVO 1;1", barra("20150106"), "TITOLO;NUOVO2;NUOVO 2;1", barra("20150105"),
                       "TITOLO;S7;TITOLO 7;1", barra("20150106")}));
  const std::string ms = ArchivioMS();
  EXPECT_NE(ms.find("MS 1 S7|S7 1150105-1150106: 1150105/93000/1/1/1/1/1 1150106/93000/1/1/1/1/1\n"),
            std::string::npos) << ms;
  EXPECT_NE(ms.find("MS 1_1 NUOVO1|NUOVO 1 1150105-1150106: 1150105/93000/1/1/1/1/1 1150106/93000/1/1/1/1/1\n"
                    "MS 1_1 NUOVO2|NUOVO 2 1150105-1150105: 1150105/93000/1/1/1/1/1\n"),
            std::string::npos) << ms;
  EXPECT_EQ(DecodificaTestataMaster(LeggiTutto(P("Intra/1_1/MASTER"))).NumeroVoci, 2);
  int passi = 0;
  for (const auto& r : RigheLog()) passi += r.rfind("Passo alla cartella successiva: ", 0) == 0;
  EXPECT_EQ(passi, 2);  // the walks of the second NUOVO1 block and of the NUOVO2 block
}

// An interval whose folder cannot be made: its blocks are dropped with a log line, nothing of
// them goes to the folder of another interval that the previous block left current, and the
// blocks after them are applied.
TEST_F(IDElab, CartellaDiIntervalloImpossibile) {
  ScriviTutto(P("Intra/5"), "un file, non una cartella");
  Stato().AggiornaFileASCII = false;
  EXPECT_TRUE(Applica({"TITOLO;ENI;ENI SPA;1", "BARRA;20150102;930;1;1;1;1;1", "TITOLO;FCA;FIAT;5",
                       "BARRA;20150105;1000;5;5;5;5;10", "TITOLO;ENI;ENI SPA;1", "BARRA;20150105;930;2;2;2;2;2"}));
  EXPECT_EQ(ArchivioMS(), "MS 1 ENI|ENI SPA 1150102-1150105: 1150102/93000/1/1/1/1/1 1150105/93000/2/2/2/2/2\n");
  EXPECT_NE(Log().find("ID_TIT_Aggiungi: nessuna cartella dell'intervallo 5 per FCA"), std::string::npos) << Log();
  EXPECT_NE(Log().find("impossibile aggiungere FIAT (FCA)"), std::string::npos);
  EXPECT_NE(Log().find("Blocco scartato: FIAT (FCA), 1 barre dal 05/01/2015 10:00:00 al 05/01/2015 10:00:00"),
            std::string::npos);
}

// The record cap through the whole file: a block that brings a security to exactly 65,499
// records makes room by its oldest month and is placed; a block that can never fit is read and
// dropped with a log line, the rest of the file applied; a security whose every record falls in
// the months dropped is emptied and takes the block.
TEST_F(IDElab, LimiteDeiRecordAlConfine) {
  Stato().AggiornaFileASCII = false;
  auto applica = [&](const std::string& byte) {
    ScriviTutto(P("L.HEX"), byte);
    return Fai_Aggiornamento(P("L.HEX"));
  };
  // 40,000 January bars and 25,098 February bars: 65,099 as the header's count.
  ASSERT_TRUE(applica(Blocco("A", 1150101, 40000, 1) + Blocco("A", 1150201, 25098, 2)));
  const std::string dat = P("Intra/1/F1.DAT");
  ASSERT_EQ(ID_TIT_NumeroRecord(dat), 65099);
  ASSERT_TRUE(applica(Blocco("A", 1150301, 400, 3)));  // 65,099 + 400 = 65,499
  EXPECT_EQ(ID_TIT_NumeroRecord(dat), 25098 + 400 + 1);
  EXPECT_EQ(ID_TIT_LeggiPrimoDato(dat).Data, 1150201.0f);
  EXPECT_EQ(ID_TIT_LeggiUltimoDato(dat).Chiusura, 3.0f);
  EXPECT_NE(ArchivioMS().find("MS 1 A|TITOLO A 1150201-1150301:"), std::string::npos);

  // A block that can never fit, and an ordinary block of another security after it.
  const std::string prima = ArchivioMS();
  EXPECT_TRUE(applica(Blocco("A", 1150401, 65499, 4) + Blocco("C", 1150402, 3, 7)));
  const std::string dopo = ArchivioMS();
  EXPECT_EQ(dopo.substr(0, prima.size()), prima);
  EXPECT_EQ(dopo.find("1150401/"), std::string::npos);
  EXPECT_NE(dopo.find("MS 1 C|TITOLO C 1150402-1150402: 1150402/0/7/7/7/7/1 1150402/100/7/7/7/7/1 1150402/200/7/7/7/7/1\n"),
            std::string::npos)
      << dopo;
  EXPECT_NE(Log().find("Blocco scartato: TITOLO A (A), 65499 barre dal 01/04/2015 00:00:00 al 16/05/2015 11:38:00: "
                       "oltre il limite di 65498 barre"),
            std::string::npos)
      << Log();

  // One month only, and a block that needs room: the month goes, the file takes the block.
  ASSERT_TRUE(applica(Blocco("B", 1150501, 65000, 5)));
  EXPECT_TRUE(applica(Blocco("B", 1150601, 600, 6)));
  const std::string datB = P("Intra/1/F3.DAT");
  EXPECT_EQ(ID_TIT_NumeroRecord(datB), 601);
  EXPECT_EQ(ID_TIT_LeggiPrimoDato(datB).Data, 1150601.0f);
  EXPECT_NE(ArchivioMS().find("MS 1 B|TITOLO B 1150601-1150601:"), std::string::npos);
}

// A security at the record cap whose first bar has no month: its data file is kept aside under a
// new name, both names go to the log, the security starts again with the new block, and the
// files after it apply.
TEST_F(IDElab, PrimaDataDanneggiataAlLimite) {
  Stato().AggiornaFileASCII = false;
  auto applica = [&](const std::string& byte) {
    ScriviTutto(P("L.HEX"), byte);
    return Fai_Aggiornamento(P("L.HEX"));
  };
  // The first bar's date, 2015-00-01, has no month.
  std::string danneggiato = Blocco("A", 1150001, 1, 9) + Blocco("A", 1150201, 65097, 2);
  ASSERT_TRUE(applica(danneggiato));
  const std::string dat = P("Intra/1/F1.DAT");
  const std::string prima = LeggiTutto(dat);
  ASSERT_TRUE(applica(Blocco("A", 1150301, 400, 3)));
  EXPECT_TRUE(LeggiTutto(dat + ".danneggiato") == prima);
  EXPECT_EQ(ID_TIT_NumeroRecord(dat), 401);
  EXPECT_EQ(ID_TIT_LeggiPrimoDato(dat).Data, 1150301.0f);
  EXPECT_NE(ArchivioMS().find("MS 1 A|TITOLO A 1150301-1150301:"), std::string::npos);
  EXPECT_NE(Log().find("ERRORE: Data iniziale sguarrata per TITOLO A         - Impossibile eliminare il mese: 1150001"),
            std::string::npos);
  EXPECT_NE(Log().find("ID_TIT_EliminaMese: " + dat + " conservato come " + dat + ".danneggiato"), std::string::npos);
  EXPECT_TRUE(applica(Blocco("A", 1150302, 10, 4)));
  EXPECT_EQ(ID_TIT_NumeroRecord(dat), 411);
}
