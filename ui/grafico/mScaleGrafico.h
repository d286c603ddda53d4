// The chart's scales and pane layout: three linear scales (price, time, volume), a fixed vertical
// stack of panes and a horizontal grid whose step is rounded to the 1-2-5 series. They depend only
// on the visible bars, the plot's size (StatoGrafico::W, H) and bVolume, so the drawing and the
// cross-hair only read the results.
//
// Rounding to an integer goes to the nearest one, halves to the even one. A computation that
// cannot be made keeps what the chart had: no visible bar keeps every scale, a price range of
// nothing gives MoltPrezzo 0, a plot too low for one grid interval gives PassoGriglia 0. No value
// stored here is ever infinite or NaN, whatever the bars hold.
#pragma once
#include <cstdint>

#include "ui/grafico/StatoGrafico.h"

// Twips of the fixed margins: above the prices, left of the bars, and the least there is from the
// price axis to the plot's right edge (the price labels stand there; ScaleGrafico::LarghezzaPrezzi
// is the chart's own).
constexpr int32_t MargineSuperiore = 200;
constexpr int32_t MargineSinistro = 200;
constexpr int32_t MargineDestro = 550;
// Twips from the price axis to the left edge of the price labels (grid levels, last close, price
// tag): a pixel of background keeps a label's first stroke (a minus) off the axis line.
constexpr double RientroEtichette = 30;

// The value rounded to an integer, halves to the even one; NaN gives 0 and values beyond the
// 32-bit range its nearest end. (Inline, without the library's rounding calls: every bar's x goes
// through it.)
inline int32_t ArrotondaPari(double valore) {
  if (!(valore == valore)) return 0;
  if (valore >= 2147483647.0) return 2147483647;
  if (valore <= -2147483648.0) return -2147483647 - 1;
  const long long t = static_cast<long long>(valore);  // toward 0
  const long long giu = t - (valore < static_cast<double>(t) ? 1 : 0);
  const double resto = valore - static_cast<double>(giu);
  const long long r = resto > 0.5 || (resto == 0.5 && (giu & 1) != 0) ? giu + 1 : giu;
  return static_cast<int32_t>(r < -2147483648LL ? -2147483648LL : r > 2147483647LL ? 2147483647LL : r);
}

// AltezzaVolume and the margins from H and bVolume.
void CalcolaAree(StatoGrafico& s);
// Scans the visible bars BarraSinistra .. BarraDestra into the four values; true when at least
// one bar was scanned. A bar number below 1, or no security, ends the scan with false.
bool RicavaMinMax(const StatoGrafico& s, float& minimo, float& massimo, int32_t& nUnita, float& maxVol);
// RicavaMinMax into the scales, then the multipliers and the grid step. When RicavaMinMax fails
// every scale keeps its previous value. The bars fill W - 300 - LarghezzaPrezzi twips (W - 850
// with the least margin).
void CalcolaMoltiplicatori(StatoGrafico& s);
// A grid step rounded to one significant digit of the 1-2-5 series: the value written with four
// decimals, its first non-zero digit d at the power of ten P gives 1P for d = 1, 2P for 2, 5P for
// 3 to 5, 10P for 6 to 9; 0 when the written value is not above 0 (or not a number).
float Arrotonda(float valore);
// The smaller: mm2 when mm1 >= mm2, else mm1. The larger: mm1 when mm1 > mm2, else mm2.
float MiniS(float mm1, float mm2);
float MaxiS(float mm1, float mm2);

// x of the price axis: W - LarghezzaPrezzi.
inline double XAssePrezzi(const StatoGrafico& s) { return s.W - s.Scale.LarghezzaPrezzi; }
// x of the visible bar at place posto, 1 = the oldest visible: MoltTempo * posto - MoltTempo / 2
// + 205, rounded.
inline int32_t XBarra(const StatoGrafico& s, int32_t posto) {
  const double m = s.Scale.MoltTempo;
  return ArrotondaPari(205.0 + (posto - 1) * m + m / 2.0);
}
// y of a price: (massimo - p) * MoltPrezzo + 200.
inline double YPrezzo(const StatoGrafico& s, double prezzo) {
  return (s.Scale.massimo - prezzo) * s.Scale.MoltPrezzo + MargineSuperiore;
}
// The price at a height: (200 - y) / MoltPrezzo + massimo; massimo without a price scale.
double PrezzoDaY(const StatoGrafico& s, double y);
// Top of the volume bar of volume v: (H - 400) - v * MoltVolume.
inline double YVolume(const StatoGrafico& s, double volume) { return (s.H - 400.0) - volume * s.Scale.MoltVolume; }
