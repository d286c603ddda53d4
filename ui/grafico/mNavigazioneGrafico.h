// What a chart window does, without the window: loading a security, the visible stretch and its
// navigation (scrolling and zooming), the toolbar's toggles with their check marks, the two key
// tables, the activation, resize and paint steps, the cross-hair and the legend's place. The Qt
// window (frmGrafico) derives from NavigazioneGrafico and supplies the canvases and the few things
// only a window can do; tests derive from it with recording canvases.
//
// Bars are numbered as the reader numbers them, 1 the newest. With L = BarraSinistra, R =
// BarraDestra and N = BarCount, every navigation step that moves the stretch ends with
// 1 <= R <= L <= N, whatever its arithmetic gave; a step that cannot move only beeps.
//
// Keys come as the key codes of the chart's tables (NavigazioneGrafico::Tasto) and a modifier
// state of 1 Shift, 2 Ctrl and 4 Alt added together. A key-up action is the window's to filter for
// auto-repeat: only a real release reaches Form_KeyUp.
#pragma once
#include <cstdint>
#include <memory>
#include <limits>
#include <string>

#include "database/CMetastock.h"
#include "ui/grafico/CTela.h"
#include "ui/grafico/StatoGrafico.h"
#include "ui/grafico/mMirinoGrafico.h"

// The buttons of the chart's toolbar.
enum class PulsanteGrafico { chkGriglia, chkGrigliaV, chkLine, chkCandle, chkRestringi, chkSignal, chkVolume, pbHelp };

// The toolbar as it shows: each check box's mark and whether it takes clicks.
struct PulsantiGrafico {
  bool chkGriglia = false, chkGrigliaV = false, chkLine = false, chkCandle = false;
  bool chkRestringi = false, chkSignal = false, chkVolume = false;
  bool chkLineAbilitato = true, chkCandleAbilitato = true, chkRestringiAbilitato = true, chkVolumeAbilitato = true;
};

class NavigazioneGrafico {
 public:
  // Key codes of the two key tables.
  enum Tasto : int {
    TastoEsc = 27, TastoFine = 35, TastoInizio = 36, TastoSinistra = 37, TastoSu = 38, TastoDestra = 39,
    TastoGiu = 40, TastoCanc = 46, TastoH = 72, TastoPiu = 107, TastoMeno = 109,
    TastoF1 = 112, TastoF2, TastoF3, TastoF4, TastoF5, TastoF6, TastoF7, TastoF8
  };
  // Modifier bits of a key event.
  enum : int { Shift = 1, Ctrl = 2, Alt = 4 };
  // Steps of Home and End (and of Alt with an arrow).
  static constexpr int32_t PassoMassimo = 32000;

  NavigazioneGrafico();
  virtual ~NavigazioneGrafico() = default;
  NavigazioneGrafico(const NavigazioneGrafico&) = delete;
  NavigazioneGrafico& operator=(const NavigazioneGrafico&) = delete;

  // Opening. CaricaTitolo keeps the security and shows its newest 200 bars (all of them when
  // fewer), as a close line when its newest ten bars are flat; the first call also runs the load
  // step (Form_Load). Called once, before the window is shown.
  void CaricaTitolo(std::shared_ptr<CMSTitolo> titolo);
  // Does nothing; the openers call it after CaricaTitolo and the activation calls it.
  void FaiTitleForm() {}
  // The load step: both grids and candlesticks on, show-all, volume and line off, the resize step,
  // the pane layout and ImpostazioniIniziali. Runs once per window.
  void Form_Load();
  // The initial look: no drawing running, the colour table, the legend in corner 1, no
  // cross-hair, the legend placed.
  void ImpostazioniIniziali();

  // The step of a key's modifier state: none 1, Shift 20, Ctrl (with or without Shift) 200, Alt
  // (with anything) 32000.
  static int32_t interpretaShift(int nSh);
  // Towards older bars, towards newer bars, fewer bars, more bars; each moves the stretch, keeps
  // it inside the security and calls AggiornaDate, or only beeps at an edge.
  void ScorriSinistra(int32_t passo);
  void ScorriDestra(int32_t passo);
  void ZoomIn(int32_t passo);
  void ZoomOut(int32_t passo);
  // The date boxes from the stretch's two ends, then a recomputing drawing pass.
  void AggiornaDate();

  // The toggles: store the state, set the button from it and redraw as each needs.
  void ToggleGriglia(bool bAttiva);
  void ToggleCandle(bool bAttiva);
  void ToggleLine(bool bAttiva);  // also enables chkCandle exactly outside line mode
  void ToggleGrigliaV(bool bAttiva, bool bDis);
  void ToggleVolume(bool bAttiva);
  // Show-all: with bCambia the stretch becomes every bar (or the newest 200) and the vertical grid
  // goes off (on); without it only the state and the button change.
  void ToggleRestringi(bool bRestringi, bool bCambia);

  // Window events.
  void Form_Activate();
  void Form_Resize();
  void Form_Paint();
  void Form_Unload();
  void Form_KeyDown(int codiceTasto, int maiuscole);
  void Form_KeyUp(int codiceTasto, int maiuscole);
  // A toolbar button released with the mouse button (1 the left one; the others are ignored).
  void Pulsante_MouseUp(PulsanteGrafico pulsante, int tastoMouse);

  // The cross-hair: mouse on the plot at (x, y) twips, a click on the legend. A release switches
  // the cross-hair; switched on with the pointer over a bar of the price area (the release's place,
  // when given), it takes that bar at once, so its legend is filled as soon as it is shown.
  void Grafico_MouseDown(int tastoMouse);
  void Grafico_MouseUp(int tastoMouse, double x = std::numeric_limits<double>::quiet_NaN(),
                       double y = std::numeric_limits<double>::quiet_NaN());
  void Grafico_MouseMove(double x, double y);
  void Legenda_Click();
  // The legend repainted with the window (shown, uncovered, resized): the cross-hair is drawn again
  // over the plot that the paint step redrew, at the place it had.
  void Legenda_Paint();
  void ToggleMirino();
  // The cross-hair's lines and tags on the plot for BarraMirino, and the legend asked to repaint.
  void DisegnaMirino();
  // Sizes the legend for its lines (in cross-hair mode as wide as its widest line, LarghezzaLegenda,
  // else as TestoMisuraLegenda), draws the cross-hair and puts the legend in its corner.
  void PosizionaLegenda();
  // The legend's content onto its canvas: black, with the lines of the bar under the cross-hair
  // while there is one. The window calls it from the legend's paint event.
  void DisegnaLegenda(CTela& legenda);

  // The bar at BarraMirino while it is a visible bar and the cross-hair is on.
  const CMSData* BarraDelMirino();
  // The pointer at (x, y) lies in the price area, left of the price axis.
  bool NellAreaDeiPrezzi(double x, double y) const;
  // BarraMirino and YMirino taken from the pointer at (x, y) when it is over a visible bar; False
  // (nothing taken) otherwise.
  bool PrendiBarraMirino(double x, double y);

  StatoGrafico s;
  PulsantiGrafico Pulsanti;
  std::string TestoDataDa, TestoDataA;  // the texts of the date boxes TDataDa and TDataA
  std::string Caption;          // the window's caption: the security's name

 protected:
  // The plot's canvas, sized to the plot; the legend's canvas, which measures in the legend font.
  virtual CTela& Tela() = 0;
  virtual CTela& TelaLegenda() = 0;
  // The off-screen copy of the plot: taken, put back over the plot, released.
  virtual void SaveBitBlt() = 0;
  virtual void LoadBitBlt() = 0;
  virtual void RilasciaCopia() {}
  // The plot's image changed and should be shown again.
  virtual void ImmagineCambiata() {}
  // The caption, the date boxes and the toolbar show what the members above hold.
  virtual void MostraTitolo() {}
  virtual void MostraDate() {}
  virtual void MostraPulsanti() {}
  // Moves the plot to (0, 400) with the window's inner width and its inner height - 400 and sizes
  // its canvas likewise.
  virtual void DimensionaGrafico() {}
  // The legend shown or hidden, placed at the box (twips of the plot), asked to repaint.
  virtual void MostraLegenda(bool visibile) {}
  virtual void MettiLegenda(const RiquadroTwip& riquadro) {}
  virtual void RidisegnaLegenda() {}
  // Closes the window; the bar list and the help dialog, shown modally; returns when they close.
  virtual void Chiudi() {}
  virtual void MostraElenco() {}
  virtual void MostraHelp() {}
  // Yields to the message loop once.
  virtual void Cedi();

 private:
  void Disegna(bool bCalcolo, bool bValori);
  void Beep();
  // 1 <= BarraDestra <= BarraSinistra <= BarCount (BarraSinistra at least 1 without bars).
  void Limita();
  int32_t Conta() const;
  void chkSignal_Azione();
  bool caricata_ = false;
  // The legend's width in cross-hair mode, and the security, its bar count and the volume line
  // it was measured for.
  struct MisuraLegenda {
    const CMSTitolo* titolo = nullptr;
    int32_t barre = -1;
    bool volume = false;
    double larghezza = 0;
  } misuraLegenda_;
};
