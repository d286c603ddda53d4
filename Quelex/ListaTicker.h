// The ticker list files: "<list name>.lst" in the program folder, Windows-1252 text, every line
// ended by CR LF. Line 1 is exactly "Lista Ticker"; then one line per row, in list order:
// symbol + "," + description + "," + folder (the folder's path relative to the work folder, its
// parts joined by "\"); nothing else. A field that holds a comma or a double quote is written
// between double quotes, each quote inside doubled ("Mercato, Estero" as "\"Mercato, Estero\""),
// so that no text shifts the fields after it; the others are written as they are, so a list
// without such texts reads as before in every program.
//
// A reader accepts CR LF and lone LF, skips empty lines after line 1, takes a quoted field whole
// and a row's three texts from the first three fields of its line, further fields ignored; a
// line of fewer than three fields stops the reading. A writer replaces the file by one rename,
// so a failed save leaves the old list as it was, and writes a line end (CR or LF) inside a text
// as a blank, so that no text can break a line in two; every other character goes as it is, the
// bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) among them, so that a
// row of a MASTER name holding them names it byte for byte.
//
// A list name is a file name in the program folder: one that holds "/" or a NUL byte names no
// list. An existing file is found whatever the letter case of its name.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Quelex/Esporta.h"

namespace Quelex {

// "Lista Ticker".
extern const char* const IntestazioneLista;
// "AutoSave", the list the closing window saves the rows to.
extern const char* const NomeAutoSave;

// The path of the list's file: the existing file of that name in any letter case, else
// "<name>.lst" in the program folder; nothing when the name cannot be a file name there.
std::optional<std::string> PercorsoLista(const std::string& nome);
// True when the list's file exists.
bool EsisteLista(const std::string& nome);

enum class EsitoLettura {
  Letta,       // every row read
  NonEsiste,   // no file of that name
  NonValida,   // line 1 is not "Lista Ticker"
  Interrotta,  // the reading failed: Errore says why, Righe hold the rows read before it
};

struct ListaLetta {
  EsitoLettura Esito = EsitoLettura::NonEsiste;
  std::vector<RigaLista> Righe;
  // Interrotta: the failure came after line 1, so the rows read so far replace the list's.
  bool IntestazioneLetta = false;
  std::string Errore;
};

// Reads the list's file. Never raises.
ListaLetta LeggiListaTicker(const std::string& nome);
// Writes the rows to the list's file; false when it could not be written (logged), the file then
// left as it was. Never raises.
bool ScriviListaTicker(const std::string& nome, const std::vector<RigaLista>& righe);
// The names of the files "*.lst" (any letter case) of the program folder whose line 1 is "Lista
// Ticker", less their last four characters, by name ignoring case. A file that cannot be read is
// passed over.
std::vector<std::string> NomiListe();

}  // namespace Quelex
