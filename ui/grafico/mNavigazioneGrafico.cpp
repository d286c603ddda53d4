/*
 * Drives one chart window: it holds the chart state s, turns keys, buttons and mouse events into
 * changes of the visible bar range, the look toggles and the cross-hair, and redraws after each.
 * Bars are numbered from 1, the newest, so BarraSinistra is the oldest visible bar and BarraDestra
 * the newest. Each scroll and zoom ends in Limita, then AggiornaDate, which refreshes the date
 * captions and draws. CaricaTitolo sets up a security and calls Form_Load once. For the
 * cross-hair, a left press stores a copy of the plot, and each move restores it before drawing
 * lines and tags. The legend's width is cached per security, bar count and volume setting.
 */
#include "ui/grafico/mNavigazioneGrafico.h"

#include <algorithm>

#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "services/Filess.h"
#include "ui/grafico/mDisegnoGrafico.h"
#include "ui/grafico/mScaleGrafico.h"

namespace {

constexpr int32_t BarreIniziali = 200;  // the newest bars a chart opens on
constexpr int32_t BarrePiatte = 10;     // the newest bars the flat test looks at

}  // namespace

NavigazioneGrafico::NavigazioneGrafico() {
  // The lambdas capture this, so drawing code reading s calls back into this window and s must not
  // use them after the window is gone.
  s.Beep = [] { Bip(); };
  s.ToggleRestringi = [this](bool bRestringi, bool bCambia) { ToggleRestringi(bRestringi, bCambia); };
  s.SaveBitBlt = [this] { SaveBitBlt(); };
}

void NavigazioneGrafico::Cedi() { ::Cedi(); }

void NavigazioneGrafico::Beep() {
  if (s.Beep) s.Beep();
}

int32_t NavigazioneGrafico::Conta() const { return s.Titolo ? s.Titolo->BarCount() : 0; }

void NavigazioneGrafico::Limita() {
  // Keeps 1 <= BarraDestra <= BarraSinistra <= count. An empty security still gets the range 1..1.
  const int32_t n = std::max(Conta(), 1);
  s.BarraSinistra = std::clamp(s.BarraSinistra, 1, n);
  s.BarraDestra = std::clamp(s.BarraDestra, 1, s.BarraSinistra);
}

void NavigazioneGrafico::Disegna(bool bCalcolo, bool bValori) {
  ::Disegna(s, Tela(), bCalcolo, bValori);
  ImmagineCambiata();
}

// ---- opening ----

void NavigazioneGrafico::CaricaTitolo(std::shared_ptr<CMSTitolo> titolo) {
  s.Titolo = std::move(titolo);
  s.bPrimoDisegno = true;
  // BarraDestra 1 puts the newest bar at the right edge.
  s.BarraSinistra = Minimo(Conta(), BarreIniziali);
  s.BarraDestra = 1;
  // The range is set before Form_Load because its resize draws. Form_Load runs only for the first
  // security loaded.
  if (!caricata_) Form_Load();
  Caption = s.Titolo ? s.Titolo->sNome : std::string();
  MostraTitolo();
  Pulsanti.chkLineAbilitato = true;
  Pulsanti.chkCandleAbilitato = true;
  Pulsanti.chkSignal = false;
  MostraPulsanti();
  // A security whose newest bars have no range opens as a close line.
  bool piatto = Conta() > 0;
  for (int32_t i = 1; piatto && i <= Minimo(BarrePiatte, Conta()); ++i) {
    int32_t n = i;
    const CMSData& b = s.Titolo->Bar(n);
    piatto = b.pHigh == b.pLow;
  }
  if (piatto) ToggleLine(true);
  MostraLegenda(false);
  PosizionaLegenda();
}

void NavigazioneGrafico::Form_Load() {
  caricata_ = true;
  s.BarraDestra = 1;
  // The look's defaults come before the first drawing, so the show-all state that drawing derives
  // stays and is not announced a second time by the activation's drawing.
  s.bGriglia = s.bGrigliaV = s.bCandle = true;
  s.bVisualizzaTutto = s.bVolume = s.bLine = false;
  Form_Resize();
  CalcolaAree(s);
  ImpostazioniIniziali();
}

void NavigazioneGrafico::ImpostazioniIniziali() {
  s.bDisegnoInCorso = false;
  s.Colori = ColoriGrafico{};
  s.AngoloLegenda = 1;
  s.bMirino = false;
  PosizionaLegenda();
}

// ---- navigation ----

int32_t NavigazioneGrafico::interpretaShift(int nSh) {
  // Tested from Alt down: any mask at or above Alt gives PassoMassimo, one at or above Ctrl gives
  // 200, and Shift counts only alone.
  if (nSh >= Alt) return PassoMassimo;
  if (nSh >= Ctrl) return 200;
  if (nSh == Shift) return 20;
  return 1;
}

void NavigazioneGrafico::ScorriSinistra(int32_t passo) {
  const int32_t n = Conta();
  // Scrolling left shows older bars, that is higher indices.
  if (s.BarraSinistra >= n) {
    Beep();
    return;
  }
  // The step is cut so the oldest edge lands exactly on the count and the width is kept: with 500
  // bars, BarraSinistra 450 and step 200, both edges move by 50.
  passo = std::min(passo, n - s.BarraSinistra);
  s.BarraSinistra += passo;
  s.BarraDestra += passo;
  Limita();
  AggiornaDate();
}

void NavigazioneGrafico::ScorriDestra(int32_t passo) {
  if (s.BarraDestra < 2) {
    Beep();
    return;
  }
  // Cut so BarraDestra stops at 1: from 5 with step 20, both edges move back by 4.
  passo = std::min(passo, s.BarraDestra - 1);
  s.BarraSinistra -= passo;
  s.BarraDestra -= passo;
  Limita();
  AggiornaDate();
}

void NavigazioneGrafico::ZoomOut(int32_t passo) {
  const int32_t n = Conta();
  if (s.BarraSinistra - s.BarraDestra + 1 >= n) {
    Beep();
    return;
  }
  // Widened in 64 bits: a step of 32000 on either side never overflows.
  long long destra = static_cast<long long>(s.BarraDestra) - passo, mancanza = 0;
  // Any part of the step that would pass the newest bar is added to the oldest edge. Example:
  // Destra 3, Sinistra 100, step 20 and 500 bars give Destra 1 and Sinistra min(100 + 20 + 18,
  // 500) = 138, so the range grows from 98 bars to 138.
  if (destra <= 0) {
    mancanza = 1 - destra;
    destra = 1;
  }
  const long long sinistra = std::min<long long>(static_cast<long long>(s.BarraSinistra) + passo + mancanza, n);
  s.BarraDestra = static_cast<int32_t>(destra);
  s.BarraSinistra = static_cast<int32_t>(sinistra);
  Limita();
  AggiornaDate();
}

void NavigazioneGrafico::ZoomIn(int32_t passo) {
  // Beeps when the range is two bars or fewer.
  if (s.BarraSinistra - s.BarraDestra <= 1) {
    Beep();
    return;
  }
  long long sinistra = s.BarraSinistra, destra = s.BarraDestra;
  // Anchored at the newest bar, only the left edge comes in, by twice the step: 100 with step 20
  // becomes 60.
  if (destra == 1) {
    sinistra = std::max<long long>(sinistra - 2LL * passo, 1);
  } else {
    destra += passo;
    sinistra -= passo;
    // Edges that cross meet at the left one: Sinistra 50, Destra 40 and step 20 give 30 and 60,
    // then a single bar at 30.
    if (destra > sinistra) destra = sinistra;
    sinistra = std::max<long long>(sinistra, 1);
    destra = std::max<long long>(destra, 1);
    sinistra = std::min<long long>(sinistra, Conta());
  }
  s.BarraSinistra = static_cast<int32_t>(sinistra);
  s.BarraDestra = static_cast<int32_t>(destra);
  Limita();
  AggiornaDate();
}

void NavigazioneGrafico::AggiornaDate() {
  if (s.Titolo) {
    // Reading the oldest visible bar lowers BarraSinistra to the count when it was above it.
    TestoDataDa = DataBreve(s.Titolo->Bar(s.BarraSinistra).pData);
    // Copied because Bar takes its index by reference, so reading it leaves BarraDestra as it is.
    int32_t destra = s.BarraDestra;
    TestoDataA = DataBreve(s.Titolo->Bar(destra).pData);
  }
  MostraDate();
  Disegna(true, true);
}

// ---- toggles ----

void NavigazioneGrafico::ToggleGriglia(bool bAttiva) {
  s.bGriglia = bAttiva;
  Pulsanti.chkGriglia = bAttiva;
  MostraPulsanti();
  Disegna(false, false);
}

void NavigazioneGrafico::ToggleCandle(bool bAttiva) {
  s.bCandle = bAttiva;
  Pulsanti.chkCandle = bAttiva;
  MostraPulsanti();
  Disegna(false, false);
}

void NavigazioneGrafico::ToggleLine(bool bAttiva) {
  s.bLine = bAttiva;
  Pulsanti.chkLine = bAttiva;
  // While the close line is shown, the candle button is disabled, and both F4 and its click check
  // that flag.
  Pulsanti.chkCandleAbilitato = !bAttiva;
  MostraPulsanti();
  Disegna(false, false);
}

void NavigazioneGrafico::ToggleGrigliaV(bool bAttiva, bool bDis) {
  s.bGrigliaV = bAttiva;
  Pulsanti.chkGrigliaV = bAttiva;
  MostraPulsanti();
  if (bDis) Disegna(false, false);
}

void NavigazioneGrafico::ToggleVolume(bool bAttiva) {
  s.bVolume = bAttiva;
  Pulsanti.chkVolume = bAttiva;
  MostraPulsanti();
  // The drawing recomputes the layout for the volume pane, and the legend is repositioned for its
  // sixth line.
  Disegna(true, false);
  PosizionaLegenda();
}

void NavigazioneGrafico::ToggleRestringi(bool bRestringi, bool bCambia) {
  s.bVisualizzaTutto = bRestringi;
  Pulsanti.chkRestringi = bRestringi;
  MostraPulsanti();
  // With bCambia false, only the state and the button change; the range and the drawing stay as
  // they are.
  if (!bCambia) return;
  // Showing all takes the whole security and turns the vertical grid off. Leaving it returns to
  // the opening range with the grid on.
  s.BarraSinistra = bRestringi ? Conta() : Minimo(Conta(), BarreIniziali);
  s.BarraDestra = 1;
  Limita();
  ToggleGrigliaV(!bRestringi, true);
  AggiornaDate();
}

// ---- window events ----

void NavigazioneGrafico::Form_Activate() {
  Pulsanti.chkLine = s.bLine;
  Pulsanti.chkCandle = s.bCandle;
  Pulsanti.chkGriglia = s.bGriglia;
  Pulsanti.chkGrigliaV = s.bGrigliaV;
  Pulsanti.chkRestringi = s.bVisualizzaTutto;
  // The buttons are re-synced from s before AggiornaDate redraws.
  MostraPulsanti();
  FaiTitleForm();
  AggiornaDate();
}

void NavigazioneGrafico::Form_Resize() {
  // A plot too small for its layout draws what it can; nothing here may stop the window.
  try {
    DimensionaGrafico();
    Disegna(true, false);
    PosizionaLegenda();
  } catch (...) {
  }
}

void NavigazioneGrafico::Form_Paint() { Disegna(false, false); }

void NavigazioneGrafico::Form_Unload() {
  try {
    RilasciaCopia();
  } catch (...) {
  }
}

void NavigazioneGrafico::Form_KeyDown(int codiceTasto, int maiuscole) {
  // While a drawing is under way, keys do not navigate: the window calls Cedi and beeps.
  if (s.bDisegnoInCorso) {
    Cedi();
    Beep();
    return;
  }
  const int32_t passo = interpretaShift(maiuscole);
  switch (codiceTasto) {
    case TastoSinistra: ScorriSinistra(passo); break;
    case TastoDestra: ScorriDestra(passo); break;
    case TastoSu:
    case TastoPiu: ZoomIn(passo); break;
    case TastoGiu:
    case TastoMeno: ZoomOut(passo); break;
    default: break;
  }
}

void NavigazioneGrafico::Form_KeyUp(int codiceTasto, int maiuscole) {
  switch (codiceTasto) {
    case TastoEsc:
    case TastoCanc: Chiudi(); break;
    // Home and End ask for PassoMassimo, which the scroll methods cut to reach the oldest or
    // newest edge.
    case TastoInizio: ScorriSinistra(PassoMassimo); break;
    case TastoFine: ScorriDestra(PassoMassimo); break;
    case TastoF1: ToggleGriglia(!s.bGriglia); break;
    case TastoF2: ToggleGrigliaV(!s.bGrigliaV, true); break;
    case TastoF3:
      // Keys check the same enabled flags as the buttons.
      if (Pulsanti.chkLineAbilitato) ToggleLine(!s.bLine);
      break;
    case TastoF4:
      if (Pulsanti.chkCandleAbilitato) ToggleCandle(!s.bCandle);
      break;
    case TastoF5:
      if (Pulsanti.chkRestringiAbilitato) ToggleRestringi(!s.bVisualizzaTutto, true);
      break;
    case TastoF6: chkSignal_Azione(); break;
    case TastoF7:
      if (Pulsanti.chkVolumeAbilitato) ToggleVolume(!s.bVolume);
      break;
    case TastoH:
      // Help opens only with Shift alone.
      if (maiuscole == Shift) MostraHelp();
      break;
    default: break;
  }
}

void NavigazioneGrafico::chkSignal_Azione() {
  // The signal button shows pressed only while MostraElenco runs.
  Pulsanti.chkSignal = true;
  MostraPulsanti();
  MostraElenco();
  Pulsanti.chkSignal = false;
  MostraPulsanti();
}

void NavigazioneGrafico::Pulsante_MouseUp(PulsanteGrafico pulsante, int tastoMouse) {
  if (tastoMouse != 1) return;
  switch (pulsante) {
    case PulsanteGrafico::chkGriglia: ToggleGriglia(!s.bGriglia); break;
    case PulsanteGrafico::chkGrigliaV: ToggleGrigliaV(!s.bGrigliaV, true); break;
    case PulsanteGrafico::chkLine:
      if (Pulsanti.chkLineAbilitato) ToggleLine(!s.bLine);
      break;
    case PulsanteGrafico::chkCandle:
      if (Pulsanti.chkCandleAbilitato) ToggleCandle(!s.bCandle);
      break;
    case PulsanteGrafico::chkRestringi:
      if (Pulsanti.chkRestringiAbilitato) ToggleRestringi(!s.bVisualizzaTutto, true);
      break;
    case PulsanteGrafico::chkSignal: chkSignal_Azione(); break;
    case PulsanteGrafico::chkVolume:
      if (Pulsanti.chkVolumeAbilitato) ToggleVolume(!s.bVolume);
      break;
    case PulsanteGrafico::pbHelp: MostraHelp(); break;
  }
}

// ---- cross-hair and legend ----

void NavigazioneGrafico::Grafico_MouseDown(int tastoMouse) {
  // Only button 1 takes the copy, but the release toggles the cross-hair for any button.
  if (tastoMouse == 1) SaveBitBlt();
}

void NavigazioneGrafico::Grafico_MouseUp(int, double x, double y) {
  s.bMirino = !s.bMirino;
  // On switching on inside the price area, the bar under the pointer is taken; otherwise
  // BarraMirino and YMirino keep their last values.
  if (s.bMirino && NellAreaDeiPrezzi(x, y) && s.Scale.nUnita > 0) PrendiBarraMirino(x, y);
  ToggleMirino();
}

void NavigazioneGrafico::ToggleMirino() {
  MostraLegenda(s.bMirino);
  Disegna(false, false);
  RidisegnaLegenda();
  PosizionaLegenda();
}

bool NavigazioneGrafico::NellAreaDeiPrezzi(double x, double y) const {
  // Strict bounds: the margins and axes themselves are outside.
  return y > MargineSuperiore && y < s.H - s.Scale.MargineAsse && x > MargineSinistro && x < XAssePrezzi(s);
}

bool NavigazioneGrafico::PrendiBarraMirino(double x, double y) {
  const int32_t k = PostoMirino(s, x);
  // A place off the visible bars leaves the previous cross-hair unchanged.
  if (k < 1 || k > s.Scale.nUnita) return false;
  s.BarraMirino = k;
  s.YMirino = static_cast<float>(y);
  return true;
}

void NavigazioneGrafico::Grafico_MouseMove(double x, double y) {
  if (!NellAreaDeiPrezzi(x, y) || !s.bMirino || s.Scale.nUnita <= 0) return;
  // Restoring the copy erases the previous lines and tags. New ones are drawn only when the
  // pointer is over a bar.
  LoadBitBlt();
  ImmagineCambiata();
  if (PrendiBarraMirino(x, y)) DisegnaMirino();
}

const CMSData* NavigazioneGrafico::BarraDelMirino() {
  if (!s.bMirino || s.Scale.nUnita <= 0 || s.BarraMirino < 1 || s.BarraMirino > s.Scale.nUnita || Conta() < 1)
    return nullptr;
  // Place 1 is the oldest visible bar: with BarraSinistra 300, place 1 is bar 300 and place 50 is
  // bar 251.
  int32_t n = s.BarraSinistra - s.BarraMirino + 1;
  if (n < 1) return nullptr;
  return &s.Titolo->Bar(n);
}

void NavigazioneGrafico::DisegnaMirino() {
  const CMSData* barra = BarraDelMirino();
  if (!barra) return;
  RidisegnaLegenda();
  CTela& tela = Tela();
  const ColoriGrafico& k = s.Colori;
  const double cx = XBarra(s, s.BarraMirino), y = s.YMirino;
  tela.Linea(0, y, s.W, y, k.Assi);
  tela.Linea(cx, 0, cx, s.H, k.Assi);
  // The date under the time axis, the price on the price scale: light green on black.
  const std::string data = DataBreve(barra->pData);
  // The tag's height comes from the legend canvas's font and its width from the plot's.
  const double e = ArrotondaPari(TelaLegenda().AltezzaTesto(data));
  const double f = tela.LarghezzaTesto(data);
  const double ty = s.H - s.Scale.MargineAsse + 40;
  // Centred under the bar, but inside the plot: the oldest and the newest bars' dates show whole.
  const double tx = std::max(0.0, std::min(cx - f / 2, s.W - f));
  tela.Rettangolo(tx, ty, tx + f, ty + e, k.SfondoLegenda, true);
  tela.Testo(tx, ty, data, k.TestiMirino);
  const double px = ArrotondaPari(XAssePrezzi(s));
  const std::string prezzo = TestoPrezzoA(s, y);
  tela.Rettangolo(px + 15, y - e / 2, FineRiquadroPrezzo(tela, px, prezzo), y + e / 2, k.SfondoLegenda, true);
  tela.Testo(px + RientroEtichette, y - e / 2, prezzo, k.TestiMirino);
  tela.Completa();
  ImmagineCambiata();
}

void NavigazioneGrafico::DisegnaLegenda(CTela& legenda) {
  // Cleared first, so without a cross-hair bar the legend is an empty box.
  legenda.Pulisci(s.Colori.SfondoLegenda);
  const CMSData* barra = BarraDelMirino();
  if (!barra) return;
  const std::vector<RigaLegenda> righe = RigheLegenda(s, *barra);
  // Line height comes from the date line, and line i sits at 30 + i * e.
  const double e = ArrotondaPari(legenda.AltezzaTesto(righe.front().testo));
  for (size_t i = 0; i < righe.size(); ++i)
    legenda.Testo(30, 30 + static_cast<double>(i) * e, righe[i].testo, righe[i].colore);
  legenda.Completa();
}

void NavigazioneGrafico::PosizionaLegenda() {
  CTela& misura = TelaLegenda();
  // Five lines, six with volume, each the text height + 5, plus 90 twips.
  const double altezza = (misura.AltezzaTesto(TestoMisuraLegenda) + 5) * (s.bVolume ? 6 : 5) + 90;
  // In cross-hair mode as wide as its widest line, measured once for the security and the volume
  // line.
  double larghezza = ArrotondaPari(misura.LarghezzaTesto(TestoMisuraLegenda)) + 120;
  if (s.bMirino) {
    // LarghezzaLegenda reads every bar, so it runs only when the security, its bar count or the
    // volume setting changes. The key's width field is filled after the comparison.
    const MisuraLegenda chiave{s.Titolo.get(), Conta(), s.bVolume, 0};
    if (chiave.titolo != misuraLegenda_.titolo || chiave.barre != misuraLegenda_.barre ||
        chiave.volume != misuraLegenda_.volume) {
      misuraLegenda_ = chiave;
      misuraLegenda_.larghezza = LarghezzaLegenda(s, misura);
    }
    larghezza = misuraLegenda_.larghezza;
  }
  // The legend and the cross-hair are redrawn for the current bar before the box is moved.
  DisegnaMirino();
  MettiLegenda(AngoloDellaLegenda(s, larghezza, altezza));
}

void NavigazioneGrafico::Legenda_Paint() { DisegnaMirino(); }

void NavigazioneGrafico::Legenda_Click() {
  s.AngoloLegenda = AngoloSeguente(s.AngoloLegenda);
  PosizionaLegenda();
}
