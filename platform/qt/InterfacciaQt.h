// The Qt side of the platform layer: real dialogs for questions and message boxes, yielding and
// waiting on the Qt event loop, the system beep, and the choice of Qt's offscreen platform when
// there is no display.
#pragma once
#include <string>

#include "platform/Domande.h"

// True when DISPLAY or WAYLAND_DISPLAY is set.
bool SchermoDisponibile();
// Call before creating the QApplication: without a display, selects the offscreen platform.
void PreparaPiattaformaQt();
// Call after creating the QApplication: Cedi and AttendiEventi then run the Qt event loop (Cedi
// at most once every 20 ms), and Bip sounds the system beep.
void InstallaEventiQt();

class DomandeQt : public IDomande {
 public:
  bool Chiedi(TipoDomanda tipo, const std::string& titolo, const std::string& testo) override;
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) override;
  std::optional<std::string> ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                         const std::string& predefinito) override;
};
