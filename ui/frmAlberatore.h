// The instrument tree window "Visualizza Dati EOD": the end-of-day database below the work folder
// as a tree of folders and, under each database folder, its daily securities sorted by name. A
// double click (or Enter released) on a security opens a new chart on it; in select mode it puts
// the security's symbol in Selezionato and hides the window instead, which ends a modal showing.
// A key acts only when the window saw it pressed: Enter or Esc released here after a press made
// elsewhere (Enter on the menu entry that opened the window) does nothing.
// The button opens the instrument-search page of the fund-data server of the installation
// (UrlServerFondi in Installazione.ini).
//
// The tree is built (AlberoStrumenti, without widgets) on the first activation of each showing,
// while the window is on screen; its folder nodes appear as the scan finds them. Esc released or
// the close box during the build only stop it; the window then closes itself once the build has
// returned, so it is never torn down under a running build. Closing (unloading) empties the tree:
// the next showing builds it again from the disk. Hiding it after a pick keeps the tree.
//
// One window serves the program. The menu entry shows it without blocking; the key word and the
// market watch's add button show it modally, which it refuses with a beep only while it is already
// on screen without blocking. While a process runs it is not shown: the status text says why.
#pragma once
#include <QDialog>
#include <QIcon>
#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <unordered_map>

#include "ui/mAlbero.h"

class frmAlberatore : public QDialog {
  Q_OBJECT
 public:
  explicit frmAlberatore(QWidget* principale = nullptr);

  // Shows the window without blocking (SelectMode as the caller set it), or activates it when it
  // is already on screen; refused while a process runs.
  void MostraSenzaBlocco();
  // Shows the window modally and returns when it was hidden or closed; false, after a beep, when
  // it is already on screen without blocking, or when refused while a process runs.
  bool MostraModale();

  void Form_Load();
  void Form_Activate();
  void Form_KeyUp(int codiceTasto);
  void Form_Unload();
  void pbRicercaStrumenti_Click();
  void TV1_DblClick();
  void TV1_KeyUp(int codiceTasto);

  // The node of a tree item (nullptr for none).
  AlberoStrumenti::Nodo* Nodo(QTreeWidgetItem* voce) const;

  AlberoStrumenti Albero;  // the nodes; Albero.bEla is set while a build runs
  bool SelectMode = false;
  std::string Selezionato;
  QPushButton* pbRicercaStrumenti;
  QTreeWidget* TV1;
  QIcon ImageList1[4];  // pictures 1 folder, 2 open folder, 3 security (0 unused)

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;

 private:
  // Esc pressed or released (true): on the release Form_KeyUp(27).
  bool Esc(QEvent* e);
  QTreeWidgetItem* Voce(AlberoStrumenti::Nodo* nodo) const;
  void Chiudi();

  bool costruito_ = false;  // the tree was built for this showing
  bool caricato_ = false;   // Form_Load ran for this showing
  bool modale_ = false;     // shown by MostraModale
  bool invioPremuto_ = false;  // Enter was pressed on the tree since the last release
  bool escPremuto_ = false;    // Esc was pressed in the window since the last release
  std::unordered_map<const AlberoStrumenti::Nodo*, QTreeWidgetItem*> voci_;  // folder nodes
};

// Opens a chart on the security of the folder (ApriGrafico); when the security has no data file
// or no bar the status text says so, and nothing opens. The chart, else nullptr.
class frmGrafico;
frmGrafico* ApriGraficoOSegnala(const std::string& cartella, const std::string& simbolo);

// The one tree window, created on first use (owned by the main window when there is one).
frmAlberatore& Alberatore();
