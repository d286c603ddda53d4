// Helpers of the tests that read a text's strokes from an image: which pixels show ink (nearer
// the ink's colour than the background's) in the columns of one glyph.
#pragma once
#include <QImage>
#include <algorithm>
#include <cstdlib>

// A box of pixel columns x1 .. x2 - 1 and rows y1 .. y2 - 1 of an image.
struct ColonneGlifo {
  int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

inline bool Inchiostrato(const QImage& img, int x, int y, QRgb inchiostro, QRgb fondo) {
  const QRgb p = img.pixel(x, y);
  auto d = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
  };
  return d(p, inchiostro) < d(p, fondo);
}

// What the ink of a glyph's box shows: the most inked pixels in one row, the longest inked run in
// one column and the lowest row with ink (-1 without ink).
struct FormaGlifo {
  int rigaPiuLunga = 0;
  int colonnaPiuLunga = 0;
  int fondo = -1;
};

inline FormaGlifo Forma(const QImage& img, ColonneGlifo c, QRgb inchiostro, QRgb fondo) {
  FormaGlifo f;
  c.x1 = std::max(c.x1, 0);
  c.y1 = std::max(c.y1, 0);
  c.x2 = std::min(c.x2, img.width());
  c.y2 = std::min(c.y2, img.height());
  for (int y = c.y1; y < c.y2; ++y) {
    int n = 0;
    for (int x = c.x1; x < c.x2; ++x)
      if (Inchiostrato(img, x, y, inchiostro, fondo)) {
        ++n;
        f.fondo = y;
      }
    f.rigaPiuLunga = std::max(f.rigaPiuLunga, n);
  }
  for (int x = c.x1; x < c.x2; ++x)
    for (int y = c.y1, run = 0; y < c.y2; ++y) {
      run = Inchiostrato(img, x, y, inchiostro, fondo) ? run + 1 : 0;
      f.colonnaPiuLunga = std::max(f.colonnaPiuLunga, run);
    }
  return f;
}
