// The canvas that paints the chart's persistent image: a QImage of the plot in device pixels. A
// logical pixel is 15 twips and holds rapportoPixel device pixels per side, so a 1920 x 1080
// pixel plot is 28800 x 16200 twips at any ratio.
//
// Texts use one font loaded from its file at a fixed size (the plot font: DejaVu Sans at 8
// points), measured by its design advances, so the layout does not depend on the machine's font
// settings. The glyphs are drawn at those places from the font hinted to the pixel grid, with
// anti-aliased edges blended over what lies below: a minus, the upright of a plus and the tail of a
// comma keep their strokes at the sizes the chart uses. The font needs a running QGuiApplication;
// without one, or without the file, texts are measured by a fixed estimate and not drawn, and the
// log says so once.
//
// Primitives are written into the image at once, but for one-pixel-wide vertical spans, which are
// held back per colour and column and joined where they overlap, so a plot with many bars per
// pixel column writes each of those pixels about once; they are written before anything of
// another colour is drawn over them, and on Completa and Immagine. The image is exactly the one
// that writing every call at once would give.
#pragma once
#include <QImage>
#include <memory>
#include <string>

#include "ui/grafico/CTela.h"

inline constexpr const char* FileFontGrafico = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double PuntiFontGrafico = 8;

class CTelaImmagine : public CTela {
 public:
  // An empty canvas; Dimensiona gives it its size.
  explicit CTelaImmagine(double rapportoPixel = 1.0, double puntiFont = PuntiFontGrafico,
                         const std::string& fileFont = FileFontGrafico);
  ~CTelaImmagine() override;
  CTelaImmagine(const CTelaImmagine&) = delete;
  CTelaImmagine& operator=(const CTelaImmagine&) = delete;

  // A new white image of the size in logical pixels (each side at most 16384 device pixels);
  // whatever was drawn is dropped.
  void Dimensiona(int larghezzaPixel, int altezzaPixel);
  double RapportoPixel() const;
  // The image with everything drawn so far. A copy of it stays as it is while the canvas draws on.
  const QImage& Immagine();
  // Puts a copy taken with Immagine back as the plot's image; pending drawing is dropped. A copy
  // of another size is drawn at the top left over white.
  void Ripristina(const QImage& copia);

  double Larghezza() const override;
  double Altezza() const override;
  void Pulisci(uint32_t colore) override;
  void Linea(double x1, double y1, double x2, double y2, uint32_t colore, StileLinea stile) override;
  void Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) override;
  void Testo(double x, double y, const std::string& testo, uint32_t colore) override;
  double LarghezzaTesto(const std::string& testo) override;
  double AltezzaTesto(const std::string& testo) override;
  void Completa() override;

 private:
  struct Interno;
  std::unique_ptr<Interno> d_;
};
