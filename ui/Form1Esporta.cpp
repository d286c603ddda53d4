// The export entry of the main window: it starts the export tool, a program of its own in the
// program folder, with no arguments and without waiting for it.
#include "platform/Processi.h"
#include "services/mLog.h"
#include "ui/Form1.h"

void Form1::MG_Kalvora_Click() {
  ContatoreInattivita = 0;
  const EsitoSistema esito = AvviaStaccato(PercorsoEsportazione, {});
  if (!esito) ScriviLog("Impossibile avviare " + PercorsoEsportazione + ": " + esito.descrizione);
}
