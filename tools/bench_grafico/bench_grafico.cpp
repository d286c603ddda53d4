// The chart's drawing pass on a security of 65,534 bars, all visible (candles, volume pane, both
// grids), onto a 1,920 x 1,080 pixel image, beside a plain loop that draws the same bars' 65,534
// high-low lines onto an image of that size with one QPainter::drawLine call each. The bars are
// written as a MetaStock folder and read back through the reader, as a chart gets them. The two
// are timed in turns, so both meet the same load of the machine; prints the best run of each,
// their medians and the ratios.
//
//   bench_grafico [--giri <n>] [--salva <prefix>]
// --salva also writes <prefix>-tutto.png (the timed picture) and <prefix>-200.png (the newest 200
// bars, as a chart opens).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "database/CMetastock.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "ui/grafico/CTelaImmagine.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace fs = std::filesystem;

namespace {

constexpr int Barre = 65534, LarghezzaPixel = 1920, AltezzaPixel = 1080;

// Weekdays from 2 January 1901, a random walk of prices and random volumes.
std::string Descrizione() {
  std::mt19937 g(2023);
  std::normal_distribution<double> passo(0, 0.012), ombra(0, 0.006);
  std::uniform_real_distribution<double> volume(1000, 100000);
  std::string d = "cartella DATI\ntitolo BENCH nome=Bench\n";
  std::chrono::sys_days giorno = std::chrono::year{1901} / 1 / 2;
  double chiusura = 100;
  char riga[160];
  for (int i = 0; i < Barre; ++i, giorno += std::chrono::days{1}) {
    while (std::chrono::weekday(giorno).c_encoding() == 0 || std::chrono::weekday(giorno).c_encoding() == 6)
      giorno += std::chrono::days{1};
    const double apertura = chiusura;
    chiusura = std::max(0.5, chiusura * std::exp(passo(g)));
    const double massimo = std::max(apertura, chiusura) * (1 + std::fabs(ombra(g)));
    const double minimo = std::min(apertura, chiusura) * (1 - std::fabs(ombra(g)));
    const std::chrono::year_month_day ymd(giorno);
    std::snprintf(riga, sizeof riga, "barra %04d%02u%02u %.4f %.4f %.4f %.4f %.0f\n", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), apertura, massimo, minimo,
                  chiusura, volume(g));
    d += riga;
  }
  return d;
}

double Millisecondi(const std::chrono::steady_clock::time_point& da) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - da).count();
}

}  // namespace

int main(int argc, char** argv) {
  int giri = 31;
  std::string salva;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--giri") giri = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--salva") salva = argv[i + 1];
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
      !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const fs::path radice = fs::temp_directory_path() / ("bench-grafico-" + std::to_string(::getpid()));
  fs::remove_all(radice);
  CreaFixtureMS(radice.string(), Descrizione());
  CMetastock ms;
  std::shared_ptr<CMSTitolo> titolo;
  const bool letto = ms.ApriMaster((radice / "DATI").string()) && ms.ApriTitoloSymbolo("BENCH", titolo, Barre);
  fs::remove_all(radice);
  if (!letto || titolo->BarCount() != Barre) {
    std::fprintf(stderr, "bench_grafico: the security was not read back whole\n");
    return 1;
  }

  StatoGrafico s;
  s.Titolo = titolo;
  s.BarraSinistra = titolo->BarCount();
  s.BarraDestra = 1;
  s.bGriglia = s.bGrigliaV = s.bCandle = s.bVolume = true;
  s.bVisualizzaTutto = true;
  s.bPrimoDisegno = true;
  CTelaImmagine tela(1.0);
  tela.Dimensiona(LarghezzaPixel, AltezzaPixel);
  Disegna(s, tela, true, true);  // warms the caches and the font's texts

  // The plain loop: the high-low line of every bar at the same places, one call each.
  QImage immagine(LarghezzaPixel, AltezzaPixel, QImage::Format_RGB32);
  immagine.fill(Qt::white);
  const double k = 1.0 / 15;
  auto ciclo = [&] {
    QPainter p(&immagine);
    p.setPen(QPen(QColor(0, 0, 0), 0));
    for (int32_t i = s.BarraSinistra, posto = 1; i >= s.BarraDestra; --i, ++posto) {
      int32_t n = i;
      const CMSData& b = titolo->Bar(n);
      const int x = static_cast<int>(std::lround(XBarra(s, posto) * k));
      p.drawLine(x, static_cast<int>(std::lround(YPrezzo(s, b.pHigh) * k)), x,
                 static_cast<int>(std::lround(YPrezzo(s, b.pLow) * k)));
    }
  };
  ciclo();

  std::vector<double> nostri, semplici;
  for (int i = 0; i < giri; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Disegna(s, tela, true, true);
    nostri.push_back(Millisecondi(t0));
    t0 = std::chrono::steady_clock::now();
    ciclo();
    semplici.push_back(Millisecondi(t0));
  }
  std::sort(nostri.begin(), nostri.end());
  std::sort(semplici.begin(), semplici.end());
  const double nostro = nostri.front(), semplice = semplici.front();
  const double nostroMedio = nostri[nostri.size() / 2], sempliceMedio = semplici[semplici.size() / 2];

  std::printf("%d bars, all visible (candles, volume, both grids), on %d x %d pixels; %d runs each\n", Barre,
              LarghezzaPixel, AltezzaPixel, giri);
  std::printf("                     best      median\n");
  std::printf("  Disegna        %7.2f ms  %7.2f ms\n", nostro, nostroMedio);
  std::printf("  drawLine loop  %7.2f ms  %7.2f ms\n", semplice, sempliceMedio);
  std::printf("  ratio          %7.2f     %7.2f      (one frame at 60 Hz: 16.67 ms)\n", nostro / semplice,
              nostroMedio / sempliceMedio);

  if (!salva.empty()) {
    tela.Immagine().save(QString::fromStdString(salva + "-tutto.png"));
    s.BarraSinistra = 200;
    Disegna(s, tela, true, true);
    tela.Immagine().save(QString::fromStdString(salva + "-200.png"));
  }
  return 0;
}
