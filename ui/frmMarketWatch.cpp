// The market watch. See the header.
#include "ui/frmMarketWatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "ui/Form1.h"
#include "ui/frmAlberatore.h"
#include "ui/frmGrafico.h"
#include "ui/mFinestre.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/mAlbero.h"

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

const char* const Sezione = "TITOLO";
const char* const PrefissoChiave = "TICKER";
const char* const Predefiniti[12] = {"ALLSPMIB",  "ALLDAX",    "ALLCAC__X", "ALLSTOXX50", "ALLFIY__X", "ALLSWI__X",
                                     "ALL$SX5P",  "ALLSPX__X", "ALLCOMPQX", "ALLDJ___X",  "ALL$RUA",   "ALLTOPIX"};

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string TestoData(const year_month_day& d) {
  CMSData b;
  b.Data(d);
  return DataBreve(b.pData);
}

// The columns: caption, width in twips, alignment.
struct Colonna {
  const char* titolo;
  int larghezza;
  Qt::Alignment allineamento;
};
const Colonna Colonne[9] = {{"Ticker", 0, Qt::AlignLeft},        {"Descrizione", 1960, Qt::AlignLeft},
                            {"Data", 1100, Qt::AlignHCenter},     {"Ultimo", 1000, Qt::AlignRight},
                            {"r% 1g.", 900, Qt::AlignRight},      {"r% 1sett.", 1000, Qt::AlignRight},
                            {"r% 30gg", 1000, Qt::AlignRight},    {"r% YTD", 900, Qt::AlignRight},
                            {"r% 1anno", 1000, Qt::AlignRight}};

constexpr int Larghezza = 10155, Altezza = 6465;  // outer size in twips
constexpr int ListaX = 30, ListaY = 450;

// The add and remove pictures: a green plus, a red minus.
QIcon Immagine(bool piu) {
  QPixmap p(40, 40);
  p.fill(Qt::transparent);
  QPainter d(&p);
  d.setRenderHint(QPainter::Antialiasing);
  d.setPen(QPen(piu ? QColor(0, 140, 60) : QColor(210, 0, 0), 6, Qt::SolidLine, Qt::RoundCap));
  d.drawLine(QPointF(8, 20), QPointF(32, 20));
  if (piu) d.drawLine(QPointF(20, 8), QPointF(20, 32));
  d.end();
  return QIcon(p);
}

QPointer<frmMarketWatch> finestra;

}  // namespace

// ---- Without widgets ----

std::string TickerPredefinitoMW(int n) { return n >= 1 && n <= 12 ? Predefiniti[n - 1] : ""; }

std::vector<TickerMW> LeggiTickerMW(const std::string& percorso) {
  const auto chiavi = LeggiSezioneINI(percorso, Sezione);
  std::vector<TickerMW> ticker;
  for (int n = 1; n <= MassimoTickerMW; ++n) {
    const std::string chiave = PrefissoChiave + std::to_string(n);
    if (chiavi && chiavi->count(chiave))
      ticker.push_back({chiavi->at(chiave), true});
    else
      ticker.push_back({TickerPredefinitoMW(n), false});
  }
  return ticker;
}

std::string TestoFileMW(const std::vector<std::string>& ticker) {
  std::string testo = std::string("[") + Sezione + "]";
  for (int n = 1; n <= MassimoTickerMW; ++n) {
    testo += "\r\n" + std::string(PrefissoChiave) + std::to_string(n) + "=";
    // A control character could end the line and add keys: it is written as a blank.
    if (static_cast<size_t>(n) <= ticker.size()) testo += SenzaControlli(ticker[static_cast<size_t>(n) - 1]);
  }
  return AWindows1252(testo + "\r\n");
}

bool CercaTickerMW(const std::string& ticker, RigaMW& riga) {
  for (int32_t k = 1; k <= NumCartelle(); ++k) {
    const int32_t e = EOD_RicercaTit(k, ticker, false);
    if (e <= 0) continue;
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(k)];
    riga = RigaMW{};
    riga.Ticker = ticker;
    riga.Cartella = c.Percorso;
    riga.Descrizione = Spazi(c.Voci.at(static_cast<size_t>(e)).Nome);
    riga.Data = c.Nome;
    return true;
  }
  return false;
}

std::array<year_month_day, 4> DateRiferimentoMW(const year_month_day& d) {
  using namespace std::chrono;
  const sys_days giorno(d);
  // A date whose day does not exist in its month counts on into the next month.
  const year_month_day annoPrima(sys_days(year_month_day(d.year() - years{1}, d.month(), d.day())));
  return {year_month_day(giorno - days{7}), year_month_day(giorno - days{30}),
          year_month_day(d.year() - years{1}, December, day{31}), annoPrima};
}

std::string TestoPercentuale(float valore) {
  if (!std::isfinite(valore)) return "---";
  // The float's seven significant digits, as its text gives them: cifre x 10^(esponente - 6).
  char testo[32];
  std::snprintf(testo, sizeof testo, "%.6e", static_cast<double>(std::fabs(valore)));
  const std::string t = testo;
  const uint64_t cifre = std::stoull(t.substr(0, 1) + t.substr(2, 6));
  const int esponente = std::stoi(t.substr(t.find('e') + 1));
  // Hundredths of a percent: the digits times 10^(esponente - 2), rounded half away from zero.
  std::string centesimi;
  const int spostamento = 2 - esponente;
  if (spostamento <= 0) {
    centesimi = std::to_string(cifre) + std::string(static_cast<size_t>(-spostamento), '0');
  } else if (spostamento <= 7) {
    uint64_t divisore = 1;
    for (int i = 0; i < spostamento; ++i) divisore *= 10;
    centesimi = std::to_string(cifre / divisore + (cifre % divisore * 2 >= divisore ? 1 : 0));
  } else {
    centesimi = "0";
  }
  const bool zero = centesimi.find_first_not_of('0') == std::string::npos;
  if (centesimi.size() < 3) centesimi.insert(0, 3 - centesimi.size(), '0');
  centesimi.insert(centesimi.size() - 2, ",");
  return (valore < 0 && !zero ? "-" : "") + centesimi + "%";
}

namespace {

// The row from the security, whichever way its bars are held (all in memory, or read from the
// data file when asked): both answer Bar, dFirst and GetClose alike.
template <typename Titolo>
void Rendimenti(RigaMW& riga, Titolo& titolo) {
  if (titolo.BarCount() < 1) return;
  int32_t posizione = 1;
  const CMSData ultima = titolo.Bar(posizione);
  const float L = ultima.pClose;
  const year_month_day D = ultima.Data();
  riga.Data = TestoData(D);
  riga.Ultimo = TestoNumero(L);
  auto cella = [&](size_t i, float R, const std::string& data) {
    const float r = R > 0 ? L / R - 1.0f : 0.0f;
    if (R > 0 && std::isfinite(r)) {
      riga.Rendimenti[i] = TestoPercentuale(r);
      return;
    }
    // A return that does not fit the float (a reference close near 0 beside a large last
    // close) fails like a missing one, but keeps the cell as it was.
    if (!(R > 0)) riga.Rendimenti[i] = "---";
    ScriviLog("MW Error: [" + riga.Ticker + "] in data " + data);
  };
  posizione = 2;
  const CMSData precedente = titolo.Bar(posizione);
  cella(0, precedente.pClose, DataBreve(precedente.pData));
  const year_month_day prima = titolo.dFirst();
  const auto riferimenti = DateRiferimentoMW(D);
  for (size_t i = 0; i < riferimenti.size(); ++i) {
    const year_month_day T = riferimenti[i] < prima ? prima : riferimenti[i];
    cella(i + 1, titolo.GetClose(T), TestoData(T));
  }
}

}  // namespace

void CalcolaRendimenti(RigaMW& riga, CMSTitolo& titolo) { Rendimenti(riga, titolo); }
void CalcolaRendimenti(RigaMW& riga, CMSTitoloSuFile& titolo) { Rendimenti(riga, titolo); }

void CalcolaRendimenti(RigaMW& riga) {
  if (!FolderExists(riga.Cartella)) {
    Bip();
    return;
  }
  CMetastock ms;
  if (!ms.ApriMaster(riga.Cartella)) return;
  // Only the bars the returns need are read from the data file.
  CMSTitoloSuFile titolo;
  if (!ms.ApriTitoloSuFile(riga.Ticker, titolo, BarreGrafico)) return;
  CalcolaRendimenti(riga, titolo);
}

// ---- The window ----

frmMarketWatch& MarketWatch() {
  if (!finestra) finestra = new frmMarketWatch(FinestraPrincipale());
  return *finestra;
}

frmMarketWatch* MarketWatchAperto() { return finestra; }

frmMarketWatch::frmMarketWatch(QWidget* principale) : QWidget(principale, Qt::Window) {
  setObjectName("frmMarketWatch");
  setWindowTitle("Market Watch");
  resize(Twip(Larghezza - CorniceLarghezza), Twip(Altezza - CorniceAltezza));

  auto pulsante = [&](const char* nome, bool piu, const char* suggerimento, int x) {
    auto* b = new QToolButton(this);
    b->setObjectName(nome);
    b->setIcon(Immagine(piu));
    b->setIconSize(QSize(17, 17));
    b->setToolTip(suggerimento);
    Posiziona(b, x, 60, 345, 345);
    b->installEventFilter(this);
    return b;
  };
  PBAdd = pulsante("PBAdd", true, "Aggiungi", 360);
  PBRem = pulsante("PBRem", false, "Rimuovi", 870);
  connect(PBAdd, &QToolButton::clicked, this, [this] { Protetto("PBAdd_Click", [&] { PBAdd_Click(); }); });
  connect(PBRem, &QToolButton::clicked, this, [this] { Protetto("PBRem_Click", [&] { PBRem_Click(); }); });

  LVElenco = new QTreeWidget(this);
  LVElenco->setObjectName("LVElenco");
  LVElenco->setRootIsDecorated(false);
  LVElenco->setItemsExpandable(false);
  LVElenco->setUniformRowHeights(true);
  LVElenco->setSelectionMode(QAbstractItemView::SingleSelection);
  LVElenco->setSelectionBehavior(QAbstractItemView::SelectRows);
  LVElenco->setAllColumnsShowFocus(true);
  LVElenco->setToolTip("Doppio Click per visualizzare il grafico");
  LVElenco->setColumnCount(9);
  QStringList titoli;
  for (const Colonna& c : Colonne) titoli << c.titolo;
  LVElenco->setHeaderLabels(titoli);
  LVElenco->header()->setStretchLastSection(false);
  for (int i = 0; i < 9; ++i) {
    LVElenco->headerItem()->setTextAlignment(i, Colonne[i].allineamento | Qt::AlignVCenter);
    LVElenco->setColumnWidth(i, Twip(Colonne[i].larghezza));
  }
  // A date takes its whole width, whatever the font: the column grows to hold "00/00/0000".
  const int data = LVElenco->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + Twip(240);
  if (LVElenco->columnWidth(2) < data) LVElenco->setColumnWidth(2, data);
  misura_ = std::make_shared<const MisuraVeloce>(LVElenco->fontMetrics());
  // The ticker column has no width: the row's text is there but not shown.
  LVElenco->setColumnHidden(0, true);
  Posiziona(LVElenco, ListaX, ListaY, 10080, 5100);
  LVElenco->installEventFilter(this);
  LVElenco->viewport()->installEventFilter(this);
  connect(LVElenco, &QTreeWidget::itemDoubleClicked, this,
          [this] { Protetto("LVElenco_DblClick", [&] { LVElenco_DblClick(); }); });
}

void frmMarketWatch::Mostra() {
  if (!caricata_) Form_Load();
  escPremuto_ = false;
  show();
  raise();
  activateWindow();
}

void frmMarketWatch::Form_Load() {
  caricata_ = true;
  PercorsoMW = TrovaIgnorandoMaiuscole(CartellaProgramma(), "MW.ini").value_or(PercorsoCompleto("MW.ini"));
  // Read again at every opening, so that a group folder whose disk came back is found; never under
  // a process or a tree build, which keep the list they have.
  try {
    RileggiCartelle("Market Watch");
  } catch (...) {
    GestioneErrore("frmMarketWatch.Form_Load");
  }
  if (QWidget* principale = FinestraPrincipale()) setWindowIcon(principale->windowIcon());
}

QTreeWidgetItem* frmMarketWatch::AggiungiRiga(const RigaMW& riga) {
  auto* v = new QTreeWidgetItem(LVElenco);
  for (int i = 0; i < 9; ++i) v->setTextAlignment(i, Colonne[i].allineamento | Qt::AlignVCenter);
  MostraRiga(v, riga);
  return v;
}

void frmMarketWatch::MostraRiga(QTreeWidgetItem* v, const RigaMW& riga) {
  v->setText(0, Q(riga.Ticker));
  v->setData(0, Qt::UserRole, Q(riga.Cartella));
  v->setText(1, Q(riga.Descrizione));
  v->setText(2, Q(riga.Data));
  v->setText(3, Q(riga.Ultimo));
  for (int i = 0; i < 5; ++i) v->setText(4 + i, Q(riga.Rendimenti[static_cast<size_t>(i)]));
  // A column grows to hold the widest cell it shows: no number is cut. A cell well within its
  // column by the quick measure and the cell's margins (learnt from the first cell measured as
  // drawn, two pixels more for kerning) is not measured as drawn, which costs more than the row.
  const std::string* testi[9] = {nullptr,          &riga.Descrizione,   &riga.Data,          &riga.Ultimo,
                                 &riga.Rendimenti[0], &riga.Rendimenti[1], &riga.Rendimenti[2], &riga.Rendimenti[3],
                                 &riga.Rendimenti[4]};
  for (int i = 1; i < 9; ++i) {
    const int rapida = (*misura_)(*testi[i]);
    if (margine_ >= 0 && rapida + margine_ + 2 <= LVElenco->columnWidth(i)) continue;
    const int serve = LVElenco->sizeHintForIndex(LVElenco->indexFromItem(v, i)).width();
    if (margine_ < 0) margine_ = std::max(0, serve - rapida);
    if (LVElenco->columnWidth(i) < serve) LVElenco->setColumnWidth(i, serve);
  }
}

std::vector<RigaMW> frmMarketWatch::Righe() const {
  std::vector<RigaMW> righe;
  for (int r = 0; r < LVElenco->topLevelItemCount(); ++r) {
    const QTreeWidgetItem* v = LVElenco->topLevelItem(r);
    RigaMW riga;
    riga.Ticker = v->text(0).toStdString();
    riga.Cartella = v->data(0, Qt::UserRole).toString().toStdString();
    riga.Descrizione = v->text(1).toStdString();
    riga.Data = v->text(2).toStdString();
    riga.Ultimo = v->text(3).toStdString();
    for (int i = 0; i < 5; ++i) riga.Rendimenti[static_cast<size_t>(i)] = v->text(4 + i).toStdString();
    righe.push_back(std::move(riga));
  }
  return righe;
}

void frmMarketWatch::CalcolaRendimenti(QTreeWidgetItem* v) {
  RigaMW riga;
  riga.Ticker = v->text(0).toStdString();
  riga.Cartella = v->data(0, Qt::UserRole).toString().toStdString();
  riga.Descrizione = v->text(1).toStdString();
  riga.Data = v->text(2).toStdString();
  // A cell that the computation cannot fill keeps what it showed.
  riga.Ultimo = v->text(3).toStdString();
  for (int i = 0; i < 5; ++i) riga.Rendimenti[static_cast<size_t>(i)] = v->text(4 + i).toStdString();
  try {
    ::CalcolaRendimenti(riga);
  } catch (...) {
    // A step that fails leaves its cells as they were.
  }
  MostraRiga(v, riga);
}

void frmMarketWatch::AggiornaPBAdd() {
  PBAdd->setEnabled(!Ricaricamento && LVElenco->topLevelItemCount() < MassimoTickerMW);
}

void frmMarketWatch::RicaricaElenco() {
  const int mia = ++generazione_;
  QPointer<frmMarketWatch> vivo(this);
  Ricaricamento = true;
  // The list is painted at most every 100 ms while it fills (a paint costs more than a row), and
  // whole at the end.
  struct Disegno {
    QPointer<QTreeWidget> lista;
    explicit Disegno(QTreeWidget* l) : lista(l) { lista->setUpdatesEnabled(false); }
    ~Disegno() {
      if (lista) lista->setUpdatesEnabled(true);
    }
  } disegno(LVElenco);
  auto ultimoDisegno = std::chrono::steady_clock::now(), ultimaCessione = ultimoDisegno;
  bool primaRiga = true;
  try {
    LVElenco->clear();
    AggiornaPBAdd();
    const bool elenco = NumCartelle() > 0;
    std::vector<std::string> nonTrovati;
    for (const auto& [ticker, dalFile] : LeggiTickerMW(PercorsoMW)) {
      if (ticker.empty()) continue;
      RigaMW riga;
      if (CercaTickerMW(ticker, riga)) {
        CalcolaRendimenti(AggiungiRiga(riga));
      } else if (dalFile && elenco) {
        // The user's ticker stays in its place, with no folder: nothing to compute or open. (A
        // list built without a folder list is never written, and shows nothing.)
        riga.Ticker = ticker;
        riga.Descrizione = ticker + ": non trovato";
        AggiungiRiga(riga);
        if (std::find(nonTrovati.begin(), nonTrovati.end(), ticker) == nonTrovati.end()) nonTrovati.push_back(ticker);
      } else {
        continue;
      }
      // The loop yields after the first row and then whenever 10 ms went by since it last did:
      // the user can still act on the window (or close it) at once, without a round of the event
      // loop, which costs more than a row, after every row.
      const auto ora = std::chrono::steady_clock::now();
      if (primaRiga || ora - ultimaCessione >= std::chrono::milliseconds(10)) {
        const bool mostra = ora - ultimoDisegno >= std::chrono::milliseconds(100);
        if (mostra) LVElenco->setUpdatesEnabled(true), ultimoDisegno = ora;
        Cedi();
        if (mostra && vivo) LVElenco->setUpdatesEnabled(false);
        ultimaCessione = std::chrono::steady_clock::now();
        primaRiga = false;
      }
      // Closed, or reloaded again, meanwhile: this reload ends here.
      if (!vivo || generazione_ != mia) return;
    }
    if (!nonTrovati.empty()) {
      std::string elencoNonTrovati;
      for (const std::string& t : nonTrovati) elencoNonTrovati += (elencoNonTrovati.empty() ? "" : ", ") + t;
      ScriviLog("Market Watch: titoli non trovati nel database, tenuti nell'elenco: " + elencoNonTrovati);
    }
    Ricaricamento = false;
    elencoValido_ = elenco;
    AggiornaPBAdd();
  } catch (...) {
    // The rows built so far stay, and so does the flag: this list is never written to MW.ini.
    GestioneErrore("RicaricaElencoMW");
  }
}

void frmMarketWatch::ScriviImpostazioniSuFile() {
  if (Ricaricamento || !elencoValido_) return;
  std::vector<std::string> ticker;
  for (int r = 0; r < LVElenco->topLevelItemCount() && r < MassimoTickerMW; ++r)
    ticker.push_back(LVElenco->topLevelItem(r)->text(0).toStdString());
  // The new file takes the mode of the one it replaces; a read-only file stays as it is.
  unsigned modo = 0644;
  struct stat st {};
  if (::stat(PercorsoMW.c_str(), &st) == 0) {
    if ((st.st_mode & 0222) == 0 || ::access(PercorsoMW.c_str(), W_OK) != 0) {
      ScriviLog("Market Watch: " + PercorsoMW + " in sola lettura, elenco non salvato");
      return;
    }
    modo = st.st_mode & 07777;
  }
  const EsitoSistema esito = ScriviFileSostituendo(PercorsoMW, TestoFileMW(ticker), NomeTemporaneoINI(PercorsoMW), modo);
  if (!esito) ScriviLog("Market Watch: impossibile scrivere " + PercorsoMW + " (" + esito.descrizione + ")");
}

void frmMarketWatch::Form_Resize() {
  const int larghezza = width() * 15 + CorniceLarghezza, altezza = height() * 15 + CorniceAltezza;
  const int l = larghezza - ListaX - 150, a = altezza - ListaY - 720;
  if (l > 0 && a > 0) LVElenco->resize(Twip(l), Twip(a));
}

void frmMarketWatch::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Protetto("Form_Resize", [&] { Form_Resize(); });
}

void frmMarketWatch::Form_KeyUp(int codiceTasto) {
  if (codiceTasto == 27) close();
}

void frmMarketWatch::Form_Unload() {
  ScriviImpostazioniSuFile();
  ++generazione_;  // a reload under way stops at its next row
  LVElenco->clear();
  caricata_ = false;
  elencoValido_ = false;
}

void frmMarketWatch::closeEvent(QCloseEvent* e) {
  Protetto("Form_Unload", [&] { Form_Unload(); });
  QWidget::closeEvent(e);
}

void frmMarketWatch::LVElenco_DblClick() {
  QTreeWidgetItem* v = LVElenco->currentItem();
  if (!v || !v->isSelected()) return;
  const std::string cartella = v->data(0, Qt::UserRole).toString().toStdString();
  const std::string ticker = v->text(0).toStdString();
  if (!cartella.empty() && FolderExists(cartella)) ApriGraficoOSegnala(cartella, ticker);
}

void frmMarketWatch::PBAdd_Click() {
  frmAlberatore& albero = Alberatore();
  // An open tree (shown from the main window) cannot be shown modally: the button only beeps.
  if (albero.isVisible()) {
    Bip();
    return;
  }
  albero.Selezionato.clear();
  albero.SelectMode = true;
  if (!albero.MostraModale()) return;
  QPointer<frmMarketWatch> vivo(this);
  const std::string scelto = albero.Selezionato;
  albero.Form_Unload();
  albero.hide();
  if (!vivo || scelto.empty()) return;
  // Rows built without a folder list are not the file's: the file's tickers come back first.
  if (!elencoValido_) RicaricaElenco();
  if (!vivo) return;
  RigaMW riga;
  riga.Ticker = scelto;
  AggiungiRiga(riga);
  ScriviImpostazioniSuFile();
  RicaricaElenco();
}

void frmMarketWatch::PBRem_Click() {
  QTreeWidgetItem* v = LVElenco->currentItem();
  if (!v || !v->isSelected()) return;
  delete v;
  AggiornaPBAdd();
}

bool frmMarketWatch::Esc(QEvent* e) {
  bool rilasciato;
  if (!TastoEsc(e, rilasciato)) return false;
  // A release whose press this window did not see (Esc that closed a menu elsewhere) is ignored.
  if (e->type() == QEvent::KeyPress) escPremuto_ = true;
  if (rilasciato && escPremuto_) {
    escPremuto_ = false;
    Protetto("Form_KeyUp", [&] { Form_KeyUp(27); });
  }
  return true;
}

void frmMarketWatch::keyPressEvent(QKeyEvent* e) {
  if (!Esc(e)) QWidget::keyPressEvent(e);
}

void frmMarketWatch::keyReleaseEvent(QKeyEvent* e) {
  if (!Esc(e)) QWidget::keyReleaseEvent(e);
}

bool frmMarketWatch::eventFilter(QObject* oggetto, QEvent* e) {
  // The window sees Esc before its controls; it closes when the key is released.
  return Esc(e) || QWidget::eventFilter(oggetto, e);
}
