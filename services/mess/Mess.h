// The notice window: a small fixed dialog, owned by the main window and centred over it, that
// shows the title and text of the notice being shown (TitoloMess, TestoMess of the run-state),
// beeps, and closes on OK or by itself five seconds after it was opened, whatever the user does.
// Its icon is the file named by [COOR] mwi of the settings, when there is one; any failure to
// load it leaves the window's own icon.
#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

class Mess : public QDialog {
  Q_OBJECT

 public:
  // Milliseconds after which the notice closes by itself.
  static constexpr int kIntervallo = 5000;

  explicit Mess(QWidget* proprietario = nullptr);

  QLabel* LMess;
  QPushButton* OKButton;
  QTimer* Timer1;  // single tick, running from the moment the window is made

 protected:
  void showEvent(QShowEvent* evento) override;
};

// Sets TitoloMess and TestoMess, shows the notice modally over the owner and returns when it
// closed.
void MostraMess(QWidget* proprietario, const std::string& titolo, const std::string& testo);
