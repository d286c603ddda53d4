// Runs of the real Programma for end-to-end tests: a program folder of its own with the program
// under a name of its own (so no other test's program counts as a second instance), its
// installation values pointing at the local data service, and automatic runs ("-agg") without a
// display.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class ServizioLocale;

// Writes Installazione.ini of the folder for the service (readable by the user only).
void ScriviInstallazione(const std::string& cartella, const ServizioLocale& servizio, const std::string& codice,
                         const std::string& moduli, const std::string& chiave);

// Starts "<cartella>/<nome> -agg" without a display or runtime folder (as cron does), with the
// folder's "config" as settings home, a user name (USER, when the environment holds none) and its
// output discarded, standard error into the file errori when one is named; the process id.
pid_t AvviaProgrammaAutomatico(const std::string& cartella, const std::string& nome, const std::string& errori = "");
// Waits for the program's end: its exit status, -1 when it had to be killed after the time limit.
int AttendiProgramma(pid_t pid, int secondi = 100);

// Zips the named files and folders of the folder, by their names below it, with the password
// (none when empty), replacing the archive; stored without compression when requested. True when
// the zip command succeeded.
bool Comprimi(const std::string& cartella, const std::vector<std::string>& nomi, const std::string& password,
              const std::string& zip, bool senzaCompressione = false);
