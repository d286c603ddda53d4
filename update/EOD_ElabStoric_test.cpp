// Tests of the end-of-day bar import: the buffer, the choice between placing bars one by one and
// the merging rewrite, the merge itself, and whole update files applied to a fixture database.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "database/EOD_Master.h"
#include "platform/Eventi.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/EOD_Elab.h"
#include "update/EOD_ElabStoric.h"

namespace fs = std::filesystem;

namespace {

const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

// yyyymmdd as a MetaStock date.
float D(int aaaammgg) { return static_cast<float>(aaaammgg - 19000000); }

struct Barra {
  float data, chiusura;
  bool operator==(const Barra&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Barra& b) {
  return o << static_cast<long>(b.data) << ":" << b.chiusura;
}

class Import : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().ChiaveCodifica = Chiave;
    Stato().AggiornamentoInCorso = true;
    Stato().UseCloseValue = 0;
    ImpostaFinestra(&finestra);
    AGGIO_AzzeraBarre();
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    ImpostaOrologio(nullptr);
    SvuotaDatabase();
    CartellaProva::TearDown();
  }
  void Database(const std::string& descrizione) {
    CreaFixtureMS(cartella_, descrizione);
    ASSERT_TRUE(LeggiTuttiMasters());
  }
  int32_t Cartella(const std::string& nome) const {
    for (int32_t m = 1; m <= NumCartelle(); ++m)
      if (Cartelle()[m].Nome == nome) return m;
    return 0;
  }
  RecordMaster& Voce(const std::string& cartella, const std::string& simbolo) {
    int32_t m = Cartella(cartella);
    return Cartelle()[m].Voci.at(EOD_RicercaTit(m, simbolo));
  }
  std::string PercorsoDat(const std::string& cartella, const std::string& simbolo) {
    return Cartelle()[Cartella(cartella)].Percorso + "F" + std::to_string(Voce(cartella, simbolo).NumeroFile) + ".DAT";
  }
  // The bars of a data file (date and close), checking that the header counts exactly them.
  std::vector<Barra> Barre_(const std::string& cartella, const std::string& simbolo) {
    std::string b = LeggiTutto(PercorsoDat(cartella, simbolo));
    EXPECT_EQ(b.size() % 28, 0u);
    EXPECT_EQ(LongDaWord(LeggiI16(b, 2)), static_cast<int32_t>(b.size() / 28)) << simbolo;
    std::vector<Barra> r;
    for (size_t p = 28; p + 28 <= b.size(); p += 28) {
      RecordBarra x = DecodificaRecordBarra(std::string_view(b).substr(p, 28));
      r.push_back({x.Data, x.Chiusura});
    }
    return r;
  }
  void Buffer(const std::vector<Barra>& barre, const std::string& ticker = "A") {
    AGGIO_AzzeraBarre();
    for (const Barra& b : barre) {
      RecordTick t;
      t.Ticker = ticker;
      t.Data = b.data;
      t.Apertura = t.Massimo = t.Minimo = t.Chiusura = b.chiusura;
      AGGIO_AccodaBarra(t);
    }
  }
  size_t RigheCon(const std::string& testo) const {
    size_t n = 0;
    for (const std::string& l : RigheLog()) n += l.find(testo) != std::string::npos;
    return n;
  }
  FinestraRegistrata finestra;
};

std::string Riga(const std::string& ticker, const std::string& data, const std::string& chiusura) {
  return ticker + ",x," + data + ",1,2,0.5," + chiusura + ",100,0," + chiusura + "," + chiusura;
}

// Stored: 2 Jan, an empty bar, 5 Jan. The merge drops the empty bar, placing bar by bar keeps it,
// which shows which of the two ran.
const char* ConVuota =
    "cartella C1\n"
    "titolo A\n"
    "barra 20150102 1 1 1 1 1\n"
    "barra 19000000 0 0 0 0 0\n"
    "barra 20150105 5 5 5 5 5\n";

TEST_F(Import, SceltaTraUnaAUnaEFusione) {
  std::vector<Barra> dieci, undici;
  for (int k = 0; k < 11; ++k) (k < 10 ? dieci : undici).push_back({D(20150106 + k), 6.0f + k});
  undici.insert(undici.begin(), dieci.begin(), dieci.end());
  std::vector<Barra> vuota_dieci = {{D(20150102), 1}, {0, 0}, {D(20150105), 5}};
  vuota_dieci.insert(vuota_dieci.end(), dieci.begin(), dieci.end());
  std::vector<Barra> fusi_undici = {{D(20150102), 1}, {D(20150105), 5}};
  fusi_undici.insert(fusi_undici.end(), undici.begin(), undici.end());
  struct Caso {
    const char* nome;
    std::vector<Barra> buffer, attese;
  } casi[] = {
      {"una barra nuova", {{D(20150106), 6}}, {{D(20150102), 1}, {0, 0}, {D(20150105), 5}, {D(20150106), 6}}},
      // One bar is always placed by the writers, however far back it goes.
      {"una barra indietro", {{D(20150101), 9}}, {{D(20150101), 9}, {D(20150102), 1}, {0, 0}, {D(20150105), 5}}},
      {"dieci barre nuove", dieci, vuota_dieci},
      {"undici barre nuove", undici, fusi_undici},
      // Two bars of which the first reaches back before the last date: merged.
      {"due barre indietro", {{D(20150104), 4}, {D(20150106), 6}},
       {{D(20150102), 1}, {D(20150104), 4}, {D(20150105), 5}, {D(20150106), 6}}},
      // The first of two dated like the last stored bar is not earlier: one by one, it replaces it.
      {"due barre dalla stessa data", {{D(20150105), 7}, {D(20150106), 6}},
       {{D(20150102), 1}, {0, 0}, {D(20150105), 7}, {D(20150106), 6}}},
      // In a merge a buffered bar replaces the stored bar of its date.
      {"fusione a parità di data", {{D(20150102), 8}, {D(20150106), 6}},
       {{D(20150102), 8}, {D(20150105), 5}, {D(20150106), 6}}},
  };
  for (const Caso& c : casi) {
    SvuotaDatabase();
    fs::remove_all(P("C1"));
    Database(ConVuota);
    Buffer(c.buffer);
    AFA();
    EXPECT_EQ(Barre_("C1", "A"), c.attese) << c.nome;
    const RecordMaster& v = Voce("C1", "A");
    EXPECT_EQ(v.PrimaData, c.attese.front().data) << c.nome;
    EXPECT_EQ(v.UltimaData, c.attese.back().data) << c.nome;
    EXPECT_FALSE(fs::exists(P("C1/~FFF.tmp"))) << c.nome;
  }
}

// The field list beside a data file that takes bars: written when missing; one left empty by a run
// cut short while it was being made (its data file still without bars) is written again; one that
// is there is left alone.
TEST_F(Import, ListaDeiCampi) {
  struct Caso {
    const char* nome;
    const char* dati;   // the data file: "" no bar, "b" one bar
    const char* campi;  // the field list before: nullptr when missing
    std::string attesa;
  } casi[] = {
      {"manca, file senza barre", "", nullptr, TestoDOP(false)},
      {"manca, file con barre", "b", nullptr, TestoDOP(false)},
      {"vuota, file senza barre", "", "", TestoDOP(false)},
      {"presente", "", "\"DATE\",0,0\r\n", "\"DATE\",0,0\r\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(P("C1"));
    Database(std::string("cartella C1\ntitolo A\n") + (*c.dati ? "barra 20150102 2 2 2 2 2\n" : ""));
    fs::remove(P("C1/F1.DOP"));
    if (c.campi) ScriviTutto(P("C1/F1.DOP"), c.campi);
    Buffer({{D(20150105), 5}});
    AFA();
    EXPECT_EQ(LeggiTutto(P("C1/F1.DOP")), c.attesa);
    EXPECT_EQ(Barre_("C1", "A").back(), (Barra{D(20150105), 5}));
  }
}

TEST_F(Import, FusioneSostituisceIlFileConUnaRinomina) {
  Database(
      "cartella C1\n"
      "titolo A\n"
      "barra 20150105 5 5 5 5 5\n"
      "barra 20150102 2 2 2 2 2\n"   // out of order: dropped
      "barra 20150107 7 7 7 7 7\n");
  const std::string dat = PercorsoDat("C1", "A");
  const std::string vecchio = LeggiTutto(dat);
  ScriviTutto(P("C1/~FFF.tmp"), "avanzo");
  ASSERT_EQ(::link(dat.c_str(), P("vecchio").c_str()), 0);
  fs::permissions(dat, fs::perms(0640));
  Buffer({{D(20150101), 1}, {D(20150106), 6}});
  AFA();
  EXPECT_EQ(static_cast<unsigned>(fs::status(dat).permissions()) & 0777u, 0640u);  // kept by the new file
  EXPECT_EQ(Barre_("C1", "A"), (std::vector<Barra>{{D(20150101), 1}, {D(20150105), 5}, {D(20150106), 6}, {D(20150107), 7}}));
  EXPECT_EQ(LeggiTutto(P("vecchio")), vecchio);  // the old file was replaced, not written over
  const std::string nuovo = LeggiTutto(dat);
  EXPECT_EQ(nuovo.substr(28 * 2, 28), vecchio.substr(28, 28));  // a stored bar is kept byte for byte
  EXPECT_FALSE(fs::exists(P("C1/~FFF.tmp")));
  EXPECT_EQ(LeggiTutto(P("C1/F1.DOP")), TestoDOP(false));
  EXPECT_EQ(Voce("C1", "A").PrimaData, D(20150101));

  // A merge that cannot write its temporary file changes nothing and is reported.
  fs::create_directory(P("C1/~FFF.tmp"));
  const std::string prima = LeggiTutto(dat);
  Buffer({{D(20141201), 1}, {D(20141202), 2}});
  AFA();
  EXPECT_EQ(LeggiTutto(dat), prima);
  EXPECT_EQ(Voce("C1", "A").PrimaData, D(20150101));
  EXPECT_EQ(RigheCon("in AGGIO_RecStorico"), 1u);
  EXPECT_EQ(RigheCon("ERRORE: Errore durante l'elaborazione dei dati: " + dat), 1u);
}

TEST_F(Import, FileColmoENomeAssente) {
  Database(
      "cartella C1\n"
      "titolo A\n"
      "barra 20150102 1 1 1 1 1\n"
      "ultimo 65498\n"
      "titolo B\n"
      "titolo **\n");
  const std::string prima = LeggiTutto(PercorsoDat("C1", "A"));
  Buffer({{D(20150106), 6}});
  AFA();
  EXPECT_EQ(LeggiTutto(PercorsoDat("C1", "A")), prima);
  EXPECT_EQ(RigheCon("Impossibile aggiornare il simbolo A: raggiunto numero massimo di candele (metastock)"), 1u);
  Buffer({{D(20150106), 6}}, "Z");
  AFA();  // held by no folder: nothing happens
  EXPECT_TRUE(Barre_("C1", "B").empty());
  Buffer({{D(20150106), 6}}, "**");
  AFA();  // a buffer of "**" is never flushed
  EXPECT_TRUE(Barre_("C1", "**").empty());
}

TEST_F(Import, BufferInOrdineDiData) {
  Buffer({{D(20150105), 1}, {D(20150107), 2}, {D(20150106), 3}, {D(20150107), 4}, {D(20150101), 5}, {D(20150105), 6}});
  AGGIO_OrdinaBarre();  // as every flush does first
  std::vector<Barra> b;
  for (int32_t i = 1; i <= Barre().NumBarreTick; ++i) b.push_back({Barre().BarreTick[i].Data, Barre().BarreTick[i].Chiusura});
  EXPECT_EQ(b, (std::vector<Barra>{{D(20150101), 5}, {D(20150105), 6}, {D(20150106), 3}, {D(20150107), 4}}));

  // The sort of a buffer filled otherwise keeps equal dates in their buffer order.
  Barre().NumBarreTick = 4;
  float date[] = {D(20150107), D(20150105), D(20150107), D(20150101)};
  for (int i = 0; i < 4; ++i) Barre().BarreTick[i + 1].Data = date[i], Barre().BarreTick[i + 1].Chiusura = i;
  AGGIO_OrdinaBarre();
  b.clear();
  for (int32_t i = 1; i <= 4; ++i) b.push_back({Barre().BarreTick[i].Data, Barre().BarreTick[i].Chiusura});
  EXPECT_EQ(b, (std::vector<Barra>{{D(20150101), 3}, {D(20150105), 1}, {D(20150107), 0}, {D(20150107), 2}}));
}

// Bars that arrive newest first, or in any order, are put in order once before the flush and give
// the database that the same bars oldest first give; a full buffer still refuses one date more.
TEST_F(Import, BarreInQualsiasiOrdineStessoRisultato) {
  std::vector<Barra> crescenti;
  for (int k = 0; k < 400; ++k) crescenti.push_back({D(20150101) + k % 28 + 100 * (k / 28), 1.0f + k});
  std::vector<Barra> decrescenti(crescenti.rbegin(), crescenti.rend());
  std::vector<Barra> mescolate = crescenti;
  for (size_t k = 0; k + 7 < mescolate.size(); k += 7) std::swap(mescolate[k], mescolate[k + 7]);
  // A date given twice: the later line wins, wherever it stands.
  mescolate.push_back({crescenti[5].data, 99});
  std::vector<Barra> attese = crescenti;
  attese[5].chiusura = 99;
  for (const auto& [nome, barre, risultato] :
       {std::tuple{"crescenti", crescenti, crescenti}, std::tuple{"decrescenti", decrescenti, crescenti},
        std::tuple{"mescolate", mescolate, attese}}) {
    SvuotaDatabase();
    fs::remove_all(P("C1"));
    Database("cartella C1\ntitolo A\n");
    Buffer(barre);
    AFA();
    EXPECT_EQ(Barre_("C1", "A"), risultato) << nome;
    EXPECT_EQ(Voce("C1", "A").UltimaData, risultato.back().data) << nome;
  }

  AGGIO_AzzeraBarre();
  RecordTick t;
  t.Ticker = "A";
  for (int32_t k = MassimoBarreTick; k >= 1; --k) {
    t.Data = static_cast<float>(k);
    AGGIO_AccodaBarra(t);
  }
  t.Data = 7;  // a date already held takes its place
  EXPECT_EQ(AGGIO_AccodaBarra(t), MassimoBarreTick);
  t.Data = MassimoBarreTick + 1.0f;
  EXPECT_THROW(AGGIO_AccodaBarra(t), Errore);
  EXPECT_EQ(Barre().BarreTick[1].Data, 1.0f);
  EXPECT_EQ(Barre().BarreTick[MassimoBarreTick].Data, static_cast<float>(MassimoBarreTick));
}

// Whole update files built by the fixture tool and applied with ElaboraFile.
const char* DueCartelle =
    "cartella C1\n"
    "titolo A\n"
    "barra 20150102 1 1 1 1 1\n"
    "titolo B\n"
    "cartella C2\n"
    "titolo A\n"
    "barra 20150105 5 5 5 5 5\n";

// AGGIO_ConsegnaBarre places the bars it is given into every folder holding the ticker, whatever
// the buffer holds.
TEST_F(Import, ConsegnaBarrePosaLeBarreDate) {
  Database(DueCartelle);
  Buffer({{D(20150109), 9}}, "B");
  std::vector<RecordTick> date(4);
  for (auto [i, g] : {std::pair{1, 20150107}, std::pair{2, 20150106}, std::pair{3, 20150107}}) {
    date[i].Ticker = "A";
    date[i].Data = D(g);
    date[i].Chiusura = static_cast<float>(i);
  }
  AGGIO_ConsegnaBarre("A", date, 3);
  EXPECT_EQ(Barre_("C1", "A"), (std::vector<Barra>{{D(20150102), 1}, {D(20150106), 2}, {D(20150107), 3}}));
  EXPECT_EQ(Barre_("C2", "A"), (std::vector<Barra>{{D(20150105), 5}, {D(20150106), 2}, {D(20150107), 3}}));
  EXPECT_TRUE(Barre_("C1", "B").empty());
  EXPECT_EQ(Barre().NumBarreTick, 1);  // the buffer is not touched
  EXPECT_EQ(Barre().BarreTick[1].Ticker, "B");
}

TEST_F(Import, FileDiAggiornamentoDaCapoAFondo) {
  Database(DueCartelle);
  ScriviFileAggiornamento(P("1.STT"), {
      Riga("A", "06/01/2015", "6"), Riga("A", "07/01/2015", "7"),
      Riga("A", "32/01/2015", "99"),  // no such day: skipped
      Riga("B", "02/01/2015", "2"), Riga("B", "05/01/2015", "3"),
      Riga("Z", "02/01/2015", "2"),   // held by no folder
      Riga("A", "08/01/2015", "8"), Riga("A", "09/01/2015", "9x"),  // a letter in a close: never applied
      Riga("A", "", "99"), "**"});  // no date: read as no calendar day, skipped
  ElaboraFile(P("1.STT"));
  EXPECT_EQ(Barre_("C1", "A"), (std::vector<Barra>{{D(20150102), 1}, {D(20150106), 6}, {D(20150107), 7}, {D(20150108), 8}}));
  EXPECT_EQ(Barre_("C2", "A"), (std::vector<Barra>{{D(20150105), 5}, {D(20150106), 6}, {D(20150107), 7}, {D(20150108), 8}}));
  EXPECT_EQ(Barre_("C1", "B"), (std::vector<Barra>{{D(20150102), 2}, {D(20150105), 3}}));
  EXPECT_EQ(Voce("C1", "B").PrimaData, D(20150102));
  EXPECT_EQ(Voce("C1", "B").UltimaData, D(20150105));
  EXPECT_EQ(Voce("C2", "A").UltimaData, D(20150108));
  EXPECT_EQ(RigheCon("Riga dati con data non valida ignorata"), 2u);
  EXPECT_EQ(RigheCon("Riga 8 di " + P("1.STT") + " non applicabile"), 1u);
  ASSERT_TRUE(ScriviTuttiMaster());
  SvuotaDatabase();
  ASSERT_TRUE(LeggiTuttiMasters());
  EXPECT_EQ(Voce("C1", "A").UltimaData, D(20150108));
}

TEST_F(Import, ArrestoDuranteUnFile) {
  Database(DueCartelle);
  const std::vector<std::string> righe = {Riga("A", "06/01/2015", "6"), Riga("A", "07/01/2015", "7"),
                                          Riga("B", "02/01/2015", "2"), Riga("A", "08/01/2015", "8")};
  ScriviFileAggiornamento(P("1.STT"), righe);
  // Every line yields to the message loop: the clock moves on a second at each reading.
  uint32_t ora = 0;
  ImpostaOrologio([&] { return ora += 1000; });
  int lette = 0;
  ImpostaCedi([&] {
    if (++lette == 2) Stato().AggiornamentoInCorso = false;
  });
  ElaboraFile(P("1.STT"));
  // The bars read before the stop are placed, nothing after them.
  EXPECT_EQ(Barre_("C1", "A"), (std::vector<Barra>{{D(20150102), 1}, {D(20150106), 6}, {D(20150107), 7}}));
  EXPECT_TRUE(Barre_("C1", "B").empty());
  // The file stays and applying it again gives each bar once.
  ImpostaCedi(nullptr);
  Stato().AggiornamentoInCorso = true;
  ElaboraFile(P("1.STT"));
  EXPECT_EQ(Barre_("C1", "A"), (std::vector<Barra>{{D(20150102), 1}, {D(20150106), 6}, {D(20150107), 7}, {D(20150108), 8}}));
  EXPECT_EQ(Barre_("C1", "B"), (std::vector<Barra>{{D(20150102), 2}}));
}

}  // namespace
