// Loads a database of 200 folders of 255 securities and looks every symbol up in every folder;
// then the cost of one lookup in folders of 25 and of 255 securities.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "database/EOD_Master.h"
#include "services/Stato.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

namespace {

// Precedence gives 100000 + (i * 7919 % 100000), so i = 1 gives T107919 and i = 2 gives T115838.
// Since 7919 shares no factor with 100000, the symbols for i below 100000 are all distinct.
std::string Simbolo(int i) { return "T" + std::to_string(100000 + i * 7919 % 100000); }

std::string Base(int cartelle, int titoli) {
  std::string radice = (fs::temp_directory_path() / ("bench-db-" + std::to_string(cartelle) + "-" +
                                                     std::to_string(titoli))).string();
  // The database is built only when the folder is missing, so later runs reuse it; every folder
  // holds the same titoli symbols, so each symbol is found in every folder.
  if (!fs::exists(radice)) {
    std::string d;
    for (int c = 1; c <= cartelle; ++c) {
      d += "cartella C" + std::to_string(1000 + c) + "\n";
      for (int t = 1; t <= titoli; ++t) d += "titolo " + Simbolo(t) + "\n";
    }
    CreaFixtureMS(radice, d);
  }
  return radice;
}

void CaricaETuttiICercati(benchmark::State& s) {
  Stato().TCartella = Base(200, 255);
  for (auto _ : s) {
    // The masters are read inside the timed loop, so each iteration times the load plus 200 × 255
    // = 51,000 lookups.
    LeggiTuttiMasters();
    long trovati = 0;
    for (int m = 1; m <= NumCartelle(); ++m)
      for (int t = 1; t <= 255; ++t) trovati += EOD_RicercaTit(m, Simbolo(t)) > 0;
    benchmark::DoNotOptimize(trovati);
  }
}
BENCHMARK(CaricaETuttiICercati)->Unit(benchmark::kMillisecond);

void Ricerca(benchmark::State& s) {
  int titoli = static_cast<int>(s.range(0));
  Stato().TCartella = Base(1, titoli);
  LeggiTuttiMasters();
  std::vector<std::string> simboli;
  for (int t = 1; t <= titoli; ++t) simboli.push_back(Simbolo(t));
  size_t i = 0;
  for (auto _ : s) {
    benchmark::DoNotOptimize(EOD_RicercaTit(1, simboli[i]));
    // The index wraps to the first symbol, so the timed lookups cycle through every stored symbol.
    if (++i == simboli.size()) i = 0;
  }
}
BENCHMARK(Ricerca)->Arg(25)->Arg(255);

}  // namespace

BENCHMARK_MAIN();
