/*
 * Keeps the one run-state and the main-window pointer in function-local statics, each built on its
 * first call.
 */
#include "services/Stato.h"

namespace {

IFinestraPrincipale*& Corrente() {
  static IFinestraPrincipale* f = nullptr;
  return f;
}

}  // namespace

StatoProgramma& Stato() {
  static StatoProgramma stato;
  return stato;
}

IFinestraPrincipale& Finestra() {
  static FinestraMuta muta;
  // A null pointer, the start state, gives the silent window.
  return Corrente() ? *Corrente() : muta;
}

void ImpostaFinestra(IFinestraPrincipale* finestra) { Corrente() = finestra; }
