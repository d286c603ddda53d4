// Pending history downloads: the data service keeps, per account, a list of histories waiting to be
// fetched (module histories obtained later, personal histories prepared for the account). At the
// start of every download cycle the list is asked for and, when the user agrees, every history is
// downloaded and installed; the service's list is then cleared, or replaced by the names still
// missing when only part arrived, and a notification mail reports the outcome.
//
// Departures from the original, on purpose:
// - A history name becomes a path only when it holds letters, digits and "_" alone; any other
//   line is logged, not installed, and stays on the service's list. A history of a module that is
//   not in the account's module list is installed like any other.
// - The answer's lines end with CR LF or a lone LF. An answer that names no history asks nothing,
//   installs nothing and leaves the service's list and the first-install offer as they are.
// - A key is stored only when it is eight digits and a letter. A personal history, which keeps
//   the module's folder, never moves the module's key back; a module history, which replaces the
//   folder whole, stores its own key.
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
