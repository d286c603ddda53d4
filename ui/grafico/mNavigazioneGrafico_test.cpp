#include "ui/grafico/mNavigazioneGrafico.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "database/mFormati.h"
#include "ui/grafico/CTelaRegistro.h"
#include "ui/grafico/ProveGrafico.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

using N = NavigazioneGrafico;

// A chart without a window: recording canvases, and counts of what the window was asked to do.
class GraficoProva : public NavigazioneGrafico {
 public:
  explicit GraficoProva(double W = 12000, double H = 5240) : tela(W, H), legenda(1500, 1300) {
    s.Beep = [this] { ++beep; };
  }

  // Opens the chart as an opener and the first activation do.
  void Apri(std::shared_ptr<CMSTitolo> titolo) {
    CaricaTitolo(std::move(titolo));
    FaiTitleForm();
    Form_Activate();
  }
  // A stretch set by hand, with the show-all state it implies, as navigation would have left it.
  void Stretch(int32_t sinistra, int32_t destra) {
    s.BarraSinistra = sinistra;
    s.BarraDestra = destra;
    s.bVisualizzaTutto = Pulsanti.chkRestringi = sinistra == s.Titolo->BarCount() && destra == 1;
    beep = aiuto = 0;
  }
  // A key pressed and released.
  void Premi(int codice, int maiuscole = 0) {
    Form_KeyDown(codice, maiuscole);
    Form_KeyUp(codice, maiuscole);
    tela.disegni.clear();
  }

  CTelaRegistro tela, legenda;
  int beep = 0, aiuto = 0, elenchi = 0, chiusure = 0, salvataggi = 0, ripristini = 0, cessioni = 0;
  bool legendaVisibile = false;
  RiquadroTwip riquadro;

 protected:
  CTela& Tela() override { return tela; }
  CTela& TelaLegenda() override { return legenda; }
  void SaveBitBlt() override { ++salvataggi; }
  void LoadBitBlt() override { ++ripristini; }
  void MostraLegenda(bool visibile) override { legendaVisibile = visibile; }
  void MettiLegenda(const RiquadroTwip& r) override { riquadro = r; }
  void Chiudi() override { ++chiusure; }
  void MostraElenco() override {
    EXPECT_TRUE(Pulsanti.chkSignal);  // ticked while the list shows
    ++elenchi;
  }
  void MostraHelp() override { ++aiuto; }
  void Cedi() override { ++cessioni; }
};


std::shared_ptr<CMSTitolo> Barre(int n) {
  std::vector<float> chiusure;
  for (int i = 0; i < n; ++i) chiusure.push_back(10.0f + static_cast<float>(i % 7));
  return TitoloProva(BarreDaChiusure(chiusure));
}

TEST(NavigazioneGrafico, interpretaShiftMapsModifiersToSteps) {
  const std::pair<int, int32_t> casi[] = {{0, 1}, {N::Shift, 20}, {N::Ctrl, 200}, {N::Ctrl | N::Shift, 200},
                                          {N::Alt, 32000}, {N::Alt | N::Shift, 32000}, {7, 32000}};
  for (const auto& [maiuscole, passo] : casi) EXPECT_EQ(N::interpretaShift(maiuscole), passo) << maiuscole;
}

// From a stretch of a security, one key: the stretch, the beeps, the show-all state and the
// vertical grid after it.
TEST(NavigazioneGrafico, KeysMoveTheStretch) {
  struct Caso {
    const char* nome;
    int barre, sinistra, destra, tasto, maiuscole;
    int sinistraDopo, destraDopo, beep;
    bool tutto, grigliaV;
    int aiuto;
  };
  const Caso casi[] = {
      {"one bar: left beeps", 1, 1, 1, N::TastoSinistra, 0, 1, 1, 1, true, true, 0},
      {"one bar: right beeps", 1, 1, 1, N::TastoDestra, 0, 1, 1, 1, true, true, 0},
      {"one bar: up beeps", 1, 1, 1, N::TastoSu, 0, 1, 1, 1, true, true, 0},
      {"one bar: down beeps", 1, 1, 1, N::TastoGiu, 0, 1, 1, 1, true, true, 0},
      {"201 bars: down shows all with one beep", 201, 200, 1, N::TastoGiu, 0, 201, 1, 1, true, true, 0},
      {"201 bars: up from all gives 199 quietly", 201, 201, 1, N::TastoSu, 0, 199, 1, 0, false, true, 0},
      {"F5 shows all, vertical grid off", 201, 200, 1, N::TastoF5, 0, 201, 1, 0, true, false, 0},
      {"F5 back to the newest 200, grid on", 201, 201, 1, N::TastoF5, 0, 200, 1, 0, false, true, 0},
      {"anchored up: 4 to 2", 300, 4, 1, N::TastoSu, 0, 2, 1, 0, false, true, 0},
      {"anchored up: 3 to 1", 300, 3, 1, N::TastoSu, 0, 1, 1, 0, false, true, 0},
      {"anchored up: 2 beeps", 300, 2, 1, N::TastoSu, 0, 2, 1, 1, false, true, 0},
      {"keypad + zooms in", 300, 4, 1, N::TastoPiu, 0, 2, 1, 0, false, true, 0},
      {"shift up narrows 40 when anchored", 300, 200, 1, N::TastoSu, N::Shift, 160, 1, 0, false, true, 0},
      {"shift up narrows 20 a side", 300, 150, 50, N::TastoSu, N::Shift, 130, 70, 0, false, true, 0},
      {"far zoom-in collapses to bar 1", 300, 100, 50, N::TastoSu, N::Ctrl, 1, 1, 0, false, true, 0},
      {"ctrl+shift up as ctrl", 300, 100, 50, N::TastoSu, N::Ctrl | N::Shift, 1, 1, 0, false, true, 0},
      {"zoom-out at the newest edge adds 2 steps", 300, 200, 1, N::TastoGiu, 0, 202, 1, 0, false, true, 0},
      {"zoom-out carries the shortfall", 300, 200, 5, N::TastoGiu, N::Shift, 236, 1, 0, false, true, 0},
      {"keypad - zooms out inside", 300, 250, 50, N::TastoMeno, 0, 251, 49, 0, false, true, 0},
      {"zoom-out with all visible beeps", 201, 201, 1, N::TastoGiu, 0, 201, 1, 1, true, true, 0},
      {"left towards older bars", 300, 200, 1, N::TastoSinistra, 0, 201, 2, 0, false, true, 0},
      {"left stops at the oldest bar", 300, 290, 91, N::TastoSinistra, N::Ctrl, 300, 101, 0, false, true, 0},
      {"left at the oldest bar beeps", 300, 300, 101, N::TastoSinistra, 0, 300, 101, 1, false, true, 0},
      {"right at the newest bar beeps", 300, 200, 1, N::TastoDestra, 0, 200, 1, 1, false, true, 0},
      {"right stops at the newest bar", 300, 210, 11, N::TastoDestra, N::Shift, 200, 1, 0, false, true, 0},
      {"alt is 32000", 40000, 200, 1, N::TastoSinistra, N::Alt, 32200, 32001, 0, false, true, 0},
      {"alt with shift is 32000", 40000, 32200, 32001, N::TastoDestra, N::Alt | N::Shift, 200, 1, 0, false, true, 0},
      {"home to the oldest bars", 300, 200, 1, N::TastoInizio, 0, 300, 101, 0, false, true, 0},
      {"end to the newest bars", 300, 300, 101, N::TastoFine, 0, 200, 1, 0, false, true, 0},
      {"shift+H opens the help", 300, 200, 1, N::TastoH, N::Shift, 200, 1, 0, false, true, 1},
      {"ctrl+shift+H does not", 300, 200, 1, N::TastoH, N::Ctrl | N::Shift, 200, 1, 0, false, true, 0},
      {"H alone does not", 300, 200, 1, N::TastoH, 0, 200, 1, 0, false, true, 0},
      {"F8 does nothing", 300, 200, 1, N::TastoF8, 0, 200, 1, 0, false, true, 0},
  };
  for (const Caso& c : casi) {
    GraficoProva g;
    g.Apri(Barre(c.barre));
    g.Stretch(c.sinistra, c.destra);
    g.Premi(c.tasto, c.maiuscole);
    EXPECT_EQ(g.s.BarraSinistra, c.sinistraDopo) << c.nome;
    EXPECT_EQ(g.s.BarraDestra, c.destraDopo) << c.nome;
    EXPECT_EQ(g.beep, c.beep) << c.nome;
    EXPECT_EQ(g.s.bVisualizzaTutto, c.tutto) << c.nome;
    EXPECT_EQ(g.Pulsanti.chkRestringi, c.tutto) << c.nome;
    EXPECT_EQ(g.s.bGrigliaV, c.grigliaV) << c.nome;
    EXPECT_EQ(g.aiuto, c.aiuto) << c.nome;
  }
}

// Whatever keys come, the stretch stays 1 <= BarraDestra <= BarraSinistra <= BarCount.
TEST(NavigazioneGrafico, EveryStepKeepsTheStretchInsideTheSecurity) {
  const int tasti[] = {N::TastoSinistra, N::TastoDestra, N::TastoSu, N::TastoGiu, N::TastoPiu,
                       N::TastoMeno, N::TastoInizio, N::TastoFine, N::TastoF5};
  std::mt19937 caso(29);
  for (int barre : {1, 2, 3, 5, 201, 1000}) {
    GraficoProva g(3000, 3000);
    g.Apri(Barre(barre));
    for (int i = 0; i < 1500; ++i) {
      const int tasto = tasti[caso() % std::size(tasti)];
      g.Premi(tasto, static_cast<int>(caso() % 8));
      ASSERT_GE(g.s.BarraDestra, 1) << barre << " step " << i;
      ASSERT_LE(g.s.BarraDestra, g.s.BarraSinistra) << barre << " step " << i;
      ASSERT_LE(g.s.BarraSinistra, barre) << barre << " step " << i;
    }
  }
}

TEST(NavigazioneGrafico, OpeningLoadsTheNewestStretchWithCandlesAndBothGrids) {
  GraficoProva g;
  auto titolo = Barre(450);
  titolo->sNome = "Acme & Figli";
  g.Apri(titolo);
  EXPECT_EQ(g.Caption, "Acme & Figli");
  EXPECT_EQ(g.s.BarraSinistra, 200);
  EXPECT_EQ(g.s.BarraDestra, 1);
  EXPECT_TRUE(g.s.bCandle && g.s.bGriglia && g.s.bGrigliaV);
  EXPECT_FALSE(g.s.bLine || g.s.bVolume || g.s.bVisualizzaTutto || g.s.bMirino);
  EXPECT_TRUE(g.Pulsanti.chkCandle && g.Pulsanti.chkGriglia && g.Pulsanti.chkGrigliaV);
  EXPECT_TRUE(g.Pulsanti.chkCandleAbilitato && g.Pulsanti.chkLineAbilitato);
  EXPECT_EQ(g.s.AngoloLegenda, 1);
  EXPECT_FALSE(g.legendaVisibile);
  EXPECT_EQ(g.beep, 0);
  int32_t n = 200;
  EXPECT_EQ(g.TestoDataDa, DataBreve(g.s.Titolo->Bar(n).pData));
  n = 1;
  EXPECT_EQ(g.TestoDataA, DataBreve(g.s.Titolo->Bar(n).pData));
  EXPECT_EQ(g.s.Scale.nUnita, 200);  // the activation drew the stretch
}

// A security that fits the window opens showing all its bars: the show-all button ticked, one
// beep for the whole opening.
TEST(NavigazioneGrafico, ASecurityShorterThanTheWindowOpensShowingAllWithOneBeep) {
  GraficoProva g;
  g.Apri(Barre(150));
  EXPECT_EQ(g.s.BarraSinistra, 150);
  EXPECT_TRUE(g.s.bVisualizzaTutto);
  EXPECT_TRUE(g.Pulsanti.chkRestringi);
  EXPECT_TRUE(g.s.bGrigliaV);
  EXPECT_EQ(g.beep, 1);
}

TEST(NavigazioneGrafico, AFlatSecurityOpensAsALineAndF4DoesNothing) {
  std::vector<BarraProva> barre = BarreDaChiusure(std::vector<float>(30, 5));
  for (size_t i = 15; i < barre.size(); ++i) barre[i].high = barre[i].low = 5;  // the newest 15 flat
  GraficoProva g;
  g.Apri(TitoloProva(barre));
  EXPECT_TRUE(g.s.bLine);
  EXPECT_TRUE(g.Pulsanti.chkLine);
  EXPECT_FALSE(g.Pulsanti.chkCandleAbilitato);
  g.Premi(N::TastoF4);
  EXPECT_TRUE(g.s.bCandle);  // unchanged: the candle button is disabled
  g.Pulsante_MouseUp(PulsanteGrafico::chkCandle, 1);
  EXPECT_TRUE(g.s.bCandle);
  g.Premi(N::TastoF3);
  EXPECT_FALSE(g.s.bLine);
  EXPECT_TRUE(g.Pulsanti.chkCandleAbilitato);
  g.Premi(N::TastoF4);
  EXPECT_FALSE(g.s.bCandle);

  // One bar of the newest ten with a range keeps the candles.
  barre[25].high = 6;
  GraficoProva h;
  h.Apri(TitoloProva(barre));
  EXPECT_FALSE(h.s.bLine);
}

TEST(NavigazioneGrafico, TogglesByKeyAndByTheirButtons) {
  GraficoProva g;
  g.Apri(Barre(300));
  g.Premi(N::TastoF1);
  EXPECT_FALSE(g.s.bGriglia);
  EXPECT_FALSE(g.Pulsanti.chkGriglia);
  g.Pulsante_MouseUp(PulsanteGrafico::chkGriglia, 1);
  EXPECT_TRUE(g.s.bGriglia);
  g.Pulsante_MouseUp(PulsanteGrafico::chkGriglia, 2);  // another mouse button is ignored
  EXPECT_TRUE(g.s.bGriglia);
  g.Premi(N::TastoF2);
  EXPECT_FALSE(g.s.bGrigliaV);
  g.Premi(N::TastoF7);
  EXPECT_TRUE(g.s.bVolume);
  EXPECT_TRUE(g.Pulsanti.chkVolume);
  EXPECT_GT(g.s.Scale.AltezzaVolume, 0);  // the pane's layout was recomputed
  g.Premi(N::TastoF6);
  g.Pulsante_MouseUp(PulsanteGrafico::chkSignal, 1);
  EXPECT_EQ(g.elenchi, 2);
  EXPECT_FALSE(g.Pulsanti.chkSignal);
  g.Pulsante_MouseUp(PulsanteGrafico::pbHelp, 1);
  EXPECT_EQ(g.aiuto, 1);
  g.Premi(N::TastoEsc);
  g.Premi(N::TastoCanc);
  EXPECT_EQ(g.chiusure, 2);
}

TEST(NavigazioneGrafico, AKeyDownWhileDrawingOnlyYieldsAndBeeps) {
  GraficoProva g;
  g.Apri(Barre(300));
  g.beep = 0;
  g.s.bDisegnoInCorso = true;
  g.Form_KeyDown(N::TastoSinistra, 0);
  EXPECT_EQ(g.s.BarraSinistra, 200);
  EXPECT_EQ(g.cessioni, 1);
  EXPECT_EQ(g.beep, 1);
}

// ---- cross-hair and legend ----

// Ten visible bars on a plot 1850 twips wide: MoltTempo 100, MezzaBarra 33.
GraficoProva* ConMirino(GraficoProva& g) {
  g.Apri(Barre(10));
  g.Grafico_MouseUp(1);
  return &g;
}

TEST(NavigazioneGrafico, PointerSnapsToTheBarUnderIt) {
  GraficoProva g(1850, 4455);
  ConMirino(g);
  ASSERT_FLOAT_EQ(g.s.Scale.MoltTempo, 100);
  ASSERT_EQ(g.s.Scale.MezzaBarra, 33);
  struct Caso {
    double x;
    int32_t k;
  };
  // k = (x - 200 + 33) / 100, halves to the even neighbour.
  const Caso casi[] = {{205, 0}, {217, 0}, {218, 1}, {255, 1}, {316, 1}, {317, 2},
                       {1155, 10}, {1217, 10}, {1218, 11}, {1299, 11}};
  for (const Caso& c : casi) EXPECT_EQ(PostoMirino(g.s, c.x), c.k) << c.x;

  // A move over a bar restores the clean plot and draws the cross-hair there; off the bars it
  // restores and draws nothing; outside the price area nothing happens at all.
  struct Mossa {
    double x, y;
    int ripristini;
    int32_t barraMirino;
  };
  const Mossa mosse[] = {
      {317, 1000, 1, 2}, {1155, 1200, 1, 10}, {217, 1000, 1, 10}, {1218, 1000, 1, 10}, {255, 1000, 1, 1},
      {200, 1000, 0, 1}, {1300, 1000, 0, 1},  {400, 200, 0, 1},   {400, 4455 - 300, 0, 1},
  };
  for (const Mossa& m : mosse) {
    g.ripristini = 0;
    g.tela.disegni.clear();
    g.Grafico_MouseMove(m.x, m.y);
    EXPECT_EQ(g.ripristini, m.ripristini) << m.x << "," << m.y;
    EXPECT_EQ(g.s.BarraMirino, m.barraMirino) << m.x << "," << m.y;
    const bool disegnato = !g.tela.disegni.empty();
    EXPECT_EQ(disegnato, m.ripristini == 1 && (m.x == 317 || m.x == 1155 || m.x == 255)) << m.x;
    EXPECT_TRUE(std::none_of(g.tela.disegni.begin(), g.tela.disegni.end(),
                             [](const Primitiva& p) { return p.tipo == Primitiva::Tipo::Pulisci; }))
        << "a move never draws the chart again";
  }
}

TEST(NavigazioneGrafico, CrossHairLinesAndTags) {
  GraficoProva g(1850, 4455);
  ConMirino(g);
  g.tela.disegni.clear();
  g.Grafico_MouseMove(317, 1000);
  int32_t n = 10 - 2 + 1;  // the second oldest visible bar
  const CMSData& b = g.s.Titolo->Bar(n);
  const std::string data = DataBreve(b.pData);
  const double e = 195, f = 90.0 * static_cast<double>(data.size()), cx = XBarra(g.s, 2);
  const double ty = 4455 - g.s.Scale.MargineAsse + 40, px = 1850 - 550;
  const std::string prezzo = TestoPrezzoA(g.s, 1000);
  // Centred under the second bar the date would begin left of the plot: it begins at its edge.
  ASSERT_LT(cx - f / 2, 0);
  const std::vector<std::string> attesi = {
      Descrivi({Primitiva::Tipo::Linea, 0, 1000, 1850, 1000, ColoreRGB(96, 96, 96), StileLinea::Continua, false, {}}),
      Descrivi({Primitiva::Tipo::Linea, cx, 0, cx, 4455, ColoreRGB(96, 96, 96), StileLinea::Continua, false, {}}),
      Descrivi({Primitiva::Tipo::Rettangolo, 0, ty, f, ty + e, 0, StileLinea::Continua, true, {}}),
      Descrivi({Primitiva::Tipo::Testo, 0, ty, 0, ty, ColoreRGB(85, 255, 85), StileLinea::Continua, false, data}),
      Descrivi({Primitiva::Tipo::Rettangolo, px + 15, 1000 - e / 2, px + 1200, 1000 + e / 2, 0, StileLinea::Continua,
                true, {}}),
      Descrivi({Primitiva::Tipo::Testo, px + 30, 1000 - e / 2, px + 30, 1000 - e / 2, ColoreRGB(85, 255, 85),
                StileLinea::Continua, false, prezzo}),
  };
  ASSERT_EQ(g.tela.disegni.size(), attesi.size());
  for (size_t i = 0; i < attesi.size(); ++i) EXPECT_EQ(Descrivi(g.tela.disegni[i]), attesi[i]);
}

TEST(NavigazioneGrafico, SwitchingTheCrossHairTakesACleanCopyAndKeepsThePlace) {
  GraficoProva g(1850, 4455);
  g.Apri(Barre(10));
  // On, released where no bar is (the left margin) before the pointer was over one: an empty
  // black legend, no cross-hair.
  g.Grafico_MouseDown(1);
  EXPECT_EQ(g.salvataggi, 1);  // a left press takes the copy
  g.tela.disegni.clear();
  g.Grafico_MouseUp(1, 100, 1000);
  EXPECT_TRUE(g.s.bMirino);
  EXPECT_TRUE(g.legendaVisibile);
  EXPECT_EQ(g.salvataggi, 2);  // the repaint in cross-hair mode ends with the copy
  EXPECT_EQ(g.tela.disegni.back().tipo, Primitiva::Tipo::Testo);  // the last close: no cross-hair after it
  g.DisegnaLegenda(g.legenda);
  ASSERT_EQ(g.legenda.disegni.size(), 1u);
  EXPECT_EQ(Descrivi(g.legenda.disegni[0]), "Pulisci 000000");

  g.Grafico_MouseMove(317, 1000);
  g.Grafico_MouseUp(2);  // any button switches
  EXPECT_FALSE(g.s.bMirino);
  EXPECT_FALSE(g.legendaVisibile);
  EXPECT_EQ(g.salvataggi, 2);
  g.Premi(N::TastoSu);  // navigation and switching on again keep the place
  g.tela.disegni.clear();
  g.Grafico_MouseUp(1);
  EXPECT_EQ(g.s.BarraMirino, 2);
  EXPECT_FLOAT_EQ(g.s.YMirino, 1000);
  EXPECT_EQ(g.tela.disegni.back().tipo, Primitiva::Tipo::Testo);
  EXPECT_EQ(g.tela.disegni[g.tela.disegni.size() - 6].x1, 0);  // the cross-hair follows the chart
}

// Switched on over a bar, the cross-hair and the legend show that bar at once, before any move;
// switched on again over another bar, they take that one.
TEST(NavigazioneGrafico, SwitchedOnOverABarTheLegendIsFilledAtOnce) {
  GraficoProva g(1850, 4455);
  g.Apri(Barre(10));
  struct Caso {
    double x, y;
    int32_t barra;
  } casi[] = {{317, 1000, 2}, {1155, 1500, 10}};
  for (const Caso& c : casi) {
    if (g.s.bMirino) g.Grafico_MouseUp(1, c.x, c.y);  // off
    g.tela.disegni.clear();
    g.Grafico_MouseUp(1, c.x, c.y);
    ASSERT_TRUE(g.s.bMirino);
    EXPECT_EQ(g.s.BarraMirino, c.barra);
    EXPECT_FLOAT_EQ(g.s.YMirino, static_cast<float>(c.y));
    // The cross-hair's horizontal line and the legend's date and four prices.
    ASSERT_GE(g.tela.disegni.size(), 6u);
    EXPECT_EQ(g.tela.disegni[g.tela.disegni.size() - 6].y1, c.y);
    g.legenda.disegni.clear();
    g.DisegnaLegenda(g.legenda);
    ASSERT_EQ(g.legenda.disegni.size(), 6u);
    int32_t n = 10 - c.barra + 1;
    const CMSData& b = g.s.Titolo->Bar(n);
    EXPECT_EQ(g.legenda.disegni[1].testo, DataBreve(b.pData));
  }
}

// The paint step redraws the chart without the cross-hair; the legend's repaint that comes with it
// draws the cross-hair again, at the place it had before a resize.
TEST(NavigazioneGrafico, TheLegendsRepaintDrawsTheCrossHairAgain) {
  GraficoProva g(1850, 4455);
  ConMirino(g);
  g.Grafico_MouseMove(317, 1000);
  const size_t n = g.tela.disegni.size();
  ASSERT_GE(n, 6u);
  const std::vector<Primitiva> mirino(g.tela.disegni.end() - 6, g.tela.disegni.end());
  auto dopoIlGrafico = [&] {
    const auto& d = g.tela.disegni;
    const auto pulisci = std::find_if(d.rbegin(), d.rend(), [](const Primitiva& p) { return p.tipo == Primitiva::Tipo::Pulisci; });
    std::vector<std::string> v;
    for (auto i = pulisci.base(); i != d.end(); ++i)
      if (i->colore == ColoreRGB(96, 96, 96) || i->colore == ColoreRGB(85, 255, 85) || i->colore == 0) v.push_back(Descrivi(*i));
    return v;
  };
  std::vector<std::string> attesi;
  for (const Primitiva& p : mirino) attesi.push_back(Descrivi(p));
  for (int i = 0; i < 2; ++i) {
    g.tela.disegni.clear();
    if (i == 1) g.Form_Resize();
    g.Form_Paint();
    g.Legenda_Paint();
    const std::vector<std::string> v = dopoIlGrafico();
    ASSERT_GE(v.size(), attesi.size()) << i;
    EXPECT_EQ(std::vector<std::string>(v.end() - 6, v.end()), attesi) << (i ? "after a resize" : "uncovered");
    EXPECT_EQ(g.s.BarraMirino, 2);
    EXPECT_FLOAT_EQ(g.s.YMirino, 1000);
  }
  // Switched off, the legend is hidden and its repaint draws nothing.
  g.Grafico_MouseUp(1);
  g.tela.disegni.clear();
  g.Legenda_Paint();
  EXPECT_TRUE(g.tela.disegni.empty());
}

TEST(NavigazioneGrafico, LegendLinesWithAndWithoutVolume) {
  const float d = Data(2024, 3, 15);
  // 10.03125 is a half at the fourth decimal and 1234.5 at the units: both go away from zero.
  GraficoProva g(1850, 4455);
  g.Apri(TitoloProva({{d, 12.5f, 13.25f, 12, 10.03125f, 1234.5f}}));
  g.Grafico_MouseUp(1);
  g.Grafico_MouseMove(900, 1000);
  ASSERT_EQ(g.s.BarraMirino, 1);
  struct Caso {
    bool volume;
    std::vector<std::string> righe;
  };
  const Caso casi[] = {
      {false, {"Testo 30 30 55ff55 \"15/03/2024\"", "Testo 30 225 ffff44 \"Open 12,5\"",
               "Testo 30 420 ffff44 \"High  13,25\"", "Testo 30 615 ffff44 \"Low   12\"",
               "Testo 30 810 ffff44 \"Close 10,0313\""}},
      {true, {"Testo 30 30 55ff55 \"15/03/2024\"", "Testo 30 225 ffff44 \"Open 12,5\"",
              "Testo 30 420 ffff44 \"High  13,25\"", "Testo 30 615 ffff44 \"Low   12\"",
              "Testo 30 810 ffff44 \"Close 10,0313\"", "Testo 30 1005 f00000 \"Vol   1235\""}},
  };
  for (const Caso& c : casi) {
    if (g.s.bVolume != c.volume) g.Premi(N::TastoF7);
    g.legenda.disegni.clear();
    g.DisegnaLegenda(g.legenda);
    ASSERT_EQ(g.legenda.disegni.size(), c.righe.size() + 1) << c.volume;
    EXPECT_EQ(Descrivi(g.legenda.disegni[0]), "Pulisci 000000");
    for (size_t i = 0; i < c.righe.size(); ++i) EXPECT_EQ(Descrivi(g.legenda.disegni[i + 1]), c.righe[i]);
    // "Close 99999.00" is 14 characters of 90 twips; lines of 195 + 5.
    EXPECT_EQ(g.riquadro.larghezza, 14 * 90 + 120) << c.volume;
    EXPECT_EQ(g.riquadro.altezza, 200 * (c.volume ? 6 : 5) + 90) << c.volume;
  }
}

// The cross-hair over quotes of every size, moved over every height of the price area and over
// every bar, with the volume pane: the price tag reads the pointer's price with the decimals of
// the chart's scale (never "0" over quotes of 0,0001 to 0,0009) and tells the heights apart as
// finely as those decimals can; the tag, its box and the price axis hold the text inside the
// plot; every legend line is written without an exponent and fits in the box, which keeps its
// width while the pointer moves.
TEST(NavigazioneGrafico, TheCrossHairReadsQuotesOfEverySize) {
  auto barre = [](float da, float a, float alto, float basso, float volume) {
    std::vector<BarraProva> b;
    for (int i = 0; i < 60; ++i) {
      const float p = da + (a - da) * static_cast<float>(i) / 59;
      b.push_back({Data(2023, 1 + i / 20, 1 + i % 20), p, std::min(p * alto, std::max(a, da)),
                   std::max(p * basso, std::min(a, da)), p, volume + 1000 * static_cast<float>(i)});
    }
    return b;
  };
  struct Caso {
    const char* nome;
    std::vector<BarraProva> barre;
  };
  std::vector<BarraProva> misto = barre(0.0002f, 0.0003f, 1.2f, 1, 5000);
  for (BarraProva& b : misto) b.low = 1e-5f;
  const Caso casi[] = {
      {"0,0001 .. 0,0009", barre(0.0001f, 0.0009f, 1.05f, 0.95f, 1000)},
      {"low 0,00001 beside open 0,0002", misto},
      {"4,49E+09 .. 9,88E+09 with volumes past 2^31", barre(4.494624e9f, 9.876543e9f, 1.0001f, 0.9999f, 2147483648.0f)},
      {"12,5 .. 14", barre(12.5f, 14, 1.01f, 0.99f, 100)},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    GraficoProva g(12000, 5240);
    g.Apri(TitoloProva(c.barre));
    g.Premi(N::TastoF7);
    g.Grafico_MouseUp(1);
    const ScaleGrafico& k = g.s.Scale;
    const double grandezza = std::max(std::fabs(k.massimo), std::fabs(k.minimo));
    const int decimali = std::max(2, 1 - static_cast<int>(std::floor(std::log10(grandezza))));
    const double px = ArrotondaPari(XAssePrezzi(g.s)), x = XBarra(g.s, 30);
    std::set<std::string> tag;
    int altezze = 0;
    for (double y = MargineSuperiore + 15; y < g.s.H - k.MargineAsse; y += 15, ++altezze) {
      g.tela.disegni.clear();
      g.Grafico_MouseMove(x, y);
      ASSERT_GE(g.tela.disegni.size(), 2u);
      const Primitiva& riquadro = g.tela.disegni[g.tela.disegni.size() - 2];
      const Primitiva& testo = g.tela.disegni.back();
      ASSERT_EQ(testo.tipo, Primitiva::Tipo::Testo);
      const double prezzo = PrezzoDaY(g.s, y), letto = Letto(testo.testo);
      if (std::fabs(prezzo) >= 0.5 * std::pow(10.0, -decimali)) {
        ASSERT_NE(testo.testo, "0") << y << " for " << prezzo;
      }
      ASSERT_EQ(testo.testo.find('E'), std::string::npos) << testo.testo;
      ASSERT_LE(std::fabs(letto - prezzo), 0.5 * std::pow(10.0, -decimali) * (1 + 1e-6) + std::fabs(prezzo) * 1e-6)
          << testo.testo << " at " << y << " for " << prezzo;
      const double fine = testo.x1 + g.tela.LarghezzaTesto(testo.testo);
      ASSERT_EQ(testo.x1, px + RientroEtichette);
      ASSERT_LE(fine, g.s.W) << testo.testo;
      ASSERT_GE(riquadro.x2, fine) << testo.testo;
      tag.insert(testo.testo);
    }
    const double passi = (k.massimo - k.minimo) * std::pow(10.0, decimali);
    EXPECT_GE(static_cast<double>(tag.size()), std::min<double>(altezze, passi) / 2) << *tag.begin();
    const double larghezza = g.riquadro.larghezza;
    EXPECT_GE(larghezza, 14 * 90 + 120);
    for (int32_t posto = 1; posto <= k.nUnita; ++posto) {
      g.Grafico_MouseMove(XBarra(g.s, posto), 1000);
      ASSERT_EQ(g.s.BarraMirino, posto);
      g.legenda.disegni.clear();
      g.DisegnaLegenda(g.legenda);
      ASSERT_EQ(g.legenda.disegni.size(), 7u);
      for (const Primitiva& riga : g.legenda.disegni) {
        if (riga.tipo != Primitiva::Tipo::Testo) continue;
        EXPECT_EQ(riga.testo.find('E'), std::string::npos) << riga.testo;
        EXPECT_LE(30 + g.legenda.LarghezzaTesto(riga.testo), larghezza) << riga.testo;
      }
      EXPECT_EQ(g.riquadro.larghezza, larghezza);
    }
  }
}

TEST(NavigazioneGrafico, LegendClicksWalkTheFourCorners) {
  GraficoProva g(6000, 4455);
  g.Apri(Barre(10));
  const double w = 14 * 90 + 120, h = 200 * 5 + 90;
  const double basso = 4455 - 300 - h - 30, destra = 6000 - 550 - w - 30;
  const std::pair<double, double> angoli[] = {{200, 200}, {basso, 200}, {basso, destra}, {200, destra}, {200, 200}};
  EXPECT_EQ(g.riquadro.alto, angoli[0].first);
  EXPECT_EQ(g.riquadro.sinistra, angoli[0].second);
  for (int i = 1; i <= 4; ++i) {
    g.Legenda_Click();
    EXPECT_EQ(g.s.AngoloLegenda, i % 4 + 1);
    EXPECT_EQ(g.riquadro.alto, angoli[i].first) << i;
    EXPECT_EQ(g.riquadro.sinistra, angoli[i].second) << i;
    EXPECT_EQ(g.riquadro.larghezza, w);
    EXPECT_EQ(g.riquadro.altezza, h);
  }
}

TEST(MirinoGrafico, RoundingsGoHalfAwayFromZero) {
  struct Caso {
    float valore;
    int decimali;
    float atteso;
  };
  const Caso casi[] = {{0.125f, 2, 0.13f}, {-0.125f, 2, -0.13f}, {0.375f, 2, 0.38f}, {2.5f, 0, 3},
                       {-2.5f, 0, -3},     {10.03125f, 4, 10.0313f}, {1.2344f, 2, 1.23f}};
  for (const Caso& c : casi) EXPECT_FLOAT_EQ(ArrotondaLontano(c.valore, c.decimali), c.atteso) << c.valore;
  const std::pair<float, const char*> zero[] = {{1234.6f, "1235"}, {1234.5f, "1235"}, {1234.4f, "1234"},
                                                {-0.4f, "0"},      {-2.5f, "-3"},     {0, "0"},
                                                {3e9f, "3000000000"}};
  for (const auto& [v, t] : zero) EXPECT_EQ(TestoFormato0(v), t) << v;
}

}  // namespace
