// Builds enciphered text update files for the tests and the demo.
#include "tools/fixture_stt/FixtureSTT.h"

#include "platform/FileSystem.h"
#include "services/mErrori.h"
#include "update/EOD_Elab.h"

std::string CodificaFileAggiornamento(const std::vector<std::string>& righe) {
  std::string contenuto;
  for (const std::string& riga : righe) {
    contenuto += CodificaRigaSicura(riga);
    contenuto += "\r\n";
  }
  return contenuto;
}

void ScriviFileAggiornamento(const std::string& percorso, const std::vector<std::string>& righe) {
  EsitoSistema esito = ScriviFileSostituendo(percorso, CodificaFileAggiornamento(righe));
  if (!esito) SollevaSistema(esito, "ScriviFileAggiornamento");
}
