// Builds MetaStock folders for tests, benchmarks and the demo from a short text description.
//
// One statement per line; blank lines and lines starting with "#" are ignored; words are separated
// by blanks, a word in double quotes may hold blanks.
//
//   cartella <path>        starts a MetaStock folder <path> below the root ("/" or "\" between
//                          parts) with a MASTER; the statements below fill it
//   titolo <SYMBOL> [nome=<name>] [per=D|I] [lung=28|24|20|32] [base=<minutes>] [file=<n>]
//                          adds a security: name (default the symbol), periodicity (default D),
//                          record length (default 28; 24 and 20 are the old end-of-day layouts,
//                          32 intraday, which also sets per=I), time base (default 0), file
//                          number (default highest so far + 1); writes F<n>.DAT
//   barra <yyyymmdd> [<hhmm>] <open> <high> <low> <close> <volume> [<oi>]
//                          a bar of the last security; the time only for 32-byte records; a
//                          20-byte record drops the open, 20- and 24-byte records the open interest
//   ultimo <n>             the last security's data header says <n> as its last record number
//   testata conta=<n> max=<n>   the MASTER header says these instead of the true values
//   coda <hex>             these bytes follow the MASTER entries (a stale tail)
//   riservato <hex>        the MASTER header's reserved bytes 4.. start with these bytes
//
// First and last dates of every entry are those of its first and last bar (0 without bars).
#pragma once
#include <string>

// Writes every folder of the description below radice (created when missing). A line it cannot
// read raises std::runtime_error naming the line.
void CreaFixtureMS(const std::string& radice, const std::string& descrizione);
