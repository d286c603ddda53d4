/*
 * Turns the two environment variables that steer the sweeps into the points a sweep tries.
 * NelCampione decides a single index, and PuntiDaProvare builds the list of points from a range.
 * TagliaFinoAUnaPerdita runs a power-cut sweep over that list, then over the remaining moments
 * until a cut is counted as having lost data.
 */
#include "tests/support/Spazzata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

bool SpazzataIntera() {
  const char* v = std::getenv("QRVA_SPAZZATA");
  return v && std::strcmp(v, "intera") == 0;
}

uint64_t ScartoSpazzata() {
  const char* v = std::getenv("QRVA_SPAZZATA_SCARTO");
  if (!v || !*v) return 0;
  char* fine = nullptr;
  const unsigned long long n = std::strtoull(v, &fine, 10);
  // Any character after the digits (for example "12x") makes the value 0, the same as an unset
  // variable.
  return *fine == '\0' ? n : 0;
}

bool NelCampione(uint64_t i, uint64_t passo) {
  if (SpazzataIntera() || passo <= 1) return true;
  // With passo 4 and offset 1, indices 3, 7, 11 ... are tried, since (3 + 1) % 4 == 0.
  return (i + ScartoSpazzata()) % passo == 0;
}

std::vector<long long> PuntiDaProvare(long long primo, long long ultimo, long long passo, long long testa,
                                      long long coda) {
  std::vector<long long> punti;
  // Indices count from primo; with primo 10, ultimo 30, testa 2 and coda 2, the points 10, 11, 29
  // and 30 are always kept, and the sample picks among the others.
  for (long long k = primo; k <= ultimo; ++k)
    if (k < primo + testa || k > ultimo - coda || NelCampione(static_cast<uint64_t>(k - primo), static_cast<uint64_t>(passo)))
      punti.push_back(k);
  return punti;
}

// With n 1000 and quanti 30 the stride is 33; quanti 0 counts as 1, and n smaller than quanti
// gives 1.
long long PassoPer(long long n, long long quanti) { return std::max<long long>(1, n / std::max<long long>(1, quanti)); }

std::string DescriviCampione() {
  if (SpazzataIntera()) return "whole sweep (QRVA_SPAZZATA=intera)";
  return "sampled sweep: QRVA_SPAZZATA_SCARTO=" + std::to_string(ScartoSpazzata()) +
         " runs the same sample, QRVA_SPAZZATA=intera the whole sweep";
}

void TagliaFinoAUnaPerdita(long long n, const std::vector<long long>& punti, const std::function<void(long long)>& taglia,
                           const int& perdite) {
  for (long long k : punti) {
    taglia(k);
    // A fatal failure inside the callback ends the sweep at once instead of cutting more moments
    // on a broken state.
    if (::testing::Test::HasFatalFailure()) return;
  }
  const std::set<long long> provati(punti.begin(), punti.end());
  // perdite is read through the reference on each pass, so the callback's increments stop this
  // loop at the first moment that lost something.
  for (long long k = 1; k <= n && perdite == 0; ++k) {
    if (provati.count(k)) continue;
    taglia(k);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The cuts did lose what had not reached the disk: the test tried what it says it tries.
  EXPECT_GT(perdite, 0);
}
