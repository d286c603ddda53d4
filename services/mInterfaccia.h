// The hooks through which the database and update code reports on the screen: notices, the status
// text, the command state while a process runs, the progress bar and the three status-bar lights.
// They act on the main window through Finestra(); in runs without a shown window (Interattivo
// false) a notice goes to the log and the commands are left alone.
//
// The hooks have no error handling of their own. Departure from the original: PBAggiorna checks
// what the original's progress control refused by itself (no bar remembered, a zero total, a
// ratio outside 0 to 100) and raises the error to its caller instead of leaving the bar's
// behaviour to the window toolkit, which would silently clamp or ignore the value.
#pragma once
#include <cstdint>
#include <string>

// A progress bar of the main window: value 0 to 100, colours 0x00BBGGRR.
class IBarraProgresso {
 public:
  virtual ~IBarraProgresso() = default;
  virtual void ImpostaValore(int valore) = 0;
  virtual void ImpostaColoreBarra(uint32_t colore) = 0;
  virtual void ImpostaColoreSfondo(uint32_t colore) = 0;
};

// The progress bar of the main window in use (Finestra()).
IBarraProgresso& BarraPrincipale();

// While the main window is shown: shows the notice window and returns when it closed; otherwise
// logs title + ": " + text.
void MostraMessaggio(const std::string& titolo, const std::string& testo);
// Panel 1 of the status bar.
void ScriviStato(const std::string& testo);
// While the main window is shown: menus enabled and commands visible exactly when no process runs;
// in the partner edition the other services' menu and the instrument tree's button stay hidden.
void AbilitaComandi();

// The progress-bar hooks; all do nothing in Talvini mode.
void PBColoreBarra(IBarraProgresso& barra, uint32_t colore);
void PBColoreSfondo(IBarraProgresso& barra, uint32_t colore);
// Value 0, light grey background, no bar remembered.
void PBReset(IBarraProgresso& barra);
// Value 0, bar colour [COOR] bac (default 200, also when the value is not a number, which is
// logged), black background; the bar is remembered.
void PBInizializza(IBarraProgresso& barra);
// The remembered bar shows PBValore / PBTotale × 100. Raises 91 with no bar remembered, 11 with a
// zero total and 380 for a ratio outside 0 to 100.
void PBAggiorna();

// The connection (panel 3) and news (panel 4) lights: a picture of ISemaforo and a tooltip.
void SemaforoConnessione(int immagine, const std::string& tooltip);
void SemaforoNews(int immagine, const std::string& tooltip);
// Panel 5 and the menu item "Debug" follow DebugAttivo.
void SemaforoDebug();
