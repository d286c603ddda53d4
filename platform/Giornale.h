// STUB for integration while the journal module is written in its own branch: every operation is
// the plain one, nothing is journaled. Replaced by the real module at the merge.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Esito.h"

struct AmbitoGiornale {
  std::vector<std::string> radici;
  std::vector<std::string> file;
};

EsitoSistema IniziaTransazione(const std::string& giornale, const AmbitoGiornale& ambito, const std::string& etichetta);
bool TransazioneAttiva();
bool TransazioneFallita();
void GiornaleFallisci(const std::string& percorso, const EsitoSistema& esito);
EsitoSistema GiornaleScrivi(int fd, const std::string& percorso, uint64_t pos, std::string_view byte);
EsitoSistema GiornalePrimaDiScrivere(int fd, const std::string& percorso, uint64_t pos, uint64_t quanti);
EsitoSistema GiornalePrimaDiCreare(const std::string& percorso, bool cartella);
EsitoSistema GiornaleCreaCartella(const std::string& percorso);
EsitoSistema GiornaleRinomina(const std::string& da, const std::string& a);
EsitoSistema GiornaleElimina(const std::string& percorso);
EsitoSistema GiornaleSvuota();
bool GiornaleInAttesa(const std::string& percorso);
void GiornaleChiudi(int fd);
EsitoSistema GiornalePrevedi(const std::vector<std::string>& cartelle, const std::vector<std::string>& file);
EsitoSistema ConfermaTransazione(const std::string& fileAggiornamento, const std::string& scartatoIn);
EsitoSistema AnnullaTransazione();
EsitoSistema RipristinaGiornale(const std::string& giornale, std::string* cosa);
