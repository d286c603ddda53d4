// The entry of Programma and its command line. Main names the log and the settings file, writes
// the start line, reads the command line, refuses a second instance, loads the settings and shows
// the main window, whose first activation finishes the start-up.
//
// Options are whole arguments ("-agg", "-setup", "-confermachiave", "-exe=<program>", any letter
// case), so a longer
// word that merely begins with one is no option; the "-exe=" program keeps its letter case, since
// file names are case-sensitive. "--help", "-h" or "-?" prints the options and what each does
// and ends with status 0, before anything is logged. Any other argument ends the program at once
// with status 1, "Argomento sconosciuto: <argument>" and the same text of the options on standard
// error: run without it, a scheduled run would do something else than asked. Both are in the
// language of [GEN] Lingua (Italian, English or French; Italian for any other value).
//
// Without a display an automatic run ("-agg" or "-setup") leaves the window hidden, as a hidden
// start does, so its notices go to the log. An automatic run always ends, also after a failed
// start-up step, with exit status 0 when every step succeeded and 1 otherwise; a failed one writes
// the summary of what failed on standard error, and a successful one writes nothing there but,
// once per key, the letters of ChiaveCodifica that no update file has proven yet
// (update/FileAggiornamento.h); the toolkit's own notices go to the log, since cron mails
// whatever a run prints.
//
// "-confermachiave" answers, without a window, the question the update run asks in the window
// when lines do not decipher with a key not yet proven: it proves ChiaveCodifica whole in the
// settings, prints so on standard output and ends (status 0; 1, with the summary on standard
// error, when there is no key or the settings cannot be written). The next run then applies the
// held files, damaged lines passed over and reported.
#pragma once
#include <string>
#include <vector>

#include "services/mWindows.h"

// Reads the options: sets ProgrammaDaAvviare and ModalitaSetup and answers whether "-agg" was given.
// Arguments that are no option go to ignoti, when given.
bool FiltraAgg(const std::vector<std::string>& argomenti, std::vector<std::string>* ignoti = nullptr);
// The same for a command line in one text, split at blanks outside double quotes.
bool FiltraAgg(const std::string& rigaComando, std::vector<std::string>* ignoti = nullptr);
std::vector<std::string> DividiRigaComando(const std::string& riga);

// The program: returns the exit status (the exit sequence ends the process itself).
int Main(int argc, char** argv);
