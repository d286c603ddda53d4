// The market watch: the returns of a row, the "0,00%" texts, the bytes of MW.ini, and the window
// on small databases (defaults, gaps, a ticker in two folders, 100 rows, the add and remove
// buttons, what is written and what is never written), and its opening after an update run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "services/Stato.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "ui/Form1.h"
#include "ui/frmAlberatore.h"
#include "ui/frmGrafico.h"
#include "ui/frmMarketWatch.h"
#include "ui/mAlbero.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

struct Barra {
  year_month_day data;
  float chiusura;
};

// The security of the bars, given oldest first.
CMSTitolo Titolo(const std::vector<Barra>& barre) {
  CMSTitolo t;
  for (auto it = barre.rbegin(); it != barre.rend(); ++it) {
    CMSData b;
    b.Data(it->data);
    b.pClose = it->chiusura;
    t.AddBar(b);
  }
  return t;
}

// Daily bars from the first to the last day, each closing at its day of the month.
std::vector<Barra> Giorni(year_month_day da, year_month_day a) {
  std::vector<Barra> r;
  for (sys_days g = da; g <= sys_days(a); g += days{1}) {
    year_month_day d(g);
    r.push_back({d, static_cast<float>(static_cast<unsigned>(d.day()))});
  }
  return r;
}

int Grafici() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<frmGrafico*>(w) && w->isVisible()) ++n;
  return n;
}

// A file with the 100 keys, those given holding their tickers and the others empty.
std::string TestoMW(const std::vector<std::pair<int, std::string>>& chiavi) {
  std::vector<std::string> valori(100);
  for (const auto& [n, v] : chiavi) valori[static_cast<size_t>(n) - 1] = v;
  std::string t = "[TITOLO]\r\n";
  for (int n = 1; n <= 100; ++n) t += "TICKER" + std::to_string(n) + "=" + valori[static_cast<size_t>(n) - 1] + "\r\n";
  return t;
}

}  // namespace

TEST(MarketWatch, TestoPercentuale) {
  struct Caso {
    float valore;
    const char* testo;
  } casi[] = {{0, "0,00%"},           {0.1f, "10,00%"},        {0.5f, "50,00%"},      {-0.25f, "-25,00%"},
              {0.00125f, "0,13%"},    {-0.00125f, "-0,13%"},   {0.001249f, "0,12%"},  {0.00005f, "0,01%"},
              {0.0000499f, "0,00%"},  {-0.00004f, "0,00%"},    {12.3456f, "1234,56%"}, {1e-9f, "0,00%"},
              {1.1f / 1.0f - 1.0f, "10,00%"}};
  for (const Caso& c : casi) EXPECT_EQ(TestoPercentuale(c.valore), c.testo) << c.valore;
}

class RendimentiMW : public CartellaProva {};

// The five returns against their reference closes, ratios in float.
TEST_F(RendimentiMW, Tabella) {
  const year_month_day g10{year{2019}, June, day{10}}, g20{year{2019}, June, day{20}};
  struct Caso {
    const char* nome;
    std::vector<Barra> barre;
    const char* data;
    const char* ultimo;
    std::array<const char*, 5> celle;
    std::vector<std::string> log;
  } casi[] = {
      {"una barra", {{year{2020} / 3 / 4, 12.5f}}, "04/03/2020", "12,5", {"0,00%", "0,00%", "0,00%", "0,00%", "0,00%"}, {}},
      // The 30-day, year-to-date and one-year dates fall before the oldest bar: its close counts.
      {"dal 10 al 20 giugno", Giorni(g10, g20), "20/06/2019", "20",
       {"5,26%", "53,85%", "100,00%", "100,00%", "100,00%"}, {}},
      {"29 febbraio 2016",
       {{year{2015} / 2 / 27, 10}, {year{2015} / 3 / 2, 12}, {year{2016} / 2 / 1, 14}, {year{2016} / 2 / 29, 15}},
       "29/02/2016", "15", {"7,14%", "7,14%", "25,00%", "25,00%", "50,00%"}, {}},
      {"2 gennaio", {{year{2019} / 12 / 30, 8}, {year{2019} / 12 / 31, 10}, {year{2020} / 1 / 2, 11}},
       "02/01/2020", "11", {"10,00%", "37,50%", "37,50%", "10,00%", "37,50%"}, {}},
      // The week goes back to the close on or before the Monday before; one bar back is the Friday.
      {"un lunedi",
       {{year{2020} / 1 / 2, 2}, {year{2020} / 1 / 3, 4}, {year{2020} / 1 / 7, 6}, {year{2020} / 1 / 10, 8},
        {year{2020} / 1 / 13, 10}},
       "13/01/2020", "10", {"25,00%", "150,00%", "400,00%", "400,00%", "400,00%"}, {}},
      {"chiusura zero", {{year{2020} / 1 / 6, 0}, {year{2020} / 1 / 13, 10}}, "13/01/2020", "10",
       {"---", "---", "---", "---", "---"},
       {"MW Error: [ZERO] in data 06/01/2020", "MW Error: [ZERO] in data 06/01/2020",
        "MW Error: [ZERO] in data 06/01/2020", "MW Error: [ZERO] in data 06/01/2020",
        "MW Error: [ZERO] in data 06/01/2020"}},
      // A return too large for a float: the log line, and the cells stay as they were.
      {"fuori scala", {{year{2020} / 1 / 6, 1e-20f}, {year{2020} / 1 / 13, 1e20f}}, "13/01/2020", "1E+20",
       {"x", "x", "x", "x", "x"},
       {"MW Error: [ZERO] in data 06/01/2020", "MW Error: [ZERO] in data 06/01/2020",
        "MW Error: [ZERO] in data 06/01/2020", "MW Error: [ZERO] in data 06/01/2020",
        "MW Error: [ZERO] in data 06/01/2020"}},
  };
  for (const Caso& c : casi) {
    fs::remove(P("Programma.log"));
    RigaMW riga;
    riga.Rendimenti = {"x", "x", "x", "x", "x"};
    riga.Ticker = "ZERO";
    CMSTitolo t = Titolo(c.barre);
    CalcolaRendimenti(riga, t);
    EXPECT_EQ(riga.Data, c.data) << c.nome;
    EXPECT_EQ(riga.Ultimo, c.ultimo) << c.nome;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(riga.Rendimenti[i], c.celle[i]) << c.nome << " " << i;
    EXPECT_EQ(RigheLog(), c.log) << c.nome;
  }
}

TEST(MarketWatch, DateDiRiferimento) {
  auto t = DateRiferimentoMW(year{2016} / 2 / 29);
  EXPECT_EQ(t[0], year{2016} / 2 / 22);
  EXPECT_EQ(t[1], year{2016} / 1 / 30);
  EXPECT_EQ(t[2], year{2015} / 12 / 31);
  EXPECT_EQ(t[3], year{2015} / 3 / 1);
}

// The file: "[TITOLO]" and exactly 100 keys, CR LF after each line, Windows-1252; a control
// character of a ticker cannot add a line.
TEST(MarketWatch, ByteDiMWIni) {
  const std::string b = TestoFileMW({"ENI", "ALL$RUA", "Caff\xC3\xA8", "A\r\nTICKER9=X"});
  EXPECT_TRUE(b.starts_with("[TITOLO]\r\nTICKER1=ENI\r\nTICKER2=ALL$RUA\r\nTICKER3=Caff\xE8\r\n"
                            "TICKER4=A  TICKER9=X\r\nTICKER5=\r\n"));
  size_t righe = 0, capo = 0;
  for (size_t p = b.find("\r\n"); p != std::string::npos; p = b.find("\r\n", p + 2)) ++righe;
  for (char c : b) capo += c == '\n';
  EXPECT_EQ(righe, 101u);
  EXPECT_EQ(capo, 101u);
  EXPECT_TRUE(b.ends_with("\r\nTICKER99=\r\nTICKER100=\r\n"));
  std::vector<std::string> molti(120, "T");
  EXPECT_EQ(TestoFileMW(molti).find("TICKER101"), std::string::npos);
  EXPECT_EQ(TickerPredefinitoMW(1), "ALLSPMIB");
  EXPECT_EQ(TickerPredefinitoMW(12), "ALLTOPIX");
  EXPECT_EQ(TickerPredefinitoMW(13), "");
}

namespace {

class Watch : public CartellaDatabase {
 protected:
  void SetUp() override {
    CartellaDatabase::SetUp();
    ImpostaFinestra(&finestra);
    ImpostaBip([this] { ++beep; });
    CreaFixtureMS(radice_,
                  "cartella Indici\n"
                  "titolo ALLDAX nome=Dax\nbarra 20200102 1 1 1 10 1\nbarra 20200103 1 1 1 11 1\n"
                  "titolo ALLSPMIB \"nome=Ftse Mib\"\nbarra 20200103 1 1 1 20 1\n"
                  "cartella Italia\n"
                  "titolo ENI nome=Eni\nbarra 20200103 1 1 1 8 1\n"
                  "titolo VECCHIO nome=Vecchio lung=24\nbarra 20200102 1 1 1 4 1\nbarra 20200103 1 1 1 5 1\n"
                  "cartella Zeta\n"
                  "titolo ENI \"nome=Eni doppio\"\nbarra 20200103 1 1 1 9 1\n");
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    ImpostaBip(nullptr);
    delete &MarketWatch();
    delete &Alberatore();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<frmGrafico*>(w)) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SvuotaDatabase();
    CartellaDatabase::TearDown();
  }
  frmMarketWatch& Apri() {
    frmMarketWatch& w = MarketWatch();
    w.Mostra();
    w.RicaricaElenco();
    return w;
  }
  std::vector<std::string> Ticker(const frmMarketWatch& w) const {
    std::vector<std::string> r;
    for (const RigaMW& riga : w.Righe()) r.push_back(riga.Ticker);
    return r;
  }
  std::string MW() const { return LeggiTutto(P("MW.ini")); }
  bool NelLog(const std::string& testo) const { return DaWindows1252(Log()).find(testo) != std::string::npos; }

  FinestraRegistrata finestra;
  int beep = 0;
};

}  // namespace

// Without MW.ini the defaults that the database holds, in their order; closing writes just those.
TEST_F(Watch, SenzaFileIPredefiniti) {
  frmMarketWatch& w = Apri();
  EXPECT_EQ(w.windowTitle(), "Market Watch");
  ASSERT_EQ(Ticker(w), (std::vector<std::string>{"ALLSPMIB", "ALLDAX"}));
  const RigaMW dax = w.Righe()[1];
  EXPECT_EQ(dax.Cartella, R("Indici/"));
  EXPECT_EQ(dax.Descrizione, "Dax");
  EXPECT_EQ(dax.Data, "03/01/2020");
  EXPECT_EQ(dax.Ultimo, "11");
  EXPECT_EQ(dax.Rendimenti[0], "10,00%");
  EXPECT_EQ(w.LVElenco->headerItem()->text(8), "r% 1anno");
  EXPECT_TRUE(w.LVElenco->isColumnHidden(0));
  EXPECT_TRUE(w.PBAdd->isEnabled());
  w.close();
  std::string atteso = "[TITOLO]\r\nTICKER1=ALLSPMIB\r\nTICKER2=ALLDAX\r\n";
  for (int n = 3; n <= 100; ++n) atteso += "TICKER" + std::to_string(n) + "=\r\n";
  EXPECT_EQ(MW(), atteso);
  // A key that is missing takes its default; one that is empty does not.
  ScriviTutto(P("MW.ini"), "[TITOLO]\r\nTICKER1=ENI\r\nTICKER2=\r\n");
  EXPECT_EQ(Ticker(Apri()), (std::vector<std::string>{"ENI"}));
  MarketWatch().close();
  ScriviTutto(P("MW.ini"), "[TITOLO]\r\nTICKER1=ENI\r\n");
  EXPECT_EQ(Ticker(Apri()), (std::vector<std::string>{"ENI", "ALLDAX"}));
}

// A gap in the keys closes up in the list and in the next file; a ticker held by two folders is
// shown from the first of the folder list; case and blanks must match the symbol exactly, and a
// ticker that matches none keeps its place, shown as not found.
TEST_F(Watch, ChiaviConBuchiETickerInDueCartelle) {
  ScriviTutto(P("MW.ini"), TestoMW({{4, "ENI"}, {6, "ALLDAX"}, {7, "eni"}, {8, " ENI"}, {9, "NOTHERE"}}));
  frmMarketWatch& w = Apri();
  ASSERT_EQ(Ticker(w), (std::vector<std::string>{"ENI", "ALLDAX", "eni", " ENI", "NOTHERE"}));
  EXPECT_EQ(w.Righe()[0].Cartella, R("Italia/"));
  EXPECT_EQ(w.Righe()[0].Descrizione, "Eni");
  EXPECT_EQ(w.Righe()[4].Cartella, "");
  EXPECT_EQ(w.Righe()[4].Descrizione, "NOTHERE: non trovato");
  w.close();
  EXPECT_TRUE(MW().starts_with("[TITOLO]\r\nTICKER1=ENI\r\nTICKER2=ALLDAX\r\nTICKER3=eni\r\nTICKER4= ENI\r\n"
                               "TICKER5=NOTHERE\r\nTICKER6=\r\n"));
}

// A group folder that cannot be reached (a linked folder on a disk not mounted, or moved away):
// its tickers keep their rows and their places in MW.ini, shown as not found, with a log line;
// once it is back they are found again. Nothing is beeped or computed for a row not found, and a
// double click on it opens nothing.
TEST_F(Watch, UnaCartellaDiGruppoIrraggiungibileNonTogliITicker) {
  std::vector<std::pair<int, std::string>> chiavi;
  for (int n = 1; n <= 99; ++n) chiavi.push_back({n, n % 3 == 0 ? "ALLDAX" : n % 3 == 1 ? "ENI" : "VECCHIO"});
  const std::string file = TestoMW(chiavi);
  ScriviTutto(P("MW.ini"), file);
  // Italia moved to a disk that is not mounted, linked in its place.
  fs::rename(R("Italia"), P("disco"));
  fs::create_directory_symlink(P("non montato/Italia"), R("Italia"));
  SvuotaDatabase();
  frmMarketWatch& w = Apri();
  ASSERT_EQ(w.LVElenco->topLevelItemCount(), 99);
  for (int n = 1; n <= 99; ++n) {
    const RigaMW riga = w.Righe()[static_cast<size_t>(n - 1)];
    EXPECT_EQ(riga.Ticker, chiavi[static_cast<size_t>(n - 1)].second) << n;
    EXPECT_EQ(riga.Cartella.empty(), n % 3 == 2) << n;  // ENI is in Zeta too
  }
  EXPECT_EQ(beep, 0);
  EXPECT_TRUE(NelLog("Market Watch: titoli non trovati nel database, tenuti nell'elenco: VECCHIO\r\n"));
  w.LVElenco->setCurrentItem(w.LVElenco->topLevelItem(1));  // VECCHIO, not found
  w.LVElenco_DblClick();
  for (QWidget* x : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<frmGrafico*>(x), nullptr);
  w.close();
  EXPECT_EQ(MW(), file);
  // The disk back: the watch opened again reads the folders again, and every ticker is found
  // where it was, through the menu as from an empty folder list.
  fs::remove(R("Italia"));
  fs::rename(P("disco"), R("Italia"));
  {
    ImpostaFinestra(nullptr);
    DomandeRegistrate domande;
    ImpostaDomande(&domande);
    Form1 form;
    form.ImpostaTerminazione([](int) {});
    form.Voce("M_MW")->trigger();
    frmMarketWatch& u = MarketWatch();
    ASSERT_EQ(u.LVElenco->topLevelItemCount(), 99);
    for (const RigaMW& riga : u.Righe()) EXPECT_NE(riga.Cartella, "") << riga.Ticker;
    u.close();
    EXPECT_EQ(MW(), file);
    delete &u;
    ImpostaDomande(nullptr);
    ImpostaFinestra(&finestra);
  }
  SvuotaDatabase();
  frmMarketWatch& v = Apri();
  ASSERT_EQ(v.LVElenco->topLevelItemCount(), 99);
  for (const RigaMW& riga : v.Righe()) EXPECT_NE(riga.Cartella, "") << riga.Ticker;
  v.close();
  EXPECT_EQ(MW(), file);
}

// Opening the watch reads the folders again, but not while a process or a tree build runs, which
// keep the list they have: the watch then shows that list, with no status text. While the watch
// reads, no download or update run starts, and the status text says why.
TEST_F(Watch, SiRileggonoLeCartelleAllApertura) {
  ScriviTutto(P("MW.ini"), TestoMW({{1, "ENI"}, {2, "ALLDAX"}, {3, "NUOVO"}}));
  frmMarketWatch& w = Apri();
  ASSERT_EQ(w.Righe().size(), 3u);
  EXPECT_EQ(w.Righe()[2].Descrizione, "NUOVO: non trovato");
  w.close();
  CreaFixtureMS(radice_, "cartella Nuova\ntitolo NUOVO nome=Nuovo\nbarra 20200103 1 1 1 7 1\n");
  // Under a process the list it keeps, and nothing said.
  Stato().ProcessoInCorso = true;
  finestra.stato.clear();
  Apri();
  EXPECT_EQ(w.Righe()[2].Descrizione, "NUOVO: non trovato");
  EXPECT_EQ(finestra.stato, "");
  w.close();
  Stato().ProcessoInCorso = false;
  // Opened again, it finds the new folder; a download asked for meanwhile is refused.
  ImpostaFinestra(nullptr);
  DomandeRegistrate domande;
  ImpostaDomande(&domande);
  Stato().ProgrammaAggiornato = true;
  Form1 form;
  form.ImpostaTerminazione([](int) {});
  bool provato = false;
  ImpostaCedi([&] {
    if (provato || !CostruzioneAlberoInCorso()) return;
    provato = true;
    // The two buttons pressed with the mouse while the folders are read.
    for (ucButton* pulsante : {form.ucDownloadDati, form.ucAggiornamentoManuale})
      QTest::mouseClick(pulsante->LCaption(), Qt::LeftButton, {}, pulsante->LCaption()->rect().center());
  });
  form.Voce("M_MW")->trigger();
  ImpostaCedi(nullptr);
  EXPECT_TRUE(provato);
  ASSERT_EQ(w.Righe().size(), 3u);
  EXPECT_EQ(w.Righe()[2].Descrizione, "Nuovo");
  EXPECT_EQ(w.Righe()[2].Ultimo, "7");
  EXPECT_TRUE(NelLog("Download Dati non disponibile: elenco delle cartelle in lettura"));
  EXPECT_TRUE(NelLog("Aggiornamento manuale non disponibile: elenco delle cartelle in lettura"));
  EXPECT_FALSE(NelLog("Inizio ricerca aggiornamenti"));
  EXPECT_FALSE(NelLog("Inizio processo di aggiornamento"));
  EXPECT_FALSE(CostruzioneAlberoInCorso());
  w.close();
  ImpostaDomande(nullptr);
}

// Finding and computing a row converts no data file: the database is not written.
TEST_F(Watch, NessunaScritturaDelDatabase) {
  ScriviTutto(P("MW.ini"), TestoMW({{1, "VECCHIO"}}));
  const auto prima = AlberoFile(radice_);
  frmMarketWatch& w = Apri();
  ASSERT_EQ(Ticker(w), (std::vector<std::string>{"VECCHIO"}));
  EXPECT_EQ(w.Righe()[0].Ultimo, "5");
  EXPECT_EQ(w.Righe()[0].Rendimenti[0], "25,00%");
  w.close();
  EXPECT_EQ(AlberoFile(radice_), prima);
}

// Each column holds the widest value it shows, however long a price or a return is written: a
// long decimal, a tiny price written with an exponent, prices beyond 32 bits and the returns
// they make. Columns whose rows are short keep their designed widths.
TEST_F(Watch, LeColonneTengonoIlValorePiuLargo) {
  frmMarketWatch& w = MarketWatch();
  std::vector<int> progettate;
  for (int c = 1; c < 9; ++c) progettate.push_back(w.LVElenco->columnWidth(c));
  CreaFixtureMS(radice_,
                "cartella Larghi\n"
                "titolo DEC \"nome=Decimali lunghi\"\nbarra 20200102 1 1 1 1 1\nbarra 20200103 1 1 1 1.00612345 1\n"
                "titolo PICCOLO nome=Piccolo\nbarra 20200102 1 1 1 1 1\nbarra 20200103 1 1 1 0.0000001384 1\n"
                "titolo GRANDE nome=Grande\nbarra 20200102 1 1 1 0.3 1\nbarra 20200103 1 1 1 6500000000 1\n"
                "titolo OLTRE nome=Oltre\nbarra 20200102 1 1 1 1 1\nbarra 20200103 1 1 1 2147483648 1\n");
  ScriviTutto(P("MW.ini"), TestoMW({{1, "DEC"}, {2, "PICCOLO"}, {3, "GRANDE"}, {4, "OLTRE"}}));
  Apri();
  ASSERT_EQ(w.LVElenco->topLevelItemCount(), 4);
  bool cresciuta = false;
  for (int c = 1; c < 9; ++c) {
    EXPECT_GE(w.LVElenco->columnWidth(c), progettate[static_cast<size_t>(c - 1)]) << c;
    cresciuta = cresciuta || w.LVElenco->columnWidth(c) > progettate[static_cast<size_t>(c - 1)];
    for (int r = 0; r < 4; ++r) {
      QTreeWidgetItem* v = w.LVElenco->topLevelItem(r);
      EXPECT_LE(w.LVElenco->sizeHintForIndex(w.LVElenco->indexFromItem(v, c)).width(), w.LVElenco->columnWidth(c))
          << c << " " << v->text(c).toStdString();
    }
  }
  EXPECT_TRUE(cresciuta);
}

// With 100 rows the add button is disabled; removing one enables it and writes nothing until
// the window closes.
TEST_F(Watch, CentoRighe) {
  std::string d = "cartella Molti\n";
  std::vector<std::pair<int, std::string>> chiavi;
  for (int i = 1; i <= 100; ++i) {
    d += "titolo M" + std::to_string(i) + "\nbarra 20200103 1 1 1 1 1\n";
    chiavi.push_back({i, "M" + std::to_string(i)});
  }
  CreaFixtureMS(radice_, d);
  ScriviTutto(P("MW.ini"), TestoMW(chiavi));
  const std::string file = MW();
  frmMarketWatch& w = Apri();
  ASSERT_EQ(w.LVElenco->topLevelItemCount(), 100);
  EXPECT_FALSE(w.PBAdd->isEnabled());
  w.PBRem_Click();  // nothing selected
  EXPECT_EQ(w.LVElenco->topLevelItemCount(), 100);
  w.LVElenco->setCurrentItem(w.LVElenco->topLevelItem(0));
  w.PBRem_Click();
  EXPECT_EQ(w.LVElenco->topLevelItemCount(), 99);
  EXPECT_TRUE(w.PBAdd->isEnabled());
  EXPECT_EQ(MW(), file);
  QTest::keyRelease(w.LVElenco, Qt::Key_Escape);  // its press was not this window's
  EXPECT_TRUE(w.isVisible());
  QTest::keyClick(w.LVElenco, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(MW().starts_with("[TITOLO]\r\nTICKER1=M2\r\n"));
  EXPECT_NE(MW().find("TICKER99=M100\r\nTICKER100=\r\n"), std::string::npos);
}

// MW.ini keeps the user's tickers when the window closes during a reload, after a reload without
// a folder list, or when the folder list was refused during a process; a write that fails is
// logged and the window still closes.
TEST_F(Watch, MWIniNonScrittoQuandoLElencoNonELoSpecchioDelFile) {
  const std::string file = TestoMW({{1, "ENI"}, {2, "ALLDAX"}, {3, "ALLSPMIB"}});
  ScriviTutto(P("MW.ini"), file);
  {
    frmMarketWatch& w = MarketWatch();
    w.Mostra();
    int righe = 0;
    ImpostaCedi([&] {
      if (++righe == 1) w.close();
    });
    w.RicaricaElenco();
    ImpostaCedi(nullptr);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(righe, 1);
    EXPECT_EQ(MW(), file);
  }
  for (bool processo : {false, true}) {
    SvuotaDatabase();
    Stato().TCartella = processo ? radice_ : P("manca");
    Stato().ProcessoInCorso = processo;
    frmMarketWatch& w = Apri();
    EXPECT_EQ(w.LVElenco->topLevelItemCount(), 0) << processo;
    w.close();
    EXPECT_EQ(MW(), file) << processo;
    EXPECT_EQ(finestra.stato == "Market Watch non disponibile: processo in corso", processo);
  }
  Stato().ProcessoInCorso = false;
  Stato().TCartella = radice_;
  // A temporary copy that cannot be written: MW.ini cannot be replaced. It is older than MW.ini,
  // which is read.
  fs::create_directory(P("MW.tmp"));
  fs::last_write_time(P("MW.tmp"), fs::last_write_time(P("MW.ini")) - std::chrono::hours(1));
  frmMarketWatch& w = Apri();
  EXPECT_EQ(w.LVElenco->topLevelItemCount(), 3);
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(NelLog("Market Watch: impossibile scrivere " + P("MW.ini")));
  EXPECT_EQ(MW(), file);
}

// MW.ini replaced keeps its mode; a read-only one is left as it is, with a log line.
TEST_F(Watch, MWIniTieneIlSuoModoEQuelloInSolaLetturaResta) {
  ScriviTutto(P("MW.ini"), TestoMW({{1, "ENI"}, {2, "ALLDAX"}}));
  fs::permissions(P("MW.ini"), fs::perms::owner_read | fs::perms::owner_write);
  frmMarketWatch& w = Apri();
  w.LVElenco->setCurrentItem(w.LVElenco->topLevelItem(0));
  w.PBRem_Click();
  w.close();
  EXPECT_TRUE(MW().starts_with("[TITOLO]\r\nTICKER1=ALLDAX\r\nTICKER2=\r\n"));
  EXPECT_EQ(fs::status(P("MW.ini")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  const fs::perms lettura = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(P("MW.ini"), lettura);
  const std::string file = MW();
  Apri();
  w.LVElenco->setCurrentItem(w.LVElenco->topLevelItem(0));
  w.PBRem_Click();
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(MW(), file);
  EXPECT_EQ(fs::status(P("MW.ini")).permissions(), lettura);
  EXPECT_TRUE(NelLog("Market Watch: " + P("MW.ini") + " in sola lettura, elenco non salvato"));
}

// A new work folder reloads the folder list: the watch then shows the new folder's securities,
// not the old folder's with their old bars.
TEST_F(Watch, CambioDiCartellaDiLavoroRicaricaLElencoDelleCartelle) {
  ScriviTutto(P("MW.ini"), TestoMW({{1, "ENI"}}));
  frmMarketWatch& w = Apri();
  ASSERT_EQ(w.Righe().size(), 1u);
  EXPECT_EQ(w.Righe()[0].Data, "03/01/2020");
  w.close();
  CreaFixtureMS(P("nuova"), "cartella Borsa\ntitolo ENI \"nome=Eni nuova\"\nbarra 20210104 1 1 1 3 1\n");
  ImpostaFinestra(nullptr);
  struct : DomandeRegistrate {
    std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
      return risposta;
    }
    std::string risposta;
  } domande;
  ImpostaDomande(&domande);
  domande.risposta = P("nuova");
  Form1 form;
  form.ImpostaTerminazione([](int) {});
  form.M_WORK_DIR_Click();
  ASSERT_EQ(Stato().TCartella, P("nuova"));
  ASSERT_EQ(NumCartelle(), 1);
  EXPECT_EQ(Cartelle()[1].Percorso, P("nuova/Borsa/"));
  Apri();
  ASSERT_EQ(w.Righe().size(), 1u);
  EXPECT_EQ(w.Righe()[0].Descrizione, "Eni nuova");
  EXPECT_EQ(w.Righe()[0].Data, "04/01/2021");
  w.close();
  EXPECT_TRUE(MW().starts_with("[TITOLO]\r\nTICKER1=ENI\r\n"));
  ImpostaDomande(nullptr);
}

// The add button picks a security in the tree shown modally: the pick is added, written and
// found again; the tree closed without a pick changes nothing, and a tree already open without
// blocking gives a beep only. A double click on a row opens a chart.
TEST_F(Watch, AggiungiDallAlberoEGrafico) {
  ScriviTutto(P("MW.ini"), TestoMW({{1, "ALLDAX"}}));
  frmMarketWatch& w = Apri();
  frmAlberatore& albero = Alberatore();
  auto scegli = [&](const char* nome) {
    QTimer::singleShot(0, &albero, [&albero, nome] {
      QTimer::singleShot(0, &albero, [&albero, nome] {
        if (!*nome) {
          albero.close();
          return;
        }
        albero.TV1->setCurrentItem(albero.TV1->findItems(nome, Qt::MatchExactly | Qt::MatchRecursive).value(0));
        albero.TV1_DblClick();
      });
    });
  };
  scegli("Eni");
  QTest::mouseClick(w.PBAdd, Qt::LeftButton);
  EXPECT_FALSE(albero.isVisible());
  EXPECT_EQ(albero.TV1->topLevelItemCount(), 0);  // unloaded
  ASSERT_EQ(Ticker(w), (std::vector<std::string>{"ALLDAX", "ENI"}));
  EXPECT_TRUE(MW().starts_with("[TITOLO]\r\nTICKER1=ALLDAX\r\nTICKER2=ENI\r\n"));
  EXPECT_EQ(w.Righe()[1].Cartella, R("Italia/"));

  const std::string file = MW();
  scegli("");
  w.PBAdd_Click();
  EXPECT_EQ(Ticker(w).size(), 2u);
  EXPECT_EQ(MW(), file);

  albero.SelectMode = false;
  albero.MostraSenzaBlocco();
  QCoreApplication::processEvents();
  w.PBAdd_Click();
  EXPECT_EQ(beep, 1);
  EXPECT_TRUE(albero.isVisible());
  EXPECT_FALSE(albero.SelectMode);
  albero.close();

  w.LVElenco_DblClick();  // no row selected
  EXPECT_EQ(Grafici(), 0);
  w.LVElenco->setCurrentItem(w.LVElenco->topLevelItem(1));
  w.LVElenco_DblClick();
  w.LVElenco_DblClick();
  EXPECT_EQ(Grafici(), 2);
}

// The update run opens the watch at its end when the option is set, in place of its end notice.
TEST_F(Watch, SiApreDopoLAggiornamento) {
  StatoProgramma& s = Stato();
  s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
  s.ProgrammaAggiornato = true;
  s.CartellaIntra = R("Intra");
  ImpostaFinestra(nullptr);
  DomandeRegistrate domande;
  ImpostaDomande(&domande);
  ScriviTutto(P("MW.ini"), TestoMW({{1, "ALLDAX"}}));
  Form1 form;
  form.ImpostaTerminazione([](int) {});
  for (bool opzione : {false, true}) {
    fs::remove(P("Programma.log"));
    s.AttivaMW = opzione;
    ScriviFileAggiornamento(P("20200106M.STT"), {"ALLDAX,x,06/01/2020,1,2,0.5,22,100,0,22,22"});
    form.E_PBAggiorna_Click();
    EXPECT_FALSE(fs::exists(P("20200106M.STT"))) << opzione;
    EXPECT_EQ(NelLog("OK: Aggiornamento completato"), !opzione) << opzione;
    frmMarketWatch* w = MarketWatchAperto();
    ASSERT_EQ(w != nullptr && w->isVisible(), opzione);
  }
  frmMarketWatch& w = MarketWatch();
  ASSERT_EQ(Ticker(w), (std::vector<std::string>{"ALLDAX"}));
  EXPECT_EQ(w.Righe()[0].Data, "06/01/2020");
  EXPECT_EQ(w.Righe()[0].Rendimenti[0], "100,00%");
  EXPECT_EQ(w.parentWidget(), &form);
  // The menu entry reloads the open window.
  form.Voce("M_MW")->trigger();
  EXPECT_EQ(Ticker(w), (std::vector<std::string>{"ALLDAX"}));
}
