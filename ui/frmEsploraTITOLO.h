// The bar list: every bar of the security a chart shows, newest first, one row per bar with
// date, open, high, low, close, volume and open interest. A chart hands it its own security
// (CT) and shows it modally; the list reads no file and shows the bars as the chart holds them.
//
// The rows are a table model over CT: filling the list is a reset of the model, and each row's
// texts are made when the view shows it, so a list of 65534 bars opens at once. Dates and numbers
// take the Italian formats: dd/mm/yyyy, decimal comma, the volume rounded to a whole number.
// Filling the list also finds each column's widest text (from a table of character advances,
// quick over every bar) and widens the column to hold it: no number shows cut.
//
// One window serves every chart. It fills itself on its first activation after being shown and
// keeps its rows until it is closed (Esc released, or the close box).
#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <memory>
#include <string>

#include "database/CMetastock.h"

// The bars of a security as rows, bar 1 (the newest) first.
class ModelloBarre : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ModelloBarre(QObject* genitore = nullptr) : QAbstractTableModel(genitore) {}
  // Shows the security's bars (none for nullptr); the view is told every row changed.
  void Imposta(std::shared_ptr<CMSTitolo> titolo);
  int rowCount(const QModelIndex& genitore = QModelIndex()) const override;
  int columnCount(const QModelIndex& genitore = QModelIndex()) const override;
  QVariant data(const QModelIndex& indice, int ruolo = Qt::DisplayRole) const override;
  QVariant headerData(int sezione, Qt::Orientation orientamento, int ruolo = Qt::DisplayRole) const override;
  // The text of column 0..6 for the bar.
  static std::string Testo(const CMSData& barra, int colonna);

 private:
  std::shared_ptr<CMSTitolo> titolo_;
  int32_t righe_ = 0;
};

class frmEsploraTITOLO : public QDialog {
  Q_OBJECT
 public:
  explicit frmEsploraTITOLO(QWidget* proprietario = nullptr);

  // Fills the list, the count and the two captions from CT.
  void RicaricaElenco();
  void Form_Load();
  void Form_Activate();
  void Form_Resize();
  void Form_KeyUp(int codiceTasto);
  void Form_Unload();
  // Sets each column to its designed width, or wider to hold the widest text of CT's bars.
  void AdattaColonne();

  std::shared_ptr<CMSTitolo> CT;  // the security to list
  QLabel* Label1;
  QLineEdit* TBarre;
  QLabel* LTit;
  QTableView* LVElenco;
  ModelloBarre* Elenco;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;
  void done(int esito) override;

 private:
  std::string testoTitolo_;  // symbol and name, as the caption begins
  bool caricato_ = false;    // the list was filled for this showing
};

// Shows the one bar list modally over the chart window with the chart's security; returns when
// the list is closed.
void MostraEsploraTITOLO(QWidget* grafico, std::shared_ptr<CMSTitolo> CT);
