// The export tool's main window. See the header.
#include "Quelex/finestre/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <unordered_set>

#include "Quelex/Avvio.h"
#include "Quelex/EOD_Master.h"
#include "Quelex/Impostazioni.h"
#include "Quelex/ListaTicker.h"
#include "Quelex/Messaggi.h"
#include "Quelex/finestre/FileSelectQt.h"
#include "Quelex/finestre/Layout.h"
#include "Quelex/finestre/dlgExportASCII.h"
#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/Stato.h"
#include "services/Filess.h"
#include "services/mLog.h"

namespace Quelex {

namespace {

// Role under which an ElementoNodo gives its node's address. Nodo() reads it back. An item of any
// other kind has no value there, so Nodo() gets 0 and returns null.
constexpr int RuoloNodo = Qt::UserRole;

// A label of the layout; a right-aligned one whose text needs more room grows to the left, so
// that its right edge stays where the layout puts it and nothing of the caption is cut.
QLabel* Etichetta(QWidget* genitore, const char* nome, const char* testo, int x, int y, int l, int a,
                  Qt::Alignment allineamento) {
  auto* e = new QLabel(testo, genitore);
  e->setObjectName(nome);
  e->setAlignment(allineamento | Qt::AlignVCenter);
  Posiziona(e, x, y, l, a);
  const int serve = e->sizeHint().width();
  // Worked numbers: if the layout gives right() 200 and the caption needs 150 px where the label
  // has 100, then the new x is 200 - 150 + 1 = 51. Since QRect::right() is x + width - 1, the
  // right edge stays at 200.
  if ((allineamento & Qt::AlignRight) && serve > e->width()) {
    const int destra = e->geometry().right();
    e->setGeometry(destra - serve + 1, e->y(), serve, e->height());
  }
  return e;
}

QToolButton* Pulsante(QWidget* genitore, const char* nome, QStyle::StandardPixmap immagine, const char* suggerimento,
                      int x, int y, int l, int a) {
  auto* b = new QToolButton(genitore);
  b->setObjectName(nome);
  // The picture comes from the parent's style. autoRaise off keeps the button's frame drawn at all
  // times, not only under the mouse.
  b->setIcon(genitore->style()->standardIcon(immagine));
  b->setToolTip(suggerimento);
  b->setAutoRaise(false);
  Posiziona(b, x, y, l, a);
  return b;
}

// The MASTER entry a security node stands for, null when its key names none.
const RecordMaster* VoceDelNodo(const NodoAlbero* nodo) {
  int32_t k = 0, j = 0;
  if (!nodo || !nodo->Titolo() || !LeggiChiaveTitolo(nodo->Chiave, k, j)) return nullptr;
  // Folder numbers run from 1 to NumCartelle() and index Cartelle() directly, so slot 0 of
  // Cartelle() is never reached.
  if (k < 1 || k > NumCartelle()) return nullptr;
  const CartellaMaster& c = Cartelle()[static_cast<size_t>(k)];
  // Entry numbers likewise start at 1: a folder whose Voci holds 4 slots accepts j from 1 to 3
  // only.
  if (j < 1 || static_cast<size_t>(j) >= c.Voci.size()) return nullptr;
  return &c.Voci[static_cast<size_t>(j)];
}

// The text up to the first line end.
std::string PrimaRiga(const std::string& testo) {
  // The first line is taken because a drop's text is compared with a single item's text in
  // ListView1_OLEDragDrop.
  const size_t fine = testo.find_first_of("\r\n");
  return fine == std::string::npos ? testo : testo.substr(0, fine);
}

}  // namespace

// ---- the two views ----

AlberoVista::AlberoVista(QWidget* genitore) : QTreeWidget(genitore) {
  setHeaderHidden(true);
  setDragEnabled(true);
  // The tree is a drag source only. It copies and never moves, so its items stay where they are.
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

QMimeData* AlberoVista::mimeData(const QList<QTreeWidgetItem*>& elementi) const {
  // Only the first item's text goes into the drag. The drop handler checks that text against the
  // tree's current item, not against the dragged list.
  if (elementi.isEmpty()) return nullptr;
  auto* dati = new QMimeData;
  dati->setText(elementi.front()->text(0));
  return dati;
}

// The actions Qt offers are ignored: the drag is always a copy. exec returns only when the drag
// ends.
void AlberoVista::startDrag(Qt::DropActions) {
  const QList<QTreeWidgetItem*> scelti = selectedItems();
  if (scelti.isEmpty()) return;
  auto* trascina = new QDrag(this);
  trascina->setMimeData(mimeData(scelti));
  trascina->setPixmap(scelti.front()->icon(0).pixmap(16, 16));
  trascina->exec(Qt::CopyAction);
}

void AlberoVista::mousePressEvent(QMouseEvent* e) {
  // The callback runs before the base handling, so the form can make the pressed item current
  // before a drag from it starts.
  if (PremutoIn) PremutoIn(e->position().toPoint());
  QTreeWidget::mousePressEvent(e);
}

ListaVista::ListaVista(QWidget* genitore) : QTreeWidget(genitore) {
  // The list takes any drop here. Whether the drop adds rows is decided later by Rilasciato, which
  // gets the drop's data.
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAllColumnsShowFocus(true);
  setUniformRowHeights(true);
}

void ListaVista::dragEnterEvent(QDragEnterEvent* e) {
  // Forcing the copy action here and in the move and drop events keeps the drag's source from
  // treating the drop as a move.
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void ListaVista::dragMoveEvent(QDragMoveEvent* e) {
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void ListaVista::dropEvent(QDropEvent* e) {
  e->setDropAction(Qt::CopyAction);
  e->accept();
  // The drop is accepted before the callback runs, so a drop the form rejects with a beep still
  // counts as accepted.
  if (Rilasciato) Rilasciato(e->mimeData());
}

// ---- the progress box ----

BarraScansione::BarraScansione(QWidget* genitore) : QWidget(genitore) {}

void BarraScansione::Mostra(double scala) {
  // A scale of zero or below becomes 1, so paintEvent never divides by zero.
  scala_ = scala > 0 ? scala : 1;
  riempitoDa_ = riempitoA_ = 0;
  // The box spans its parent's full width from x 0, keeping its own y and height.
  setGeometry(0, y(), parentWidget()->width(), height());
  show();
  update();
}

void BarraScansione::Riempi(double da, double a) {
  // An empty range is replaced outright; otherwise the range grows to the union. For example,
  // 10–20 filled, then Riempi(5, 15) gives 5–20.
  if (riempitoA_ <= riempitoDa_) {
    riempitoDa_ = da;
    riempitoA_ = a;
  } else {
    riempitoDa_ = std::min(riempitoDa_, da);
    riempitoA_ = std::max(riempitoA_, a);
  }
  update();
}

void BarraScansione::Nascondi() {
  riempitoDa_ = riempitoA_ = 0;
  hide();
}

void BarraScansione::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (riempitoA_ <= riempitoDa_) return;
  // Example: width 680 and scale 100 give 6.8 px per unit. The range 10–20 then paints from 68 to
  // int(136.5) = 136: the start is truncated and the end rounded. The rectangle is never narrower
  // than 1 px.
  const double px = width() / scala_;
  const int da = static_cast<int>(riempitoDa_ * px), a = static_cast<int>(riempitoA_ * px + 0.5);
  p.fillRect(QRect(da, 0, std::max(1, a - da), height()), QColor(0xC0, 0, 0));
}

// The scan's label and progress box on the window.
class Form1::Progresso : public ProgressoScansione {
 public:
  // Adapter through which the scan reports to the window. It writes to LInfo and Bar, which
  // CreaControlli makes. Form1 owns the adapter through progresso_.
  explicit Progresso(Form1& f) : f_(f) {}
  void LInfo(const std::string& testo) override {
    // Painted at the scan's next yield.
    ImpostaTesto(f_.LInfo, testo);
  }
  // Visibility is set at once, unlike the text, which waits for the scan's next yield.
  void LInfoVisibile(bool visibile) override { f_.LInfo->setVisible(visibile); }

 protected:
  void MostraBarra(double scala) override { f_.Bar->Mostra(scala); }
  void RiempiBarra(double da, double a) override { f_.Bar->Riempi(da, a); }
  void NascondiBarra() override { f_.Bar->Nascondi(); }

 private:
  Form1& f_;
};

// ---- the window ----

Form1::Form1(Orologio oggi)
    : SceltaCartella([](QWidget* w, const std::string& titolo, const std::string& iniziale) {
        // PBSelectDir_Click asks for the folder through this member, so another chooser with the
        // same signature can take this one's place.
        return ScegliCartella(w, titolo, iniziale);
      }),
      oggi_(std::move(oggi)),
      progresso_(std::make_unique<Progresso>(*this)) {
  // The three pictures of the nodes, made once: every item shares one of them.
  QStyle* stile = QApplication::style();
  // Immagine maps the program's picture numbers onto these three icons.
  immagini_[0] = stile->standardIcon(QStyle::SP_DirClosedIcon);
  immagini_[1] = stile->standardIcon(QStyle::SP_DirOpenIcon);
  immagini_[2] = stile->standardIcon(QStyle::SP_FileIcon);
  setObjectName("Form1");
  setWindowTitle("Esporta Dati");
  setWindowIcon(Immagine(ImmagineTitolo));
  CreaControlli();
  // The window's start position is given in the same Twip units as its size.
  move(Twip(1455), Twip(1455));
}

// The items go before the nodes they show.
Form1::~Form1() { TV1->clear(); }

void Form1::CreaControlli() {
  auto* area = new QWidget(this);
  area->setObjectName("Area");
  area->setFont(CarattereModulo(area->font()));
  setCentralWidget(area);
  // The client area has a fixed size; every control below is placed on it by Posiziona.
  area->setFixedSize(Twip(10200), Twip(8400));

  LCartella = Etichetta(area, "LCartella", "Cartella di lavoro", 120, 150, 1275, 255, Qt::AlignRight);
  TCartella = new QLineEdit(area);
  TCartella->setObjectName("TCartella");
  // The folder field is read-only to the user: the folder changes only through PBSelectDir_Click.
  TCartella->setEnabled(false);
  TCartella->setToolTip("Work directory");
  Posiziona(TCartella, 1515, 120, 4080, 285);
  PBSelectDir = Pulsante(area, "PBSelectDir", QStyle::SP_DirOpenIcon, "Seleziona cartella di lavoro...", 5640, 120,
                         315, 315);
  PBSelectDir->setCursor(Qt::PointingHandCursor);

  TV1 = new AlberoVista(area);
  TV1->setObjectName("TV1");
  Posiziona(TV1, 60, 540, 4035, 7155);
  // Pressing in the tree makes the pressed item current (TV1_MouseDown), which a drop into
  // ListView1 later relies on.
  TV1->PremutoIn = [this](const QPoint& p) { TV1_MouseDown(p); };

  PBSu = Pulsante(area, "PBSu", QStyle::SP_ArrowUp, "Move up", 4260, 1440, 255, 255);
  PBGiu = Pulsante(area, "PBGiu", QStyle::SP_ArrowDown, "Move down", 4260, 1740, 255, 255);
  PBRem = Pulsante(area, "PBRem", QStyle::SP_DialogDiscardButton, "Delete selected items", 4260, 2160, 255, 255);
  PBRemAll = new QPushButton("N", area);
  PBRemAll->setObjectName("PBRemAll");
  PBRemAll->setToolTip("New List");
  Posiziona(PBRemAll, 4260, 2580, 255, 255);

  ListView1 = new ListaVista(area);
  ListView1->setObjectName("ListView1");
  Posiziona(ListView1, 4680, 540, 5475, 6255);
  ListView1->setHeaderLabels({"SYMBOL", "NAME", "CARTELLA"});
  const int larghezze[3] = {1000, 1800, 1600};
  // Column widths are set in twips. The last column does not stretch, so these widths stay as set
  // when the view is wider.
  for (int i = 0; i < 3; ++i) ListView1->header()->resizeSection(i, Twip(larghezze[i]));
  ListView1->header()->setStretchLastSection(false);
  ListView1->Rilasciato = [this](const QMimeData* d) { ListView1_OLEDragDrop(d); };
  // The filter lets eventFilter turn a Delete key release in the list into removal of the selected
  // rows.
  ListView1->installEventFilter(this);

  Label1 = Etichetta(area, "Label1", "Nome lista :", 4680, 6870, 855, 255, Qt::AlignRight);
  TSalva = new QLineEdit(area);
  TSalva->setObjectName("TSalva");
  TSalva->setToolTip("List to save");
  Posiziona(TSalva, 5580, 6840, 2580, 285);
  PBSalva = new QPushButton("Salva lista", area);
  PBSalva->setObjectName("PBSalva");
  PBSalva->setToolTip("Save current list");
  Posiziona(PBSalva, 8520, 6840, 1575, 315);
  Label2 = Etichetta(area, "Label2", "Liste :", 4680, 7320, 855, 255, Qt::AlignRight);
  CListe = new QComboBox(area);
  CListe->setObjectName("CListe");
  CListe->setToolTip("Select from lists");
  Posiziona(CListe, 5580, 7260, 2595, 315);

  // The label and the box stay hidden until a scan shows them through Progresso.
  LInfo = Etichetta(area, "LInfo", "", 60, 7740, 10095, 315, Qt::AlignLeft);
  LInfo->hide();
  Bar = new BarraScansione(area);
  Bar->setObjectName("Bar");
  Posiziona(Bar, 60, 8100, 10095, 255);
  Bar->hide();

  M_Export = menuBar()->addMenu("&Export");
  M_Export->setObjectName("M_Export");
  M_ASCII = M_Export->addAction("&Create ASCII file(s)");
  M_ASCII->setObjectName("M_ASCII");
  // The window's size holds the menu bar as it is once the menu shows.
  setFixedSize(sizeHint());
  // The Export menu stays hidden until Form_Load has finished loading, where it is shown again.
  M_Export->menuAction()->setVisible(false);

  // Each command runs inside a try, so an exception from a handler is logged under "Form1" instead
  // of leaving the Qt slot.
  auto comando = [this](auto segnale, auto* sorgente, void (Form1::*gestore)()) {
    connect(sorgente, segnale, this, [this, gestore] {
      try {
        (this->*gestore)();
      } catch (...) {
        LogErrore("Form1");
      }
    });
  };
  comando(&QToolButton::clicked, PBSelectDir, &Form1::PBSelectDir_Click);
  comando(&QToolButton::clicked, PBSu, &Form1::PBSu_Click);
  comando(&QToolButton::clicked, PBGiu, &Form1::PBGiu_Click);
  comando(&QToolButton::clicked, PBRem, &Form1::PBRem_Click);
  comando(&QPushButton::clicked, PBRemAll, &Form1::PBRemAll_Click);
  comando(&QPushButton::clicked, PBSalva, &Form1::PBSalva_Click);
  // activated is emitted only when the user picks an entry, so CaricaListe's setCurrentIndex does
  // not reach CListe_Click through this connection.
  comando(&QComboBox::activated, CListe, &Form1::CListe_Click);
  comando(&QAction::triggered, M_ASCII, &Form1::M_ASCII_Click);
  connect(TV1, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* e) {
            // Expanding first makes the folder's security items, then swaps in the open-folder
            // picture if the node has one.
            CompletaElemento(e);
            if (const NodoAlbero* n = Nodo(e); n && n->ImmagineEspansa) e->setIcon(0, Immagine(n->ImmagineEspansa));
          });
  connect(TV1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* e) {
    if (const NodoAlbero* n = Nodo(e)) e->setIcon(0, Immagine(n->Immagine));
  });
}

// ---- start-up and exit ----

void Form1::Form_Load(const std::string& argomenti) {
  // Each step runs in its own try, so a failing step is logged and the following steps still run.
  auto passo = [](const std::function<void()>& corpo) {
    try {
      corpo();
    } catch (...) {
      LogErrore("Form_Load");
    }
  };
  // The window is shown and the loop yields before the long steps, so the window can paint before
  // the database scan.
  passo([&] {
    show();
    // Offscreen there is nothing to raise, and the platform would say so on standard error.
    if (SchermoDisponibile()) {
      raise();
      activateWindow();
    }
    Cedi();
  });
  passo([&] { setWindowTitle(Q(TitoloFinestra())); });
  passo([&] {
    // The work folder comes from the settings, falling back to CartellaDefault(). It must be in
    // TCartella before CaricaDatabase reads from it.
    std::string cartella = LeggiImpostazioneGen("DIR");
    if (cartella.empty()) cartella = CartellaDefault();
    ImpostaTesto(TCartella, cartella);
  });
  passo([] { ControllaFileLog(); });
  // Automatic mode is set before loading. closeEvent refuses to close while it holds, and it makes
  // the last step run the export.
  passo([&] { Stato().ModalitaAutomatica = ParametroAgg(argomenti); });
  passo([&] { CaricaDatabase(); });
  passo([&] {
    ImpostaTesto(TSalva, LeggiImpostazioneGen("LISTA"));
    // The saved list is loaded before CaricaListe, which selects the combo entry matching TSalva.
    if (!Testo(TSalva).empty()) LoadLista(Testo(TSalva));
  });
  passo([&] { CaricaListe(); });
  passo([&] { M_Export->menuAction()->setVisible(true); });
  if (Stato().ModalitaAutomatica) passo([&] { M_ASCII_Click(); });
}

void Form1::Form_Unload() {
  // chiusa_ makes the exit work run once, however many times it is reached.
  if (chiusa_) return;
  chiusa_ = true;
  try {
    // The rows are saved under NomeAutoSave. SalvaLista then shows no error for an empty list and
    // asks nothing before overwriting.
    SalvaLista(NomeAutoSave);
  } catch (...) {
    LogErrore("Form_Unload");
  }
  // The settings are written even when the auto-save failed.
  ScriviImpostazioniGen(Testo(TCartella), Testo(TSalva));
  if (dialogo_) dialogo_->reject();
}

void Form1::closeEvent(QCloseEvent* e) {
  // Closing is refused while a scan runs, in automatic mode, or while the export dialog reports
  // work in progress.
  if (caricamento_ || Stato().ModalitaAutomatica || (dialogo_ && dialogo_->InCorso())) {
    e->ignore();
    return;
  }
  Form_Unload();
  e->accept();
}

bool Form1::eventFilter(QObject* oggetto, QEvent* e) {
  if (oggetto == ListView1 && e->type() == QEvent::KeyRelease) {
    const int tasto = static_cast<QKeyEvent*>(e)->key();
    try {
      // Delete is passed on as key code 46, the code ListView1_KeyUp acts on; any other key is
      // passed as 0.
      ListView1_KeyUp(tasto == Qt::Key_Delete ? 46 : 0);
    } catch (...) {
      LogErrore("ListView1_KeyUp");
    }
  }
  // The base result is returned, so the key event still reaches the list as usual.
  return QMainWindow::eventFilter(oggetto, e);
}

// ---- the database and the tree ----

const QIcon& Form1::Immagine(int numero) const {
  // ImmagineCartellaAperta gives the open folder, ImmagineTitolo the file icon, and any other
  // number the closed folder.
  switch (numero) {
    case ImmagineCartellaAperta: return immagini_[1];
    case ImmagineTitolo: return immagini_[2];
    default: return immagini_[0];
  }
}

bool Form1::CaricaDatabase() {
  // caricamento_ stays set for the whole scan. M_ASCII_Click, PBSelectDir_Click and closeEvent
  // check it.
  caricamento_ = true;
  // The tree is emptied before albero_ is read again, because each item refers to one of its
  // nodes.
  TV1->clear();
  bool caricato = false;
  try {
    caricato = LeggiTuttiMasters(Testo(TCartella), albero_, *progresso_);
    if (caricato) AggiungiTitoli(albero_, albero_.PrimoNodo());
  } catch (...) {
    LogErrore("CaricaDatabase");
  }
  // The tree is rebuilt even when reading failed, showing whatever albero_ then holds.
  MostraAlbero();
  caricamento_ = false;
  return caricato;
}

void Form1::MostraAlbero() {
  TV1->clear();
  // The items are made apart from the view and given to it in one step, so the view takes
  // them in once instead of once per item.
  QList<QTreeWidgetItem*> radici;
  radici.reserve(static_cast<qsizetype>(albero_.Radici().size()));
  for (const auto& radice : albero_.Radici()) radici.push_back(Elemento(*radice));
  TV1->addTopLevelItems(radici);
}

namespace {

// An item of the tree: it keeps only its node and the node's picture, and gives the node's text
// and picture when the view asks for them, so that a tree of thousands of securities costs one
// small object per node. A text or picture set on the item later (the open folder's picture)
// takes the place of the node's. A folder's security items are made when it first opens: until
// then it holds only its subfolders' items and shows that it can open.
class ElementoNodo : public QTreeWidgetItem {
 public:
  static constexpr int Tipo = QTreeWidgetItem::UserType + 1;
  ElementoNodo(const NodoAlbero& nodo, QIcon immagine) : QTreeWidgetItem(Tipo), nodo_(nodo), immagine_(std::move(immagine)) {}
  QVariant data(int colonna, int ruolo) const override {
    QVariant v = QTreeWidgetItem::data(colonna, ruolo);
    if (v.isValid() || colonna != 0) return v;
    switch (ruolo) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        return Q(nodo_.Testo);
      case Qt::DecorationRole:
        return immagine_;
      case RuoloNodo:
        return QVariant::fromValue(reinterpret_cast<quintptr>(&nodo_));
      default:
        return v;
    }
  }
  const NodoAlbero& Nodo() const { return nodo_; }
  bool titoliDaFare = false;  // the node has security children whose items are not made yet

 private:
  const NodoAlbero& nodo_;
  const QIcon immagine_;  // shared with every item of the same picture
};

}  // namespace

// Only subfolder items are made here, recursively. Security children just set titoliDaFare, and
// the forced indicator lets the user expand a folder that has no items yet.
QTreeWidgetItem* Form1::Elemento(const NodoAlbero& nodo) const {
  auto* e = new ElementoNodo(nodo, Immagine(nodo.Immagine));
  for (const auto& figlio : nodo.Figli) {
    if (figlio->Titolo()) e->titoliDaFare = true;
    else e->addChild(Elemento(*figlio));
  }
  if (e->titoliDaFare) e->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return e;
}

void Form1::CompletaElemento(QTreeWidgetItem* elemento) const {
  if (!elemento || elemento->type() != ElementoNodo::Tipo) return;
  auto* e = static_cast<ElementoNodo*>(elemento);
  if (!e->titoliDaFare) return;
  e->titoliDaFare = false;
  // The model's order: each run of securities goes where it stands among the subfolders.
  const auto& figli = e->Nodo().Figli;
  QList<QTreeWidgetItem*> corsa;
  int posto = 0;
  // The pass goes one step past the end, so the last run of securities is inserted too. Example:
  // children F1 T1 T2 F2 T3, items first F1 F2. T1 and T2 go in at 1, giving F1 T1 T2 F2, and
  // posto becomes 4. T3 goes in at 4 on the final step.
  for (size_t i = 0; i <= figli.size(); ++i) {
    if (i < figli.size() && figli[i]->Titolo()) {
      corsa.push_back(new ElementoNodo(*figli[i], Immagine(figli[i]->Immagine)));
      continue;
    }
    if (!corsa.isEmpty()) {
      e->insertChildren(posto, corsa);
      posto += static_cast<int>(corsa.size());
      corsa.clear();
    }
    // Each subfolder already has its item in place, so it only moves the insertion point on by
    // one.
    ++posto;
  }
  // Once every child item exists, the indicator follows the real children again.
  e->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

const NodoAlbero* Form1::Nodo(const QTreeWidgetItem* elemento) const {
  // The stored address is read back as it was stored. Any item that is not an ElementoNodo gives
  // null.
  return elemento ? reinterpret_cast<const NodoAlbero*>(elemento->data(0, RuoloNodo).value<quintptr>()) : nullptr;
}

// ---- commands ----

void Form1::M_ASCII_Click() {
  // The export finds its securities in the folder list and the symbol index, which a scan of a
  // new work folder is rebuilding meanwhile.
  if (caricamento_) {
    MostraErrore("Attendere la fine della lettura della cartella di lavoro, poi ripetere l'esportazione");
    return;
  }
  // The empty-list message is also kept as the automatic run's outcome text.
  if (ListView1->topLevelItemCount() == 0) {
    MostraErrore("Inserire almeno un simbolo da esportare");
    testoEsitoAutomatico_ = "nessuna esportazione: " + PrimoErroreMostrato();
    return;
  }
  // The dialog gets a function that reads the rows, not a copy of them. dialogo_ lets closeEvent
  // and Form_Unload reach the open dialog.
  dlgExportASCII dialogo(this, [this] { return Righe(); }, oggi_);
  dialogo_ = &dialogo;
  dialogo.exec();
  // The outcome is recorded only for an automatic run.
  if (!Stato().ModalitaAutomatica) return;
  const bool finita = dialogo.UltimoEsito() == EsitoEsportazione::Completata;
  const bool tutte = finita && dialogo.RigheNonEsportate() == 0 && dialogo.RigheInParte() == 0;
  // The outcome is 0 only when the export completed with no row skipped or partly done and no
  // error message shown; otherwise it is 1.
  esitoAutomatico_ = tutte && ErroriMostrati() == 0 ? 0 : 1;
  if (!finita)
    testoEsitoAutomatico_ = "esportazione interrotta" + (ErroriMostrati() ? ": " + PrimoErroreMostrato() : "");
  else if (!tutte)
    testoEsitoAutomatico_ = dialogo.TestoFine();
  else
    testoEsitoAutomatico_ = "errore durante l'esportazione: " + PrimoErroreMostrato();
}

void Form1::PBSelectDir_Click() {
  // The folder cannot change while a scan runs. An empty choice means the user cancelled.
  if (caricamento_) return;
  const std::string scelta = SceltaCartella(this, "Selezione della cartella di lavoro", Testo(TCartella));
  if (scelta.empty()) return;
  const std::string cartella = CartellaSenzaSeparatore(scelta);
  // Choosing the current folder again does not start a new scan.
  if (cartella == Testo(TCartella)) return;
  // A name Quelex.ini would keep as another name: the next start would miss the folder.
  if (const std::string motivo = CartellaNonConservabile(cartella); !motivo.empty()) {
    ScriviLog("Cartella di lavoro rifiutata: " + motivo);
    Domande().Messaggio("Selezione della cartella di lavoro", "Cartella di lavoro rifiutata: " + motivo,
                        IconaMessaggio::Avviso);
    return;
  }
  ImpostaTesto(TCartella, cartella);
  // The list is cleared only when the new folder was read successfully.
  if (CaricaDatabase()) ListView1->clear();
}

void Form1::PBSu_Click() {
  const QList<QTreeWidgetItem*> scelte = ListView1->selectedItems();
  if (scelte.isEmpty()) return;
  // The current row is moved if it is selected; otherwise the first selected row is. The row
  // number passed on counts from 1.
  QTreeWidgetItem* riga = ListView1->currentItem() && ListView1->currentItem()->isSelected() ? ListView1->currentItem()
                                                                                             : scelte.front();
  ScambiaRighe(ListView1->indexOfTopLevelItem(riga) + 1, -1);
}

void Form1::PBGiu_Click() {
  const QList<QTreeWidgetItem*> scelte = ListView1->selectedItems();
  if (scelte.isEmpty()) return;
  QTreeWidgetItem* riga = ListView1->currentItem() && ListView1->currentItem()->isSelected() ? ListView1->currentItem()
                                                                                             : scelte.front();
  ScambiaRighe(ListView1->indexOfTopLevelItem(riga) + 1, 1);
}

void Form1::ScambiaRighe(int riga, int scarto) {
  const int n = ListView1->topLevelItemCount();
  const int minimo = scarto > 0 ? 0 : 1, massimo = scarto > 0 ? n - scarto : n;
  // Moving up accepts rows 2 to n, moving down rows 1 to n - 1. With 5 rows, up from row 1 or down
  // from row 5 beeps.
  if (!(riga > minimo && riga <= massimo) || riga + scarto < 1 || riga + scarto > n) {
    Bip();
    return;
  }
  QTreeWidgetItem* a = ListView1->topLevelItem(riga - 1);
  QTreeWidgetItem* b = ListView1->topLevelItem(riga - 1 + scarto);
  // The texts of the three columns are swapped rather than the items moved. The selection then
  // follows the moved text to b.
  for (int c = 0; c < 3; ++c) {
    const QString t = a->text(c);
    a->setText(c, b->text(c));
    b->setText(c, t);
  }
  a->setSelected(false);
  b->setSelected(true);
  // b becomes current without changing the selection just set.
  ListView1->selectionModel()->setCurrentIndex(ListView1->indexFromItem(b), QItemSelectionModel::NoUpdate);
  ListView1->setFocus();
}

void Form1::PBRem_Click() {
  const QList<QTreeWidgetItem*> scelte = ListView1->selectedItems();
  // Deleting an item removes it from its view. With nothing selected nothing happens.
  qDeleteAll(scelte);
}

void Form1::PBRemAll_Click() {
  // The whole list is cleared only after the user confirms.
  if (Domande().Chiedi(TipoDomanda::Generica, "New list", "Cancellare la lista esistente ?")) ListView1->clear();
}

void Form1::PBSalva_Click() { SalvaLista(""); }

void Form1::ListView1_KeyUp(int codiceTasto) {
  // 46 is the code eventFilter passes for the Delete key.
  if (codiceTasto == 46) PBRem_Click();
}

void Form1::TV1_MouseDown(const QPoint& dove) {
  // A press outside any item leaves the current item as it was.
  if (QTreeWidgetItem* e = TV1->itemAt(dove)) TV1->setCurrentItem(e);
  Cedi();
}

void Form1::ListView1_OLEDragDrop(const QMimeData* dati) {
  if (!dati || !dati->hasText()) {
    Bip();
    return;
  }
  QTreeWidgetItem* scelto = TV1->currentItem();
  // The drop counts only when its first line matches the current tree item's text, so drops of
  // other text beep.
  if (!scelto || PrimaRiga(S(dati->text())) != S(scelto->text(0))) {
    Bip();
    return;
  }
  const NodoAlbero* nodo = Nodo(scelto);
  if (!nodo) return;
  if (nodo->Titolo()) {
    const RecordMaster* voce = VoceDelNodo(nodo);
    if (!voce) return;
    // Only entries with periodicity 'D' are added, and a symbol already listed is refused.
    if (voce->Periodicita == 'D')
      AddaRiga(voce->Simbolo, nodo->Testo, nodo->Genitore ? nodo->Genitore->Chiave : "", true);
    else
      MostraErrore("Per il momento si possono esportare solo dati End-of-Day");
    return;
  }
  // A folder adds its contents starting from its first child, walking that child's siblings.
  if (!nodo->Figli.empty()) AggiungiFigli(nodo->Figli.front().get());
}

void Form1::AggiungiFigli(const NodoAlbero* nodo) {
  if (!nodo) return;
  // The symbols listed, in capitals, looked up once per security; the new rows go to the list
  // in one step at the end.
  std::unordered_set<std::string> presenti;
  // The set holds the listed symbols in capitals, so each security is checked without scanning the
  // list.
  presenti.reserve(static_cast<size_t>(ListView1->topLevelItemCount()));
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) presenti.insert(Maiuscole(S(ListView1->topLevelItem(i)->text(0))));
  QList<QTreeWidgetItem*> nuove;
  AggiungiFigli(nodo, presenti, nuove);
  ListView1->addTopLevelItems(nuove);
}

void Form1::AggiungiFigli(const NodoAlbero* nodo, std::unordered_set<std::string>& presenti,
                          QList<QTreeWidgetItem*>& nuove) {
  const auto& fratelli = albero_.Fratelli(nodo);
  size_t i = 0;
  while (i < fratelli.size() && fratelli[i].get() != nodo) ++i;
  for (; i < fratelli.size(); ++i) {
    const NodoAlbero* n = fratelli[i].get();
    // A node with children is a subfolder: its contents are added recursively from its first
    // child.
    if (!n->Figli.empty()) {
      AggiungiFigli(n->Figli.front().get(), presenti, nuove);
      continue;
    }
    const RecordMaster* voce = VoceDelNodo(n);
    if (!voce || voce->Periodicita != 'D') continue;
    // The key is built the same way as in EsisteItem, so the check here and there agree.
    if (presenti.count(Maiuscole(Spazi(voce->Simbolo)))) continue;
    nuove.push_back(NuovaRiga(voce->Simbolo, n->Testo, n->Genitore ? n->Genitore->Chiave : ""));
    // As EsisteItem will read the row.
    presenti.insert(Maiuscole(S(nuove.back()->text(0))));
  }
}

// ---- the rows ----

QTreeWidgetItem* Form1::NuovaRiga(const std::string& simbolo, const std::string& descrizione,
                                  const std::string& cartella) {
  auto* e = new QTreeWidgetItem;
  // Each text goes through Spazi. The row is left unattached; the caller adds it to the list.
  e->setText(0, Q(Spazi(simbolo)));
  e->setText(1, Q(Spazi(descrizione)));
  e->setText(2, Q(Spazi(cartella)));
  return e;
}

void Form1::AddaRiga(const std::string& simbolo, const std::string& descrizione, const std::string& cartella,
                     bool rifiutaDoppi) {
  // LoadLista passes false, so every row of a list file loads, duplicates included.
  if (rifiutaDoppi && EsisteItem(simbolo)) return;
  ListView1->addTopLevelItem(NuovaRiga(simbolo, descrizione, cartella));
}

bool Form1::EsisteItem(const std::string& simbolo) const {
  // The comparison ignores case and scans the rows in order.
  const std::string cercato = Maiuscole(Spazi(simbolo));
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    if (Maiuscole(S(ListView1->topLevelItem(i)->text(0))) == cercato) return true;
  return false;
}

std::vector<RigaLista> Form1::Righe() const {
  std::vector<RigaLista> righe;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* e = ListView1->topLevelItem(i);
    // The rows are read in display order, three texts each, at the moment of the call.
    righe.push_back({S(e->text(0)), S(e->text(1)), S(e->text(2))});
  }
  return righe;
}

bool Form1::LoadLista(const std::string& nome) {
  const ListaLetta l = LeggiListaTicker(nome);
  // A missing or invalid list shows an error and leaves the rows as they were.
  switch (l.Esito) {
    case EsitoLettura::NonEsiste:
      MostraErrore("La lista " + nome + " non esiste");
      return false;
    case EsitoLettura::NonValida:
      MostraErrore("La lista " + nome + " non è valida");
      return false;
    case EsitoLettura::Letta:
    case EsitoLettura::Interrotta:
      break;
  }
  // A read that stopped early still replaces the rows with those read, provided its header was
  // read. It then shows the reader's error and returns false.
  if (l.Esito == EsitoLettura::Letta || l.IntestazioneLetta) {
    ListView1->clear();
    for (const RigaLista& r : l.Righe) AddaRiga(r.Simbolo, r.Descrizione, r.Cartella, false);
  }
  if (l.Esito == EsitoLettura::Letta) return true;
  MostraErrore(l.Errore);
  return false;
}

bool Form1::SalvaLista(const std::string& nomeDato) {
  // With no name given, the name comes from TSalva.
  const std::string nome = nomeDato.empty() ? Testo(TSalva) : nomeDato;
  if (nome.empty()) {
    MostraErrore("Inserire il nome della lista da salvare");
    return false;
  }
  // The auto-save list skips the empty-list message and the overwrite question.
  const bool autoSave = nome == NomeAutoSave;
  if (ListView1->topLevelItemCount() == 0) {
    if (!autoSave) MostraErrore("Impossibile salvare una lista vuota");
    return false;
  }
  if (!autoSave && EsisteLista(nome) &&
      !Domande().Chiedi(TipoDomanda::Generica, "Salvataggio di " + nome,
                        "La lista '" + nome + "' esiste già. Sovrascrivere?"))
    return false;
  if (!ScriviListaTicker(nome, Righe())) return false;
  // TSalva takes the name only when it was empty.
  if (Testo(TSalva).empty()) ImpostaTesto(TSalva, nome);
  // Refreshing the combo also reloads the list named in TSalva, through CListe_Click, whenever
  // that name is listed.
  CaricaListe();
  return true;
}

void Form1::CaricaListe() {
  CListe->clear();
  int scelta = -1;
  const std::string corrente = Testo(TSalva);
  for (const std::string& nome : NomiListe()) {
    CListe->addItem(Q(nome));
    // The first entry equal to TSalva is chosen. With none, index -1 leaves the combo with no
    // choice.
    if (scelta < 0 && nome == corrente) scelta = CListe->count() - 1;
  }
  CListe->setCurrentIndex(scelta);
  if (scelta >= 0) CListe_Click();
}

void Form1::CListe_Click() {
  const std::string nome = S(CListe->currentText());
  if (nome.empty()) return;
  // TSalva takes the chosen name even when loading it fails.
  LoadLista(nome);
  ImpostaTesto(TSalva, nome);
}

}  // namespace Quelex
