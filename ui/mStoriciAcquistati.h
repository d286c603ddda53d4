// The account's list of purchased intraday histories, "storici/<account>.txt" on the service: one
// archive name per line, read by the menu command "Storici Intra&day" of the main window.
//
// A line names an archive when its last four characters are ".zip" (case-sensitive); every other
// line, the empty ones included, is no archive and is left out. An archive line reads: three
// characters of the data module's code, eight of a date yyyymmdd, a description, then ".zip". The
// line is also the archive's name in the service's folder "storici" and the filter of its listing.
#pragma once
#include <string>
#include <vector>

struct StoricoAcquistato {
  std::string riga;         // the line as listed: the archive's name and the listing filter
  std::string modulo;       // the module code, lower case
  std::string chiave;       // the module key it leaves: the date followed by "b"
  std::string descrizione;  // the text between date and ".zip"; module and date when there is none
  std::string motivo;       // why the line cannot be downloaded; empty when it can
};

// The archive lines of the list (Windows-1252 bytes, lines ended by CR LF or LF), in file order,
// with no limit on their number. A line that cannot be downloaded is still returned, with its
// reason: shorter than 15 characters, a module that is not three letters or digits, a date that is
// not eight digits, or a name that is no plain file name in the program folder (checked by the
// confinement of outside names).
std::vector<StoricoAcquistato> ElencoStoriciAcquistati(const std::string& contenuto);
