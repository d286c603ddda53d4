// Where the running program lives. The program folder is the folder of the running executable
// (/proc/self/exe), without a trailing "/"; the executable name is its base name ("Programma").
// Tests and tools may set both to stand in for an installed program.
#pragma once
#include <string>

std::string CartellaProgramma();
std::string NomeEseguibile();
void ImpostaCartellaProgramma(const std::string& cartella);
void ImpostaNomeEseguibile(const std::string& nome);

// Path of the running executable itself.
std::string PercorsoEseguibile();
