#include "ui/frmAbout.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mBrowser.h"
#include "services/mErrori.h"
#include "services/mInvioLog.h"
#include "ui/Form1.h"

namespace {

// Converts using the string's length, not a terminating NUL.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void Posiziona(QWidget* w, int x, int y, int l, int a) { w->setGeometry(Twip(x), Twip(y), Twip(l), Twip(a)); }

// Evidenziato tests for kAcceso, so this colour and the one Illumina sets stay the same value.
const QColor kAcceso(0, 0, 255);
const QColor kSpento(0, 0, 0);

// Always bold. serif switches to a generic serif family.
QFont Carattere(const QFont& base, bool serif, double punti) {
  QFont f = base;
  if (serif) {
    f.setFamily("Serif");
    f.setStyleHint(QFont::Serif);
  }
  f.setPointSizeF(punti);
  f.setBold(true);
  return f;
}

void ColoreTesto(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

// A centred label with a transparent background, drawn in kSpento.
QLabel* Etichetta(QWidget* genitore, const char* nome, const QString& testo, const QFont& carattere) {
  auto* l = new QLabel(testo, genitore);
  l->setObjectName(nome);
  l->setFont(carattere);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  l->setAttribute(Qt::WA_TranslucentBackground);
  ColoreTesto(l, kSpento);
  return l;
}

}  // namespace

frmAbout::frmAbout(QWidget* proprietario) : QDialog(proprietario) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  QPalette bianco = palette();
  bianco.setColor(QPalette::Window, Qt::white);
  setPalette(bianco);
  setAutoFillBackground(true);
  setFixedSize(Twip(6630), Twip(4965));
  // Mouse tracking lets moves with no button pressed reach the filter, which drives the
  // highlighting.
  setMouseTracking(true);

  const QFont sans = Carattere(font(), false, 8.25);
  const QFont serif = Carattere(font(), true, 9.75);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setScaledContents(true);
  Posiziona(Image1, 0, 420, 6615, 3075);

  LURL = Etichetta(this, "LURL", "Sito: ", sans);
  Posiziona(LURL, 1860, 3660, 3045, 195);
  LURL2 = Etichetta(this, "LURL2", "Sito2: ", sans);
  LURL2->move(Twip(3540), Twip(3780));
  // LURL2 is sized from its text. Form_Activate sizes it again after it sets the address.
  LURL2->adjustSize();
  LMail = Etichetta(this, "LMail", "@-mail", sans);
  LMail->setAttribute(Qt::WA_TranslucentBackground, false);
  Posiziona(LMail, 1200, 3960, 4215, 195);
  LTel = Etichetta(this, "LTel", "Numero di telefono", sans);
  LTel->setAttribute(Qt::WA_TranslucentBackground, false);
  Posiziona(LTel, 1200, 4260, 4215, 255);

  Line1 = new QFrame(this);
  Line1->setObjectName("Line1");
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Plain);
  // The line is one pixel tall, given in pixels rather than twips.
  Line1->setGeometry(Twip(60), Twip(4560), Twip(6540 - 60), 1);

  LCopyright = Etichetta(this, "LCopyright", "", serif);
  ColoreTesto(LCopyright, QColor(128, 0, 0));
  Posiziona(LCopyright, 60, 4680, 6555, 255);
  LAvanzamento = Etichetta(this, "LAvanzamento", "", serif);
  ColoreTesto(LAvanzamento, QColor(0, 0, 128));
  Posiziona(LAvanzamento, 0, 4620, 6555, 255);
  LAvanzamento->setVisible(false);

  pbLog = new QToolButton(this);
  pbLog->setObjectName("pbLog");
  pbLog->setIcon(QIcon(":/risorse/invio_log.png"));
  pbLog->setIconSize(QSize(41, 37));
  pbLog->setToolTip("Invia file di log in caso di errore del programma");
  Posiziona(pbLog, 5880, 3720, 675, 615);
  connect(pbLog, &QToolButton::clicked, this, [this] { pbLog_Click(); });

  for (QWidget* w : std::initializer_list<QWidget*>{Image1, LURL, LURL2, LMail}) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  installEventFilter(this);
}

// Running Form_Activate on each activation, as well as from showEvent, refreshes the values
// whenever the box comes back to the front.
bool frmAbout::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) Form_Activate();
  return QDialog::event(e);
}

void frmAbout::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Centres the box on the available area of its screen.
  if (QScreen* schermo = screen()) move(schermo->availableGeometry().center() - rect().center());
  Form_Activate();
}

void frmAbout::Form_Activate() {
  StatoProgramma& s = Stato();
  try {
    if (QWidget* principale = parentWidget()) setWindowTitle(principale->windowTitle());
    Sito2 = LeggiValoreINI(s.NomeIni, "GEN", "Sito2", "");
    LURL2->setVisible(!Sito2.empty());
    if (s.SitoWeb.empty()) {
      LURL->setText("");
    } else if (!Sito2.empty()) {
      LURL->setText(Q(s.SitoWeb));
      LURL->adjustSize();
      LURL2->move(LURL2->x(), LURL->y());
      // With two addresses, LURL's right edge is placed at 2950 twips, taking its pixel width
      // times 15 as twips, and LURL2 starts at 3250. A 100-pixel LURL lands at 3100 - 1500 - 150 =
      // 1450.
      LURL->move(Twip(3100 - LURL->width() * 15 - 150), LURL->y());
      LURL2->move(Twip(3250), LURL2->y());
      LURL2->setText(Q(Sito2));
      LURL2->adjustSize();
    } else {
      // The address as a click opens it: its own scheme kept, "http://" only when it has none.
      LURL->setText(Q("Sito:  " + IndirizzoDaAprire(s.SitoWeb)));
      // A line longer than its label widens it about its centre, up to the upload button, so
      // that the address shows whole.
      const int centro = Twip(1860) + Twip(3045) / 2;
      // The width is at least the label's own 3045 twips, and at most twice the distance from the
      // centre to the upload button. A hint of 300 pixels with the button 80 pixels right of the
      // centre gives 160.
      const int largo = std::min(std::max(Twip(3045), LURL->sizeHint().width()), 2 * (pbLog->x() - centro));
      LURL->setGeometry(centro - largo / 2, LURL->y(), largo, LURL->height());
    }
    LMail->setText(s.MailContatto.empty() ? "" : Q("@-mail: " + s.MailContatto));
    LTel->setText(s.TelContatto.empty() ? "" : Q("Tel: " + s.TelContatto));
    LCopyright->setText(Q(s.TestoCopyr));
    // Looks for [COOR] about first. When that file is missing, falls back to [GEN] GIF, which is
    // also kept in FileLogo. Both go through PercorsoCompleto.
    std::string logo = PercorsoCompleto(LeggiValoreINI(s.NomeIni, "COOR", "about", "Logo.gif"));
    if (!FileExists(logo)) {
      s.FileLogo = LeggiValoreINI(s.NomeIni, "GEN", "GIF", "Logo.gif");
      logo = PercorsoCompleto(s.FileLogo);
    }
    // A file that is not a readable picture leaves the box without a logo.
    QPixmap immagine;
    if (FileExists(logo) && immagine.load(Q(logo))) {
      Image1->setPixmap(immagine);
      LogoCaricato = logo;
    } else {
      Image1->clear();
      LogoCaricato.clear();
    }
    ColoreTesto(LCopyright, QColor(200, 0, 0));
  } catch (...) {
    // A failure partway leaves the labels it had not reached as they were before, and is reported
    // under this name.
    GestioneErrore("frmAbout.Form_Activate");
  }
}

// At most one of the three labels is blue and underlined. Passing nullptr, as a move over the
// window or the logo does, clears all three.
void frmAbout::Illumina(QLabel* acceso) {
  for (QLabel* l : {LURL, LURL2, LMail}) {
    ColoreTesto(l, l == acceso ? kAcceso : kSpento);
    QFont f = l->font();
    f.setUnderline(l == acceso);
    l->setFont(f);
  }
}

// True only for the state Illumina gives the highlighted label: both underlined and in kAcceso.
bool frmAbout::Evidenziato(const QLabel* etichetta) {
  return etichetta->font().underline() && etichetta->palette().color(QPalette::WindowText) == kAcceso;
}

void frmAbout::Form_MouseMove() { Image1_MouseMove(); }
void frmAbout::Image1_MouseMove() { Illumina(nullptr); }
void frmAbout::LURL_MouseMove() { Illumina(LURL); }
void frmAbout::LURL2_MouseMove() { Illumina(LURL2); }
void frmAbout::LMail_MouseMove() { Illumina(LMail); }

void frmAbout::LURL_Click() { ApriURL(Stato().SitoWeb); }
void frmAbout::LURL2_Click() { ApriURL(Sito2); }
void frmAbout::LMail_Click() { InviaMail(Stato().MailContatto, "Support", ""); }

bool frmAbout::eventFilter(QObject* oggetto, QEvent* e) {
  if (e->type() == QEvent::MouseMove) {
    // A move handled over a control goes no further: the window's own handler would undo it.
    if (oggetto == this) Form_MouseMove();
    else if (oggetto == Image1) Image1_MouseMove();
    else if (oggetto == LURL) LURL_MouseMove();
    else if (oggetto == LURL2) LURL2_MouseMove();
    else if (oggetto == LMail) LMail_MouseMove();
    return oggetto != this;
  } else if (e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    auto* w = qobject_cast<QWidget*>(oggetto);
    // The click counts only when the left button is released inside the label, so pressing and
    // dragging off it opens nothing.
    if (m->button() == Qt::LeftButton && w && w->rect().contains(m->position().toPoint())) {
      if (oggetto == LURL) LURL_Click();
      else if (oggetto == LURL2) LURL2_Click();
      else if (oggetto == LMail) LMail_Click();
    }
  } else if (e->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Auto-repeated releases are ignored. Any key other than Esc becomes code 0, which Form_KeyUp
    // ignores.
    if (!k->isAutoRepeat()) Form_KeyUp(k->key() == Qt::Key_Escape ? 27 : 0, 0);
  }
  return QDialog::eventFilter(oggetto, e);
}

void frmAbout::Form_KeyUp(int codiceTasto, int) {
  if (codiceTasto == 27) close();
}

void frmAbout::closeEvent(QCloseEvent* e) {
  // close(), called by Form_KeyUp, ends here, so while a send runs neither Esc nor the title-bar
  // button ends the box.
  if (invioInCorso_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void frmAbout::reject() {
  // Also keeps QDialog's own reject from closing the box during a send.
  if (!invioInCorso_) QDialog::reject();
}

void frmAbout::pbLog_Click() {
  // A second click while a send is running returns at once.
  if (invioInCorso_) return;
  invioInCorso_ = true;
  Form1* principale = FinestraPrincipale();
  // The QPointer turns null if the timer is destroyed during the send, and the timer is then not
  // restarted.
  QPointer<QTimer> timer = principale ? principale->Timer1 : nullptr;
  const bool timerAttivo = timer && timer->isActive();
  LAvanzamento->setText("");
  LAvanzamento->setVisible(true);
  LCopyright->setVisible(false);
  if (timer) timer->stop();
  try {
    InviaLog([this](const std::string& testo) { LAvanzamento->setText(Q(testo)); });
  } catch (...) {
    GestioneErrore("pbLog_Click");
  }
  // Restarted only when it was running before the click.
  if (timer && timerAttivo) timer->start();
  LAvanzamento->setVisible(false);
  LCopyright->setVisible(true);
  invioInCorso_ = false;
}
