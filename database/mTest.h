// The data-order test: reads every security of the end-of-day database and writes a log line,
// with a beep, for every bar dated earlier than the bar before it. It changes no file.
//
// Behaviour worth knowing:
// - It does not run while a process runs (it would reload the folder list and symbol index that
//   the process is using); it then only shows a status text.
// - Each security is read with its own record length (20, 24, 28 or the intraday 32 bytes: the
//   date leads every one), so the intraday folders that the folder list holds are tested on their
//   real dates; an entry of any other record length is passed over with a log line.
// - A data file that is missing or cannot be read is passed over with a log line, and the test
//   goes on with the next security.
#pragma once
#include <cstdint>
#include <vector>

#include "database/mFormati.h"

// The status text shown when the test is asked for while a process runs.
extern const char* const TestoTestDatiOccupato;

// Loads the database and checks every security. False when it did not run (a process running,
// or no database to load).
bool TestDati();
// Logs "<folder>: <symbol> - <name>: Sguarro in data <dd/mm/yyyy>" and beeps for every bar dated
// earlier than the one before it; barre oldest first, as stored.
void TestSequenzaDate(const std::vector<RecordBarra>& barre, int32_t m, int32_t e);
