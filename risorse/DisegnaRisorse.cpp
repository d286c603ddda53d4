// Draws the pictures of the main window into this folder: the three states of the image button,
// the brand logo, the banners of the other services (without text), the site logo, the ten
// pictures of the status-bar lights, the four of the debug light, the window icon and the
// log-upload button of the about box. Run it by hand after a change ("DisegnaRisorse <folder>");
// the pictures it writes are kept in the repository and compiled into the program as resources.
// Into <folder>/cartella_programma it also writes the two files that the programs load from the
// program folder at run time and that the install step lays out there: the about box's picture
// "Logo.gif" and the end-of-update sound "fine.wav".
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

namespace {

QString cartella;

void Salva(const QImage& img, const QString& nome) {
  if (!img.save(cartella + "/" + nome + ".png")) std::fprintf(stderr, "cannot write %s\n", qPrintable(nome));
}

QImage Vuota(int l, int a) {
  QImage img(l, a, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return img;
}

void Scrivi(const QByteArray& byte, const QString& nome) {
  QFile f(cartella + "/cartella_programma/" + nome);
  if (!f.open(QIODevice::WriteOnly) || f.write(byte) != byte.size())
    std::fprintf(stderr, "cannot write %s\n", qPrintable(nome));
}

void Piccolo16(QByteArray& b, uint32_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>((v >> 8) & 0xFF));
}
void Piccolo32(QByteArray& b, uint32_t v) {
  Piccolo16(b, v & 0xFFFF);
  Piccolo16(b, v >> 16);
}

// A GIF89a of one image (Qt reads GIF but does not write it): the picture reduced to at most 256
// colours, its colour table padded to a power of two, its indices compressed with LZW (codes of
// 3 to 12 bits written from the low bit up, a clear code whenever the table is full) in data
// blocks of at most 255 bytes.
QByteArray GIF(const QImage& disegno) {
  const QImage img = disegno.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  const QList<QRgb> colori = img.colorTable();
  int bit = 1;
  while ((1 << bit) < colori.size()) ++bit;
  QByteArray b("GIF89a");
  Piccolo16(b, static_cast<uint32_t>(img.width()));
  Piccolo16(b, static_cast<uint32_t>(img.height()));
  b.append(static_cast<char>(0x80 | ((bit - 1) << 4) | (bit - 1)));
  b.append('\0');
  b.append('\0');
  for (int i = 0; i < (1 << bit); ++i) {
    const QRgb c = i < colori.size() ? colori[i] : 0;
    b.append(static_cast<char>(qRed(c)));
    b.append(static_cast<char>(qGreen(c)));
    b.append(static_cast<char>(qBlue(c)));
  }
  b.append(',');
  Piccolo16(b, 0);
  Piccolo16(b, 0);
  Piccolo16(b, static_cast<uint32_t>(img.width()));
  Piccolo16(b, static_cast<uint32_t>(img.height()));
  b.append('\0');
  const int minimo = std::max(bit, 2);
  b.append(static_cast<char>(minimo));

  QByteArray dati;
  uint32_t accumulo = 0;
  int inAccumulo = 0;
  int larghezza = minimo + 1;
  auto emetti = [&](int codice) {
    accumulo |= static_cast<uint32_t>(codice) << inAccumulo;
    inAccumulo += larghezza;
    while (inAccumulo >= 8) {
      dati.append(static_cast<char>(accumulo & 0xFF));
      accumulo >>= 8;
      inAccumulo -= 8;
    }
  };
  const int pulisci = 1 << minimo;
  int ultimo = pulisci + 1;  // the last code in the table: the end code at first
  std::map<uint32_t, int> tabella;
  emetti(pulisci);
  int corrente = -1;
  for (int y = 0; y < img.height(); ++y) {
    const uchar* riga = img.constScanLine(y);
    for (int x = 0; x < img.width(); ++x) {
      const int k = riga[x];
      if (corrente < 0) {
        corrente = k;
        continue;
      }
      const uint32_t chiave = static_cast<uint32_t>(corrente) << 8 | static_cast<uint32_t>(k);
      auto it = tabella.find(chiave);
      if (it != tabella.end()) {
        corrente = it->second;
        continue;
      }
      emetti(corrente);
      tabella[chiave] = ++ultimo;
      if (ultimo >= (1 << larghezza) && larghezza < 12) ++larghezza;
      if (ultimo == 4095) {
        emetti(pulisci);
        tabella.clear();
        larghezza = minimo + 1;
        ultimo = pulisci + 1;
      }
      corrente = k;
    }
  }
  emetti(corrente);
  emetti(pulisci + 1);
  if (inAccumulo > 0) dati.append(static_cast<char>(accumulo & 0xFF));
  for (qsizetype i = 0; i < dati.size(); i += 255) {
    const qsizetype n = std::min<qsizetype>(255, dati.size() - i);
    b.append(static_cast<char>(n));
    b.append(dati.mid(i, n));
  }
  b.append('\0');
  b.append(';');
  return b;
}

// A short chime of two notes, each fading out: 16-bit mono PCM at 22050 Hz in a RIFF WAVE file.
QByteArray Suono() {
  const uint32_t frequenza = 22050;
  QByteArray campioni;
  for (const auto& [nota, durata] : {std::pair{1318.5, 0.18}, std::pair{1760.0, 0.45}}) {
    const int n = static_cast<int>(durata * frequenza);
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / frequenza;
      const double attacco = std::min(1.0, i / 200.0);
      const double v = 0.45 * attacco * std::exp(-t * 7.0) * std::sin(2 * M_PI * nota * t);
      Piccolo16(campioni, static_cast<uint32_t>(static_cast<int16_t>(std::lround(v * 32767))) & 0xFFFF);
    }
  }
  QByteArray b("RIFF");
  Piccolo32(b, static_cast<uint32_t>(36 + campioni.size()));
  b.append("WAVEfmt ");
  Piccolo32(b, 16);
  Piccolo16(b, 1);  // PCM
  Piccolo16(b, 1);  // mono
  Piccolo32(b, frequenza);
  Piccolo32(b, frequenza * 2);
  Piccolo16(b, 2);
  Piccolo16(b, 16);
  b.append("data");
  Piccolo32(b, static_cast<uint32_t>(campioni.size()));
  b.append(campioni);
  return b;
}

// The rising arrow of the brand, its 54-pixel form scaled and moved.
void Freccia(QPainter& p, double scala, double x, double y) {
  p.setBrush(QColor(25, 55, 120));
  p.setPen(Qt::NoPen);
  const QPointF punti[] = {{8, 46}, {22, 28}, {32, 36}, {48, 10}, {52, 18}, {34, 46}};
  QPainterPath freccia;
  for (const QPointF& punto : punti) {
    const QPointF q(x + punto.x() * scala, y + punto.y() * scala);
    if (freccia.elementCount() == 0) freccia.moveTo(q);
    else freccia.lineTo(q);
  }
  freccia.closeSubpath();
  p.drawPath(freccia);
}

// A rounded button face in blue; pressed is darker and shifted, hover is lighter.
void Pulsante(const QString& nome, QColor alto, QColor basso, int spostamento) {
  QImage img = Vuota(221, 46);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 46);
  g.setColorAt(0, alto);
  g.setColorAt(1, basso);
  QRectF r(1 + spostamento, 1 + spostamento, 219 - spostamento, 44 - spostamento);
  p.setPen(QPen(QColor(20, 40, 90), 1.5));
  p.setBrush(g);
  p.drawRoundedRect(r, 9, 9);
  p.setPen(QPen(QColor(255, 255, 255, 90), 1));
  p.drawLine(QPointF(10 + spostamento, 4 + spostamento), QPointF(211, 4 + spostamento));
  Salva(img, nome);
}

void Testo(QPainter& p, const QRect& r, const QString& t, int punti, QColor c, bool grassetto = true) {
  QFont f("DejaVu Sans");
  f.setPixelSize(punti);
  f.setBold(grassetto);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, t);
}

// A coloured band with a darker border, with the text centred over it when one is given.
void Banner(const QString& nome, int l, int a, QColor fondo, const QString& t = QString()) {
  QImage img(l, a, QImage::Format_ARGB32);
  img.fill(fondo);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(fondo.darker(150), 2));
  p.drawRect(1, 1, l - 2, a - 2);
  if (!t.isEmpty()) Testo(p, img.rect(), t, a / 2, Qt::white);
  Salva(img, nome);
}

// A round light of the given colour; spento draws it grey.
void Luce(const QString& nome, QColor c, bool piccola = false) {
  QImage img = Vuota(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(6, 6, 8);
  g.setColorAt(0, c.lighter(170));
  g.setColorAt(1, c.darker(130));
  p.setBrush(g);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  double m = piccola ? 4 : 1.5;
  p.drawEllipse(QRectF(m, m, 16 - 2 * m, 16 - 2 * m));
  Salva(img, nome);
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  cartella = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");

  Pulsante("pulsante_riposo", QColor(70, 110, 190), QColor(25, 55, 120), 0);
  Pulsante("pulsante_premuto", QColor(25, 50, 110), QColor(15, 35, 80), 1);
  Pulsante("pulsante_evidenziato", QColor(110, 150, 230), QColor(45, 85, 160), 0);

  {
    QImage img(295, 54, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Freccia(p, 1, 0, 0);
    Testo(p, QRect(56, 0, 239, 54), "BrixTrader", 30, QColor(25, 55, 120));
    Salva(img, "logo");
  }
  // The banners of the other services carry no text: the main window draws each service's caption
  // from the installation over them.
  Banner("servizio1", 218, 36, QColor(0, 120, 90));
  Banner("servizio2", 290, 36, QColor(150, 70, 20));
  Banner("servizio3", 339, 46, QColor(90, 60, 140));
  Banner("servizio4", 339, 46, QColor(60, 60, 60));
  Banner("sito", 339, 162, QColor(25, 55, 120), "Sito");

  // ISemaforo: 1 "_VerdeS", 2 "_RossoS", 3 "_Spento", 4 "_Rosso", 5 "_Verde"; 6 to 10 the
  // connection light: 6 off, 7 connected, 8 busy, 9 failed, 10 checking.
  Luce("semaforo_1", QColor(40, 200, 40), true);
  Luce("semaforo_2", QColor(220, 40, 40), true);
  Luce("semaforo_3", QColor(150, 150, 150));
  Luce("semaforo_4", QColor(220, 40, 40));
  Luce("semaforo_5", QColor(40, 200, 40));
  Luce("semaforo_6", QColor(150, 150, 150));
  Luce("semaforo_7", QColor(40, 200, 40));
  Luce("semaforo_8", QColor(240, 200, 40));
  Luce("semaforo_9", QColor(220, 40, 40));
  Luce("semaforo_10", QColor(240, 150, 30));
  // IDebug: 1 "Off", 2 "Rosso", 3 debug off, 4 debug on.
  Luce("debug_1", QColor(150, 150, 150), true);
  Luce("debug_2", QColor(220, 40, 40), true);
  Luce("debug_3", QColor(150, 150, 150));
  Luce("debug_4", QColor(40, 120, 240));

  {
    QImage img = Vuota(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(25, 55, 120));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 6, 6);
    p.setPen(QPen(Qt::white, 3));
    p.drawPolyline(QPolygon({QPoint(5, 24), QPoint(12, 15), QPoint(18, 19), QPoint(27, 7)}));
    Salva(img, "icona");
  }
  {
    // A page of the log with an arrow going up from it.
    QImage img = Vuota(41, 37);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 8.5, 20, 26));
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    for (int y = 14; y <= 30; y += 4) p.drawLine(8, y, 21, y);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 120, 40));
    QPainterPath freccia;
    freccia.moveTo(30, 2);
    freccia.lineTo(39, 13);
    freccia.lineTo(33.5, 13);
    freccia.lineTo(33.5, 30);
    freccia.lineTo(26.5, 30);
    freccia.lineTo(26.5, 13);
    freccia.lineTo(21, 13);
    freccia.closeSubpath();
    p.drawPath(freccia);
    Salva(img, "invio_log");
  }
  {
    // The about box's picture (its frame is 441 x 205 pixels): the arrow and the names on white.
    QImage img(441, 205, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    Freccia(p, 2.6, 10, 30);
    Testo(p, QRect(160, 55, 270, 60), "BrixTrader", 46, QColor(25, 55, 120));
    Testo(p, QRect(160, 115, 270, 36), "QorCarica", 26, QColor(200, 0, 0), false);
    p.end();
    Scrivi(GIF(img), "Logo.gif");
  }
  Scrivi(Suono(), "fine.wav");
  return 0;
}
