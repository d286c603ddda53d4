/*
 * Checks the scale computations through their results: the 1-2-5 rounding and the halves-to-even
 * rounding on their own, then the pane margins, multipliers and grid step that CalcolaAree and
 * CalcolaMoltiplicatori store in StatoGrafico::Scale. Every chart case calls CalcolaAree before
 * CalcolaMoltiplicatori, since the price and volume multipliers read MarginePrezzi, MargineVolume
 * and BaseVolume. The expected numbers are traced by hand from the formulas, using the plot sizes
 * each case passes to StatoProva.
 */
#include "ui/grafico/mScaleGrafico.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/grafico/ProveGrafico.h"

namespace {

TEST(Arrotonda, OneSignificantDigitOfTheOneTwoFiveSeries) {
  struct Caso {
    float valore, atteso;
  };
  // Traced through the four-decimal text: 0.0345 is written "0.0345", its first non-zero digit 3
  // sits at 10^-2, so the step is 5 * 0.01 = 0.05; 9.99996 is written "10.0000", digit 1 at 10^1,
  // so 10; 0.00004 is written "0.0000" and gives 0.
  const Caso casi[] = {
      {0.00004f, 0},     {0.00012f, 0.0001f}, {0.0345f, 0.05f},  {0.07f, 0.1f},    {0.95f, 1},
      {1.9f, 1},         {2.5f, 2},           {3, 5},            {7, 10},          {25, 20},
      {73.5f, 100},      {150, 100},          {1234.5f, 1000},   {0.45f, 0.5f},    {9.99996f, 10},
      {123456789.0f, 1e8f}, {0, 0},              {-3, 0},           {0.00005f, 0},    {6e-5f, 0.0001f},
  };
  for (const Caso& c : casi) EXPECT_FLOAT_EQ(Arrotonda(c.valore), c.atteso) << c.valore;
  // NaN and infinity stop at the finiteness check, before any text is written.
  EXPECT_EQ(Arrotonda(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(Arrotonda(std::numeric_limits<float>::infinity()), 0);
}

TEST(ArrotondaPari, HalvesGoToTheEvenInteger) {
  EXPECT_EQ(ArrotondaPari(2.5), 2);
  EXPECT_EQ(ArrotondaPari(3.5), 4);
  // -2.5 truncates to -2, which is above it, so the floor is -3 with a remainder of 0.5; -3 is
  // odd, so the result goes up to -2.
  EXPECT_EQ(ArrotondaPari(-2.5), -2);
  // 207.5 and 206.5 are bar x values from the time-scale cases below: 207 is odd and moves up, 206
  // is even and stays.
  EXPECT_EQ(ArrotondaPari(207.5), 208);
  EXPECT_EQ(ArrotondaPari(206.5), 206);
  EXPECT_EQ(ArrotondaPari(std::nan("")), 0);
  // A value at or beyond the 32-bit range returns that end before any cast to long long.
  EXPECT_EQ(ArrotondaPari(1e300), std::numeric_limits<int32_t>::max());
}

TEST(MiniSMaxiS, EqualValuesAndNaNTakeTheSecondOrKeepTheFirst) {
  EXPECT_EQ(MiniS(3, 5), 3);
  EXPECT_EQ(MiniS(5, 3), 3);
  EXPECT_EQ(MaxiS(3, 5), 5);
  EXPECT_EQ(MaxiS(5, 3), 5);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(MiniS(4, nan), 4);  // 4 >= NaN is false: the first stays
  EXPECT_TRUE(std::isnan(MaxiS(4, nan)));
}

// The panes of a 4455-twip plot, with and without the volume pane.
TEST(CalcolaAree, PanesOfA4455TwipPlot) {
  struct Caso {
    bool volume;
    int32_t altezzaVolume, margineAsse, marginePrezzi, margineVolume;
  };
  // 4455 - 600 = 3855, and 3855 / 5 = 771 exactly; the margins add 300, 400 and 50 to it. Without
  // the volume pane they are the bare offsets.
  const Caso casi[] = {{true, 771, 1071, 1171, 821}, {false, 0, 300, 400, 50}};
  for (const Caso& c : casi) {
    StatoGrafico s = StatoProva(TitoloProva({{Data(2020, 3, 2), 2, 3.1f, 1.3f, 2, 500}}), 8000, 4455);
    s.bVolume = c.volume;
    CalcolaAree(s);
    CalcolaMoltiplicatori(s);
    const ScaleGrafico& k = s.Scale;
    EXPECT_EQ(k.AltezzaVolume, c.altezzaVolume) << c.volume;
    EXPECT_EQ(k.MargineAsse, c.margineAsse) << c.volume;
    EXPECT_EQ(k.MarginePrezzi, c.marginePrezzi) << c.volume;
    EXPECT_EQ(k.MargineVolume, c.margineVolume) << c.volume;
    EXPECT_EQ(k.BaseVolume, 400);
    // floor(4455 / 1000) = 4 grid intervals, whatever bVolume is.
    EXPECT_EQ(k.NumIntervalli, 4);
    EXPECT_FLOAT_EQ(k.PassoGriglia, 0.5f);  // Arrotonda((3.1 - 1.3) / 4)
    // massimo at y = 200, minimo at the bottom of the price area, the highest volume at the top of
    // the volume pane.
    EXPECT_NEAR(YPrezzo(s, k.massimo), 200, 1e-3);
    // MoltPrezzo is (4455 - (MarginePrezzi + 200)) / (massimo - minimo), so the full range spans
    // exactly the price area: with the volume pane, 3084 + 200 = 3284 = 4455 - 1171.
    EXPECT_NEAR(YPrezzo(s, k.minimo), 4455 - c.marginePrezzi, 1e-3);
    EXPECT_NEAR(PrezzoDaY(s, 200), k.massimo, 1e-6);
    if (c.volume) {
      EXPECT_EQ(4455 - k.MargineAsse, 3384);
      EXPECT_EQ(4455 - k.MarginePrezzi, 3284);
      // MoltVolume = (821 - 400) / 500 = 0.842, so the top of the 500 bar is 4055 - 421 = 3634,
      // and a volume of zero sits on the base at 4055.
      EXPECT_NEAR(YVolume(s, 500), 3634, 1e-3);
      EXPECT_NEAR(YVolume(s, 0), 4055, 1e-3);
    }
  }
}

TEST(CalcolaMoltiplicatori, RangeOfTheVisibleBars) {
  struct Caso {
    const char* nome;
    std::vector<BarraProva> barre;
    float minimo, massimo, maxVol, moltVolume;
  };
  const float d = Data(2020, 3, 2);
  // 421 is MargineVolume - BaseVolume with the volume pane (821 - 400), so MoltVolume is 421 /
  // maxVol, or 1 when there is no volume at all. Equal prices of 10 get the 3 % opening to 9.7 ..
  // 10.3.
  const std::vector<Caso> casi = {
      {"flat range opened by 3 %", {{d, 10, 10, 10, 10, 5}, {d, 10, 10, 10, 10, 7}}, 9.7f, 10.3f, 7, 421.0f / 7},
      {"zero low counts with its close", {{d, 10, 12, 0, 11, 5}, {d, 10, 12, 10.5f, 11, 5}}, 10.5f, 12, 5, 421.0f / 5},
      {"zero high counts with its close", {{d, 10, 0, 9, 13, 5}, {d, 10, 12, 9, 11, 5}}, 9, 13, 5, 421.0f / 5},
      {"zero volume everywhere", {{d, 10, 12, 9, 11, 0}, {d, 10, 12, 9, 11, 0}}, 9, 12, 0, 1},
  };
  for (const Caso& c : casi) {
    StatoGrafico s = StatoProva(TitoloProva(c.barre), 8000, 4455);
    s.bVolume = true;
    CalcolaAree(s);
    CalcolaMoltiplicatori(s);
    EXPECT_FLOAT_EQ(s.Scale.minimo, c.minimo) << c.nome;
    EXPECT_FLOAT_EQ(s.Scale.massimo, c.massimo) << c.nome;
    EXPECT_FLOAT_EQ(s.Scale.maxVol, c.maxVol) << c.nome;
    EXPECT_FLOAT_EQ(s.Scale.MoltVolume, c.moltVolume) << c.nome;
    EXPECT_EQ(s.Scale.nUnita, 2) << c.nome;
    EXPECT_GT(s.Scale.MoltPrezzo, 0) << c.nome;
  }
}

TEST(CalcolaMoltiplicatori, PricesOfNothingHaveNoPriceScaleAndNoGrid) {
  const float d = Data(2020, 3, 2);
  StatoGrafico s = StatoProva(TitoloProva({{d, 0, 0, 0, 0, 10}, {d, 0, 0, 0, 0, 20}}), 8000, 4455);
  // A non-zero price scale set beforehand shows that 0 is written, not kept.
  s.Scale.MoltPrezzo = 123;
  CalcolaAree(s);
  CalcolaMoltiplicatori(s);
  // Every price 0 leaves minimo and massimo at 0, and the 3 % opening needs massimo > 0, so the
  // range is 0; MoltPrezzo is then 0, and so is the grid step (Arrotonda of 0).
  EXPECT_EQ(s.Scale.MoltPrezzo, 0);
  EXPECT_EQ(s.Scale.PassoGriglia, 0);
  EXPECT_EQ(s.Scale.nUnita, 2);
  EXPECT_FLOAT_EQ(s.Scale.MoltTempo, (8000 - 850) / 2.0f);  // the other scales are there
}

// MoltTempo = (W - 850) / nUnita; the bars' x and MezzaBarra = MoltTempo / 3 round halves to even.
TEST(CalcolaMoltiplicatori, TimeScaleAndHalves) {
  struct Caso {
    double W;
    int barre;
    float moltTempo;
    int32_t mezzaBarra, xPrima, xUltima;
  };
  // One bar takes the whole width: W - 850 = 1005, x = 205 + 1005 / 2 = 707.5, rounded to the even
  // 708, and MezzaBarra = 1005 / 3 = 335. With two bars of 4.5 twips, x = 205 + 4.5 * (posto - 1)
  // + 2.25.
  const Caso casi[] = {
      {1855, 1, 1005, 335, 708, 708},  // 205 + 502.5 -> 708 (even); one bar of 10/9: x = 205 + (W - 850) / 2
      {855, 1, 5, 2, 208, 208},        // 207.5 -> 208
      {853, 1, 3, 1, 206, 206},        // 206.5 -> 206
      {859, 2, 4.5f, 2, 207, 212},     // MezzaBarra 1.5 -> 2; x 207.25, 211.75
      {865, 2, 7.5f, 2, 209, 216},     // MezzaBarra 2.5 -> 2; x 208.75, 216.25
      {871, 2, 10.5f, 4, 210, 221},    // MezzaBarra 3.5 -> 4; x 210.25, 220.75
  };
  for (const Caso& c : casi) {
    std::vector<BarraProva> barre(static_cast<size_t>(c.barre), BarraProva{Data(2020, 3, 2), 9.5f, 10, 9, 9.5f, 1});
    StatoGrafico s = StatoProva(TitoloProva(barre), c.W, 4455);
    CalcolaAree(s);
    CalcolaMoltiplicatori(s);
    EXPECT_FLOAT_EQ(s.Scale.MoltTempo, c.moltTempo) << c.W;
    EXPECT_EQ(s.Scale.MezzaBarra, c.mezzaBarra) << c.W;
    EXPECT_EQ(XBarra(s, 1), c.xPrima) << c.W;
    EXPECT_EQ(XBarra(s, c.barre), c.xUltima) << c.W;
    EXPECT_FLOAT_EQ(s.Scale.minimo, 9);
    EXPECT_FLOAT_EQ(s.Scale.massimo, 10);
  }
}

TEST(CalcolaMoltiplicatori, VisibleStretchOnlyAndLoweredToTheBarCount) {
  // Oldest to newest closes 1..6; bars 2..4 (counted from the newest) are closes 5, 4, 3.
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({1, 2, 3, 4, 5, 6})), 8000, 4455);
  // The scan runs from BarraSinistra down to BarraDestra, with bars counted from the newest, so it
  // covers bars 4, 3 and 2.
  s.BarraSinistra = 4;
  s.BarraDestra = 2;
  CalcolaAree(s);
  CalcolaMoltiplicatori(s);
  EXPECT_EQ(s.Scale.nUnita, 3);
  EXPECT_FLOAT_EQ(s.Scale.minimo, 2);  // lows are close - 1
  EXPECT_FLOAT_EQ(s.Scale.massimo, 6);
  // 99 is lowered by the bar reader to the count 6 and the loop continues from there, so bars 6 ..
  // 2 are scanned.
  s.BarraSinistra = 99;
  CalcolaMoltiplicatori(s);
  EXPECT_EQ(s.Scale.nUnita, 5);  // bars 6 .. 2
}

// A computation without any visible bar keeps every scale the chart had.
TEST(CalcolaMoltiplicatori, FailureKeepsThePreviousScales) {
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({10, 11, 12})), 8000, 4455);
  CalcolaAree(s);
  CalcolaMoltiplicatori(s);
  const ScaleGrafico prima = s.Scale;
  struct Caso {
    const char* nome;
    int32_t sinistra, destra;
    bool senzaTitolo;
  };
  // "bar number 0" scans bars 3, 2 and 1, then fails at 0 even though bars were already counted;
  // "right of left" never enters the loop, so nUnita stays 0.
  const Caso casi[] = {{"bar number 0", 3, 0, false},
                       {"right of left", 1, 2, false},
                       {"no security", 3, 1, true}};
  for (const Caso& c : casi) {
    StatoGrafico t = s;
    t.BarraSinistra = c.sinistra;
    t.BarraDestra = c.destra;
    if (c.senzaTitolo) t.Titolo.reset();
    float mn, mx, vol;
    int32_t n;
    EXPECT_FALSE(RicavaMinMax(t, mn, mx, n, vol)) << c.nome;
    t.W = 500;  // a different plot would give different scales
    t.H = 900;
    CalcolaMoltiplicatori(t);
    EXPECT_EQ(t.Scale.nUnita, prima.nUnita) << c.nome;
    EXPECT_EQ(t.Scale.minimo, prima.minimo) << c.nome;
    EXPECT_EQ(t.Scale.massimo, prima.massimo) << c.nome;
    EXPECT_EQ(t.Scale.MoltPrezzo, prima.MoltPrezzo) << c.nome;
    EXPECT_EQ(t.Scale.MoltTempo, prima.MoltTempo) << c.nome;
    EXPECT_EQ(t.Scale.MoltVolume, prima.MoltVolume) << c.nome;
    EXPECT_EQ(t.Scale.PassoGriglia, prima.PassoGriglia) << c.nome;
    EXPECT_EQ(t.Scale.NumIntervalli, prima.NumIntervalli) << c.nome;
    // MezzaBarra is recomputed even when the scan fails, but from the kept MoltTempo, so it
    // matches as well.
    EXPECT_EQ(t.Scale.MezzaBarra, prima.MezzaBarra) << c.nome;
  }
}

// Ranges beyond a float, and NaN or infinite prices and volumes, reach the multipliers;
// FloatFinito turns any result that is not finite, or does not fit a float, into 0.
TEST(CalcolaMoltiplicatori, NothingStoredIsInfiniteOrNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float d = Data(2020, 3, 2);
  const std::vector<std::vector<BarraProva>> casi = {
      {{d, 1, 3e38f, -3e38f, 1, 1}},             // a range beyond a float
      {{d, nan, nan, nan, nan, nan}},
      {{d, 1, inf, 1, 1, inf}, {d, 1, 2, 1, 1, 1}},
      {{d, 1, 2, 1, 1, 1}, {d, nan, 2, nan, 1, 1}},
  };
  for (size_t i = 0; i < casi.size(); ++i) {
    // H = 100 gives a negative volume height and no grid interval; H = 900 also gives no grid
    // interval, since floor(0.9) = 0.
    for (double H : {4455.0, 900.0, 100.0}) {
      StatoGrafico s = StatoProva(TitoloProva(casi[i]), 800, H);
      s.bVolume = true;
      CalcolaAree(s);
      CalcolaMoltiplicatori(s);
      const ScaleGrafico& k = s.Scale;
      for (float v : {k.MoltPrezzo, k.MoltTempo, k.MoltVolume, k.PassoGriglia})
        EXPECT_TRUE(std::isfinite(v)) << "case " << i << " H " << H;
    }
  }
}

TEST(CalcolaMoltiplicatori, APlotUnder1000TwipsHasNoGridStep) {
  // floor(999 / 1000) = 0 intervals, so the grid step is left at 0 and there is no division by
  // zero.
  StatoGrafico s = StatoProva(TitoloProva(BarreDaChiusure({10, 12})), 8000, 999);
  CalcolaAree(s);
  CalcolaMoltiplicatori(s);
  EXPECT_EQ(s.Scale.NumIntervalli, 0);
  EXPECT_EQ(s.Scale.PassoGriglia, 0);
}

}  // namespace
