// History downloads at the first installation, and the installation step of a history archive that
// the pending-history download shares.
//
// On the first download cycle the program offers, for every subscribed data module, the module's
// history: a zip archive of the module's whole folder and a small text file with the key of the
// last update archive included in it. An installed history replaces the module's folder below the
// work folder and its key is stored under [MODULI].
//
// Behaviour worth knowing:
// - A history that replaces its module folder is extracted while the old folder waits beside it
//   under "~<folder>.old"; the old folder is deleted only after the extraction succeeded and is put
//   back otherwise, so a damaged archive or a wrong password never costs the module its data.
// - A key is stored under [MODULI] only when it is eight digits and a letter; any other answer of
//   the service is passed over with a log line.
// - Module codes and history names become paths only when they hold letters, digits and "_" alone;
//   a history name must moreover belong to a module of the account.
// - The first-run marker of the work folder (StoriciPrimaOffertiA) is written once the histories
//   were offered to it: declined, or accepted and every module's history installed or absent. A
//   run that offers nothing (no module, no server) or whose histories did not all arrive leaves it
//   unwritten, so the next run offers them again.
#pragma once
#include <string>
#include <vector>

// The download step's entry: empties the pending-file label, marks the process running and
// downloads the histories.
void AvviaDownloadStorici();
// Chooses a server and, when one answers, downloads the histories.
void DownloadStoriciHTTP();
// Offers, downloads and installs the history of every subscribed module. True when every module's
// history was installed or the module had none.
bool ScaricaStoriciHTTP();
// True to go ahead: without a question in setup mode; otherwise the user's Yes, which also clears
// PrimaInstallazione.
bool ConfermaDownloadStorici(const std::vector<std::string>& moduli);
// True for the edition whose executable is named "vorbixloader" (any case).
bool EdizioneLoader();
// "COMP" or "FREE".
std::string TipoStorico(bool comp);
// Installs a history archive into the work folder: the module's folder ("FOISGR" for "FOI") is
// replaced when pulisci is set, otherwise only cleaned of its index and lock files. True when the
// archive was extracted (and deleted). Raises what the folder operations raise.
bool EstraiStorico(const std::string& archivio, const std::string& modulo, bool pulisci);
// Deletes, depth first, every "~...INX", "~...LCK", "~...SEC", "~...USR" and "EMASTER" file below the
// folder (names compared in upper case). Nothing when the folder is missing; an unreadable folder
// raises before the first deletion, later failing deletions are passed over.
void PulisciCartellaModulo(const std::string& cartella);

// A key of the form yyyymmdd followed by one letter.
bool ChiaveStoricoValida(const std::string& chiave);
// Stores a valid key under [MODULI] for the module (lower-cased): always when indietro is set (the
// module's folder was replaced whole by a history up to that key), otherwise only when it sorts
// after the stored key, a stored value of another form counting as none. True when written. A key
// the settings then hold is recorded in DatabaseAggiornato.txt too (services/DatabaseAggiornato.h).
bool ScriviChiaveModulo(const std::string& modulo, const std::string& chiave, bool indietro);
// A name of letters, digits and "_" only.
bool NomeStoricoSicuro(const std::string& nome);
