// The large picture button of the main window: one of three pictures (rest, pressed, hover) drawn
// at its natural size from the top-left corner, a centred white caption over it, and a Click
// signal. The caption label and the free area of the control react to the mouse separately, as
// the table below the class says; the control never notices the mouse leaving it, so its host
// calls MettiAPosto from its own mouse handlers to bring a hovered or pressed button back to rest.
#pragma once
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

class ucButton : public QWidget {
  Q_OBJECT
 public:
  // The three pictures are the project's own (":/risorse/pulsante_*.png").
  explicit ucButton(QWidget* genitore = nullptr);

  void setCaption(const QString& testo);
  QString Caption() const;
  // Shows the rest picture unless it is already showing.
  void MettiAPosto();

  // 1 rest, 2 pressed, 3 hover.
  int Immagine() const { return immagine_; }
  bool ARiposo() const { return riposo_; }
  QLabel* LCaption() const { return caption_; }

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;
  bool eventFilter(QObject* oggetto, QEvent* evento) override;

 private:
  void MostraPremuto();
  void MostraEvidenziato();
  void MostraRiposo();
  void Mostra(int immagine, bool riposo);

  QLabel* caption_;
  QPixmap imgPB_[3];
  int immagine_ = 1;
  bool riposo_ = true;
};
