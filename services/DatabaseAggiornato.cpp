// The memory of the database a program folder updates. See the header.
#include "services/DatabaseAggiornato.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// A lone "/" is kept, so the root never becomes "", which RegistraDatabaseAggiornato takes as no
// folder.
std::string SenzaBarraFinale(std::string cartella) {
  while (cartella.size() > 1 && cartella.back() == '/') cartella.pop_back();
  return cartella;
}

// A name the file keeps as it is: Windows-1252 text without control characters.
bool Conservabile(const std::string& testo) {
  // An empty name is refused, which is what makes a "" folder leave the folder list as it is.
  return !testo.empty() && FuoriDaWindows1252(testo).empty() && SenzaControlli(testo) == testo;
}

}  // namespace

bool CartelleUguali(const std::string& a, const std::string& b) {
  if (SenzaBarraFinale(a) == SenzaBarraFinale(b)) return true;
  std::error_code ec;
  // Falls back to the disk for links and other names of one folder; the error_code form returns
  // false, without throwing, when a name does not exist.
  return fs::equivalent(a, b, ec) && !ec;
}

std::string PercorsoDatabaseAggiornato() { return PercorsoCompleto(kFileDatabaseAggiornato); }

std::string DatabaseAggiornato::Chiave(const std::string& modulo) const {
  for (const auto& [m, k] : chiavi)
    if (m == modulo) return k;
  return "";
}

bool LeggiDatabaseAggiornato(DatabaseAggiornato& d, EsitoSistema* esito) {
  // d is cleared first, so a failed read never leaves older contents in it.
  d = {};
  EsitoSistema letto;
  const auto testo = LeggiFileIntero(PercorsoDatabaseAggiornato(), &letto);
  if (!testo) {
    if (esito) *esito = letto;
    // A missing file counts as an empty memory and a success; any other read failure returns
    // false.
    return letto.codice == ENOENT;
  }
  for (const std::string& riga : DividiRighe(DaWindows1252(*testo))) {
    if (riga.rfind("cartella=", 0) == 0 && riga.size() > 9) {
      d.cartelle.push_back(riga.substr(9));
    } else if (riga.rfind("gruppo=", 0) == 0 && riga.size() > 7) {
      d.gruppi.push_back(riga.substr(7));
    } else if (riga.rfind("modulo=", 0) == 0) {
      // The code ends at the first "=" after the prefix and the rest is the key, which may be
      // empty. "modulo=eod=" lists eod with "", and "modulo==x" is skipped.
      const size_t uguale = riga.find('=', 7);
      if (uguale != std::string::npos && uguale > 7)
        d.chiavi.emplace_back(riga.substr(7, uguale - 7), riga.substr(uguale + 1));
    }
  }
  return true;
}

bool CartellaElencata(const DatabaseAggiornato& d, const std::string& cartella, bool ultima) {
  if (ultima) return !d.cartelle.empty() && CartelleUguali(d.cartelle.back(), cartella);
  return std::any_of(d.cartelle.begin(), d.cartelle.end(),
                     [&](const std::string& c) { return CartelleUguali(c, cartella); });
}

bool RegistraDatabaseAggiornato(const std::string& cartella, const std::vector<std::string>& gruppi,
                                const std::vector<std::pair<std::string, std::string>>& chiavi) {
  DatabaseAggiornato d;
  // An unreadable file stops the registration before anything is written over it.
  if (!LeggiDatabaseAggiornato(d)) return false;
  bool cambiato = false;
  const std::string nuova = SenzaBarraFinale(cartella);
  // No group folders means the folder is taken off; when it was the last one, its group folders go
  // too, since they belonged to it.
  if (!nuova.empty() && gruppi.empty()) {
    const size_t prima = d.cartelle.size();
    const bool ultima = CartellaElencata(d, nuova, true);
    std::erase_if(d.cartelle, [&](const std::string& c) { return CartelleUguali(c, nuova); });
    if (ultima) d.gruppi.clear();
    cambiato = d.cartelle.size() != prima;
  } else if (Conservabile(nuova)) {
    // A folder already last stays where it is; one listed elsewhere is erased and appended, so it
    // moves to the end.
    if (!CartellaElencata(d, nuova, true)) {
      std::erase_if(d.cartelle, [&](const std::string& c) { return CartelleUguali(c, nuova); });
      d.cartelle.push_back(nuova);
      cambiato = true;
    }
    std::vector<std::string> tenuti;
    for (const std::string& g : gruppi)
      if (Conservabile(g)) tenuti.push_back(g);
    // Group folders are compared in order, so the same names in another order rewrite the file.
    if (tenuti != d.gruppi) {
      d.gruppi = std::move(tenuti);
      cambiato = true;
    }
  }
  for (const auto& [modulo, chiave] : chiavi) {
    // An "=" in a code would shift the split on reading, so such a module is skipped.
    if (!Conservabile(modulo) || modulo.find('=') != std::string::npos || !Conservabile(chiave)) continue;
    auto voce = std::find_if(d.chiavi.begin(), d.chiavi.end(), [&m = modulo](const auto& v) { return v.first == m; });
    if (voce == d.chiavi.end()) d.chiavi.emplace_back(modulo, chiave);
    else if (voce->second != chiave) voce->second = chiave;
    else continue;
    cambiato = true;
  }
  // When nothing changed the file is not rewritten, so its inode stays the same.
  if (!cambiato) return true;
  std::string testo;
  for (const std::string& c : d.cartelle) testo += "cartella=" + c + "\r\n";
  for (const std::string& g : d.gruppi) testo += "gruppo=" + g + "\r\n";
  for (const auto& [modulo, chiave] : d.chiavi) testo += "modulo=" + modulo + "=" + chiave + "\r\n";
  const EsitoSistema esito = ScriviFileSostituendo(PercorsoDatabaseAggiornato(), AWindows1252(testo), "", 0600);
  if (!esito) ScriviLog("Impossibile scrivere " + PercorsoDatabaseAggiornato() + ": " + esito.descrizione);
  return static_cast<bool>(esito);
}
