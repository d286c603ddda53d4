#include "services/Linguaggio.h"

#include "services/Stato.h"

std::string TestoLinguaIn(int32_t id, int32_t lingua) {
  if (id == 62 && lingua == 1) return "Errore";
  return "*** * ***";
}

std::string TestoLingua(int32_t id) { return TestoLinguaIn(id, Stato().LinguaCorrente); }
