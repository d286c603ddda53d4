/*
 * Builds and shows the modal notice. The constructor lays out the label, the OK button and a
 * single-shot timer, and starts that timer at once, so the five seconds count from construction,
 * not from display. Both the button and the timeout end the dialog through accept. The title and
 * text are read from the run-state only when the window is shown, which is why MostraMess stores
 * them before exec.
 */
#include "services/mess/Mess.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Stato.h"

namespace {

// Converts using the string's explicit size, so bytes after an embedded NUL are kept.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

Mess::Mess(QWidget* proprietario)
    : QDialog(proprietario, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("Mess");
  setModal(true);
  setWindowTitle("Messaggio");
  setFixedSize(225, 102);

  LMess = new QLabel(this);
  LMess->setObjectName("LMess");
  LMess->setGeometry(8, 16, 209, 41);
  LMess->setAlignment(Qt::AlignCenter);
  LMess->setWordWrap(true);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(72, 72, 81, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(kIntervallo);
  connect(Timer1, &QTimer::timeout, this, &QDialog::accept);
  // Started here rather than in showEvent, so a Mess kept for a while before exec closes that much
  // sooner.
  Timer1->start();

  // The icon of the installation, when it names a file that exists; failures are ignored.
  try {
    std::string icona = LeggiValoreINI(Stato().NomeIni, "COOR", "mwi", "");
    if (!icona.empty()) {
      std::string percorso = PercorsoCompleto(icona);
      if (FileExists(percorso)) {
        QIcon i(Q(percorso));
        if (!i.isNull()) setWindowIcon(i);
      }
    }
  } catch (...) {
  }
}

void Mess::showEvent(QShowEvent* evento) {
  QDialog::showEvent(evento);
  if (QWidget* p = parentWidget()) {
    QRect principale = p->frameGeometry();
    QRect proprio = frameGeometry();
    // Centres the frames: a parent at left 100 and width 600, with a dialog 225 wide, gives 100 +
    // 300 - 112 = 288.
    move(principale.left() + principale.width() / 2 - proprio.width() / 2,
         principale.top() + principale.height() / 2 - proprio.height() / 2);
  }
  // Replaces the fixed title that the constructor set.
  setWindowTitle(Q(Stato().TitoloMess));
  LMess->setText(Q(Stato().TestoMess));
  QApplication::beep();
}

void MostraMess(QWidget* proprietario, const std::string& titolo, const std::string& testo) {
  Stato().TitoloMess = titolo;
  Stato().TestoMess = testo;
  Mess finestra(proprietario);
  finestra.exec();
}
