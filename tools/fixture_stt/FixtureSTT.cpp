// Builds enciphered text update files for the tests and the demo.
#include "tools/fixture_stt/FixtureSTT.h"

#include <cstdio>

#include "platform/FileSystem.h"
#include "services/mErrori.h"
#include "update/EOD_Elab.h"

// Each line is enciphered by CodificaRigaSicura and ended with CR LF, the last one included. No
// lines give an empty file.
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

std::string DataDiProva(int giorno) {
  // Day 29 gives g = 28 % 28 + 1 = 1, mese = 28 / 28 % 12 + 1 = 2 and anno = 2015. Day 337 wraps
  // to month 1 of 2016.
  const int mese = (giorno - 1) / 28 % 12 + 1, anno = 2015 + (giorno - 1) / (28 * 12), g = (giorno - 1) % 28 + 1;
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", g, mese, anno);
  return b;
}

std::string DataDiProvaAAAAMMGG(int giorno) {
  const std::string t = DataDiProva(giorno);
  // Rearranges the dd/mm/yyyy slices: year from offset 6, month from 3, day from 0.
  return t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2);
}
