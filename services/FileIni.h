// The settings-file engine: sectioned text files of "[section]" lines and "key=value" lines, in
// Windows-1252, read one key at a time and rewritten whole through a temporary copy and one rename.
// Used for the program's own settings (NomeIni), for Updater.ini and for MW.ini; the Quelex and
// Updater variants below are the copies those two programs use.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Esito.h"

// The value text of the first matching key line of the section (key trimmed of blanks, names
// compared exactly); predefinito when there is none or the file is missing; "" after a failure.
// The path may be a bare name (taken in the program folder) or a path inside it.
std::string LeggiValoreINI(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                           const std::string& predefinito = "");
// Typed reads: the default, unchanged, when the key is missing; otherwise the value converted
// (Conversioni.h), raising Type mismatch (13) in the caller when it does not convert.
int16_t LeggiValoreINIInt(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                          int16_t predefinito);
int32_t LeggiValoreINILong(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                           int32_t predefinito);
bool LeggiValoreINIBool(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                        bool predefinito);

// Rewrites the file so that the section holds key=value. A failure (the file may not be written,
// the temporary copy cannot be made) is logged and changes nothing.
void ScriviValoreINI(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                     const std::string& valore);

// Sets UseCloseValue from [EOD] UseCloseValue of the program's settings file.
void LeggiUseCloseValue();

// Quelex's reader: no line for a missing file, no error handling of its own (a failure raises to
// the caller), and a value "Vero" or "Falso" comes back as "True" or "False".
std::string LeggiValoreINIQuelex(const std::string& percorso, const std::string& sezione,
                                 const std::string& chiave, const std::string& predefinito = "");
// Quelex's writer: the same rewrite with one replacement attempt and no waits or log lines; a
// failure raises to the caller.
void ScriviValoreINIQuelex(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                           const std::string& valore);
// The same for several keys of one section in one rewrite: the file ends as the rewrites of the
// keys one after the other would leave it, and a failure changes nothing.
void ScriviValoriINIQuelex(const std::string& percorso, const std::string& sezione,
                           const std::vector<std::pair<std::string, std::string>>& valori);
// Updater's reader: a missing or empty file gives the default without a line; a failure raises.
std::string LeggiValoreINIUpdater(const std::string& percorso, const std::string& sezione,
                                  const std::string& chiave, const std::string& predefinito = "");

// A line of a settings file that the reader gives no meaning to: a line that is not empty, not a
// comment (";" first), and neither a section line nor a key line inside a section ("[GEN" whose
// "]" was lost, a key before any section, bytes that are no text). Its number counts from 1.
struct RigaIlleggibileINI {
  int numero = 0;
  std::string testo;  // decoded, control characters shown as "?"
};
// The first such line of the file; nothing when every line reads or the file is missing. A
// failure raises to the caller.
std::optional<RigaIlleggibileINI> PrimaRigaIlleggibileINI(const std::string& percorso);
// The first line of the file that holds a byte that is not text: a control character other than
// the tab (a NUL, a CR that ends no line, ...) or DEL; a lone Ctrl-Z ending the file, the end mark
// of old editors, is text, and so is a CR ending the file. A settings file holding one is damaged (the zeros a power cut leaves
// at the end of a file whose last write did not reach the disk, a file saved as UTF-16, bytes
// that are no settings at all). Nothing when there is none or the file is missing. A failure
// raises to the caller.
std::optional<RigaIlleggibileINI> PrimaRigaNonTestoINI(const std::string& percorso);

// Every key of a section with its value (keys trimmed, the first line of a key wins); nothing
// when the file is missing. A failure raises to the caller.
std::optional<std::map<std::string, std::string>> LeggiSezioneINI(const std::string& percorso,
                                                                  const std::string& sezione);

// Moves a file that must never be read again to the first free name <name>.scartato,
// <name>.scartato2, <name>.scartato3, ... in its folder (one rename, nothing deleted), so that no
// listing by name finds it again. destinazione is the new name; it is empty when the move failed.
EsitoSistema SpostaDaParte(const std::string& percorso, std::string& destinazione);
// That first free name ("" when the thousand are taken).
std::string NomeDaParte(const std::string& percorso);

// False when the settings file exists and its user may not write it (no write permission for the
// owner, whoever runs the program, or none for this user): a write of it then fails and changes
// nothing. True when it does not exist (a write creates it).
bool ImpostazioniScrivibili(const std::string& percorso);

// The name of the temporary copy of a settings file: its absolute name with the last three
// characters replaced by "tmp".
std::string NomeTemporaneoINI(const std::string& assoluto);
