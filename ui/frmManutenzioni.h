// The two windows of the maintenance report "Manutenzioni.txt".
//
// frmManutenzioni is a small list docked under the main window that shows the report lines of the
// current run as they are written (and the "Inserito ticker ID: " lines of new intraday
// securities); the main window creates it with the first line and keeps it docked whenever it
// moves. frmManutenzioni2 is the maximised viewer of the whole report file, its last 30000 lines.
//
// The viewer reads the file in the handler that opened it, yielding to the message loop about
// every thousand lines. Esc or the close box during the load stop it at its next line and the
// viewer then closes itself; it is never destroyed while the load runs.
#pragma once
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <string>

class frmManutenzioni : public QWidget {
  Q_OBJECT
 public:
  // Form_Load: the list empty, ManutenzioniAgganciata set, the window shown (while the main
  // window is) and docked.
  explicit frmManutenzioni(QWidget* principale);
  // Docks the window directly below the main window's outer frame, exactly as wide.
  void Allinea();
  // Docks it again every 50 ms until the window manager has framed both windows (at most 5 s,
  // for a display without one): a frame that is not known yet counts as none, so a placement
  // made before lands the list a title bar too high, over the main window's status bar.
  void AllineaQuandoIncorniciate();

  QListWidget* List1;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;

 private:
  QWidget* principale_;
  QTimer* attesaCornici_ = nullptr;
  int tentativi_ = 0;
};

class frmManutenzioni2 : public QWidget {
  Q_OBJECT
 public:
  // Form_Load: the list empty, the main window's icon, shown maximised.
  explicit frmManutenzioni2(QWidget* principale);
  // Fills the list with the report's last 30000 lines; closes the window when the file is
  // missing or the load was stopped.
  void LoadFile();
  void Form_Resize();
  void Form_KeyUp(int codiceTasto, int maiuscole);

  // Set while LoadFile reads the report.
  bool Caricamento = false;
  QListWidget* List1;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
};
