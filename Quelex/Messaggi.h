// The export tool's messages: the box of the error being handled, the two-line error entry of
// the log, and the interface through which an export run shows its boxes and its progress text.
//
// The log is "Quelex.log" in the program folder: the tool names it in the run-state (NomeLog)
// at start-up and every line goes through ScriviLog. Boxes go through the one question and
// message interface of the platform (Domande), which the window layer implements and which
// answers without waiting when there is no display.
#pragma once
#include <cstdint>
#include <string>

namespace Quelex {

// Inside a catch block: shows the error being handled in a critical box titled
// "Errore n. <number>" with its description, and returns true; outside one returns false.
bool MostraErroreCorrente();
// Inside a catch block: logs "Errore (<dove>) numero <number>:" and, on a second line, the
// error's description; outside one does nothing.
void LogErrore(const std::string& dove);
// The larger of the two; a when they are equal.
int32_t Massimo(int32_t a, int32_t b);

// What an export run shows. The dialog implements it with its boxes (through Domande) and its
// status label.
class IMessaggiEsportazione {
 public:
  virtual ~IMessaggiEsportazione() = default;
  // A critical box titled "Errore"; the run has already logged the text.
  virtual void Errore(const std::string& testo) = 0;
  // A box with an OK button only.
  virtual void Messaggio(const std::string& titolo, const std::string& testo) = 0;
  // The status label of the dialog (LStatus).
  virtual void Stato(const std::string& testo) = 0;
};

}  // namespace Quelex
