/*
 * Adapts the chart's navigation logic to Qt widgets: the window implements NavigazioneGrafico's
 * hooks by moving, showing and repainting the toolbar, the plot and the legend. The plot (Piano)
 * copies the persistent image to the screen and passes mouse events to the window in twips. The
 * legend box (RiquadroLegenda) lends its paint event's painter to CTelaLegenda only while it
 * draws. The window's paint step runs on the system's Expose of its window handle, watched by an
 * event filter installed on the first show. Activation runs Form_Activate, and both are followed
 * by the legend's repaint while the legend shows.
 */
#include "ui/frmGrafico.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <functional>

#include "services/mErrori.h"
#include "ui/Form1.h"
#include "ui/dlgGraficoHelp.h"
#include "ui/frmEsploraTITOLO.h"
#include "ui/mFinestre.h"

namespace {

// Every twip value from the navigation is divided by this to get pixels, and every pixel value is
// multiplied by it to get twips.
constexpr double TwipPerPixel = 15;
constexpr int AltezzaBarra = 400;  // the toolbar above the plot

// Passing the size keeps any embedded null bytes, and the bytes are read as UTF-8.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Rounds to the nearest pixel: AltezzaBarra's 400 twips give 400 / 15 = 26.67, so 27 pixels.
int Px(double twip) { return static_cast<int>(std::lround(twip / TwipPerPixel)); }

// Read once, when a window is built, and passed to the plot's canvas; 1.0 when there is no screen.
double RapportoSchermo() {
  const QScreen* schermo = QGuiApplication::primaryScreen();
  return schermo ? schermo->devicePixelRatio() : 1.0;
}

// The plot: shows the persistent image and hands the mouse to the window.
class Piano : public QWidget {
 public:
  explicit Piano(frmGrafico* f) : QWidget(f), f_(f) {
    setObjectName("Grafico");
    setMouseTracking(true);
    // The image covers the whole plot: nothing below it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QImage& immagine = f_->ImmagineGrafico().Immagine();
    const double r = f_->ImmagineGrafico().RapportoPixel();
    // The image's device pixels divided by its ratio give its logical size: a 1600 x 800 image at
    // ratio 2 covers 800 x 400 pixels of the plot.
    const QRectF area(0, 0, immagine.width() / r, immagine.height() / r);
    // Beyond the largest image a canvas holds, the plot shows its background.
    if (immagine.isNull() || area.width() < width() || area.height() < height())
      p.fillRect(rect(), QColor(234, 234, 234));
    if (!immagine.isNull()) p.drawImage(area, immagine);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Pixels become twips for the navigation: a pointer at x = 10.5 reaches Grafico_MouseMove as
    // 157.5.
    const QPointF punto = e->position();
    Protetto("Grafico_MouseMove", [&] { f_->Grafico_MouseMove(punto.x() * TwipPerPixel, punto.y() * TwipPerPixel); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Any button other than the left one, the middle included, reaches the navigation as 2.
    Protetto("Grafico_MouseDown", [&] { f_->Grafico_MouseDown(e->button() == Qt::LeftButton ? 1 : 2); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const QPointF punto = e->position();
    Protetto("Grafico_MouseUp", [&] {
      f_->Grafico_MouseUp(e->button() == Qt::LeftButton ? 1 : 2, punto.x() * TwipPerPixel, punto.y() * TwipPerPixel);
    });
  }

 private:
  frmGrafico* f_;
};

// The legend box: paints its lines in its own paint event; a click moves it to the next corner.
class RiquadroLegenda : public QWidget {
 public:
  explicit RiquadroLegenda(QWidget* piano, frmGrafico* f) : QWidget(piano), f_(f) {
    setObjectName("Legenda");
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The canvas draws only between these two Pittore calls. Once the painter is set back to
    // nullptr, drawing calls made outside a paint event return without drawing, while measuring
    // still works.
    CTelaLegenda& tela = f_->TelaDellaLegenda();
    tela.Pittore(&p, width(), height());
    Protetto("Legenda_Paint", [&] { f_->DisegnaLegenda(tela); });
    tela.Pittore(nullptr, width(), height());
  }
  // The box takes its own presses and moves, so the plot does not see them.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    // Acts only when the left-button release falls inside the box, so a press on the box that is
    // released outside it does not move the legend.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      Protetto("Legenda_Click", [&] { f_->Legenda_Click(); });
  }

 private:
  frmGrafico* f_;
};

// No focus, so key presses go to the window's key tables. Place and size are given in the layout's
// twips: a 375-twip square 30 twips from the top.
QToolButton* PulsanteSpunta(QWidget* genitore, const char* nome, int x, const char* suggerimento) {
  auto* b = new QToolButton(genitore);
  b->setObjectName(nome);
  b->setCheckable(true);
  b->setIcon(ImmaginePulsanteGrafico(nome));
  b->setIconSize(QSize(19, 19));
  b->setToolTip(QString::fromUtf8(suggerimento));
  b->setFocusPolicy(Qt::NoFocus);
  Posiziona(b, x, 30, 375, 375);
  return b;
}

// A read-only box for a date, also without focus, whose text only MostraDate sets.
QLineEdit* CasellaData(QWidget* genitore, const char* nome, int x, const QFont& carattere) {
  auto* t = new QLineEdit(genitore);
  t->setObjectName(nome);
  t->setReadOnly(true);
  t->setFocusPolicy(Qt::NoFocus);
  t->setFont(carattere);
  Posiziona(t, x, 60, 1125, 315);
  return t;
}

// ---- pictures of the toolbar ----

QPixmap Tavola(const std::function<void(QPainter&)>& disegno) {
  // 40 x 40 device pixels, scaled by 2, so every picture is drawn on a 20 x 20 grid. The device
  // pixel ratio of 2 set before the icon is made gives it that logical size.
  QPixmap p(40, 40);
  p.fill(Qt::transparent);
  QPainter d(&p);
  d.setRenderHint(QPainter::Antialiasing);
  d.scale(2, 2);
  disegno(d);
  d.end();
  return p;
}

// Splits the packed colour into its red, green and blue parts with RossoDi, VerdeDi and BluDi.
QColor Colore(uint32_t c) { return QColor(static_cast<int>(RossoDi(c)), static_cast<int>(VerdeDi(c)), static_cast<int>(BluDi(c))); }

// Smoothed and hinted to the pixel grid whatever the machine's font settings prefer: at 7 points a
// minus, a plus's upright or a comma's tail left to chance can vanish.
QFont CarattereLegenda() {
  QFont f("Verdana");
  f.setPointSizeF(7);
  f.setBold(false);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

const QColor Inchiostro(40, 40, 40), Blu(0, 85, 221), Rosso(240, 0, 0), Verde(0, 140, 60);

}  // namespace

QIcon ImmaginePulsanteGrafico(const std::string& nome) {
  QPixmap p;
  if (nome == "chkGriglia") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Inchiostro, 1.2, Qt::DotLine));
      for (int y = 4; y <= 16; y += 4) d.drawLine(QPointF(2, y), QPointF(18, y));
    });
  } else if (nome == "chkGrigliaV") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Inchiostro, 1.2, Qt::DashDotDotLine));
      for (int x = 4; x <= 16; x += 4) d.drawLine(QPointF(x, 2), QPointF(x, 18));
    });
  } else if (nome == "chkLine") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Blu, 1.8));
      d.drawPolyline(QPolygonF({QPointF(2, 15), QPointF(7, 9), QPointF(11, 12), QPointF(18, 4)}));
    });
  } else if (nome == "chkCandle") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Inchiostro, 1.2));
      d.drawLine(QPointF(6, 2), QPointF(6, 17));
      d.drawLine(QPointF(14, 4), QPointF(14, 18));
      d.setBrush(Qt::white);
      d.drawRect(QRectF(4, 5, 4, 8));
      d.setBrush(Inchiostro);
      d.drawRect(QRectF(12, 7, 4, 7));
    });
  } else if (nome == "chkRestringi") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Inchiostro, 1.6));
      d.drawLine(QPointF(2, 10), QPointF(18, 10));
      d.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(2, 10), QPointF(6, 14)}));
      d.drawPolyline(QPolygonF({QPointF(14, 6), QPointF(18, 10), QPointF(14, 14)}));
    });
  } else if (nome == "chkSignal") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Inchiostro, 1));
      d.setBrush(Qt::white);
      d.drawRect(QRectF(2.5, 3.5, 15, 13));
      d.setBrush(QColor(170, 190, 230));
      d.drawRect(QRectF(2.5, 3.5, 15, 3));
      for (double y = 9.5; y <= 14.5; y += 2.5) d.drawLine(QPointF(4, y), QPointF(16, y));
    });
  } else if (nome == "chkVolume") {
    p = Tavola([](QPainter& d) {
      d.setPen(Qt::NoPen);
      d.setBrush(Rosso);
      const double alti[] = {7, 12, 5, 15};
      for (int i = 0; i < 4; ++i) d.drawRect(QRectF(2 + i * 4.2, 18 - alti[i], 3, alti[i]));
    });
  } else if (nome == "chkSharpe") {
    p = Tavola([](QPainter& d) {
      d.setPen(QPen(Verde, 1.6));
      d.drawLine(QPointF(4, 16), QPointF(16, 4));
      d.setBrush(Qt::NoBrush);
      d.drawEllipse(QPointF(6, 6), 2.5, 2.5);
      d.drawEllipse(QPointF(14, 14), 2.5, 2.5);
    });
  } else if (nome == "pbHelp") {
    p = Tavola([](QPainter& d) {
      d.setPen(Qt::NoPen);
      d.setBrush(Blu);
      d.drawEllipse(QRectF(1.5, 1.5, 17, 17));
      QFont f("DejaVu Sans");
      f.setPixelSize(13);
      f.setBold(true);
      d.setFont(f);
      d.setPen(Qt::white);
      d.drawText(QRectF(1.5, 1.5, 17, 17), Qt::AlignCenter, "?");
    });
  }
  // An unknown name leaves p null, and the answer is then an empty icon rather than a blank
  // picture.
  if (p.isNull()) return QIcon();
  p.setDevicePixelRatio(2);
  return QIcon(p);
}

QString TitoloFinestra(const std::string& testo) {
  QString t = Q(testo);
  // Qt treats "[*]" in a title as the modified-state placeholder, while "[*][*]" shows as a
  // literal "[*]". So "A [*] B" becomes "A [*][*] B" and shows as written.
  t.replace("[*]", "[*][*]");
  return t;
}

int CodiceTastoGrafico(int tasto, Qt::KeyboardModifiers modificatori) {
  const bool tastierino = modificatori & Qt::KeypadModifier;
  switch (tasto) {
    case Qt::Key_Escape: return NavigazioneGrafico::TastoEsc;
    case Qt::Key_Delete: return NavigazioneGrafico::TastoCanc;
    case Qt::Key_Home: return NavigazioneGrafico::TastoInizio;
    case Qt::Key_End: return NavigazioneGrafico::TastoFine;
    case Qt::Key_Left: return NavigazioneGrafico::TastoSinistra;
    case Qt::Key_Up: return NavigazioneGrafico::TastoSu;
    case Qt::Key_Right: return NavigazioneGrafico::TastoDestra;
    case Qt::Key_Down: return NavigazioneGrafico::TastoGiu;
    // Plus and minus count only from the numeric keypad; the same keys on the main keyboard give
    // 0.
    case Qt::Key_Plus: return tastierino ? NavigazioneGrafico::TastoPiu : 0;
    case Qt::Key_Minus: return tastierino ? NavigazioneGrafico::TastoMeno : 0;
    default: break;
  }
  // The function keys are consecutive in Qt and in the tables: F5 gives TastoF1 + 4.
  if (tasto >= Qt::Key_F1 && tasto <= Qt::Key_F12) return NavigazioneGrafico::TastoF1 + (tasto - Qt::Key_F1);
  // Qt's codes for the letters equal their upper-case ASCII codes: A is 65.
  if (tasto >= Qt::Key_A && tasto <= Qt::Key_Z) return tasto;  // letters keep their upper-case codes
  return 0;
}

int MaiuscoleGrafico(Qt::KeyboardModifiers m) {
  // The bits combine, so Shift and Ctrl held together give Shift | Ctrl.
  return (m & Qt::ShiftModifier ? NavigazioneGrafico::Shift : 0) | (m & Qt::ControlModifier ? NavigazioneGrafico::Ctrl : 0) |
         (m & Qt::AltModifier ? NavigazioneGrafico::Alt : 0);
}

bool TastoEsc(QEvent* e, bool& rilasciato) {
  // Cleared first, so a caller that gets false, or a press, never sees a stale true.
  rilasciato = false;
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  if (k->key() != Qt::Key_Escape) return false;
  // An auto-repeat release still returns true, so the control never gets Esc, but it does not
  // count as released.
  rilasciato = e->type() == QEvent::KeyRelease && !k->isAutoRepeat();
  return true;
}

// ---- the legend's canvas ----

CTelaLegenda::CTelaLegenda(const QFont& carattere) : carattere_(carattere), metrica_(carattere) {}

void CTelaLegenda::Pittore(QPainter* pittore, int larghezzaPixel, int altezzaPixel) {
  pittore_ = pittore;
  // Kept in twips, as CTela's sizes are: a box 100 pixels wide gives Larghezza() 1500.
  larghezza_ = larghezzaPixel * TwipPerPixel;
  altezza_ = altezzaPixel * TwipPerPixel;
  if (pittore_) pittore_->setFont(carattere_);
}

void CTelaLegenda::Pulisci(uint32_t colore) {
  // Covers the whole box, converted back to pixels.
  if (pittore_) pittore_->fillRect(QRectF(0, 0, larghezza_ / TwipPerPixel, altezza_ / TwipPerPixel), Colore(colore));
}

void CTelaLegenda::Linea(double x1, double y1, double x2, double y2, uint32_t colore, StileLinea stile) {
  if (!pittore_) return;
  const Qt::PenStyle s = stile == StileLinea::Punteggiata        ? Qt::DotLine
                         : stile == StileLinea::TrattoPuntoPunto ? Qt::DashDotDotLine
                                                                 : Qt::SolidLine;
  // Width 0 is Qt's cosmetic pen: one pixel wide whatever the scale.
  pittore_->setPen(QPen(Colore(colore), 0, s));
  pittore_->drawLine(QPointF(x1, y1) / TwipPerPixel, QPointF(x2, y2) / TwipPerPixel);
}

void CTelaLegenda::Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) {
  if (!pittore_) return;
  // Normalizing lets the corners come in any order, for example x2 left of x1.
  const QRectF r = QRectF(QPointF(x1, y1) / TwipPerPixel, QPointF(x2, y2) / TwipPerPixel).normalized();
  if (pieno) {
    pittore_->fillRect(r, Colore(colore));
  } else {
    pittore_->setPen(QPen(Colore(colore), 0));
    pittore_->setBrush(Qt::NoBrush);
    pittore_->drawRect(r);
  }
}

void CTelaLegenda::Testo(double x, double y, const std::string& testo, uint32_t colore) {
  if (!pittore_) return;
  pittore_->setPen(Colore(colore));
  // The navigation gives the top of the text; Qt draws from the baseline, so the font's ascent is
  // added.
  pittore_->drawText(QPointF(x / TwipPerPixel, y / TwipPerPixel + metrica_.ascent()), Q(testo));
}

double CTelaLegenda::LarghezzaTesto(const std::string& testo) {
  // Uses only the font metrics, so it works outside a paint event, when no painter is set; pixels
  // times 15 give twips.
  return metrica_.horizontalAdvance(Q(testo)) * TwipPerPixel;
}

double CTelaLegenda::AltezzaTesto(const std::string&) { return metrica_.height() * TwipPerPixel; }

// ---- the window ----

frmGrafico::frmGrafico(QWidget* genitore)
    : QWidget(genitore, Qt::Window),
      tela_(RapportoSchermo()),
      telaLegenda_(CarattereLegenda()) {
  setObjectName("frmGrafico");
  // Only the window takes the focus; every control sets NoFocus, so each key reaches keyPressEvent
  // here.
  setFocusPolicy(Qt::StrongFocus);
  Form1* principale = FinestraPrincipale();
  setWindowIcon(principale ? principale->windowIcon() : QApplication::windowIcon());
  move(Twip(60), Twip(450));
  // The layout's outer sizes include the frame, so resizing to them minus CorniceLarghezza x
  // CorniceAltezza gives the designed outer size.
  resize(Twip(12120 - CorniceLarghezza), Twip(6105 - CorniceAltezza));

  chkGriglia = PulsanteSpunta(this, "chkGriglia", 60, "Griglia orizzontale (F1)");
  chkGrigliaV = PulsanteSpunta(this, "chkGrigliaV", 480, "Griglia verticale (F2)");
  chkLine = PulsanteSpunta(this, "chkLine", 900, "Linee o barre (F3)");
  chkCandle = PulsanteSpunta(this, "chkCandle", 1320, "Visualizza candlestick (F4)");
  chkRestringi = PulsanteSpunta(this, "chkRestringi", 1740, "Visualizza tutto (F5)");
  chkSignal = PulsanteSpunta(this, "chkSignal", 2160, "Visualizza dati (F6)");
  chkVolume = PulsanteSpunta(this, "chkVolume", 2580, "Visualizza Volume (F7)");
  pbHelp = new QPushButton(this);
  pbHelp->setObjectName("pbHelp");
  pbHelp->setIcon(ImmaginePulsanteGrafico("pbHelp"));
  pbHelp->setIconSize(QSize(19, 19));
  pbHelp->setToolTip("Istruzioni per l'uso (Shift + H)");
  pbHelp->setFocusPolicy(Qt::NoFocus);
  Posiziona(pbHelp, 3030, 30, 375, 375);

  QFont piccolo("Verdana");
  piccolo.setPointSizeF(7);
  LData = new QLabel("Data", this);
  LData->setObjectName("LData");
  LData->setFont(piccolo);
  LData->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Posiziona(LData, 3540, 120, 435, 195);
  TDataDa = CasellaData(this, "TDataDa", 3990, piccolo);
  TDataA = CasellaData(this, "TDataA", 5130, piccolo);
  QFont informazioni("Verdana");
  informazioni.setPointSizeF(8.25);
  LInfo = new QLabel("Utilizzare i tasti cursore per muoversi all'interno del grafico", this);
  LInfo->setObjectName("LInfo");
  LInfo->setFont(informazioni);
  Posiziona(LInfo, 6540, 120, 5175, 195);

  Grafico = new Piano(this);
  // The legend is a child of the plot, so its place is relative to the plot, and it starts hidden
  // until MostraLegenda shows it.
  Legenda = new RiquadroLegenda(Grafico, this);
  Legenda->hide();
  // The plot sits under the 400-twip toolbar, and its height is clamped at 0 when the window is
  // shorter than the toolbar.
  Grafico->setGeometry(0, Twip(AltezzaBarra), width(), std::max(0, height() - Twip(AltezzaBarra)));

  const std::pair<QAbstractButton*, PulsanteGrafico> pulsanti[] = {
      {chkGriglia, PulsanteGrafico::chkGriglia},     {chkGrigliaV, PulsanteGrafico::chkGrigliaV},
      {chkLine, PulsanteGrafico::chkLine},           {chkCandle, PulsanteGrafico::chkCandle},
      {chkRestringi, PulsanteGrafico::chkRestringi}, {chkSignal, PulsanteGrafico::chkSignal},
      {chkVolume, PulsanteGrafico::chkVolume},       {pbHelp, PulsanteGrafico::pbHelp},
  };
  // A button acts when the left mouse button is released over it (Qt clicks on no other button).
  for (const auto& [b, p] : pulsanti) {
    // Copied so that each lambda captures its own button's value.
    const PulsanteGrafico quale = p;
    connect(b, &QAbstractButton::clicked, this, [this, quale] {
      Protetto("Pulsante_MouseUp", [&] { Pulsante_MouseUp(quale, 1); });
    });
  }
}

// The plot and the legend paint from this window's canvases: they go before the canvases do.
frmGrafico::~frmGrafico() { delete Grafico; }

// Both calls pass the plot's canvas and the off-screen copy to the free functions of the same
// name.
void frmGrafico::SaveBitBlt() { ::SaveBitBlt(tela_, copia_); }

void frmGrafico::LoadBitBlt() { ::LoadBitBlt(tela_, copia_); }

// An empty QImage frees the copy; PicSaveScreen is null again afterwards.
void frmGrafico::RilasciaCopia() { copia_ = QImage(); }

// Only schedules a repaint: the plot's paint event then copies the changed image.
void frmGrafico::ImmagineCambiata() { Grafico->update(); }

void frmGrafico::MostraTitolo() { setWindowTitle(TitoloFinestra(Caption)); }

void frmGrafico::MostraDate() {
  TDataDa->setText(Q(TestoDataDa));
  TDataA->setText(Q(TestoDataA));
}

void frmGrafico::MostraPulsanti() {
  const PulsantiGrafico& p = Pulsanti;
  chkGriglia->setChecked(p.chkGriglia);
  chkGrigliaV->setChecked(p.chkGrigliaV);
  chkLine->setChecked(p.chkLine);
  chkCandle->setChecked(p.chkCandle);
  chkRestringi->setChecked(p.chkRestringi);
  chkSignal->setChecked(p.chkSignal);
  chkVolume->setChecked(p.chkVolume);
  chkLine->setEnabled(p.chkLineAbilitato);
  chkCandle->setEnabled(p.chkCandleAbilitato);
  chkRestringi->setEnabled(p.chkRestringiAbilitato);
  chkVolume->setEnabled(p.chkVolumeAbilitato);
}

void frmGrafico::DimensionaGrafico() {
  // With a window 400 pixels high, the plot starts at pixel 27 and is 373 high. The canvas then
  // takes the plot's new pixel size.
  Grafico->setGeometry(0, Twip(AltezzaBarra), width(), std::max(0, height() - Twip(AltezzaBarra)));
  tela_.Dimensiona(Grafico->width(), Grafico->height());
}

void frmGrafico::MostraLegenda(bool visibile) { Legenda->setVisible(visibile); }

void frmGrafico::MettiLegenda(const RiquadroTwip& r) {
  // Twips become pixels, and negative sizes are clamped: a width of 3000 twips gives 200 pixels.
  Legenda->setGeometry(Px(r.sinistra), Px(r.alto), std::max(0, Px(r.larghezza)), std::max(0, Px(r.altezza)));
  Legenda->update();
}

void frmGrafico::RidisegnaLegenda() { Legenda->update(); }

void frmGrafico::Chiudi() { close(); }

// Opens the modal bar list over this window with the loaded security; it returns when the list
// closes.
void frmGrafico::MostraElenco() { MostraEsploraTITOLO(this, s.Titolo); }

void frmGrafico::MostraHelp() { MostraGraficoHelp(this); }

bool frmGrafico::event(QEvent* e) {
  // An activation that arrives after the window was closed belongs to no showing. Its drawing pass
  // comes after the exposure of a window uncovered by the one that closed, so the legend's repaint
  // follows it too.
  if (e->type() == QEvent::WindowActivate && isVisible()) {
    Protetto("Form_Activate", [&] { Form_Activate(); });
    if (Legenda->isVisible()) Protetto("Legenda_Paint", [&] { Legenda_Paint(); });
  }
  // The base handler still runs for every event, activation included.
  return QWidget::event(e);
}

bool frmGrafico::eventFilter(QObject* oggetto, QEvent* e) {
  // The system exposing the window (shown, uncovered, restored, resized) is the paint step, and
  // it exposes the legend too, whose repaint draws the cross-hair again over the plot.
  if (oggetto == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed()) {
    Protetto("Form_Paint", [&] { Form_Paint(); });
    if (Legenda->isVisible()) Protetto("Legenda_Paint", [&] { Legenda_Paint(); });
  }
  // The Expose event continues to the window handle's normal handling.
  return QWidget::eventFilter(oggetto, e);
}

void frmGrafico::keyPressEvent(QKeyEvent* e) {
  // Every press reaches Form_KeyDown, even one whose code is 0; accepting it keeps it from going
  // further.
  const int codice = CodiceTastoGrafico(e->key(), e->modifiers());
  const int maiuscole = MaiuscoleGrafico(e->modifiers());
  Protetto("Form_KeyDown", [&] { Form_KeyDown(codice, maiuscole); });
  e->accept();
}

void frmGrafico::keyReleaseEvent(QKeyEvent* e) {
  // Accepted before the auto-repeat check, so repeats are neither passed on nor treated as key-up.
  e->accept();
  if (e->isAutoRepeat()) return;
  const int codice = CodiceTastoGrafico(e->key(), e->modifiers());
  const int maiuscole = MaiuscoleGrafico(e->modifiers());
  Protetto("Form_KeyUp", [&] { Form_KeyUp(codice, maiuscole); });
}

void frmGrafico::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The base handler runs first, so width() and height() are already the new size when Form_Resize
  // reads them.
  Form_Resize();
}

void frmGrafico::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The window handle exists only once the window has been shown; the flag installs the Expose
  // filter once per window, however often it is shown again.
  if (!esposizioneOsservata_ && windowHandle()) {
    windowHandle()->installEventFilter(this);
    esposizioneOsservata_ = true;
  }
}

void frmGrafico::closeEvent(QCloseEvent* e) {
  // Form_Unload runs before the base handler accepts the close. Windows opened by MostraGrafico
  // are then deleted, because they set WA_DeleteOnClose.
  Form_Unload();
  QWidget::closeEvent(e);
}

frmGrafico* MostraGrafico(std::shared_ptr<CMSTitolo> titolo) {
  // A null security, or one with no bars, opens nothing.
  if (!titolo || titolo->BarCount() < 1) return nullptr;
  auto* f = new frmGrafico();
  // The window is given no owner and is deleted when it closes, so the caller must not keep the
  // pointer past the close.
  f->setAttribute(Qt::WA_DeleteOnClose);
  f->CaricaTitolo(std::move(titolo));
  f->FaiTitleForm();
  f->show();
  // Raised and activated so that a new chart comes in front of the window that asked for it.
  f->raise();
  f->activateWindow();
  return f;
}

frmGrafico* ApriGrafico(const std::string& cartella, const std::string& simbolo) {
  CMetastock ms;
  std::shared_ptr<CMSTitolo> titolo;
  // The checks stop at the first failure: if the master cannot be opened, ApriTitoloSymbolo is
  // never called.
  if (!ms.ApriMaster(cartella) || !ms.ApriTitoloSymbolo(simbolo, titolo, BarreGrafico)) return nullptr;
  return MostraGrafico(std::move(titolo));
}
