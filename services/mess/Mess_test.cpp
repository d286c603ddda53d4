/*
 * Checks the notice from outside. The first test makes a Mess over a shown parent, inspects its
 * timer before exec, shortens it, and samples the title, text and position from a callback that
 * fires while exec runs. The second test clicks OK on the dialog that MostraMess opens with no
 * owner. Each test bounds the elapsed time well below the five-second default, so only the
 * shortened timer or the button can have ended exec.
 */
#include "services/mess/Mess.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/qt/InterfacciaQt.h"
#include "tests/support/Supporto.h"

class Notizia : public CartellaProva {};

TEST_F(Notizia, SiChiudeDaSola) {
  QWidget principale;
  principale.setGeometry(100, 200, 600, 400);
  principale.show();
  Stato().TitoloMess = "Avviso";
  Stato().TestoMess = "Aggiornamento terminato";
  Mess m(&principale);
  EXPECT_EQ(m.windowTitle(), "Messaggio");
  EXPECT_EQ(m.Timer1->interval(), 5000);
  EXPECT_TRUE(m.Timer1->isActive());
  EXPECT_TRUE(m.Timer1->isSingleShot());

  // setInterval on a running timer restarts it, so exec ends about 150 ms after this line.
  m.Timer1->setInterval(150);  // the same timer, sooner
  QRect visto;
  QTimer::singleShot(50, [&] {
    visto = m.frameGeometry();
    EXPECT_EQ(m.windowTitle(), "Avviso");
    EXPECT_EQ(m.LMess->text(), "Aggiornamento terminato");
  });
  QElapsedTimer t;
  t.start();
  m.exec();
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_NEAR(visto.center().x(), principale.frameGeometry().center().x(), 1) << visto.x();
  EXPECT_NEAR(visto.center().y(), principale.frameGeometry().center().y(), 1);
}

TEST_F(Notizia, OKChiudeSubito) {
  bool premuto = false;
  QTimer::singleShot(50, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // With no owner the dialog is a top-level widget, which is how it is found here.
      if (auto* m = qobject_cast<Mess*>(w); m && m->isVisible()) {
        m->OKButton->click();
        premuto = true;
      }
    }
  });
  QElapsedTimer t;
  t.start();
  MostraMess(nullptr, "Titolo", "Testo");
  EXPECT_TRUE(premuto);
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_EQ(Stato().TitoloMess, "Titolo");
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
