// Pending history downloads: the data service keeps, per account, a list of histories waiting to be
// fetched (module histories obtained later, personal histories prepared for the account). At the
// start of every download cycle the list is asked for and, when the user agrees, every history is
// downloaded and installed; the service's list is then cleared, or replaced by the names still
// missing when only part arrived, and a notification mail reports the outcome.
//
// Departures from the original, on purpose:
// - A history name becomes a path only when it holds letters, digits and "_" alone and its first
//   three characters name a module of the account; any other line is logged, not installed, and
//   stays on the service's list.
// - A key is stored only when it is eight digits and a letter.
// - The original's working table had 50 slots and a longer list ended the run with an error every
//   time, so the same 50 histories were fetched again at every search; the list has no limit here.
#pragma once
#include <string>
#include <vector>

// Asks the service for the pending list and, on Yes, downloads and installs it.
void VSHTTP();
// Downloads and installs the histories of the list's lines (line 0 is the "OK" line). True when
// every history was installed and nothing was cancelled.
bool SSDFHTTP(const std::vector<std::string>& righe);
