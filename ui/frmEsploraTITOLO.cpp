#include "ui/frmEsploraTITOLO.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <cstdio>

#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "ui/Form1.h"
#include "ui/frmGrafico.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mMirinoGrafico.h"
#include "ui/mFinestre.h"

namespace {

constexpr int LarghezzaEsterna = 8820, AltezzaEsterna = 6720;
constexpr int AltezzaMinima = 2000;  // outer height, twips

struct Colonna {
  const char* intestazione;
  int larghezza;  // twips
};
const Colonna Colonne[] = {{"Data", 1300}, {"Open", 1000}, {"High", 1000}, {"Low", 1000},
                           {"Close", 1000}, {"Vol", 1000},  {"O.I.", 1000}};

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The date as the system's short date writes it: dd/mm/yyyy.
std::string TestoData(const std::chrono::year_month_day& d) {
  char t[32];
  std::snprintf(t, sizeof t, "%02u/%02u/%04d", static_cast<unsigned>(d.day()), static_cast<unsigned>(d.month()),
                static_cast<int>(d.year()));
  return t;
}

// The text without its tabs, then without the spaces at its two ends.
std::string SenzaTabulazioni(const std::string& testo) {
  std::string t;
  for (char c : testo)
    if (c != '\t') t += c;
  const size_t inizio = t.find_first_not_of(' ');
  if (inizio == std::string::npos) return {};
  return t.substr(inizio, t.find_last_not_of(' ') - inizio + 1);
}

}  // namespace

// ---- ModelloBarre ----

void ModelloBarre::Imposta(std::shared_ptr<CMSTitolo> titolo) {
  beginResetModel();
  titolo_ = std::move(titolo);
  righe_ = titolo_ ? std::max(titolo_->BarCount(), 0) : 0;
  endResetModel();
}

int ModelloBarre::rowCount(const QModelIndex& genitore) const { return genitore.isValid() ? 0 : righe_; }

int ModelloBarre::columnCount(const QModelIndex& genitore) const {
  return genitore.isValid() ? 0 : static_cast<int>(std::size(Colonne));
}

std::string ModelloBarre::Testo(const CMSData& b, int colonna) {
  switch (colonna) {
    case 0: return DataBreve(b.pData);
    case 1: return TestoNumero(b.pOpen);
    case 2: return TestoNumero(b.pHigh);
    case 3: return TestoNumero(b.pLow);
    case 4: return TestoNumero(b.pClose);
    case 5: return TestoFormato0(b.pVolume);
    case 6: return TestoNumero(b.pOI);
    default: return {};
  }
}

QVariant ModelloBarre::data(const QModelIndex& indice, int ruolo) const {
  if (!titolo_ || !indice.isValid() || indice.row() >= righe_) return {};
  if (ruolo == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  if (ruolo != Qt::DisplayRole) return {};
  int32_t n = indice.row() + 1;
  return Q(Testo(titolo_->Bar(n), indice.column()));
}

QVariant ModelloBarre::headerData(int sezione, Qt::Orientation orientamento, int ruolo) const {
  if (orientamento != Qt::Horizontal || sezione < 0 || sezione >= static_cast<int>(std::size(Colonne))) return {};
  if (ruolo == Qt::DisplayRole) return QString(Colonne[sezione].intestazione);
  if (ruolo == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

// ---- frmEsploraTITOLO ----

frmEsploraTITOLO::frmEsploraTITOLO(QWidget* proprietario) : QDialog(proprietario) {
  setObjectName("frmEsploraTITOLO");
  setWindowTitle("Titolo");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
  setModal(true);
  resize(Twip(LarghezzaEsterna - CorniceLarghezza), Twip(AltezzaEsterna - CorniceAltezza));

  Label1 = new QLabel("Barre", this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label1->setGeometry(Twip(0), Twip(60), Twip(780), Twip(240));
  TBarre = new QLineEdit(this);
  TBarre->setObjectName("TBarre");
  TBarre->setAlignment(Qt::AlignCenter);
  TBarre->setReadOnly(true);
  TBarre->setFocusPolicy(Qt::NoFocus);
  TBarre->setGeometry(Twip(810), Twip(30), Twip(825), Twip(300));
  LTit = new QLabel(this);
  LTit->setObjectName("LTit");
  // Plain text without a buddy: the caption shows as written, an "&" included.
  LTit->setTextFormat(Qt::PlainText);
  QFont titolo("Palatino Linotype");
  titolo.setPointSizeF(9.75);
  titolo.setBold(true);
  titolo.setItalic(true);
  LTit->setFont(titolo);
  LTit->setGeometry(Twip(1800), Twip(30), Twip(11550), Twip(330));
  LVElenco = new QTableView(this);
  LVElenco->setObjectName("LVElenco");
  LVElenco->setGeometry(Twip(60), Twip(390), Twip(8685), Twip(5475));
  for (QObject* o : {static_cast<QObject*>(this), static_cast<QObject*>(TBarre), static_cast<QObject*>(LVElenco)})
    o->installEventFilter(this);
  Form_Load();
}

void frmEsploraTITOLO::Form_Load() {
  Form1* principale = FinestraPrincipale();
  setWindowIcon(principale ? principale->windowIcon() : QApplication::windowIcon());
  Elenco = new ModelloBarre(this);
  LVElenco->setModel(Elenco);
  LVElenco->setSelectionBehavior(QAbstractItemView::SelectRows);
  LVElenco->setSelectionMode(QAbstractItemView::SingleSelection);
  LVElenco->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LVElenco->setShowGrid(false);
  LVElenco->setWordWrap(false);
  LVElenco->verticalHeader()->hide();
  // Rows of one height: the view never measures them, whatever the number of bars.
  LVElenco->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  LVElenco->verticalHeader()->setDefaultSectionSize(LVElenco->fontMetrics().height() + 4);
  QHeaderView* intestazioni = LVElenco->horizontalHeader();
  intestazioni->setHighlightSections(false);
  intestazioni->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  AdattaColonne();
}

void frmEsploraTITOLO::AdattaColonne() {
  // Each column as designed, grown to the widest text it holds: no number shows cut. The widest
  // text of each column is found with the quick measure, so that a long list is measured quickly,
  // and then measured as the view draws it.
  const int colonne = static_cast<int>(std::size(Colonne));
  const QFontMetrics misura = LVElenco->fontMetrics();
  const MisuraVeloce veloce(misura);
  std::vector<int> larghe(static_cast<size_t>(colonne), 0);
  std::vector<int32_t> riga(static_cast<size_t>(colonne), -1);
  if (CT)
    for (int32_t n = 1; n <= Elenco->rowCount(); ++n) {
      int32_t posizione = n;
      const CMSData& b = CT->Bar(posizione);
      for (int c = 0; c < colonne; ++c) {
        const int l = veloce(ModelloBarre::Testo(b, c));
        if (l > larghe[static_cast<size_t>(c)]) larghe[static_cast<size_t>(c)] = l, riga[static_cast<size_t>(c)] = n - 1;
      }
    }
  QHeaderView* intestazioni = LVElenco->horizontalHeader();
  for (int c = 0; c < colonne; ++c) {
    int l = Twip(Colonne[c].larghezza);
    if (const int32_t r = riga[static_cast<size_t>(c)]; r >= 0) {
      const QModelIndex i = Elenco->index(r, c);
      // The drawn width of the widest text, and what the quick measure found beyond it.
      const int disegnata = misura.horizontalAdvance(i.data().toString());
      l = std::max(l, LVElenco->sizeHintForIndex(i).width() + std::max(0, larghe[static_cast<size_t>(c)] - disegnata));
    }
    intestazioni->resizeSection(c, l);
  }
}

void frmEsploraTITOLO::Form_Activate() {
  if (caricato_) return;
  caricato_ = true;
  RicaricaElenco();
}

void frmEsploraTITOLO::RicaricaElenco() {
  testoTitolo_ = CT ? CT->sTicker + " - " + CT->sNome : std::string(" - ");
  Elenco->Imposta(CT);
  AdattaColonne();
  Bip();
  const int32_t righe = Elenco->rowCount();
  TBarre->setText(QString::number(righe));
  if (righe > 0) LVElenco->scrollToTop();
  std::string ultima = TestoData(DataNulla()), prima = ultima;
  if (righe > 0) {
    int32_t n = righe;
    ultima = DataBreve(CT->Bar(n).pData);
    n = 1;
    prima = DataBreve(CT->Bar(n).pData);
  }
  const std::string didascalia = SenzaTabulazioni(testoTitolo_) + "   " + ultima + " - " + prima;
  setWindowTitle(TitoloFinestra(didascalia));
  LTit->setText(Q(didascalia));
}

void frmEsploraTITOLO::Form_Resize() {
  if (isMinimized()) return;
  // The layout's sizes are outer sizes: the frame is added to the client area's.
  int esterna = height() + Twip(CorniceAltezza);
  if (esterna < Twip(AltezzaMinima)) {
    resize(width(), Twip(AltezzaMinima - CorniceAltezza));
    esterna = height() + Twip(CorniceAltezza);
  }
  const int larghezza = width() + Twip(CorniceLarghezza);
  LVElenco->resize(std::max(0, larghezza - Twip(350)), std::max(0, esterna - LVElenco->y() - Twip(690)));
}

void frmEsploraTITOLO::Form_KeyUp(int codiceTasto) {
  if (codiceTasto == 27) reject();
}

void frmEsploraTITOLO::Form_Unload() {
  caricato_ = false;
  // Closing removes the rows; CT stays for the next showing to replace.
  Elenco->Imposta(nullptr);
}

bool frmEsploraTITOLO::event(QEvent* e) {
  // An activation that arrives after the list was closed belongs to no showing.
  if (e->type() == QEvent::WindowActivate && isVisible()) Form_Activate();
  return QDialog::event(e);
}

void frmEsploraTITOLO::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  LVElenco->setFocus();  // the arrow keys scroll the bars
  // Shown modally over its chart, the list is the window the user gets: it fills now even where
  // the system does not activate it.
  Form_Activate();
}

void frmEsploraTITOLO::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  Form_Resize();
}

bool frmEsploraTITOLO::eventFilter(QObject* oggetto, QEvent* e) {
  // The window sees Esc before its controls, whichever of them has the focus; it closes the
  // list when the key is released, not when it is pressed.
  bool rilasciato;
  if (TastoEsc(e, rilasciato)) {
    if (rilasciato) Form_KeyUp(27);
    return true;
  }
  return QDialog::eventFilter(oggetto, e);
}

void frmEsploraTITOLO::done(int esito) {
  Form_Unload();
  QDialog::done(esito);
}

void MostraEsploraTITOLO(QWidget* grafico, std::shared_ptr<CMSTitolo> CT) {
  static QPointer<frmEsploraTITOLO> unico;
  if (!unico) unico = new frmEsploraTITOLO(grafico);
  // Owned by the chart that shows it: it stays over that chart and goes with it at the latest.
  else if (unico->parentWidget() != grafico) unico->setParent(grafico, unico->windowFlags());
  unico->CT = std::move(CT);
  unico->move(Twip(60), Twip(450));
  unico->resize(Twip(LarghezzaEsterna - CorniceLarghezza), Twip(AltezzaEsterna - CorniceAltezza));
  unico->exec();
}
