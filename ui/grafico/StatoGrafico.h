// The state of one chart: the security it shows, the visible stretch of bars, the toggles, the
// scales and pane layout, the colours and the calls the drawing pass makes back into its window.
// The chart window owns one; mScaleGrafico computes its scales and mDisegnoGrafico draws it.
//
// Bars are numbered as the reader numbers them, 1 the newest; the visible bars are BarraDestra ..
// BarraSinistra, drawn oldest on the left. Booleans and numbers start at false or 0 (BaseVolume at
// its fixed 400), as a new window has them before its load step; the colours start as the load
// step sets them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "database/CMetastock.h"
#include "ui/grafico/CTela.h"

// The scales and the pane layout, recomputed together from the visible bars, the plot's size and
// bVolume. Distances "from the bottom" are measured up from the plot's lower edge.
struct ScaleGrafico {
  int32_t AltezzaVolume = 0;  // height of the volume pane, 0 without it
  int32_t MargineAsse = 0;    // time axis from the bottom
  int32_t MarginePrezzi = 0;  // lowest price from the bottom
  int32_t MargineVolume = 0;  // top of the volume pane from the bottom
  int32_t BaseVolume = 400;   // volume base line from the bottom
  float minimo = 0;           // lowest and highest price of the visible bars, a flat range widened
  float massimo = 0;
  int32_t nUnita = 0;         // number of visible bars
  float maxVol = 0;           // highest volume of the visible bars
  float MoltPrezzo = 0;       // twips per price unit; 0 when the prices have no range to scale
  float MoltTempo = 0;        // twips per bar
  float MoltVolume = 0;       // twips per volume unit
  int16_t NumIntervalli = 0;  // horizontal grid intervals
  float PassoGriglia = 0;     // price step of the horizontal grid; 0 draws no grid
  int32_t MezzaBarra = 0;     // half width of a candle body, a bar's ticks and a volume bar
  // From the price axis to the plot's right edge, where the price labels stand: 550 twips, or as
  // much as the widest label the view shows needs (mDisegnoGrafico).
  int32_t LarghezzaPrezzi = 550;
};

// The colours of the plot, set by the window's load step.
struct ColoriGrafico {
  uint32_t Sfondo = ColoreRGB(234, 234, 234);          // plot, and the last close's label
  uint32_t Assi = ColoreRGB(96, 96, 96);               // axes, month separators, cross-hair lines
  uint32_t Etichette = ColoreRGB(0, 85, 221);          // year separators; month, year, grid labels
  uint32_t Barre = ColoreRGB(0, 0, 0);                 // bars, candles, close line, grid, last close
  uint32_t Rosso = ColoreRGB(240, 0, 0);               // volume, "Volume", bars with missing prices
  uint32_t SenzaApertura = ColoreRGB(0, 0, 255);       // candle of a bar whose open is 0
  uint32_t LineeVolume = ColoreRGB(255, 255, 0);       // the volume pane's two lines
  uint32_t TestiMirino = ColoreRGB(85, 255, 85);       // legend date, cross-hair tags
  uint32_t ValoriLegenda = ColoreRGB(255, 255, 68);    // legend open, high, low, close
  uint32_t SfondoLegenda = ColoreRGB(0, 0, 0);         // legend and tag backgrounds
};

struct StatoGrafico {
  std::shared_ptr<CMSTitolo> Titolo;  // held for the life of the window
  int32_t BarraSinistra = 0;          // oldest visible bar (left edge)
  int32_t BarraDestra = 0;            // newest visible bar (right edge)
  bool bGriglia = false;              // horizontal grid
  bool bGrigliaV = false;             // vertical month grid
  bool bCandle = false;               // candlesticks instead of OHLC bars
  bool bLine = false;                 // close line; wins over bCandle
  bool bVolume = false;               // volume pane
  bool bVisualizzaTutto = false;      // every bar visible, as the show-all button shows it
  bool bMirino = false;               // cross-hair mode
  int32_t AngoloLegenda = 0;          // corner of the legend box, 1..4
  bool bPrimoDisegno = false;         // the next drawing recomputes everything
  bool bDisegnoInCorso = false;       // a drawing pass runs

  // The plot's inner size; every drawing pass takes it from its canvas.
  double W = 0;
  double H = 0;
  ScaleGrafico Scale;
  int32_t BarraMirino = 0;  // cross-hair bar, 1 = the oldest visible
  float YMirino = 0;        // cross-hair height
  ColoriGrafico Colori;

  // The window's show-all toggle; the drawing pass calls it with bCambia false to report that the
  // visible bars happen to be all of them, or no longer are, after it set bVisualizzaTutto.
  std::function<void(bool bRestringi, bool bCambia)> ToggleRestringi;
  // The system beep.
  std::function<void()> Beep;
  // Takes the cross-hair's copy of the plot's image; called at the end of a pass with bMirino.
  std::function<void()> SaveBitBlt;
};
