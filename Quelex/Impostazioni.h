// The export tool's settings in "Quelex.ini" of the program folder: [GEN] keeps the work folder
// (DIR) and the current ticker list (LISTA) between starts, [EXP] every option of the export
// dialog, 27 keys in a fixed order. The default work folder comes from the main program's
// settings when the tool has none of its own.
//
// Flags are written as "Vero" and "Falso"; "True" and "False" are read as well, in any letter
// case, so files written by either language load. A missing file or key gives the key's default.
// A stored value the option cannot take (out of its range, or no number or Boolean word) also
// gives the default, and the log names the key and the value. The 27 keys are written in one
// rewrite of the file, so a failure leaves the file as it was; neither reading nor writing ever
// raises: a failure is logged and the tool goes on.
#pragma once
#include <string>

#include "Quelex/Opzioni.h"

namespace Quelex {

// "Quelex.ini".
extern const char* const NomeIniQuelex;

// Loads every [EXP] key into the options, in table order, then sets the enabled states by the
// dialog's rules. The period bounds are left as they are.
void LeggiImpostazioni(ExportOptions& o);
// Writes every [EXP] key from the options, in table order, in one rewrite of the file.
void ScriviImpostazioni(const ExportOptions& o);
// The value of [GEN] DIR or LISTA as stored; "" when the key or the file is missing, or after a
// failure to read it (logged).
std::string LeggiImpostazioneGen(const std::string& chiave);
// Writes [GEN] DIR and LISTA.
void ScriviImpostazioniGen(const std::string& cartella, const std::string& lista);
// The first non-empty [GEN] RAvaduvad among the "*.ini" files of the program folder, in the
// order of the listing (by name, ignoring case), without a trailing "/"; "" when none has one.
std::string CartellaDefault();

}  // namespace Quelex
