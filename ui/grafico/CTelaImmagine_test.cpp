#include "ui/grafico/CTelaImmagine.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <random>
#include <set>

#include "tests/support/Supporto.h"
#include "ui/grafico/ProveGrafico.h"
#include "ui/grafico/ProveTesto.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

// The font needs a QGuiApplication; one for the whole test program.
class AmbienteQt : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char nome[] = "grafico_test";
    static char* argv[] = {nome, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QGuiApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const ambiente = ::testing::AddGlobalTestEnvironment(new AmbienteQt);

const uint32_t Nero = ColoreRGB(0, 0, 0), Rosso = ColoreRGB(240, 0, 0);

QRgb Pixel(const QImage& img, double xTwip, double yTwip, double rapporto = 1) {
  const int x = static_cast<int>(std::floor(xTwip * rapporto / 15 + 0.5));
  const int y = static_cast<int>(std::floor(yTwip * rapporto / 15 + 0.5));
  return img.pixel(x, y);
}

QRgb Rgb(uint32_t c) { return qRgb(RossoDi(c), VerdeDi(c), BluDi(c)); }

// Hands every call on to a canvas and completes it at once: the image of drawing each primitive
// as it comes.
class TelaImmediata : public CTela {
 public:
  explicit TelaImmediata(CTelaImmagine& t) : t_(t) {}
  double Larghezza() const override { return t_.Larghezza(); }
  double Altezza() const override { return t_.Altezza(); }
  void Pulisci(uint32_t c) override { t_.Pulisci(c); }
  void Linea(double x1, double y1, double x2, double y2, uint32_t c, StileLinea s) override {
    t_.Linea(x1, y1, x2, y2, c, s);
    t_.Completa();
  }
  void Rettangolo(double x1, double y1, double x2, double y2, uint32_t c, bool p) override {
    t_.Rettangolo(x1, y1, x2, y2, c, p);
    t_.Completa();
  }
  void Testo(double x, double y, const std::string& s, uint32_t c) override {
    t_.Testo(x, y, s, c);
    t_.Completa();
  }
  double LarghezzaTesto(const std::string& s) override { return t_.LarghezzaTesto(s); }
  double AltezzaTesto(const std::string& s) override { return t_.AltezzaTesto(s); }

 private:
  CTelaImmagine& t_;
};

int Differenze(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

// Three bars (the middle one falling) with the volume pane and the grid, on 400 x 300 pixels.
StatoGrafico StatoTreBarre() {
  const float d = Data(2020, 3, 2);
  StatoGrafico s = StatoProva(
      TitoloProva({{d, 10, 12, 9, 11, 100}, {d, 11.5f, 12.5f, 9.5f, 10, 300}, {d, 10, 11.5f, 9.5f, 11, 200}}), 0, 0);
  s.bVolume = true;
  s.bGriglia = true;
  return s;
}

TEST(CTelaImmagine, PixelsOfAChart) {
  for (double rapporto : {1.0, 2.0}) {
    CTelaImmagine tela(rapporto);
    tela.Dimensiona(400, 300);
    ASSERT_EQ(tela.Larghezza(), 6000);
    ASSERT_EQ(tela.Altezza(), 4500);
    StatoGrafico s = StatoTreBarre();
    Disegna(s, tela, true, true);
    const QImage& img = tela.Immagine();
    ASSERT_EQ(img.width(), 400 * rapporto);
    ASSERT_EQ(img.height(), 300 * rapporto);
    const ColoriGrafico& k = s.Colori;
    auto p = [&](double x, double y) { return Pixel(img, x, y, rapporto); };
    EXPECT_EQ(p(60, 60), Rgb(k.Sfondo)) << rapporto;
    EXPECT_EQ(p(6000 - 550, 1500), Rgb(k.Assi)) << "price axis " << rapporto;
    EXPECT_EQ(p(5300, 4500 - s.Scale.MargineAsse), Rgb(k.Assi)) << "time axis " << rapporto;
    EXPECT_EQ(p(5300, 4500 - s.Scale.MargineVolume), Rgb(k.LineeVolume)) << "volume pane " << rapporto;
    EXPECT_EQ(p(5300, 4500 - 400), Rgb(k.LineeVolume)) << "volume base " << rapporto;
    // The falling candle is filled, the rising one hollow.
    const double x2 = XBarra(s, 2), x3 = XBarra(s, 3);
    EXPECT_EQ(p(x2, (YPrezzo(s, 11.5) + YPrezzo(s, 10)) / 2), Rgb(Nero)) << rapporto;
    EXPECT_EQ(p(x3, (YPrezzo(s, 10) + YPrezzo(s, 11)) / 2), Rgb(k.Sfondo)) << rapporto;
    EXPECT_EQ(p(x3 - s.Scale.MezzaBarra, (YPrezzo(s, 10) + YPrezzo(s, 11)) / 2), Rgb(Nero)) << rapporto;
    // Volume bars stand on the base line.
    EXPECT_EQ(p(x2, 4500 - 400 - 30), Rgb(Rosso)) << rapporto;
    EXPECT_EQ(p(x2, YVolume(s, 300) + 30), Rgb(Rosso)) << rapporto;
    EXPECT_EQ(p(x2, YVolume(s, 300) - 30), Rgb(k.Sfondo)) << rapporto;
  }
}

TEST(CTelaImmagine, DashPatternsStartAtTheFirstPointAndSurviveClipping) {
  CTelaImmagine tela;
  tela.Dimensiona(40, 40);
  tela.Pulisci(ColoreRGB(255, 255, 255));
  tela.Linea(0, 150, 450, 150, Nero, StileLinea::Punteggiata);                // row 10, x 0..30
  tela.Linea(495, 600, 495, -75, Nero, StileLinea::TrattoPuntoPunto);        // column 33, y 40 up to -5
  tela.Linea(450, 0, 450, 300, Nero, StileLinea::Continua);                  // column 30, y 0..20
  const QImage& img = tela.Immagine();
  const QRgb nero = qRgb(0, 0, 0), bianco = qRgb(255, 255, 255);
  for (int x = 0; x <= 30; ++x) EXPECT_EQ(img.pixel(x, 10), x % 3 == 0 ? nero : bianco) << "dotted x " << x;
  EXPECT_EQ(img.pixel(31, 10), bianco);
  // From y = 40 upwards: 4 on, 2 off, 1 on, 2 off, 1 on, 2 off; y = 40 itself lies outside.
  for (int y = 39; y >= 0; --y) {
    const int i = 40 - y, j = i % 12;
    const bool acceso = j < 4 || j == 6 || j == 9;
    EXPECT_EQ(img.pixel(33, y), acceso ? nero : bianco) << "dash-dot-dot y " << y;
  }
  for (int y = 0; y <= 20; ++y) EXPECT_EQ(img.pixel(30, y), nero) << "solid y " << y;
  EXPECT_EQ(img.pixel(30, 21), bianco);
}

TEST(CTelaImmagine, RectanglesIncludeTheirBorder) {
  CTelaImmagine tela;
  tela.Dimensiona(20, 20);
  tela.Pulisci(ColoreRGB(255, 255, 255));
  tela.Rettangolo(30, 30, 90, 90, Nero, true);     // pixels 2..6
  tela.Rettangolo(120, 30, 240, 120, Nero, false);  // border of 8..16 x 2..8
  tela.Rettangolo(270, 30, 270, 90, Nero, true);    // a width of nothing is one column
  const QImage& img = tela.Immagine();
  const QRgb nero = qRgb(0, 0, 0), bianco = qRgb(255, 255, 255);
  EXPECT_EQ(img.pixel(2, 2), nero);
  EXPECT_EQ(img.pixel(6, 6), nero);
  EXPECT_EQ(img.pixel(7, 6), bianco);
  EXPECT_EQ(img.pixel(8, 2), nero);
  EXPECT_EQ(img.pixel(16, 8), nero);
  EXPECT_EQ(img.pixel(12, 5), bianco);
  EXPECT_EQ(img.pixel(18, 4), nero);
  EXPECT_EQ(img.pixel(19, 4), bianco);
}

// Held-back columns give exactly the image of drawing every call at once: random primitives of
// a few colours over each other, and a chart with many bars per pixel column.
TEST(CTelaImmagine, HeldBackColumnsGiveTheImageOfDrawingEachCallAtOnce) {
  CTelaImmagine a, b;
  a.Dimensiona(300, 200);
  b.Dimensiona(300, 200);
  TelaImmediata immediata(b);
  std::mt19937 g(23);
  const uint32_t colori[] = {Nero, Rosso, ColoreRGB(0, 85, 221)};
  auto u = [&](double da, double a) { return std::uniform_real_distribution<double>(da, a)(g); };
  for (CTela* t : {static_cast<CTela*>(&a), static_cast<CTela*>(&immediata)}) t->Pulisci(ColoreRGB(234, 234, 234));
  for (int i = 0; i < 4000; ++i) {
    const uint32_t c = colori[g() % 3];
    const int tipo = static_cast<int>(g() % 6);
    const double x = u(-300, 4800), y = u(-300, 3300), x2 = u(-300, 4800), y2 = u(-300, 3300);
    const double colonna = std::floor(u(0, 40)) * 15 + 2000;  // many marks in a few columns
    const bool pieno = g() % 2 == 0;
    const StileLinea stile = static_cast<StileLinea>(g() % 3);
    for (CTela* t : {static_cast<CTela*>(&a), static_cast<CTela*>(&immediata)}) {
      switch (tipo) {
        case 0: t->Linea(colonna, y, colonna, y2, c, StileLinea::Continua); break;
        case 1: t->Rettangolo(colonna, y, colonna, y2, c, true); break;
        case 2: t->Rettangolo(x, y, x + 300, y2, c, pieno); break;
        case 3: t->Linea(x, y, x2, y2, c, stile); break;
        case 4: t->Linea(x, y, x, y2, c, StileLinea::TrattoPuntoPunto); break;
        case 5: t->Testo(x, y, std::to_string(i % 50), c); break;
      }
    }
  }
  EXPECT_EQ(Differenze(a.Immagine(), b.Immagine()), 0);

  // Show all of 3000 bars spanning months and years, with every part of the chart.
  std::vector<BarraProva> barre;
  std::mt19937 h(7);
  float prezzo = 100;
  for (int i = 0; i < 3000; ++i) {
    prezzo = std::max(1.0f, prezzo + std::normal_distribution<float>(0, 2)(h));
    const float o = prezzo + std::normal_distribution<float>(0, 1)(h);
    barre.push_back({Data(1990 + i / 240, 1 + (i / 20) % 12, 1 + i % 20), o, std::max(o, prezzo) + 1,
                     std::min(o, prezzo) - 1, prezzo, static_cast<float>(h() % 1000)});
  }
  for (int modo = 0; modo < 3; ++modo) {
    StatoGrafico sa = StatoProva(TitoloProva(barre), 0, 0);
    sa.bVolume = sa.bGriglia = sa.bGrigliaV = true;
    sa.bLine = modo == 0;
    sa.bCandle = modo == 1;
    StatoGrafico sb = StatoProva(TitoloProva(barre), 0, 0);
    sb.bVolume = sb.bGriglia = sb.bGrigliaV = true;
    sb.bLine = sa.bLine;
    sb.bCandle = sa.bCandle;
    Disegna(sa, a, true, true);
    Disegna(sb, immediata, true, true);
    EXPECT_EQ(Differenze(a.Immagine(), b.Immagine()), 0) << "mode " << modo;
  }
}

TEST(CTelaImmagine, ACopyOfTheImageStaysAsItWasAndComesBack) {
  CTelaImmagine tela;
  tela.Dimensiona(50, 50);
  tela.Pulisci(ColoreRGB(234, 234, 234));
  tela.Rettangolo(0, 0, 300, 300, Nero, true);
  const QImage copia = tela.Immagine();
  tela.Rettangolo(0, 0, 300, 300, Rosso, true);
  tela.Completa();
  tela.Pulisci(ColoreRGB(255, 255, 255));
  tela.Linea(0, 150, 600, 150, Rosso, StileLinea::Continua);
  EXPECT_EQ(copia.pixel(5, 5), qRgb(0, 0, 0));
  tela.Ripristina(copia);  // also drops the line not yet written
  const QImage& img = tela.Immagine();
  EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(30, 10), qRgb(234, 234, 234));
}

TEST(CTelaImmagine, ThePlotFontDrivesTheTextMetricsAtEveryPixelRatio) {
  CTelaImmagine uno(1.0), due(2.0);
  uno.Dimensiona(100, 40);
  due.Dimensiona(100, 40);
  const double altezza = uno.AltezzaTesto("2024");
  EXPECT_GT(altezza, 180);  // DejaVu Sans: ascent + descent = 1.164 em, 8 points = 160 twips
  EXPECT_LT(altezza, 192);
  EXPECT_NEAR(due.AltezzaTesto("2024"), altezza, 0.5);
  EXPECT_NEAR(uno.LarghezzaTesto("22"), 2 * uno.LarghezzaTesto("2"), 1e-9);
  EXPECT_NEAR(due.LarghezzaTesto("2024"), uno.LarghezzaTesto("2024"), 0.5);
  EXPECT_GT(uno.LarghezzaTesto("Volume"), uno.LarghezzaTesto("2024"));

  // The text is drawn in its colour, its edges blended with the background, inside its box.
  uno.Pulisci(ColoreRGB(255, 255, 255));
  uno.Testo(150, 75, "Volume", Rosso);
  const QImage& img = uno.Immagine();
  int inchiostro = 0, bordi = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (p == qRgb(255, 255, 255)) continue;
      // A blend of red (240, 0, 0) over white: green and blue fall together, red stays high.
      EXPECT_EQ(qGreen(p), qBlue(p)) << x << "," << y;
      EXPECT_GE(qRed(p), 240) << x << "," << y;
      (Inchiostrato(img, x, y, Rgb(Rosso), qRgb(255, 255, 255)) ? inchiostro : bordi) += 1;
      EXPECT_GE(x, 10);
      EXPECT_LE(x, 10 + uno.LarghezzaTesto("Volume") / 15 + 1);
      EXPECT_GE(y, 5);
      EXPECT_LE(y, 5 + altezza / 15);
    }
  EXPECT_GT(inchiostro, 30);
  EXPECT_GT(bordi, 0);
}

// The strokes that tell one number from another: a minus, the upright of a plus and the tail of a
// comma keep their ink at the plot font's size, at both pixel ratios, in the colours of the price
// labels, the last close and the price tag.
TEST(CTelaImmagine, AMinusAPlusAndACommaKeepTheirStrokes) {
  const ColoriGrafico k;
  const std::pair<uint32_t, uint32_t> colori[] = {
      {k.Barre, k.Sfondo}, {k.Etichette, k.Sfondo}, {k.TestiMirino, k.SfondoLegenda}};
  for (double rapporto : {1.0, 2.0}) {
    const double em = PuntiFontGrafico * 20 * rapporto / 15;  // the font size in device pixels
    for (const auto& [ink, fondo] : colori) {
      CTelaImmagine tela(rapporto);
      tela.Dimensiona(120, 30);
      // Draws the text at (150, 75) twips and gives the shape of its character i: the columns of
      // its advance, every row.
      auto glifo = [&](const std::string& testo, size_t i) {
        tela.Pulisci(fondo);
        tela.Testo(150, 75, testo, ink);
        const int x = static_cast<int>(10 * rapporto);
        const ColonneGlifo c{x + static_cast<int>(std::floor(tela.LarghezzaTesto(testo.substr(0, i)) * rapporto / 15)),
                             x + static_cast<int>(std::ceil(tela.LarghezzaTesto(testo.substr(0, i + 1)) * rapporto / 15)),
                             0, tela.Immagine().height()};
        return Forma(tela.Immagine(), c, Rgb(ink), Rgb(fondo));
      };
      const std::string dove = " at ratio " + std::to_string(rapporto) + " in " + std::to_string(ink);
      // A minus: a row of ink, not a gap.
      EXPECT_GE(glifo("-5", 0).rigaPiuLunga, 0.15 * em) << dove;
      EXPECT_GE(glifo("Open -5", 5).rigaPiuLunga, 0.15 * em) << dove;
      // A plus stands taller than a minus.
      const FormaGlifo piu = glifo("1E+30", 2), meno = glifo("1E-30", 2);
      EXPECT_GE(piu.colonnaPiuLunga, 0.35 * em) << dove;
      EXPECT_LE(meno.colonnaPiuLunga, 0.15 * em + 1) << dove;
      EXPECT_GE(piu.rigaPiuLunga, 0.3 * em) << dove;
      // A comma's tail goes below the digits' baseline; a point does not.
      for (const std::string& t : {std::string("10,5"), std::string("1734,47")}) {
        const size_t virgola = t.find(',');
        EXPECT_GT(glifo(t, virgola).fondo, glifo(t, 0).fondo) << t << dove;
      }
      EXPECT_LE(glifo("10.5", 2).fondo, glifo("10.5", 0).fondo) << dove;
      EXPECT_GT(glifo("10.5", 2).fondo, 0) << dove;
    }
  }
}

TEST(CTelaImmagine, SizesAreClampedAndAnEmptyCanvasDrawsNothing) {
  CTelaImmagine tela;
  tela.Dimensiona(20000, 10);
  EXPECT_EQ(tela.Immagine().width(), 16384);
  EXPECT_EQ(tela.Larghezza(), 16384 * 15);
  tela.Dimensiona(0, 0);
  EXPECT_EQ(tela.Larghezza(), 0);
  StatoGrafico s = StatoTreBarre();
  Disegna(s, tela, true, true);
  EXPECT_TRUE(tela.Immagine().isNull());
}

class CTelaImmagineSenzaFont : public CartellaProva {};

TEST_F(CTelaImmagineSenzaFont, AMissingFontIsLoggedAndTextsAreOnlyMeasured) {
  const std::string file = P("manca.ttf");
  CTelaImmagine tela(1.0, PuntiFontGrafico, file);
  tela.Dimensiona(100, 40);
  tela.Pulisci(ColoreRGB(255, 255, 255));
  EXPECT_GT(tela.LarghezzaTesto("2024"), 0);
  EXPECT_GT(tela.AltezzaTesto("2024"), 0);
  tela.Testo(150, 75, "2024", Nero);
  const QImage& img = tela.Immagine();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), qRgb(255, 255, 255));
  EXPECT_EQ(RigheLog(), (std::vector<std::string>{"Grafico: font non trovato o non valido: " + file}));
}

}  // namespace
