// The scheduled automatic runs of the program: jobs of the user's crontab that start the program
// with "-agg" at fixed times of day.
//
// The crontab is read with "crontab -l" and written whole with "crontab -", the command started
// with an argument vector, never through a shell. Each job is one line ending in a tag that names
// its time, so registering a job again replaces the program's own line for that time instead of
// adding another; lines of other programs and other copies of this program are kept as they are.
//
// Behaviour worth knowing: a job always repeats on its days; only the local computer is served (a
// server name makes the registration fail); a crontab that cannot be read for any reason other
// than not existing is never overwritten, since that would lose the user's other jobs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The crontab command to use; empty (the default) means "crontab" found on PATH.
void ImpostaComandoCrontab(const std::string& percorso);

// "hh:mm" or "hh:mm:ss" as seconds after midnight; -1 when the text is not a time of day.
int32_t SecondiOrario(const std::string& orario);

// The crontab line of a job: minute and hour of orario, the days (bit 0 Monday ... bit 6 Sunday;
// days of the month bit 0 = day 1; none or all seven week days mean every day), the command with
// each argument quoted for the shell that runs it, then the tag. Empty when orario is not a time
// or an argument holds a line break or a NUL, which a crontab line cannot carry.
std::string RigaCrontab(const std::vector<std::string>& comando, const std::string& orario,
                        int32_t giorniSettimana, int32_t giorniMese);

// Registers the job, replacing the line that the same command already has for that time. Returns
// the job's line number in the new crontab (1 onwards), or 0 when it was not registered; then
// motivo, when given, gets the reason, the text of the log line. presente, when given, tells
// whether the crontab held that very line already.
int32_t AggiungiJob(const std::vector<std::string>& comando, const std::string& orario, int32_t flags,
                    int32_t giorniSettimana, int32_t giorniMese, const std::string& server,
                    std::string* motivo = nullptr, bool* presente = nullptr);

// The program's automatic run ("-agg") every day at orario; logs "Aggiunto task automatico per le
// ore hh:mm:ss" when it was registered, and riga then gets the crontab line; motivo gets the
// reason when it was not; presente whether the crontab held that line already. Raises 13 when
// orario is not a time of day.
int32_t AggiungiTaskAutomatico(const std::string& orario, std::string* riga = nullptr, std::string* motivo = nullptr,
                               bool* presente = nullptr);
