// The settings-file engine: sectioned text files of "[section]" lines and "key=value" lines, in
// Windows-1252, read one key at a time and rewritten whole through a temporary copy and one rename.
// Used for the program's own settings (NomeIni), for Updater.ini and for MW.ini.
#pragma once
#include <cstdint>
#include <string>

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

// Rewrites the file so that the section holds key=value.
void ScriviValoreINI(const std::string& percorso, const std::string& sezione, const std::string& chiave,
                     const std::string& valore);

// Sets UseCloseValue from [EOD] UseCloseValue of the program's settings file.
void LeggiUseCloseValue();
