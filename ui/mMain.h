// The entry of Programma and its command line. Main names the log and the settings file, writes
// the start line, reads the command line, refuses a second instance, loads the settings and shows
// the main window, whose first activation finishes the start-up.
//
// Options are whole arguments ("-agg", "-setup", "-exe=<program>", any letter case), so a longer
// word that merely begins with one is no option; the "-exe=" program keeps its letter case, since
// file names are case-sensitive. Without a display an automatic run ("-agg" or "-setup") leaves the
// window hidden, as a hidden start does, so its notices go to the log. Every other argument is
// logged as unknown; without a display a start with one and no automatic option ends at once with
// exit status 1, since nobody could use its window. An automatic run always
// ends, also after a failed start-up step, with exit status 0 when every step succeeded and 1
// otherwise.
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
