// The canvas of the chart's persistent image. Every primitive is turned into device pixels at
// once (lines clipped to the image, rectangles to its area, texts into runs of ink) and joins the
// batch of its colour; batches are written into the image straight through its scan lines.
//
// Why this is exact: two primitives of one colour give the same pixels whichever comes first,
// and so do two that share no pixel. A primitive therefore joins the newest batch of its colour
// unless a newer batch of another colour overlaps its box; then it opens a new batch at the end.
// Batches are written in the order they were opened.
#include "ui/grafico/CTelaImmagine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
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
constexpr size_t MassimoLotti = 32;
constexpr int MassimoAperti = 4;
constexpr size_t MassimoScritte = 4096;
constexpr double TwipPerPunto = 20;

// Box of pixels, both ends included; empty when l > r or t > b.
struct Area {
  int l = 0, t = 0, r = -1, b = -1;
  bool Vuota() const { return l > r || t > b; }
  bool Interseca(const Area& a) const { return l <= a.r && a.l <= r && t <= a.b && a.t <= b; }
  void Unisci(const Area& a) {
    l = std::min(l, a.l);
    t = std::min(t, a.t);
    r = std::max(r, a.r);
    b = std::max(b, a.b);
  }
};

// A text drawn once: its ink as runs of pixels relative to its top left corner.
struct Scritta {
  struct Corsa {
    int dy, dx1, dx2;
  };
  std::vector<Corsa> corse;
  Area inchiostro;
  double larghezza = 0;  // advance width, device pixels
};

enum class Tipo : uint8_t { Tratto, Rettangolo, Linea, Testo };

// One primitive in device pixels, already clipped to the image. A Tratto is the column x1 from y1
// to y2; a Linea goes from (x1, y1) to (x2, y2) with its dash pattern advanced by fase pixels.
struct Elemento {
  Tipo tipo;
  StileLinea stile;
  int x1, y1, x2, y2;
  int fase;
  const Scritta* scritta;
};

struct Lotto {
  QRgb colore = 0;
  Area area;
  std::vector<Elemento> elementi;
  // The one-pixel columns of the column being filled, not yet in elementi: joined while they
  // overlap or touch.
  int colonna = INT_MIN;
  int nAperti = 0;
  std::array<std::pair<int, int>, MassimoAperti> aperti{};
};

QRgb Rgb(uint32_t colore) { return qRgb(RossoDi(colore), VerdeDi(colore), BluDi(colore)); }

bool Finito(double a) { return std::isfinite(a); }

int Tondo(double v) {
  v = std::floor(v + 0.5);
  return static_cast<int>(std::clamp(v, -Limite, Limite));
}

// Whether the dash pattern is on at pixel i of a line: dotted 1 on, 2 off; dash-dot-dot 4 on,
// 2 off, 1 on, 2 off, 1 on, 2 off.
bool Acceso(StileLinea stile, int i) {
  switch (stile) {
    case StileLinea::Continua:
      return true;
    case StileLinea::Punteggiata:
      return i % 3 == 0;
    case StileLinea::TrattoPuntoPunto: {
      const int j = i % 12;
      return j < 4 || j == 6 || j == 9;
    }
  }
  return true;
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

}  // namespace

struct CTelaImmagine::Interno {
  double rapporto = 1;
  double k = 1 / TwipPerPixel;  // device pixels per twip
  QImage immagine;
  int w = 0, h = 0;
  double larghezzaTwip = 0, altezzaTwip = 0;
  QRawFont font;
  bool fontValido = false;
  double em = 0;            // font size, device pixels
  double altezzaRiga = 0;   // ascent + descent, device pixels
  double ascesa = 0;
  std::unordered_map<std::string, Scritta> scritte;
  std::vector<Lotto> lotti;  // in drawing order
  std::vector<std::vector<Elemento>> riserva;

  void Ricicla(Lotto& l) {
    l.elementi.clear();
    riserva.push_back(std::move(l.elementi));
  }

  void Scarta() {
    for (Lotto& l : lotti) Ricicla(l);
    lotti.clear();
  }

  Lotto& LottoPer(QRgb colore, const Area& a) {
    for (size_t i = lotti.size(); i-- > 0;) {
      Lotto& l = lotti[i];
      if (l.colore == colore) {
        l.area.Unisci(a);
        return l;
      }
      if (l.area.Interseca(a)) break;
    }
    if (lotti.size() >= MassimoLotti) {
      Scrivi(lotti.front());
      Ricicla(lotti.front());
      lotti.erase(lotti.begin());
    }
    Lotto& l = lotti.emplace_back();
    l.colore = colore;
    l.area = a;
    if (!riserva.empty()) {
      l.elementi = std::move(riserva.back());
      riserva.pop_back();
    }
    return l;
  }

  void Aggiungi(QRgb colore, const Elemento& e, const Area& a) { LottoPer(colore, a).elementi.push_back(e); }

  static void ChiudiAperti(Lotto& l) {
    for (int i = 0; i < l.nAperti; ++i)
      l.elementi.push_back(Elemento{Tipo::Tratto, StileLinea::Continua, l.colonna, l.aperti[i].first, l.colonna,
                                    l.aperti[i].second, 0, nullptr});
    l.nAperti = 0;
  }

  // The column x from y1 to y2 (y1 <= y2).
  void AggiungiTratto(QRgb colore, int x, int y1, int y2) {
    if (x < 0 || x >= w) return;
    y1 = std::max(y1, 0);
    y2 = std::min(y2, h - 1);
    if (y1 > y2) return;
    Lotto& l = LottoPer(colore, Area{x, y1, x, y2});
    if (l.colonna != x) {
      ChiudiAperti(l);
      l.colonna = x;
    }
    for (int i = 0; i < l.nAperti;) {
      const auto& t = l.aperti[static_cast<size_t>(i)];
      if (y1 <= t.second + 1 && y2 >= t.first - 1) {
        y1 = std::min(y1, t.first);
        y2 = std::max(y2, t.second);
        l.aperti[static_cast<size_t>(i)] = l.aperti[static_cast<size_t>(--l.nAperti)];
      } else {
        ++i;
      }
    }
    if (l.nAperti == MassimoAperti) {
      l.elementi.push_back(
          Elemento{Tipo::Tratto, StileLinea::Continua, x, l.aperti[0].first, x, l.aperti[0].second, 0, nullptr});
      l.aperti[0] = l.aperti[static_cast<size_t>(--l.nAperti)];
    }
    l.aperti[static_cast<size_t>(l.nAperti++)] = {y1, y2};
  }

  // The filled box, both ends included.
  void AggiungiRettangolo(QRgb colore, int l, int t, int r, int b) {
    if (l == r) {
      AggiungiTratto(colore, l, t, b);
      return;
    }
    Area a{std::max(l, 0), std::max(t, 0), std::min(r, w - 1), std::min(b, h - 1)};
    if (a.Vuota()) return;
    Aggiungi(colore, Elemento{Tipo::Rettangolo, StileLinea::Continua, a.l, a.t, a.r, a.b, 0, nullptr}, a);
  }

  // A dashed line along one axis, cut to the image with its pattern kept in step.
  void AggiungiTrattoStile(QRgb colore, StileLinea stile, int x1, int y1, int x2, int y2) {
    const bool verticale = x1 == x2;
    const int fisso = verticale ? x1 : y1;
    if (fisso < 0 || fisso >= (verticale ? w : h)) return;
    int da = verticale ? y1 : x1, a = verticale ? y2 : x2;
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
    Elemento e{Tipo::Linea, stile, 0, 0, 0, 0, static_cast<int>(i0 % 12), nullptr};
    if (verticale) {
      e.x1 = e.x2 = fisso;
      e.y1 = inizio;
      e.y2 = fine;
    } else {
      e.y1 = e.y2 = fisso;
      e.x1 = inizio;
      e.x2 = fine;
    }
    Aggiungi(colore, e, Area{std::min(e.x1, e.x2), std::min(e.y1, e.y2), std::max(e.x1, e.x2), std::max(e.y1, e.y2)});
  }

  // Writes one batch into the image.
  void Scrivi(Lotto& l) {
    ChiudiAperti(l);
    l.colonna = INT_MIN;
    if (l.elementi.empty() || w <= 0 || h <= 0) return;
    uchar* base = immagine.bits();  // parts from a copy handed out by Immagine
    const qsizetype passo = immagine.bytesPerLine();
    const QRgb c = l.colore;
    auto riga = [&](int y) { return reinterpret_cast<QRgb*>(base + passo * y); };
    for (const Elemento& e : l.elementi) {
      switch (e.tipo) {
        case Tipo::Tratto: {
          uchar* p = base + passo * e.y1 + static_cast<qsizetype>(e.x1) * 4;
          for (int y = e.y1; y <= e.y2; ++y, p += passo) *reinterpret_cast<QRgb*>(p) = c;
          break;
        }
        case Tipo::Rettangolo:
          for (int y = e.y1; y <= e.y2; ++y) std::fill(riga(y) + e.x1, riga(y) + e.x2 + 1, c);
          break;
        case Tipo::Linea: {
          // Bresenham over the clipped segment, both ends included.
          int x = e.x1, y = e.y1;
          const int dx = std::abs(e.x2 - e.x1), dy = -std::abs(e.y2 - e.y1);
          const int sx = e.x1 < e.x2 ? 1 : -1, sy = e.y1 < e.y2 ? 1 : -1;
          int errore = dx + dy;
          for (int i = e.fase;; ++i) {
            if (Acceso(e.stile, i) && x >= 0 && x < w && y >= 0 && y < h) riga(y)[x] = c;
            if (x == e.x2 && y == e.y2) break;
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
          break;
        }
        case Tipo::Testo:
          for (const Scritta::Corsa& r : e.scritta->corse) {
            const int y = e.y1 + r.dy;
            if (y < 0 || y >= h) continue;
            const int x1 = std::max(e.x1 + r.dx1, 0), x2 = std::min(e.x1 + r.dx2, w - 1);
            if (x1 <= x2) std::fill(riga(y) + x1, riga(y) + x2 + 1, c);
          }
          break;
      }
    }
    l.elementi.clear();
  }

  void ScriviTutti() {
    for (Lotto& l : lotti) {
      Scrivi(l);
      Ricicla(l);
    }
    lotti.clear();
  }

  void CaricaFont(double punti, const std::string& file) {
    em = punti * TwipPerPunto * k;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      ScriviLog("Grafico: font non caricato senza applicazione grafica: " + file);
    } else {
      font = QRawFont(QString::fromStdString(file), em, QFont::PreferNoHinting);
      fontValido = font.isValid();
      if (!fontValido) ScriviLog("Grafico: font non trovato o non valido: " + file);
    }
    if (fontValido) {
      ascesa = font.ascent();
      altezzaRiga = font.ascent() + font.descent();
    } else {
      ascesa = em * 0.93;
      altezzaRiga = em * 1.164;
    }
  }

  const Scritta& ScrittaDi(const std::string& testo) {
    auto trovata = scritte.find(testo);
    if (trovata != scritte.end()) return trovata->second;
    if (scritte.size() >= MassimoScritte) {
      ScriviTutti();  // pending texts point into the cache
      scritte.clear();
    }
    Scritta& s = scritte[testo];
    s.inchiostro = Area{};
    if (!fontValido) {
      s.larghezza = em * 0.55 * static_cast<double>(testo.size());
      return s;
    }
    const QList<quint32> glifi = font.glyphIndexesForString(QString::fromUtf8(testo.data(), static_cast<qsizetype>(testo.size())));
    const QList<QPointF> avanzamenti =
        font.advancesForGlyphIndexes(glifi, QRawFont::SeparateAdvances | QRawFont::UseDesignMetrics);
    for (const QPointF& a : avanzamenti) s.larghezza += a.x();
    // The outlines filled without anti-aliasing into a mask with a margin for overhangs.
    constexpr int Bordo = 4;
    const int mw = static_cast<int>(std::ceil(s.larghezza)) + 2 * Bordo + static_cast<int>(std::ceil(em));
    const int mh = static_cast<int>(std::ceil(altezzaRiga)) + 2 * Bordo;
    if (mw > 4 * MassimoLato || mh > MassimoLato) return s;
    QImage maschera(mw, mh, QImage::Format_RGB32);
    if (maschera.isNull()) return s;
    maschera.fill(Qt::black);
    {
      QPainter p(&maschera);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      double x = Bordo;
      for (qsizetype i = 0; i < glifi.size(); ++i) {
        QPainterPath contorno = font.pathForGlyph(glifi[i]);
        contorno.translate(x, Bordo + ascesa);
        p.drawPath(contorno);
        x += i < avanzamenti.size() ? avanzamenti[i].x() : 0;
      }
    }
    const QRgb bianco = qRgb(255, 255, 255);
    Area a{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < mh; ++y) {
      const QRgb* r = reinterpret_cast<const QRgb*>(maschera.constScanLine(y));
      for (int x = 0; x < mw;) {
        if (r[x] != bianco) {
          ++x;
          continue;
        }
        const int da = x;
        while (x < mw && r[x] == bianco) ++x;
        s.corse.push_back(Scritta::Corsa{y - Bordo, da - Bordo, x - 1 - Bordo});
        a.Unisci(Area{da - Bordo, y - Bordo, x - 1 - Bordo, y - Bordo});
      }
    }
    if (!s.corse.empty()) s.inchiostro = a;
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
  if (w > 0 && h > 0 && d_->immagine.isNull()) ScriviLog("Grafico: immagine non creata di " + std::to_string(w) + " x " + std::to_string(h) + " pixel");
  if (!d_->immagine.isNull()) d_->immagine.fill(Qt::white);
  d_->w = d_->immagine.width();
  d_->h = d_->immagine.height();
  d_->larghezzaTwip = std::min(std::max(larghezzaPixel, 0) * TwipPerPixel, d_->w / d_->k);
  d_->altezzaTwip = std::min(std::max(altezzaPixel, 0) * TwipPerPixel, d_->h / d_->k);
}

double CTelaImmagine::RapportoPixel() const { return d_->rapporto; }

const QImage& CTelaImmagine::Immagine() {
  d_->ScriviTutti();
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
  int px1 = Tondo(a), py1 = Tondo(b), px2 = Tondo(c), py2 = Tondo(e);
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
  px1 = Tondo(a);
  py1 = Tondo(b);
  px2 = Tondo(c);
  py2 = Tondo(e);
  d_->Aggiungi(rgb, Elemento{Tipo::Linea, stile, px1, py1, px2, py2, 0, nullptr},
               Area{std::min(px1, px2), std::min(py1, py2), std::max(px1, px2), std::max(py1, py2)});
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
  if (s.corse.empty()) return;
  const int px = Tondo(x * d_->k), py = Tondo(y * d_->k);
  Area a{px + s.inchiostro.l, py + s.inchiostro.t, px + s.inchiostro.r, py + s.inchiostro.b};
  a = Area{std::max(a.l, 0), std::max(a.t, 0), std::min(a.r, d_->w - 1), std::min(a.b, d_->h - 1)};
  if (a.Vuota()) return;
  d_->Aggiungi(Rgb(colore), Elemento{Tipo::Testo, StileLinea::Continua, px, py, px, py, 0, &s}, a);
}

double CTelaImmagine::LarghezzaTesto(const std::string& testo) { return d_->ScrittaDi(testo).larghezza / d_->k; }

double CTelaImmagine::AltezzaTesto(const std::string&) { return d_->altezzaRiga / d_->k; }

void CTelaImmagine::Completa() { d_->ScriviTutti(); }
