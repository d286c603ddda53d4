// The export tool's messages: the error box with its log line, the box of the error being
// handled, the error entry of the log, the start-up trimming of the log, and the
// interface through which an export run shows its boxes and its progress text.
//
// The log is "Quelex.log" in the program folder: the tool names it in the run-state (NomeLog)
// at start-up and every line goes through ScriviLog. Boxes go through the one question and
// message interface of the platform (Domande), which the window layer implements and which,
// when there is no display, logs the box instead of waiting on it. Every error box is counted,
// so that an unattended run can tell whether anything went wrong on its way.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Domande.h"

namespace Quelex {

// "Quelex.log".
extern const char* const NomeLogQuelex;

// Logs "Errore: " + testo, then shows the text in a critical box titled "Errore", in every run.
void MostraErrore(const std::string& testo);
// The same box without the log line, for a caller that has logged the text itself.
void MostraBoxErrore(const std::string& testo);
// How many error boxes this process has shown (MostraErrore, MostraBoxErrore and
// MostraErroreCorrente), and the text of the first.
int32_t ErroriMostrati();
std::string PrimoErroreMostrato();
// Deletes "Quelex.log" when it is longer than 10000 bytes (one of exactly 10000 stays); every
// failure is ignored. The log must be named in the run-state (NomeLog) first.
void ControllaFileLog();

// Inside a catch block: shows the error being handled in a critical box titled
// "Errore n. <number>" with its description, and returns true; outside one returns false.
bool MostraErroreCorrente();
// Inside a catch block: logs "Errore (<dove>) numero <number>: " and the error's description,
// one line; outside one does nothing.
void LogErrore(const std::string& dove);
// The larger of the two; a when they are equal.
int32_t Massimo(int32_t a, int32_t b);

// The boxes of a run without a display: each question, answer and message goes to the log, as
// DomandeSenzaSchermo writes them, except an error box titled "Errore", whose text the tool has
// logged already ("Errore: " + text, by MostraErrore or by the caller of MostraBoxErrore), so
// that every error stands in the log once.
class DomandeSenzaSchermoQuelex : public DomandeSenzaSchermo {
 public:
  using DomandeSenzaSchermo::DomandeSenzaSchermo;
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) override;
};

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
