// What the export tool's start-up decides without a window: whether the command line asks for
// the unattended run, the caption of the main window, and the work folder that a chosen folder
// stands for.
#pragma once
#include <string>
#include <vector>

namespace Quelex {

// The argument text of the command line: the arguments joined by single blanks, so one argument
// comes back as it was given and two never read as one word.
std::string TestoArgomenti(const std::vector<std::string>& argomenti);
// True when the text, less one double quote at its start and then one at its end, is exactly
// "-agg" (letter case counts; a blank before or after it, or any further text, is no match).
bool ParametroAgg(const std::string& testo);
// The arguments that are no option: every one but the first that ParametroAgg takes as "-agg"
// and the empty ones. A command line that ParametroAgg takes whole has none.
std::vector<std::string> ArgomentiSconosciuti(const std::vector<std::string>& argomenti);
// The options and what each does, with the log's place: the answer to --help, and what follows
// an unknown argument.
std::string TestoUso(const std::string& cartellaProgramma);
// "Esporta Dati v" + the major version + "." + the revision + " - BrixTrader".
std::string TitoloFinestra();
// The work folder of a folder chosen with its trailing "/": the folder without it, except "/"
// itself, which stays the root.
std::string CartellaSenzaSeparatore(const std::string& scelta);

}  // namespace Quelex
