// The path helpers of the file and folder pickers: a path split into its folder and its name at
// "/", the separator, and the filter text of the pickers ("description|pattern" pairs) as the
// name filters of a file dialog.
#pragma once
#include <string>
#include <vector>

namespace Quelex {

// The part after the last "/"; the whole text when it holds none; "" for "".
std::string NomeDaPercorso(const std::string& percorso);
// Every part before the last "/", each followed by "/": the folder with its trailing "/"; "" for
// a path without "/".
std::string CartellaDaPercorso(const std::string& percorso);

// The pairs of "description|pattern|description|pattern..." as file-dialog name filters
// "description (patterns)". A pattern list keeps its ";"-separated patterns, and "*.*", which
// names every file, becomes "*", since a name without a point would not match it here; a
// description that ends with its patterns in brackets shows the converted ones instead. A
// description without a pattern names every file.
std::vector<std::string> FiltriDialogo(const std::string& filtro);

}  // namespace Quelex
