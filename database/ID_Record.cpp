// The binary intraday update records. See the header for the layouts.
#include "database/ID_Record.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <unordered_set>

#include "platform/Codifica.h"

namespace {

// Each decoder requires the exact record length and throws out_of_range naming the record and both
// sizes.
void Controlla(std::string_view b, size_t lunghezza, const char* record) {
  if (b.size() != lunghezza)
    throw std::out_of_range(std::string(record) + ": " + std::to_string(b.size()) + " byte invece di " +
                            std::to_string(lunghezza));
}

// Bounds are checked before the Windows-1252 bytes are converted.
std::string Testo(std::string_view b, size_t pos, size_t larghezza) {
  if (pos + larghezza > b.size()) throw std::out_of_range("campo di testo oltre il record");
  return DaWindows1252(b.substr(pos, larghezza));
}

// After conversion, the text is cut to the width or padded with spaces, so the field always fills
// exactly larghezza bytes.
void ScriviTesto(std::string& b, size_t pos, size_t larghezza, const std::string& testo) {
  std::string byte = AWindows1252(testo);
  byte.resize(larghezza, ' ');
  if (pos + larghezza > b.size()) throw std::out_of_range("campo di testo oltre il record");
  b.replace(pos, larghezza, byte);
}

// Integers reinterpret the unsigned 32 bits, and floats keep the raw bit pattern through bit_cast
// with no numeric conversion.
int32_t LeggiI32(std::string_view b, size_t pos) { return static_cast<int32_t>(LeggiU32(b, pos)); }
float LeggiF32(std::string_view b, size_t pos) { return std::bit_cast<float>(LeggiU32(b, pos)); }
void ScriviI32(std::string& b, size_t pos, int32_t v) { ScriviU32(b, pos, static_cast<uint32_t>(v)); }
void ScriviF32(std::string& b, size_t pos, float v) { ScriviU32(b, pos, std::bit_cast<uint32_t>(v)); }

// The prefix shared by every record: symbol at bytes 0..13, name at 14..29, period at byte 30.
void LeggiComuni(std::string_view b, CampiHH& c) {
  c.Simbolo = Testo(b, 0, 14);
  c.Nome = Testo(b, 14, 16);
  c.Periodo = LeggiU8(b, 30);
}
// The whole record starts as zeros, so every byte after 30 stays zero unless the caller writes it.
std::string ScriviComuni(const CampiHH& c, size_t lunghezza) {
  std::string b(lunghezza, '\0');
  ScriviTesto(b, 0, 14, c.Simbolo);
  ScriviTesto(b, 14, 16, c.Nome);
  ScriviU8(b, 30, c.Periodo);
  return b;
}

}  // namespace

TitoloHH_Old DecodificaTitoloHH_Old(std::string_view b) {
  Controlla(b, LunghezzaTitoloHH_Old, "TitoloHH_Old");
  TitoloHH_Old t;
  LeggiComuni(b, t);
  t.Conta = LeggiI32(b, 32);
  t.Marcatore = LeggiI32(b, 36);
  // The raw bytes are kept so that re-encoding preserves every byte this decoder does not
  // interpret.
  t.Byte.assign(b);
  return t;
}

std::string CodificaTitoloHH_Old(const TitoloHH_Old& t) {
  // Byte is reused only when its length is right; otherwise the encoding starts from zeros.
  std::string b = t.Byte.size() == LunghezzaTitoloHH_Old ? t.Byte : std::string(LunghezzaTitoloHH_Old, '\0');
  std::string c = ScriviComuni(t, LunghezzaTitoloHH_Old);
  // Only the 31-byte shared prefix is copied over, so byte 31 and everything after byte 39 come
  // from the kept bytes.
  b.replace(0, 31, c, 0, 31);
  ScriviI32(b, 32, t.Conta);
  ScriviI32(b, 36, t.Marcatore);
  return b;
}

TestataHH DecodificaTestataHH(std::string_view b) {
  Controlla(b, LunghezzaTestataHH, "TestataHH");
  // Marcatore is read from bytes 0..3 and Tipo from the 16-bit field at byte 4.
  return TestataHH{LeggiI32(b, 0), LeggiI16(b, 4)};
}

std::string CodificaTestataHH(const TestataHH& t) {
  std::string b(LunghezzaTestataHH, '\0');
  ScriviI32(b, 0, t.Marcatore);
  ScriviI16(b, 4, t.Tipo);
  return b;
}

TitoloHH DecodificaTitoloHH(std::string_view b) {
  Controlla(b, LunghezzaTitoloHH, "TitoloHH");
  TitoloHH t;
  LeggiComuni(b, t);
  t.Conta = LeggiI32(b, 32);
  return t;
}

std::string CodificaTitoloHH(const TitoloHH& t) {
  std::string b = ScriviComuni(t, LunghezzaTitoloHH);
  ScriviI32(b, 32, t.Conta);
  return b;
}

SplitHH DecodificaSplitHH(std::string_view b) {
  Controlla(b, LunghezzaSplitHH, "SplitHH");
  SplitHH s;
  LeggiComuni(b, s);
  // Bytes 36..39 are not read here, and CodificaSplitHH leaves them zero.
  s.Data = LeggiI32(b, 32);
  s.Fattore = LeggiF32(b, 40);
  s.Chiusura = LeggiF32(b, 44);
  return s;
}

std::string CodificaSplitHH(const SplitHH& s) {
  std::string b = ScriviComuni(s, LunghezzaSplitHH);
  ScriviI32(b, 32, s.Data);
  ScriviF32(b, 40, s.Fattore);
  ScriviF32(b, 44, s.Chiusura);
  return b;
}

CnomeHH DecodificaCnomeHH(std::string_view b) {
  Controlla(b, LunghezzaCnomeHH, "CnomeHH");
  CnomeHH c;
  LeggiComuni(b, c);
  // The new symbol begins right after the period byte, at 31..44, and the new name takes 45..60.
  c.NuovoSimbolo = Testo(b, 31, 14);
  c.NuovoNome = Testo(b, 45, 16);
  return c;
}

std::string CodificaCnomeHH(const CnomeHH& c) {
  std::string b = ScriviComuni(c, LunghezzaCnomeHH);
  ScriviTesto(b, 31, 14, c.NuovoSimbolo);
  ScriviTesto(b, 45, 16, c.NuovoNome);
  return b;
}

DeletHH DecodificaDeletHH(std::string_view b) {
  Controlla(b, LunghezzaDeletHH, "DeletHH");
  DeletHH d;
  LeggiComuni(b, d);
  return d;
}

std::string CodificaDeletHH(const DeletHH& d) { return ScriviComuni(d, LunghezzaDeletHH); }

TogliHH DecodificaTogliHH(std::string_view b) {
  Controlla(b, LunghezzaTogliHH, "TogliHH");
  TogliHH t;
  LeggiComuni(b, t);
  t.Giorno = LeggiI32(b, 32);
  return t;
}

std::string CodificaTogliHH(const TogliHH& t) {
  std::string b = ScriviComuni(t, LunghezzaTogliHH);
  ScriviI32(b, 32, t.Giorno);
  return b;
}

i_d_d DecodificaBarraHH(std::string_view b) {
  Controlla(b, LunghezzaBarraHH, "BarraHH");
  return DecodificaIDDIEEE(b);
}

std::string CodificaBarraHH(const i_d_d& r) { return CodificaIDDIEEE(r); }

TitoloHH_Old TitoloDaTitoloHH(const TitoloHH& t) {
  TitoloHH_Old o;
  o.Simbolo = t.Simbolo;
  o.Nome = t.Nome;
  o.Periodo = t.Periodo;
  o.Conta = t.Conta;
  o.Marcatore = MarcatoreHH;
  // o.Byte is still empty at this point, so the encoding starts from a zero record and only the
  // fields set above are filled in.
  o.Byte = CodificaTitoloHH_Old(o);
  return o;
}

// One shared set of records for the whole process, built on first use and reached through the
// accessors below.
RecordCondivisiHH& RecordHH() {
  static RecordCondivisiHH r;
  return r;
}
TitoloHH_Old& RecTitoloHH_Old() { return RecordHH().RecTitoloHH_Old; }
SplitHH& RecSplitHH() { return RecordHH().RecSplitHH; }
i_d_d& RecAggID() { return RecordHH().RecAggID; }
std::string& FileHEXCorrente() { return RecordHH().FileHEXCorrente; }
std::string_view& ByteHEXCorrente() { return RecordHH().ByteHEXCorrente; }

// The get area points straight at the view's bytes, so those bytes must outlive the stream.
FlussoMemoria::Buffer::Buffer(std::string_view byte) {
  char* inizio = const_cast<char*>(byte.data());  // read only: the get area is never written
  setg(inizio, inizio, inizio + byte.size());
}

// Only input positioning is supported. The target is computed from the start, the current position
// or the end, and a target outside [0, size] fails without moving; for 100 bytes with the position
// at 40, seekoff(-50, cur) fails and seekoff(0, end) gives 100.
FlussoMemoria::Buffer::pos_type FlussoMemoria::Buffer::seekoff(off_type scarto, std::ios_base::seekdir da,
                                                               std::ios_base::openmode modo) {
  if (!(modo & std::ios_base::in)) return pos_type(off_type(-1));
  const off_type fine = egptr() - eback();
  off_type p = scarto;
  if (da == std::ios_base::cur) p += gptr() - eback();
  else if (da == std::ios_base::end) p += fine;
  if (p < 0 || p > fine) return pos_type(off_type(-1));
  setg(eback(), eback() + p, egptr());
  return pos_type(p);
}

FlussoMemoria::Buffer::pos_type FlussoMemoria::Buffer::seekpos(pos_type posizione, std::ios_base::openmode modo) {
  return seekoff(off_type(posizione), std::ios_base::beg, modo);
}

// std::istream is built without a buffer and pointed at buffer_ afterwards, because the base class
// is constructed before the members.
FlussoMemoria::FlussoMemoria(std::string_view byte) : std::istream(nullptr), buffer_(byte) { rdbuf(&buffer_); }
i_d_d& UltimoDat() { return RecordHH().UltimoDat; }
i_d_d& PrimoDat() { return RecordHH().PrimoDat; }
i_d_d& PrimoBlocco() { return RecordHH().PrimoBlocco; }
i_d_d& UltimoBlocco() { return RecordHH().UltimoBlocco; }

// Returns the smaller of the declared count and the whole bars left after the current position,
// then restores that position; with Conta 10 and 3.5 bars of bytes left, the result is 3.
int32_t BarreBlocco(std::istream& file) {
  int32_t conta = RecTitoloHH_Old().Conta;
  if (conta <= 0) return 0;
  std::istream::pos_type qui = file.tellg();
  if (qui == std::istream::pos_type(-1)) return 0;
  file.seekg(0, std::ios::end);
  std::istream::pos_type fine = file.tellg();
  file.seekg(qui);
  long long resto = static_cast<long long>(fine - qui);
  long long presenti = resto > 0 ? resto / static_cast<long long>(LunghezzaBarraHH) : 0;
  return static_cast<int32_t>(std::min<long long>(conta, presenti));
}

bool LeggiBarraHH(std::istream& file, i_d_d& r) {
  char b[LunghezzaBarraHH];
  if (!file.read(b, sizeof b)) {
    // After a short read the fail state is cleared so the stream can still be sought, and any
    // bytes partly read are discarded.
    file.clear();
    return false;
  }
  r = DecodificaIDDIEEE(std::string_view(b, sizeof b));
  return true;
}

// Drops the last two digits of the integer form; for example, 93045 becomes 93000.
float OraAlMinuto(float ora) {
  const long long n = InteroDataOra(ora);
  return static_cast<float>(n - n % 100);
}

// When every (Data, Ora) pair is strictly later than the one before, all indexes are kept in
// order. Otherwise only the last bar of each moment survives, in file order: the moments A, B, A,
// C keep indexes 1, 2 and 3.
std::vector<size_t> BarreDaTenere(size_t n, const std::function<i_d_d(size_t)>& barra) {
  std::vector<std::pair<float, float>> momenti(n);
  bool crescenti = true;
  for (size_t k = 0; k < n; ++k) {
    const i_d_d b = barra(k);
    momenti[k] = {b.Data, b.Ora};
    if (k > 0 && !(momenti[k] > momenti[k - 1])) crescenti = false;
  }
  std::vector<size_t> tenute;
  tenute.reserve(n);
  if (crescenti) {
    for (size_t k = 0; k < n; ++k) tenute.push_back(k);
    return tenute;
  }
  // From the last bar back, each moment kept the first time it is met; +0 stands for -0, which
  // compares equal to it.
  auto bit = [](float v) { return std::bit_cast<uint32_t>(v == 0 ? 0.0f : v); };
  // The key packs the Data bits into the high 32 bits and the Ora bits into the low 32 bits.
  std::unordered_set<uint64_t> visti;
  for (size_t k = n; k-- > 0;)
    if (visti.insert(static_cast<uint64_t>(bit(momenti[k].first)) << 32 | bit(momenti[k].second)).second)
      tenute.push_back(k);
  // The backward walk collected indexes from last to first, so reversing restores ascending file
  // order.
  std::reverse(tenute.begin(), tenute.end());
  return tenute;
}
