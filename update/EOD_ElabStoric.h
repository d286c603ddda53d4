// The end-of-day bar import: bar lines of a text update file parsed into RecordTick, collected in
// the buffer of the current ticker and flushed into the data file of every end-of-day folder that
// holds it, bar by bar or by one merging rewrite.
//
// The buffer holds each date once: a bar dated like a buffered bar replaces it, an earlier bar
// takes its place by date. Bars that arrive out of date order are appended and put in order once,
// before the bars are placed, so newest-first lines cost no more than oldest-first ones.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "database/FileDati.h"
#include "database/mFormati.h"

// One parsed bar: ticker, then date (MetaStock date yyymmdd), open, high, low, close, volume and
// open interest.
struct RecordTick {
  std::string Ticker;
  float Data = 0;
  float Apertura = 0;
  float Massimo = 0;
  float Minimo = 0;
  float Chiusura = 0;
  float Volume = 0;
  float OpenInterest = 0;
};

// The bars of the current ticker: positions 1 to NumBarreTick of BarreTick (position 0 unused).
constexpr int32_t MassimoBarreTick = 65500;
struct BufferBarre {
  std::vector<RecordTick> BarreTick;
  int32_t NumBarreTick = 0;
  // False once a bar came in earlier than the last one: positions 1 .. NumBarreTick may then be
  // out of date order and hold a date more than once (the later bar of a date is the one kept).
  bool InOrdine = true;
};
BufferBarre& Barre();

// The bar of a line of 11 to 15 comma-separated fields; the empty bar for any other line.
RecordTick AGGIO_InterpretaRiga(const std::string& riga);
// Empties the buffer.
void AGGIO_AzzeraBarre();
// Adds a bar (a bar dated like the last buffered one replaces it; an earlier one is appended and
// takes its place by date when the buffer is put in order); the new NumBarreTick. Raises error 9
// ("AGGIO_AccodaBarra", index out of range) when a 65,501st date would be stored.
int32_t AGGIO_AccodaBarra(const RecordTick& barra);
// Flushes the buffered bars (nothing when the buffer is empty or its ticker is "**"); the buffer
// is not changed. Raises 8768 ("AFA") on failure.
void AFA();
// Places barre[1] ... barre[numero] (bars of one ticker, in any date order; of two bars of one
// date the later position wins) into every end-of-day folder 1 .. NumCartelle() that holds the
// ticker, in folder order, as a flush of a buffer holding them would. The buffer is not touched.
void AGGIO_ConsegnaBarre(const std::string& ticker, const std::vector<RecordTick>& barre, int32_t numero);
// True when the MetaStock date is a calendar day (year 1900 on); bar lines with any other date
// are skipped by the caller.
bool DataBarraLeggibile(float dataMS);
// Writes the buffered bars into the data file of entry e of folder m: nothing (a log line) when
// the file is full; one merging rewrite when more than 10 bars are buffered or the first of two or
// more is earlier than the entry's last date; otherwise bar by bar. The data file of an entry added
// by the update file being applied and not yet written (EOD_TIT_FileRinviato) is written once
// with its header and a single bar, as the bar's append to its empty file would leave it, or
// written empty first for more bars. Never raises: a failure is
// logged and shown, and the remaining bars of that security are not written.
void AGGIO_ElaboraDati(int16_t m, int16_t e);
// Copies the seven values of buffer position i into barra (the ticker is not copied).
void AGGIO_CopiaBarra(int32_t i, RecordBarra& barra);
// Merges the stored bars of the data file with the buffered ones (a buffered bar replaces a stored
// bar of its date; empty and out-of-order bars are dropped) and replaces the file by one rename of
// the folder's "~FFF.tmp" with the old file's permission bits, f then closed (it named the file
// replaced); the entry's first and last dates follow. The number of bars written.
// Raises 8761 ("AGGIO_RecStorico") on failure, the data file then unchanged.
int32_t AGGIO_RecStorico(FileDati& f, int16_t m, int16_t e, const std::string& percorso);
// Puts positions 1 .. NumBarreTick in ascending date order: a buffer filled out of order by
// AGGIO_AccodaBarra keeps the later bar of each date; otherwise a stable sort by date, done only
// when the dates are not ascending.
void AGGIO_OrdinaBarre();
