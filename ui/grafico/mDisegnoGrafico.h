// The chart's drawing pass: clears the plot and paints, from the chart's state and its scales,
// the axes, the volume pane, the horizontal grid, the month and year separators, every visible bar
// (an OHLC bar, a candlestick or a segment of the close line), the volume bars and the last close.
// Every pass repaints the whole plot onto its canvas.
//
// What the bars hold never makes a pass fail or put a coordinate that is not a finite number on
// the canvas: prices are drawn only while the price scale exists (MoltPrezzo above 0), bars only
// while the plot leaves them room (MoltTempo above 0), volume bars only in a volume pane of at
// least 350 twips, and any mark whose position is not finite is left out.
#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "ui/grafico/CTela.h"
#include "ui/grafico/StatoGrafico.h"

// What a pass carries from one bar to the next.
struct PassaggioDisegno {
  CMSData* barra = nullptr;       // the bar being drawn
  CMSData* precedente = nullptr;  // the bar drawn just before it; none before the first
  double xPrecedente = 0;         // its x; 0 before the first bar
  // The month and year labels, thinned so that none runs into another: a year is written when it
  // is a multiple of passoAnni, a month when its number - 1 is a multiple of passoMesi (0: none),
  // and neither where it would start less than SpazioEtichetteTempo twips after the end of the
  // last label written (fineEtichetta). The separator lines are all drawn.
  int passoAnni = 1;
  int passoMesi = 1;
  double fineEtichetta = -1e300;
};
// Twips left blank between two labels of the time axis.
constexpr double SpazioEtichetteTempo = 60;

// The drawing pass. bCalcolo recomputes the layout and the scales first; bValori re-derives the
// show-all state (bVisualizzaTutto, reported through ToggleRestringi with one beep when every bar
// became visible). A pending bPrimoDisegno makes both true. The plot's size is the canvas's.
void Disegna(StatoGrafico& s, CTela& tela, bool bCalcolo, bool bValori);
// The bar p.barra at x = cX in the colour, and its volume bar. In line mode it first gives a
// close of 0 the neighbour's close, in the bars held in memory.
void DisegnaCandela(StatoGrafico& s, CTela& tela, PassaggioDisegno& p, double cX, uint32_t Colore);
// The separator left of the bar at x = cX when its date dAtt (DataMS) falls in another month than
// the previous bar's date dPrec; none when dPrec is not a positive date. Its label is thinned as p
// says, when given (a pass gives its own), else always written.
void DisegnaGrigliaV(StatoGrafico& s, CTela& tela, double cX, float dAtt, float dPrec,
                     PassaggioDisegno* p = nullptr);
// The steps of the time labels for the visible stretch: the least of 1, 2, 5, 10, 20, 50, ...
// years, and of 1, 2, 3, 6 months (else none), whose distance on the time axis, from the average
// width of a year of the visible bars, holds a year's label and SpazioEtichetteTempo. Both 1
// without a time scale or without two positive dates to measure by.
void PassiEtichetteTempo(const StatoGrafico& s, CTela& tela, PassaggioDisegno& p);
// The horizontal grid with its price labels.
void DisegnaGrigliaH(StatoGrafico& s, CTela& tela);
// The grid's level i steps below its top, the largest multiple of PassoGriglia not above massimo
// (PassoGriglia above 0). Each level is a whole number of steps with the digits of the step,
// computed in decimal and rounded once to a float, so that its text is that decimal: the level
// ten steps of 1E+29 up reads "1E+30", where subtracting floats would leave "9,999999E+29".
float LivelloGriglia(const ScaleGrafico& c, int i);

// The width of the price margin (from the price axis to the plot's right edge) that the view
// needs: MargineDestro when every label fits in it; otherwise the widest of the grid's levels
// (shown or not), the last close and the price tag at every height of the price area that the
// pointer takes (in whole and half pixels), after RientroEtichette and with 30 twips to spare,
// but never more than half the plot's width.
int32_t LarghezzaEtichettePrezzi(const StatoGrafico& s, CTela& tela);
// The text of the last close: TestoPrezzo at two decimals.
std::string TestoLivello(float prezzo);
// The price tag's text at the height y of the plot: the price there (PrezzoDaY) at two decimals,
// as many as the chart's price farthest from 0 (massimo or minimo) takes, so that every tag of
// the chart has the decimals of its scale and none shows digits the scale cannot tell apart.
std::string TestoPrezzoA(const StatoGrafico& s, double y);
// The right edge of the box behind the last close or the price tag, whose left edge is near the
// price axis at px: 1200 twips right of px, or farther when the text needs it (after
// RientroEtichette, with 30 twips to spare).
double FineRiquadroPrezzo(CTela& tela, double px, const std::string& testo);

// A price as the chart writes it (grid levels, price tag, last close, the legend's open, high, low
// and close): never with an exponent, decimal comma, the shortest digits of the single-precision
// value that read back when they are at most seven, else seven significant digits; a whole value
// that needs more is written whole ("0,00001", "9876543000", "2147483648"). With decimali 0 or
// more the price is first rounded, halves away from zero, to that many decimals; one below 0,1 to
// as many significant digits as those decimals leave one between 0,1 and 1, so that small quotes
// keep their digits (at two decimals 12,345 reads "12,35", 0,125 "0,13" and 0,0003456 "0,00035").
// Given grandezza, the decimals are those of a price of that size instead of the price's own.
std::string TestoPrezzo(float prezzo, int decimali = -1,
                        float grandezza = std::numeric_limits<float>::quiet_NaN());

// A number as the bar list and the market watch write it: the shortest text of the
// single-precision value, at most seven significant digits, decimal comma ("2,5", "0,0001",
// "1,234568E+07").
std::string TestoNumero(float valore);
