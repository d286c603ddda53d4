// Encoding and decoding of the MetaStock records, the MBF conversion and the date and time
// numbers. See the header for the layouts and for the choices made where MBF and IEEE do not meet.
#include "database/mFormati.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

#include "platform/Codifica.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/mErrori.h"

namespace {

// Throws std::out_of_range unless the n bytes from pos lie inside the buffer. Testing pos >
// dimensione first keeps dimensione - pos from wrapping: with 28 bytes, pos 25 and n 4, 3 < 4
// throws.
void Controlla(size_t dimensione, size_t pos, size_t n) {
  if (pos > dimensione || dimensione - pos < n) throw std::out_of_range("record troppo corto");
}

// Reinterprets the 32 bits unchanged, with no numeric conversion, so MBF words can travel inside
// float fields.
float DaBit(uint32_t v) { return std::bit_cast<float>(v); }
uint32_t InBit(float v) { return std::bit_cast<uint32_t>(v); }

// The four bytes are read little-endian and then converted between MBF and IEEE; the IEEE pair
// below moves the bits as they are.
float LeggiMBF(std::string_view b, size_t pos) { return IEEEDaMBF(LeggiU32(b, pos)); }
void ScriviMBF(std::string& b, size_t pos, float v) { ScriviU32(b, pos, MBFDaIEEE(v)); }
float LeggiIEEE(std::string_view b, size_t pos) { return DaBit(LeggiU32(b, pos)); }
void ScriviIEEE(std::string& b, size_t pos, float v) { ScriviU32(b, pos, InBit(v)); }

// A date field: the bytes as read when the value is the one they decode to.
void ScriviDataMaster(std::string& b, size_t pos, float v) {
  // Keeps the bytes already in the record when they decode to the same float bits. A record that
  // is decoded and encoded again then stays byte-identical even where several MBF words decode to
  // one value, such as exponent 0 with any mantissa.
  if (InBit(IEEEDaMBF(LeggiU32(b, pos))) == InBit(v)) return;
  ScriviMBF(b, pos, v);
}

// Checks the bounds first, then decodes the raw field bytes through DaWindows1252; trailing blanks
// are kept.
std::string Testo(std::string_view b, size_t pos, size_t n) {
  Controlla(b.size(), pos, n);
  return DaWindows1252(b.substr(pos, n));
}

// The width counts converted bytes, not characters: "ABC" in a 16-wide field gives 3 bytes and 13
// blanks. The bounds are checked before anything is written.
void ScriviTesto(std::string& b, size_t pos, size_t n, std::string_view utf8) {
  const std::string byte = AWindows1252(utf8);
  Controlla(b.size(), pos, n);
  // Cut to the field's width, or filled out with blanks.
  const size_t k = std::min(n, byte.size());
  std::copy_n(byte.data(), k, b.data() + pos);
  std::fill_n(b.data() + pos + k, n - k, ' ');
}

// Left, Mid (counting from 1) and Right of a text: a position or length beyond the text yields
// what is there, never an error.
std::string_view Sinistra(std::string_view t, size_t n) { return t.substr(0, std::min(n, t.size())); }
// An inizio1 of 0 wraps to the largest size_t and so also yields an empty view.
std::string_view Centro(std::string_view t, size_t inizio1, size_t n) {
  if (inizio1 - 1 >= t.size()) return {};
  return t.substr(inizio1 - 1, n);
}
std::string_view Destra(std::string_view t, size_t n) {
  return n >= t.size() ? t : t.substr(t.size() - n);
}

}  // namespace

uint8_t LeggiU8(std::string_view b, size_t pos) {
  Controlla(b.size(), pos, 1);
  return static_cast<uint8_t>(b[pos]);
}
uint16_t LeggiU16(std::string_view b, size_t pos) {
  Controlla(b.size(), pos, 2);
  // Little-endian: bytes 0x34 0x12 give 0x1234.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[pos]) | (static_cast<uint8_t>(b[pos + 1]) << 8));
}
int16_t LeggiI16(std::string_view b, size_t pos) { return static_cast<int16_t>(LeggiU16(b, pos)); }
uint32_t LeggiU32(std::string_view b, size_t pos) {
  Controlla(b.size(), pos, 4);
  uint32_t v = 0;
  // Walks from the highest byte down, so byte pos+3 becomes the most significant.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[pos + static_cast<size_t>(i)]);
  return v;
}
void ScriviU8(std::string& b, size_t pos, uint8_t v) {
  Controlla(b.size(), pos, 1);
  b[pos] = static_cast<char>(v);
}
void ScriviU16(std::string& b, size_t pos, uint16_t v) {
  Controlla(b.size(), pos, 2);
  b[pos] = static_cast<char>(v & 0xFF);
  b[pos + 1] = static_cast<char>(v >> 8);
}
void ScriviI16(std::string& b, size_t pos, int16_t v) { ScriviU16(b, pos, static_cast<uint16_t>(v)); }
void ScriviU32(std::string& b, size_t pos, uint32_t v) {
  Controlla(b.size(), pos, 4);
  // The inverse of LeggiU32: the least significant byte is written first.
  for (size_t i = 0; i < 4; ++i) b[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// In MBF the exponent is the top byte and the sign is bit 23, and its exponent is 2 above IEEE's.
// Exponent 0 means zero whatever the mantissa. Example: 0x81000000 has exponent 129, and 129 - 2 =
// 127 gives 0x3F800000, which is 1.0.
float IEEEDaMBF(uint32_t mbf) {
  uint32_t esponente = mbf >> 24;
  uint32_t segno = (mbf >> 23) & 1;
  uint32_t mantissa = mbf & 0x7FFFFF;
  if (esponente == 0) return 0.0f;
  // Exponents 1 and 2 would leave an IEEE exponent field of 0 or less, so the value (1 +
  // m/2^23)·2^(e-129) is built in double and rounded on the cast. Exponent 2 with mantissa 0 gives
  // 2^-127.
  if (esponente <= 2) {
    // Below the IEEE normal range: the nearest subnormal.
    double v = std::ldexp(1.0 + mantissa / 8388608.0, static_cast<int>(esponente) - 129);
    return static_cast<float>(segno ? -v : v);
  }
  return DaBit((segno << 31) | ((esponente - 2) << 23) | mantissa);
}

uint32_t MBFDaIEEE(float ieee) {
  uint32_t bit = InBit(ieee);
  uint32_t segno = bit >> 31;
  uint32_t esponente = (bit >> 23) & 0xFF;
  uint32_t mantissa = bit & 0x7FFFFF;
  // Exponents 254 and 255 cannot fit one byte once 2 is added. Infinities and the top binade
  // therefore saturate to the largest MBF magnitude with the sign kept; subnormals become 0.
  if (esponente == 0) return 0;                         // zero and subnormals
  if (esponente == 255 && mantissa != 0) return 0;      // not a number
  if (esponente >= 254) return 0xFF7FFFFFu | (segno << 23);  // too large for MBF
  return ((esponente + 2) << 24) | (segno << 23) | mantissa;
}

// Keeps every LunghezzaMaster byte in Byte, so the encoder writes unparsed bytes back unchanged.
// The two counts are signed 16-bit.
TestataMaster DecodificaTestataMaster(std::string_view b) {
  Controlla(b.size(), 0, LunghezzaMaster);
  TestataMaster t;
  t.Byte = std::string(b.substr(0, LunghezzaMaster));
  t.NumeroVoci = LeggiI16(b, 0);
  t.MassimoFile = LeggiI16(b, 2);
  return t;
}

std::string CodificaTestataMaster(const TestataMaster& t) {
  std::string b = t.Byte;
  // Pads a short or default Byte with zeros before the fields are laid over it.
  b.resize(LunghezzaMaster, '\0');
  ScriviI16(b, 0, t.NumeroVoci);
  ScriviI16(b, 2, t.MassimoFile);
  return b;
}

// Bytes 5–6, 23–24 and those after the symbol are not decoded. They survive a round trip only
// through Byte.
RecordMaster DecodificaRecordMaster(std::string_view b) {
  Controlla(b.size(), 0, LunghezzaMaster);
  RecordMaster r;
  r.Byte = std::string(b.substr(0, LunghezzaMaster));
  r.NumeroFile = LeggiU8(b, 0);
  r.TipoFile[0] = LeggiU8(b, 1);
  r.TipoFile[1] = LeggiU8(b, 2);
  r.LunghezzaRecord = LeggiU8(b, 3);
  r.NumeroCampi = LeggiU8(b, 4);
  r.Nome = Testo(b, 7, 16);
  r.PrimaData = LeggiMBF(b, 25);
  r.UltimaData = LeggiMBF(b, 29);
  r.Periodicita = static_cast<char>(LeggiU8(b, 33));
  r.BaseTempo = LeggiI16(b, 34);
  r.Simbolo = Testo(b, 36, 14);
  return r;
}

std::string CodificaRecordMaster(const RecordMaster& r) {
  std::string b = r.Byte;
  b.resize(LunghezzaMaster, '\0');
  ScriviU8(b, 0, r.NumeroFile);
  ScriviU8(b, 1, r.TipoFile[0]);
  ScriviU8(b, 2, r.TipoFile[1]);
  ScriviU8(b, 3, r.LunghezzaRecord);
  ScriviU8(b, 4, r.NumeroCampi);
  ScriviTesto(b, 7, 16, r.Nome);
  ScriviDataMaster(b, 25, r.PrimaData);
  ScriviDataMaster(b, 29, r.UltimaData);
  ScriviU8(b, 33, static_cast<uint8_t>(r.Periodicita));
  ScriviI16(b, 34, r.BaseTempo);
  ScriviTesto(b, 36, 14, r.Simbolo);
  return b;
}

std::string NomeLargo(std::string_view testo, size_t larghezza) {
  return TestoLargo(SenzaControlli(std::string(testo)), larghezza);
}

// Counts UTF-8 lead bytes, those not of the form 10xxxxxx, and stops at the lead byte of the first
// character past the width. "Città" at width 6 keeps its 6 bytes and adds one blank.
std::string TestoLargo(std::string_view testo, size_t larghezza) {
  // Counts characters, not bytes, so a cut never splits one.
  size_t caratteri = 0, i = 0;
  for (; i < testo.size(); ++i) {
    if ((static_cast<unsigned char>(testo[i]) & 0xC0) != 0x80) {
      if (caratteri == larghezza) break;
      ++caratteri;
    }
  }
  std::string r(testo.substr(0, i));
  r.append(larghezza - caratteri, ' ');
  return r;
}

// Packs the first eight bytes big-endian, with zeros past the end. Comparing two results therefore
// compares those bytes as unsigned values.
uint64_t Inizio8(std::string_view testo) {
  uint64_t n = 0;
  for (size_t i = 0; i < 8; ++i) n = n << 8 | (i < testo.size() ? static_cast<unsigned char>(testo[i]) : 0u);
  return n;
}

// Trims blanks only, not tabs; text that is all blanks gives "".
std::string Spazi(std::string_view testo) {
  size_t a = testo.find_first_not_of(' ');
  if (a == std::string_view::npos) return "";
  size_t z = testo.find_last_not_of(' ');
  return std::string(testo.substr(a, z - a + 1));
}

// Maps 0..65535 onto a 16-bit word: 40000 becomes -25536, and LongDaWord turns -25536 back into
// 40000.
int16_t WordDaLong(int32_t valore) {
  return static_cast<int16_t>(valore >= 32768 ? valore - 65536 : valore);
}
int32_t LongDaWord(int16_t valore) { return valore < 0 ? valore + 65536 : valore; }

// The last-record count is read as unsigned, 0..65535. The whole buffer is kept, so the encoder
// can rewrite only the first four bytes.
TestataDat DecodificaTestataDat(std::string_view b) {
  TestataDat t;
  t.Riservato = LeggiU16(b, 0);
  t.UltimoRecord = LongDaWord(LeggiI16(b, 2));
  t.Byte = std::string(b);
  return t;
}

std::string CodificaTestataDat(const TestataDat& t, size_t lunghezza) {
  std::string b = t.Byte;
  // Resizes to lunghezza; a lunghezza below 4 makes the writes below throw.
  b.resize(lunghezza, '\0');
  ScriviU16(b, 0, t.Riservato);
  ScriviI16(b, 2, WordDaLong(t.UltimoRecord));
  return b;
}

// The fields hold raw MBF bits copied in as floats; each one is taken as bits and converted in
// place. The InMBF pair does the reverse, after which the fields hold MBF bits, not values.
void EOD_DaMBF(RecordBarra& r) {
  for (float* f : {&r.Data, &r.Apertura, &r.Massimo, &r.Minimo, &r.Chiusura, &r.Volume, &r.OpenInterest})
    *f = IEEEDaMBF(InBit(*f));
}
void EOD_InMBF(RecordBarra& r) {
  for (float* f : {&r.Data, &r.Apertura, &r.Massimo, &r.Minimo, &r.Chiusura, &r.Volume, &r.OpenInterest})
    *f = DaBit(MBFDaIEEE(*f));
}
void ID_DaMBF(i_d_d& r) {
  for (float* f : {&r.Data, &r.Ora, &r.Apertura, &r.Massimo, &r.Minimo, &r.Chiusura, &r.Volume, &r.OpenInterest})
    *f = IEEEDaMBF(InBit(*f));
}
void ID_InMBF(i_d_d& r) {
  for (float* f : {&r.Data, &r.Ora, &r.Apertura, &r.Massimo, &r.Minimo, &r.Chiusura, &r.Volume, &r.OpenInterest})
    *f = DaBit(MBFDaIEEE(*f));
}

// Seven MBF fields at 4-byte steps: date, open, high, low, close, volume and open interest.
RecordBarra DecodificaRecordBarra(std::string_view b) {
  Controlla(b.size(), 0, LunghezzaBarra);
  RecordBarra r;
  r.Data = LeggiMBF(b, 0);
  r.Apertura = LeggiMBF(b, 4);
  r.Massimo = LeggiMBF(b, 8);
  r.Minimo = LeggiMBF(b, 12);
  r.Chiusura = LeggiMBF(b, 16);
  r.Volume = LeggiMBF(b, 20);
  r.OpenInterest = LeggiMBF(b, 24);
  return r;
}

// Reads only the date but still requires a whole record.
float DataRecordBarra(std::string_view b) {
  Controlla(b.size(), 0, LunghezzaBarra);
  return LeggiMBF(b, 0);
}

void AccodaRecordBarra(std::string& out, const RecordBarra& r) {
  const size_t p = out.size();
  // The record is appended after the bytes already in out; p is where it starts.
  out.resize(p + LunghezzaBarra);
  ScriviMBF(out, p, r.Data);
  ScriviMBF(out, p + 4, r.Apertura);
  ScriviMBF(out, p + 8, r.Massimo);
  ScriviMBF(out, p + 12, r.Minimo);
  ScriviMBF(out, p + 16, r.Chiusura);
  ScriviMBF(out, p + 20, r.Volume);
  ScriviMBF(out, p + 24, r.OpenInterest);
}

std::string CodificaRecordBarra(const RecordBarra& r) {
  std::string b;
  AccodaRecordBarra(b, r);
  return b;
}

namespace {
// The reader is chosen at compile time, MBF or IEEE. The eight fields sit at offsets 0, 4, …, 28
// in declaration order.
template <float (*Leggi)(std::string_view, size_t)>
i_d_d LeggiIDD(std::string_view b) {
  Controlla(b.size(), 0, LunghezzaBarraID);
  i_d_d r;
  float* campi[] = {&r.Data, &r.Ora, &r.Apertura, &r.Massimo, &r.Minimo, &r.Chiusura, &r.Volume, &r.OpenInterest};
  for (size_t i = 0; i < 8; ++i) *campi[i] = Leggi(b, 4 * i);
  return r;
}
template <void (*Scrivi)(std::string&, size_t, float)>
std::string ScriviIDD(const i_d_d& r) {
  // The buffer starts zero-filled, and each field is then written at its offset.
  std::string b(LunghezzaBarraID, '\0');
  const float campi[] = {r.Data, r.Ora, r.Apertura, r.Massimo, r.Minimo, r.Chiusura, r.Volume, r.OpenInterest};
  for (size_t i = 0; i < 8; ++i) Scrivi(b, 4 * i, campi[i]);
  return b;
}
}  // namespace

i_d_d DecodificaIDD(std::string_view b) { return LeggiIDD<LeggiMBF>(b); }
std::string CodificaIDD(const i_d_d& r) { return ScriviIDD<ScriviMBF>(r); }
i_d_d DecodificaIDDIEEE(std::string_view b) { return LeggiIDD<LeggiIEEE>(b); }
std::string CodificaIDDIEEE(const i_d_d& r) { return ScriviIDD<ScriviIEEE>(r); }

int CampiLayoutVecchio(int lunghezzaRecord) {
  if (lunghezzaRecord < 20 || lunghezzaRecord >= 27) return 0;
  // Only lengths 20..26 count. Under the default round-half-to-even mode, 20 and 21 give 5 fields
  // and 22..26 give 6 (22/4 = 5.5 rounds to 6).
  return std::nearbyint(lunghezzaRecord / 4.0) == 6 ? 6 : 5;
}

std::string BarraDaLayoutVecchio(std::string_view b, int campi) {
  std::string r(LunghezzaBarra, '\0');
  Controlla(b.size(), 0, campi == 6 ? 24 : 20);
  // Six fields copy at the same offsets, leaving open interest zero. Five fields place the date at
  // 0, leave open (4..7) zero and move high, low, close and volume to 8..23.
  if (campi == 6) {
    r.replace(0, 24, b.substr(0, 24));
  } else {
    r.replace(0, 4, b.substr(0, 4));     // date
    r.replace(8, 16, b.substr(4, 16));   // high, low, close, volume
  }
  return r;
}

// A bar is empty when its date (offset 0) or its close (offset 16) decodes to zero.
bool BarraVuotaMBF(std::string_view barra28) {
  return IEEEDaMBF(LeggiU32(barra28, 0)) == 0.0f || IEEEDaMBF(LeggiU32(barra28, 16)) == 0.0f;
}

std::string BarreDaLayoutVecchio(std::string_view dati, int campi, size_t* avanzo) {
  const size_t lung = campi == 6 ? 24 : 20;
  std::string barre;
  barre.reserve(dati.size() / lung * LunghezzaBarra);
  // Starts one record in, skipping the first slot, and drops empty bars. With five fields and 70
  // bytes, the records at 20 and 40 are converted and avanzo is 10.
  size_t pos = lung;
  for (; pos + lung <= dati.size(); pos += lung) {
    std::string barra = BarraDaLayoutVecchio(dati.substr(pos, lung), campi);
    if (!BarraVuotaMBF(barra)) barre += barra;
  }
  if (avanzo) *avanzo = pos < dati.size() ? dati.size() - pos : 0;
  return barre;
}

// Lines end in CRLF, and TIME goes straight after DATE.
std::string TestoDOP(bool intraday) {
  std::string t = "\"DATE\",0,0\r\n";
  if (intraday) t += "\"TIME\",0,0\r\n";
  t += "\"OPEN\",5,5\r\n\"HIGH\",5,5\r\n\"LOW\",5,5\r\n\"CLOSE\",5,5\r\n\"VOL\",0,0\r\n\"OI\",0,0\r\n";
  return t;
}

float DataMSDa(int anno, int mese, int giorno) {
  // The year is counted from 1900: 5 January 2024 gives 1240105.
  return static_cast<float>((anno - 1900) * 10000 + mese * 100 + giorno);
}

std::chrono::year_month_day DataDaMS(float dataMS) {
  using namespace std::chrono;
  long long n = InteroDataOra(dataMS);
  long long giorno = n % 100;
  long long mese = ((n - giorno) % 10000) / 100;
  // 1240105 splits into day 5, month 1 and year 124 + 1900 = 2024.
  long long anno = (n - giorno - 100 * mese) / 10000 + 1900;
  // Carry as calendar arithmetic does: month 0 is December before, day 0 the last day before.
  year_month_day primo = year{static_cast<int>(anno)} / January / 1;
  // Applies month and day as offsets from 1 January, so 1240100 (day 0) becomes 31 December 2023.
  primo = year_month_day(sys_days(primo)) + months{mese - 1};
  return year_month_day(sys_days(primo) + days{giorno - 1});
}

double ValoreTesto(std::string_view testo) {
  // The usual field, a run of at most 15 digits with no blank, sign or point, is its own whole
  // value, which the double holds exactly as the general reading below would give it.
  if (!testo.empty() && testo.size() <= 15) {
    double v = 0;
    size_t i = 0;
    for (; i < testo.size() && testo[i] >= '0' && testo[i] <= '9'; ++i) v = v * 10 + (testo[i] - '0');
    if (i == testo.size()) return v;
  }
  std::string s;
  // Blanks are removed anywhere, so "1 234" reads as 1234. Text with no digit at all gives 0.
  for (char c : testo)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s += c;
  size_t i = 0;
  std::string numero;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) numero += s[i++];
  size_t cifre = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) numero += s[i++], ++cifre;
  if (i < s.size() && s[i] == '.') {
    numero += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) numero += s[i++], ++cifre;
  }
  if (cifre == 0) return 0;
  // A "d" or "D" exponent is rewritten as "e", so "1.5D3" gives 1500. The exponent is used only
  // when digits follow it; any trailing text is ignored.
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::string esp = "e";
    size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') esp += s[j++];
    size_t k = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) esp += s[j++];
    if (j > k) numero += esp;
  }
  // "." is the decimal point whatever locale the process runs in (the window layer sets the one
  // of the environment, where it may be ",").
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(numero.c_str(), nullptr, c);
}

float DataMSDaTesto(std::string_view testo) {
  // Reads day, month and year at fixed positions, DD?MM?YYYY: "05/01/2024" gives 1240105.
  double giorno = ValoreTesto(Sinistra(testo, 2));
  double mese = ValoreTesto(Centro(testo, 4, 2));
  double anno = ValoreTesto(Destra(testo, 4));
  return static_cast<float>(giorno + (10000 * (anno - 1900) + 100 * mese));
}

float DataMSDaAAAAMMGG(std::string_view testo) {
  // "20240105" gives 1240105.
  double anno = ValoreTesto(Centro(testo, 1, 4));
  double mese = ValoreTesto(Centro(testo, 5, 2));
  double giorno = ValoreTesto(Destra(testo, 2));
  return static_cast<float>(giorno + (10000 * (anno - 1900) + 100 * mese));
}

float OraMSDaTesto(std::string_view testo) {
  // Hours are all but the last two characters and minutes are the last two: "930" gives 93000,
  // with seconds 0. Fewer than two characters raises error 5.
  if (testo.size() < 2) Solleva(5, "OraMSDaTesto", "Invalid procedure call or argument");
  double ore = ValoreTesto(Sinistra(testo, testo.size() - 2));
  double minuti = ValoreTesto(Destra(testo, 2));
  return static_cast<float>(ore * 10000 + minuti * 100);
}

long long InteroDataOra(double v) {
  // Rounds to nearest; NaN or a value outside long long gives 0, since the comparisons fail.
  const double r = std::nearbyint(v);
  if (!(r > -9.2e18 && r < 9.2e18)) return 0;
  return static_cast<long long>(r);
}

std::string TestoDaDataMS(float dataMS) {
  long long n = InteroDataOra(dataMS);
  long long giorno = n % 100;
  long long mese = ((n - giorno) % 10000) / 100;
  long long anno = (n - giorno - 100 * mese) / 10000 + 1900;
  // 1240105 gives "20240105". No calendar carry is applied, unlike DataDaMS.
  return std::to_string(anno) + RiempiZeri(mese, 2) + RiempiZeri(giorno, 2);
}

// Drops the seconds: 93000 gives "930".
std::string TestoDaOraMS(float oraMS) {
  long long n = InteroDataOra(oraMS);
  long long secondi = n % 100;
  long long minuti = ((n - secondi) % 10000) / 100;
  long long ore = (n - secondi - 100 * minuti) / 10000;
  return std::to_string(ore) + RiempiZeri(minuti, 2);
}

std::string DataBreve(float dataMS) {
  // Goes through DataDaMS, so carries apply: 1240100 prints as "31/12/2023".
  auto d = DataDaMS(dataMS);
  char t[32];
  std::snprintf(t, sizeof t, "%02u/%02u/%04d", static_cast<unsigned>(d.day()), static_cast<unsigned>(d.month()),
                static_cast<int>(d.year()));
  return t;
}

float Arrotonda(float v, int decimali) {
  // A negative decimali rounds to tens or hundreds: 1234 with -2 gives 1200. Halves go to even
  // under the default mode.
  long double scala = std::pow(10.0L, decimali);
  long double r = std::nearbyint(static_cast<long double>(v) * scala) / scala;
  return static_cast<float>(r);
}
