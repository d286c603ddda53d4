// The maintenance windows: the list docked under the main window that the report lines reach
// through the main window's hooks, and the viewer of the report file opened from the menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "services/Stato.h"
#include "services/mLog.h"
#include "tests/support/Supporto.h"
#include "ui/Form1.h"
#include "ui/frmManutenzioni.h"

namespace {

// Each line is numbered from 1 and ends in CR LF, so the viewer's first and last rows can be
// predicted from the line count alone.
std::string Report(int righe) {
  std::string r;
  for (int i = 1; i <= righe; ++i) r += "Manutenzione " + std::to_string(i) + "\r\n";
  return r;
}

// Only the release is sent, as a non-repeated key, because the viewer reacts to Esc on its release
// alone.
void Esc(QWidget* w) {
  QKeyEvent su(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &su);
}

// Lets deleted windows go.
void Consegna() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Each test gets its own main window in its own folder.
class Manutenzioni : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([](int) {});
  }
  // The yield hook is cleared before the form goes, because a test's hook captures that test's
  // locals by reference.
  void TearDown() override {
    ImpostaCedi(nullptr);
    form.reset();
    CartellaProva::TearDown();
  }
  std::unique_ptr<Form1> form;
};

}  // namespace

// The list does not exist until the first line arrives. The second line, added through the main
// window alone, is shown but not written to the report file.
TEST_F(Manutenzioni, LeRigheArrivanoNellaListaAgganciata) {
  form->show();
  EXPECT_EQ(form->Manutenzioni(), nullptr);
  ScriviManutenzione("Creata cartella AZIONI");
  Finestra().AggiungiManutenzione("Inserito ticker ID: INTRADAY 1 [INTRA1]");
  frmManutenzioni* lista = form->Manutenzioni();
  ASSERT_NE(lista, nullptr);
  EXPECT_TRUE(Stato().ManutenzioniAgganciata);
  EXPECT_TRUE(lista->isVisible());
  EXPECT_EQ(lista->windowTitle(), "Manutenzioni");
  ASSERT_EQ(lista->List1->count(), 2);
  EXPECT_EQ(lista->List1->item(0)->text(), "Creata cartella AZIONI");
  EXPECT_EQ(lista->List1->item(1)->text(), "Inserito ticker ID: INTRADAY 1 [INTRA1]");
  EXPECT_EQ(LeggiTutto(P("Manutenzioni.txt")), "Creata cartella AZIONI\r\n");

  const int altezza = lista->height();
  // Docked means the list's outer frame starts one pixel below the main window's frame and is just
  // as wide. Its list is 210 twips narrower, and its height stays the fixed one set when it was
  // created.
  auto agganciata = [&] {
    QRect sopra = form->frameGeometry();
    EXPECT_EQ(lista->frameGeometry().topLeft(), QPoint(sopra.left(), sopra.bottom() + 1));
    EXPECT_EQ(lista->frameGeometry().width(), sopra.width());
    EXPECT_EQ(lista->List1->width(), sopra.width() - Twip(210));
    EXPECT_EQ(lista->height(), altezza);
  };
  QApplication::processEvents();
  agganciata();
  // The list follows this move through the main window's own hook, not through its event filter.
  form->move(form->x() + 40, form->y() + 25);
  QApplication::processEvents();
  agganciata();
  // The same window takes every later line.
  ScriviManutenzione("Eliminato titolo X");
  EXPECT_EQ(form->Manutenzioni(), lista);
  EXPECT_EQ(lista->List1->count(), 3);
}

// With its main window never shown, the list is created hidden and only collects the lines.
TEST_F(Manutenzioni, ConLaFinestraNascostaLaListaRaccoglieSenzaMostrarsi) {
  ScriviManutenzione("riga");
  ASSERT_NE(form->Manutenzioni(), nullptr);
  EXPECT_FALSE(form->Manutenzioni()->isVisible());
  EXPECT_EQ(form->Manutenzioni()->List1->count(), 1);
}

TEST_F(Manutenzioni, VisualizzatoreDelReport) {
  struct Caso {
    int righe;
    int mostrate;
    const char* prima;
    const char* ultima;
  } casi[] = {
      {100, 100, "Manutenzione 1", "Manutenzione 100"},
      {30001, 30000, "Manutenzione 2", "Manutenzione 30001"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.righe);
    ScriviTutto(P("Manutenzioni.txt"), Report(c.righe));
    form->Voce("ME_Manutenzioni")->trigger();
    frmManutenzioni2* v = form->VisualizzatoreManutenzioni();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(v->isMaximized());
    EXPECT_FALSE(v->Caricamento);
    ASSERT_EQ(v->List1->count(), c.mostrate);
    EXPECT_EQ(v->List1->item(0)->text().toStdString(), c.prima);
    EXPECT_EQ(v->List1->item(c.mostrate - 1)->text().toStdString(), c.ultima);
    // At 100 lines the load never passes the thousand-line yield, which is the step that moves the
    // current row to the last row.
    if (c.righe == 100) {
      EXPECT_EQ(v->List1->currentRow(), 0);
    }
    // Opening it again reads the file again instead of adding it a second time.
    form->ME_Manutenzioni_Click();
    EXPECT_EQ(form->VisualizzatoreManutenzioni(), v);
    EXPECT_EQ(v->List1->count(), c.mostrate);
    // Esc after the load closes the viewer.
    Esc(v->List1);
    // The viewer deletes itself on close, so the deferred deletion must run before it is gone.
    Consegna();
    EXPECT_EQ(form->VisualizzatoreManutenzioni(), nullptr);
  }
}

TEST_F(Manutenzioni, ChiusuraDuranteIlCaricamento) {
  ScriviTutto(P("Manutenzioni.txt"), Report(30001));
  struct Caso {
    const char* nome;
    std::function<void(frmManutenzioni2*)> chiudi;
  } casi[] = {
      {"Esc", [](frmManutenzioni2* v) { Esc(v); }},
      {"chiusura della finestra", [](frmManutenzioni2* v) { v->close(); }},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    int cessioni = 0;
    int righeAllaChiusura = 0;
    ImpostaCedi([&] {
      frmManutenzioni2* v = form->VisualizzatoreManutenzioni();
      if (++cessioni != 1 || !v) return;
      // A second opening while the load runs does not start another one.
      form->ME_Manutenzioni_Click();
      righeAllaChiusura = v->List1->count();
      c.chiudi(v);
      // During the load, Esc or close only clears Caricamento and the window stays open. The loop
      // then stops, so there is no second yield, and LoadFile closes the viewer itself.
      EXPECT_TRUE(v->isVisible());
    });
    form->ME_Manutenzioni_Click();
    ImpostaCedi(nullptr);
    EXPECT_EQ(cessioni, 1);
    EXPECT_EQ(righeAllaChiusura, 1001);
    Consegna();
    EXPECT_EQ(form->VisualizzatoreManutenzioni(), nullptr);
  }
}
