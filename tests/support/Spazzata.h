// The sweeps: tests that try a property at every point of a space (a kill before every change of
// a store, a failed call at every system call, a typo at every position of the key).
//
// With QRVA_SPAZZATA=intera every sweep tries every point. Otherwise each tries a sample: the
// points it always tries (each kind of case, the steps of a transaction's begin, commit and
// rollback) and, of the rest, one in `passo`, starting from an offset taken from
// QRVA_SPAZZATA_SCARTO. scripts/test sets that from the commit's hash, so the sample moves with
// every commit and successive runs together try the whole space; without it the offset is 0.
// A failure names the offset, so that the same sample can be run again.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether every sweep runs whole (QRVA_SPAZZATA=intera).
bool SpazzataIntera();
// The offset of the samples: QRVA_SPAZZATA_SCARTO, 0 when unset or not a number.
uint64_t ScartoSpazzata();
// Whether point i (counted from 0) of a sweep that tries one point in `passo` is tried: always
// in a whole sweep, and for every i when `passo` is 1 or less.
bool NelCampione(uint64_t i, uint64_t passo);
// The points primo .. ultimo to try: in a whole sweep all of them; else the first `testa`, the
// last `coda` and, between them, one in `passo`.
std::vector<long long> PuntiDaProvare(long long primo, long long ultimo, long long passo, long long testa = 0,
                                      long long coda = 0);
// The stride that tries about `quanti` of n points (at least 1).
long long PassoPer(long long n, long long quanti);
// What a failure in a sampled sweep says, to run the same sample again or the whole sweep.
std::string DescriviCampione();

// A power-cut sweep over the moments 1 .. n of a run, which must also show that a cut lost what
// had not reached the disk (else it tried nothing of what it says): taglia(k) cuts before moment
// k and counts in perdite a cut that lost something. The moments `punti` are cut (in order: a
// sample that holds those always tried); when none of them lost anything, the other moments are
// cut in turn until one does.
void TagliaFinoAUnaPerdita(long long n, const std::vector<long long>& punti, const std::function<void(long long)>& taglia,
                           const int& perdite);
