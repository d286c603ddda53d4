// The numbers and dates of the export's lines, written straight into a buffer: the number with at
// most four decimals (the shortest decimal text that reads back as the same float, rounded half
// away from zero to four decimals; from 2^24 up, its whole number) and the date in one of the eight formats, and the decoding of
// a stored bar. The export's workers call these for every field of every bar, so a field costs
// no allocation and, for most prices, no division.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "database/mFormati.h"

namespace Quelex {

// The longest text of one number or date field: a sign, 39 integer digits, a separator, four
// decimals, and room to spare.
constexpr size_t LunghezzaCampo = 64;

// "00", "01", ... "99": two digits at a time.
inline constexpr char kCoppie[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// The number with at most four decimals: the shortest decimal text that reads back as the same
// float, rounded half away from zero to four decimals, no grouping, no trailing zeros, no
// separator when whole, "0" for a value that rounds to zero of either sign. From 2^24 up every
// float is whole and is written as that whole number, every digit: 123456789, stored as
// 123456792, is written 123456792, and 2147483648 as 2147483648.
std::string FormattaNumero(float valore, char separatoreDecimale);
// The DataMS as date format 0 to 7 (day and month always two digits); "" for any other format.
std::string FormattaData(float dataMS, int formato);

// Appends the number as FormattaNumero writes it; at most LunghezzaCampo characters.
char* AccodaNumero(char* p, float valore, char decimale);
// Appends the date as FormattaData writes it; at most LunghezzaCampo characters.
char* AccodaData(char* p, float dataMS, int formato);

// A field of a bar, as IEEEDaMBF converts it: a value in the normal range here, the others (zero,
// below the normal range) by IEEEDaMBF itself.
inline float CampoMBF(const char* b) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
  const uint32_t mbf = uint32_t{u[0]} | uint32_t{u[1]} << 8 | uint32_t{u[2]} << 16 | uint32_t{u[3]} << 24;
  const uint32_t esponente = mbf >> 24;
  if (esponente > 2) return std::bit_cast<float>(((mbf >> 23) & 1) << 31 | (esponente - 2) << 23 | (mbf & 0x7FFFFF));
  return IEEEDaMBF(mbf);
}

// The bar of the 28 bytes at b, as DecodificaRecordBarra gives it.
inline RecordBarra DecodificaBarra(const char* b) {
  return RecordBarra{CampoMBF(b),      CampoMBF(b + 4),  CampoMBF(b + 8), CampoMBF(b + 12),
                     CampoMBF(b + 16), CampoMBF(b + 20), CampoMBF(b + 24)};
}

// The dates of one month in one format: the month's text with the day's two digits put in, so
// that the dates of a data file, which go day by day, cost a copy and a lookup each. A date
// that is not a whole number from 0, or a format whose text does not hold the day as two digits
// between a part before and a part after, goes through AccodaData.
class DateDelMese {
 public:
  char* Accoda(char* p, float dataMS, int formato) {
    if (!(dataMS >= 0 && dataMS < 16777216.0f)) return AccodaData(p, dataMS, formato);
    const int32_t n = static_cast<int32_t>(dataMS);
    if (static_cast<float>(n) != dataMS) return AccodaData(p, dataMS, formato);
    if (n / 100 != mese_ || formato != formato_) Prepara(n / 100, formato);
    if (!valido_) return AccodaData(p, dataMS, formato);
    std::memcpy(p, prima_, sizeof prima_);
    p += lPrima_;
    std::memcpy(p, kCoppie + 2 * (n % 100), 2);
    p += 2;
    std::memcpy(p, dopo_, sizeof dopo_);
    return p + lDopo_;
  }

 private:
  // The texts of days 00 and 11 of the month differ only in the day's two digits: what stands
  // before and after them is the month's.
  void Prepara(int32_t mese, int formato);

  int32_t mese_ = -1;
  int formato_ = -1;
  bool valido_ = false;
  char prima_[16] = {}, dopo_[16] = {};
  size_t lPrima_ = 0, lDopo_ = 0;
};

}  // namespace Quelex
