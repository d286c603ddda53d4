// Placing one new daily bar into the data file of an end-of-day security, at the place that keeps
// the file in ascending date order, and keeping the entry's first and last date (in memory) in
// step. The bar import fills the hand-off records, asks RicercaAggiornamento for the mode and
// calls the writers of that mode:
//   2 (no stored bar)          NuovoRec, then RecAppendEOD
//   1 (later than every bar)   RecAppendEOD
//   3 (earlier than every bar) NuovoRec, then RecIntestaEOD
//   7 (the last bar's date)    RecInCxxoEOD
//   4 (between stored bars)    RecInmezzoEOD
// Every writer converts BarraEOD to MBF in place before writing it, so it must be filled again
// before the next bar. The data file stays open in the caller's FileDati (reopened on the new file
// by the writers that replace it).
//
// Behaviour worth knowing:
// - A file that lacks a whole header gets one (its bytes kept) and a partial record at its end is
//   completed with zero bytes into an empty bar before a bar is appended, so the file stays a
//   whole number of records; the log says so.
// - Where the header's count and the file's length disagree, the writers go by the records the
//   file really holds and log the difference: the insertion at the head carries every stored bar
//   and the insertion in the middle counts every record, so no bar past the header's count is
//   lost.
// - The insertions at the head and in the middle build the new file beside the old one
//   ("~FFF.tmp") and replace it by one rename, so a failure leaves the old file whole.
// - A write that would take the header's count past 65,535 records is refused with the writer's
//   error instead of wrapping the count.
#pragma once
#include <cstdint>
#include <string>

#include "database/FileDati.h"
#include "database/mFormati.h"

// The module's records: the three hand-off bars, and the header buffer and bar that other
// per-security procedures use as scratch.
struct StatoAggio {
  RecordBarra BarraEOD;       // the new bar (IEEE until a writer has run)
  RecordBarra BarraUltima;    // the data file's last record, IEEE
  RecordBarra BarraPrima;     // the data file's first bar, IEEE
  RecordBarra BarraAppoggio;  // scratch
  TestataDat TestataEOD;      // scratch header
};
StatoAggio& Aggio();
RecordBarra& BarraEOD();
RecordBarra& BarraUltima();
RecordBarra& BarraPrima();

// The mode for BarraEOD against BarraUltima and BarraPrima: 1, 2, 3, 4 or 7. Raises 8761.
int32_t RicercaAggiornamento();
// The entry's first date := BarraEOD's date. Raises 8761.
void NuovoRec(int32_t m, int32_t e);
// Appends BarraEOD after the file's last record; the entry's last date := its date. Returns 1;
// raises 8761.
int32_t RecAppendEOD(FileDati& f, int32_t m, int32_t e);
// The bytes of a new data file whose only bar is BarraEOD, left as NuovoRec and RecAppendEOD
// leave an empty file, the entry's dates and BarraEOD (then MBF) with them. Raises 8761.
std::string EOD_FileConPrimaBarra(int32_t m, int32_t e);
// Writes BarraEOD over the file's last record; the entry's last date := its date. Returns the
// position (from 1) where it was written; raises 8761.
int32_t RecInCxxoEOD(FileDati& f, int32_t m, int32_t e);
// Puts BarraEOD before the first stored bar; the data file at percorso is replaced and f opened
// on the new one. Returns 0; raises 8761.
int32_t RecIntestaEOD(FileDati& f, int32_t m, int32_t e, const std::string& percorso);
// Puts BarraEOD after the last bar dated before it, or over the bar of its date; zero-dated bars
// after the insertion point are dropped. Returns the new last record number; raises 8761.
int32_t RecInmezzoEOD(FileDati& f, int32_t m, int32_t e, const std::string& percorso);
