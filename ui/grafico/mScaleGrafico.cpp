// The chart's scales and pane layout. Values are kept as 32-bit floats, as the chart's state
// holds them; each formula is evaluated in double and stored once, so halves that the formulas
// produce exactly (MoltTempo / 3 = 2.5) stay halves when rounded.
#include "ui/grafico/mScaleGrafico.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr float MinimoIniziale = 268435456.0f;  // 2 to the 28th, above any price

// A value stored as a float only when it is finite and fits; otherwise the fallback.
float FloatFinito(double v, float altrimenti) {
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return altrimenti;
  return static_cast<float>(v);
}

}  // namespace

float MiniS(float mm1, float mm2) { return mm1 >= mm2 ? mm2 : mm1; }

float MaxiS(float mm1, float mm2) { return mm1 > mm2 ? mm1 : mm2; }

void CalcolaAree(StatoGrafico& s) {
  ScaleGrafico& c = s.Scale;
  c.AltezzaVolume = s.bVolume ? ArrotondaPari((s.H - 600.0) / 5.0) : 0;
  c.MargineAsse = c.AltezzaVolume + 300;
  c.MarginePrezzi = c.AltezzaVolume + 400;
  c.MargineVolume = c.AltezzaVolume + 50;
  c.BaseVolume = 400;
}

bool RicavaMinMax(const StatoGrafico& s, float& minimo, float& massimo, int32_t& nUnita, float& maxVol) {
  minimo = MinimoIniziale;
  massimo = 0;
  nUnita = 0;
  maxVol = 0;
  if (!s.Titolo) return false;
  for (int32_t i = s.BarraSinistra; i >= s.BarraDestra; --i) {
    // The reader lowers a number above its count to the count, as it does for every caller.
    int32_t n = i;
    const CMSData& b = s.Titolo->Bar(n);
    if (n < 1) return false;
    i = n;
    minimo = MiniS(minimo, b.pLow > 0 ? b.pLow : b.pClose);
    massimo = MaxiS(massimo, b.pHigh > 0 ? b.pHigh : b.pClose);
    if (b.pVolume > maxVol) maxVol = b.pVolume;
    ++nUnita;
  }
  if (massimo > 0 && massimo == minimo) {
    massimo = massimo * 1.03f;
    minimo = minimo * 0.97f;
  }
  return nUnita > 0;
}

void CalcolaMoltiplicatori(StatoGrafico& s) {
  ScaleGrafico& c = s.Scale;
  float minimo, massimo, maxVol;
  int32_t nUnita;
  if (RicavaMinMax(s, minimo, massimo, nUnita, maxVol)) {
    c.minimo = minimo;
    c.massimo = massimo;
    c.nUnita = nUnita;
    c.maxVol = maxVol;
    // A range of nothing (every price 0) or one that does not fit has no price scale.
    const double escursione = static_cast<double>(massimo) - minimo;
    c.MoltPrezzo = escursione > 0 ? FloatFinito((s.H - (c.MarginePrezzi + 200.0)) / escursione, 0) : 0;
    c.MoltTempo = FloatFinito((s.W - (MargineSinistro + 100.0) - c.LarghezzaPrezzi) / nUnita, 0);
    c.MoltVolume = maxVol > 0 ? FloatFinito((c.MargineVolume - c.BaseVolume) / static_cast<double>(maxVol), 0) : 1;
    const double intervalli = std::floor(s.H / 1000.0);
    c.NumIntervalli = static_cast<int16_t>(intervalli < 0 ? 0 : intervalli > 32767 ? 32767 : intervalli);
    c.PassoGriglia = c.NumIntervalli > 0 ? Arrotonda(FloatFinito(escursione / c.NumIntervalli, 0)) : 0;
  }
  c.MezzaBarra = ArrotondaPari(c.MoltTempo / 3.0);
}

float Arrotonda(float valore) {
  // The four-decimal text of the value, as exact decimal digits of the float.
  if (!std::isfinite(valore)) return 0;
  char testo[64];
  auto r = std::to_chars(testo, testo + sizeof testo, valore, std::chars_format::fixed, 4);
  if (r.ec != std::errc{} || !(valore > 0)) return 0;
  const std::string_view t(testo, static_cast<size_t>(r.ptr - testo));
  const size_t punto = t.find('.');
  int esponente = static_cast<int>(punto == std::string_view::npos ? t.size() : punto) - 1;
  for (char c : t) {
    if (c == '.') continue;
    if (c != '0') {
      const int d = c - '0';
      const double p = std::pow(10.0, esponente);
      const double passo = d == 1 ? p : d == 2 ? 2 * p : d <= 5 ? 5 * p : 10 * p;
      return FloatFinito(passo, 0);
    }
    --esponente;
  }
  return 0;  // the value written with four decimals is 0,0000
}

double PrezzoDaY(const StatoGrafico& s, double y) {
  if (s.Scale.MoltPrezzo == 0) return s.Scale.massimo;
  return (MargineSuperiore - y) / s.Scale.MoltPrezzo + s.Scale.massimo;
}
