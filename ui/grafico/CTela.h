// The surface a chart is drawn on. Every position and size is in twips of the plot (1/1440 inch,
// origin at the top left, y growing downwards); colours are red + 256 * green + 65536 * blue.
//
// Two kinds of canvas exist: CTelaImmagine paints the plot's persistent image (a QImage), and
// CTelaRegistro records what it was asked to draw, for tests. A canvas may hold back what it was
// given until Completa, so whoever reads its pixels asks for them through the canvas.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t ColoreRGB(uint32_t rosso, uint32_t verde, uint32_t blu) {
  return (rosso & 255u) + 256u * (verde & 255u) + 65536u * (blu & 255u);
}
constexpr uint32_t RossoDi(uint32_t colore) { return colore & 255u; }
constexpr uint32_t VerdeDi(uint32_t colore) { return (colore >> 8) & 255u; }
constexpr uint32_t BluDi(uint32_t colore) { return (colore >> 16) & 255u; }

// Lines are one pixel wide in every style.
enum class StileLinea : uint8_t { Continua, Punteggiata, TrattoPuntoPunto };

class CTela {
 public:
  virtual ~CTela() = default;
  // The inner size of the plot.
  virtual double Larghezza() const = 0;
  virtual double Altezza() const = 0;
  // Fills the whole plot with the colour.
  virtual void Pulisci(uint32_t colore) = 0;
  // A line from (x1, y1) to (x2, y2), both ends included.
  virtual void Linea(double x1, double y1, double x2, double y2, uint32_t colore,
                     StileLinea stile = StileLinea::Continua) = 0;
  // The rectangle with the two opposite corners, its border included; pieno fills it, else only
  // its border is drawn.
  virtual void Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) = 0;
  // The text in the plot font with its top left corner at (x, y).
  virtual void Testo(double x, double y, const std::string& testo, uint32_t colore) = 0;
  virtual double LarghezzaTesto(const std::string& testo) = 0;
  virtual double AltezzaTesto(const std::string& testo) = 0;
  // Puts everything drawn so far into the plot.
  virtual void Completa() {}
};
