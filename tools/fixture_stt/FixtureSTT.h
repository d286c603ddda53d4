// Builds text update files as the data service delivers them: every plain line enciphered with
// the installation's key (Stato().ChiaveCodifica) and ended by CR LF.
#pragma once
#include <string>
#include <vector>

// The bytes of an update file holding the plain lines (Windows-1252 bytes). Raises 8762 when a
// line cannot be stored (its enciphered form would hold CR LF).
std::string CodificaFileAggiornamento(const std::vector<std::string>& righe);
// Writes that file (replacing one of the same path). Raises on failure.
void ScriviFileAggiornamento(const std::string& percorso, const std::vector<std::string>& righe);

// The date of day n of a made-up calendar for benchmark files: day 1 is 1 Jan 2015 and every month
// has 28 days. As "dd/mm/yyyy", and as "yyyymmdd".
std::string DataDiProva(int giorno);
std::string DataDiProvaAAAAMMGG(int giorno);
