// Small file-level services of the MetaStock stores: the check of the intraday root before the
// binary update files are applied (with the offer to create it and the removal of stray F0 files
// from the interval folders), the field list F<n>.DOP of a data file, and the cleaning of the
// temporary, extended-index and file-library files that other MetaStock tools leave in the
// database folders below the work folder.
//
// Behaviour worth knowing: the fixed names are found ignoring letter case, as the formats' names
// are everywhere; an entry of such a name that is a folder is left alone; the walk lists
// subfolders sorted by name and never follows symbolic links; the field list is written through a
// temporary file and one rename, so a crash leaves the old list or the new one.
#pragma once
#include <string>

#include "platform/Esito.h"

// True when the intraday root exists (its interval folders then lose F0.DAT and F0.DOP) or was
// created after a Yes to the question, asked only when a binary update file waits in the program
// folder and the folder that holds the root (the work folder) is there: nothing is made in place
// of a work folder that is gone. Errors are reported through ControllaErrore, never raised. When
// the root could not be created, or its folder is gone, esito (when given) gets why, naming the
// folder; it stays a success when the root is missing for no failure (no file waits, or the
// answer was No).
bool ControllaIntraday(const std::string& radice, EsitoSistema* esito = nullptr);
// Deletes F0.DAT and F0.DOP of the folder radice/minuti; failures are ignored.
void EliminaF0(const std::string& radice, int minuti);
// Writes the field list at percorso, with the "TIME" line when conOra. Failures raise.
void CreaFileDOP(const std::string& percorso, bool conOra = false);
// Writes the field list nome of the folder (no trailing "/") when the folder has none, before
// bars are written to its data file; the kept listing of the folder answers (TrovaNelCatalogo).
// Beside a data file without bars (a security just added) a plain create is enough: a run cut
// short before the data file's first bar finds it still without bars, looks again and rewrites a
// field list that the cut left empty. Beside a data file that holds bars the field list is made
// through a temporary file and one rename, whole or not at all. Failures raise.
void ControllaFileDOP(const std::string& cartella, const std::string& nome, bool conOra, bool datiSenzaBarre);
// Cleans every folder below cartella (the work folder when empty; the variable then receives it),
// cartella itself too unless it is the work folder. False when the folder does not exist; raises
// 8760 after a failure.
bool EliminaFileTempo(std::string& cartella);
// MASTER.TMP (deleted beside a MASTER, else made the MASTER) for an empty prefix; for "E" and "X"
// the prefixed MASTER.TMP and MASTER are deleted. Failures are ignored.
void EliminaMasterTemp(const std::string& cartella, const std::string& prefisso);
// Deletes ~MSFL.INX, ~MSFL.LCK, ~MSFL.SEC and ~MSFL.USR; failures are ignored, nothing is logged.
void EliminaFileMSFL(const std::string& cartella);
