// The pickers' path helpers. See the header.
#include "Quelex/FileSelect.h"

#include "services/Conversioni.h"

namespace Quelex {

std::string NomeDaPercorso(const std::string& percorso) {
  size_t p = percorso.rfind('/');
  return p == std::string::npos ? percorso : percorso.substr(p + 1);
}

std::string CartellaDaPercorso(const std::string& percorso) {
  size_t p = percorso.rfind('/');
  return p == std::string::npos ? "" : percorso.substr(0, p + 1);
}

std::vector<std::string> FiltriDialogo(const std::string& filtro) {
  std::vector<std::string> filtri;
  if (filtro.empty()) return filtri;
  const std::vector<std::string> parti = DividiCampi(filtro, '|');
  for (size_t i = 0; i < parti.size(); i += 2) {
    if (parti[i].empty() && i + 1 >= parti.size()) break;  // the end of a text ended by "|"
    const std::string scritti = i + 1 < parti.size() ? parti[i + 1] : "*";
    std::string modelli;
    for (const std::string& m : DividiCampi(scritti, ';')) {
      if (m.empty()) continue;
      modelli += (modelli.empty() ? "" : " ") + (m == "*.*" ? std::string("*") : m);
    }
    // A description that shows its patterns shows the ones the dialog uses.
    std::string descrizione = parti[i];
    const std::string mostrati = " (" + scritti + ")";
    if (FinisceCon(descrizione, mostrati)) descrizione.resize(descrizione.size() - mostrati.size());
    filtri.push_back(descrizione + " (" + (modelli.empty() ? "*" : modelli) + ")");
  }
  return filtri;
}

}  // namespace Quelex
