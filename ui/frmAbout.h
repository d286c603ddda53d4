// The about box: the program's title, a logo, the provider's web addresses, a contact mail address
// and phone number and a notice line, all from the settings, and the button that uploads the log
// to the log service (mInvioLog). The main window opens it modally ("&About" and "Codice: ").
//
// Every activation fills the box again from the settings ([GEN] Sito, Sito2, Mail, Tel, Copyr,
// GIF and [COOR] about). The web and mail lines are links: blue and underlined under the mouse,
// black otherwise. Places and sizes are in twips, 15 to a pixel.
//
// The upload runs inside the button's handler and yields to the message loop; while it runs the
// box refuses to close (Esc, the close box) and a second press of the button is ignored, and
// whatever way the upload ends, the main window's Timer1 and the box's labels come back.
#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <string>

class frmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit frmAbout(QWidget* proprietario);

  void Form_Activate();
  void Form_KeyUp(int codiceTasto, int maiuscole);
  void Form_MouseMove();
  void Image1_MouseMove();
  void LURL_MouseMove();
  void LURL2_MouseMove();
  void LMail_MouseMove();
  void LURL_Click();
  void LURL2_Click();
  void LMail_Click();
  void pbLog_Click();
  // Esc and the close box: refused while an upload runs.
  void reject() override;

  bool InvioInCorso() const { return invioInCorso_; }
  // True when the label shows the lit link look.
  static bool Evidenziato(const QLabel* etichetta);

  QLabel* Image1;
  QLabel* LURL;
  QLabel* LURL2;
  QLabel* LMail;
  QLabel* LTel;
  QFrame* Line1;
  QLabel* LCopyright;
  QLabel* LAvanzamento;
  QToolButton* pbLog;
  // The second web address, [GEN] Sito2 as read at the last activation.
  std::string Sito2;
  // The logo file shown, "" when none.
  std::string LogoCaricato;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Illumina(QLabel* acceso);
  bool invioInCorso_ = false;
};
