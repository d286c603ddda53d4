// What the journal's own files share, and no other module includes: the helpers on paths and
// entries that the live transaction (Giornale.cpp), the replay of a journal found at start-up
// (GiornaleRipristino.cpp) and the naming of the entries kept aside (GiornaleConservati.cpp) all
// work with. The invariants cited as (In) are numbered in Giornale.h.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Esito.h"
#include "platform/GiornaleFormato.h"

namespace giornale {

// ---- Giornale.cpp

// Called before every system call that changes a file or a folder (ImpostaPrimaDiModificare).
void Passo(const char* chiamata);
EsitoSistema Errore(int codice, const std::string& descrizione);

// The path, absolute, without empty or "." components and with ".." taken lexically.
std::string Normalizza(const std::string& percorso);
std::string Genitore(const std::string& p);
bool SottoDi(const std::string& p, const std::string& cartella);
bool FiniscePerSuffisso(const std::string& nome, const std::string& suffisso);
EsitoSistema Scrivi(int fd, uint64_t pos, std::string_view byte);

struct Entrata {
  std::string nome;
  bool cartella = false;
};
std::vector<Entrata> Leggi(const std::string& cartella);
EsitoSistema RimuoviTutto(const std::string& p);
EsitoSistema Rinomina(const std::string& da, const std::string& a);
EsitoSistema Rimetti(const std::string& x, const struct stat& sx, const std::string& p);

// The folders whose file systems hold the stores of the journal's scope.
std::vector<std::string> CartelleDaSincronizzare(const Testata& t);
bool OrdinaIMetadati(dev_t dispositivo, const std::string& cartella);
// Whether giornale is the journal of the transaction this process has active.
bool DellaTransazioneAttiva(const std::string& giornale);

// ---- GiornaleConservati.cpp

inline constexpr const char* kSuffissoV1 = "~giornale";
std::string Suffisso(const Testata& t);
std::string Conservato(const std::string& p, const std::string& suffisso);
std::vector<std::string> NomiConservati(const std::string& p, const std::string& suffisso);
EsitoSistema RimettiConservato(const std::string& p, const std::string& suffisso);

// ---- GiornaleRipristino.cpp

// Finishes a transaction whose commit mark is in the journal: the action on the update file, the
// removal of what was kept aside, the removal of the journal. Each step can be done again.
EsitoSistema Completa(const GiornaleLetto& g, const std::string& giornale);

}  // namespace giornale
