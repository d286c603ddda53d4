// The window's places and sizes are the ones of its layout in twips, at 15 twips a pixel.
#include "updater/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

namespace {

constexpr int kTwipPerPixel = 15;

QLabel* Etichetta(QWidget* padre, int sinistra, int alto, int larghezza, int altezza, Qt::Alignment allineamento,
                  const QString& testo = QString()) {
  auto* l = new QLabel(testo, padre);
  l->setGeometry(sinistra / kTwipPerPixel, alto / kTwipPerPixel, larghezza / kTwipPerPixel, altezza / kTwipPerPixel);
  l->setAlignment(allineamento | Qt::AlignVCenter);
  return l;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

Form1::Form1(IAvvioProgramma& avvio, IOrologioUpdater& orologio, bool conSchermo)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      logica_(*this, avvio, orologio, conSchermo) {
  setObjectName("Form1");
  setFixedSize(6345 / kTwipPerPixel, 1995 / kTwipPerPixel);
  setWindowIcon(QIcon(":/updater/icona.png"));
  QFont grassetto = font();
  grassetto.setBold(true);
  Label1 = Etichetta(this, 360, 360, 2715, 195, Qt::AlignRight, "Aggiornamento in corso del software");
  LSoft = Etichetta(this, 3180, 360, 2775, 195, Qt::AlignLeft);
  QFont sans("Sans Serif");
  sans.setPointSizeF(8.25);
  sans.setBold(true);
  LSoft->setFont(sans);
  Label2 = Etichetta(this, 360, 660, 2715, 195, Qt::AlignRight, "Nuova versione");
  LVer = Etichetta(this, 3180, 660, 2775, 195, Qt::AlignLeft);
  LVer->setFont(grassetto);
  LAttendere = Etichetta(this, 1860, 1260, 2715, 195, Qt::AlignHCenter, "Attendere prego...");
  LDownload = Etichetta(this, 120, 1740, 5715, 195, Qt::AlignLeft);
  for (QLabel* l : {Label1, LSoft, Label2, LVer, LAttendere, LDownload}) l->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::StrongFocus);
  Timer1 = new QTimer(this);
  Timer1->setInterval(250);
  connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
  Timer1->start();
}

void Form1::Timer1_Timer() { LAttendere->setVisible(!LAttendere->isVisible()); }

void Form1::ImpostaDidascalia(const std::string& testo) { setWindowTitle(Q(testo)); }
void Form1::ImpostaSoft(const std::string& testo) { LSoft->setText(Q(testo)); }
void Form1::ImpostaVersione(const std::string& testo) { LVer->setText(Q(testo)); }
void Form1::ImpostaDownload(const std::string& testo) { LDownload->setText(Q(testo)); }
std::string Form1::Download() const { return LDownload->text().toStdString(); }
void Form1::FermaTimer() { Timer1->stop(); }

void Form1::Chiudi(int esito) {
  esitoChiusura_ = esito;
  close();
}

bool Form1::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) QTimer::singleShot(0, this, [this] { Form_Activate(); });
  return QWidget::event(e);
}

void Form1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Without a window manager (or a display) no activation may come: the first show starts the work.
  QTimer::singleShot(0, this, [this] { Form_Activate(); });
}

void Form1::keyReleaseEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat()) Form_KeyUp(e->key() == Qt::Key_Escape ? 27 : e->key(), static_cast<int>(e->modifiers()));
  QWidget::keyReleaseEvent(e);
}

void Form1::closeEvent(QCloseEvent* e) {
  StatoU().Chiusa = true;
  Timer1->stop();
  e->accept();
  QCoreApplication::exit(esitoChiusura_ ? *esitoChiusura_ : logica_.Esito());
}
