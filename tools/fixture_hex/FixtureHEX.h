// Builds binary intraday update files as the data service delivers them, from a short text
// description, one record per line; fields are separated by ";" and texts are UTF-8 (written in
// Windows-1252). Blank lines and lines beginning "#" are passed over.
//
//   VECCHIO;symbol;name;minutes[;count]    old-style 48-byte title of a block
//   TITOLO;symbol;name;minutes[;count]     header of type 0 and its 40-byte title
//   BARRA;yyyymmdd;hhmm;open;high;low;close;volume[;oi]   a bar of the block above
//   SPLIT;symbol;name;minutes;yyyymmdd;factor;close       type 3
//   CNOME;old symbol;old name;minutes;new symbol;new name[;type]   type 4 (or 5)
//   DELET;symbol;name;minutes              type 6
//   TOGLI;symbol;name;minutes;yyyymmdd     type 8
//   TIPO1 | TIPO2 | TIPO7                  header of type 1; of type 2 + 32 bytes; of type 7 + 22
//   TESTATA;marker;type                    a bare 6-byte header, any marker and type
//   ZERO                                   six zero bytes
//   BYTE;hex digits                        raw bytes, e.g. BYTE;DB0C
//   TAGLIA;n                               the file so far loses its last n bytes
//
// A title's count, when not given, is the number of BARRA lines that follow it up to the next
// record; a count that is given is written as it stands, whatever follows (for damaged files).
// Numbers take "." as the decimal separator.
#pragma once
#include <string>
#include <vector>

#include "database/mFormati.h"

// The bytes of the update file that the description holds. Raises 8763 ("CodificaFileHEX") with
// the line number and the line when a line cannot be understood.
std::string CodificaFileHEX(const std::vector<std::string>& righe);
// Writes that file (replacing one of the same path). Raises on failure.
void ScriviFileHEX(const std::string& percorso, const std::vector<std::string>& righe);

// Builders for programs that make large files without text: one block (title and bars) in the
// old or the new layout.
std::string BloccoHEX(const std::string& simbolo, const std::string& nome, uint8_t minuti,
                      const std::vector<i_d_d>& barre, bool vecchio);
