// The chart's cross-hair moved 1,000 times across a show-all chart of 65,534 bars (candles, volume
// pane, both grids) on a 1,920 x 1,080 pixel plot, beside a plain copy of the plot's image done as
// often. A move is what the window does for a pointer move: the chart's copy put back, the two
// lines and the two tags drawn, and the legend painted in its own box. The two are timed in turns,
// so both meet the same load of the machine; prints the best and median time of 1,000 of each,
// their ratio, and the drawing passes the moves made (there must be none).
//
//   bench_mirino [--giri <n>]
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tools/UsoStrumento.h"
#include "ui/frmGrafico.h"
#include "ui/grafico/CTelaImmagine.h"
#include "ui/grafico/mNavigazioneGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

constexpr int Barre = 65534, LarghezzaPixel = 1920, AltezzaPixel = 1080, Mosse = 1000;

// The plot's canvas, counting the drawing passes (each begins by clearing the plot).
class TelaContata : public CTela {
 public:
  explicit TelaContata(CTelaImmagine& t) : t_(t) {}
  double Larghezza() const override { return t_.Larghezza(); }
  double Altezza() const override { return t_.Altezza(); }
  void Pulisci(uint32_t colore) override {
    ++passaggi;
    t_.Pulisci(colore);
  }
  void Linea(double x1, double y1, double x2, double y2, uint32_t c, StileLinea s) override { t_.Linea(x1, y1, x2, y2, c, s); }
  void Rettangolo(double x1, double y1, double x2, double y2, uint32_t c, bool p) override {
    t_.Rettangolo(x1, y1, x2, y2, c, p);
  }
  void Testo(double x, double y, const std::string& testo, uint32_t c) override { t_.Testo(x, y, testo, c); }
  double LarghezzaTesto(const std::string& testo) override { return t_.LarghezzaTesto(testo); }
  double AltezzaTesto(const std::string& testo) override { return t_.AltezzaTesto(testo); }
  void Completa() override { t_.Completa(); }
  int passaggi = 0;

 private:
  CTelaImmagine& t_;
};

// A chart as the window runs it, without the window: the plot's image, its copy and the legend
// painted into an image of the legend's size.
class GraficoBanco : public NavigazioneGrafico {
 public:
  GraficoBanco() : conta(immagine), legenda(Carattere()) {
    s.Beep = [] {};
    immagine.Dimensiona(LarghezzaPixel, AltezzaPixel);
  }
  // What the legend's paint event does.
  void DipingiLegenda() {
    if (scatola.isNull()) return;
    QPainter p(&scatola);
    legenda.Pittore(&p, scatola.width(), scatola.height());
    DisegnaLegenda(legenda);
    legenda.Pittore(nullptr, scatola.width(), scatola.height());
  }

  CTelaImmagine immagine;
  TelaContata conta;
  CTelaLegenda legenda;
  QImage copia, scatola;

 protected:
  CTela& Tela() override { return conta; }
  CTela& TelaLegenda() override { return legenda; }
  void SaveBitBlt() override { ::SaveBitBlt(immagine, copia); }
  void LoadBitBlt() override { ::LoadBitBlt(immagine, copia); }
  void MettiLegenda(const RiquadroTwip& r) override {
    const QSize misura(static_cast<int>(std::lround(r.larghezza / 15)), static_cast<int>(std::lround(r.altezza / 15)));
    if (scatola.size() != misura) scatola = QImage(misura, QImage::Format_RGB32);
  }

 private:
  static QFont Carattere() {
    QFont f("Verdana");
    f.setPointSizeF(7);
    return f;
  }
};

// A random walk of weekday bars from 2 January 1901, newest first.
std::shared_ptr<CMSTitolo> Titolo() {
  std::mt19937 g(2029);
  std::normal_distribution<double> passo(0, 0.012);
  std::uniform_real_distribution<double> volume(1000, 100000);
  std::vector<CMSData> barre;
  std::chrono::sys_days giorno = std::chrono::year{1901} / 1 / 2;
  double chiusura = 100;
  for (int i = 0; i < Barre; ++i, giorno += std::chrono::days{1}) {
    while (std::chrono::weekday(giorno).c_encoding() % 6 == 0) giorno += std::chrono::days{1};
    CMSData b;
    b.Data(std::chrono::year_month_day(giorno));
    b.pOpen = static_cast<float>(chiusura);
    chiusura = std::max(0.5, chiusura * std::exp(passo(g)));
    b.pClose = static_cast<float>(chiusura);
    b.pHigh = std::max(b.pOpen, b.pClose) * 1.004f;
    b.pLow = std::min(b.pOpen, b.pClose) * 0.996f;
    b.pVolume = static_cast<float>(volume(g));
    barre.push_back(b);
  }
  auto t = std::make_shared<CMSTitolo>();
  for (auto i = barre.rbegin(); i != barre.rend(); ++i) t->AddBar(*i);
  return t;
}

double Millisecondi(const std::chrono::steady_clock::time_point& da) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - da).count();
}

}  // namespace

const char* const kUso =
    "usage: bench_mirino [--giri N]\n"
    "  --giri N: rounds of the 1,000 moves and of the 1,000 copies (default 15)\n";

int main(int argc, char** argv) {
  int giri = 15;
  RispondiAiuto(argc, argv, kUso);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a != "--giri" || i + 1 == argc) RifiutaArgomento(a, "bench_mirino", kUso);
    giri = std::max(1, std::atoi(argv[++i]));
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  GraficoBanco g;
  g.CaricaTitolo(Titolo());
  g.ToggleRestringi(true, true);
  g.ToggleVolume(true);
  g.Form_Activate();
  g.Grafico_MouseUp(1);  // cross-hair on: a clean copy taken
  if (g.s.Scale.nUnita != Barre || g.copia.isNull()) {
    std::fprintf(stderr, "bench_mirino: the chart does not show all %d bars with its copy\n", Barre);
    return 1;
  }

  // The pointer's path: left to right over the price area, up and down.
  std::vector<std::pair<double, double>> punti;
  const double sinistra = MargineSinistro + 1, destra = XAssePrezzi(g.s) - 1;
  const double alto = MargineSuperiore + 1, basso = g.s.H - g.s.Scale.MargineAsse - 1;
  for (int i = 0; i < Mosse; ++i) {
    const double t = static_cast<double>(i) / (Mosse - 1);
    punti.emplace_back(sinistra + t * (destra - sinistra), alto + (basso - alto) * (0.5 + 0.45 * std::sin(t * 20)));
  }

  const int passaggiPrima = g.conta.passaggi;
  QImage copia;
  std::vector<double> mosse, copie;
  for (int giro = 0; giro < giri; ++giro) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& [x, y] : punti) {
      g.Grafico_MouseMove(x, y);
      g.DipingiLegenda();
    }
    mosse.push_back(Millisecondi(t0));
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < Mosse; ++i) copia = g.immagine.Immagine().copy();
    copie.push_back(Millisecondi(t0));
  }
  const int passaggi = g.conta.passaggi - passaggiPrima;
  std::sort(mosse.begin(), mosse.end());
  std::sort(copie.begin(), copie.end());
  const double mossa = mosse.front(), semplice = copie.front();
  const double mossaMedia = mosse[mosse.size() / 2], sempliceMedia = copie[copie.size() / 2];

  std::printf("%d cross-hair moves over %d bars, all visible (candles, volume, both grids), on %d x %d pixels;"
              " %d runs each\n",
              Mosse, Barre, LarghezzaPixel, AltezzaPixel, giri);
  std::printf("                         best      median   (per %d)\n", Mosse);
  std::printf("  cross-hair moves   %8.2f ms %8.2f ms\n", mossa, mossaMedia);
  std::printf("  image copies       %8.2f ms %8.2f ms\n", semplice, sempliceMedia);
  std::printf("  ratio              %8.2f    %8.2f       (at most 2)\n", mossa / semplice, mossaMedia / sempliceMedia);
  std::printf("  drawing passes during the moves: %d\n", passaggi);
  return passaggi == 0 ? 0 : 1;
}
