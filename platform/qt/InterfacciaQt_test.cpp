// The Qt boxes as the user meets them (offscreen): icon, button texts in the program's language and
// the answer of the button pressed; and the toolkit notice kept off standard error.
#include "platform/qt/InterfacciaQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string S(const QString& q) { return q.toStdString(); }

struct BoxVisto {
  std::string titolo, testo;
  QMessageBox::Icon icona = QMessageBox::NoIcon;
  std::vector<std::string> pulsanti;
  std::string predefinito;
};

// Runs domanda() while a timer reads the modal box that it opens and presses the button with the
// text premi.
template <typename F>
BoxVisto Osserva(F domanda, const std::string& premi) {
  BoxVisto visto;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    visto.titolo = S(box->windowTitle());
    visto.testo = S(box->text());
    visto.icona = box->icon();
    for (QAbstractButton* b : box->buttons()) visto.pulsanti.push_back(S(b->text()));
    if (box->defaultButton()) visto.predefinito = S(box->defaultButton()->text());
    for (QAbstractButton* b : box->buttons())
      if (S(b->text()) == premi) b->click();
  });
  domanda();
  return visto;
}

}  // namespace

TEST(DomandeQt, SenzaIconaSalvoRichiestaEPulsantiNellaLinguaDelProgramma) {
  struct Caso {
    int lingua;
    const char *si, *no;
  } casi[] = {{1, "Sì", "No"}, {2, "Yes", "No"}, {3, "Sí", "No"}, {4, "Oui", "Non"}, {0, "Sì", "No"}};
  for (const Caso& c : casi) {
    int lingua = c.lingua;
    DomandeQt domande([&] { return lingua; });
    for (bool siPremuto : {true, false}) {
      bool risposta = !siPremuto;
      BoxVisto v = Osserva([&] { risposta = domande.Chiedi(TipoDomanda::Generica, "New list", "Cancellare?"); },
                           siPremuto ? c.si : c.no);
      EXPECT_EQ(risposta, siPremuto) << c.lingua;
      EXPECT_EQ(v.titolo, "New list");
      EXPECT_EQ(v.testo, "Cancellare?");
      EXPECT_EQ(v.icona, QMessageBox::NoIcon) << c.lingua;
      ASSERT_EQ(v.pulsanti.size(), 2u);
      EXPECT_EQ(v.pulsanti[0] + "/" + v.pulsanti[1], std::string(c.si) + "/" + c.no) << c.lingua;
      EXPECT_EQ(v.predefinito, c.si);
    }
  }
  // The language is asked for each box, so a change of language shows at the next one.
  int lingua = 1;
  DomandeQt domande([&] { return lingua; });
  lingua = 2;
  BoxVisto v = Osserva([&] { domande.Chiedi(TipoDomanda::Generica, "t", "x"); }, "No");
  EXPECT_EQ(v.predefinito, "Yes");
  // Without a language the boxes are in Italian.
  DomandeQt italiano;
  v = Osserva([&] { italiano.Chiedi(TipoDomanda::Generica, "t", "x"); }, "No");
  EXPECT_EQ(v.predefinito, "Sì");
}

TEST(DomandeQt, IconaRichiesta) {
  DomandeQt domande;
  struct Caso {
    IconaMessaggio icona;
    QMessageBox::Icon qt;
  } casi[] = {{IconaMessaggio::Nessuna, QMessageBox::NoIcon},
              {IconaMessaggio::Domanda, QMessageBox::Question},
              {IconaMessaggio::Informazione, QMessageBox::Information},
              {IconaMessaggio::Avviso, QMessageBox::Warning},
              {IconaMessaggio::Critico, QMessageBox::Critical}};
  for (const Caso& c : casi) {
    bool risposta = false;
    BoxVisto v = Osserva(
        [&] { risposta = domande.ChiediConIcona(TipoDomanda::Generica, "Storici disponibili", "Continuare?", c.icona); },
        "Sì");
    EXPECT_TRUE(risposta);
    EXPECT_EQ(v.icona, c.qt);
    v = Osserva([&] { domande.Messaggio("Info", "Fatto", c.icona); }, "OK");
    EXPECT_EQ(v.icona, c.qt);
    EXPECT_EQ(v.pulsanti, std::vector<std::string>{"OK"});
  }
}

TEST(DomandeQt, CasellaDiTestoConPulsantiTradotti) {
  int lingua = 1;
  DomandeQt domande([&] { return lingua; });
  for (int l : {1, 2, 4}) {
    lingua = l;
    std::string annulla;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      annulla = S(box->cancelButtonText());
      box->setTextValue("/dati/nuovi");
      box->accept();
    });
    EXPECT_EQ(domande.ChiediTesto("Cartella", "Cartella", "/dati"), std::optional<std::string>("/dati/nuovi"));
    EXPECT_EQ(annulla, l == 1 ? "Annulla" : l == 2 ? "Cancel" : "Annuler");
  }
}

// A box that does not wait: the call returns with the box in view, not modal, its OK in the
// program's language; it is owned by the main window in view, also when a box or a menu is open
// over it (their closing leaves it be), and by none without a main window; OK closes and frees it.
TEST(DomandeQt, UnMessaggioCheNonAttendeRestaFinoAlSuoOK) {
  int lingua = 1;
  DomandeQt domande([&] { return lingua; });
  auto visibili = [] {
    std::vector<QMessageBox*> v;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->windowTitle() == "Chiave") v.push_back(b);
    return v;
  };
  struct Caso {
    const char* nome;
    bool principale, dialogoSopra;
    int lingua;
    const char* ok;
  } casi[] = {
      {"no main window", false, false, 1, "OK"},
      {"main window", true, false, 3, "Aceptar"},
      {"a dialog over the main window", true, true, 2, "OK"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    lingua = c.lingua;
    QMainWindow principale;
    if (c.principale) principale.show();
    auto* sopra = new QDialog(&principale);
    if (c.dialogoSopra) {
      sopra->show();
      sopra->activateWindow();
    }
    QApplication::processEvents();
    domande.MessaggioSenzaAttesa("Chiave", "Da confrontare", IconaMessaggio::Avviso);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    delete sopra;
    QApplication::processEvents();
    const std::vector<QMessageBox*> aperti = visibili();
    ASSERT_EQ(aperti.size(), 1u);
    QMessageBox* box = aperti[0];
    EXPECT_EQ(box->parentWidget(), c.principale ? &principale : nullptr);
    EXPECT_EQ(S(box->text()), "Da confrontare");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(S(box->buttons()[0]->text()), c.ok);
    QPointer<QMessageBox> guardato(box);
    box->buttons()[0]->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guardato.isNull());
    EXPECT_TRUE(visibili().empty());
  }
}

namespace {

// What the steps write on standard error.
std::string StandardErrorDi(const std::function<void()>& passi) {
  char nome[] = "/tmp/stderr_qt_XXXXXX";
  int f = ::mkstemp(nome);
  if (f < 0) return "mkstemp failed";
  std::fflush(stderr);
  int salvato = ::dup(2);
  ::dup2(f, 2);
  passi();
  std::fflush(stderr);
  ::dup2(salvato, 2);
  ::close(salvato);
  ::close(f);
  std::ifstream in(nome);
  std::stringstream letto;
  letto << in.rdbuf();
  ::unlink(nome);
  return letto.str();
}

}  // namespace

// PreparaPiattaformaQt ran before the application was made (main below): the toolkit's notice on
// a missing XDG_RUNTIME_DIR no longer reaches standard error, every other message still does.
TEST(PiattaformaQt, SoloLAvvisoSullaCartellaDiRuntimeTace) {
  EXPECT_EQ(StandardErrorDi([] {
              qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-prova'");
              qWarning("QStandardPaths: wrong permissions on runtime directory /tmp/x");
              qWarning("altro avviso");
            }),
            "QStandardPaths: wrong permissions on runtime directory /tmp/x\naltro avviso\n");
}

// Redirected, every message goes to the destination and nothing to standard error (the runtime
// folder's notice still nowhere); given back, they reach standard error again.
TEST(PiattaformaQt, IMessaggiDirottatiNonToccanoLoStandardError) {
  std::vector<std::string> ricevuti;
  const std::string errori = StandardErrorDi([&] {
    DirottaMessaggiQt([&](const std::string& testo) { ricevuti.push_back(testo); });
    qWarning("This plugin does not support raise()");
    qDebug("un dettaglio");
    qCritical("un errore");
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-prova'");
    DirottaMessaggiQt({});
    qWarning("di nuovo fuori");
  });
  EXPECT_EQ(ricevuti, (std::vector<std::string>{"This plugin does not support raise()", "un dettaglio", "un errore"}));
  EXPECT_EQ(errori, "di nuovo fuori\n");
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
