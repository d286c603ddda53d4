// The chart's help dialog "Help Grafico": a table of the toolbar's pictures, their short cuts and
// what they do, then the navigation keys. One dialog serves every chart; a chart shows it modally
// and it closes with its button "Chiudi" or when Esc is released. Its pictures do nothing.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <vector>

class dlgGraficoHelp : public QDialog {
  Q_OBJECT
 public:
  explicit dlgGraficoHelp(QWidget* proprietario = nullptr);
  void Form_KeyUp(int codiceTasto);

  // The rows, top to bottom: the picture (nullptr for the rows of keys), short cut, description.
  struct Riga {
    QLabel* Immagine;
    QLabel* ShortCut;
    QLabel* Descrizione;
  };
  std::vector<Riga> Righe;
  QPushButton* pbChiudi;

 protected:
  bool eventFilter(QObject* oggetto, QEvent* e) override;
};

// Shows the one help dialog modally over the chart window; returns when it is closed.
void MostraGraficoHelp(QWidget* grafico);
