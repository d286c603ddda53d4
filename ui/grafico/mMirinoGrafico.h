// The pieces of the chart's cross-hair and legend that need no window: the snap of the pointer to
// a bar, the legend's lines and corner, the roundings and the number texts they show, and the
// off-screen copy of the plot that lets the cross-hair move without a drawing pass.
//
// The copy is a QImage that shares its pixels with the plot's image until either is written, so
// taking it costs nothing and putting it back costs one copy of the image at the next write: a
// cross-hair move is one image copy plus two lines and two tags.
#pragma once
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "database/CMetastock.h"
#include "ui/grafico/CTelaImmagine.h"
#include "ui/grafico/StatoGrafico.h"

// The value rounded to the given number of decimals, halves away from zero (2,345 -> 2,35;
// -0,5 -> -1 at no decimals). A value that is not finite is returned as it is.
float ArrotondaLontano(float valore, int decimali);
// The value written with the pattern "0": rounded to a whole number, halves away from zero, no
// separators ("1235" for 1234,6; "0" for -0,4). A value that is not finite writes "0".
std::string TestoFormato0(float valore);

// The place of the bar under the pointer at x twips of the plot, 1 = the oldest visible bar:
// (x - 200 + MezzaBarra) / MoltTempo rounded, halves to the even one. Out of 1 .. nUnita when the
// pointer is over no bar; 0 without a time scale.
int32_t PostoMirino(const StatoGrafico& s, double x);

// One line of the legend box: its label (the first etichetta bytes of the text) and its value.
struct RigaLegenda {
  std::string testo;
  uint32_t colore;
  size_t etichetta = 0;
};
// The legend's lines for the bar: its date, open, high, low (TestoPrezzo), the close rounded to
// four decimals (TestoPrezzo at four) and, with the volume pane, the volume written "0".
std::vector<RigaLegenda> RigheLegenda(const StatoGrafico& s, const CMSData& barra);
// The text the legend's height, and its least width, are measured on.
constexpr const char* TestoMisuraLegenda = "Close 99999.00";
// The legend box's width in the legend's font: the width of TestoMisuraLegenda, or that of the
// widest line any bar of the security gives (the volume line with bVolume), if wider; rounded,
// + 120 twips. A line is measured as its label and as many digits as its longest value has, a
// digit being the widest character a value holds. Measured over the whole security, the box
// keeps one width while the cross-hair moves and the chart scrolls, and holds every line (a close
// that line mode gives a bar is another bar's close).
double LarghezzaLegenda(const StatoGrafico& s, CTela& legenda);

// A box in twips of the plot.
struct RiquadroTwip {
  double sinistra = 0, alto = 0, larghezza = 0, altezza = 0;
};
// The legend box of that size in the corner AngoloLegenda (1 top left, 2 bottom left, 3 bottom
// right, 4 top right), inside the price area.
RiquadroTwip AngoloDellaLegenda(const StatoGrafico& s, double larghezza, double altezza);
// The corner after a click on the legend: 1, 2, 3, 4, then 1 again.
int32_t AngoloSeguente(int32_t angolo);

// Takes the off-screen copy of the plot's image (created on first use; an empty image means
// none). LoadBitBlt puts it back over the plot; without a copy it does nothing.
void SaveBitBlt(CTelaImmagine& grafico, QImage& copia);
void LoadBitBlt(CTelaImmagine& grafico, const QImage& copia);
