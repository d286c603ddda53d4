// Markets for the tests of the update run: the plain lines of a data module's daily text update
// files, as varied as real markets or as uniform as the local data service's sample module.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The days of a market: giorni[0] is the first file (folders and securities created), the others
// daily files; each day a list of plain lines (Windows-1252 bytes).
struct Mercato {
  std::vector<std::vector<std::string>> giorni;
  // The file name of day g: yyyymmdd of its date, then "A.STT".
  std::string NomeFile(size_t g) const;
  std::vector<std::string> date;  // dd/mm/yyyy of each day
};

struct OpzioniMercato {
  int titoli = 20;    // securities of the first day
  int giorni = 5;     // files, the first included
  // Lines of the service's own shapes only (no blanks inside numbers, no unknown commands, no odd
  // values): for the sweeps over a typo, where every difference must come from the key.
  bool soloFormeDelServizio = false;
  // Extra bars of one day, spread over the securities (a day of 200,000 lines and more).
  int barreGiornoGrande = 0;
};

// A market as varied as real ones, drawn from the seed: tickers of 1 to 12 characters with
// digits, dots, hyphens and "&"; accented names; prices of 0 to 4 decimals from 0.0003 to 600,000;
// volumes up to 1e11; 11 to 15 fields; settlements outside the day's range; bars of impossible
// dates; blanks inside numbers; unknown commands and notes; every command of the table; days of
// one line.
Mercato MercatoVario(uint64_t seme, const OpzioniMercato& opzioni);

// The sample module of the local data service: a folder and securities T1 ... Tn on the first
// day, a rename on the third, one bar a security a day, every bar of one shape.
Mercato MercatoDimostrativo(int titoli = 300, int giorni = 5);

// A market of one line shape: a folder and securities of 4-letter tickers named "TITOLO <ticker>"
// on the first day, then one bar a security a day, every price of two digits and two decimals,
// every volume of five digits (drawn from the seed).
Mercato MercatoUniforme(uint64_t seme, int titoli = 10, int giorni = 5);
// The same market with what the stores record besides bars, on days after the first: a split of
// the first security on the third day and of the third on the fifth (Split.spl), a change of the
// second's name on the fourth (Manutenzioni.txt). At least five days, three securities.
Mercato MercatoUniformeConSplit(uint64_t seme, int titoli = 10, int giorni = 6);
