// The program log and the maintenance report.
//
// Every line is exactly the given text followed by CR LF, in Windows-1252, appended to the log
// named NomeLog in the program folder; the file is opened and closed for every line, so another
// program can read it while this one runs. A line that cannot be written is dropped without a
// word. The account code of the installation (also the archive password) never reaches the log
// in clear: where it stands as the account code, as a query value ("abi=", "serial=", a mail
// subject that begins with it) or as the name of the personal news page or history list
// ("<code>.txt"), plain or percent-encoded, it is written as asterisks. Elsewhere the same
// characters are other data (a byte count, a symbol) and stay as they are. The maintenance report
// holds only database changes and is written as given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Appends the line to the log; with mostraBox set and the main window shown also shows it in a
// message box. Yields once to the message loop. Never fails. A line the same as the one before it
// is written at most 100 times in a row: the further ones are counted, and "(la riga precedente
// si è ripetuta altre <n> volte)" comes before the next other line.
void ScriviLog(const std::string& testo, bool mostraBox = false);
// ScriviLog("## " + testo) while the Debug option is on; nothing otherwise.
void ScriviDebug(const std::string& testo);
// Sets the report's name and deletes the log when it is larger than limite bytes.
void ControllaFileLog(uint64_t limite = 80000000);
// Appends the line to "Manutenzioni.txt" and to the maintenance window. Never fails.
void ScriviManutenzione(const std::string& riga);
// While a RaccoltaManutenzioni object lives (they nest), the report's lines are gathered and
// appended by one write when the outermost one ends, or once 64 KiB are gathered; the maintenance
// window still gets every line at once. The update run gathers the lines of each text update
// file: a run cut short inside a file applies the whole file again, lines and all.
class RaccoltaManutenzioni {
 public:
  RaccoltaManutenzioni();
  ~RaccoltaManutenzioni();
  RaccoltaManutenzioni(const RaccoltaManutenzioni&) = delete;
  RaccoltaManutenzioni& operator=(const RaccoltaManutenzioni&) = delete;
};
// Deletes "Manutenzioni.txt" when it exists. Never fails.
void EliminaManutenzioni();
// Shows the report in its viewer, or tells the user that it cannot be shown.
void VisualizzaManutenzioni();

// The text as it may be logged: the account code masked where it stands as the account code.
std::string MascheraCodice(const std::string& testo);
