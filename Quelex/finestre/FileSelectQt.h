// The file and folder pickers of the export tool, on Qt's own file dialogs (never a desktop's,
// so that their texts follow the program's language, Quelex/finestre/Lingua.h): each returns
// the chosen path, or "" when the user cancels. Their columns of type, size and time follow the
// program's language and regional settings, not the machine's, and the time column is wide
// enough for its date and time; the filter of all files reads in the dialog's language.
#pragma once
#include <cstdint>
#include <string>

class QWidget;

namespace Quelex {

// Asks for a file. filtro: "description|pattern" pairs (FiltriDialogo); estensione: added to a
// name typed without one ("" for none); modo: 0 open an existing file, 1 open, offering to
// create a missing one, 2 save, 3 save asking before overwriting (any other mode asks nothing
// and gives ""); nomeIniziale: a name or a path, whose folder then replaces cartellaIniziale;
// an empty cartellaIniziale is the process's current folder; numeroFiltro: the pair shown first,
// counted from 1 (0 is the first).
std::string ScegliFile(QWidget* proprietario, const std::string& filtro, const std::string& estensione, int modo,
                       const std::string& titolo, const std::string& nomeIniziale,
                       const std::string& cartellaIniziale, int numeroFiltro);
// Asks for a folder, starting from cartellaIniziale when it is an existing folder, else from the
// process's current folder; the chosen folder ends with "/" ("/" itself stays as it is).
std::string ScegliCartella(QWidget* proprietario, const std::string& titolo, const std::string& cartellaIniziale = "");
// A file's size as the pickers show it: "<n> byte" below 1 KB, else in KB, MB, GB or TB of 1,024
// of the unit before, with one decimal below 100 and a decimal comma ("1,5 KB", "250 MB").
std::string TestoDimensione(uint64_t byte);

}  // namespace Quelex
