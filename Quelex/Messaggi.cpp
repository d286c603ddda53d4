// The export tool's messages. See the header.
#include "Quelex/Messaggi.h"

#include "platform/Domande.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

const char* const NomeLogQuelex = "Quelex.log";

namespace {

int32_t g_erroriMostrati = 0;
std::string g_primoErrore;

// The count is tested before it grows, so only the first call keeps its text: it sees 0 and
// stores, the next sees 1 and does not.
void ContaErrore(const std::string& testo) {
  if (g_erroriMostrati++ == 0) g_primoErrore = testo;
}

}  // namespace

// The counting happens in MostraBoxErrore, so each call here counts once.
void MostraErrore(const std::string& testo) {
  ScriviLog("Errore: " + testo);
  MostraBoxErrore(testo);
}

void MostraBoxErrore(const std::string& testo) {
  ContaErrore(testo);
  Domande().Messaggio("Errore", testo, IconaMessaggio::Critico);
}

int32_t ErroriMostrati() { return g_erroriMostrati; }
std::string PrimoErroreMostrato() { return g_primoErrore; }

void ControllaFileLog() { ::ControllaFileLog(10000); }

// Counted like the other boxes but not logged; LogErrore writes the log line.
bool MostraErroreCorrente() {
  auto e = ErroreCorrente();
  if (!e) return false;
  ContaErrore(e->Descrizione);
  Domande().Messaggio("Errore n. " + std::to_string(e->Numero), e->Descrizione, IconaMessaggio::Critico);
  return true;
}

void LogErrore(const std::string& dove) {
  auto e = ErroreCorrente();
  if (!e) return;
  ScriviLog("Errore (" + dove + ") numero " + std::to_string(e->Numero) + ": " + e->Descrizione);
}

int32_t Massimo(int32_t a, int32_t b) { return b > a ? b : a; }

void DomandeSenzaSchermoQuelex::Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) {
  // Only the exact title "Errore" is skipped: a box from MostraErroreCorrente, titled "Errore n.
  // 7" say, still reaches the log.
  if (titolo == "Errore") return;
  DomandeSenzaSchermo::Messaggio(titolo, testo, icona);
}

}  // namespace Quelex
