// Running a helper program to its end and talking to it through its standard streams: the
// program is started with an argument vector, never through a shell, gets the given bytes on
// its standard input and the caller gets back what it wrote and how it ended.
#pragma once
#include <string>
#include <vector>

#include "platform/Esito.h"

struct RisultatoComando {
  int codiceUscita = -1;  // exit status; -1 when it was ended by a signal
  std::string uscita;     // everything written on standard output
  std::string errori;     // everything written on standard error
};

// Runs percorso (an absolute path) with the arguments argv[1]... and waits for it. Fails when the
// program cannot be started; a program that starts and fails is a success with its exit status.
EsitoSistema EseguiComando(const std::string& percorso, const std::vector<std::string>& argomenti,
                           const std::string& ingresso, RisultatoComando& risultato);
