// A canvas that draws nothing and keeps every call in order, so tests can read what a drawing
// pass asked for. Its text metrics are fixed: a width per character and one height, set by the
// test when the default does not suit it.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "ui/grafico/CTela.h"

struct Primitiva {
  enum class Tipo : uint8_t { Pulisci, Linea, Rettangolo, Testo };
  Tipo tipo = Tipo::Pulisci;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a text's position is (x1, y1)
  uint32_t colore = 0;
  StileLinea stile = StileLinea::Continua;
  bool pieno = false;
  std::string testo;
};
// "Linea 200 300 8450 300 000000 punteggiata", "Testo 8450 120 0055dd \"2,5\"": colours as rrggbb.
std::string Descrivi(const Primitiva& p);
std::ostream& operator<<(std::ostream& os, const Primitiva& p);

class CTelaRegistro : public CTela {
 public:
  CTelaRegistro(double larghezza, double altezza) : larghezza_(larghezza), altezza_(altezza) {}

  double Larghezza() const override { return larghezza_; }
  double Altezza() const override { return altezza_; }
  void Pulisci(uint32_t colore) override;
  void Linea(double x1, double y1, double x2, double y2, uint32_t colore, StileLinea stile) override;
  void Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) override;
  void Testo(double x, double y, const std::string& testo, uint32_t colore) override;
  double LarghezzaTesto(const std::string& testo) override;
  double AltezzaTesto(const std::string& testo) override;

  // Every call, in order.
  std::vector<Primitiva> disegni;
  double larghezzaCarattere = 90;
  double altezzaTesto = 195;

 private:
  double larghezza_, altezza_;
};
