/*
 * Builds the chart's help dialog from the Voci table, one row of picture, short cut and
 * description per entry, with every position given in twips and turned into pixels by Twip.
 * MostraGraficoHelp keeps a single dialog alive through a QPointer, moves it under the chart that
 * asks for it and runs it modally. An event filter on the dialog and its button turns Esc into
 * Form_KeyUp(27), which accepts.
 */
#include "ui/dlgGraficoHelp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>

#include "ui/Form1.h"
#include "ui/frmGrafico.h"

namespace {

// The window's outer size in twips. The constructor takes off CorniceLarghezza and CorniceAltezza
// to get the area it lays out.
constexpr int LarghezzaEsterna = 10950, AltezzaEsterna = 8490;

// alto is the row's top in twips. The entries must stay in rising order of alto, because each
// row's height is the gap to the next row.
struct VoceHelp {
  const char* pulsante;  // the picture's button, nullptr for none
  const char* suggerimento;
  const char* shortCut;
  const char* descrizione;
  int alto;
};

const VoceHelp Voci[] = {
    {"chkGriglia", nullptr, "F1", "Visualizza/Nasconde griglia orizzontale", 570},
    {"chkGrigliaV", nullptr, "F2", "Visualizza/Nasconde griglia verticale", 990},
    {"chkLine", nullptr, "F3", "Visualizza il grafico a linee o barre", 1410},
    {"chkCandle", nullptr, "F4", "Nella modalità di visualizzazione a barre, visualizza barre o candlestick", 1830},
    {"chkRestringi", nullptr, "F5",
     "Visualizza tutti i dati disponibili (in base al ticker/portafoglio principale) oppure solo l'ultima parte, "
     "circa un anno",
     2250},
    {"chkSignal", nullptr, "F6", "Visualizza dati dello strumento", 2670},
    {"chkVolume", nullptr, "F7", "Visualizza volume", 3090},
    {"chkSharpe", "Visualizza Dati Rendimento (F8)", "F8", "Visualizza i dati relativi ai rendimenti", 3510},
    {"pbHelp", "Istruzioni per l'uso", "Shift+H", "Visualizza questa schermata", 3930},
    {nullptr, nullptr, "Freccia Su/Giù", "Effettua uno zoom in/out fine sul grafico", 4650},
    {nullptr, nullptr, "Shift + Freccia Su/Giù", "Effettua uno zoom in/out sul grafico", 5040},
    {nullptr, nullptr, "Ctrl + Freccia Su/Giù", "Effettua uno zoom in/out molto accentuato", 5430},
    {nullptr, nullptr, "Freccia Destra/Sinistra", "Scorre il grafico lentamente verso destra/sinistra", 6015},
    {nullptr, nullptr, "Shift + Freccia Destra/Sinistra", "Scorre il grafico velocemente verso destra/sinistra", 6375},
    {nullptr, nullptr, "Ctrl + Freccia Destra/Sinistra", "Scorre il grafico molto velocemente verso destra/sinistra",
     6750},
    {nullptr, nullptr, "ESC", "Chiude la finestra grafica e ingenerale la finestra attiva", 7440},
};

// A plain-text, wrapping, top-left label placed in twips and owned by genitore, which deletes it.
QLabel* Testo(QWidget* genitore, const char* testo, int x, int y, int l, int a, bool grassetto = false,
             bool stretto = false) {
  auto* t = new QLabel(QString::fromUtf8(testo), genitore);
  t->setTextFormat(Qt::PlainText);
  t->setWordWrap(true);
  t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont f = t->font();
  f.setBold(grassetto);
  // The short cuts wrap in their narrow column: a condensed face keeps them to two lines a row.
  if (stretto) f.setStretch(QFont::Condensed);
  t->setFont(f);
  t->setGeometry(Twip(x), Twip(y), Twip(l), Twip(a));
  return t;
}

}  // namespace

dlgGraficoHelp::dlgGraficoHelp(QWidget* proprietario) : QDialog(proprietario) {
  setObjectName("dlgGraficoHelp");
  setWindowTitle("Help Grafico");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  Form1* principale = FinestraPrincipale();
  // Takes the main window's icon when there is one, else the application's.
  setWindowIcon(principale ? principale->windowIcon() : QApplication::windowIcon());
  const int larghezza = LarghezzaEsterna - CorniceLarghezza, altezza = AltezzaEsterna - CorniceAltezza;
  setFixedSize(Twip(larghezza), Twip(altezza));
  QFont carattere = font();
  carattere.setPointSizeF(8);
  setFont(carattere);

  Testo(this, "Pulsante", 540, 150, 800, 300, true);
  Testo(this, "Short Cut", 1380, 150, 1100, 300, true);
  Testo(this, "Descrizione", 2520, 150, 3000, 300, true);
  const size_t n = std::size(Voci);
  for (size_t i = 0; i < n; ++i) {
    const VoceHelp& v = Voci[i];
    // Each row reaches down to the next one; a long description wraps inside it.
    const int fino = i + 1 < n ? Voci[i + 1].alto : 7440 + 375;
    const int a = std::max(375, fino - v.alto);
    Riga r{nullptr, nullptr, nullptr};
    if (v.pulsante) {
      r.Immagine = new QLabel(this);
      r.Immagine->setObjectName(v.pulsante);
      r.Immagine->setPixmap(ImmaginePulsanteGrafico(v.pulsante).pixmap(QSize(19, 19)));
      r.Immagine->setAlignment(Qt::AlignCenter);
      r.Immagine->setFrameShape(QFrame::Panel);
      r.Immagine->setFrameShadow(QFrame::Raised);
      if (v.suggerimento) r.Immagine->setToolTip(QString::fromUtf8(v.suggerimento));
      r.Immagine->setGeometry(Twip(720), Twip(v.alto), Twip(375), Twip(375));
    }
    // The text of a row with a picture starts 90 twips lower, beside the 375-twip picture.
    const int y = v.alto + (v.pulsante ? 90 : 0);
    r.ShortCut = Testo(this, v.shortCut, 1380, y, 1100, a, false, true);
    // The description runs from 2520 to 120 twips short of the right edge of the laid-out area.
    r.Descrizione = Testo(this, v.descrizione, 2520, y, larghezza - 2520 - 120, a, false);
    Righe.push_back(r);
  }
  pbChiudi = new QPushButton("Chiudi", this);
  pbChiudi->setObjectName("pbChiudi");
  pbChiudi->setGeometry(Twip(9210), Twip(7590), Twip(1215), Twip(375));
  connect(pbChiudi, &QPushButton::clicked, this, &QDialog::accept);
  // The filter goes on the button too, so that Esc is caught whichever of the two gets the key.
  installEventFilter(this);
  pbChiudi->installEventFilter(this);
}

// Only code 27 closes. accept() makes exec() return Accepted.
void dlgGraficoHelp::Form_KeyUp(int codiceTasto) {
  if (codiceTasto == 27) accept();
}

bool dlgGraficoHelp::eventFilter(QObject* oggetto, QEvent* e) {
  // The dialog sees Esc before its button; it closes when the key is released.
  bool rilasciato;
  // TastoEsc tells an Esc event apart and whether it is the release. Both the press and the
  // release are consumed, so the press never reaches QDialog's own Esc handling.
  if (TastoEsc(e, rilasciato)) {
    if (rilasciato) Form_KeyUp(27);
    return true;
  }
  return QDialog::eventFilter(oggetto, e);
}

void MostraGraficoHelp(QWidget* grafico) {
  // The QPointer turns null when the dialog is destroyed along with its owner, and the next call
  // then builds a new one.
  static QPointer<dlgGraficoHelp> unico;
  if (!unico) unico = new dlgGraficoHelp(grafico);
  // Owned by the chart that shows it: it stays over that chart and goes with it at the latest.
  else if (unico->parentWidget() != grafico) unico->setParent(grafico, unico->windowFlags());
  // The dialog is put at the same place on each call, and exec() blocks until it closes.
  unico->move(Twip(2760), Twip(3750));
  unico->exec();
}
