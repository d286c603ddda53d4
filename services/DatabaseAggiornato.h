// What this program folder remembers, apart from its settings, of the database it has been
// updating: the work folders that held it and the modules whose keys its settings held. A run
// then tells the database it keeps from an empty folder in its place (a disk not mounted) and a
// settings file that lost a value from one that never had it, and neither starts a new database
// nor takes the same days again unasked.
//
// Kept in DatabaseAggiornato.txt in the program folder: Windows-1252, one item a line ended by
// CR LF, "cartella=<work folder>" (the one last found holding the database last),
// "gruppo=<group folder>" (those of the last work folder, by name relative to it, parts joined by
// "\") and "modulo=<code>=<key>" (the module's last key the settings were seen to hold); a line
// of another form is ignored. It only grows: it is rewritten, through a
// temporary copy flushed to the disk and one rename, only when a folder or a module is added or a
// folder becomes the last one. Removing it is how a user has the program start afresh.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/Esito.h"

inline constexpr const char* kFileDatabaseAggiornato = "DatabaseAggiornato.txt";

struct DatabaseAggiornato {
  std::vector<std::string> cartelle;  // the one last found holding the database last
  std::vector<std::string> gruppi;    // the group folders of the last one
  std::vector<std::pair<std::string, std::string>> chiavi;  // lower-case module code, its last key
  // The last key recorded for the module; "" when the module is not listed.
  std::string Chiave(const std::string& modulo) const;
};

// Whether two names are the same folder: the same name (a trailing "/" aside) or the same folder
// on the disk.
bool CartelleUguali(const std::string& a, const std::string& b);
// The path of the file in the program folder.
std::string PercorsoDatabaseAggiornato();
// What the file holds (nothing for a file that is not there). False, with the cause, when it is
// there and cannot be read.
bool LeggiDatabaseAggiornato(DatabaseAggiornato& d, EsitoSistema* esito = nullptr);
// Whether the folder is one of those listed (the last one, with ultima), as CartelleUguali tells.
bool CartellaElencata(const DatabaseAggiornato& d, const std::string& cartella, bool ultima = false);
// Lists the folder as the last one, with its group folders, and the modules with their keys, when
// that changes what the file holds; a folder without group folders (its database removed by the
// update files, or none made yet) is taken off the list instead, and "" leaves the folders as they
// are. A name the file cannot keep (characters outside Windows-1252, control characters, an "=" in
// a module code) is not listed. A failure to write is logged; false then.
bool RegistraDatabaseAggiornato(const std::string& cartella, const std::vector<std::string>& gruppi,
                                const std::vector<std::pair<std::string, std::string>>& chiavi);
