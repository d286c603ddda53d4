#include "ui/frmManutenzioni.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "platform/Eventi.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "ui/Form1.h"

namespace {

constexpr int32_t kRigheMostrate = 30000;
constexpr int32_t kRigheTraCessioni = 1000;
constexpr int kIntervalloCornici = 50;  // ms between two placements while a frame is awaited
constexpr int kTentativiCornici = 100;  // placements before a display without frames is assumed

// The window manager has put its frame around the window (a display without one never does).
bool Incorniciata(const QWidget* w) {
  const QWindow* f = w ? w->windowHandle() : nullptr;
  return f && f->isVisible() && !f->frameMargins().isNull();
}

}  // namespace

// ---- frmManutenzioni ----

frmManutenzioni::frmManutenzioni(QWidget* principale)
    : QWidget(principale, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), principale_(principale) {
  setObjectName("frmManutenzioni");
  setWindowTitle("Manutenzioni");
  List1 = new QListWidget(this);
  List1->setObjectName("List1");
  List1->setGeometry(Twip(60), Twip(120), Twip(6450), Twip(1620));
  // Every line is one text row of the same height: the list places a line added during a run
  // without measuring again all the lines before it.
  List1->setUniformItemSizes(true);
  resize(Twip(6570), Twip(1815));
  setFixedHeight(Twip(1815));
  List1->clear();
  Stato().ManutenzioniAgganciata = true;
  // The main window's moves reach Allinea through its own hook; a change of its size (its menu
  // and status bars settling once it is shown) is watched here.
  if (principale_) principale_->installEventFilter(this);
  // A run with its main window hidden collects the lines without showing them.
  if (principale_ && principale_->isVisible()) show();
  Allinea();
}

void frmManutenzioni::Allinea() {
  if (!principale_) return;
  const QRect sopra = principale_->frameGeometry();
  const QPoint posto(sopra.left(), sopra.top() + sopra.height());
  // The window is placed by its client area, below its own frame as far as that is known: a
  // frame position equal to the client's current one would not be sent to the window manager.
  const QMargins cornice = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  const QPoint cliente = posto + QPoint(cornice.left(), cornice.top());
  if (geometry().topLeft() != cliente) setGeometry(QRect(cliente, size()));
  // Until this window is framed, its frame is taken as wide as the main window's.
  int bordo = frameGeometry().width() - width();
  if (bordo <= 0) bordo = sopra.width() - principale_->width();
  setFixedWidth(std::max(0, sopra.width() - bordo));
  List1->resize(std::max(0, sopra.width() - Twip(210)), List1->height());
}

void frmManutenzioni::AllineaQuandoIncorniciate() {
  Allinea();
  tentativi_ = 0;
  if (!attesaCornici_) {
    attesaCornici_ = new QTimer(this);
    attesaCornici_->setInterval(kIntervalloCornici);
    connect(attesaCornici_, &QTimer::timeout, this, [this] {
      Allinea();
      const QRect sopra = principale_->frameGeometry();
      const bool agganciata = Incorniciata(this) && Incorniciata(principale_) &&
                              frameGeometry().topLeft() == QPoint(sopra.left(), sopra.top() + sopra.height());
      if (agganciata || ++tentativi_ >= kTentativiCornici) attesaCornici_->stop();
    });
  }
  attesaCornici_->start();
}

bool frmManutenzioni::eventFilter(QObject* oggetto, QEvent* e) {
  if (oggetto == principale_ && e->type() == QEvent::Resize) Allinea();
  // Shown again (a run's window that was hidden), the main window is framed again.
  if (oggetto == principale_ && e->type() == QEvent::Show && isVisible()) AllineaQuandoIncorniciate();
  return QWidget::eventFilter(oggetto, e);
}

void frmManutenzioni::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The window manager frames the window after it is shown: dock it again once the frame is known.
  AllineaQuandoIncorniciate();
}

void frmManutenzioni::closeEvent(QCloseEvent* e) {
  // The list has no close button: it stays until the program ends.
  if (e->spontaneous()) e->ignore();
  else QWidget::closeEvent(e);
}

// ---- frmManutenzioni2 ----

frmManutenzioni2::frmManutenzioni2(QWidget* principale) : QWidget(principale, Qt::Window) {
  setObjectName("frmManutenzioni2");
  setWindowTitle("Manutenzioni");
  setAttribute(Qt::WA_DeleteOnClose);
  resize(Twip(7620), Twip(5790));
  List1 = new QListWidget(this);
  List1->setObjectName("List1");
  List1->move(0, 0);
  // Every line is one text row of the same height, which spares the list measuring each one.
  List1->setUniformItemSizes(true);
  List1->clear();
  if (principale) setWindowIcon(principale->windowIcon());
  showMaximized();
}

void frmManutenzioni2::Form_Resize() {
  const QRect fuori = frameGeometry();
  List1->resize(std::max(0, fuori.width() - Twip(300)), std::max(0, fuori.height() - Twip(500)));
}

void frmManutenzioni2::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Form_Resize();
}

void frmManutenzioni2::LoadFile() {
  QPointer<frmManutenzioni2> vivo(this);
  try {
    const std::string percorso = PercorsoCompleto(Stato().NomeManutenzioni);
    if (FileExists(percorso)) {
      Caricamento = true;
      int32_t conta = 0;
      {
        LettoreRigheTesto file(percorso);
        std::string riga;
        while (Caricamento && file.Leggi(riga)) ++conta;
      }
      const int32_t salta = conta - kRigheMostrate;
      LettoreRigheTesto file(percorso);
      std::string riga;
      int32_t c = 0;
      while (Caricamento && file.Leggi(riga)) {
        ++c;
        if (c <= salta) continue;
        List1->addItem(QString::fromStdString(riga));
        if (c - salta > kRigheTraCessioni) {
          List1->setCurrentRow(List1->count() - 1);
          Cedi();
          if (!vivo) return;
          c = salta;
        }
      }
    }
  } catch (...) {
    GestioneErrore("frmManutenzioni2.LoadFile");
    if (!vivo) return;
  }
  const bool interrotto = !Caricamento;
  Caricamento = false;
  if (interrotto) close();
}

void frmManutenzioni2::Form_KeyUp(int codiceTasto, int) {
  if (codiceTasto != 27) return;
  if (Caricamento) Caricamento = false;
  else close();
}

void frmManutenzioni2::keyReleaseEvent(QKeyEvent* e) {
  // The list leaves key releases to its window, so every key reaches this handler.
  if (!e->isAutoRepeat() && e->key() == Qt::Key_Escape) Form_KeyUp(27, 0);
  QWidget::keyReleaseEvent(e);
}

void frmManutenzioni2::closeEvent(QCloseEvent* e) {
  // During the load the window only asks it to stop; the load closes it when it has returned.
  if (Caricamento) {
    Caricamento = false;
    e->ignore();
    return;
  }
  QWidget::closeEvent(e);
}
