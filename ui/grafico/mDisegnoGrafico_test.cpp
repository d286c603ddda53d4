#include "ui/grafico/mDisegnoGrafico.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>
#include <set>

#include "ui/grafico/CTelaRegistro.h"
#include "ui/grafico/ProveGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

using namespace std::chrono;
using Tipo = Primitiva::Tipo;

constexpr double W = 4000, H = 4455;
const uint32_t Nero = ColoreRGB(0, 0, 0), Blu = ColoreRGB(0, 0, 255), Rosso = ColoreRGB(240, 0, 0);
const uint32_t Grigio = ColoreRGB(96, 96, 96), Etichette = ColoreRGB(0, 85, 221);
const uint32_t Sfondo = ColoreRGB(234, 234, 234);

// The kind and colour of a primitive: "Linea 0000ff", "Rettangolo f00000 pieno", "Testo 0055dd 2024".
std::string Forma(const Primitiva& p) {
  std::string d = Descrivi(p);
  const std::string tipo = d.substr(0, d.find(' '));
  char colore[8];
  std::snprintf(colore, sizeof colore, "%02x%02x%02x", RossoDi(p.colore), VerdeDi(p.colore), BluDi(p.colore));
  if (p.tipo == Tipo::Rettangolo) return tipo + " " + colore + (p.pieno ? " pieno" : " vuoto");
  if (p.tipo == Tipo::Testo) return tipo + " " + colore + " " + p.testo;
  return tipo + " " + colore;
}

// A pass with bCalcolo and bValori on a recorder of the state's size.
CTelaRegistro Disegnato(StatoGrafico& s, double w = W, double h = H) {
  CTelaRegistro r(w, h);
  Disegna(s, r, true, true);
  return r;
}

// The lines and rectangles drawn inside the bar area around x (neither axes, grid nor the label).
std::vector<Primitiva> Segni(const StatoGrafico& s, const CTelaRegistro& r, double x) {
  std::vector<Primitiva> v;
  const double hw = s.Scale.MezzaBarra;
  for (const Primitiva& p : r.disegni) {
    if (p.tipo != Tipo::Linea && p.tipo != Tipo::Rettangolo) continue;
    const double a = std::min(p.x1, p.x2), b = std::max(p.x1, p.x2);
    if (a <= MargineSinistro || b >= s.W - MargineDestro) continue;
    if (b >= x - hw && a <= x + hw) v.push_back(p);
  }
  return v;
}

std::vector<std::string> Forme(const std::vector<Primitiva>& v) {
  std::vector<std::string> f;
  for (const Primitiva& p : v) f.push_back(Forma(p));
  return f;
}

std::vector<Primitiva> DiTipo(const CTelaRegistro& r, Tipo tipo) {
  std::vector<Primitiva> v;
  for (const Primitiva& p : r.disegni)
    if (p.tipo == tipo) v.push_back(p);
  return v;
}

TEST(Disegna, AxesVolumePaneAndTheirColoursOnA4455TwipPlot) {
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({2, 3})), W, H);
  s.bVolume = true;
  CTelaRegistro r = Disegnato(s);
  ASSERT_GE(r.disegni.size(), 6u);
  const std::vector<std::string> attesi = {
      "Pulisci eaeaea",
      "Linea 3450 200 3450 3384 606060 continua",
      "Linea 200 3384 3450 3384 606060 continua",
      "Linea 200 3634 3450 3634 ffff00 continua",
      "Linea 200 4055 3450 4055 ffff00 continua",
      "Testo 50 3684 f00000 \"Volume\"",
  };
  for (size_t i = 0; i < attesi.size(); ++i) EXPECT_EQ(Descrivi(r.disegni[i]), attesi[i]);
}

// Each part of a candle takes the colour reached when it is drawn: a missing open turns it blue
// (the body flat at the close), a missing high or low red.
TEST(DisegnaCandela, ColoursOfMissingPrices) {
  struct Caso {
    const char* nome;
    float open, high, low, close;
    std::vector<std::string> attese;
  };
  const std::vector<Caso> casi = {
      {"rising", 10, 12, 9, 11, {"Linea 000000", "Linea 000000", "Rettangolo 000000 vuoto"}},
      {"falling", 11, 12, 9, 10, {"Linea 000000", "Linea 000000", "Rettangolo 000000 pieno"}},
      {"open missing", 0, 12, 9, 11, {"Linea 0000ff", "Linea 0000ff", "Rettangolo 0000ff vuoto"}},
      {"high missing", 10, 0, 9, 11, {"Linea f00000", "Rettangolo f00000 vuoto"}},
      {"low missing", 10, 12, 0, 11, {"Linea 000000", "Rettangolo f00000 vuoto"}},
      {"open and low missing", 0, 12, 0, 11, {"Linea 0000ff", "Rettangolo f00000 vuoto"}},
      {"open and high missing", 0, 0, 9, 11, {"Linea f00000", "Rettangolo f00000 vuoto"}},
  };
  for (const Caso& c : casi) {
    const float d = Data(2020, 3, 2);
    StatoGrafico s = StatoProva(
        TitoloProva({{d, 10, 13, 8, 10, 1}, {d, c.open, c.high, c.low, c.close, 1}, {d, 10, 13, 8, 10, 1}}), W, H);
    CTelaRegistro r = Disegnato(s);
    const std::vector<Primitiva> segni = Segni(s, r, XBarra(s, 2));
    EXPECT_EQ(Forme(segni), c.attese) << c.nome;
    const Primitiva& corpo = segni.back();
    const double apertura = c.open == 0 ? c.close : c.open;
    EXPECT_DOUBLE_EQ(corpo.y1, YPrezzo(s, apertura)) << c.nome;
    EXPECT_DOUBLE_EQ(corpo.y2, YPrezzo(s, c.close)) << c.nome;
    int32_t n = 2;
    EXPECT_EQ(s.Titolo->Bar(n).pOpen, c.open) << c.nome << ": the stored open is not changed";
  }
}

// The upper shadow reaches the body's top (the open of a falling bar, the close of a rising one),
// the lower shadow its bottom.
TEST(DisegnaCandela, ShadowsReachTheBody) {
  struct Caso {
    const char* nome;
    float open, close, cimaCorpo, fondoCorpo;
    bool pieno;
  };
  const Caso casi[] = {{"falling", 11.5f, 10, 11.5f, 10, true}, {"rising", 10.5f, 11, 11, 10.5f, false}};
  for (const Caso& c : casi) {
    const float d = Data(2020, 3, 2);
    StatoGrafico s = StatoProva(TitoloProva({{d, c.open, 12, 9, c.close, 1}}), W, H);
    CTelaRegistro r = Disegnato(s);
    const double x = XBarra(s, 1), hw = s.Scale.MezzaBarra;
    auto y = [&](double p) { return YPrezzo(s, p); };
    const std::vector<Primitiva> v = Segni(s, r, x);
    ASSERT_EQ(v.size(), 3u) << c.nome;
    EXPECT_EQ(std::vector<double>({v[0].x1, v[0].y1, v[0].x2, v[0].y2}), std::vector<double>({x, y(12), x, y(c.cimaCorpo)}))
        << c.nome;
    EXPECT_EQ(std::vector<double>({v[1].x1, v[1].y1, v[1].x2, v[1].y2}), std::vector<double>({x, y(9), x, y(c.fondoCorpo)}))
        << c.nome;
    EXPECT_EQ(std::vector<double>({v[2].x1, v[2].y1, v[2].x2, v[2].y2}),
              std::vector<double>({x - hw, y(c.open), x + hw, y(c.close)}))
        << c.nome;
    EXPECT_EQ(v[2].pieno, c.pieno) << c.nome;
  }
}

TEST(DisegnaCandela, OhlcBarDrawsZeroPricesAsTheyAre) {
  const float d = Data(2020, 3, 2);
  StatoGrafico s = StatoProva(TitoloProva({{d, 10, 12, 9, 11, 1}, {d, 10, 12, 0, 11, 1}}), W, H);
  s.bCandle = false;
  CTelaRegistro r = Disegnato(s);
  auto y = [&](double p) { return YPrezzo(s, p); };
  const double x = XBarra(s, 2), hw = s.Scale.MezzaBarra;
  const std::vector<Primitiva> v = Segni(s, r, x);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(Forme(v), (std::vector<std::string>{"Linea 000000", "Linea 000000", "Linea 000000"}));
  EXPECT_EQ(std::vector<double>({v[0].x1, v[0].y1, v[0].x2, v[0].y2}), std::vector<double>({x, y(12), x, y(0)}));
  EXPECT_EQ(std::vector<double>({v[1].x1, v[1].y1, v[1].x2, v[1].y2}), std::vector<double>({x - hw, y(10), x, y(10)}));
  EXPECT_EQ(std::vector<double>({v[2].x1, v[2].y1, v[2].x2, v[2].y2}), std::vector<double>({x, y(11), x + hw, y(11)}));
}

// In line mode a close of 0 takes its older neighbour's close, an older close of 0 the newer one;
// the bars in memory keep the substitution for every later drawing and for the bar list.
TEST(DisegnaCandela, LineModeSubstitutionStaysInTheBars) {
  const float d = Data(2020, 3, 2);
  StatoGrafico s = StatoProva(TitoloProva({{d, 10, 14, 9, 0, 1},
                                           {d, 10, 14, 9, 11, 1},
                                           {d, 10, 0, 9, 0, 1},
                                           {d, 10, 14, 9, 13, 1},
                                           {d, 10, 14, 9, 0, 1}}),
                              W, H);
  s.bLine = true;
  CTelaRegistro r = Disegnato(s);
  std::vector<float> chiusure;
  for (int32_t i = 5; i >= 1; --i) {
    int32_t n = i;
    chiusure.push_back(s.Titolo->Bar(n).pClose);
  }
  EXPECT_EQ(chiusure, (std::vector<float>{11, 11, 11, 13, 13}));
  // One segment per bar after the first, from this bar back to the previous one; red where the
  // bar misses its open, high or low.
  std::vector<std::string> segmenti;
  for (int posto = 1; posto <= 5; ++posto)
    for (const Primitiva& p : Segni(s, r, XBarra(s, posto)))
      if (p.x1 == XBarra(s, posto)) segmenti.push_back(Forma(p));
  EXPECT_EQ(segmenti, (std::vector<std::string>{"Linea 000000", "Linea f00000", "Linea 000000", "Linea 000000"}));
  const Primitiva& ultimo = r.disegni.back();
  EXPECT_EQ(ultimo.testo, "13");  // the last close is the substituted one

  // Later drawings in candle mode show the substituted closes.
  s.bLine = false;
  CTelaRegistro dopo = Disegnato(s);
  const std::vector<Primitiva> corpo = Segni(s, dopo, XBarra(s, 3));
  ASSERT_FALSE(corpo.empty());
  EXPECT_EQ(corpo.back().y2, YPrezzo(s, 11));
}

TEST(DisegnaCandela, LineModeDrawsNothingForTheFirstBarOfADrawing) {
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({10, 11, 12})), W, H);
  s.bLine = true;
  s.BarraSinistra = 2;  // the oldest bar is left out of view
  CTelaRegistro r = Disegnato(s);
  size_t segmenti = 0;
  for (const Primitiva& p : r.disegni)
    if (p.tipo == Tipo::Linea && p.colore == Nero) ++segmenti;
  EXPECT_EQ(segmenti, 1u);
}

TEST(DisegnaCandela, VolumeBarsInEveryModeFromTheBaseLine) {
  const float d = Data(2020, 3, 2);
  for (int modo = 0; modo < 3; ++modo) {
    StatoGrafico s = StatoProva(TitoloProva({{d, 10, 12, 9, 11, 100}, {d, 10, 12, 9, 11, 50}}), W, H);
    s.bVolume = true;
    s.bLine = modo == 0;
    s.bCandle = modo == 1;
    CTelaRegistro r = Disegnato(s);
    std::vector<Primitiva> volumi;
    for (const Primitiva& p : r.disegni)
      if (p.tipo == Tipo::Rettangolo && p.colore == Rosso) volumi.push_back(p);
    ASSERT_EQ(volumi.size(), 2u) << modo;  // the first bar's too
    EXPECT_EQ(volumi[0].y1, H - 400);
    EXPECT_NEAR(volumi[0].y2, H - s.Scale.MargineVolume, 1e-3);  // the highest volume reaches the pane's top
    EXPECT_EQ(volumi[1].y2, YVolume(s, 50));
    EXPECT_TRUE(volumi[0].pieno);
  }
}

TEST(DisegnaCandela, ZeroVolumeEverywhereLeavesOnlyThePaneLinesAndItsWord) {
  StatoGrafico s = StatoProva(TitoloProva({{Data(2020, 3, 2), 10, 12, 9, 11, 0}}), W, H);
  s.bVolume = true;
  CTelaRegistro r = Disegnato(s);
  size_t volumi = 0;
  for (const Primitiva& p : DiTipo(r, Tipo::Rettangolo)) {
    if (p.colore != Rosso) continue;
    ++volumi;
    EXPECT_EQ(p.y1, p.y2) << "a volume bar of height 0";
  }
  EXPECT_EQ(volumi, 1u);
  std::vector<std::string> pannello;
  for (const Primitiva& p : r.disegni)
    if (p.colore == ColoreRGB(255, 255, 0) || p.testo == "Volume") pannello.push_back(Forma(p));
  EXPECT_EQ(pannello, (std::vector<std::string>{"Linea ffff00", "Linea ffff00", "Testo f00000 Volume"}));
}

// A separator goes left of a bar whose month differs from the previous bar's: a month inside a
// year only gets a tick unless the vertical grid is on; a year change always gets the full blue
// line with the year under the time axis and on the top edge.
TEST(DisegnaGrigliaV, MonthTickYearLineAndTheVerticalGrid) {
  const std::vector<BarraProva> barre = {{Data(2023, 11, 29), 10, 12, 9, 11, 1},
                                         {Data(2023, 11, 30), 10, 12, 9, 11, 1},
                                         {Data(2023, 12, 1), 10, 12, 9, 11, 1},
                                         {Data(2024, 1, 2), 10, 12, 9, 11, 1}};
  struct Caso {
    bool grigliaV;
    std::vector<std::string> attese;
  };
  // With W 4000 and 4 bars: MoltTempo 787.5, MezzaBarra 262, x of the bars 599, 1386, 2174, 2961.
  const double asse = H - 300;
  const Caso casi[] = {
      {false,
       {"Linea 1912 4115 1912 4195 606060 trattopuntopunto", "Linea 2699 200 2699 4195 0055dd trattopuntopunto",
        "Testo 2519 4195 0055dd \"2024\"", "Testo 2519 0 0055dd \"2024\""}},
      {true,
       {"Linea 1912 200 1912 4195 606060 trattopuntopunto", "Testo 1822 4195 0055dd \"12\"",
        "Linea 2699 200 2699 4195 0055dd trattopuntopunto", "Testo 2519 4195 0055dd \"2024\"",
        "Testo 2519 0 0055dd \"2024\""}},
  };
  for (const Caso& c : casi) {
    StatoGrafico s = StatoProva(TitoloProva(barre), W, H);
    s.bGrigliaV = c.grigliaV;
    CTelaRegistro r = Disegnato(s);
    ASSERT_EQ(s.Scale.MezzaBarra, 262);
    ASSERT_EQ(XBarra(s, 3), 2174);
    std::vector<std::string> separatori;
    for (const Primitiva& p : r.disegni)
      if (p.stile == StileLinea::TrattoPuntoPunto || (p.tipo == Tipo::Testo && p.colore == Etichette))
        separatori.push_back(Descrivi(p));
    EXPECT_EQ(separatori, c.attese) << c.grigliaV;
    EXPECT_EQ(asse + 40, 4195);
  }
}

TEST(DisegnaGrigliaV, NoSeparatorWhereTheMonthIsTheSameOrThePreviousDateIsNone) {
  struct Caso {
    const char* nome;
    float precedente, attuale;
  };
  const Caso casi[] = {
      {"same month", Data(2023, 12, 1), Data(2023, 12, 29)},
      {"one January and the next", Data(2023, 1, 31), Data(2024, 1, 2)},
      {"previous date 0", 0, Data(2024, 1, 2)},
      {"previous date not a number", std::numeric_limits<float>::quiet_NaN(), Data(2024, 1, 2)},
      {"date far out", Data(2023, 12, 1), 3e30f},
  };
  for (const Caso& c : casi) {
    StatoGrafico s = StatoProva(TitoloProva({{c.precedente, 10, 12, 9, 11, 1}, {c.attuale, 10, 12, 9, 11, 1}}), W, H);
    s.bGrigliaV = true;
    CTelaRegistro r = Disegnato(s);
    for (const Primitiva& p : r.disegni) EXPECT_NE(p.stile, StileLinea::TrattoPuntoPunto) << c.nome;
  }
}

TEST(DisegnaGrigliaV, TheOldestVisibleBarNeverGetsASeparator) {
  StatoGrafico s = StatoProva(TitoloProva({{Data(2023, 11, 30), 10, 12, 9, 11, 1},
                                           {Data(2024, 1, 2), 10, 12, 9, 11, 1},
                                           {Data(2024, 1, 3), 10, 12, 9, 11, 1}}),
                              W, H);
  s.bGrigliaV = true;
  s.BarraSinistra = 2;  // the January bar, whose predecessor (out of view) is in November
  CTelaRegistro r = Disegnato(s);
  for (const Primitiva& p : r.disegni) EXPECT_NE(p.stile, StileLinea::TrattoPuntoPunto);
}

// Over years of bars the month and year labels are thinned so that none runs into another, on
// any width of plot, with or without the vertical grid: each begins at least 60 twips after the
// end of the one before; the years written are every multiple of the least step of 1, 2, 5, 10,
// ... that leaves a year's label that room on the average, the months every multiple of the
// least of 1, 2, 3 and 6 months that does (or none); the top edge repeats the years; every
// separator line is still drawn.
TEST(DisegnaGrigliaV, LabelsAreThinnedSoThatNoneRunsIntoAnother) {
  std::vector<BarraProva> barre;
  for (sys_days g = sys_days(year{1995} / 1 / 2); g <= sys_days(year{2024} / 12 / 31); g += days{1}) {
    if (weekday(g).c_encoding() == 0 || weekday(g).c_encoding() == 6) continue;
    const year_month_day d(g);
    barre.push_back({Data(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                          static_cast<int>(static_cast<unsigned>(d.day()))),
                     10, 12, 9, 11, 1});
  }
  const auto titolo = TitoloProva(barre);
  const int32_t n = titolo->BarCount();
  struct Caso {
    double w;
    int32_t barre;  // the newest ones visible
    bool grigliaV;
  };
  const Caso casi[] = {{4000, n, false},  {12000, n, false}, {28800, n, false}, {12000, n, true},
                       {12000, 2000, true}, {12000, 1000, true}, {28800, 2000, true}, {4000, 520, true},
                       {28800, 520, true}, {12000, 260, true}};
  const double spazio = 60, annoLargo = 4 * 90;
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::to_string(c.w) + " twips, " + std::to_string(c.barre) + " bars" + (c.grigliaV ? ", grid" : ""));
    StatoGrafico s = StatoProva(titolo, c.w, H);
    s.BarraSinistra = c.barre;
    s.bGrigliaV = c.grigliaV;
    CTelaRegistro r = Disegnato(s, c.w);
    const double asse = H - s.Scale.MargineAsse + 40;
    std::vector<Primitiva> sotto, sopra;
    std::set<int> anniSeparati;
    size_t linee = 0;
    for (const Primitiva& p : r.disegni) {
      if (p.tipo == Tipo::Testo && p.colore == Etichette && p.y1 == asse) sotto.push_back(p);
      if (p.tipo == Tipo::Testo && p.colore == Etichette && p.y1 == 0) sopra.push_back(p);
      if (p.stile == StileLinea::TrattoPuntoPunto) ++linee;
    }
    // Separators: one for every month change among the visible bars.
    size_t cambi = 0;
    for (int32_t i = c.barre; i > 1; --i) {
      int32_t a = i, b = i - 1;
      const year_month_day da = DataDaMS(titolo->Bar(a).pData), db = DataDaMS(titolo->Bar(b).pData);
      if (da.month() != db.month()) ++cambi;
      if (da.year() != db.year()) anniSeparati.insert(static_cast<int>(db.year()));
    }
    EXPECT_EQ(linee, cambi);
    ASSERT_FALSE(sotto.empty());
    for (size_t i = 1; i < sotto.size(); ++i)
      ASSERT_GE(sotto[i].x1, sotto[i - 1].x1 + r.LarghezzaTesto(sotto[i - 1].testo) + spazio)
          << sotto[i - 1] << " then " << sotto[i];
    std::vector<int> anni, mesi;
    std::vector<Primitiva> anniSotto;
    for (const Primitiva& p : sotto) {
      (p.testo.size() == 4 ? anni : mesi).push_back(std::stoi(p.testo));
      if (p.testo.size() == 4) anniSotto.push_back(p);
    }
    ASSERT_EQ(sopra.size(), anniSotto.size());
    for (size_t i = 0; i < sopra.size(); ++i) EXPECT_EQ(sopra[i].testo + std::to_string(sopra[i].x1),
                                                        anniSotto[i].testo + std::to_string(anniSotto[i].x1));
    // The steps, from the width of an average year of the visible stretch.
    int32_t a = c.barre, b = 1;
    const double giorni = (sys_days(DataDaMS(titolo->Bar(b).pData)) - sys_days(DataDaMS(titolo->Bar(a).pData))).count();
    const double anno = s.Scale.nUnita * s.Scale.MoltTempo * 365.25 / giorni;
    int passo = 1000;
    for (int p : {1, 2, 5, 10, 20, 50, 100})
      if (p * anno >= annoLargo + spazio) {
        passo = p;
        break;
      }
    std::vector<int> attesi;
    for (int y : anniSeparati)
      if (y % passo == 0) attesi.push_back(y);
    EXPECT_EQ(anni, attesi) << "step " << passo;
    int passoMesi = 0;
    for (int p : {1, 2, 3, 6})
      if (p * anno / 12 >= annoLargo + spazio) {
        passoMesi = p;
        break;
      }
    if (!c.grigliaV || passoMesi == 0) {
      EXPECT_TRUE(mesi.empty()) << mesi.size();
    } else {
      EXPECT_FALSE(mesi.empty());
      for (int m : mesi) EXPECT_EQ((m - 1) % passoMesi, 0) << m << " step " << passoMesi;
    }
  }
}

TEST(DisegnaGrigliaH, LevelsOfTheGridStepWithTheirLabels) {
  // Range 1.3 .. 3.1 on a 4455-twip plot: 4 intervals, step 0.5, levels from 3 downwards while
  // inside the price area.
  const float d = Data(2020, 3, 2);
  StatoGrafico s = StatoProva(TitoloProva({{d, 2, 3.1f, 1.3f, 2.2f, 1}}), W, H);
  s.bGriglia = true;
  CTelaRegistro r = Disegnato(s);
  std::vector<std::string> etichette;
  for (const Primitiva& p : r.disegni)
    if (p.tipo == Tipo::Testo && p.colore == Etichette) {
      etichette.push_back(p.testo);
      EXPECT_EQ(p.x1, W - 550 + 30);  // a pixel off the axis
    }
  EXPECT_EQ(etichette, (std::vector<std::string>{"3", "2,5", "2", "1,5"}));
  size_t linee = 0;
  for (const Primitiva& p : r.disegni)
    if (p.stile == StileLinea::Punteggiata) {
      ++linee;
      EXPECT_EQ(p.colore, Nero);
      EXPECT_EQ(p.x1, 200);
      EXPECT_EQ(p.x2, W - 550);
    }
  EXPECT_EQ(linee, 4u);
}

// Every level of the grid is a whole number of steps, and its label is that number written out,
// for steps of the 1-2-5 series across the whole float range and tops of 1 to 25 steps: a label
// never carries the rounding of a float subtraction ("9,999999E+29" for 1E+30).
TEST(DisegnaGrigliaH, EveryLevelReadsAsAWholeNumberOfSteps) {
  auto decimale = [](const std::string& t) {
    std::string d = t;
    for (char& c : d)
      if (c == ',') c = '.';
    return std::strtod(d.c_str(), nullptr);
  };
  auto virgola = [](const std::string& t) {
    float f = 0;
    std::from_chars(t.data(), t.data() + t.size(), f);
    return f;
  };
  int provati = 0;
  for (int e = -10; e <= 36; ++e)
    for (int m : {1, 2, 5})
      for (int k0 = 1; k0 <= 25; ++k0) {
        ScaleGrafico c;
        c.PassoGriglia = virgola(std::to_string(m) + "e" + std::to_string(e));
        c.massimo = virgola(std::to_string(10 * k0 * m + 3 * m) + "e" + std::to_string(e - 1));  // k0.3 steps
        c.NumIntervalli = 4;
        if (!std::isfinite(c.massimo)) continue;
        for (int i = 0; i <= 2 * c.NumIntervalli; ++i) {
          const std::string atteso = std::to_string((k0 - i) * m) + "e" + std::to_string(e);
          const std::string testo = TestoNumero(LivelloGriglia(c, i));
          ASSERT_EQ(decimale(testo), std::strtod(atteso.c_str(), nullptr)) << testo << " for " << atteso;
          ++provati;
        }
      }
  EXPECT_GT(provati, 30000);
}

TEST(DisegnaGrigliaH, ALevelOf1E30ReadsSo) {
  ScaleGrafico c;
  c.PassoGriglia = 1e29f;
  c.massimo = 1e30f;
  c.NumIntervalli = 4;
  EXPECT_EQ(TestoNumero(LivelloGriglia(c, 0)), "1E+30");
  EXPECT_EQ(TestoNumero(LivelloGriglia(c, 1)), "9E+29");
  // The float subtraction the levels once came from.
  EXPECT_EQ(TestoNumero(std::floor(c.massimo / c.PassoGriglia) * c.PassoGriglia), "1E+30");
}

// The last close's label blanks the price labels at its height: its background rectangle comes
// after them and covers the grid label it meets.
TEST(Disegna, LastCloseLabelHidesTheGridLabelBehindIt) {
  const float d = Data(2020, 3, 2);
  StatoGrafico s = StatoProva(TitoloProva({{d, 2, 3.1f, 1.3f, 2.2f, 1}, {d, 2, 3.1f, 1.3f, 2.0f, 1}}), W, H);
  s.bGriglia = true;
  CTelaRegistro r = Disegnato(s);
  ASSERT_GE(r.disegni.size(), 2u);
  const Primitiva& sfondo = r.disegni[r.disegni.size() - 2];
  const Primitiva& testo = r.disegni.back();
  EXPECT_EQ(Forma(sfondo), "Rettangolo eaeaea pieno");
  EXPECT_EQ(Forma(testo), "Testo 000000 2");
  const double y = YPrezzo(s, 2.0), hh = (r.altezzaTesto + 5) / 2;
  EXPECT_EQ(std::vector<double>({sfondo.x1, sfondo.y1, sfondo.x2, sfondo.y2}),
            std::vector<double>({W - 550 + 15, y - hh, W - 550 + 1200, y + hh}));
  EXPECT_EQ(testo.x1, W - 550 + 30);
  EXPECT_EQ(testo.y1, y - hh);
  const Primitiva* griglia = nullptr;
  for (const Primitiva& p : r.disegni)
    if (p.tipo == Tipo::Testo && p.testo == "2" && p.colore == Etichette) griglia = &p;
  ASSERT_NE(griglia, nullptr);
  EXPECT_GE(griglia->y1, sfondo.y1);
  EXPECT_LE(griglia->y1 + r.altezzaTesto, sfondo.y2);
  EXPECT_LE(griglia->x1 + r.LarghezzaTesto("2"), sfondo.x2);
}

// As the price tag rounds: halves away from zero.
TEST(Disegna, LastCloseIsRoundedToTwoDecimals) {
  struct Caso {
    float chiusura;
    const char* testo;
  };
  const Caso casi[] = {{12.345f, "12,35"}, {12.3449f, "12,34"}, {7, "7"},           {0.125f, "0,13"},
                       {0.375f, "0,38"},   {-0.125f, "-0,13"},  {1234.5f, "1234,5"}};
  for (const Caso& c : casi) {
    StatoGrafico s = StatoProva(TitoloProva({{Data(2020, 3, 2), c.chiusura, c.chiusura + 1, c.chiusura - 1, c.chiusura, 1}}), W, H);
    CTelaRegistro r = Disegnato(s);
    EXPECT_EQ(r.disegni.back().testo, c.testo) << c.chiusura;
  }
}

// The price labels keep the 550-twip margin while they fit in it; wider ones (four digits and two
// decimals, 31 digits of a price of 1E+30, a small quote's decimals) widen it so that none is cut
// at the plot's edge, and the bars make room. The recorder writes 90 twips a character.
TEST(Disegna, ThePriceMarginTakesTheWidestLabel) {
  struct Caso {
    float chiusura, escursione;
    bool piuLargo;
    double W = ::W;
  };
  const Caso casi[] = {{10.5f, 1, false},         {99.25f, 0.5f, false}, {1734.47f, 8, true},
                       {-5, 1, false},            {1e30f, 2e29f, true, 8000}, {-1234.56f, 3, true},
                       {0.0005f, 0.0004f, true}};
  for (const Caso& c : casi) {
    const double W = c.W;
    std::vector<BarraProva> barre;
    for (int i = 0; i < 40; ++i) {
      const float p = c.chiusura + c.escursione * static_cast<float>((i * 7) % 11 - 5) / 5;
      barre.push_back({Data(2020, 3, 2 + i % 20), p, p + c.escursione / 4, p - c.escursione / 4, p, 10});
    }
    barre.back().close = c.chiusura;
    StatoGrafico s = StatoProva(TitoloProva(barre), W, H);
    s.bGriglia = true;
    CTelaRegistro r = Disegnato(s, W);
    const double asse = XAssePrezzi(s);
    EXPECT_EQ(s.Scale.LarghezzaPrezzi > MargineDestro, c.piuLargo) << c.chiusura;
    EXPECT_GE(s.Scale.LarghezzaPrezzi, MargineDestro) << c.chiusura;
    // Every label right of the axis ends inside the plot, the last close among them.
    bool chiusura = false;
    for (const Primitiva& p : r.disegni) {
      if (p.tipo != Tipo::Testo || p.x1 < asse) continue;
      EXPECT_LE(p.x1 + r.LarghezzaTesto(p.testo), s.W - 30) << p;
      chiusura = chiusura || p.testo == TestoLivello(c.chiusura);
    }
    EXPECT_TRUE(chiusura) << c.chiusura;
    // So does the price tag at every height the cross-hair takes.
    for (double y = MargineSuperiore + 15; y < s.H - s.Scale.MargineAsse; y += 15)
      ASSERT_LE(30 + r.LarghezzaTesto(TestoPrezzoA(s, y)) + 30, s.Scale.LarghezzaPrezzi)
          << c.chiusura << " at " << y;
    // The bars stay left of the axis.
    EXPECT_LT(XBarra(s, s.Scale.nUnita) + s.Scale.MezzaBarra, asse) << c.chiusura;
    EXPECT_FLOAT_EQ(s.Scale.MoltTempo, (W - 300 - s.Scale.LarghezzaPrezzi) / 40) << c.chiusura;
  }
  // A plot too narrow for the labels keeps half its width for the bars.
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({1e30f, 2e30f})), 1200, H);
  Disegnato(s, 1200, H);
  EXPECT_EQ(s.Scale.LarghezzaPrezzi, 600);
}

// The show-all state follows the visible bars: when they become all of them the window hears it
// once, with one beep; when they no longer are, once more without a beep.
TEST(Disegna, ShowAllReportWithItsOneBeep) {
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({10, 11, 12})), W, H);
  s.bVisualizzaTutto = false;
  std::vector<std::pair<bool, bool>> rapporti;
  int beep = 0;
  s.ToggleRestringi = [&](bool r, bool c) { rapporti.emplace_back(r, c); };
  s.Beep = [&] { ++beep; };
  CTelaRegistro r(W, H);

  Disegna(s, r, true, true);
  EXPECT_TRUE(s.bVisualizzaTutto);
  Disegna(s, r, true, true);  // still all visible: nothing to report
  EXPECT_EQ(rapporti, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(beep, 1);

  s.BarraSinistra = 2;
  Disegna(s, r, false, false);  // without bValori the state is not looked at
  EXPECT_TRUE(s.bVisualizzaTutto);
  s.bPrimoDisegno = true;  // counts as bValori
  Disegna(s, r, false, false);
  EXPECT_FALSE(s.bVisualizzaTutto);
  EXPECT_FALSE(s.bPrimoDisegno);
  EXPECT_EQ(rapporti, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}}));
  EXPECT_EQ(beep, 1);
}

TEST(Disegna, TheFlagOfARunningPassAndTheSnapshotInCrossHairMode) {
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({10, 11})), W, H);
  int copie = 0;
  bool inCorso = false;
  s.SaveBitBlt = [&] {
    ++copie;
    inCorso = s.bDisegnoInCorso;
  };
  CTelaRegistro r(W, H);
  Disegna(s, r, true, true);
  EXPECT_EQ(copie, 0);
  s.bMirino = true;
  Disegna(s, r, false, false);
  EXPECT_EQ(copie, 1);
  EXPECT_TRUE(inCorso);
  EXPECT_FALSE(s.bDisegnoInCorso);
}

// Whatever the plot's size and the bars hold, only finite coordinates reach the canvas; a plot
// under 1000 twips has no grid, one narrower than 850 no bars, a volume pane under 350 twips no
// volume bars, and prices of nothing no bars.
TEST(Disegna, SmallPlotsAndBadBarsPutOnlyFiniteMarksOnTheCanvas) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float d = Data(2020, 3, 2);
  const std::vector<BarraProva> buone = {{d, 10, 12, 9, 11, 5}, {Data(2020, 4, 1), 11, 13, 10, 12, 7}};
  struct Caso {
    const char* nome;
    std::vector<BarraProva> barre;
    double w, h;
    bool griglia, barreAttese, volumi;
  };
  const std::vector<Caso> casi = {
      {"normal", buone, W, H, true, true, true},
      {"plot under 1000 twips", buone, W, 999, false, true, false},
      {"plot narrower than 850 twips", buone, 849, H, true, false, false},
      {"plot of 850 twips", buone, 850, H, true, false, false},
      {"volume pane under 350 twips", buone, W, 2345, true, true, false},
      {"prices all 0", {{d, 0, 0, 0, 0, 5}, {d, 0, 0, 0, 0, 7}}, W, H, false, false, true},
      // MaxiS keeps a NaN only while no later value replaces it.
      {"not a number, oldest", {{d, nan, nan, nan, nan, nan}, {d, 1, 2, 1, 1, 1}}, W, H, true, true, true},
      {"not a number, newest", {{d, 1, 2, 1, 1, 1}, {d, nan, nan, nan, nan, nan}}, W, H, false, false, true},
      // An infinite volume leaves the others at height 0.
      {"infinite", {{d, inf, inf, -inf, inf, inf}, {d, 1, 2, 1, 1, 1}}, W, H, false, false, true},
      {"beyond a float's range", {{d, 1, 3e38f, -3e38f, 1, 3e38f}, {d, 1, 2, 1, 1, 1}}, W, H, true, true, true},
      {"empty plot", buone, 0, 0, false, false, false},
  };
  for (const Caso& c : casi) {
    for (int modo = 0; modo < 3; ++modo) {
      StatoGrafico s = StatoProva(TitoloProva(c.barre), c.w, c.h);
      s.bVolume = s.bGriglia = s.bGrigliaV = true;
      s.bLine = modo == 0;
      s.bCandle = modo == 1;
      CTelaRegistro r = Disegnato(s, c.w, c.h);
      bool griglia = false, barre = false, volumi = false;
      for (const Primitiva& p : r.disegni) {
        ASSERT_TRUE(std::isfinite(p.x1) && std::isfinite(p.y1) && std::isfinite(p.x2) && std::isfinite(p.y2))
            << c.nome << ": " << p;
        if (p.stile == StileLinea::Punteggiata) griglia = true;
        if (p.tipo == Tipo::Rettangolo && p.colore == Rosso) volumi = true;
        if ((p.tipo == Tipo::Linea || p.tipo == Tipo::Rettangolo) && p.colore != Rosso && p.colore != Sfondo &&
            p.stile == StileLinea::Continua && std::min(p.x1, p.x2) > MargineSinistro &&
            std::max(p.x1, p.x2) < c.w - MargineDestro)
          barre = true;
      }
      EXPECT_EQ(griglia, c.griglia) << c.nome << " mode " << modo;
      if (modo != 0) {
        EXPECT_EQ(barre, c.barreAttese) << c.nome << " mode " << modo;
      }
      EXPECT_EQ(volumi, c.volumi) << c.nome << " mode " << modo;
    }
  }
}

TEST(Disegna, ASecurityOfOneBarAndAStateWithoutBars) {
  StatoGrafico s = StatoProva(TitoloProva({{Data(2020, 3, 2), 10, 10, 10, 10, 1}}), W, H);
  CTelaRegistro r = Disegnato(s);
  EXPECT_EQ(Forme(Segni(s, r, XBarra(s, 1))), (std::vector<std::string>{"Linea 000000", "Linea 000000", "Rettangolo 000000 vuoto"}));

  StatoGrafico vuoto;
  CTelaRegistro v = Disegnato(vuoto);
  EXPECT_EQ(v.disegni.size(), 3u);  // the clear and the two axes
  EXPECT_FALSE(vuoto.bDisegnoInCorso);
}

TEST(TestoNumero, ShortestTextWithDecimalComma) {
  struct Caso {
    float valore;
    const char* testo;
  };
  const Caso casi[] = {{2.5f, "2,5"},     {0.45f, "0,45"},          {3, "3"},         {-1.5f, "-1,5"},
                       {0.0001f, "0,0001"}, {1234567, "1234567"},  {12345678, "1,234568E+07"},
                       {-0.0f, "0"},       {0.1f + 0.2f, "0,3"},      {9e9f, "9E+09"},
                       {1e30f, "1E+30"},   {8999999488.0f, "9E+09"}, {16777216.0f, "1,677722E+07"},
                       {3.4028235e38f, "3,402823E+38"}};
  for (const Caso& c : casi) EXPECT_EQ(TestoNumero(c.valore), c.testo) << c.valore;
}

}  // namespace

// Prices are written without an exponent, with the decimal comma: the shortest digits that read
// back (at most seven significant, a whole value that needs more written whole); rounded to two
// or four decimals, halves away from zero, where the chart rounds them, a price below 0,1 keeping
// as many significant digits as the decimals leave one between 0,1 and 1.
TEST(TestoPrezzo, DigitsOfEveryQuoteWithoutExponent) {
  struct Caso {
    float prezzo;
    int decimali;
    const char* testo;
  };
  const Caso casi[] = {
      // As stored: the legend's open, high and low, the grid's levels.
      {2.5f, -1, "2,5"},
      {-1.5f, -1, "-1,5"},
      {0.0002f, -1, "0,0002"},
      {1e-5f, -1, "0,00001"},
      {0.00079974f, -1, "0,00079974"},
      {1.234567e-7f, -1, "0,0000001234567"},
      {1234567, -1, "1234567"},
      {1234567.5f, -1, "1234568"},
      {1.0000001f, -1, "1"},
      {12345678, -1, "12345678"},
      {123456792, -1, "123456792"},
      {2147483648.0f, -1, "2147483648"},
      {4294967296.0f, -1, "4294967296"},
      {4.494624e9f, -1, "4494624000"},
      {9.876543e9f, -1, "9876543000"},
      {1e30f, -1, "1000000000000000000000000000000"},
      {-0.0f, -1, "0"},
      {0.1f + 0.2f, -1, "0,3"},
      // The price tag and the last close: two decimals, two significant digits below 0,1.
      {12.345f, 2, "12,35"},
      {12.3449f, 2, "12,34"},
      {7, 2, "7"},
      {0.125f, 2, "0,13"},
      {-0.125f, 2, "-0,13"},
      {0.5234f, 2, "0,52"},
      {1234.5f, 2, "1234,5"},
      {0.0999f, 2, "0,1"},
      {0.0346f, 2, "0,035"},
      {0.0003456f, 2, "0,00035"},
      {-0.0003456f, 2, "-0,00035"},
      {0.0001f, 2, "0,0001"},
      {0.00095001f, 2, "0,00095"},
      {0.0009f, 2, "0,0009"},
      {1.234e-5f, 2, "0,000012"},
      {4.494624e9f, 2, "4494624000"},
      // The legend's close: four decimals, four significant digits below 0,1.
      {1.23456f, 4, "1,2346"},
      {0.5f, 4, "0,5"},
      {0.00023456f, 4, "0,0002346"},
      {99999, 4, "99999"},
      {2147483648.0f, 4, "2147483648"},
  };
  for (const Caso& c : casi) EXPECT_EQ(TestoPrezzo(c.prezzo, c.decimali), c.testo) << c.prezzo << " " << c.decimali;
  EXPECT_EQ(TestoLivello(0.0003456f), "0,00035");
}

// Across the whole float range, at every power of ten and both signs: no exponent, only digits,
// one comma and a leading minus; the text reads back as the price within its rounding; and a
// price that is not 0 never reads 0, at any number of decimals.
TEST(TestoPrezzo, EveryPowerOfTenReadsBackWithoutExponent) {
  int provati = 0;
  for (int e = -40; e <= 38; ++e)
    for (float mantissa : {1.0f, 1.234567f, 2.5f, 3.4999f, 5.0f, 9.87654f, 9.999999f})
      for (float segno : {1.0f, -1.0f}) {
        const float p = segno * static_cast<float>(mantissa * std::pow(10.0, e));
        if (!std::isfinite(p) || p == 0) continue;
        for (int d : {-1, 2, 4}) {
          const std::string t = TestoPrezzo(p, d);
          ASSERT_FALSE(t.empty());
          const size_t cifre = t.find_first_not_of("0123456789", t[0] == '-' ? 1 : 0);
          ASSERT_TRUE(cifre == std::string::npos || (t[cifre] == ',' && cifre + 1 < t.size() &&
                                                     t.find_first_not_of("0123456789", cifre + 1) == std::string::npos))
              << t;
          ASSERT_NE(t.back(), ',') << t;
          if (t.find(',') != std::string::npos) {
            ASSERT_NE(t.back(), '0') << t;
          }
          const double letto = Letto(t), esatto = p;
          ASSERT_NE(letto, 0) << p << " at " << d << ": " << t;
          // Seven significant digits as stored; rounded to d decimals, or to d significant digits
          // below 0,1; and what a float can hold (a denormal holds fewer digits).
          const double scarto = d < 0 ? std::fabs(esatto) * 5e-7
                                      : std::max(0.5 * std::pow(10.0, -d), std::fabs(esatto) * 0.5 * std::pow(10.0, 1 - d));
          ASSERT_LE(std::fabs(letto - esatto), scarto * (1 + 1e-6) + std::fabs(esatto) * 1e-7 +
                                                   std::numeric_limits<float>::denorm_min())
              << p << " at " << d << ": " << t;
          ++provati;
        }
      }
  EXPECT_GT(provati, 2500);
}
