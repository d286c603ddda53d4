// The intraday master index: the MASTER files of the intraday folders held in memory, their load
// and write-back, the creation of interval folders and empty MASTER files, and the lookup of a
// security by symbol and interval across an interval folder ("<minutes>") and its overflow
// folders ("<minutes>_1", "<minutes>_2", ...) below CartellaIntra.
//
// One index is current (that of CartellaID, made so by LeggiMaster), and every index loaded since
// the last forced load (Stato().MasterCaricato "*", set at the start of every binary update file)
// stays in memory: a lookup that walks from an interval's base folder to an overflow folder reads
// each MASTER once per update file, not once a block. The bar merges and the additions mark an
// index as changed (RimandaScriviMaster) and every changed index is written once, when the update
// file is done (ScriviMasterInSospeso) or before a forced load. A data file is always complete
// before its entry changes, and an update file is deleted only after its indexes were written, so
// a run cut short applies the file again over MASTER files that only lack its changes.
//
// A MASTER is written whole (header and entries, nothing stale after them) through a temporary file
// and one rename, keeping the old file's permission bits; a folder without MASTER loads as an empty
// index; an interval folder found without its MASTER (a run cut short after making the folder) gets
// an empty one; when an interval folder cannot be made or given its MASTER, the lookup returns -1
// and leaves no folder current, so no security is added to another interval's folder.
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
// Marks the current index as newer than the MASTER of CartellaID without writing it: the bar
// merges and the additions use it, so a file of many blocks writes each MASTER once instead of
// once a block. The write happens at the next ScriviMaster of that folder, at a forced load, or at
// ScriviMasterInSospeso.
void RimandaScriviMaster();
// Writes every index marked by RimandaScriviMaster, each once; False (logged) when one cannot be.
bool ScriviMasterInSospeso();
// Creates an empty MASTER (53 zero bytes) in the folder; False when one was there. Raises 8768.
bool CreaMaster(const std::string& cartella);
// Makes sure interval folder k (0: the base folder) of minuti exists below radice, with an empty
// MASTER when conIndice; False after a failure reported through ControllaErrore.
bool ControllaSubdir(const std::string& radice, uint8_t minuti, bool conIndice, int32_t k);
// The entry index of the security, or -1; the folder where the walk stopped stays current (none
// when an interval folder could not be made).
int32_t RicercaTickerMaster(const std::string& simbolo, uint8_t minuti);
// True when the folder is an interval folder of minuti below CartellaIntra (the base folder or an
// overflow folder).
bool CartellaDellIntervallo(const std::string& cartella, uint8_t minuti);
