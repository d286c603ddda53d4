// The export tool's messages. See the header.
#include "Quelex/Messaggi.h"

#include "platform/Domande.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

bool MostraErroreCorrente() {
  auto e = ErroreCorrente();
  if (!e) return false;
  Domande().Messaggio("Errore n. " + std::to_string(e->Numero), e->Descrizione, IconaMessaggio::Critico);
  return true;
}

void LogErrore(const std::string& dove) {
  auto e = ErroreCorrente();
  if (!e) return;
  ScriviLog("Errore (" + dove + ") numero " + std::to_string(e->Numero) + ":\r\n" + e->Descrizione);
}

int32_t Massimo(int32_t a, int32_t b) { return b > a ? b : a; }

}  // namespace Quelex
