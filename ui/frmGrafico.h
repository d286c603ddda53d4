// The chart window: the daily bars of one security as a price chart, with a toolbar of toggle
// buttons, the dates of the visible stretch, scrolling and zooming by keys, a cross-hair with its
// legend, the bar list and a help dialog. What the window does lives in NavigazioneGrafico (no
// widgets); this class gives it the plot's and the legend's canvases, the off-screen copy of the
// plot for the cross-hair and the widgets that show the state.
//
// Each chart is a window of its own without owner; any number can be open. The plot keeps a
// persistent image (CTelaImmagine) that its paint event only copies to the screen; the window's
// paint step (a drawing pass) runs when the system exposes the window, followed, while the
// legend shows, by the legend's repaint step, which draws the cross-hair again over the plot (so is
// the activation's drawing pass, which follows the exposure of a window uncovered). The
// legend is a child of the plot that paints its own content in its paint event. Places and sizes
// are in twips, 15 to a pixel; the outer sizes of the layout include a window frame of
// CorniceLarghezza x CorniceAltezza twips, so the client area is that much smaller.
//
// No control takes the keyboard focus, so every key reaches the window's tables.
// Key releases of an auto-repeating key are not key-up actions.
#pragma once
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>

#include "database/CMetastock.h"
#include "ui/grafico/CTelaImmagine.h"
#include "ui/grafico/mNavigazioneGrafico.h"

// The frame that outer sizes of the chart's windows include: borders and caption.
constexpr int CorniceLarghezza = 120;
constexpr int CorniceAltezza = 465;
// The most bars a chart reads of a security.
constexpr int32_t BarreGrafico = 65534;

// The legend's canvas: measures in the legend's font at any time and draws, through the painter
// of the legend's paint event, only while one is given. Texts are drawn smoothed, as the window's
// other texts are.
class CTelaLegenda : public CTela {
 public:
  explicit CTelaLegenda(const QFont& carattere);
  // The painter of a paint event and the box's size in pixels; nullptr ends the drawing.
  void Pittore(QPainter* pittore, int larghezzaPixel, int altezzaPixel);

  double Larghezza() const override { return larghezza_; }
  double Altezza() const override { return altezza_; }
  void Pulisci(uint32_t colore) override;
  void Linea(double x1, double y1, double x2, double y2, uint32_t colore, StileLinea stile) override;
  void Rettangolo(double x1, double y1, double x2, double y2, uint32_t colore, bool pieno) override;
  void Testo(double x, double y, const std::string& testo, uint32_t colore) override;
  double LarghezzaTesto(const std::string& testo) override;
  double AltezzaTesto(const std::string& testo) override;

 private:
  QFont carattere_;
  QFontMetricsF metrica_;
  QPainter* pittore_ = nullptr;
  double larghezza_ = 0, altezza_ = 0;
};

class frmGrafico : public QWidget, public NavigazioneGrafico {
  Q_OBJECT
 public:
  explicit frmGrafico(QWidget* genitore = nullptr);
  ~frmGrafico() override;

  QToolButton* chkGriglia;
  QToolButton* chkGrigliaV;
  QToolButton* chkLine;
  QToolButton* chkCandle;
  QToolButton* chkRestringi;
  QToolButton* chkSignal;
  QToolButton* chkVolume;
  QPushButton* pbHelp;
  QLabel* LData;
  QLineEdit* TDataDa;
  QLineEdit* TDataA;
  QLabel* LInfo;
  QWidget* Grafico;
  QWidget* Legenda;

  // The plot's persistent image, the legend's canvas and the off-screen copy of the plot (null
  // until first taken, released when the window closes).
  CTelaImmagine& ImmagineGrafico() { return tela_; }
  CTelaLegenda& TelaDellaLegenda() { return telaLegenda_; }
  const QImage& PicSaveScreen() const { return copia_; }

 protected:
  CTela& Tela() override { return tela_; }
  CTela& TelaLegenda() override { return telaLegenda_; }
  void SaveBitBlt() override;
  void LoadBitBlt() override;
  void RilasciaCopia() override;
  void ImmagineCambiata() override;
  void MostraTitolo() override;
  void MostraDate() override;
  void MostraPulsanti() override;
  void DimensionaGrafico() override;
  void MostraLegenda(bool visibile) override;
  void MettiLegenda(const RiquadroTwip& riquadro) override;
  void RidisegnaLegenda() override;
  void Chiudi() override;
  void MostraElenco() override;
  void MostraHelp() override;

  bool event(QEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  CTelaImmagine tela_;
  CTelaLegenda telaLegenda_;
  QImage copia_;
  bool esposizioneOsservata_ = false;
};

// Opens a chart on a security read by CMetastock (newest bar first, at most BarreGrafico bars): a
// new window loaded with it (CaricaTitolo, FaiTitleForm), shown without owner and deleted when
// closed. Nothing opens for a missing security or one without bars; the answer is then nullptr.
frmGrafico* MostraGrafico(std::shared_ptr<CMSTitolo> titolo);
// Reads the security of the symbol in the MetaStock folder (CMetastock: ApriMaster, then
// ApriTitoloSymbolo with BarreGrafico bars) and opens a chart on it; nullptr when the folder or
// the security cannot be read or the security has no bars.
frmGrafico* ApriGrafico(const std::string& cartella, const std::string& simbolo);

// The picture of a toolbar button by its name ("chkGriglia" .. "chkVolume", "pbHelp", and
// "chkSharpe" for the help dialog's F8 row); an empty picture for another name.
QIcon ImmaginePulsanteGrafico(const std::string& nome);
// The window title that shows the text as written (a "[*]" in it is not a placeholder).
QString TitoloFinestra(const std::string& testo);
// The key code of the chart's key tables for a Qt key (0 for the keys they do not name) and the
// modifier state of 1 Shift, 2 Ctrl, 4 Alt.
int CodiceTastoGrafico(int tasto, Qt::KeyboardModifiers modificatori);
int MaiuscoleGrafico(Qt::KeyboardModifiers modificatori);
// For the chart's dialogs, which see Esc before their controls: true when the event is Esc
// pressed or released (the control does not get it), and then, on a release that is no
// auto-repeat, Form_KeyUp(27) is what the dialog does.
bool TastoEsc(QEvent* e, bool& rilasciato);
