// The export tool's load of the end-of-day database: one walk below the work folder registers
// every folder that holds a MASTER in the folder list (Cartelle, a folder numbered before its
// subfolders) and builds the folder nodes of the tree, keeping only the nodes that lead to a
// database folder; then the MASTER files are read one after the other into the folder list and
// the symbol index (Lista), while the progress box runs.
//
// The folder list and the index are those of the database module; this process holds no other.
// Nothing is written: the load only reads MASTER files. Folders are walked sorted by name
// ignoring case, a symbolic link in place of a group folder is followed or refused as the
// updater's load does (ScannaSottocartelle of database/EOD_Master.h), a folder that cannot be
// listed is logged and passed over, and a MASTER that cannot be read leaves its folder without
// entries after a log line, so one damaged folder does not hide the others. The number of folders has no limit.
//
// A folder whose name holds characters that Windows-1252 cannot hold (dati_日本), or bytes that
// are no text, is not shown, nor anything below it: the ticker lists are Windows-1252 text, so a
// row taken from it would be saved under another folder name and never be found again. When it
// leads to a database, the log says so, and at the end of the load the label says which folders
// were left out and why, in place of the empty text.
#pragma once
#include <string>
#include <vector>

#include "Quelex/Albero.h"
#include "Quelex/ProgressBar.h"

namespace Quelex {

struct ContestoScansione {
  std::string CartellaLavoro;  // without a trailing "/" (but "/" itself)
  AlberoCartelle& Albero;
  ProgressoScansione& Progresso;
  // The folders left out of the tree because the ticker lists cannot hold their names, which
  // lead to a database (their names relative to the work folder, parts joined by "\"); none
  // collected when null.
  std::vector<std::string>* NonMostrate = nullptr;
};

// Rebuilds the folder list, the index and the folder nodes of the tree from the disk. False when
// nothing below the work folder holds a MASTER (the log says "LEGGITUTTIMASTERS: Cartella
// <folder> non trovata"; when the work folder holds a MASTER itself, an error box says that it is
// a database folder) or after an error, which is logged and shown in a box; the tree and the
// folder list are then empty. A call while a load is under way (from an event handler during one
// of its yields) is refused with a log line and false, and the load under way goes on untouched.
// Never raises.
bool LeggiTuttiMasters(const std::string& cartellaLavoro, AlberoCartelle& albero, ProgressoScansione& progresso);

// Registers the folder (a full path without a trailing "/") when it is a database folder, adds
// its node under genitore (none for the work folder and the folders directly below it) and
// walks its subfolders; true when it or a folder below it holds a MASTER. A node that leads to
// no database folder is removed again. Raises on an unexpected error.
bool ScannaCartella(const ContestoScansione& c, const std::string& percorso, NodoAlbero* genitore);

}  // namespace Quelex
