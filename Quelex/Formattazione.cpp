// The numbers and dates of the export's lines. See the header.
//
// A number below 2^24 is written from the shortest decimal text that reads back as the same
// float, so every digit the stored value holds is kept, rounded to four decimals half away from
// zero on that text; from 2^24 up, where every float is whole, as its whole number.
#include "Quelex/Formattazione.h"

#include <charconv>
#include <cmath>

namespace Quelex {

namespace {

// Two digits, with a leading zero; a value outside 0..99 is written whole.
char* DueCifre(char* p, long long v) {
  if (v >= 0 && v < 100) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
  }
  return std::to_chars(p, p + 24, v).ptr;
}

// Writes the decimal digits of v so that they end just before fine, two at a time; their start.
inline char* CifreFinoA(char* fine, uint64_t v) {
  char* c = fine;
  while (v >= 100) {
    c -= 2;
    std::memcpy(c, kCoppie + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    c -= 2;
    std::memcpy(c, kCoppie + 2 * v, 2);
  } else {
    *--c = static_cast<char>('0' + v);
  }
  return c;
}

// How many decimal digits v has.
inline int ContaCifre(uint64_t v) {
  int n = 0;
  for (;;) {
    if (v < 10) return n + 1;
    if (v < 100) return n + 2;
    if (v < 1000) return n + 3;
    if (v < 10000) return n + 4;
    v /= 10000;
    n += 4;
  }
}

// The four digits of every number below 10000, with its leading zeros, one after the other;
// how many digits each has without them; and how many zeros each ends with, as the decimals of
// a number would. Looked up instead of divided out: a price costs two lookups.
struct TabelleCifre {
  char quattro[4 * 10000];
  uint8_t cifre[10000];
  uint8_t zeriFinali[10000];
};
constexpr TabelleCifre kTabelle = [] {
  TabelleCifre t{};
  for (int v = 0; v < 10000; ++v) {
    t.quattro[4 * v] = static_cast<char>('0' + v / 1000);
    t.quattro[4 * v + 1] = static_cast<char>('0' + v / 100 % 10);
    t.quattro[4 * v + 2] = static_cast<char>('0' + v / 10 % 10);
    t.quattro[4 * v + 3] = static_cast<char>('0' + v % 10);
    t.cifre[v] = static_cast<uint8_t>(v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1);
    int z = 0;
    for (int x = v; z < 4 && x % 10 == 0; x /= 10) ++z;
    t.zeriFinali[v] = static_cast<uint8_t>(z);
  }
  return t;
}();

// The digits of v below 10000, without leading zeros ("0" for 0). The four bytes copied end at
// v's own last digit, so they never pass the table's end; those past the digits are written
// over by what follows.
inline char* FinoAQuattro(char* p, uint32_t v) {
  const int n = kTabelle.cifre[v];
  std::memcpy(p, kTabelle.quattro + 4 * v + 4 - n, 4);
  return p + n;
}

// The four decimals of f (1 to 9999) less their trailing zeros.
inline char* Decimali(char* p, uint32_t f) {
  std::memcpy(p, kTabelle.quattro + 4 * f, 4);
  return p + 4 - kTabelle.zeriFinali[f];
}

// The decimal digits of v, written in place: no copy of unknown length.
inline char* CifreIntere(char* p, uint64_t v) {
  if (v < 10000) return FinoAQuattro(p, static_cast<uint32_t>(v));
  if (v < 100000000) {
    p = FinoAQuattro(p, static_cast<uint32_t>(v / 10000));
    std::memcpy(p, kTabelle.quattro + 4 * (v % 10000), 4);
    return p + 4;
  }
  char* const fine = p + ContaCifre(v);
  CifreFinoA(fine, v);
  return fine;
}

// The short way below 1024 (most prices): v * 10^4 is exact in a double (24 significant bits
// times 10^4 below 2^14), and the nearest whole n misses it by d; n / 10^4 reads back as the
// float when d is below half a gap of the float times 10^4, or a quarter below a power of two
// when n lies under it. The interval is narrower than 10^-4 here, so only the nearest text of
// four decimals can be one, and its trailing zeros are the decimals it does without. In
// doubles rather than in integers, as that has no shift by a variable amount and no branch on
// the side n lies on. A value that no text of four decimals reads back as is rounded to n in the
// same way when the float's whole rounding interval rounds to n. For 86 < esponente < 137, a
// value that is not whole; nullptr, and nothing written, when neither holds or a text lies on a
// boundary or halfway, for the full way to decide.
inline char* AccodaSottoMille(char* p, uint32_t assoluto, bool negativo, char decimale) {
  const int esponente = static_cast<int>(assoluto >> 23);
  const double x = static_cast<double>(std::bit_cast<float>(assoluto)) * 10000.0;
  // The nearest whole number, ties to even: below 2^51, adding and taking off 2^52 leaves no
  // fraction, which costs no call.
  const double n = (x + 4503599627370496.0) - 4503599627370496.0;
  const double d = std::fabs(x - n);
  // Half a gap, 2^(esponente - 151), made from its bits, times 10^4.
  const double mezzo = std::bit_cast<double>(static_cast<uint64_t>(esponente - 151 + 1023) << 52) * 10000.0;
  const double limite = (assoluto & 0x7FFFFF) == 0 && n < x ? mezzo / 2 : mezzo;
  if (d == 0.5) return nullptr;
  if (!(d < limite)) {
    // No text of four decimals reads back as the float (a price at full precision): its
    // shortest text has more, and lies within half a gap of it. When no halfway point between
    // two texts of four decimals lies that close, every number there, the shortest text
    // included, rounds to n. A sum that should reach 0.5 never rounds below it.
    if (!(d + mezzo < 0.5)) return nullptr;
    const uint32_t q = static_cast<uint32_t>(n);
    if (q == 0) {
      *p++ = '0';
      return p;
    }
    const uint32_t intera = q / 10000, frazione = q - 10000 * intera;
    if (negativo) *p++ = '-';
    p = FinoAQuattro(p, intera);
    if (frazione == 0) return p;
    *p++ = decimale;
    return Decimali(p, frazione);
  }
  // Whole units and four decimals, of which the trailing zeros are left out; a text of no
  // decimals is no float here, since the value is not whole.
  const uint32_t q = static_cast<uint32_t>(n);
  const uint32_t intera = q / 10000, frazione = q - 10000 * intera;
  if (frazione == 0) return nullptr;
  if (negativo) *p++ = '-';
  p = FinoAQuattro(p, intera);
  *p++ = decimale;
  return Decimali(p, frazione);
}

// The short way for a value that a text of at most four decimals reads back as, from 1024 to
// 2^23: the text of fewest decimals that does is then the shortest one, and of those of that
// length the nearest to the value, so no rounding to four decimals is left to do. A text of k
// decimals is an integer n over 10^k; it reads back as the float when n lies strictly inside the
// float's rounding interval scaled by 10^k, and every product here is exact in a double (24 or
// 25 significant bits times 10^k below 2^14); each k is tried in turn. Returns nullptr, and
// writes nothing, when no such text exists or one lies on a boundary or halfway, for the full
// way to decide.
char* AccodaBreve(char* p, uint32_t assoluto, bool negativo, char decimale) {
  static constexpr double kScala[] = {1, 10, 100, 1000, 10000};
  const int esponente = static_cast<int>(assoluto >> 23);
  if (esponente < 137 || esponente >= 150) return nullptr;  // below 1024, or at least 2^23
  const double v = static_cast<double>(std::bit_cast<float>(assoluto));
  // Half the gap to the next float, 2^(esponente - 151), made from its bits.
  const double sopra = std::bit_cast<double>(static_cast<uint64_t>(esponente - 151 + 1023) << 52);
  // Below a power of two the gap to the float before is half as wide.
  const double sotto = (assoluto & 0x7FFFFF) == 0 && esponente > 1 ? sopra / 2 : sopra;
  // 0: no text, 1: n with k decimals, -1: the full way decides.
  auto Prova = [&](int k, uint64_t& n) {
    const double x = v * kScala[k];  // below 2^37
    const double t = static_cast<double>(static_cast<int64_t>(x));
    const double resto = x - t;
    if (resto == 0.5) return -1;
    const double m = resto > 0.5 ? t + 1 : t;
    const double da = (v - sotto) * kScala[k], a = (v + sopra) * kScala[k];
    if (m == da || m == a) return -1;
    if (!(m > da && m < a)) return 0;
    n = static_cast<uint64_t>(m);
    return 1;
  };
  uint64_t q = 0;
  int k = 0;
  for (;; ++k) {
    if (k > 4) return nullptr;
    const int esito = Prova(k, q);
    if (esito < 0) return nullptr;
    if (esito == 0) continue;
    // A last digit 0 means a shorter text was passed over at a boundary.
    if (k > 0 && q % 10 == 0) return nullptr;
    break;
  }
  // q >= 1 with k decimals.
  char cifre[24];
  const char* c = CifreFinoA(cifre + sizeof cifre, q);
  const int l = static_cast<int>(cifre + sizeof cifre - c);
  if (negativo) *p++ = '-';
  if (l <= k) {
    *p++ = '0';
    *p++ = decimale;
    std::memset(p, '0', static_cast<size_t>(k - l));
    p += k - l;
    std::memcpy(p, c, static_cast<size_t>(l));
    return p + l;
  }
  std::memcpy(p, c, static_cast<size_t>(l - k));
  p += l - k;
  if (k == 0) return p;
  *p++ = decimale;
  std::memcpy(p, c + (l - k), static_cast<size_t>(k));
  return p + k;
}

}  // namespace

// Appends the number as FormattaNumero writes it; at most LunghezzaCampo characters.
char* AccodaNumero(char* p, float valore, char decimale) {
  const uint32_t bit = std::bit_cast<uint32_t>(valore);
  const uint32_t assoluto = bit & 0x7FFFFFFF;
  // Zero of either sign, not-a-number and the infinities are written as 0.
  if (assoluto == 0 || assoluto >= 0x7F800000) {
    *p++ = '0';
    return p;
  }
  const bool negativo = bit >> 31;
  {
    const int esponente = static_cast<int>(assoluto >> 23);
    if (esponente > 86 && esponente < 137) {  // from about 10^-13 to 1024
      const int frazione = 150 - esponente;   // bits of the mantissa below the units
      const uint32_t m = (assoluto & 0x7FFFFF) | 0x800000;
      if (frazione > 23 || (m & ((uint32_t{1} << frazione) - 1)) != 0) {
        if (char* fine = AccodaSottoMille(p, assoluto, negativo, decimale)) return fine;
      }
    }
  }
  const float a = std::bit_cast<float>(assoluto);
  // A whole value below 2^24 is its own shortest text: every shorter one is at least 1 away.
  if (a < 16777216.0f) {
    // Whole when no bit of the mantissa stands for less than 1 (read off the bits, not through
    // a round trip to an integer); below 1 a value other than 0 never is.
    const int esponente = static_cast<int>(assoluto >> 23);
    if (esponente >= 127) {
      const int frazione = 150 - esponente;  // bits of the mantissa below the units, 0 to 23
      const uint32_t m = (assoluto & 0x7FFFFF) | 0x800000;
      if ((m & ((uint32_t{1} << frazione) - 1)) == 0) {
        if (negativo) *p++ = '-';
        return CifreIntere(p, m >> frazione);
      }
    }
    if (char* fine = AccodaBreve(p, assoluto, negativo, decimale)) return fine;
  } else {
    // From 2^24 up every float is whole and stands for one number exactly, which is written
    // whole: its shortest text (2147483600 for 2147483648) would name another number. Below
    // 2^64 the value is the mantissa shifted; above, the C++ library's exact conversion.
    const int spostamento = static_cast<int>(assoluto >> 23) - 150;  // 1 at 2^24
    const uint64_t m = (assoluto & 0x7FFFFF) | 0x800000;
    if (negativo) *p++ = '-';
    if (spostamento <= 40) return CifreIntere(p, m << spostamento);
    return std::to_chars(p, p + 48, static_cast<double>(a), std::chars_format::fixed, 0).ptr;
  }
  // The shortest digits that read back as the same float: d[.ddd]e(+|-)xx, at most nine digits.
  char testo[32];
  const char* const fineTesto = std::to_chars(testo, testo + sizeof testo, a, std::chars_format::scientific).ptr;
  char cifre[12];
  int n = 0;
  const char* c = testo;
  cifre[n++] = *c++;
  if (*c == '.')
    for (++c; *c != 'e'; ++c) cifre[n++] = *c;
  ++c;  // the 'e'
  const bool esponenteNegativo = *c++ == '-';
  int esponente = 0;
  for (; c < fineTesto; ++c) esponente = esponente * 10 + (*c - '0');
  if (esponenteNegativo) esponente = -esponente;
  // The value is 0.cifre * 10^interi; four decimals keep the first interi + 4 digits.
  int interi = esponente + 1;
  const int tenute = interi + 4;
  if (tenute < n) {
    if (tenute < 0 || (tenute == 0 && cifre[0] < '5')) {
      *p++ = '0';
      return p;
    }
    bool riporto = cifre[tenute] >= '5';  // half away from zero: the sign is written apart
    n = tenute;
    for (int i = n - 1; riporto && i >= 0; --i) {
      if (cifre[i] == '9') {
        cifre[i] = '0';
      } else {
        ++cifre[i];
        riporto = false;
      }
    }
    if (riporto) {  // all nines, or nothing kept: one more leading digit
      std::memmove(cifre + 1, cifre, static_cast<size_t>(n));
      cifre[0] = '1';
      ++n;
      ++interi;
    }
  }
  while (n > interi && n > 1 && cifre[n - 1] == '0') --n;  // no trailing zeros among the decimals
  if (negativo) *p++ = '-';
  if (interi >= n) {
    std::memcpy(p, cifre, static_cast<size_t>(n));
    p += n;
    std::memset(p, '0', static_cast<size_t>(interi - n));
    return p + (interi - n);
  }
  if (interi <= 0) {
    *p++ = '0';
    *p++ = decimale;
    std::memset(p, '0', static_cast<size_t>(-interi));
    p += -interi;
    std::memcpy(p, cifre, static_cast<size_t>(n));
    return p + n;
  }
  std::memcpy(p, cifre, static_cast<size_t>(interi));
  p += interi;
  *p++ = decimale;
  std::memcpy(p, cifre + interi, static_cast<size_t>(n - interi));
  return p + (n - interi);
}

// Appends the date as FormattaData writes it; at most LunghezzaCampo characters.
char* AccodaData(char* p, float dataMS, int formato) {
  long long n;
  // A date is a whole number: no rounding to do.
  if (dataMS >= 0 && dataMS < 16777216.0f && static_cast<float>(static_cast<int32_t>(dataMS)) == dataMS)
    n = static_cast<int32_t>(dataMS);
  else
    n = std::isfinite(dataMS) && std::fabs(dataMS) < 1e15f ? static_cast<long long>(std::nearbyint(dataMS)) : 0;
  long long giorno = n % 100;
  long long mese = ((n - giorno) % 10000) / 100;
  long long anno = (n - giorno - 100 * mese) / 10000 + 1900;
  auto Anno = [&](char* q) {
    if (anno >= 1000 && anno <= 9999) {
      std::memcpy(q, kCoppie + 2 * (anno / 100), 2);
      std::memcpy(q + 2, kCoppie + 2 * (anno % 100), 2);
      return q + 4;
    }
    return std::to_chars(q, q + 24, anno).ptr;
  };
  switch (formato) {
    case 0:
    case 1:
      p = DueCifre(p, giorno);
      *p++ = formato == 0 ? '/' : '-';
      p = DueCifre(p, mese);
      *p++ = formato == 0 ? '/' : '-';
      return Anno(p);
    case 2:
    case 3:
      p = DueCifre(p, mese);
      *p++ = formato == 2 ? '/' : '-';
      p = DueCifre(p, giorno);
      *p++ = formato == 2 ? '/' : '-';
      return Anno(p);
    case 4:
    case 5:
      p = Anno(p);
      *p++ = formato == 4 ? '/' : '-';
      p = DueCifre(p, mese);
      *p++ = formato == 4 ? '/' : '-';
      return DueCifre(p, giorno);
    case 6:
      p = Anno(p);
      p = DueCifre(p, mese);
      return DueCifre(p, giorno);
    case 7: {
      char a[24];
      char* fine = Anno(a);
      size_t lung = static_cast<size_t>(fine - a);
      size_t da = lung > 2 ? lung - 2 : 0;
      std::memcpy(p, a + da, lung - da);
      p += lung - da;
      p = DueCifre(p, mese);
      return DueCifre(p, giorno);
    }
    default:
      return p;
  }
}

void DateDelMese::Prepara(int32_t mese, int formato) {
  mese_ = mese;
  formato_ = formato;
  valido_ = false;
  char a[LunghezzaCampo], b[LunghezzaCampo];
  const size_t la = static_cast<size_t>(AccodaData(a, static_cast<float>(mese * 100), formato) - a);
  const size_t lb = static_cast<size_t>(AccodaData(b, static_cast<float>(mese * 100 + 11), formato) - b);
  if (la != lb) return;
  size_t i = 0;
  while (i < la && a[i] == b[i]) ++i;
  if (i + 2 > la || std::memcmp(a + i, "00", 2) != 0 || std::memcmp(b + i, "11", 2) != 0) return;
  if (std::memcmp(a + i + 2, b + i + 2, la - i - 2) != 0) return;
  if (i > sizeof prima_ || la - i - 2 > sizeof dopo_) return;
  std::memcpy(prima_, a, i);
  lPrima_ = i;
  std::memcpy(dopo_, a + i + 2, la - i - 2);
  lDopo_ = la - i - 2;
  valido_ = true;
}

std::string FormattaNumero(float valore, char separatoreDecimale) {
  char b[LunghezzaCampo];
  return std::string(b, AccodaNumero(b, valore, separatoreDecimale));
}

std::string FormattaData(float dataMS, int formato) {
  char b[LunghezzaCampo];
  return std::string(b, AccodaData(b, dataMS, formato));
}

}  // namespace Quelex
