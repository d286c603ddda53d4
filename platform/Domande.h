// Questions and message boxes. The core asks through this one interface; the window layer
// implements it with real dialogs when a display is there, and DomandeSenzaSchermo answers
// without waiting when there is none: No to starting a downloaded setup, to going on with an
// outdated program and to creating a missing work folder; Yes to creating the intraday folder and
// to installing histories; No to anything else (confirming the cipher key among them). Every question and answer goes to the log.
#pragma once
#include <functional>
#include <optional>
#include <string>

enum class TipoDomanda {
  Generica,
  AvviaSetup,            // download and start a newer setup
  ProgrammaObsoleto,     // go on with a program older than the service's version
  CreaCartellaLavoro,    // create the missing work folder
  CreaCartellaIntraday,  // create the intraday folder below the work folder
  InstallaStorici,       // install first-install or pending histories
  ConfermaChiave,        // the cipher key is exactly as the provider gave it
};

enum class IconaMessaggio { Nessuna, Informazione, Critico, Avviso, Domanda };

class IDomande {
 public:
  virtual ~IDomande() = default;
  // A Yes/No box without icon; true for Yes.
  virtual bool Chiedi(TipoDomanda tipo, const std::string& titolo, const std::string& testo) = 0;
  // The same box showing the given icon. Where no box is drawn the icon changes nothing, so by
  // default this is Chiedi.
  virtual bool ChiediConIcona(TipoDomanda tipo, const std::string& titolo, const std::string& testo,
                              IconaMessaggio icona) {
    return Chiedi(tipo, titolo, testo);
  }
  // A message box with one OK button.
  virtual void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) = 0;
  // The same box, that does not wait for its OK: what told it goes on (a run, a cycle an updater
  // watches) and the box stays until the user closes it. Where no box is drawn this is Messaggio.
  virtual void MessaggioSenzaAttesa(const std::string& titolo, const std::string& testo, IconaMessaggio icona) {
    Messaggio(titolo, testo, icona);
  }
  // An input box; nothing when cancelled.
  virtual std::optional<std::string> ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                                 const std::string& predefinito) = 0;
};

// The answer given without a display.
bool RispostaSenzaSchermo(TipoDomanda tipo);

class DomandeSenzaSchermo : public IDomande {
 public:
  // log receives one line per question, answer and message.
  explicit DomandeSenzaSchermo(std::function<void(const std::string&)> log);
  bool Chiedi(TipoDomanda tipo, const std::string& titolo, const std::string& testo) override;
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) override;
  std::optional<std::string> ChiediTesto(const std::string& titolo, const std::string& richiesta,
                                         const std::string& predefinito) override;

 private:
  std::function<void(const std::string&)> log_;
};

// The implementation in use; DomandeSenzaSchermo without logging until one is set.
IDomande& Domande();
void ImpostaDomande(IDomande* domande);
