// The instrument tree window. See the header.
#include "ui/frmAlberatore.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "database/CMetastock.h"
#include "platform/Eventi.h"
#include "services/Filess.h"
#include "services/Installazione.h"
#include "services/Linguaggio.h"
#include "services/mBrowser.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "ui/Form1.h"
#include "ui/frmGrafico.h"
#include "ui/mFinestre.h"

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The window's outer size and place in twips; the client area is the outer size less the frame.
constexpr int Larghezza = 7200, Altezza = 7755, Margine = 60;

// The pictures of the tree: a closed folder, an open one and a security (a sheet with a price line).
QIcon Immagine(int numero) {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter d(&p);
  d.setRenderHint(QPainter::Antialiasing);
  d.scale(2, 2);
  const QColor bordo(150, 110, 20), giallo(250, 205, 80), chiaro(255, 230, 150);
  if (numero == 1 || numero == 2) {
    d.setPen(QPen(bordo, 0.8));
    d.setBrush(giallo);
    d.drawRect(QRectF(1.5, 4.5, 5, 2));
    d.drawRect(QRectF(1.5, 5.5, 13, 9));
    if (numero == 2) {
      d.setBrush(chiaro);
      QPainterPath aperta;
      aperta.moveTo(3.5, 8.5);
      aperta.lineTo(15.5, 8.5);
      aperta.lineTo(13.5, 14.5);
      aperta.lineTo(1.5, 14.5);
      aperta.closeSubpath();
      d.drawPath(aperta);
    }
  } else {
    d.setPen(QPen(QColor(90, 90, 90), 0.8));
    d.setBrush(Qt::white);
    d.drawRect(QRectF(2.5, 1.5, 11, 13));
    d.setPen(QPen(QColor(0, 85, 221), 1.2));
    d.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(6.5, 8), QPointF(9, 10), QPointF(12, 4.5)}));
  }
  d.end();
  return QIcon(p);
}

QPointer<frmAlberatore> finestra;

// A security's item: its text, picture and node come from the node when the view asks for them,
// so the tree holds a quarter of a million securities at the cost of one small object each
// instead of three stored values. The node outlives the item (the tree is cleared first).
class VoceTitolo : public QTreeWidgetItem {
 public:
  VoceTitolo(AlberoStrumenti::Nodo* nodo, const QIcon* icona)
      : QTreeWidgetItem(QTreeWidgetItem::UserType), nodo_(nodo), icona_(icona) {}
  QVariant data(int colonna, int ruolo) const override {
    if (colonna == 0) {
      if (ruolo == Qt::DisplayRole || ruolo == Qt::EditRole) return Q(nodo_->Testo);
      if (ruolo == Qt::DecorationRole) return *icona_;
      if (ruolo == Qt::UserRole) return QVariant::fromValue(reinterpret_cast<quintptr>(nodo_));
    }
    return QTreeWidgetItem::data(colonna, ruolo);
  }

 private:
  AlberoStrumenti::Nodo* nodo_;
  const QIcon* icona_;
};

}  // namespace

frmGrafico* ApriGraficoOSegnala(const std::string& cartella, const std::string& simbolo) {
  CMetastock ms;
  if (!ms.ApriMaster(cartella)) return nullptr;
  std::string file;
  switch (ms.EsaminaTitolo(simbolo, &file)) {
    case EsitoTitolo::SenzaVoce: return nullptr;
    case EsitoTitolo::SenzaFile: ScriviStato(Spazi(simbolo) + ": file dati " + file + " mancante"); return nullptr;
    case EsitoTitolo::SenzaBarre: ScriviStato(Spazi(simbolo) + ": nessuna barra in " + file); return nullptr;
    case EsitoTitolo::ConBarre: break;
  }
  return ApriGrafico(cartella, simbolo);
}

frmAlberatore& Alberatore() {
  if (!finestra) finestra = new frmAlberatore(FinestraPrincipale());
  return *finestra;
}

frmAlberatore::frmAlberatore(QWidget* principale) : QDialog(principale) {
  setObjectName("frmAlberatore");
  setWindowTitle("Visualizza Dati EOD");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  const int larghezza = Larghezza - CorniceLarghezza, altezza = Altezza - CorniceAltezza;
  setFixedSize(Twip(larghezza), Twip(altezza));
  move(Twip(1440), Twip(1440));

  pbRicercaStrumenti = new QPushButton(this);
  pbRicercaStrumenti->setObjectName("pbRicercaStrumenti");
  pbRicercaStrumenti->setAutoDefault(false);
  Posiziona(pbRicercaStrumenti, 60, 60, 1785, 375);
  connect(pbRicercaStrumenti, &QPushButton::clicked, this,
          [this] { Protetto("pbRicercaStrumenti_Click", [&] { pbRicercaStrumenti_Click(); }); });

  TV1 = new QTreeWidget(this);
  TV1->setObjectName("TV1");
  TV1->setHeaderHidden(true);
  TV1->setColumnCount(1);
  TV1->setSelectionMode(QAbstractItemView::SingleSelection);
  TV1->setUniformRowHeights(true);
  // The tree keeps its place; it is fitted inside the client area with the same margin all round.
  Posiziona(TV1, Margine, 480, larghezza - 2 * Margine, altezza - 480 - Margine);
  for (int i = 1; i <= 3; ++i) ImageList1[i] = Immagine(i);
  connect(TV1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* v) {
    AlberoStrumenti::Nodo* n = Nodo(v);
    if (n && !n->Titolo()) v->setIcon(0, ImageList1[n->ImmagineEspansa]);
  });
  connect(TV1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* v) {
    AlberoStrumenti::Nodo* n = Nodo(v);
    if (n && !n->Titolo()) v->setIcon(0, ImageList1[n->Immagine]);
  });
  for (QObject* o : {static_cast<QObject*>(TV1), static_cast<QObject*>(TV1->viewport()),
                     static_cast<QObject*>(pbRicercaStrumenti)})
    o->installEventFilter(this);

  // The window mirrors the nodes as the build makes them.
  Albero.NodoAggiunto = [this](AlberoStrumenti::Nodo* n) {
    QTreeWidgetItem* genitore = Voce(n->Genitore);
    auto* v = genitore ? new QTreeWidgetItem(genitore) : new QTreeWidgetItem(TV1);
    v->setText(0, Q(n->Testo));
    v->setIcon(0, ImageList1[n->Immagine]);
    v->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(n)));
    voci_[n] = v;
  };
  Albero.NodoRimosso = [this](AlberoStrumenti::Nodo* n) {
    QTreeWidgetItem* voce = Voce(n);
    std::vector<const AlberoStrumenti::Nodo*> pila{n};
    while (!pila.empty()) {
      const AlberoStrumenti::Nodo* c = pila.back();
      pila.pop_back();
      voci_.erase(c);
      for (const auto& f : c->Figli) pila.push_back(f.get());
    }
    delete voce;  // with the items below it
  };
  Albero.TitoliAggiunti = [this](AlberoStrumenti::Nodo* n, size_t primo) {
    QTreeWidgetItem* genitore = Voce(n);
    if (!genitore) return;
    QList<QTreeWidgetItem*> nuove;
    nuove.reserve(static_cast<qsizetype>(n->Figli.size() - primo));
    for (size_t i = primo; i < n->Figli.size(); ++i) {
      AlberoStrumenti::Nodo* t = n->Figli[i].get();
      nuove.push_back(new VoceTitolo(t, &ImageList1[t->Immagine]));
    }
    genitore->addChildren(nuove);
  };
}

QTreeWidgetItem* frmAlberatore::Voce(AlberoStrumenti::Nodo* nodo) const {
  auto it = voci_.find(nodo);
  return it == voci_.end() ? nullptr : it->second;
}

AlberoStrumenti::Nodo* frmAlberatore::Nodo(QTreeWidgetItem* voce) const {
  if (!voce) return nullptr;
  return reinterpret_cast<AlberoStrumenti::Nodo*>(voce->data(0, Qt::UserRole).value<quintptr>());
}

void frmAlberatore::MostraSenzaBlocco() {
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  if (RifiutaDuranteProcesso("Visualizza Dati")) return;
  modale_ = false;
  setModal(false);
  show();
  raise();
  activateWindow();
}

bool frmAlberatore::MostraModale() {
  if (isVisible()) {
    Bip();
    return false;
  }
  if (RifiutaDuranteProcesso("Visualizza Dati")) return false;
  modale_ = true;
  exec();
  modale_ = false;
  return true;
}

void frmAlberatore::Form_Load() {
  caricato_ = true;
  if (QWidget* principale = FinestraPrincipale()) setWindowIcon(principale->windowIcon());
  pbRicercaStrumenti->setText(Q(TestoLingua(89)));
  // The caption of every language shows whole: the button grows to the right when it needs to.
  if (const int serve = pbRicercaStrumenti->sizeHint().width(); pbRicercaStrumenti->width() < serve)
    pbRicercaStrumenti->resize(serve, pbRicercaStrumenti->height());
  pbRicercaStrumenti->setEnabled(!ValoreInstallazione("UrlServerFondi").empty());
}

void frmAlberatore::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  invioPremuto_ = escPremuto_ = false;
  if (!caricato_) Protetto("Form_Load", [&] { Form_Load(); });
  // The build runs once the window is on screen, from the event loop (also that of a modal
  // showing), as its activation.
  QTimer::singleShot(0, this, [this] { Protetto("Form_Activate", [&] { Form_Activate(); }); });
}

void frmAlberatore::Form_Activate() {
  if (costruito_ || !isVisible()) return;
  costruito_ = true;
  QPointer<frmAlberatore> vivo(this);
  TV1->clear();
  voci_.clear();
  Albero.bEla = true;
  const bool trovati = Albero.CostruisciAlbero();
  if (!vivo) return;
  if (trovati) Albero.AggiungiTitoli(Albero.Nodi.PrimoNodo());
  const bool fermato = !Albero.bEla;
  Albero.bEla = false;
  if (fermato) Chiudi();
}

void frmAlberatore::Form_KeyUp(int codiceTasto) {
  if (codiceTasto != 27) return;
  if (Albero.bEla) Albero.bEla = false;
  else Chiudi();
}

void frmAlberatore::Chiudi() { close(); }

void frmAlberatore::Form_Unload() {
  costruito_ = false;
  caricato_ = false;
  TV1->clear();
  voci_.clear();
  Albero.Nodi.Svuota();
}

void frmAlberatore::closeEvent(QCloseEvent* e) {
  // During the build the close only stops it; the build closes the window once it has returned.
  if (Albero.bEla) {
    Albero.bEla = false;
    e->ignore();
    return;
  }
  Protetto("Form_Unload", [&] { Form_Unload(); });
  QDialog::closeEvent(e);
}

void frmAlberatore::pbRicercaStrumenti_Click() {
  const std::string pagina = IndirizzoInstallazione("UrlServerFondi", "/info/default.html");
  if (!pagina.empty()) ApriURL(pagina);
}

void frmAlberatore::TV1_DblClick() {
  QTreeWidgetItem* voce = TV1->currentItem();
  if (!voce || !voce->isSelected()) {
    Bip();
    return;
  }
  const auto titolo = Albero.Titolo(Nodo(voce));
  if (!titolo) return;  // a folder: the tree expands or collapses it by itself
  if (SelectMode) {
    Selezionato = titolo->Simbolo;
    hide();
    return;
  }
  if (!FolderExists(titolo->Cartella)) return;
  ApriGraficoOSegnala(titolo->Cartella, titolo->Simbolo);
}

void frmAlberatore::TV1_KeyUp(int codiceTasto) {
  if (codiceTasto == 13) TV1_DblClick();
}

bool frmAlberatore::Esc(QEvent* e) {
  bool rilasciato;
  if (!TastoEsc(e, rilasciato)) return false;
  if (e->type() == QEvent::KeyPress) escPremuto_ = true;
  if (rilasciato && escPremuto_) {
    escPremuto_ = false;
    Protetto("Form_KeyUp", [&] { Form_KeyUp(27); });
  }
  return true;
}

void frmAlberatore::keyPressEvent(QKeyEvent* e) {
  // Esc acts when released (Form_KeyUp), and Enter belongs to the tree: neither closes the dialog.
  if (Esc(e)) return;
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void frmAlberatore::keyReleaseEvent(QKeyEvent* e) {
  if (!Esc(e)) QDialog::keyReleaseEvent(e);
}

bool frmAlberatore::eventFilter(QObject* oggetto, QEvent* e) {
  // The window sees Esc before its controls.
  if (Esc(e)) return true;
  if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && oggetto == TV1) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (!k->isAutoRepeat() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
      if (e->type() == QEvent::KeyPress) {
        invioPremuto_ = true;
        return false;
      }
      // A release whose press came to another window (the menu that opened this one) is not ours.
      if (invioPremuto_) {
        invioPremuto_ = false;
        Protetto("TV1_KeyUp", [&] { TV1_KeyUp(13); });
      }
      return true;
    }
  }
  if (oggetto == TV1->viewport()) {
    if (e->type() == QEvent::MouseButtonPress) {
      // Any button selects the node under the pointer; a press on empty space selects none.
      auto* m = static_cast<QMouseEvent*>(e);
      QTreeWidgetItem* voce = TV1->itemAt(m->position().toPoint());
      if (voce) {
        TV1->setCurrentItem(voce);
      } else {
        TV1->clearSelection();
        TV1->setCurrentItem(nullptr);
      }
    } else if (e->type() == QEvent::MouseButtonDblClick) {
      // A folder is then expanded or collapsed by the tree itself.
      Protetto("TV1_DblClick", [&] { TV1_DblClick(); });
    }
  }
  return QDialog::eventFilter(oggetto, e);
}
