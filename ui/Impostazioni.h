// The settings of Programma: loading them at start-up into the run-state and the menu check marks,
// saving them at exit, the branding and layout of the main window, its task-bar icon and the time
// of the last update run. Values are read and written one key at a time through the settings
// engine; a value that does not convert raises in the caller, as the engine's typed reads do.
//
// The settings file, which holds the proxy password, is created readable and writable by the
// user only, and kept so after every save.
#pragma once
#include <cstdint>
#include <string>

class Form1;
class QIcon;
class QWidget;

// Reads the work folder, the options and the priority (no error trap of its own). The language
// comes first, so that a failure of any later value is told in it; a settings file that exists
// and cannot be read raises at once, the run's failure summary saying so.
void LeggiINI(Form1& form);
// [GEN] Lingua as far as it can be read without failing (1 for a missing, unreadable or invalid
// value): the language of what the program says before its settings are loaded.
int32_t LinguaImpostata();
// Reads the [CONNECTION] values of the HTTP transport (no error trap of its own).
void LeggiConnessione();
// A 16-bit or 32-bit number of the settings file, the default when the key is missing. A value
// that does not convert raises, as the engine's reads do, and the run's failure summary first gets
// its section, key and value (these reads end the start of the program).
int16_t LeggiInteroImpostazione(const std::string& sezione, const std::string& chiave, int16_t predefinito);
int32_t LeggiLungoImpostazione(const std::string& sezione, const std::string& chiave, int32_t predefinito);
// Saves the option state; stops at the first key that fails, after logging it.
void ScriviINI(Form1& form);
// Branding, layout and option ticks of the main window; an error is logged as "ImpostaSito".
void ImpostaSito(Form1& form);
// Gives the icon to the last owner of the window's chain of owners; a window that has no owner
// stands for the program itself, which then gets it.
void ImpostaIcona(const QIcon& icona, QWidget* finestra);
// With salva, stores the current time as [GEN] LastTime; either way shows it in TLastTime.
void UltimoAggiornamento(Form1& form, bool salva);

// Makes the settings file readable and writable by its owner only, creating it empty when missing.
void ProteggiFileIni();
