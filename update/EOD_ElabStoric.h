// The end-of-day bar import: bar lines of a text update file parsed into RecordTick, collected in
// the buffer of the current ticker and flushed into every end-of-day folder that holds it.
//
// This module holds the parser, the buffer and the flush's entry AFA. The placement of the
// buffered bars into the folders (looking the ticker up in each folder and writing the bars into
// its data file) is AGGIO_ConsegnaBarre; it is only a hand-off point while the database side of the
// import is not in the program: it logs one debug line and places nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
};
BufferBarre& Barre();

// The bar of a line of 11 to 15 comma-separated fields; the empty bar for any other line.
RecordTick AGGIO_InterpretaRiga(const std::string& riga);
// Empties the buffer.
void AGGIO_AzzeraBarre();
// Appends a bar (a bar not later than the last buffered one replaces it); the new NumBarreTick.
// Raises error 9 ("AGGIO_AccodaBarra", index out of range) when a 65,501st bar would be stored.
int32_t AGGIO_AccodaBarra(const RecordTick& barra);
// Flushes the buffered bars (nothing when the buffer is empty or its ticker is "**"); the buffer
// is not changed. Raises 8768 ("AFA") on failure.
void AFA();
// Places barre[1] ... barre[numero] (ascending buffer order, one ticker) into every end-of-day
// folder that holds the ticker. Hand-off point of the database side of the import.
void AGGIO_ConsegnaBarre(const std::string& ticker, const std::vector<RecordTick>& barre, int32_t numero);
