// The export engine. See the header for the file it writes and the choices it makes.
//
// A number is written from the shortest decimal text that reads back as the same float, so every
// digit the stored value holds is kept, rounded to four decimals half away from zero on that
// text. A security's lines are built straight into its own text, on a worker thread, so a bar
// costs no allocation; the main thread writes the texts in list order.
#include "Quelex/Esporta.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "Quelex/Temporanei.h"
#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Esito.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

using namespace std::chrono;

namespace Quelex {

namespace {

constexpr size_t DimensioneBuffer = size_t{1} << 20;
// A text at least this long is written straight to the file instead of through the buffer.
constexpr size_t BloccoDiretto = size_t{1} << 16;
// The longest text of one number or date field: a sign, 39 integer digits, a separator, four
// decimals, and room to spare.
constexpr size_t LunghezzaCampo = 64;

// "00", "01", ... "99": two digits at a time.
constexpr char kCoppie[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445464748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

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
// the side n lies on. For 86 < esponente < 137, a value that is not whole; nullptr, and nothing
// written, when no such text exists or one lies on a boundary or halfway, for the full way to
// decide.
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
  if (!(d < limite) || d == 0.5) return nullptr;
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
  void Prepara(int32_t mese, int formato) {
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

  int32_t mese_ = -1;
  int formato_ = -1;
  bool valido_ = false;
  char prima_[16] = {}, dopo_[16] = {};
  size_t lPrima_ = 0, lDopo_ = 0;
};

// The first occurrence of the token at or after da, ignoring ASCII letter case.
size_t CercaSenzaMaiuscole(const std::string& testo, const std::string& token, size_t da) {
  for (size_t i = da; i + token.size() <= testo.size(); ++i)
    if (UgualeSenzaMaiuscole(std::string_view(testo).substr(i, token.size()), token)) return i;
  return std::string::npos;
}

std::string DueCifreTesto(unsigned v) { return RiempiZeri(static_cast<long long>(v % 100), 2); }

// What a failed system call on a file says, in words the user reads: the cause of errno e.
// scrittura: the file was being created or written, so a missing name means a missing folder.
std::string CausaDiSistema(int e, bool scrittura) {
  switch (e) {
    case ENOENT: return scrittura ? "la cartella non esiste" : "il file non esiste";
    case ENOTDIR: return "una cartella del percorso non esiste";
    case EACCES:
    case EPERM: return "permesso negato";
    case EROFS: return "il disco è in sola lettura";
    case ENOSPC: return "il disco è pieno";
    case EDQUOT: return "lo spazio concesso sul disco è esaurito";
    case EISDIR: return "è una cartella";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    case EIO: return "errore di lettura o scrittura sul disco";
    case ENAMETOOLONG: return "il nome è troppo lungo";
    case ELOOP: return "è un collegamento simbolico";
    case EFBIG: return "il file è troppo grande";
    case EWOULDBLOCK: return "è in scrittura da un'altra esportazione in corso";
    default: return "errore di sistema n. " + std::to_string(e);
  }
}

// Raises the failure of a file operation: the error number of the system error, and a text that
// names the file, what was being done with it (azione: "leggere", "creare", "scrivere") and why.
[[noreturn]] void SollevaFile(const EsitoSistema& esito, const std::string& percorso, const char* azione) {
  Errore e = ErroreDiSistema(esito.codice, "Esporta");
  e.Descrizione = std::string("Impossibile ") + azione + " il file " + percorso + ": " +
                  CausaDiSistema(esito.codice, std::string_view(azione) != "leggere");
  throw e;
}

std::string DescrizioneErroreCorrente() {
  auto e = ErroreCorrente();
  return e ? e->Descrizione : std::string();
}

// The processors this process may run on (those its affinity allows, not all the machine's),
// 1 to 8.
unsigned ProcessoriDisponibili() {
  cpu_set_t insieme;
  CPU_ZERO(&insieme);
  int n = ::sched_getaffinity(0, sizeof insieme, &insieme) == 0 ? CPU_COUNT(&insieme) : 0;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp(n, 1, 8));
}

// The file the path names, the same text for every path that names it: links and "." or ".."
// resolved.
std::string StessoFile(const std::string& percorso) {
  if (char* reale = ::realpath(percorso.c_str(), nullptr)) {
    std::string r = reale;
    std::free(reale);
    return r;
  }
  const size_t barra = percorso.rfind('/');
  const std::string cartella = barra == std::string::npos ? "." : barra == 0 ? "/" : percorso.substr(0, barra);
  if (char* reale = ::realpath(cartella.c_str(), nullptr)) {
    std::string r = reale;
    std::free(reale);
    return r + (r.back() == '/' ? "" : "/") + percorso.substr(barra == std::string::npos ? 0 : barra + 1);
  }
  return percorso;
}

}  // namespace

// ---- the output file ----

class Esportazione::FileUscita {
 public:
  ~FileUscita() { Scarta(); }

  // A run's start and end: the register of the temporaries is cleaned, folder by folder, as the
  // run first writes into each, and the run's own lines are taken off it at the end.
  void InizioEsecuzione() {
    registro_ = RegistroTemporanei(PercorsoCompleto(NomeRegistroTemporanei));
    cartellePulite_.clear();
    annotati_.clear();
  }
  void FineEsecuzione() {
    Scarta();
    registro_.Togli(annotati_);
    annotati_.clear();
  }

  // Opens the output of the path. A regular file, or a name not taken yet, is written under the
  // temporary name "<name>.~tmp" beside it and takes the old file's place only at Conferma, so a
  // run that is killed or fails leaves the old file whole; appending first copies the old file
  // there. A link is followed, so its target is replaced and the link stays. Anything else (a
  // device, a pipe) is written in place, and so is a file that its folder gives no room for a
  // new one beside (a file the user may write in a folder the user may not), with a log line. Raises when
  // the output cannot be opened, or when the old file cannot be written either.
  void Apri(const std::string& percorso, bool accoda) {
    Scarta();
    percorso_ = percorso;
    destinazione_ = percorso;
    esito_ = EsitoSistema{};
    buffer_.resize(DimensioneBuffer);
    usati_ = 0;
    inPosto_ = false;
    daSvuotare_ = false;
    toccato_ = false;
    struct stat st {};
    const bool esiste = ::stat(percorso.c_str(), &st) == 0;
    if (esiste && !S_ISREG(st.st_mode)) {
      fd_ = ::open(percorso.c_str(), O_WRONLY | O_CLOEXEC | (accoda ? O_APPEND : O_TRUNC));
      if (fd_ < 0) SollevaFile(DaErrnoCorrente(), percorso, "scrivere");
      dispositivo_ = true;
      return;
    }
    dispositivo_ = false;
    if (esiste && ::access(percorso.c_str(), W_OK) != 0) SollevaFile(DaErrnoCorrente(), percorso, "scrivere");
    // The full path of the file replaced, a link's target for a link.
    destinazione_ = StessoFile(percorso);
    PulisciCartella(CartellaDelFile(destinazione_));
    const std::string temporaneo = destinazione_ + ".~tmp";
    registro_.Annota(temporaneo);
    annotati_.push_back(temporaneo);
    fd_ = ApriTemporaneoBloccato(temporaneo);
    if (fd_ < 0) {
      const EsitoSistema e = DaErrnoCorrente();
      if (!esiste || (e.codice != EACCES && e.codice != EPERM)) SollevaFile(e, percorso, "creare");
      ApriInPosto(temporaneo, e, accoda);
      return;
    }
    temporaneo_ = temporaneo;
    if (esiste) ::fchmod(fd_, st.st_mode & 07777);
    if (esiste && accoda) CopiaEsistente();
  }
  bool Aperto() const { return fd_ >= 0; }
  // The file was written, or is being written, in place: its folder refused a temporary.
  bool InPosto() const { return inPosto_; }
  // Through the buffer; a block of some size goes straight to the file, after what the buffer
  // holds, so that the text of a security is not copied once more.
  void Scrivi(std::string_view byte) {
    if (byte.size() >= BloccoDiretto) {
      Svuota();
      Manda(byte.data(), byte.size());
      return;
    }
    if (usati_ + byte.size() > buffer_.size()) Svuota();
    std::memcpy(buffer_.data() + usati_, byte.data(), byte.size());
    usati_ += byte.size();
  }
  // Raises the first write failure of the file, if any.
  void Controlla() const {
    if (!esito_) SollevaFile(esito_, percorso_, "scrivere");
  }
  // Writes what is left, closes, and puts the new file in the old one's place; raises the first
  // failure, the old file then left as it was (unless it was written in place).
  void Conferma() {
    if (fd_ < 0) return;
    Svuota();
    Tronca();
    if (::close(fd_) != 0 && esito_) esito_ = DaErrnoCorrente();
    fd_ = -1;
    if (!temporaneo_.empty()) {
      if (esito_ && ::rename(temporaneo_.c_str(), destinazione_.c_str()) != 0) esito_ = DaErrnoCorrente();
      if (!esito_) ::unlink(temporaneo_.c_str());
      temporaneo_.clear();
    }
    if (inPosto_ && !esito_) ScriviLog("Il file " + percorso_ + " è rimasto scritto in parte");
    Controlla();
  }
  // Closes without putting anything in the old file's place: the temporary file is removed. A
  // file written in place keeps what reached it already; nothing reaches it before its buffer
  // first fills.
  void Scarta() {
    if (fd_ >= 0) {
      if (dispositivo_) Svuota();
      ::close(fd_);
      fd_ = -1;
      if (inPosto_ && toccato_) ScriviLog("Il file " + percorso_ + " è rimasto scritto in parte");
    }
    if (!temporaneo_.empty()) {
      ::unlink(temporaneo_.c_str());
      temporaneo_.clear();
    }
    usati_ = 0;
  }

 private:
  // The export's own temporaries left in the folder by runs that were killed, removed before
  // the run first writes there.
  void PulisciCartella(const std::string& cartella) {
    if (!cartellePulite_.insert(cartella).second) return;
    for (const std::string& t : registro_.Pulisci(cartella))
      ScriviLog("Rimosso il file temporaneo " + t + ", lasciato da un'esportazione interrotta");
  }
  // The old file opened to be rewritten where it is; it is emptied only when the first bytes
  // reach it, so a run that fails before leaves it as it was.
  void ApriInPosto(const std::string& temporaneo, const EsitoSistema& perche, bool accoda) {
    fd_ = ::open(destinazione_.c_str(), O_WRONLY | O_CLOEXEC | (accoda ? O_APPEND : 0));
    if (fd_ < 0) SollevaFile(DaErrnoCorrente(), percorso_, "scrivere");
    inPosto_ = true;
    daSvuotare_ = !accoda;
    ScriviLog("Impossibile creare il file temporaneo " + temporaneo + " (" + CausaDiSistema(perche.codice, true) +
              "): il file " + percorso_ +
              " viene riscritto direttamente, e un errore o un'interruzione durante la scrittura lo lascerebbero "
              "scritto in parte");
    if (accoda) {
      // The appended lines start on a line of their own.
      char ultimo = '\n';
      const int in = ::open(destinazione_.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (in >= 0 && ::fstat(in, &st) == 0 && st.st_size > 0 && ::pread(in, &ultimo, 1, st.st_size - 1) != 1)
        ultimo = '\n';
      if (in >= 0) ::close(in);
      if (ultimo != '\n') Scrivi("\r\n");
    }
  }
  // The folder of a full path, without its final "/".
  static std::string CartellaDelFile(const std::string& percorso) {
    const size_t barra = percorso.rfind('/');
    if (barra == std::string::npos) return ".";
    return barra == 0 ? "/" : percorso.substr(0, barra);
  }
  // Writes the buffer; a failure is kept and the later bytes are dropped.
  void Svuota() {
    const size_t n = usati_;
    usati_ = 0;
    Manda(buffer_.data(), n);
  }
  // A file rewritten in place is emptied before its first bytes, or at the end when none came.
  void Tronca() {
    if (!daSvuotare_) return;
    daSvuotare_ = false;
    toccato_ = true;
    if (::ftruncate(fd_, 0) != 0 && esito_) esito_ = DaErrnoCorrente();
  }
  void Manda(const char* p, size_t resto) {
    if (resto == 0) return;
    Tronca();
    toccato_ = true;
    while (esito_ && resto > 0) {
      ssize_t n = ::write(fd_, p, resto);
      if (n < 0) {
        if (errno == EINTR) continue;
        esito_ = DaErrnoCorrente();
        break;
      }
      p += n;
      resto -= static_cast<size_t>(n);
    }
  }
  // The old file's bytes at the start of the new one, its last line ended when it was not, so
  // that no appended line is glued to it.
  void CopiaEsistente() {
    const int in = ::open(destinazione_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) SollevaFile(DaErrnoCorrente(), percorso_, "leggere");
    char ultimo = '\n';
    for (;;) {
      const ssize_t n = ::read(in, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const EsitoSistema e = DaErrnoCorrente();
        ::close(in);
        SollevaFile(e, percorso_, "leggere");
      }
      if (n == 0) break;
      ultimo = buffer_[static_cast<size_t>(n) - 1];
      usati_ = static_cast<size_t>(n);
      Svuota();
    }
    ::close(in);
    if (ultimo != '\n') Scrivi("\r\n");
    Controlla();
  }

  RegistroTemporanei registro_{""};
  std::set<std::string> cartellePulite_;  // this run's folders, cleaned of earlier leftovers
  std::vector<std::string> annotati_;     // this run's temporaries, as noted in the register
  int fd_ = -1;
  std::string percorso_;      // as the options name it, for the messages
  std::string destinazione_;  // the file replaced at Conferma
  std::string temporaneo_;    // "" when writing in place
  bool dispositivo_ = false;  // a device or a pipe, written in place
  bool inPosto_ = false;      // a regular file written in place: its folder refused a temporary
  bool daSvuotare_ = false;   // written in place, and not emptied yet
  bool toccato_ = false;      // written in place, and changed already
  std::vector<char> buffer_;
  size_t usati_ = 0;
  EsitoSistema esito_;
};

// ---- the pure helpers ----

year_month_day OggiLocale() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} / day{static_cast<unsigned>(tm.tm_mday)};
}

std::string FormattaNumero(float valore, char separatoreDecimale) {
  char b[LunghezzaCampo];
  return std::string(b, AccodaNumero(b, valore, separatoreDecimale));
}

std::string FormattaData(float dataMS, int formato) {
  char b[LunghezzaCampo];
  return std::string(b, AccodaData(b, dataMS, formato));
}

std::string EspandiNomeFile(const std::string& nome, year_month_day oggi) {
  size_t a = nome.find('[');
  size_t z = nome.rfind(']');
  if (a == std::string::npos || z == std::string::npos || a > z) return nome;
  std::string s = nome;
  s.erase(z, 1);
  s.erase(a, 1);
  const size_t fine = z - 1;  // the span is [a, fine)
  const int anno = static_cast<int>(oggi.year());
  const unsigned mese = static_cast<unsigned>(oggi.month()), giorno = static_cast<unsigned>(oggi.day());
  const unsigned settimana = weekday(sys_days(oggi)).iso_encoding();
  year_month_day ieri{sys_days(oggi) - days{settimana == 1 ? 3 : 1}};
  const std::string indietro = DueCifreTesto(static_cast<unsigned>(static_cast<int>(ieri.year()) % 100)) +
                               DueCifreTesto(static_cast<unsigned>(ieri.month())) +
                               DueCifreTesto(static_cast<unsigned>(ieri.day()));
  const std::pair<std::string, std::string> token[] = {
      {"aaaa", RiempiZeri(anno, 4)},
      {"aa", DueCifreTesto(static_cast<unsigned>(anno % 100))},
      {"mm", DueCifreTesto(mese)},
      {"gg", DueCifreTesto(giorno)},
      {"w", std::to_string(settimana)},
      {"yyyyyy", indietro},
  };
  for (const auto& [t, valore] : token) {
    size_t p = CercaSenzaMaiuscole(s, t, a);
    if (p != std::string::npos && p < fine) s.replace(p, t.size(), valore);
  }
  return s;
}

std::string NomeFileValido(const std::string& testo) {
  std::string r;
  for (char c : testo)
    if (std::strchr("\\/:*?\"<>|", c) == nullptr || c == '\0') r += c;
  return r;
}

bool DataValida(const std::string& t) {
  if (t.size() != 10 || t[2] != '/' || t[5] != '/') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  int g = std::stoi(t.substr(0, 2)), m = std::stoi(t.substr(3, 2)), a = std::stoi(t.substr(6));
  return year_month_day{year{a}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(g)}}.ok();
}

// ---- the formatting, on the workers ----

namespace {

// A buffer that is kept and used again: its bytes are not filled when it is made or grows.
struct Testo {
  std::unique_ptr<char[]> dati;
  size_t capacita = 0;
};

// One data file's bars in memory: conta 28-byte records from byte inizio of byte, which is the
// file as read or, for an older record layout, its bars converted.
struct DatiTitolo {
  std::string_view byte;
  std::string convertite;
  size_t inizio = 0;
  int32_t conta = 0;
};

}  // namespace

// The run's settings that the formatting reads, made once when the checks have passed and only
// read while the workers run.
struct Esportazione::Formato {
  ExportOptions o;
  std::string separatore;
  std::string qualificatore;
  char decimale = '.';
  // The range routine of the run, or none when the period or bar count is refused: then the
  // data file is only read, and the main thread refuses the range in the row's turn.
  bool intervalloValido = false;
  double nMenoUno = 0;
};

// One security's work: what the main thread copied for it, and what the worker leaves for the
// main thread to log, show and write in the row's turn.
struct Esportazione::Lavoro {
  // The data file, as the folder list and the symbol index named it.
  std::string cartella;  // the folder's path without its final "/"
  int32_t numeroFile = 0;
  int32_t lunghezzaRecord = 0;
  std::string simbolo;
  std::string descrizione;
  // 0 waiting, 1 being done, 2 done; under the workshop's lock.
  int stato = 0;
  // The lines of the row, CR LF included, in testo.dati[0, usati); the buffer comes from the
  // workshop and goes back to it once written.
  Testo testo;
  size_t usati = 0;
  // A data file that holds fewer bars than its header declares: its path and the two counts.
  std::string fileCorto;
  int32_t dichiarate = 0, presenti = 0;
  std::exception_ptr erroreLettura;    // the data file could not be read
  std::exception_ptr erroreFormato;    // the range routine failed after its lines so far
  const char* dove = "";               // the routine that failed
};

namespace {

// Raises when the data file is too short for its header.
void ControllaTestata(const std::string& percorso, size_t dimensione, int32_t lunghezzaRecord) {
  const size_t testata = lunghezzaRecord > 0 ? static_cast<size_t>(lunghezzaRecord) : LunghezzaBarra;
  if (dimensione < testata)
    Solleva(8766, "EsportaTitolo",
            "Il file dati " + percorso + " è danneggiato: " + std::to_string(dimensione) + " byte, meno della sua testata");
}

// Makes room for n bytes, keeping the first usati; new room is not filled.
void Riserva(Testo& t, size_t n, size_t usati) {
  if (n <= t.capacita) return;
  auto nuovo = std::make_unique_for_overwrite<char[]>(n);
  if (usati) std::memcpy(nuovo.get(), t.dati.get(), usati);
  t.dati = std::move(nuovo);
  t.capacita = n;
}

// Reads the whole file into the buffer, which each thread keeps from one file to the next, so
// that reading costs no allocation and touches no new memory; its length.
size_t LeggiNelBuffer(const std::string& percorso, Testo& b) {
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) SollevaFile(DaErrnoCorrente(), percorso, "leggere");
  struct stat st {};
  const size_t attesi = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // One byte more than announced tells whether the file grew meanwhile.
  Riserva(b, attesi + 1, 0);
  size_t letti = 0;
  for (;;) {
    if (letti == b.capacita) Riserva(b, b.capacita * 2, letti);
    const ssize_t n = ::read(fd, b.dati.get() + letti, b.capacita - letti);
    if (n < 0) {
      if (errno == EINTR) continue;
      const EsitoSistema e = DaErrnoCorrente();
      ::close(fd);
      SollevaFile(e, percorso, "leggere");
    }
    if (n == 0) break;
    letti += static_cast<size_t>(n);
  }
  ::close(fd);
  return letti;
}

}  // namespace

// Formats the bars of one security into its work's text. Touches nothing but the work and the
// read-only settings, so any number of them run at once.
class Esportazione::Formattatore {
 public:
  Formattatore(const Formato& f, Lavoro& l) : f_(f), l_(l) {}

  void Esegui() {
    DatiTitolo d;
    try {
      LeggiDati(d);
    } catch (...) {
      l_.erroreLettura = std::current_exception();
      return;
    }
    if (!f_.intervalloValido) return;
    switch (f_.o.OCosaEx) {
      case 0:
        Prova("EXP_Periodo", [&] { Periodo(d); });
        break;
      case 1:
        Prova("EXP_UltimeNBarre", [&] { UltimeNBarre(d); });
        break;
      default:
        Prova("EXP_TuttoStorico", [&] { TuttoStorico(d); });
        break;
    }
  }

 private:
  template <class F>
  void Prova(const char* dove, F&& f) {
    try {
      f();
    } catch (...) {
      l_.erroreFormato = std::current_exception();
      l_.dove = dove;
    }
  }

  // The data file's bars. A file that holds fewer bars than its header declares gives those it
  // holds, and the work says how many are missing; one too short for its header is damaged.
  void LeggiDati(DatiTitolo& d) {
    const std::string nome = "F" + std::to_string(l_.numeroFile) + ".DAT";
    auto trovato = TrovaIgnorandoMaiuscole(l_.cartella, nome);
    const std::string percorso = trovato ? *trovato : l_.cartella + "/" + nome;
    thread_local Testo lettura;
    const size_t n = LeggiNelBuffer(percorso, lettura);
    const std::string_view dati(lettura.dati.get(), n);
    ControllaTestata(percorso, dati.size(), l_.lunghezzaRecord);
    if (l_.lunghezzaRecord == LunghezzaBarra) {
      int32_t ultimo = dati.size() >= 4 ? LongDaWord(LeggiI16(dati, 2)) : 1;
      int32_t dichiarate = std::max<int32_t>(0, ultimo - 1);
      int32_t presenti = static_cast<int32_t>(dati.size() / LunghezzaBarra) - 1;
      presenti = std::max<int32_t>(0, presenti);
      if (presenti < dichiarate) {
        l_.fileCorto = percorso;
        l_.dichiarate = dichiarate;
        l_.presenti = presenti;
      }
      d.conta = std::min(presenti, dichiarate);
      d.inizio = LunghezzaBarra;
      d.byte = dati;
      return;
    }
    int campi = CampiLayoutVecchio(l_.lunghezzaRecord);
    if (campi == 0)
      Solleva(8766, "EsportaTitolo", "Lunghezza record " + std::to_string(l_.lunghezzaRecord) + " non valida per " + nome);
    d.convertite = BarreDaLayoutVecchio(dati, campi);
    d.byte = d.convertite;
    d.conta = static_cast<int32_t>(d.byte.size() / LunghezzaBarra);
  }

  void Periodo(const DatiTitolo& d) {
    const float da = DataMSDaTesto(f_.o.TPDa), a = DataMSDaTesto(f_.o.TPA);
    for (int32_t i = 0; i < d.conta; ++i) {
      float data = CampoMBF(d.byte.data() + d.inizio + static_cast<size_t>(i) * LunghezzaBarra);
      if (data < da || data > a) continue;
      Barra(d, i, 1);
    }
  }

  void UltimeNBarre(const DatiTitolo& d) {
    const int32_t k = static_cast<int32_t>(std::min<double>(f_.nMenoUno + 1, d.conta));
    for (int32_t i = d.conta - k; i < d.conta; ++i) Barra(d, i, d.conta - i);
  }

  void TuttoStorico(const DatiTitolo& d) {
    for (int32_t i = 0; i < d.conta; ++i) Barra(d, i, d.conta - i);
  }

  // Writes the line of record i of d; the symbol and description fields are prepared on the
  // first line of a row, so an error in them belongs to the range routine that writes it.
  // restanti, the lines still to come at most, sizes the text the first time.
  void Barra(const DatiTitolo& d, int32_t i, int32_t restanti) {
    if (!campiPronti_) PreparaCampi();
    if (l_.usati + lunghezzaMassima_ > l_.testo.capacita) {
      // Room for the lines to come at a typical length, at least twice the text so far.
      Riserva(l_.testo,
              std::max({l_.testo.capacita * 2, l_.usati + lunghezzaMassima_,
                        l_.usati + static_cast<size_t>(restanti) * (lunghezzaMassima_ / 8 + 16)}),
              l_.usati);
    }
    const RecordBarra b = DecodificaBarra(d.byte.data() + d.inizio + static_cast<size_t>(i) * LunghezzaBarra);
    char* const p = l_.testo.dati.get() + l_.usati;
    l_.usati += static_cast<size_t>(RigaEsportazione(p, b) - p);
  }

  void PreparaCampi() {
    const std::string& q = f_.qualificatore;
    const std::string& s = f_.separatore;
    if (f_.o.CSimbolo) {
      std::string simbolo = AWindows1252(l_.simbolo);
      if (f_.o.CFTaglia) {
        if (simbolo.size() < 3)
          Solleva(5, "Esporta",
                  "il simbolo " + l_.simbolo + " ha meno di 3 caratteri, e \"Taglia primi 3 caratteri del simbolo\" "
                  "non si può applicare");
        simbolo.erase(0, 3);
      }
      campoSimbolo_ = q + simbolo + q + s;
    }
    if (f_.o.CDescrizione) campoDescrizione_ = q + AWindows1252(l_.descrizione) + q + s;
    lunghezzaMassima_ = campoSimbolo_.size() + campoDescrizione_.size() + 7 * (LunghezzaCampo + s.size()) + 2;
    campiPronti_ = true;
  }

  // Writes the data line of the bar, CR LF included, at p (room for lunghezzaMassima_ bytes);
  // returns the end.
  char* RigaEsportazione(char* p, const RecordBarra& b) {
    const ExportOptions& o = f_.o;
    const std::string& separatore = f_.separatore;
    const char decimale = f_.decimale;
    char* const inizio = p;
    const size_t ls = separatore.size();
    // One character most of the time: written as such, not through a copy of unknown length.
    const char primo = ls ? separatore[0] : '\0';
    auto Separa = [&] {
      if (ls == 1) {
        *p++ = primo;
        return;
      }
      std::memcpy(p, separatore.data(), ls);
      p += ls;
    };
    auto Numero = [&](bool presente, float v) {
      if (!presente) return;
      p = AccodaNumero(p, v, decimale);
      Separa();
    };
    if (o.CSimbolo) {
      std::memcpy(p, campoSimbolo_.data(), campoSimbolo_.size());
      p += campoSimbolo_.size();
    }
    if (o.CData) {
      p = date_.Accoda(p, b.Data, o.CFData);
      Separa();
    }
    Numero(o.COpen, b.Apertura);
    Numero(o.CHigh, b.Massimo);
    Numero(o.CLow, b.Minimo);
    Numero(o.CClose, b.Chiusura);
    Numero(o.CVolume, b.Volume);
    Numero(o.COi, b.OpenInterest);
    if (o.CDescrizione) {
      std::memcpy(p, campoDescrizione_.data(), campoDescrizione_.size());
      p += campoDescrizione_.size();
    }
    if (p != inizio) p -= ls;
    *p++ = '\r';
    *p++ = '\n';
    return p;
  }

  const Formato& f_;
  Lavoro& l_;
  bool campiPronti_ = false;
  std::string campoSimbolo_;      // qualified, Windows-1252
  std::string campoDescrizione_;  // qualified, Windows-1252
  size_t lunghezzaMassima_ = 0;   // of one line of the row
  DateDelMese date_;
};

// The workers: each takes the oldest work waiting, formats it, and marks it done. The main
// thread hands the works in list order and waits for each in turn; one still waiting when its
// turn comes the main thread does itself, so a run without workers still goes on. The texts'
// buffers go back to the workshop once written and serve the next works, so that the memory of
// a run is touched once, not once per security.
class Esportazione::Officina {
 public:
  Officina(const Formato& f, unsigned operai) : f_(f) {
    try {
      for (unsigned k = 0; k < operai; ++k) operai_.emplace_back([this] { Operaio(); });
    } catch (const std::system_error&) {
      // No more threads: those made are enough, and with none the main thread does the work.
    }
  }
  ~Officina() {
    {
      std::lock_guard<std::mutex> g(m_);
      fine_ = true;
    }
    daFare_.notify_all();
    for (std::thread& t : operai_) t.join();
  }
  void Affida(Lavoro* l) {
    {
      std::lock_guard<std::mutex> g(m_);
      coda_.push_back(l);
    }
    daFare_.notify_one();
  }
  void Attendi(Lavoro* l) {
    std::unique_lock<std::mutex> g(m_);
    if (l->stato == 0) {
      coda_.erase(std::find(coda_.begin(), coda_.end(), l));
      Esegui(l, g);
      return;
    }
    fatto_.wait(g, [l] { return l->stato == 2; });
  }
  // The work's text buffer, back for the next works.
  void Restituisci(Lavoro& l) {
    if (!l.testo.dati) return;
    std::lock_guard<std::mutex> g(m_);
    liberi_.push_back(std::move(l.testo));
    l.testo = Testo{};
  }

 private:
  // Formats the work outside the lock, in a buffer from those given back when there is one.
  void Esegui(Lavoro* l, std::unique_lock<std::mutex>& g) {
    l->stato = 1;
    if (!liberi_.empty()) {
      l->testo = std::move(liberi_.back());
      liberi_.pop_back();
    }
    g.unlock();
    Formattatore(f_, *l).Esegui();
    g.lock();
    l->stato = 2;
  }
  void Operaio() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      daFare_.wait(g, [this] { return fine_ || !coda_.empty(); });
      if (fine_) return;
      Lavoro* l = coda_.front();
      coda_.pop_front();
      Esegui(l, g);
      fatto_.notify_all();
    }
  }

  const Formato& f_;
  std::mutex m_;
  std::condition_variable daFare_, fatto_;
  std::deque<Lavoro*> coda_;
  std::vector<Testo> liberi_;
  bool fine_ = false;
  std::vector<std::thread> operai_;
};

// ---- the run ----

Esportazione::Esportazione(IMessaggiEsportazione& messaggi, Orologio oggi)
    : messaggi_(messaggi), oggi_(std::move(oggi)), uscita_(std::make_unique<FileUscita>()) {}

Esportazione::~Esportazione() = default;

void Esportazione::MostraErrore(const std::string& testo) {
  ScriviLog("Errore: " + testo);
  messaggi_.Errore(testo);
}

bool Esportazione::ControllaFormatoData() {
  if (!o_.CData || o_.CFData >= 0) return true;
  MostraErrore("Impostare un formato di data corretto");
  return false;
}

bool Esportazione::ImpostaSeparatore() {
  switch (o_.OCampi) {
    case 0:
      separatore_ = ",";
      return true;
    case 1:
      separatore_ = ";";
      return true;
    case 2:
      separatore_ = "\t";
      return true;
    case 3:
      if (!o_.TCampiAltro.empty()) {
        separatore_ = AWindows1252(o_.TCampiAltro);
        return true;
      }
      MostraErrore("Impostare il carattere di separazione tra i campi");
      return false;
    default:
      return true;  // no option chosen: the separator stays as it was
  }
}

bool Esportazione::ImpostaQualificatore() {
  qualificatore_.clear();
  if (!o_.CFQualificatore) return true;
  std::string q = AWindows1252(o_.TFQualificatore);
  if (q.empty() || q == separatore_ || q == std::string(1, decimale_)) {
    MostraErrore("Impostare un qualificatore di stringa corretto, diverso dal separatore di campo e dal separatore decimale");
    return false;
  }
  qualificatore_ = q;
  return true;
}

bool Esportazione::ImpostaFileOutput() {
  if (o_.OSingolo) {
    destinazione_ = EspandiNomeFile(o_.TOutput, oggi_());
    if (!destinazione_.empty()) return true;
    MostraErrore("Impostare il nome del file da creare");
    return false;
  }
  if (o_.OMulti) {
    destinazione_ = o_.TEstensione;
    bool ok = true;
    if (destinazione_.empty()) {
      MostraErrore("Impostare l'estensione corretta del file da creare");
      ok = false;
    }
    return ControllaCartellaUscita() && ok;
  }
  return false;
}

bool Esportazione::ControllaCartellaUscita() {
  if (o_.TCOutput.empty() || FolderExists(o_.TCOutput)) return true;
  MostraErrore("La cartella di destinazione " + o_.TCOutput + " non esiste");
  return false;
}

std::string Esportazione::PercorsoFileTitolo(const std::string& nome) const {
  if (o_.TCOutput.empty()) return PercorsoCompleto(nome + destinazione_);
  return o_.TCOutput + (o_.TCOutput.back() == '/' ? "" : "/") + nome + destinazione_;
}

bool Esportazione::ApriFileTitolo(const RigaLista& riga) {
  const std::string nome = o_.OTicker ? riga.Simbolo : NomeFileValido(riga.Descrizione);
  if (nome.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    MostraErrore("Nome di file non valido: " + nome);
    ErroreRiga("nome di file non valido: " + nome);
    return false;
  }
  const std::string percorso = PercorsoFileTitolo(nome);
  fileTitolo_ = StessoFile(percorso);
  if (fileScritti_.count(fileTitolo_)) {
    ScriviLog("Il file " + percorso + " è già stato scritto da una riga precedente: riga non esportata");
    ErroreRiga("il file " + percorso + " è già stato scritto da una riga precedente");
    return false;
  }
  try {
    uscita_->Apri(percorso, o_.CAppendimento && o_.AppendimentoAbilitato);
  } catch (...) {
    const std::string testo = DescrizioneErroreCorrente();
    MostraErrore(testo);
    ErroreRiga(testo);
    return false;
  }
  return true;
}

void Esportazione::ErroreRiga(const std::string& motivo) {
  if (!rigaFallita_) motivo_ = motivo;
  rigaFallita_ = true;
}

void Esportazione::RigaNonEsportata(size_t indice, const std::string& motivo) {
  const RigaLista& r = righe_[indice];
  nonEsportate_.push_back(r.Cartella + " - " + std::to_string(indice + 1) + " [" + r.Simbolo + "] " + r.Descrizione +
                          ": " + motivo);
}

void Esportazione::RigaInParte(size_t indice, const Lavoro& l) {
  const RigaLista& r = righe_[indice];
  inParte_.push_back(r.Cartella + " - " + std::to_string(indice + 1) + " [" + r.Simbolo + "] " + r.Descrizione + ": " +
                     BarreMancanti(l));
}

std::string Esportazione::BarreMancanti(const Lavoro& l) {
  return "mancano le barre da " + std::to_string(l.presenti + 1) + " a " + std::to_string(l.dichiarate) +
         " (il file dati " + l.fileCorto + " ne contiene " + std::to_string(l.presenti) + " delle " +
         std::to_string(l.dichiarate) + " dichiarate)";
}

std::string Esportazione::TestoRiepilogo() const {
  const size_t non = RigheNonEsportate(), parte = RigheInParte();
  if (non == 0 && parte == 0) return "Fine esportazione";
  return "Esportazione incompleta: " + std::to_string(esportate_) +
         (esportate_ == 1 ? " titolo esportato, " : " titoli esportati, ") +
         (parte == 0 ? "" : std::to_string(parte) + (parte == 1 ? " esportato in parte, " : " esportati in parte, ")) +
         std::to_string(non) + (non == 1 ? " non esportato" : " non esportati") + " (elencati in " + ::Stato().NomeLog +
         ")";
}

std::string Esportazione::TestoFine() const {
  std::string testo = TestoRiepilogo();
  // The rows that lost bars, each with the bars it lost; the first few, the rest in the log.
  constexpr size_t Elencate = 5;
  for (size_t k = 0; k < inParte_.size() && k < Elencate; ++k) testo += "\nIn parte: " + inParte_[k];
  if (inParte_.size() > Elencate) testo += "\n... e altri " + std::to_string(inParte_.size() - Elencate);
  return testo;
}

void Esportazione::Riepilogo(size_t primaNonVisitata, const std::string& perche) {
  for (const std::string& r : nonEsportate_) ScriviLog("Non esportato: " + r);
  for (const std::string& r : inParte_) ScriviLog("Esportato in parte: " + r);
  const size_t n = righe_.size();
  if (primaNonVisitata < n)
    ScriviLog("Non esportate le righe da " + std::to_string(primaNonVisitata + 1) + " a " + std::to_string(n) + ": " + perche);
  ScriviLog(TestoRiepilogo());
}

EsitoEsportazione Esportazione::Esporta(const ExportOptions& opzioni, const std::vector<RigaLista>& elenco,
                                        bool automatica) {
  if (inCorso_) return EsitoEsportazione::GiaInCorso;
  inCorso_ = true;
  nonTrovati_ = 0;
  esportate_ = 0;
  nonEsportate_.clear();
  inParte_.clear();
  fileScritti_.clear();
  uscita_->InizioEsecuzione();
  struct Guardia {
    bool& b;
    FileUscita& uscita;
    ~Guardia() {
      uscita.FineEsecuzione();
      b = false;
    }
  } guardia{inCorso_, *uscita_};
  o_ = opzioni;
  multi_ = !o_.OSingolo && o_.OMulti;
  decimale_ = SeparatoreDecimale(o_);
  // The rows as they are now: a list edited during one of the run's yields does not change it.
  righe_ = elenco;
  // All four checks, always, each with its own message.
  bool ok = ControllaFormatoData();
  ok = ImpostaSeparatore() && ok;
  ok = ImpostaQualificatore() && ok;
  ok = ImpostaFileOutput() && ok;
  if (!ok) {
    ScriviLog("Errore subito");
    return EsitoEsportazione::ControlliFalliti;
  }
  Formato formato;
  formato.o = o_;
  formato.separatore = separatore_;
  formato.qualificatore = qualificatore_;
  formato.decimale = decimale_;
  switch (o_.OCosaEx) {
    case 0:
      formato.intervalloValido = DataValida(o_.TPDa) && DataValida(o_.TPA);
      break;
    case 1:
      formato.nMenoUno = std::floor(ValoreTesto(o_.TPBarre)) - 1;
      formato.intervalloValido = formato.nMenoUno + 1 > 0;
      break;
    case 2:
      formato.intervalloValido = true;
      break;
    default:
      break;
  }
  size_t i = 0;
  try {
    if (o_.OSingolo) {
      uscita_->Apri(destinazione_, false);
      EXP_Intestazione();
      uscita_->Controlla();
    }
    const size_t n = righe_.size();
    ScriviLog(std::to_string(n) + " elementi da esportare");
    // The securities are read and formatted on worker threads, a few rows ahead of the row whose
    // turn it is, each into its own text; everything else (the log, the boxes, the yields, the
    // files) stays here, in list order, so the output and the log are those of one thread.
    // The works are declared before the workshop, so that its workers have stopped before they
    // go.
    const unsigned operai = ProcessoriDisponibili();
    const size_t finestra = 2 * static_cast<size_t>(operai);
    struct Ricerca {
      bool fatta = false;
      int32_t m = 1, e = -1;
      std::unique_ptr<Lavoro> lavoro;
    };
    std::vector<Ricerca> ricerche(n);
    Officina officina(formato, static_cast<unsigned>(std::min<size_t>(operai, n)));
    // The security of the row, as the folder list and the symbol index find it.
    auto Cerca = [&](size_t j) {
      Ricerca& r = ricerche[j];
      for (; r.m <= NumCartelle(); ++r.m) {
        if (Cartelle()[static_cast<size_t>(r.m)].Nome != righe_[j].Cartella) continue;
        r.e = EOD_RicercaTit(r.m, righe_[j].Simbolo, false);
        if (r.e > 0) break;
      }
      r.fatta = true;
      if (r.e < 1) return;
      auto l = std::make_unique<Lavoro>();
      l->simbolo = righe_[j].Simbolo;
      l->descrizione = righe_[j].Descrizione;
      try {
        const CartellaMaster& c = Cartelle()[static_cast<size_t>(r.m)];
        const RecordMaster& voce = c.Voci.at(static_cast<size_t>(r.e));
        l->cartella = c.Percorso.substr(0, c.Percorso.size() - 1);
        l->numeroFile = voce.NumeroFile;
        l->lunghezzaRecord = voce.LunghezzaRecord;
      } catch (...) {
        l->erroreLettura = std::current_exception();
        l->stato = 2;
      }
      r.lavoro = std::move(l);
      if (r.lavoro->stato == 0) officina.Affida(r.lavoro.get());
    };
    // The rows ahead are looked up until one fails: that one is looked up again in its turn,
    // where its error ends the run as it would without the rows ahead.
    size_t avanti = 0;
    bool fermo = false;
    for (; i < n; ++i) {
      for (; !fermo && avanti < n && avanti < i + finestra; ++avanti) {
        try {
          Cerca(avanti);
        } catch (...) {
          ricerche[avanti] = Ricerca{};
          fermo = true;
          break;
        }
      }
      riga_ = righe_[i];
      rigaFallita_ = false;
      rigaInParte_ = false;
      ScriviLog(riga_.Cartella + " - " + std::to_string(i + 1) + " [" + riga_.Simbolo + "] " + riga_.Descrizione);
      messaggi_.Stato(riga_.Descrizione);
      Cedi();
      Ricerca& r = ricerche[i];
      if (!r.fatta) Cerca(i);
      if (r.e < 1) {
        ScriviLog("Titolo non trovato");
        ++nonTrovati_;
        RigaNonEsportata(i, "titolo non trovato");
        continue;
      }
      // The work stays with its row until it is done: a worker may still be on it.
      if (multi_) {
        if (!ApriFileTitolo(riga_)) {
          officina.Attendi(r.lavoro.get());
          r.lavoro.reset();
          RigaNonEsportata(i, motivo_);
          continue;
        }
        EXP_Intestazione();
      }
      officina.Attendi(r.lavoro.get());
      const std::unique_ptr<Lavoro> lavoro = std::move(r.lavoro);
      const int32_t esito = EsportaTitolo(*lavoro);
      officina.Restituisci(*lavoro);
      if (esito == -1) {
        uscita_->Scarta();
        RigaNonEsportata(i, "intervallo di barre rifiutato");
        Riepilogo(i + 1, "esportazione interrotta");
        return EsitoEsportazione::IntervalloRifiutato;
      }
      switch (FineRiga()) {
        case FineDellaRiga::Esportata:
          ++esportate_;
          break;
        case FineDellaRiga::InParte:
          RigaInParte(i, *lavoro);
          break;
        case FineDellaRiga::Fallita:
          RigaNonEsportata(i, motivo_);
          break;
      }
    }
    ChiudiFileSingolo();
    messaggi_.Stato("");
    Riepilogo(n, "");
    if (!automatica) messaggi_.Messaggio("Messaggio", TestoFine());
    return EsitoEsportazione::Completata;
  } catch (...) {
    const std::string testo = DescrizioneErroreCorrente();
    uscita_->Scarta();
    MostraErrore(testo);
    if (i < righe_.size()) RigaNonEsportata(i, testo);
    // Nothing of the single file was kept: the old one stays as it was (or, written in place,
    // as far as the run came, which its own log line says).
    const size_t scritte = esportate_ + inParte_.size();
    if (o_.OSingolo && scritte > 0) {
      if (!uscita_->InPosto())
        ScriviLog("File " + destinazione_ + " non scritto: non esportate neanche le " + std::to_string(scritte) +
                  " righe scritte prima dell'errore");
      for (std::string& r : inParte_) nonEsportate_.push_back(std::move(r));
      inParte_.clear();
      esportate_ = 0;
    }
    Riepilogo(i + 1, "esportazione interrotta da un errore");
    return EsitoEsportazione::Errore;
  }
}

Esportazione::FineDellaRiga Esportazione::FineRiga() {
  if (multi_) {
    if (rigaFallita_) {
      uscita_->Scarta();
      return FineDellaRiga::Fallita;
    }
    uscita_->Conferma();
    fileScritti_.insert(fileTitolo_);
  } else {
    uscita_->Controlla();
    if (rigaFallita_) return FineDellaRiga::Fallita;
  }
  return rigaInParte_ ? FineDellaRiga::InParte : FineDellaRiga::Esportata;
}

void Esportazione::ChiudiFileSingolo() {
  if (!o_.OSingolo) return;
  if (esportate_ > 0 || !inParte_.empty()) {
    uscita_->Conferma();
    return;
  }
  uscita_->Scarta();
  ScriviLog("Nessun titolo esportato: " + destinazione_ + " resta com'era");
}

// ---- the row's turn, on the main thread ----

int32_t Esportazione::EsportaTitolo(Lavoro& l) {
  try {
    rigaInParte_ = !l.fileCorto.empty();
    if (rigaInParte_)
      ScriviLog("Il file dati " + l.fileCorto + " dichiara " + std::to_string(l.dichiarate) + " barre e ne contiene " +
                std::to_string(l.presenti) + ": esportate quelle presenti, mancano le barre da " +
                std::to_string(l.presenti + 1) + " a " + std::to_string(l.dichiarate));
    if (l.erroreLettura) std::rethrow_exception(l.erroreLettura);
    switch (o_.OCosaEx) {
      case 0:
        if (!DataValida(o_.TPDa) || !DataValida(o_.TPA)) {
          MostraErrore("Inserire un periodo valido");
          return -1;
        }
        break;
      case 1:
        if (!(std::floor(ValoreTesto(o_.TPBarre)) > 0)) {
          MostraErrore("Inserire un numero di barre maggiore di 0");
          return -1;
        }
        break;
      case 2:
        break;
      default:
        return -1;
    }
  } catch (...) {
    const std::string testo = "Errore durante l'elaborazione dati: " + riga_.Descrizione + " - " + DescrizioneErroreCorrente();
    MostraErrore(testo);
    ErroreRiga(testo);
    return 0;
  }
  uscita_->Scrivi(std::string_view(l.testo.dati.get(), l.usati));
  if (l.erroreFormato) {
    try {
      std::rethrow_exception(l.erroreFormato);
    } catch (...) {
      LogErrore(l.dove);
      ErroreRiga(DescrizioneErroreCorrente());
    }
  }
  return 0;
}

void Esportazione::EXP_Intestazione() {
  if (!o_.CFIntestazioni) return;
  try {
    std::string riga;
    const std::pair<bool, const char*> campi[] = {
        {o_.CSimbolo, "Simbolo"}, {o_.CData, "Data"},     {o_.COpen, "Open"},
        {o_.CHigh, "High"},       {o_.CLow, "Low"},       {o_.CClose, "Close"},
        {o_.CVolume, "Volume"},   {o_.COi, "Open int."}, {o_.CDescrizione, "Descrizione"},
    };
    for (const auto& [presente, etichetta] : campi)
      if (presente) riga += qualificatore_ + etichetta + qualificatore_ + separatore_;
    if (!riga.empty()) riga.resize(riga.size() - separatore_.size());
    uscita_->Scrivi(riga + "\r\n");
  } catch (...) {
    LogErrore("EXP_Intestazione");
    ErroreRiga(DescrizioneErroreCorrente());
  }
}

}  // namespace Quelex
