// Small helpers of the viewer windows: placing a control in twips, running an event handler so
// that an error is reported and the window goes on, and measuring many short texts quickly.
#pragma once
#include <QFontMetrics>
#include <QWidget>
#include <array>
#include <string_view>

#include "services/mErrori.h"
#include "ui/Form1.h"

// Places a control at (x, y) with width l and height a, all in twips.
inline void Posiziona(QWidget* w, int x, int y, int l, int a) { w->setGeometry(Twip(x), Twip(y), Twip(l), Twip(a)); }

// Runs a handler of a window event; an error is reported under the handler's name and the window
// goes on.
template <typename F>
void Protetto(const char* nome, F&& f) {
  try {
    f();
  } catch (...) {
    GestioneErrore(nome);
  }
}

// The width of a short text of dates and numbers, found quickly: the sum of its characters'
// advances in the font, from a table made once (a byte beyond ASCII counts as the font's widest
// character). What the drawn cell adds (kerning, its margins) is the caller's: it measures as drawn
// the texts that come near a column's edge.
class MisuraVeloce {
 public:
  explicit MisuraVeloce(const QFontMetrics& misura) : oltre_(misura.maxWidth()) {
    for (int c = 0; c < 128; ++c) avanzo_[static_cast<size_t>(c)] = misura.horizontalAdvance(QChar(c));
  }
  int operator()(std::string_view testo) const {
    int l = 0;
    for (const char k : testo) {
      const auto u = static_cast<unsigned char>(k);
      l += u < 128 ? avanzo_[u] : oltre_;
    }
    return l;
  }

 private:
  std::array<int, 128> avanzo_{};
  int oltre_;
};
