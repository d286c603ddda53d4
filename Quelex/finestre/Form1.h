// The export tool's main window: the work folder with its button, the folder tree of the
// database on the left, the ticker list on the right with its buttons, the name of the current
// list and the combo of saved lists, the scan's label and progress box, and the menu "&Export"
// whose one item opens the export options dialog.
//
// The tree shows the node model that the database scan builds (Quelex/Albero.h); each item
// knows its node and takes its text and picture from it (the three pictures are made once and
// shared), and a folder's security items are made when the folder first opens, so a database
// of thousands of securities loads in little more than the time of reading its MASTER files. Securities are added to the list by dragging a folder or a security from the
// tree: the drag carries the node's text, and the drop takes the tree's selected node when the
// text is its text. Rows are kept in the list view itself, in their order.
//
// Start-up (Form_Load) runs its steps one after the other, each also after a failed one; the
// unattended run ("-agg") then exports the saved list with the saved options and the program
// ends without the closing steps, with exit status 0 only when the export ran to its end,
// exported every row of the list whole and no error box came on the way. While the database is
// being scanned, the window does not close and the export command is refused with a message,
// since the export reads what the scan rebuilds; during an unattended run the window does not
// close.
//
// Places and sizes are those of the layout in twips, 15 to a pixel.
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Quelex/Albero.h"
#include "Quelex/Esporta.h"
#include "Quelex/ProgressBar.h"
#include "Quelex/finestre/dlgExportASCII.h"

class QMimeData;

namespace Quelex {

class BarraScansione;

// The tree view: a drag carries the dragged node's text as plain text and only ever copies; a
// mouse button going down first reports where.
class AlberoVista : public QTreeWidget {
 public:
  explicit AlberoVista(QWidget* genitore);
  std::function<void(const QPoint&)> PremutoIn;
  // The dragged data: the first item's text as plain text.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& elementi) const override;

 protected:
  void startDrag(Qt::DropActions azioni) override;
  void mousePressEvent(QMouseEvent* e) override;
};

// The list view: takes every drop as a copy and hands it over.
class ListaVista : public QTreeWidget {
 public:
  explicit ListaVista(QWidget* genitore);
  std::function<void(const QMimeData*)> Rilasciato;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};

class Form1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit Form1(Orologio oggi = OggiLocale);
  ~Form1() override;

  // Start-up with the command line's argument text.
  void Form_Load(const std::string& argomenti);
  // The closing steps: the rows to the list "AutoSave", [GEN] DIR and LISTA, the dialog closed.
  void Form_Unload();
  // 0 when the unattended run's export ran to its end, exported every row whole and showed no
  // error box; 1 otherwise, with a line or a few saying what went wrong.
  int EsitoAutomatico() const { return esitoAutomatico_; }
  const std::string& TestoEsitoAutomatico() const { return testoEsitoAutomatico_; }

  // Menu and buttons.
  void M_ASCII_Click();
  void PBSelectDir_Click();
  void PBSu_Click();
  void PBGiu_Click();
  void PBRem_Click();
  void PBRemAll_Click();
  void PBSalva_Click();
  void CListe_Click();
  void ListView1_KeyUp(int codiceTasto);
  void TV1_MouseDown(const QPoint& dove);
  void ListView1_OLEDragDrop(const QMimeData* dati);

  // The ticker list.
  bool LoadLista(const std::string& nome);
  bool SalvaLista(const std::string& nome);
  void CaricaListe();
  void AddaRiga(const std::string& simbolo, const std::string& descrizione, const std::string& cartella,
                bool rifiutaDoppi);
  bool EsisteItem(const std::string& simbolo) const;
  // Rows numbered from 1.
  void ScambiaRighe(int riga, int scarto);
  // Adds the daily securities of the node, of its following siblings and of everything below
  // them, in the order the tree shows them.
  void AggiungiFigli(const NodoAlbero* nodo);
  std::vector<RigaLista> Righe() const;

  // The scan of the work folder into the tree; true when it loaded a database.
  bool CaricaDatabase();
  // The node a tree item shows.
  const NodoAlbero* Nodo(const QTreeWidgetItem* elemento) const;
  // Makes the items of a folder item's securities, which wait until the folder first opens;
  // nothing when they are made already.
  void CompletaElemento(QTreeWidgetItem* elemento) const;

  // The picker of the work-folder button, opening at the current work folder; tests put a
  // stand-in in its place.
  std::function<std::string(QWidget*, const std::string& titolo, const std::string& iniziale)> SceltaCartella;

  QLabel* LCartella;
  QLineEdit* TCartella;
  QToolButton* PBSelectDir;
  AlberoVista* TV1;
  QToolButton *PBSu, *PBGiu, *PBRem;
  QPushButton* PBRemAll;
  ListaVista* ListView1;
  QLabel* Label1;
  QLineEdit* TSalva;
  QPushButton* PBSalva;
  QLabel* Label2;
  QComboBox* CListe;
  QLabel* LInfo;
  BarraScansione* Bar;
  QMenu* M_Export;
  QAction* M_ASCII;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;

 private:
  class Progresso;
  void CreaControlli();
  void MostraAlbero();
  // The item of the node with the items of the folders below it, in no view yet.
  QTreeWidgetItem* Elemento(const NodoAlbero& nodo) const;
  // The picture of a node: folder, open folder or security.
  const QIcon& Immagine(int numero) const;
  // AggiungiFigli's walk: the rows of the securities not in presenti (symbols in capitals) are
  // appended to nuove and their symbols to presenti.
  void AggiungiFigli(const NodoAlbero* nodo, std::unordered_set<std::string>& presenti,
                     QList<QTreeWidgetItem*>& nuove);
  // A row of the list, in no view yet.
  static QTreeWidgetItem* NuovaRiga(const std::string& simbolo, const std::string& descrizione,
                                    const std::string& cartella);

  Orologio oggi_;
  QIcon immagini_[3];
  AlberoCartelle albero_;
  std::unique_ptr<Progresso> progresso_;
  QPointer<dlgExportASCII> dialogo_;
  bool caricamento_ = false;
  bool chiusa_ = false;
  int esitoAutomatico_ = 1;
  std::string testoEsitoAutomatico_ = "esportazione non eseguita";
};

// The progress box of the scan: a red bar filling from the left over a scale set when it shows.
class BarraScansione : public QWidget {
 public:
  explicit BarraScansione(QWidget* genitore);
  void Mostra(double scala);
  void Riempi(double da, double a);
  void Nascondi();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  double scala_ = 1;
  double riempitoDa_ = 0, riempitoA_ = 0;
};

}  // namespace Quelex
