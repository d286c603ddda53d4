// The intraday master index: the MASTER of one intraday folder held in memory at a time (the
// current folder CartellaID), its load and write-back, the creation of interval folders and empty
// MASTER files, and the lookup of a security by symbol and interval across an interval folder
// ("<minutes>") and its overflow folders ("<minutes>_1", "<minutes>_2", ...) below CartellaIntra.
//
// Departures from the original: the bar merges write the MASTER once per folder and update file
// (RimandaScriviMaster), not once per block; ScriviMaster writes the MASTER whole (header and entries, nothing
// stale after them) through a temporary file and one rename, keeping the old file's permission
// bits; a folder without MASTER loads as an empty index; an interval folder found without its
// MASTER (a run cut short after making the folder) gets an empty one; when the interval folder
// cannot be created the lookup returns -1 without searching.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/mFormati.h"

// Full path of the current folder, no trailing "/".
std::string& CartellaID();
TestataMaster& TestataMasterID();
// Entries of the current folder, from position 1; positions up to the highest file number + 2
// exist, those after the entry count are empty.
std::vector<RecordMaster>& VociID();

// Makes the index in memory that of CartellaID (nothing is read when Stato().MasterCaricato
// already names it; "*" or "" force a load). Raises 8768 on failure.
void LeggiMaster();
// Writes the index in memory over the MASTER of CartellaID; no file is created. Raises 8768.
void ScriviMaster();
// Marks the index in memory as newer than the MASTER of CartellaID without writing it: the bar
// merges use it, so a file of many blocks rewrites each MASTER once instead of once a block. The
// write happens at the next ScriviMaster, at a LeggiMaster that loads another index, or at
// ScriviMasterInSospeso. A data file is always complete before its entry's dates change, and the
// dates are read back from the data files, so a MASTER left behind by a crash only holds older
// first/last dates until the update file (kept until every MASTER was written) is applied again.
void RimandaScriviMaster();
// Writes the index marked by RimandaScriviMaster, if any; False (logged) when it cannot.
bool ScriviMasterInSospeso();
// Creates an empty MASTER (53 zero bytes) in the folder; False when one was there. Raises 8768.
bool CreaMaster(const std::string& cartella);
// Makes sure interval folder k (0: the base folder) of minuti exists below radice, with an empty
// MASTER when conIndice; False after a failure reported through ControllaErrore.
bool ControllaSubdir(const std::string& radice, uint8_t minuti, bool conIndice, int32_t k);
// The entry index of the security, or -1; the folder where the walk stopped stays current.
int32_t RicercaTickerMaster(const std::string& simbolo, uint8_t minuti);
