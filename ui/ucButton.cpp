// Reactions to the mouse:
//   over the caption: left press -> pressed, other press -> hover, any move -> hover;
//   over the free area: press -> nothing, move with left held -> pressed, other move -> hover;
//   release anywhere -> rest; a click (press and release over the control) raises Click once.
// A disabled button stays at rest with a dimmed caption and raises no Click.
#include "ui/ucButton.h"

#include <QEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>

namespace {
// 315 twips at 15 twips a pixel gives a caption 21 pixels high.
constexpr int AltezzaCaption = 315 / 15;  // 315 twips
}

// The three pictures sit at index 0..2, while immagine_ counts them 1..3.
ucButton::ucButton(QWidget* genitore) : QWidget(genitore), caption_(new QLabel(this)) {
  imgPB_[0] = QPixmap(":/risorse/pulsante_riposo.png");
  imgPB_[1] = QPixmap(":/risorse/pulsante_premuto.png");
  imgPB_[2] = QPixmap(":/risorse/pulsante_evidenziato.png");
  QFont f("Verdana");
  f.setPointSizeF(11.25);
  caption_->setFont(f);
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setAttribute(Qt::WA_TranslucentBackground);
  caption_->setStyleSheet("QLabel { color: rgb(255,255,255); background: transparent; }"
                          "QLabel:disabled { color: rgb(150,160,185); }");
  caption_->setFixedHeight(AltezzaCaption);
  // The label covers the middle of the control, so its mouse events are routed through eventFilter
  // to get the caption's own reactions.
  caption_->installEventFilter(this);
  caption_->setMouseTracking(true);
  // Tracking on both widgets delivers moves with no button held, which is how hover is shown.
  setMouseTracking(true);
  MostraRiposo();
}

void ucButton::setCaption(const QString& testo) { caption_->setText(testo); }
QString ucButton::Caption() const { return caption_->text(); }

void ucButton::MettiAPosto() {
  if (!riposo_) MostraRiposo();
}

void ucButton::MostraPremuto() { Mostra(2, false); }
void ucButton::MostraEvidenziato() { Mostra(3, false); }
void ucButton::MostraRiposo() { Mostra(1, true); }

// riposo_ is updated on every call, but a repaint is asked for only when the picture number
// changes.
void ucButton::Mostra(int immagine, bool riposo) {
  riposo_ = riposo;
  if (immagine_ == immagine) return;
  immagine_ = immagine;
  update();
}

void ucButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Maps picture number 1..3 to imgPB_[0..2].
  p.drawPixmap(0, 0, imgPB_[immagine_ - 1]);
}

void ucButton::resizeEvent(QResizeEvent*) {
  // Centres the caption vertically: at a height of 46 it sits at y = (46 - 21) / 2 = 12.
  caption_->setGeometry(0, (height() - caption_->height()) / 2, width(), caption_->height());
}

// A press on the free area changes no picture; only a later move does.
void ucButton::mousePressEvent(QMouseEvent*) {}

void ucButton::mouseMoveEvent(QMouseEvent* e) {
  if (!isEnabled()) return;
  if (e->buttons() & Qt::LeftButton)
    MostraPremuto();
  else
    MostraEvidenziato();
}

void ucButton::mouseReleaseEvent(QMouseEvent* e) {
  MostraRiposo();
  // The release reaches the widget that got the press, so a release outside rect() only resets the
  // picture.
  if (isEnabled() && rect().contains(e->position().toPoint())) emit Click();
}

void ucButton::changeEvent(QEvent* e) {
  // Disabling resets the picture, so a button disabled while pressed or hovered shows rest.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) MostraRiposo();
  QWidget::changeEvent(e);
}

bool ucButton::eventFilter(QObject* oggetto, QEvent* evento) {
  if (oggetto != caption_) return QWidget::eventFilter(oggetto, evento);
  if (!isEnabled()) return QWidget::eventFilter(oggetto, evento);
  switch (evento->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(evento)->button() == Qt::LeftButton)
        MostraPremuto();
      else
        MostraEvidenziato();
      // Returning true consumes the event, so the control's own mouse handlers do not also react
      // to it.
      return true;
    case QEvent::MouseMove:
      MostraEvidenziato();
      return true;
    case QEvent::MouseButtonRelease: {
      MostraRiposo();
      auto* m = static_cast<QMouseEvent*>(evento);
      // The position is in label coordinates, so it is checked against the label's own rect.
      if (caption_->rect().contains(m->position().toPoint())) emit Click();
      return true;
    }
    default:
      return QWidget::eventFilter(oggetto, evento);
  }
}
