// The canvas of the chart's persistent image. Every primitive is turned into device pixels at
// once (lines clipped to the image, rectangles to its area, texts into runs of ink and the
// anti-aliased pixels of their edges) and written
// straight into the image's scan lines, except one-pixel-wide vertical spans (vertical lines and
// narrow rectangles), which are held back per colour for the column they are in.
//
// Why this is exact: two primitives of one colour give the same pixels whichever comes first,
// and so do two that share no pixel (a text's edge blended over a pixel of its own colour leaves
// that colour, so this holds for texts too; texts themselves are never held back). Held-back spans of one colour in one column are joined where
// they overlap or touch; they are written when their colour moves to another column, when a
// primitive of another colour would share a pixel with them (before it is written), and on
// Completa. So a chart with many bars per pixel column writes each of those pixels about once,
// and the image is the one that writing every call at once would give.
#include "ui/grafico/CTelaImmagine.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "services/mLog.h"

namespace {

constexpr double TwipPerPixel = 15;
constexpr int MassimoLato = 16384;
constexpr double Limite = 1 << 24;  // device pixels; coordinates farther out are clamped here
constexpr size_t MassimeColonne = 4;  // colours with spans held back at once
constexpr int MassimoTratti = 4;      // spans held back in one column
constexpr size_t MassimoScritte = 4096;
constexpr double TwipPerPunto = 20;

// Box of pixels, both ends included; empty when l > r or t > b.
struct Area {
  int l = 0, t = 0, r = -1, b = -1;
  bool Vuota() const { return l > r || t > b; }
  void Unisci(const Area& a) {
    l = std::min(l, a.l);
    t = std::min(t, a.t);
    r = std::max(r, a.r);
    b = std::max(b, a.b);
  }
};

// A text drawn once: its ink relative to its top left corner, row by row from the first to the
// last inked pixel of the row, with each pixel's coverage (0 none, 255 full; the glyphs' edges
// lie between).
struct Scritta {
  struct Riga {
    int dy, dx;            // the span's first pixel
    uint32_t inizio, n;    // its coverages: coperture[inizio .. inizio + n - 1]
  };
  std::vector<Riga> righe;
  std::vector<uint8_t> coperture;
  Area inchiostro;
  double larghezza = 0;  // advance width, device pixels
};

// The colour c laid over the pixel d with the coverage a (0..255): each channel c * a + d * (255 -
// a), divided by 255 rounded, red with blue and green apart in one 32-bit word each.
inline QRgb Miscela(QRgb c, QRgb d, uint32_t a) {
  const uint32_t b = 255 - a;
  uint32_t rb = (c & 0xff00ffu) * a + (d & 0xff00ffu) * b;
  rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
  uint32_t g = (c & 0xff00u) * a + (d & 0xff00u) * b;
  g = ((g + ((g >> 8) & 0xff00u) + 0x8000u) >> 8) & 0xff00u;
  return 0xff000000u | rb | g;
}

QRgb Rgb(uint32_t colore) { return qRgb(RossoDi(colore), VerdeDi(colore), BluDi(colore)); }

bool Finito(double a) { return std::isfinite(a); }

// The nearest pixel, halves up; within +-Limite. Truncation and one correction instead of floor,
// which is a library call on the baseline instruction set and the most frequent step here.
int Tondo(double v) {
  v += 0.5;
  if (!(v > -Limite)) v = -Limite;
  if (v > Limite) v = Limite;
  const int i = static_cast<int>(v);
  return i - (v < i ? 1 : 0);
}

// The dash patterns over 12 pixels from a line's first point, bit i for pixel i: dotted 1 on,
// 2 off; dash-dot-dot 4 on, 2 off, 1 on, 2 off, 1 on, 2 off.
constexpr int PeriodoMotivo = 12;
constexpr uint32_t Motivo(StileLinea stile) {
  return stile == StileLinea::Punteggiata        ? 0b001001001001u
         : stile == StileLinea::TrattoPuntoPunto ? 0b001001001111u
                                                 : 0b111111111111u;
}

// Liang-Barsky: cuts the segment to the box; false when nothing of it is inside.
bool Ritaglia(double& x1, double& y1, double& x2, double& y2, double xmax, double ymax) {
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1, xmax - x1, y1, ymax - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const double ox = x1, oy = y1;
  x1 = ox + t0 * dx;
  y1 = oy + t0 * dy;
  x2 = ox + t1 * dx;
  y2 = oy + t1 * dy;
  return true;
}

// The one-pixel spans of one colour held back in one column, joined while they overlap or touch.
struct Colonna {
  QRgb colore = 0;
  int x = 0;
  int n = 0;  // 0: the slot is free
  std::array<std::pair<int, int>, MassimoTratti> tratti{};
};

}  // namespace

struct CTelaImmagine::Interno {
  double rapporto = 1;
  double k = 1 / TwipPerPixel;  // device pixels per twip
  QImage immagine;
  int w = 0, h = 0;
  double larghezzaTwip = 0, altezzaTwip = 0;
  QRawFont font;         // design outlines and advances: every measurement
  QRawFont fontDisegno;  // the same font hinted to the pixel grid: the glyphs drawn
  bool fontValido = false;
  std::array<double, 128> avanzamenti{};  // advance of each ASCII character, device pixels; < 0 unknown
  double em = 0;           // font size, device pixels
  double altezzaRiga = 0;  // ascent + descent, device pixels
  double ascesa = 0;
  std::unordered_map<std::string, Scritta> scritte;
  std::array<Colonna, MassimeColonne> colonne{};

  // The image's pixels, taken again for every write: a copy handed out by Immagine then keeps
  // its own.
  uchar* Base() { return immagine.bits(); }
  QRgb* Riga(uchar* base, int y) const { return reinterpret_cast<QRgb*>(base + immagine.bytesPerLine() * y); }

  void ScriviColonna(Colonna& c) {
    if (c.n == 0) return;
    uchar* base = Base();
    const qsizetype passo = immagine.bytesPerLine();
    for (int i = 0; i < c.n; ++i) {
      uchar* p = base + passo * c.tratti[static_cast<size_t>(i)].first + static_cast<qsizetype>(c.x) * 4;
      for (int y = c.tratti[static_cast<size_t>(i)].first; y <= c.tratti[static_cast<size_t>(i)].second; ++y, p += passo)
        *reinterpret_cast<QRgb*>(p) = c.colore;
    }
    c.n = 0;
  }

  void ScriviColonne() {
    for (Colonna& c : colonne) ScriviColonna(c);
  }

  void Scarta() {
    for (Colonna& c : colonne) c.n = 0;
  }

  // Writes the held-back spans of other colours that share a pixel with the box, so that what
  // comes next is drawn over them.
  void Cedi(QRgb colore, const Area& a) {
    for (Colonna& c : colonne) {
      if (c.n == 0 || c.colore == colore || c.x < a.l || c.x > a.r) continue;
      for (int i = 0; i < c.n; ++i)
        if (c.tratti[static_cast<size_t>(i)].first <= a.b && a.t <= c.tratti[static_cast<size_t>(i)].second) {
          ScriviColonna(c);
          break;
        }
    }
  }

  // The column x from y1 to y2 (y1 <= y2), held back.
  void AggiungiTratto(QRgb colore, int x, int y1, int y2) {
    if (x < 0 || x >= w) return;
    y1 = std::max(y1, 0);
    y2 = std::min(y2, h - 1);
    if (y1 > y2) return;
    // One pass: the held spans of other colours in this column that it meets give way; this
    // colour's slot, or a free one, takes it.
    Colonna* c = nullptr;
    Colonna* libera = nullptr;
    for (Colonna& d : colonne) {
      if (d.n == 0) {
        libera = &d;
        continue;
      }
      if (d.colore == colore) {
        c = &d;
        continue;
      }
      if (d.x != x) continue;
      for (int i = 0; i < d.n; ++i)
        if (d.tratti[static_cast<size_t>(i)].first <= y2 && y1 <= d.tratti[static_cast<size_t>(i)].second) {
          ScriviColonna(d);
          libera = &d;
          break;
        }
    }
    if (c && c->x != x) ScriviColonna(*c);
    if (!c) {
      c = libera;
      if (!c) {
        c = &colonne[0];  // every slot taken: the first gives way
        ScriviColonna(*c);
      }
    }
    if (c->n == 0) {
      c->colore = colore;
      c->x = x;
    }
    for (int i = 0; i < c->n;) {
      const auto& t = c->tratti[static_cast<size_t>(i)];
      if (y1 <= t.second + 1 && y2 >= t.first - 1) {
        y1 = std::min(y1, t.first);
        y2 = std::max(y2, t.second);
        c->tratti[static_cast<size_t>(i)] = c->tratti[static_cast<size_t>(--c->n)];
      } else {
        ++i;
      }
    }
    if (c->n == MassimoTratti) ScriviColonna(*c);
    c->tratti[static_cast<size_t>(c->n++)] = {y1, y2};
  }

  // The filled box, both ends included.
  void AggiungiRettangolo(QRgb colore, int l, int t, int r, int b) {
    if (l == r) {
      AggiungiTratto(colore, l, t, b);
      return;
    }
    const Area a{std::max(l, 0), std::max(t, 0), std::min(r, w - 1), std::min(b, h - 1)};
    if (a.Vuota()) return;
    Cedi(colore, a);
    uchar* base = Base();
    for (int y = a.t; y <= a.b; ++y) std::fill(Riga(base, y) + a.l, Riga(base, y) + a.r + 1, colore);
  }

  // A line from (x1, y1) to (x2, y2) inside the image, its pattern started at fase.
  void ScriviLinea(QRgb colore, StileLinea stile, int x1, int y1, int x2, int y2, int fase) {
    Cedi(colore, Area{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    uchar* base = Base();
    const qsizetype passo = immagine.bytesPerLine();
    const uint32_t motivo = Motivo(stile);
    int j = fase;
    if (x1 == x2 || y1 == y2) {
      const qsizetype dx = x1 == x2 ? 0 : (x2 > x1 ? 4 : -4);
      const qsizetype dy = y1 == y2 ? 0 : (y2 > y1 ? passo : -passo);
      const int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
      const qsizetype avanzo = dx + dy;
      uchar* q = base + passo * y1 + static_cast<qsizetype>(x1) * 4;
      // Run by run of the pattern: the pixels left to it, then the gap after it.
      for (int i = 0; i <= n;) {
        if (motivo >> j & 1u) {
          *reinterpret_cast<QRgb*>(q) = colore;
          q += avanzo;
          ++i;
          if (++j == PeriodoMotivo) j = 0;
          continue;
        }
        int salto = 0;
        while (!(motivo >> j & 1u)) {
          ++salto;
          if (++j == PeriodoMotivo) j = 0;
        }
        i += salto;
        q += avanzo * salto;
      }
      return;
    }
    // Bresenham, both ends included.
    int x = x1, y = y1;
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int errore = dx + dy;
    for (;;) {
      if ((motivo >> j & 1u) && x >= 0 && x < w && y >= 0 && y < h) Riga(base, y)[x] = colore;
      if (++j == PeriodoMotivo) j = 0;
      if (x == x2 && y == y2) break;
      const int e2 = 2 * errore;
      if (e2 >= dy) {
        errore += dy;
        x += sx;
      }
      if (e2 <= dx) {
        errore += dx;
        y += sy;
      }
    }
  }

  // A dashed line along one axis, cut to the image with its pattern kept in step.
  void AggiungiTrattoStile(QRgb colore, StileLinea stile, int x1, int y1, int x2, int y2) {
    const bool verticale = x1 == x2;
    const int fisso = verticale ? x1 : y1;
    if (fisso < 0 || fisso >= (verticale ? w : h)) return;
    const int da = verticale ? y1 : x1, a = verticale ? y2 : x2;
    const int passo = a >= da ? 1 : -1;
    const int massimo = (verticale ? h : w) - 1;
    // Pixels of the line are da + passo * i for i = 0 .. |a - da|; keep those inside 0 .. massimo.
    long long i0 = 0, i1 = std::llabs(static_cast<long long>(a) - da);
    if (passo > 0) {
      i0 = std::max<long long>(i0, -static_cast<long long>(da));
      i1 = std::min<long long>(i1, static_cast<long long>(massimo) - da);
    } else {
      i0 = std::max<long long>(i0, static_cast<long long>(da) - massimo);
      i1 = std::min<long long>(i1, da);
    }
    if (i0 > i1) return;
    const int inizio = da + passo * static_cast<int>(i0), fine = da + passo * static_cast<int>(i1);
    const int fase = static_cast<int>(i0 % PeriodoMotivo);
    if (verticale)
      ScriviLinea(colore, stile, fisso, inizio, fisso, fine, fase);
    else
      ScriviLinea(colore, stile, inizio, fisso, fine, fisso, fase);
  }

  void CaricaFont(double punti, const std::string& file) {
    em = punti * TwipPerPunto * k;
    avanzamenti.fill(-1);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      ScriviLog("Grafico: font non caricato senza applicazione grafica: " + file);
    } else {
      font = QRawFont(QString::fromStdString(file), em, QFont::PreferNoHinting);
      fontValido = font.isValid();
      if (!fontValido) ScriviLog("Grafico: font non trovato o non valido: " + file);
      if (fontValido) fontDisegno = QRawFont(QString::fromStdString(file), em, QFont::PreferFullHinting);
      if (fontValido && !fontDisegno.isValid()) fontDisegno = font;
    }
    if (fontValido) {
      ascesa = font.ascent();
      altezzaRiga = font.ascent() + font.descent();
    } else {
      ascesa = em * 0.93;
      altezzaRiga = em * 1.164;
    }
  }

  // The advance width of the text in device pixels: the design advances of its glyphs added up
  // (ASCII characters from a table, so measuring many texts draws nothing and asks the font once
  // per character).
  double Larghezza(const std::string& testo) {
    if (!fontValido) return em * 0.55 * static_cast<double>(testo.size());
    double l = 0;
    for (const char c : testo) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= avanzamenti.size()) return LarghezzaGlifi(testo);
      if (avanzamenti[u] < 0) avanzamenti[u] = LarghezzaGlifi(std::string(1, c));
      l += avanzamenti[u];
    }
    return l;
  }

  double LarghezzaGlifi(const std::string& testo) const {
    const QList<quint32> glifi =
        font.glyphIndexesForString(QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size())));
    double l = 0;
    for (const QPointF& a : font.advancesForGlyphIndexes(glifi, QRawFont::SeparateAdvances | QRawFont::UseDesignMetrics))
      l += a.x();
    return l;
  }

  const Scritta& ScrittaDi(const std::string& testo) {
    auto trovata = scritte.find(testo);
    if (trovata != scritte.end()) return trovata->second;
    if (scritte.size() >= MassimoScritte) scritte.clear();
    Scritta& s = scritte[testo];
    s.inchiostro = Area{};
    s.larghezza = Larghezza(testo);
    if (!fontValido) return s;
    const QList<quint32> glifi =
        fontDisegno.glyphIndexesForString(QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size())));
    const QList<QPointF> avanzamenti =
        font.advancesForGlyphIndexes(glifi, QRawFont::SeparateAdvances | QRawFont::UseDesignMetrics);
    // The glyphs at their design places, hinted and anti-aliased, white on black into a mask with
    // a margin for overhangs, the baseline on a pixel boundary: thin strokes (a minus, the upright
    // of a plus, the tail of a comma) keep at least a pixel of ink at every size.
    constexpr int Bordo = 4;
    const int mw = static_cast<int>(std::ceil(s.larghezza)) + 2 * Bordo + static_cast<int>(std::ceil(em));
    const int mh = static_cast<int>(std::ceil(altezzaRiga)) + 2 * Bordo;
    if (mw > 4 * MassimoLato || mh > MassimoLato) return s;
    QImage maschera(mw, mh, QImage::Format_RGB32);
    if (maschera.isNull()) return s;
    maschera.fill(Qt::black);
    {
      QList<QPointF> posti;
      posti.reserve(glifi.size());
      double x = 0;
      for (qsizetype i = 0; i < glifi.size(); ++i) {
        posti.push_back(QPointF(x, 0));
        x += i < avanzamenti.size() ? avanzamenti[i].x() : 0;
      }
      QGlyphRun riga;
      riga.setRawFont(fontDisegno);
      riga.setGlyphIndexes(glifi);
      riga.setPositions(posti);
      QPainter p(&maschera);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setRenderHint(QPainter::TextAntialiasing, true);
      p.setPen(Qt::white);
      p.drawGlyphRun(QPointF(Bordo, Bordo + std::round(ascesa)), riga);
    }
    Area a{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    // The coverage is the brightest channel: a grey mask, or the most of an LCD one.
    auto copertura = [](QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}); };
    for (int y = 0; y < mh; ++y) {
      const QRgb* r = reinterpret_cast<const QRgb*>(maschera.constScanLine(y));
      int da = 0, a2 = mw - 1;
      while (da < mw && copertura(r[da]) == 0) ++da;
      if (da == mw) continue;
      while (copertura(r[a2]) == 0) --a2;
      s.righe.push_back(Scritta::Riga{y - Bordo, da - Bordo, static_cast<uint32_t>(s.coperture.size()),
                                      static_cast<uint32_t>(a2 - da + 1)});
      for (int x = da; x <= a2; ++x) s.coperture.push_back(static_cast<uint8_t>(copertura(r[x])));
      a.Unisci(Area{da - Bordo, y - Bordo, a2 - Bordo, y - Bordo});
    }
    if (!s.righe.empty()) s.inchiostro = a;
    return s;
  }
};

CTelaImmagine::CTelaImmagine(double rapportoPixel, double puntiFont, const std::string& fileFont)
    : d_(std::make_unique<Interno>()) {
  d_->rapporto = std::isfinite(rapportoPixel) && rapportoPixel > 0 ? std::clamp(rapportoPixel, 0.25, 8.0) : 1.0;
  d_->k = d_->rapporto / TwipPerPixel;
  d_->CaricaFont(puntiFont, fileFont);
}

CTelaImmagine::~CTelaImmagine() = default;

void CTelaImmagine::Dimensiona(int larghezzaPixel, int altezzaPixel) {
  d_->Scarta();
  const double r = d_->rapporto;
  const int w = std::clamp(static_cast<int>(std::lround(std::max(larghezzaPixel, 0) * r)), 0, MassimoLato);
  const int h = std::clamp(static_cast<int>(std::lround(std::max(altezzaPixel, 0) * r)), 0, MassimoLato);
  d_->immagine = w > 0 && h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
  if (w > 0 && h > 0 && d_->immagine.isNull())
    ScriviLog("Grafico: immagine non creata di " + std::to_string(w) + " x " + std::to_string(h) + " pixel");
  if (!d_->immagine.isNull()) d_->immagine.fill(Qt::white);
  d_->w = d_->immagine.width();
  d_->h = d_->immagine.height();
  d_->larghezzaTwip = std::min(std::max(larghezzaPixel, 0) * TwipPerPixel, d_->w / d_->k);
  d_->altezzaTwip = std::min(std::max(altezzaPixel, 0) * TwipPerPixel, d_->h / d_->k);
}

double CTelaImmagine::RapportoPixel() const { return d_->rapporto; }

const QImage& CTelaImmagine::Immagine() {
  d_->ScriviColonne();
  return d_->immagine;
}

void CTelaImmagine::Ripristina(const QImage& copia) {
  d_->Scarta();
  if (d_->immagine.isNull()) return;
  const QImage c = copia.format() == QImage::Format_RGB32 ? copia : copia.convertToFormat(QImage::Format_RGB32);
  if (c.size() == d_->immagine.size()) {
    d_->immagine = c;
    return;
  }
  d_->immagine.fill(Qt::white);
  QPainter p(&d_->immagine);
  p.drawImage(0, 0, c);
}

double CTelaImmagine::Larghezza() const { return d_->larghezzaTwip; }

double CTelaImmagine::Altezza() const { return d_->altezzaTwip; }

void CTelaImmagine::Pulisci(uint32_t colore) {
  d_->Scarta();
  if (!d_->immagine.isNull()) d_->immagine.fill(Rgb(colore));
}

void CTelaImmagine::Linea(double x1, double y1, double x2, double y2, uint32_t colore, StileLinea stile) {
  if (!Finito(x1) || !Finito(y1) || !Finito(x2) || !Finito(y2) || d_->w <= 0 || d_->h <= 0) return;
  const double k = d_->k;
  double a = x1 * k, b = y1 * k, c = x2 * k, e = y2 * k;
  const int px1 = Tondo(a), py1 = Tondo(b), px2 = x2 == x1 ? px1 : Tondo(c), py2 = y2 == y1 ? py1 : Tondo(e);
  const QRgb rgb = Rgb(colore);
  if (px1 == px2 || py1 == py2) {
    if (stile != StileLinea::Continua) {
      d_->AggiungiTrattoStile(rgb, stile, px1, py1, px2, py2);
    } else if (px1 == px2) {
      d_->AggiungiTratto(rgb, px1, std::min(py1, py2), std::max(py1, py2));
    } else {
      d_->AggiungiRettangolo(rgb, std::min(px1, px2), py1, std::max(px1, px2), py1);
    }
    return;
  }
  if (!Ritaglia(a, b, c, e, d_->w - 1, d_->h - 1)) return;
  d_->ScriviLinea(rgb, stile, Tondo(a), Tondo(b), Tondo(c), Tondo(e), 0);
}

void CTelaImmagine::Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) {
  if (!Finito(x1) || !Finito(y1) || !Finito(x2) || !Finito(y2) || d_->w <= 0 || d_->h <= 0) return;
  const double k = d_->k;
  const int l = Tondo(std::min(x1, x2) * k), r = Tondo(std::max(x1, x2) * k);
  const int t = Tondo(std::min(y1, y2) * k), b = Tondo(std::max(y1, y2) * k);
  const QRgb rgb = Rgb(colore);
  if (pieno) {
    d_->AggiungiRettangolo(rgb, l, t, r, b);
    return;
  }
  d_->AggiungiRettangolo(rgb, l, t, r, t);
  d_->AggiungiRettangolo(rgb, l, b, r, b);
  d_->AggiungiTratto(rgb, l, t, b);
  d_->AggiungiTratto(rgb, r, t, b);
}

void CTelaImmagine::Testo(double x, double y, const std::string& testo, uint32_t colore) {
  if (!Finito(x) || !Finito(y) || d_->w <= 0 || d_->h <= 0) return;
  const Scritta& s = d_->ScrittaDi(testo);
  if (s.righe.empty()) return;
  const int px = Tondo(x * d_->k), py = Tondo(y * d_->k);
  const Area a{std::max(px + s.inchiostro.l, 0), std::max(py + s.inchiostro.t, 0),
               std::min(px + s.inchiostro.r, d_->w - 1), std::min(py + s.inchiostro.b, d_->h - 1)};
  if (a.Vuota()) return;
  const QRgb rgb = Rgb(colore);
  // Spans of other colours held back under the text are written first: its edges blend with them.
  d_->Cedi(rgb, a);
  uchar* base = d_->Base();
  for (const Scritta::Riga& r : s.righe) {
    const int yy = py + r.dy;
    if (yy < a.t || yy > a.b) continue;
    const int da = std::max(px + r.dx, a.l), fine = std::min(px + r.dx + static_cast<int>(r.n) - 1, a.r);
    QRgb* q = d_->Riga(base, yy);
    const uint8_t* c = s.coperture.data() + r.inizio + (da - (px + r.dx));
    for (int xx = da; xx <= fine; ++xx, ++c) {
      if (*c == 255)
        q[xx] = rgb;
      else if (*c != 0)
        q[xx] = Miscela(rgb, q[xx], *c);
    }
  }
}

double CTelaImmagine::LarghezzaTesto(const std::string& testo) { return d_->Larghezza(testo) / d_->k; }

double CTelaImmagine::AltezzaTesto(const std::string&) { return d_->altezzaRiga / d_->k; }

void CTelaImmagine::Completa() { d_->ScriviColonne(); }
