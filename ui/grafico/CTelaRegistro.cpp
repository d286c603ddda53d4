/*
 * Records every drawing call of the canvas, in order, as a Primitiva appended to disegni, and
 * draws nothing. Descrivi turns a recorded Primitiva into one line of text that tests can compare.
 * Text is measured by rule rather than by a font, so layouts that depend on it can be predicted.
 */
#include "ui/grafico/CTelaRegistro.h"

#include <cstdio>

namespace {

// Six significant digits in %g form: 8450 gives "8450", and 1234567 gives "1.23457e+06".
std::string Numero(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

}  // namespace

std::string Descrivi(const Primitiva& p) {
  char colore[8];
  // Six hex digits, red first, so the buffer of 8 holds them and the terminator.
  std::snprintf(colore, sizeof colore, "%02x%02x%02x", RossoDi(p.colore), VerdeDi(p.colore), BluDi(p.colore));
  switch (p.tipo) {
    case Primitiva::Tipo::Pulisci:
      return std::string("Pulisci ") + colore;
    case Primitiva::Tipo::Linea: {
      const char* stile = p.stile == StileLinea::Continua     ? "continua"
                          : p.stile == StileLinea::Punteggiata ? "punteggiata"
                                                               : "trattopuntopunto";
      return "Linea " + Numero(p.x1) + " " + Numero(p.y1) + " " + Numero(p.x2) + " " + Numero(p.y2) + " " + colore +
             " " + stile;
    }
    case Primitiva::Tipo::Rettangolo:
      return "Rettangolo " + Numero(p.x1) + " " + Numero(p.y1) + " " + Numero(p.x2) + " " + Numero(p.y2) + " " +
             colore + (p.pieno ? " pieno" : " vuoto");
    case Primitiva::Tipo::Testo:
      return "Testo " + Numero(p.x1) + " " + Numero(p.y1) + " " + colore + " \"" + p.testo + "\"";
  }
  // Reached only by a tipo outside the four listed.
  return {};
}

std::ostream& operator<<(std::ostream& os, const Primitiva& p) { return os << Descrivi(p); }

void CTelaRegistro::Pulisci(uint32_t colore) {
  Primitiva p;
  p.tipo = Primitiva::Tipo::Pulisci;
  p.colore = colore;
  disegni.push_back(p);
}

void CTelaRegistro::Linea(double x1, double y1, double x2, double y2, uint32_t colore, StileLinea stile) {
  disegni.push_back(Primitiva{Primitiva::Tipo::Linea, x1, y1, x2, y2, colore, stile, false, {}});
}

void CTelaRegistro::Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) {
  disegni.push_back(Primitiva{Primitiva::Tipo::Rettangolo, x1, y1, x2, y2, colore, StileLinea::Continua, pieno, {}});
}

void CTelaRegistro::Testo(double x, double y, const std::string& testo, uint32_t colore) {
  // The position goes into both corners, but Descrivi prints only x1 and y1.
  disegni.push_back(Primitiva{Primitiva::Tipo::Testo, x, y, x, y, colore, StileLinea::Continua, false, testo});
}

double CTelaRegistro::LarghezzaTesto(const std::string& testo) {
  // Counts bytes: "2,5" at the default 90 twips gives 270.
  return larghezzaCarattere * static_cast<double>(testo.size());
}

// One fixed height, whatever the text.
double CTelaRegistro::AltezzaTesto(const std::string&) { return altezzaTesto; }
