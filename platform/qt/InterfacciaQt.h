// The Qt side of the platform layer: real dialogs for questions and message boxes, yielding and
// waiting on the Qt event loop, the system beep, and the choice of Qt's offscreen platform when
// there is no display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/Domande.h"

class QMessageBox;

// True when DISPLAY or WAYLAND_DISPLAY is set.
bool SchermoDisponibile();
// Call before creating the QApplication: without a display, selects the offscreen platform; keeps
// the toolkit's notice that XDG_RUNTIME_DIR is not set off standard error.
void PreparaPiattaformaQt();
// From this call on, the toolkit's messages go to destinazione (one text each) instead of standard
// error, all but a fatal one, which still reaches standard error as the process ends. For runs whose
// standard error is read as their verdict (an automatic run under cron). An empty function gives
// them back to standard error.
void DirottaMessaggiQt(std::function<void(const std::string&)> destinazione);
// Call after creating the QApplication: Cedi and AttendiEventi then run the Qt event loop (Cedi
// at most once every 20 ms), and Bip sounds the system beep.
void InstallaEventiQt();

// The texts of the Yes and No buttons, and of the OK and Cancel buttons, in a language of the
// program's texts (1 Italian, 2 English, 3 Spanish, 4 French; any other value Italian).
std::pair<std::string, std::string> TestiSiNo(int32_t lingua);
std::pair<std::string, std::string> TestiOkAnnulla(int32_t lingua);

// Boxes on the active window, their buttons in the language that lingua answers when each box is
// shown (Italian when none is given).
class DomandeQt : public IDomande {
 public:
  explicit DomandeQt(std::function<int32_t()> lingua = {});
  bool Chiedi(TipoDomanda tipo, const std::string& titolo, const std::string& testo) override;
  bool ChiediConIcona(TipoDomanda tipo, const std::string& titolo, const std::string& testo,
                      IconaMessaggio icona) override;
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) override;
  void MessaggioSenzaAttesa(const std::string& titolo, const std::string& testo, IconaMessaggio icona) override;
  std::optional<std::string> ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                         const std::string& predefinito) override;

 private:
  int32_t Lingua() const;
  void PreparaMessaggio(QMessageBox& box, const std::string& titolo, const std::string& testo,
                        IconaMessaggio icona) const;
  std::function<int32_t()> lingua_;
};
