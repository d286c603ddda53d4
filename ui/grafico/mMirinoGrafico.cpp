/*
 * Helpers the cross-hair and legend code calls without a window: roundings and number texts, the
 * pointer-to-bar mapping, the legend's lines, width and corner, and the saved plot image.
 * RigheLegenda and LarghezzaLegenda both get their values from ValoriLegenda, so the width is
 * measured on the same texts the legend draws.
 */
#include "ui/grafico/mMirinoGrafico.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "database/mFormati.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

// Scales by 10^decimali and rounds with std::round: 1,25 at one decimal gives 12,5 -> 13 -> 1,3. A
// scaled result that overflows returns the input unchanged.
float ArrotondaLontano(float valore, int decimali) {
  if (!std::isfinite(valore)) return valore;
  const double scala = std::pow(10.0, decimali);
  const double r = std::round(static_cast<double>(valore) * scala) / scala;
  return std::isfinite(r) ? static_cast<float>(r) : valore;
}

std::string TestoFormato0(float valore) {
  if (!std::isfinite(valore)) return "0";
  const double r = std::round(static_cast<double>(valore));
  if (r == 0) return "0";  // also -0,4: no sign before a zero
  char b[64];
  // Fixed format at precision 0 writes the whole double with no decimal point; a failed conversion
  // falls back to "0".
  auto fine = std::to_chars(b, b + sizeof b, r, std::chars_format::fixed, 0);
  return fine.ec == std::errc{} ? std::string(b, fine.ptr) : "0";
}

int32_t PostoMirino(const StatoGrafico& s, double x) {
  const ScaleGrafico& c = s.Scale;
  // The negated test also rejects a NaN scale. Example: x 650, MezzaBarra 50 and MoltTempo 100
  // give (650 - 200 + 50) / 100 = place 5.
  if (!(c.MoltTempo > 0)) return 0;
  return ArrotondaPari((x - MargineSinistro + c.MezzaBarra) / c.MoltTempo);
}

// The values the legend's lines after the date show for the bar: open, high, low, close and, with
// the volume shown, the volume (else empty).
namespace {
std::array<std::string, 5> ValoriLegenda(const StatoGrafico& s, const CMSData& barra) {
  return {TestoPrezzo(barra.pOpen), TestoPrezzo(barra.pHigh), TestoPrezzo(barra.pLow), TestoPrezzo(barra.pClose, 4),
          s.bVolume ? TestoFormato0(barra.pVolume) : std::string()};
}
}  // namespace

std::vector<RigaLegenda> RigheLegenda(const StatoGrafico& s, const CMSData& barra) {
  const ColoriGrafico& k = s.Colori;
  const std::array<std::string, 5> v = ValoriLegenda(s, barra);
  // The third field is the label's byte length: 0 for the date, 5 for "Open " and 6 for the padded
  // labels.
  std::vector<RigaLegenda> r = {
      {DataBreve(barra.pData), k.TestiMirino, 0}, {"Open " + v[0], k.ValoriLegenda, 5},
      {"High  " + v[1], k.ValoriLegenda, 6},      {"Low   " + v[2], k.ValoriLegenda, 6},
      {"Close " + v[3], k.ValoriLegenda, 6},
  };
  if (s.bVolume) r.push_back({"Vol   " + v[4], k.Rosso, 6});
  return r;
}

double LarghezzaLegenda(const StatoGrafico& s, CTela& legenda) {
  double larghezza = legenda.LarghezzaTesto(TestoMisuraLegenda);
  const int32_t conta = s.Titolo ? s.Titolo->BarCount() : 0;
  if (conta > 0) {
    // The longest value of each line (the date's length is fixed); then each line measured with
    // digits in place of its value.
    size_t lunghezze[5] = {};
    // Every bar is read, so the cost grows with the security's length. n is a copy because Bar
    // takes its index by reference.
    for (int32_t i = 1; i <= conta; ++i) {
      int32_t n = i;
      const std::array<std::string, 5> v = ValoriLegenda(s, s.Titolo->Bar(n));
      for (size_t j = 0; j < 5; ++j) lunghezze[j] = std::max(lunghezze[j], v[j].size());
    }
    int32_t ultima = conta;
    const std::vector<RigaLegenda> righe = RigheLegenda(s, s.Titolo->Bar(ultima));
    larghezza = std::max(larghezza, legenda.LarghezzaTesto(righe[0].testo));
    // Line j shows value j - 1. Without volume, righe has five lines and lunghezze[4] is unused.
    // An Open whose longest text is 7 bytes is measured as "Open 0000000".
    for (size_t j = 1; j < righe.size() && j <= 5; ++j) {
      const std::string& t = righe[j].testo;
      larghezza = std::max(larghezza, legenda.LarghezzaTesto(t.substr(0, std::min(righe[j].etichetta, t.size())) +
                                                             std::string(lunghezze[j - 1], '0')));
    }
  }
  return ArrotondaPari(larghezza) + 120;
}

RiquadroTwip AngoloDellaLegenda(const StatoGrafico& s, double larghezza, double altezza) {
  RiquadroTwip r;
  r.larghezza = larghezza;
  r.altezza = altezza;
  const double basso = s.H - s.Scale.MargineAsse - altezza - 30;
  const double destra = XAssePrezzi(s) - larghezza - 30;
  switch (s.AngoloLegenda) {
    case 2: r.alto = basso; r.sinistra = MargineSinistro; break;
    case 3: r.alto = basso; r.sinistra = destra; break;
    case 4: r.alto = MargineSuperiore; r.sinistra = destra; break;
    // Any other corner value places the box top left.
    default: r.alto = MargineSuperiore; r.sinistra = MargineSinistro; break;
  }
  return r;
}

// Values outside 1..3, invalid ones included, restart at 1.
int32_t AngoloSeguente(int32_t angolo) { return angolo >= 1 && angolo < 4 ? angolo + 1 : 1; }

void SaveBitBlt(CTelaImmagine& grafico, QImage& copia) { copia = grafico.Immagine(); }

void LoadBitBlt(CTelaImmagine& grafico, const QImage& copia) {
  if (!copia.isNull()) grafico.Ripristina(copia);
}
