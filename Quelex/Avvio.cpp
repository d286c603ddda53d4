// The export tool's start-up decisions. See the header.
#include "Quelex/Avvio.h"

#include "services/Versione.h"

namespace Quelex {

std::string TestoArgomenti(const std::vector<std::string>& argomenti) {
  std::string testo;
  for (size_t i = 0; i < argomenti.size(); ++i) testo += (i ? " " : "") + argomenti[i];
  return testo;
}

bool ParametroAgg(const std::string& testo) {
  std::string t = testo;
  if (!t.empty() && t.front() == '"') t.erase(0, 1);
  if (!t.empty() && t.back() == '"') t.pop_back();
  return t == "-agg";
}

std::string TitoloFinestra() {
  return "Esporta Dati v" + std::to_string(kVersioneMaggiore) + "." + std::to_string(kVersioneRevisione) +
         " - BrixTrader";
}

std::string CartellaSenzaSeparatore(const std::string& scelta) {
  if (scelta.size() > 1 && scelta.back() == '/') return scelta.substr(0, scelta.size() - 1);
  return scelta;
}

}  // namespace Quelex
