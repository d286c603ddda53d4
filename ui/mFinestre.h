// Small helpers of the viewer windows: placing a control in twips, and running an event handler
// so that an error is reported and the window goes on.
#pragma once
#include <QWidget>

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
