// The updater's window: the program's name, the new version, the blinking "Attendere prego..."
// and the status line. It shows what LogicaForm1 writes into it and hands it its events: the
// load, the first activation, the released keys; Timer1 blinks LAttendere every 250 ms.
#pragma once
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "updater/LogicaForm1.h"

class Form1 : public QWidget, public IFinestraUpdater {
  Q_OBJECT
 public:
  Form1(IAvvioProgramma& avvio, IOrologioUpdater& orologio, bool conSchermo);

  void Form_Load() { logica_.Form_Load(); }
  void Form_Activate() { logica_.Form_Activate(); }
  void Form_KeyUp(int tasto, int maiuscole) { logica_.Form_KeyUp(tasto, maiuscole); }
  void Timer1_Timer();

  // IFinestraUpdater
  void ImpostaDidascalia(const std::string& testo) override;
  void ImpostaSoft(const std::string& testo) override;
  void ImpostaVersione(const std::string& testo) override;
  void ImpostaDownload(const std::string& testo) override;
  std::string Download() const override;
  void FermaTimer() override;
  void MostraEsito(const std::string& testo) override;
  void Chiudi(int esito) override;

  QLabel* Label1;
  QLabel* LSoft;
  QLabel* Label2;
  QLabel* LVer;
  QLabel* LAttendere;
  QLabel* LDownload;
  QTimer* Timer1;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  LogicaForm1 logica_;
  std::optional<int> esitoChiusura_;
};
