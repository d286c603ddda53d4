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
#include <string>

#include "ui/grafico/CTela.h"
#include "ui/grafico/StatoGrafico.h"

// What a pass carries from one bar to the next.
struct PassaggioDisegno {
  CMSData* barra = nullptr;       // the bar being drawn
  CMSData* precedente = nullptr;  // the bar drawn just before it; none before the first
  double xPrecedente = 0;         // its x; 0 before the first bar
};

// The drawing pass. bCalcolo recomputes the layout and the scales first; bValori re-derives the
// show-all state (bVisualizzaTutto, reported through ToggleRestringi with one beep when every bar
// became visible). A pending bPrimoDisegno makes both true. The plot's size is the canvas's.
void Disegna(StatoGrafico& s, CTela& tela, bool bCalcolo, bool bValori);
// The bar p.barra at x = cX in the colour, and its volume bar. In line mode it first gives a
// close of 0 the neighbour's close, in the bars held in memory.
void DisegnaCandela(StatoGrafico& s, CTela& tela, PassaggioDisegno& p, double cX, uint32_t Colore);
// The separator left of the bar at x = cX when its date dAtt (DataMS) falls in another month than
// the previous bar's date dPrec; none when dPrec is not a positive date.
void DisegnaGrigliaV(StatoGrafico& s, CTela& tela, double cX, float dAtt, float dPrec);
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
// The text of the last close and of the price tag: the price rounded to two decimals, halves away
// from zero.
std::string TestoLivello(float prezzo);

// A number as the chart writes it: the shortest text of the single-precision value, at most seven
// significant digits, decimal comma ("2,5", "0,0001", "1,234568E+07").
std::string TestoNumero(float valore);
