// Whether a run may update the work folder, asked before anything is downloaded, extracted or
// applied: at the start (before an interrupted update is rolled back and the leftover archives
// are extracted), by "Download Dati", by every update run and by the download of purchased
// histories. A work folder is updated only when it is there and, when this program folder has
// updated it before (services/DatabaseAggiornato.h), when it still holds the database: an empty
// folder in its place is a disk not mounted, and what would be applied there (a new intraday
// database, end-of-day lines passed over as unknown securities, the module keys moved on) would
// be lost to the database the charting software reads. A first install (a work folder never
// updated, the program folder by default included) and a work folder newly chosen in the box
// start as before.
#pragma once
#include <string>
#include <utility>
#include <vector>

// True when the work folder may be updated. Otherwise the log, the window (a box) and the run's
// summary say why and what to do: an empty work folder ("Impostare la cartella di lavoro"), a
// folder that is not there (named between quotes, so that a blank or a quote around it shows), a
// folder that no longer holds the database, or an empty group folder of it. Records nothing: what
// the folder holds may still be a file cut short, undone after the check.
bool CartellaDiLavoroUtilizzabile();
// Records the work folder when it holds a database, with its group folders and the keys [MODULI]
// holds, and forgets it when it holds none (the update files removed every group folder): at the
// end of an update run, which may have made the first database of a first install, and at the
// start once a file cut short was undone or completed.
void RegistraCartellaDiLavoro();
// The key [MODULI] of the settings holds for each module of the installation that has one.
std::vector<std::pair<std::string, std::string>> ChiaviDeiModuli();
