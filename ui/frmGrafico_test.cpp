// The chart window on the offscreen platform: the opening sequence, the keys as Qt delivers them,
// the cross-hair over the plot's real image, and the bar list and the help shown from the chart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/Eventi.h"
#include "services/Filess.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "ui/Form1.h"
#include "ui/dlgGraficoHelp.h"
#include "ui/frmEsploraTITOLO.h"
#include "ui/frmGrafico.h"
#include "ui/grafico/ProveGrafico.h"
#include "ui/grafico/ProveTesto.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mMirinoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

std::shared_ptr<CMSTitolo> Titolo(int n, const std::string& nome = "Prova") {
  std::vector<float> chiusure;
  for (int i = 0; i < n; ++i) chiusure.push_back(10.0f + static_cast<float>(i % 9));
  auto t = TitoloProva(BarreDaChiusure(chiusure));
  t->sTicker = "PRV";
  t->sNome = nome;
  return t;
}

void Tasto(QWidget* w, QEvent::Type tipo, int tasto, Qt::KeyboardModifiers m = Qt::NoModifier,
           bool ripetuto = false) {
  QKeyEvent e(tipo, tasto, m, QString(), ripetuto);
  QApplication::sendEvent(w, &e);
}

void Mouse(QWidget* w, QEvent::Type tipo, QPointF punto, Qt::MouseButton pulsante = Qt::NoButton) {
  const Qt::MouseButtons premuti = tipo == QEvent::MouseButtonPress ? Qt::MouseButtons(pulsante) : Qt::NoButton;
  QMouseEvent e(tipo, punto, w->mapToGlobal(punto), pulsante, premuti, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Lets deleted windows go.
void Consegna() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class FinestraGrafico : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ImpostaBip([this] { ++beep; });
  }
  void TearDown() override {
    ImpostaBip(nullptr);
    Consegna();
    CartellaProva::TearDown();
  }
  int beep = 0;
};

TEST_F(FinestraGrafico, OpensOnTheSecurityWithoutOwner) {
  EXPECT_EQ(MostraGrafico(nullptr), nullptr);
  EXPECT_EQ(MostraGrafico(std::make_shared<CMSTitolo>()), nullptr);  // no bars, no chart

  QPointer<frmGrafico> f = MostraGrafico(Titolo(450, "Acme [*] & Figli"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->parentWidget(), nullptr);
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->testAttribute(Qt::WA_DeleteOnClose));
  ASSERT_NE(f->windowHandle(), nullptr);
  EXPECT_EQ(f->windowHandle()->title(), "Acme [*] & Figli");
  f->Form_Activate();
  EXPECT_EQ(f->s.BarraSinistra, 200);
  int32_t n = 200;
  EXPECT_EQ(f->TDataDa->text().toStdString(), DataBreve(f->s.Titolo->Bar(n).pData));
  EXPECT_TRUE(f->chkGriglia->isChecked() && f->chkGrigliaV->isChecked() && f->chkCandle->isChecked());
  EXPECT_FALSE(f->chkLine->isChecked() || f->chkRestringi->isChecked() || f->chkVolume->isChecked());
  EXPECT_EQ(f->Grafico->geometry(), QRect(0, Twip(400), f->width(), f->height() - Twip(400)));
  EXPECT_EQ(f->ImmagineGrafico().Larghezza(), f->Grafico->width() * 15.0);
  EXPECT_FALSE(f->Legenda->isVisible());
  EXPECT_EQ(f->Legenda->parentWidget(), f->Grafico);

  // Esc released closes the window, which goes.
  Tasto(f, QEvent::KeyPress, Qt::Key_Escape);
  EXPECT_TRUE(f->isVisible());
  Tasto(f, QEvent::KeyRelease, Qt::Key_Escape);
  Consegna();
  EXPECT_FALSE(f);
}

TEST_F(FinestraGrafico, ApriGraficoReadsTheSecurityOfTheFolder) {
  std::string d = "cartella AZIONI\ntitolo ACME nome=\"Acme Spa\"\n";
  for (int g = 1; g <= 28; ++g) d += "barra 202402" + RiempiZeri(g, 2) + " 10 11 9 10.5 1000\n";
  CreaFixtureMS(cartella_, d);
  EXPECT_EQ(ApriGrafico(P("AZIONI"), "NESSUNO"), nullptr);
  EXPECT_EQ(ApriGrafico(P("MANCANTE"), "ACME"), nullptr);
  QPointer<frmGrafico> f = ApriGrafico(P("AZIONI"), "acme");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->s.Titolo->BarCount(), 28);
  EXPECT_EQ(f->windowTitle(), "Acme Spa");
  f->close();
}

TEST_F(FinestraGrafico, KeysAsQtDeliversThem) {
  frmGrafico f;
  f.CaricaTitolo(Titolo(450));
  f.show();
  f.Form_Activate();
  // A held arrow repeats its key-down action.
  Tasto(&f, QEvent::KeyPress, Qt::Key_Left);
  Tasto(&f, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, true);
  EXPECT_EQ(f.s.BarraSinistra, 202);
  Tasto(&f, QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(f.s.BarraSinistra, 222);
  // Only the keypad's plus zooms.
  Tasto(&f, QEvent::KeyPress, Qt::Key_Plus);
  EXPECT_EQ(f.s.BarraSinistra, 222);
  Tasto(&f, QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(f.s.BarraSinistra, 221);
  // A repeated release is no key-up: F1 acts once, on the real release.
  Tasto(&f, QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier, true);
  EXPECT_TRUE(f.s.bGriglia);
  Tasto(&f, QEvent::KeyRelease, Qt::Key_F1);
  EXPECT_FALSE(f.s.bGriglia);
  EXPECT_FALSE(f.chkGriglia->isChecked());
  // The toolbar's buttons act on a click and show the state.
  f.chkVolume->click();
  EXPECT_TRUE(f.s.bVolume);
  EXPECT_TRUE(f.chkVolume->isChecked());
  f.chkLine->click();
  EXPECT_TRUE(f.s.bLine);
  EXPECT_FALSE(f.chkCandle->isEnabled());
  Tasto(&f, QEvent::KeyRelease, Qt::Key_F4);
  EXPECT_TRUE(f.s.bCandle);
  for (QWidget* w : f.findChildren<QWidget*>()) EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
}

// The cross-hair is drawn on the plot's image and moved by putting the copy back: the column of
// the last cross-hair returns to the chart's pixels.
TEST_F(FinestraGrafico, TheCrossHairMovesOverTheCopyOfThePlot) {
  frmGrafico f;
  f.CaricaTitolo(Titolo(10));
  f.resize(Twip(9000), Twip(5000));
  f.show();
  f.Form_Activate();
  const QImage pulita = f.ImmagineGrafico().Immagine().copy();
  const QPointF centro(Twip(3000), Twip(1500));
  Mouse(f.Grafico, QEvent::MouseButtonPress, centro, Qt::LeftButton);
  Mouse(f.Grafico, QEvent::MouseButtonRelease, centro, Qt::LeftButton);
  ASSERT_TRUE(f.s.bMirino);
  EXPECT_TRUE(f.Legenda->isVisible());
  ASSERT_FALSE(f.PicSaveScreen().isNull());
  EXPECT_EQ(f.PicSaveScreen(), pulita);

  const double r = f.ImmagineGrafico().RapportoPixel();
  auto colonna = [&](int32_t posto) { return static_cast<int>(std::lround(XBarra(f.s, posto) / 15.0 * r)); };
  const int riga = static_cast<int>(2 * r);  // in the top margin, where the chart draws nothing
  Mouse(f.Grafico, QEvent::MouseMove, QPointF((XBarra(f.s, 3) + 10) / 15.0, 1500 / 15.0));
  ASSERT_EQ(f.s.BarraMirino, 3);
  EXPECT_EQ(f.ImmagineGrafico().Immagine().pixel(colonna(3), riga), qRgb(96, 96, 96));
  Mouse(f.Grafico, QEvent::MouseMove, QPointF((XBarra(f.s, 7) + 10) / 15.0, 1800 / 15.0));
  ASSERT_EQ(f.s.BarraMirino, 7);
  EXPECT_EQ(f.ImmagineGrafico().Immagine().pixel(colonna(3), riga), pulita.pixel(colonna(3), riga));
  EXPECT_EQ(f.ImmagineGrafico().Immagine().pixel(colonna(7), riga), qRgb(96, 96, 96));

  // A click on the legend moves it to the next corner and leaves the cross-hair on.
  const QPoint prima = f.Legenda->pos();
  Mouse(f.Legenda, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton);
  Mouse(f.Legenda, QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton);
  EXPECT_EQ(f.s.AngoloLegenda, 2);
  EXPECT_NE(f.Legenda->pos(), prima);
  EXPECT_TRUE(f.s.bMirino);

  f.close();
  EXPECT_TRUE(f.PicSaveScreen().isNull());
}

// The cross-hair stays through a resize and the window's exposures: each paint step, which draws
// the chart anew, is followed by the legend's repaint, which draws the cross-hair again.
TEST_F(FinestraGrafico, TheCrossHairSurvivesAResizeAndAnExposure) {
  frmGrafico f;
  f.CaricaTitolo(Titolo(10));
  f.resize(Twip(9000), Twip(5000));
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.Form_Activate();
  const QPointF centro(Twip(3000), Twip(1500));
  Mouse(f.Grafico, QEvent::MouseButtonPress, centro, Qt::LeftButton);
  Mouse(f.Grafico, QEvent::MouseButtonRelease, centro, Qt::LeftButton);
  Mouse(f.Grafico, QEvent::MouseMove, QPointF((XBarra(f.s, 3) + 10) / 15.0, 1500 / 15.0));
  ASSERT_EQ(f.s.BarraMirino, 3);
  const double r = f.ImmagineGrafico().RapportoPixel();
  auto mirino = [&] {
    const QImage& img = f.ImmagineGrafico().Immagine();
    const int x = static_cast<int>(std::lround(XBarra(f.s, 3) / 15.0 * r));
    return img.pixel(x, static_cast<int>(2 * r)) == qRgb(96, 96, 96) &&
           img.pixel(static_cast<int>(3 * r), static_cast<int>(std::lround(1500 / 15.0 * r))) == qRgb(96, 96, 96);
  };
  ASSERT_TRUE(mirino());
  f.resize(Twip(10000), Twip(5600));
  QCoreApplication::processEvents();
  QExposeEvent esposto{QRegion(0, 0, f.width(), f.height())};
  QCoreApplication::sendEvent(f.windowHandle(), &esposto);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.ImmagineGrafico().Immagine().width(), static_cast<int>(std::lround(f.Grafico->width() * r)));
  EXPECT_EQ(f.s.BarraMirino, 3);
  EXPECT_FLOAT_EQ(f.s.YMirino, 1500);
  EXPECT_TRUE(mirino()) << "after the resize and the exposure";
  // Uncovered by a window that closes, the chart is activated after its exposure.
  QEvent attivata(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&f, &attivata);
  EXPECT_TRUE(mirino()) << "after the activation";
  // Without the cross-hair, an exposure draws none.
  Mouse(f.Grafico, QEvent::MouseButtonRelease, centro, Qt::LeftButton);
  QCoreApplication::sendEvent(f.windowHandle(), &esposto);
  EXPECT_FALSE(mirino());
  f.close();
}

// The legend's lines keep a minus, the upright of a plus and a comma's tail.
TEST_F(FinestraGrafico, TheLegendsNumbersKeepTheirStrokes) {
  frmGrafico f;
  CTelaLegenda& tela = f.TelaDellaLegenda();
  QImage img(200, 40, QImage::Format_RGB32);
  const QRgb ink = qRgb(255, 255, 68), nero = qRgb(0, 0, 0);
  auto glifo = [&](const std::string& testo, size_t i) {
    img.fill(nero);
    {
      QPainter p(&img);
      tela.Pittore(&p, img.width(), img.height());
      tela.Testo(150, 75, testo, ColoreRGB(255, 255, 68));
      tela.Pittore(nullptr, img.width(), img.height());
    }
    const ColonneGlifo c{10 + static_cast<int>(std::floor(tela.LarghezzaTesto(testo.substr(0, i)) / 15)),
                         10 + static_cast<int>(std::ceil(tela.LarghezzaTesto(testo.substr(0, i + 1)) / 15)), 0,
                         img.height()};
    return Forma(img, c, ink, nero);
  };
  const double em = QFontInfo(QFont("Verdana", 7)).pixelSize();
  EXPECT_GE(glifo("Open -5", 5).rigaPiuLunga, 0.15 * em);
  EXPECT_GE(glifo("High  1E+30", 8).colonnaPiuLunga, 0.35 * em);
  EXPECT_LE(glifo("High  1E-30", 8).colonnaPiuLunga, 0.15 * em + 1);
  EXPECT_GT(glifo("Close 10,5", 8).fondo, glifo("Close 10,5", 6).fondo);
  EXPECT_LE(glifo("Close 10.5", 8).fondo, glifo("Close 10.5", 6).fondo);
}

// The chart of a security quoted 0,0001 to 0,0009, with volumes past 2^31, read from its folder
// and driven with the mouse: at every height of the price area the price tag shows the pointer's
// price whole, in its box and inside the window; over every bar the legend box holds each line
// with room to its right, inside the plot.
TEST_F(FinestraGrafico, TheCrossHairOverQuotesBelowAThousandthShowsThemWhole) {
  std::string d = "cartella AZIONI\ntitolo PICCOLO\n";
  for (int i = 0; i < 60; ++i) {
    const double p = 0.0001 + 0.0008 * i / 59.0;
    char riga[160];
    std::snprintf(riga, sizeof riga, "barra 2024%02d%02d %.7g %.7g %.7g %.7g %.0f\n", 1 + i / 20, 1 + i % 20, p,
                  std::min(p * 1.05, 0.0009), std::max(p * 0.95, 0.0001), p, 2147483648.0 + 1000.0 * i);
    d += riga;
  }
  CreaFixtureMS(cartella_, d);
  QPointer<frmGrafico> f = ApriGrafico(P("AZIONI"), "PICCOLO");
  ASSERT_TRUE(f);
  f->Form_Activate();
  QTest::mouseClick(f->chkVolume, Qt::LeftButton);
  ASSERT_TRUE(f->s.bVolume);
  const QPointF centro(Twip(3000), Twip(1500));
  Mouse(f->Grafico, QEvent::MouseButtonPress, centro, Qt::LeftButton);
  Mouse(f->Grafico, QEvent::MouseButtonRelease, centro, Qt::LeftButton);
  ASSERT_TRUE(f->s.bMirino);
  const double r = f->ImmagineGrafico().RapportoPixel();
  const QRgb verde = qRgb(85, 255, 85), nero = qRgb(0, 0, 0);
  const int asse = static_cast<int>(std::lround(ArrotondaPari(XAssePrezzi(f->s)) / 15.0 * r));
  const int x = Twip(XBarra(f->s, 30));
  for (int y = Twip(MargineSuperiore) + 1; y < Twip(f->s.H - f->s.Scale.MargineAsse); ++y) {
    Mouse(f->Grafico, QEvent::MouseMove, QPointF(x, y));
    const QImage& img = f->ImmagineGrafico().Immagine();
    const std::string atteso = TestoPrezzoA(f->s, y * 15.0);
    ASSERT_NE(atteso, "0") << y;
    // The tag's ink, right of the axis in the pointer's rows.
    int primo = img.width(), ultimo = -1;
    const int riga = static_cast<int>(std::lround(y * r));
    for (int yy = std::max(0, riga - static_cast<int>(4 * r)); yy <= std::min(img.height() - 1, riga + static_cast<int>(4 * r)); ++yy)
      for (int xx = asse + 1; xx < img.width(); ++xx)
        if (Inchiostrato(img, xx, yy, verde, nero)) primo = std::min(primo, xx), ultimo = std::max(ultimo, xx);
    const double larghezza = f->ImmagineGrafico().LarghezzaTesto(atteso) / 15.0 * r;
    ASSERT_GE(ultimo - primo + 1, larghezza - 3 * r) << atteso << " at " << y;
    ASSERT_LT(ultimo, img.width() - 1) << atteso << " at " << y;
    ASSERT_EQ(img.pixel(img.width() - 1, riga), nero) << "the tag's box reaches the edge past its text";
  }
  CTelaLegenda& legenda = f->TelaDellaLegenda();
  const QRect riquadro = f->Legenda->geometry();
  EXPECT_TRUE(QRect(QPoint(0, 0), f->Grafico->size()).contains(riquadro));
  for (int32_t posto = 1; posto <= f->s.Scale.nUnita; ++posto) {
    Mouse(f->Grafico, QEvent::MouseMove, QPointF(Twip(XBarra(f->s, posto)), Twip(1000)));
    ASSERT_EQ(f->s.BarraMirino, posto);
    EXPECT_EQ(f->Legenda->geometry(), riquadro);
    int32_t n = f->s.BarraSinistra - posto + 1;
    for (const RigaLegenda& l : RigheLegenda(f->s, f->s.Titolo->Bar(n)))
      EXPECT_LE(30 + legenda.LarghezzaTesto(l.testo) + 30, riquadro.width() * 15.0) << l.testo;
  }
  // What the box shows: no line runs into its right edge.
  const QImage box = f->Legenda->grab().toImage();
  for (int yy = 0; yy < box.height(); ++yy)
    for (int xx = box.width() - 2; xx < box.width(); ++xx) EXPECT_EQ(box.pixel(xx, yy), nero) << xx << "," << yy;
  f->close();
}

TEST_F(FinestraGrafico, TheBarListAndTheHelpShowModallyOverTheChart) {
  frmGrafico f;
  f.CaricaTitolo(Titolo(250));
  f.show();
  f.Form_Activate();
  int righe = -1;
  bool spuntato = false;
  QWidget* proprietario = nullptr;
  QTimer::singleShot(0, [&] {
    auto* elenco = qobject_cast<frmEsploraTITOLO*>(QApplication::activeModalWidget());
    ASSERT_NE(elenco, nullptr);
    righe = elenco->Elenco->rowCount();
    proprietario = elenco->parentWidget();
    spuntato = f.chkSignal->isChecked();
    Tasto(elenco, QEvent::KeyRelease, Qt::Key_Escape);
  });
  Tasto(&f, QEvent::KeyRelease, Qt::Key_F6);
  EXPECT_EQ(righe, 250);
  EXPECT_EQ(proprietario, &f);
  EXPECT_TRUE(spuntato);
  EXPECT_FALSE(f.chkSignal->isChecked());

  size_t righeAiuto = 0;
  std::string immagineF8, titolo;
  QTimer::singleShot(0, [&] {
    auto* aiuto = qobject_cast<dlgGraficoHelp*>(QApplication::activeModalWidget());
    ASSERT_NE(aiuto, nullptr);
    titolo = aiuto->windowTitle().toStdString();
    righeAiuto = aiuto->Righe.size();
    if (righeAiuto > 7 && aiuto->Righe[7].Immagine) immagineF8 = aiuto->Righe[7].Immagine->objectName().toStdString();
    Tasto(aiuto->pbChiudi, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(aiuto->isVisible());  // Esc acts when released
    Tasto(aiuto->pbChiudi, QEvent::KeyRelease, Qt::Key_Escape);
  });
  f.pbHelp->click();
  EXPECT_EQ(titolo, "Help Grafico");
  EXPECT_EQ(righeAiuto, 16u);
  EXPECT_EQ(immagineF8, "chkSharpe");
  f.close();
}

}  // namespace
