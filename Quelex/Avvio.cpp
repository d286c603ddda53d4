// The export tool's start-up decisions. See the header.
#include "Quelex/Avvio.h"

#include "services/Versione.h"

namespace Quelex {

std::string TestoArgomenti(const std::vector<std::string>& argomenti) {
  std::string testo;
  // Each argument after the first is preceded by one blank.
  for (size_t i = 0; i < argomenti.size(); ++i) testo += (i ? " " : "") + argomenti[i];
  return testo;
}

bool ParametroAgg(const std::string& testo) {
  std::string t = testo;
  // Only one quote is dropped at each end, so "\"\"-agg\"\"" still fails.
  if (!t.empty() && t.front() == '"') t.erase(0, 1);
  if (!t.empty() && t.back() == '"') t.pop_back();
  return t == "-agg";
}

std::vector<std::string> ArgomentiSconosciuti(const std::vector<std::string>& argomenti) {
  std::vector<std::string> ignoti;
  // When the whole joined line is "-agg", nothing is unknown, whatever the split into arguments.
  if (ParametroAgg(TestoArgomenti(argomenti))) return ignoti;
  bool agg = false;
  for (const std::string& a : argomenti) {
    if (a.empty()) continue;
    // Only the first "-agg" is taken; a second one is reported as unknown.
    if (!agg && ParametroAgg(a)) {
      agg = true;
      continue;
    }
    ignoti.push_back(a);
  }
  return ignoti;
}

std::string TestoUso(const std::string& cartellaProgramma) {
  return "Uso: Quelex [-agg]\n"
         "  (nessuna opzione)  apre la finestra: l'albero della cartella di lavoro, la lista dei titoli\n"
         "                     e il menu \"Export\"\n"
         "  -agg               esportazione automatica, come la avvia cron: esporta la lista usata per\n"
         "                     ultima con le opzioni dell'ultimo OK, poi termina; stato 0 se ogni riga\n"
         "                     è stata esportata per intero, altrimenti 1, e sullo standard error che\n"
         "                     cosa non è riuscito\n"
         "  --help, -h, -?     questo aiuto\n"
         "Il log: " + cartellaProgramma + "/Quelex.log\n";
}

std::string TitoloFinestra() {
  return "Esporta Dati v" + std::to_string(kVersioneMaggiore) + "." + std::to_string(kVersioneRevisione) +
         " - BrixTrader";
}

std::string CartellaSenzaSeparatore(const std::string& scelta) {
  // The size check keeps "/" as the root, and "//" loses only its last slash.
  if (scelta.size() > 1 && scelta.back() == '/') return scelta.substr(0, scelta.size() - 1);
  return scelta;
}

}  // namespace Quelex
