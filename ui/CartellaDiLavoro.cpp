// The check of the work folder before a run updates it. See the header.
#include "ui/CartellaDiLavoro.h"

#include <algorithm>
#include <filesystem>

#include "database/EOD_Master.h"
#include "platform/FileSystem.h"
#include "services/DatabaseAggiornato.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Riepilogo.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/FileAggiornamento.h"
#include "update/mPrimoStorico.h"

std::vector<std::pair<std::string, std::string>> ChiaviDeiModuli() {
  std::vector<std::pair<std::string, std::string>> chiavi;
  const auto moduli = LeggiSezioneINI(Stato().NomeIni, "MODULI");
  if (!moduli) return chiavi;
  for (const std::string& voce : Stato().ElencoModuli) {
    const std::string modulo = Minuscole(voce);
    auto k = moduli->find(modulo);
    if (k != moduli->end() && ChiaveStoricoValida(k->second)) chiavi.emplace_back(modulo, k->second);
  }
  return chiavi;
}

void RegistraCartellaDiLavoro() {
  try {
    const std::string& cartella = Stato().TCartella;
    RegistraDatabaseAggiornato(cartella, CartelleDiGruppo(cartella), ChiaviDeiModuli());
  } catch (...) {
    GestioneErrore("RegistraCartellaDiLavoro");
  }
}

namespace fs = std::filesystem;

namespace {

// Whether the folder is there and empty, as the folder where a disk is not mounted is.
bool Vuota(const std::string& cartella) {
  EsitoSistema esito;
  return FolderExists(cartella) && ElencaCartella(cartella, &esito).empty() && esito;
}

// An update file's journal waits: a file cut short may have emptied a folder that undoing (or
// completing) it fills again, or removed the last group folder as the file asked.
bool GiornaleInAttesa() { return fs::exists(PercorsoGiornaleAggiornamento()); }

// The group folders of the last work folder recorded that are there and empty now: a disk of
// their own not mounted (a group folder that is gone was renamed or removed, and is no loss).
// None while a journal waits.
std::vector<std::string> GruppiVuoti(const DatabaseAggiornato& d, const std::string& cartella) {
  std::vector<std::string> vuoti;
  if (!CartellaElencata(d, cartella, true) || GiornaleInAttesa()) return vuoti;
  for (std::string g : d.gruppi) {
    std::replace(g.begin(), g.end(), '\\', '/');
    if (Vuota(cartella + "/" + g)) vuoti.push_back(cartella + "/" + g);
  }
  return vuoti;
}

}  // namespace

bool CartellaDiLavoroUtilizzabile() {
  const std::string& cartella = Stato().TCartella;
  if (cartella.empty()) {
    MostraErrore("Impostare la cartella di lavoro");
    SegnalaFallimento(CausaFallimento::CartellaLavoro);
    return false;
  }
  DatabaseAggiornato d;
  EsitoSistema letto;
  if (!LeggiDatabaseAggiornato(d, &letto)) {
    MostraErrore(PercorsoDatabaseAggiornato() + " non leggibile (" + letto.descrizione +
                 "): nulla viene scaricato né applicato finché non si legge");
    if (!SegnalaFallimentoDelDisco(letto.codice, PercorsoDatabaseAggiornato() + ": " + letto.descrizione))
      SegnalaFallimento(CausaFallimento::Altro, PercorsoDatabaseAggiornato() + ": " + letto.descrizione);
    return false;
  }
  if (!FolderExists(cartella)) {
    MostraErrore("La cartella di lavoro \"" + cartella +
                 "\" non esiste (è su un disco non montato?): nulla viene scaricato né applicato finché non c'è");
    SegnalaFallimento(CausaFallimento::CartellaLavoroAssente, "\"" + cartella + "\"");
    return false;
  }
  // While a journal waits, only an empty folder (a disk not mounted) is refused: what the file
  // cut short leaves (the kept-aside copies of what it removed) is undone or completed first.
  if (CartellaElencata(d, cartella) && !CartellaConDatabase(cartella) && (!GiornaleInAttesa() || Vuota(cartella))) {
    MostraErrore("La cartella di lavoro " + cartella +
                 " non contiene più il database che questo programma aggiorna (il suo disco è montato?): nulla viene "
                 "scaricato né applicato finché non c'è di nuovo");
    SegnalaFallimento(CausaFallimento::CartellaLavoroSenzaDatabase, cartella);
    return false;
  }
  if (const std::vector<std::string> vuoti = GruppiVuoti(d, cartella); !vuoti.empty()) {
    std::string elenco;
    for (const std::string& v : vuoti) elenco += (elenco.empty() ? "" : ", ") + v;
    MostraErrore("La cartella di titoli " + elenco + " della cartella di lavoro è vuota (il suo disco è montato?): "
                 "nulla viene scaricato né applicato finché non c'è di nuovo");
    SegnalaFallimento(CausaFallimento::CartellaLavoroSenzaDatabase, elenco);
    return false;
  }
  return true;
}
