// The start of an outside program from the main window: the "-exe=" program that follows every
// update run, or any command line that has to run hidden, awaited or not.
//
// The command line is never handed to a shell: when the whole text names an existing file, that
// file is started without arguments (a path may hold blanks); otherwise the text is split at
// blanks outside double quotes, the first word naming the program (looked up in PATH when it holds
// no "/") and the rest its arguments.
#pragma once
#include <string>

// Starts sProcesso; with bAspetta it waits for its end, keeping the clock of the status bar going
// and yielding meanwhile. True when a process was started; a failure logs
// "Errore: EseguiProcesso --> " + sProcesso and gives False, motivo (when given) saying why.
bool EseguiProcesso(const std::string& sProcesso, bool bAspetta, std::string* motivo = nullptr);
// Starts the "-exe=" program, when there is one, without waiting: one that cannot be started
// fails the run, its summary naming the program and why.
void AvviaProgrammaFinale();
