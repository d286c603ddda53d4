// Helpers of the chart engine's tests: a security built in memory from its bars and a chart state
// that shows all of it.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "database/CMetastock.h"
#include "database/mFormati.h"
#include "ui/grafico/StatoGrafico.h"

struct BarraProva {
  float data;  // DataMS
  float open, high, low, close, volume;
};

inline float Data(int anno, int mese, int giorno) { return DataMSDa(anno, mese, giorno); }

// The bars listed from the oldest to the newest.
inline std::shared_ptr<CMSTitolo> TitoloProva(const std::vector<BarraProva>& barre) {
  auto t = std::make_shared<CMSTitolo>();
  for (auto i = barre.rbegin(); i != barre.rend(); ++i) {
    CMSData b;
    b.pData = i->data;
    b.pOpen = i->open;
    b.pHigh = i->high;
    b.pLow = i->low;
    b.pClose = i->close;
    b.pVolume = i->volume;
    t->AddBar(b);
  }
  return t;
}

// One bar a day from 2 March 2020 for each close: open = close, high = close + 1, low = close - 1,
// volume 1000.
inline std::vector<BarraProva> BarreDaChiusure(const std::vector<float>& chiusure) {
  std::vector<BarraProva> b;
  for (size_t i = 0; i < chiusure.size(); ++i) {
    const float c = chiusure[i];
    b.push_back({Data(2020, 3, 2 + static_cast<int>(i % 20)), c, c + 1, c - 1, c, 1000});
  }
  return b;
}

// A number the chart wrote, read back (the comma as the decimal point).
inline double Letto(const std::string& testo) {
  std::string t = testo;
  for (char& c : t)
    if (c == ',') c = '.';
  return std::strtod(t.c_str(), nullptr);
}

// Every bar visible, candles, no grid and no volume, on a plot of W x H twips.
inline StatoGrafico StatoProva(std::shared_ptr<CMSTitolo> titolo, double W, double H) {
  StatoGrafico s;
  s.Titolo = std::move(titolo);
  s.BarraSinistra = s.Titolo ? s.Titolo->BarCount() : 0;
  s.BarraDestra = 1;
  s.bCandle = true;
  s.bVisualizzaTutto = true;
  s.W = W;
  s.H = H;
  return s;
}
