// The window's places and sizes are the ones of its layout in twips, at 15 twips a pixel, or at
// the scale that lets the longest caption fit when the font is wider; labels are as tall as their
// font needs.
#include "updater/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>

namespace {

const char* const kTitolo1 = "Aggiornamento in corso del software";

QLabel* Etichetta(QWidget* padre, double scala, int sinistra, int alto, int larghezza, int altezza,
                  Qt::Alignment allineamento, const QString& testo = QString()) {
  auto* l = new QLabel(testo, padre);
  const int h = std::max(static_cast<int>(altezza * scala), l->fontMetrics().height() + 2);
  const int y = static_cast<int>((alto + altezza / 2) * scala) - h / 2;
  l->setGeometry(static_cast<int>(sinistra * scala), y, static_cast<int>(larghezza * scala), h);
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
  setWindowIcon(QIcon(":/updater/icona.png"));
  // The layout's font: 8.25 points.
  QFont carattere = font();
  carattere.setPointSizeF(8.25);
  setFont(carattere);
  const double scala = std::max(1.0 / 15, (QFontMetrics(carattere).horizontalAdvance(kTitolo1) + 8) / 2715.0);
  setFixedSize(static_cast<int>(6345 * scala), static_cast<int>(1995 * scala));
  QFont grassetto = font();
  grassetto.setBold(true);
  Label1 = Etichetta(this, scala, 360, 360, 2715, 195, Qt::AlignRight, kTitolo1);
  LSoft = Etichetta(this, scala, 3180, 360, 2775, 195, Qt::AlignLeft);
  QFont sans("Sans Serif");
  sans.setPointSizeF(8.25);
  sans.setBold(true);
  LSoft->setFont(sans);
  Label2 = Etichetta(this, scala, 360, 660, 2715, 195, Qt::AlignRight, "Nuova versione");
  LVer = Etichetta(this, scala, 3180, 660, 2775, 195, Qt::AlignLeft);
  LVer->setFont(grassetto);
  LAttendere = Etichetta(this, scala, 1860, 1260, 2715, 195, Qt::AlignHCenter, "Attendere prego...");
  LDownload = Etichetta(this, scala, 120, 1740, 5715, 195, Qt::AlignLeft);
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

void Form1::MostraEsito(const std::string& testo) {
  Timer1->stop();
  // As wide as the status line, so that the text is not cut.
  LAttendere->setGeometry(LDownload->x(), LAttendere->y(), LDownload->width(), LAttendere->height());
  LAttendere->setText(Q(testo));
  LAttendere->setVisible(true);
}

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
  // The new version on trial is waited for: its verdict decides what the program folder keeps.
  if (StatoU().InProva) {
    e->ignore();
    return;
  }
  StatoU().Chiusa = true;
  Timer1->stop();
  e->accept();
  QCoreApplication::exit(esitoChiusura_ ? *esitoChiusura_ : logica_.Esito());
}
