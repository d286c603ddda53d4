// The intraday text store. See the header.
#include "database/ID_Ascii.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "database/ID_Aggio.h"
#include "database/ID_Record.h"
#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

std::string Temporaneo(const std::string& percorso) { return percorso.substr(0, percorso.size() - 3) + "tmp"; }

void TogliTemporaneo(const std::string& percorso) {
  std::error_code ec;
  fs::remove(Temporaneo(percorso), ec);
}

// The text file rewritten whole with the bytes, through its temporary file renamed over it (the
// update file's journal told of both; a failure fails the file's transaction).
void Sostituisci(const std::string& percorso, std::string_view testo) {
  EsitoSistema esito = ScriviFileSostituendo(percorso, testo, Temporaneo(percorso));
  if (!esito) SollevaSistema(esito);
}

// The line of the bar, without its line end, appended to out: the date as yyyymmdd, the time as
// the hour and two-digit minutes, the four prices as the general text of the single (seven
// significant digits, "E" before an exponent) and the volume rounded, TAB between them. The
// text is made without passing through the locale, so "." is the only decimal point in it.
//
// The bars of a block share their date and, minute after minute, mostly their prices: the text of
// the last date and of a few recent prices is kept (by their bits, which alone decide the text)
// and copied instead of being made again.
class FormatoRighe {
 public:
  void Accoda(std::string& out, const i_d_d& r) {
    char b[256];
    char* p = b;
    const uint32_t bitData = std::bit_cast<uint32_t>(r.Data);
    if (!dataValida_ || bitData != bitData_) {
      char* q = data_;
      long long n = InteroDataOra(r.Data);
      const long long giorno = n % 100, mese = ((n - giorno) % 10000) / 100;
      q = std::to_chars(q, data_ + sizeof data_, (n - giorno - 100 * mese) / 10000 + 1900).ptr;
      q = DueCifre(q, mese);
      q = DueCifre(q, giorno);
      *q++ = '\t';
      lungData_ = static_cast<size_t>(q - data_);
      bitData_ = bitData, dataValida_ = true;
    }
    std::memcpy(p, data_, lungData_);
    p += lungData_;
    const long long n = InteroDataOra(r.Ora);
    const long long secondi = n % 100, minuti = ((n - secondi) % 10000) / 100;
    p = std::to_chars(p, b + 64, (n - secondi - 100 * minuti) / 10000).ptr;
    p = DueCifre(p, minuti);
    for (float v : {r.Apertura, r.Massimo, r.Minimo, r.Chiusura}) {
      *p++ = '\t';
      const Prezzo& t = TestoPrezzo(v);
      std::memcpy(p, t.testo, t.lunghezza);
      p += t.lunghezza;
    }
    *p++ = '\t';
    p = std::to_chars(p, b + sizeof b, std::llround(static_cast<double>(r.Volume))).ptr;
    out.append(b, p);
  }

 private:
  struct Prezzo {
    uint32_t bit = 0;
    bool valido = false;
    uint8_t lunghezza = 0;
    char testo[32];
  };
  static char* DueCifre(char* p, long long v) {
    char c[24];
    char* fine = std::to_chars(c, c + sizeof c, v).ptr;
    if (fine - c < 2) *p++ = '0';
    std::memcpy(p, c, static_cast<size_t>(fine - c));
    return p + (fine - c);
  }
  const Prezzo& TestoPrezzo(float v) {
    const uint32_t bit = std::bit_cast<uint32_t>(v);
    Prezzo& t = prezzi_[(bit * 0x9E3779B1u) >> 29];
    if (t.valido && t.bit == bit) return t;
    char* fine = std::to_chars(t.testo, t.testo + sizeof t.testo, v, std::chars_format::general, 7).ptr;
    for (char* c = t.testo; c < fine; ++c)
      if (*c == 'e') *c = 'E';
    t.lunghezza = static_cast<uint8_t>(fine - t.testo);
    t.bit = bit, t.valido = true;
    return t;
  }
  bool dataValida_ = false;
  uint32_t bitData_ = 0;
  size_t lungData_ = 0;
  char data_[32];
  Prezzo prezzi_[8];
};

void AccodaTesto(std::string& out, const i_d_d& r) { FormatoRighe().Accoda(out, r); }

// A number field as the lines of the store hold it: an optional "-", digits, optionally "." and
// digits, optionally an exponent; its value (read as a double, as StringToHex reads it). False
// for any other text, which StringToHex reads its own way.
bool NumeroSemplice(std::string_view t, double& v) {
  size_t i = t.size() && t[0] == '-' ? 1 : 0;
  auto cifre = [&] {
    size_t da = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > da;
  };
  if (!cifre()) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!cifre()) return false;
  }
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!cifre()) return false;
  }
  if (i != t.size()) return false;
  auto [fine, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc{} && fine == t.data() + t.size();
}

// The digits of the field as a number; False when it holds anything else or is empty.
bool Cifre(std::string_view t, double& v) {
  if (t.empty()) return false;
  v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// The bar of a line in the store's usual shape (seven fields, one TAB between them, no blanks, the
// numbers as NumeroSemplice takes them), exactly as StringToHex reads it; False for any other line.
bool LeggiRigaSemplice(std::string_view riga, i_d_d& r) {
  std::string_view c[7];
  size_t da = 0;
  for (int k = 0; k < 7; ++k) {
    size_t tab = riga.find('\t', da);
    if ((tab == std::string_view::npos) != (k == 6)) return false;
    c[k] = riga.substr(da, tab == std::string_view::npos ? std::string_view::npos : tab - da);
    da = tab + 1;
  }
  double anno, mese, giorno, ore = 0, minuti;
  if (c[0].size() != 8 || !Cifre(c[0].substr(0, 4), anno) || !Cifre(c[0].substr(4, 2), mese) ||
      !Cifre(c[0].substr(6, 2), giorno))
    return false;
  if (c[1].size() < 2 || c[1].size() > 6 || (c[1].size() > 2 && !Cifre(c[1].substr(0, c[1].size() - 2), ore)) ||
      !Cifre(c[1].substr(c[1].size() - 2), minuti))
    return false;
  double p[5];
  for (int k = 0; k < 5; ++k)
    if (!NumeroSemplice(c[k + 2], p[k])) return false;
  r = i_d_d{};
  r.Data = static_cast<float>(giorno + (10000 * (anno - 1900) + 100 * mese));
  r.Ora = static_cast<float>(ore * 10000 + minuti * 100);
  r.Apertura = static_cast<float>(p[0]);
  r.Massimo = static_cast<float>(p[1]);
  r.Minimo = static_cast<float>(p[2]);
  r.Chiusura = static_cast<float>(p[3]);
  r.Volume = static_cast<float>(p[4]);
  return true;
}

bool Cifra(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The date of the line of RigheCanoniche::Fine: yyyymmdd, year from 1900, and the TAB; the
// position after the TAB, or nullptr.
const char* DataCanonica(const char* p, float& data) {
  long long n = 0;
  for (int i = 0; i < 8; ++i, ++p) {
    if (!Cifra(*p)) return nullptr;
    n = n * 10 + (*p - '0');
  }
  if (*p++ != '\t' || n < 19000000) return nullptr;
  data = static_cast<float>(n - 19000000);
  return p;
}

// A price of the line of RigheCanoniche::Fine and its TAB, from p: the position after the TAB, or
// nullptr.
const char* PrezzoCanonico(const char* p) {
  if (*p == '-') ++p;
  const char* intera = p;
  while (Cifra(*p)) ++p;
  const long long cifreIntere = p - intera;
  if (cifreIntere == 0 || cifreIntere > 7 || (cifreIntere > 1 && intera[0] == '0')) return nullptr;
  // A whole number of at most seven digits has at most seven significant ones.
  if (*p == '\t') return p + 1;
  if (*p != '.') return nullptr;
  const bool zero = cifreIntere == 1 && intera[0] == '0';
  const char* decimali = ++p;
  if (zero) {
    while (*p == '0') ++p;
    if (p - decimali > 2) return nullptr;  // below 0.001
  }
  const char* inizio = p;
  while (Cifra(*p)) ++p;
  const long long significative = (zero ? 0 : cifreIntere) + (p - inizio);
  if (p == decimali || p[-1] == '0' || significative > 7 || *p != '\t') return nullptr;
  return p + 1;
}

// Whether the n bytes at p (1 to 8, with 8 readable) are those at q.
bool StessiByte(const char* p, const char* q, size_t n) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, q, 8);
  const uint64_t diversi = a ^ b;
  if constexpr (std::endian::native == std::endian::little)
    return n >= 8 ? diversi == 0 : (diversi & ((uint64_t{1} << (8 * n)) - 1)) == 0;
  else
    return n >= 8 ? diversi == 0 : (diversi >> (8 * (8 - n))) == 0;
}

// The rest of the line of RigheCanoniche::Fine, from the position after the date's TAB; the
// bytes end at fine.
const char* RestoCanonico(const char* p, const char* fine, float& ora) {
  // Time: the hour without leading zero (0 written as "0") and two minute digits.
  const char* t = p;
  while (Cifra(*p)) ++p;
  const long long lung = p - t;
  if (*p++ != '\t' || lung < 3 || lung > 4 || (lung == 4 && t[0] == '0')) return nullptr;
  const long long ore = lung == 3 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
  ora = static_cast<float>(ore * 10000 + ((t[lung - 2] - '0') * 10 + (t[lung - 1] - '0')) * 100);
  // Four prices, each followed by a TAB. The prices of a bar are often the same: a text (with its
  // TAB) equal to the one just taken is taken as it is.
  const char* prima = nullptr;
  size_t lunga = 0;
  for (int k = 0; k < 4; ++k) {
    if (prima && lunga <= 8 && fine - p >= 8 && StessiByte(p, prima, lunga)) {
      p += lunga;
      continue;
    }
    const char* dopo = PrezzoCanonico(p);
    if (!dopo) return nullptr;
    prima = p, lunga = static_cast<size_t>(dopo - p), p = dopo;
  }
  // Volume: a whole number, no leading zero, at most seven digits, never "-0".
  const bool meno = *p == '-';
  if (meno) ++p;
  const char* v = p;
  while (Cifra(*p)) ++p;
  const long long cifreVolume = p - v;
  if (cifreVolume == 0 || cifreVolume > 7 || (cifreVolume > 1 && v[0] == '0') || (meno && v[0] == '0' && cifreVolume == 1))
    return nullptr;
  if (*p != '\r' && *p != '\n' && *p != '\0') return nullptr;
  return p;
}

// The lines of one text (whose bytes end with a NUL, as a std::string's do, which stops every
// scan), taken one after the other.
class RigheCanoniche {
 public:
  explicit RigheCanoniche(std::string_view testo) : fine_(testo.data() + testo.size()) {}
  // Whether the line starting at p is already exactly what AccodaTesto writes for the bar it
  // holds, so that a rewrite can copy it as it stands: the end of its text (the CR or LF that
  // ends it, or the end of the bytes) when it is, with data and ora receiving its date and time;
  // nullptr when it is not. Decided from the text alone, for the shape the store writes: a date
  // of a year from 1900, a time of at most two hour digits, prices of at most seven significant
  // digits from 0.001 up to below 10,000,000 in plain notation without trailing zeros, or 0
  // (every such number comes back unchanged from the single precision value nearest to it,
  // written with seven significant digits; below 0.001 some do not), and a volume of at most
  // seven digits. Any other line is read and written again by the general conversions.
  //
  // The lines of a day share their date: its text (with the TAB) is compared with the last one
  // read, and only a different one is read again.
  const char* Fine(const char* p, float& data, float& ora) {
    const bool intera = fine_ - p >= 9;
    if (intera && noto_ && std::memcmp(p, data_, 9) == 0) {
      data = valore_;
      return RestoCanonico(p + 9, fine_, ora);
    }
    const char* dopo = DataCanonica(p, data);
    if (!dopo) return nullptr;
    if (intera) {
      std::memcpy(data_, p, 9);
      valore_ = data, noto_ = true;
    }
    return RestoCanonico(dopo, fine_, ora);
  }

 private:
  const char* fine_;
  char data_[9] = {};
  float valore_ = 0;
  bool noto_ = false;
};

// The bar of a line: the usual shape read directly, any other through StringToHex (which raises
// 8765 for a line it cannot read).
i_d_d LeggiRigaTesto(std::string_view riga) {
  i_d_d r;
  if (LeggiRigaSemplice(riga, r)) return r;
  return StringToHex(std::string(riga));
}

bool LeggiRiga(std::istream& f, std::string& riga) {
  if (!std::getline(f, riga)) return false;
  if (!riga.empty() && riga.back() == '\r') riga.pop_back();
  return true;
}

// The block's bars (IEEE) from the update file's position, cut to those present, as the store's
// lines take them: at the minute, one bar a minute, the later of a minute's bars (BarreDaTenere).
std::vector<i_d_d> LeggiBlocco(std::istream& file) {
  const int32_t barre = BarreBlocco(file);
  std::vector<i_d_d> b;
  b.reserve(static_cast<size_t>(barre));
  // One read for the whole block; the bars are decoded from it.
  std::string byte(LunghezzaBarraHH * static_cast<size_t>(barre), '\0');
  file.read(byte.data(), static_cast<std::streamsize>(byte.size()));
  const size_t lette = static_cast<size_t>(file.gcount()) / LunghezzaBarraHH;
  if (!file) file.clear();
  for (size_t k = 0; k < lette; ++k)
    b.push_back(DecodificaBarraHH(std::string_view(byte).substr(k * LunghezzaBarraHH, LunghezzaBarraHH)));
  if (!b.empty()) RecAggID() = b.back();
  for (i_d_d& r : b) r.Ora = OraAlMinuto(r.Ora);
  const std::vector<size_t> tenute = BarreDaTenere(b.size(), [&](size_t k) { return b[k]; });
  if (tenute.size() == b.size()) return b;
  std::vector<i_d_d> daPorre;
  daPorre.reserve(tenute.size());
  for (size_t k : tenute) daPorre.push_back(b[k]);
  return daPorre;
}

bool Prima(const i_d_d& a, const i_d_d& b) { return DopoID(b, a); }

// An open text file of the store, read by offset; closed when it goes.
class TestoAperto {
 public:
  // Opens the file for reading (and writing when scrittura); False when it is not there.
  bool Apri(const std::string& percorso, bool scrittura) {
    percorso_ = percorso;
    fd_ = ::open(percorso.c_str(), (scrittura ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ENOENT) return false;
      throw std::system_error(errno, std::generic_category(), "apertura di " + percorso);
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw std::system_error(errno, std::generic_category(), "lunghezza di " + percorso);
    lunghezza_ = static_cast<long long>(st.st_size);
    return true;
  }
  ~TestoAperto() { Chiudi(); }
  void Chiudi() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  long long Lunghezza() const { return lunghezza_; }
  // The bytes from da (at most quanti, fewer at the end of the file). The file's last 4 KiB are
  // read once, at the first read that falls inside them, and kept: the decisions of the store
  // look at the end of a file again and again.
  std::string Leggi(long long da, long long quanti) const {
    quanti = std::max(0LL, std::min(quanti, lunghezza_ - da));
    const long long inizioCoda = std::max(0LL, lunghezza_ - Coda);
    if (da >= inizioCoda) {
      if (!codaLetta_) {
        coda_ = LeggiDalFile(inizioCoda, lunghezza_ - inizioCoda);
        codaLetta_ = true;
      }
      return coda_.substr(static_cast<size_t>(da - inizioCoda), static_cast<size_t>(quanti));
    }
    return LeggiDalFile(da, quanti);
  }
  // The position after the last LF before fine (0 when there is none), reading back a chunk at a time
  // (the first chunk within the kept last bytes when fine falls among them).
  long long DopoUltimoLF(long long fine) const {
    constexpr long long passo = Coda;
    while (fine > 0) {
      long long da = std::max(0LL, fine - passo);
      if (fine > lunghezza_ - Coda) da = std::max(da, lunghezza_ - Coda);
      const std::string b = Leggi(da, fine - da);
      const size_t lf = b.rfind('\n');
      if (lf != std::string::npos) return da + static_cast<long long>(lf) + 1;
      fine = da;
    }
    return 0;
  }
  // Writes the bytes at the end of the file (the update file's journal told first).
  bool Accoda(std::string_view byte) {
    const EsitoSistema esito = AccodaAlDescrittore(fd_, percorso_, static_cast<uint64_t>(lunghezza_), byte);
    codaLetta_ = false;
    if (!esito) {
      // What reached the file before the failure is asked of it.
      struct stat st;
      if (::fstat(fd_, &st) == 0) lunghezza_ = static_cast<long long>(st.st_size);
      return false;
    }
    lunghezza_ += static_cast<long long>(byte.size());
    return true;
  }
  void Tronca(long long n) {
    if (EsitoSistema g = GiornalePrimaDiScrivere(fd_, percorso_, static_cast<uint64_t>(n),
                                                 static_cast<uint64_t>(std::max(0LL, lunghezza_ - n)));
        !g)
      throw std::system_error(g.codice, std::generic_category(), "troncamento");
    if (::ftruncate(fd_, static_cast<off_t>(n)) != 0) {
      const int e = errno;
      GiornaleFallisci(percorso_, DaErrno(e));
      throw std::system_error(e, std::generic_category(), "troncamento");
    }
    lunghezza_ = n;
    codaLetta_ = false;
  }

 private:
  static constexpr long long Coda = 4096;
  std::string LeggiDalFile(long long da, long long quanti) const {
    std::string b(static_cast<size_t>(quanti), '\0');
    size_t fatto = 0;
    while (fatto < b.size()) {
      ssize_t n = ::pread(fd_, b.data() + fatto, b.size() - fatto, static_cast<off_t>(da) + static_cast<off_t>(fatto));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("lettura");
      fatto += static_cast<size_t>(n);
    }
    return b;
  }
  int fd_ = -1;
  std::string percorso_;
  long long lunghezza_ = 0;
  mutable std::string coda_;
  mutable bool codaLetta_ = false;
};

// Every line of the store ends with CR LF; a last line without its line end was cut by a run
// that ended while appending. It is removed before the block is placed (the update file, kept
// after such a run, brings its bar again).
void TogliRigaTroncata(TestoAperto& f, const std::string& percorso) {
  const long long n = f.Lunghezza();
  if (n <= 0 || f.Leggi(n - 1, 1) == "\n") return;
  const long long da = f.DopoUltimoLF(n);
  try {
    f.Tronca(da);
  } catch (const std::system_error& e) {
    throw fs::filesystem_error("riga troncata", percorso, e.code());
  }
  ScriviLog("ElaboraDatiAscii: tolta l'ultima riga di " + percorso + ", troncata (" + std::to_string(n - da) +
            " byte senza fine riga)");
}

// The last line of the open file (the line ends that close the file passed over).
std::string UltimaRiga(const TestoAperto& f) {
  long long fine = f.Lunghezza();
  for (;;) {
    if (fine == 0) return "";
    const char c = f.Leggi(fine - 1, 1)[0];
    if (c != '\n' && c != '\r') break;
    --fine;
  }
  const long long inizio = f.DopoUltimoLF(fine);
  return f.Leggi(inizio, fine - inizio);
}

// The first line of the open file, without its line end.
std::string PrimaRiga(const TestoAperto& f) {
  constexpr long long passo = 4096;
  std::string riga;
  for (long long da = 0; da < f.Lunghezza(); da += passo) {
    const std::string b = f.Leggi(da, passo);
    const size_t lf = b.find('\n');
    riga += b.substr(0, lf);
    if (lf != std::string::npos) break;
  }
  if (!riga.empty() && riga.back() == '\r') riga.pop_back();
  return riga;
}

// The bars of the placement decision read from the text file, each under its reader's name
// should it fail.
i_d_d UltimoDelFile(const TestoAperto& f, const std::string& percorso) {
  try {
    return LeggiRigaTesto(UltimaRiga(f));
  } catch (...) {
    GestioneErrore("LeggiUltimoDaAscii");
    Solleva(8765, "LeggiUltimoDaAscii", "Impossibile leggere l'ultimo dato dal file " + percorso);
  }
}
i_d_d PrimoDelFile(const TestoAperto& f, const std::string& percorso) {
  try {
    return LeggiRigaTesto(PrimaRiga(f));
  } catch (...) {
    GestioneErrore("LeggiPrimoDaAscii");
    Solleva(8765, "LeggiPrimoDaAscii", "Impossibile leggere il primo dato dal file " + percorso);
  }
}

// The lines of the bars, each with its CR LF.
std::string Righe(const std::vector<i_d_d>& barre) {
  std::string testo;
  testo.reserve(barre.size() * 56);
  FormatoRighe formato;
  for (const i_d_d& r : barre) {
    formato.Accoda(testo, r);
    testo += "\r\n";
  }
  return testo;
}

}  // namespace

std::optional<std::string> PercorsoAscii(const std::string& cartella, const std::string& nome) {
  std::string n = Spazi(nome);
  std::string motivo = "nome vuoto o con separatori";
  std::optional<std::string> p;
  if (!n.empty() && n.find('/') == std::string::npos && n.find('\\') == std::string::npos && n != "." && n != "..") {
    std::string base = cartella;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    p = PercorsoConfinato(base, n + ".txt", &motivo);
  }
  if (!p) ScriviLog("Nome di titolo rifiutato come file ASCII: [" + n + "] (" + motivo + ")");
  return p;
}

std::string HexToString(const i_d_d& r) {
  try {
    std::string s;
    AccodaTesto(s, r);
    return s;
  } catch (...) {
    GestioneErrore("HexToString");
    Solleva(8765, "HexToString", "Impossibile convertire un i_d_d in stringa");
  }
}

std::string NormalizzaSpazi(const std::string& testo) {
  std::string s = testo;
  for (int passo = 0; passo < 4; ++passo) {
    std::string t;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
        t += ' ';
        ++i;
      } else {
        t += s[i];
      }
    }
    s = t;
  }
  for (char& c : s)
    if (c == ' ') c = '\t';
  return s;
}

i_d_d StringToHex(const std::string& riga) {
  try {
    std::vector<std::string> campi = DividiCampi(riga, '\t');
    if (campi.size() != 7) campi = DividiCampi(NormalizzaSpazi(riga), '\t');
    if (campi.size() < 7) throw std::runtime_error("campi mancanti");
    i_d_d r;
    r.Data = DataMSDaAAAAMMGG(campi[0]);
    r.Ora = OraMSDaTesto(campi[1]);
    r.Apertura = static_cast<float>(ValoreTesto(campi[2]));
    r.Massimo = static_cast<float>(ValoreTesto(campi[3]));
    r.Minimo = static_cast<float>(ValoreTesto(campi[4]));
    r.Chiusura = static_cast<float>(ValoreTesto(campi[5]));
    std::string v = campi[6];
    auto bianco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!v.empty() && bianco(v.back())) v.pop_back();
    size_t i = 0;
    while (i < v.size() && bianco(v[i])) ++i;
    v = v.substr(i);
    for (char& c : v)
      if (c == ',') c = '.';
    double volume = 0;
    auto [fine, ec] = std::from_chars(v.data(), v.data() + v.size(), volume);
    if (v.empty() || ec != std::errc{} || fine != v.data() + v.size()) throw std::runtime_error("volume");
    r.Volume = static_cast<float>(volume);
    return r;
  } catch (...) {
    GestioneErrore("StringToHex");
    Solleva(8765, "StringToHex", "Impossibile convertire la stringa [" + riga + "]");
  }
}

i_d_d LeggiUltimoDaAscii(const std::string& percorso) {
  TestoAperto f;
  try {
    if (!f.Apri(percorso, false)) throw std::runtime_error("apertura");
  } catch (...) {
    GestioneErrore("LeggiUltimoDaAscii");
    Solleva(8765, "LeggiUltimoDaAscii", "Impossibile leggere l'ultimo dato dal file " + percorso);
  }
  return UltimoDelFile(f, percorso);
}

i_d_d LeggiPrimoDaAscii(const std::string& percorso) {
  TestoAperto f;
  try {
    if (!f.Apri(percorso, false)) throw std::runtime_error("apertura");
  } catch (...) {
    GestioneErrore("LeggiPrimoDaAscii");
    Solleva(8765, "LeggiPrimoDaAscii", "Impossibile leggere il primo dato dal file " + percorso);
  }
  return PrimoDelFile(f, percorso);
}

namespace {

// The bar at byte da of the stream, which is then put back at its position; False when it cannot
// be read there.
bool BarraDelFlusso(std::istream& file, long long da, i_d_d& r) {
  const std::istream::pos_type qui = file.tellg();
  char b[LunghezzaBarraHH];
  const bool letta = da >= 0 && file.seekg(da) && file.read(b, sizeof b);
  file.clear();
  file.seekg(qui);
  if (letta) r = DecodificaBarraHH(std::string_view(b, sizeof b));
  return letta && file.good();
}

// The placement mode of the block against the open text file, which holds at least one line.
int32_t Modo(std::istream& file, const TestoAperto& f, const std::string& percorso) {
  try {
    UltimoDat() = UltimoDelFile(f, percorso);
    PrimoDat() = PrimoDelFile(f, percorso);
    const long long p = static_cast<long long>(file.tellg());
    const int32_t barre = BarreBlocco(file);
    // The block's first and last bar: from the update file's bytes when they are held, else
    // from the stream itself, which is left where it was; through the update file's path only
    // when the stream cannot give them.
    i_d_d primo, ultimo;
    if (!ByteHEXCorrente().empty() || !BarraDelFlusso(file, p, primo) ||
        !BarraDelFlusso(file, p + static_cast<long long>(LunghezzaBarraHH) * (barre - 1), ultimo)) {
      file.clear();
      file.seekg(p);
      primo = LeggiPrimoFilex(p);
      ultimo = LeggiUltimoFilex(p, barre);
    }
    // Compared at the minute, as the lines hold them.
    primo.Ora = OraAlMinuto(primo.Ora);
    ultimo.Ora = OraAlMinuto(ultimo.Ora);
    PrimoBlocco() = primo;
    UltimoBlocco() = ultimo;
    if (DopoID(PrimoBlocco(), UltimoDat())) return 1;
    if (Prima(UltimoBlocco(), PrimoDat())) return 3;
    return 4;
  } catch (...) {
    GestioneErrore("RicercaAggAscii");
    Solleva(8765, "RicercaAggAscii", "Impossibile definire come aggiornare il file " + percorso);
  }
}

}  // namespace

int32_t RicercaAggAscii(std::istream& file, const std::string& percorso) {
  TestoAperto f;
  try {
    // A missing or empty file takes the block by an append.
    if (!f.Apri(percorso, false) || f.Lunghezza() == 0) return 2;
  } catch (...) {
    GestioneErrore("RicercaAggAscii");
    Solleva(8765, "RicercaAggAscii", "Impossibile definire come aggiornare il file " + percorso);
  }
  return Modo(file, f, percorso);
}

namespace {

// The block's lines appended to the text file: through the file already open when there is one,
// else by an append that makes the file when it is missing.
int32_t AccodaBlocco(std::istream& file, const std::string& percorso, TestoAperto* aperto) {
  try {
    std::vector<i_d_d> blocco = LeggiBlocco(file);
    const std::string righe = Righe(blocco);
    const bool scritto = aperto ? aperto->Accoda(righe) : static_cast<bool>(AccodaAlFile(percorso, righe));
    if (!scritto) throw std::runtime_error("scrittura");
    return static_cast<int32_t>(blocco.size());
  } catch (...) {
    GestioneErrore("RecAppendAscii");
    Solleva(8765, "RecAppendAscii", "Impossibile accodare i dati al file " + percorso);
  }
}

}  // namespace

int32_t RecAppendAscii(std::istream& file, const std::string& percorso) { return AccodaBlocco(file, percorso, nullptr); }

int32_t RecIntestaAsc(std::istream& file, const std::string& percorso) {
  try {
    TogliTemporaneo(percorso);
    std::vector<i_d_d> blocco = LeggiBlocco(file);
    EsitoSistema esito;
    auto vecchio = LeggiFileIntero(percorso, &esito);
    if (!vecchio) throw std::runtime_error("apertura");
    // The block's lines, then the old file byte for byte, replacing it by one rename.
    std::string testo = Righe(blocco);
    testo += *vecchio;
    esito = ScriviFileSostituendo(percorso, testo, Temporaneo(percorso));
    if (!esito) SollevaSistema(esito);
    return static_cast<int32_t>(blocco.size());
  } catch (...) {
    GestioneErrore("RecIntestaAsc");
    Solleva(8765, "RecIntestaAsc", "Impossibile inserire dati in testa al file " + percorso);
  }
}

int32_t RecInmezzoAsc(std::istream& file, const std::string& percorso) {
  try {
    TogliTemporaneo(percorso);
    std::vector<i_d_d> blocco = LeggiBlocco(file);
    const std::string stato = Finestra().TestoStato();
    int32_t passi = 0, punti = 0, verso = 1, righe = 0;
    EsitoSistema esito;
    auto letto = LeggiFileIntero(percorso, &esito);
    if (!letto) throw std::runtime_error("apertura");
    const std::string_view vecchio = *letto;
    RigheCanoniche canoniche(vecchio);
    // The old lines one after the other: a line ends at LF (a CR before it is not part of it);
    // what follows the last LF is a line when it is not empty.
    size_t pos = 0;
    auto prossimaRiga = [&](std::string_view& riga) {
      if (pos >= vecchio.size()) return false;
      size_t lf = vecchio.find('\n', pos);
      size_t fine = lf == std::string_view::npos ? vecchio.size() : lf;
      riga = vecchio.substr(pos, fine - pos);
      pos = lf == std::string_view::npos ? vecchio.size() : lf + 1;
      if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
      return true;
    };
    // The new file in pieces: runs of old lines copied as they stand (each already in the store's
    // own format and ended by CR LF) and the text of the other lines, written by one call.
    struct Pezzo {
      bool nuovo;       // in testo, else in vecchio
      size_t da, quanti;
    };
    std::vector<Pezzo> pezzi;
    std::string testo;
    testo.reserve(blocco.size() * 56);
    auto aggiungi = [&](bool nuovo, size_t da, size_t quanti) {
      if (!pezzi.empty() && pezzi.back().nuovo == nuovo && pezzi.back().da + pezzi.back().quanti == da)
        pezzi.back().quanti += quanti;
      else
        pezzi.push_back(Pezzo{nuovo, da, quanti});
    };
    FormatoRighe formato;
    auto scriviTesto = [&](const i_d_d& r) {
      const size_t da = testo.size();
      formato.Accoda(testo, r);
      testo += "\r\n";
      aggiungi(true, da, testo.size() - da);
    };
    i_d_d vecchia;
    std::string_view rigaVecchia;
    bool haVecchia = false, fineVecchio = false, copiaVecchia = false, conCRLF = false;
    size_t k = 0;
    const bool& inCorso = Stato().AggiornamentoInCorso;
    // One step more: the progress moves every 2,001 steps, yielding to the message loop.
    auto avanza = [&] {
      ++righe;
      if (++passi <= 2000) return;
      passi = 0;
      punti += verso;
      ScriviStato(std::string(static_cast<size_t>(std::max(punti, 0)), '.') + stato);
      if (punti <= 0 || punti > 50) verso = -verso;
      Cedi();
    };
    auto prima = [](const i_d_d& a, const i_d_d& b) { return a.Data < b.Data || (a.Data == b.Data && a.Ora < b.Ora); };
    for (;;) {
      if (!haVecchia && !fineVecchio) {
        // A line already in the store's own format is copied; only its date and time count.
        const char* const inizio = vecchio.data() + pos;
        const char* const tutto = vecchio.data() + vecchio.size();
        const char* fine = pos < vecchio.size() ? canoniche.Fine(inizio, vecchia.Data, vecchia.Ora) : nullptr;
        if (fine && (*fine == '\n' || (*fine == '\r' && fine[1] == '\n') || fine == tutto)) {
          copiaVecchia = true;
          conCRLF = *fine == '\r';
          rigaVecchia = std::string_view(inizio, static_cast<size_t>(fine - inizio));
          pos += rigaVecchia.size() + (conCRLF ? 2 : *fine == '\n' ? 1 : 0);
          haVecchia = true;
        } else if (prossimaRiga(rigaVecchia)) {
          copiaVecchia = false;
          vecchia = LeggiRigaTesto(rigaVecchia);
          haVecchia = true;
        } else {
          fineVecchio = true;
        }
      }
      if (!haVecchia && k >= blocco.size()) break;
      if (!inCorso) {
        // Stopped: the text file stays as it was.
        return righe;
      }
      bool vecchiaPresa = false;
      if (k >= blocco.size()) vecchiaPresa = true, haVecchia = false;
      else if (!haVecchia || prima(blocco[k], vecchia)) scriviTesto(blocco[k++]);
      else if (prima(vecchia, blocco[k])) vecchiaPresa = true, haVecchia = false;
      else scriviTesto(blocco[k++]), haVecchia = false;  // same date and time: the block's bar wins
      // Every line is written in the store's own format, the old ones too.
      if (vecchiaPresa) {
        const size_t da = static_cast<size_t>(rigaVecchia.data() - vecchio.data());
        if (copiaVecchia) {
          aggiungi(false, da, rigaVecchia.size() + (conCRLF ? 2 : 0));
          if (!conCRLF) {
            const size_t t = testo.size();
            testo += "\r\n";
            aggiungi(true, t, 2);
          }
        } else {
          scriviTesto(vecchia);
        }
      }
      avanza();
      if (vecchiaPresa && copiaVecchia && conCRLF) {
        // The old lines that follow in the store's own format and come before the block's next
        // bar join the same piece, a step each; the first one that does not stays pending.
        const size_t inizioRun = pos;
        size_t fineRun = pos;
        while (pos < vecchio.size()) {
          float d, o;
          const char* const r = vecchio.data() + pos;
          const char* const e = canoniche.Fine(r, d, o);
          if (!e || e[0] != '\r' || e[1] != '\n') break;
          const size_t dopo = static_cast<size_t>(e + 2 - vecchio.data());
          if (k < blocco.size() && !(d < blocco[k].Data || (d == blocco[k].Data && o < blocco[k].Ora))) {
            vecchia.Data = d, vecchia.Ora = o;
            rigaVecchia = std::string_view(r, static_cast<size_t>(e - r));
            copiaVecchia = conCRLF = haVecchia = true;
            pos = dopo;
            break;
          }
          if (!inCorso) return righe;  // stopped before this step
          pos = fineRun = dopo;
          avanza();
        }
        aggiungi(false, inizioRun, fineRun - inizioRun);
      }
    }
    std::vector<std::string_view> viste;
    viste.reserve(pezzi.size());
    for (const Pezzo& p : pezzi)
      viste.push_back(p.nuovo ? std::string_view(testo).substr(p.da, p.quanti) : vecchio.substr(p.da, p.quanti));
    esito = ScriviFileSostituendo(percorso, viste, Temporaneo(percorso));
    if (!esito) SollevaSistema(esito);
    return righe;
  } catch (...) {
    TogliTemporaneo(percorso);
    GestioneErrore("RecInmezzoAsc");
    Solleva(8765, "RecInmezzoAsc", "Impossibile inserire dati in mezzo al file " + percorso);
  }
}

namespace {

int32_t Elabora(std::istream& file, const std::string& percorso, const std::string& nome) {
  const int32_t dichiarate = std::max(RecTitoloHH_Old().Conta, 0);
  const int32_t barre = BarreBlocco(file);
  if (barre < dichiarate)
    ScriviLog("ElaboraDatiAscii: il blocco di " + Spazi(nome) + " dichiara " + std::to_string(dichiarate) +
              " barre, il file ne contiene " + std::to_string(barre));
  if (barre == 0) return 0;
  // One opening of the text file for its cut last line, for both bars of the decision and for
  // an append.
  TestoAperto f;
  int32_t modo = 2;
  const bool aperto = f.Apri(percorso, true);
  if (aperto) {
    TogliRigaTroncata(f, percorso);
    if (f.Lunghezza() > 0) modo = Modo(file, f, percorso);
  }
  switch (modo) {
    case 1:
    case 2: return AccodaBlocco(file, percorso, aperto ? &f : nullptr);
    case 3: f.Chiudi(); return RecIntestaAsc(file, percorso);
    default: f.Chiudi(); return RecInmezzoAsc(file, percorso);
  }
}

}  // namespace

int32_t ElaboraDatiAscii(std::istream& file, const std::string& cartella, const std::string& nome) {
  try {
    auto percorso = PercorsoAscii(cartella, nome);
    if (!percorso) throw Errore(8765, "ElaboraDatiAscii", "Nome di titolo non valido come file: " + Spazi(nome));
    return Elabora(file, *percorso, nome);
  } catch (...) {
    GestioneErrore("ElaboraDatiAscii");
    return -1;
  }
}

int32_t ElaboraDatiAsciiIn(std::istream& file, const std::string& percorso, const std::string& nome) {
  try {
    return Elabora(file, percorso, nome);
  } catch (...) {
    GestioneErrore("ElaboraDatiAscii");
    return -1;
  }
}

int32_t ASCII_Split(const std::string& percorso) {
  try {
    TogliTemporaneo(percorso);
    const SplitHH& s = RecSplitHH();
    const float D = static_cast<float>(s.Data);
    i_d_d rif;
    bool trovato = false;
    {
      std::ifstream f(percorso, std::ios::binary);
      if (!f) throw std::runtime_error("apertura");
      std::string riga;
      while (LeggiRiga(f, riga)) {
        i_d_d r = StringToHex(riga);
        if (r.Data > D) break;
        rif = r, trovato = true;
      }
    }
    if (!trovato || rif.Data != D || rif.Chiusura == s.Chiusura) return -1;
    int32_t adattate = 0;
    std::string testo;
    {
      std::ifstream f(percorso, std::ios::binary);
      std::string riga;
      while (LeggiRiga(f, riga)) {
        i_d_d r = StringToHex(riga);
        if (r.Data <= D) {
          r.Apertura = Arrotonda(r.Apertura * s.Fattore, 4);
          r.Massimo = Arrotonda(r.Massimo * s.Fattore, 4);
          r.Minimo = Arrotonda(r.Minimo * s.Fattore, 4);
          r.Chiusura = Arrotonda(r.Chiusura * s.Fattore, 4);
          r.Volume = Arrotonda(r.Volume / s.Fattore, 0);
          if (r.Data == D && r.Ora == rif.Ora) r.Chiusura = s.Chiusura;
          ++adattate;
        }
        testo += HexToString(r);
        testo += "\r\n";
      }
    }
    Sostituisci(percorso, testo);
    return adattate;
  } catch (...) {
    GestioneErrore("ASCII_Split");
    Solleva(8765, "ASCII_Split", "Impossibile eseguire lo split sul file " + percorso);
  }
}

int32_t ASCII_Togli(const std::string& percorso, int32_t data) {
  try {
    TogliTemporaneo(percorso);
    const float D = static_cast<float>(data);
    int32_t tolte = 0, lette = 0;
    std::string testo;
    {
      std::ifstream f(percorso, std::ios::binary);
      if (!f) throw std::runtime_error("apertura");
      std::string riga;
      while (std::getline(f, riga)) {
        if (++lette % 5001 == 0) Cedi();
        std::string senzaCR = riga;
        if (!senzaCR.empty() && senzaCR.back() == '\r') senzaCR.pop_back();
        if (StringToHex(senzaCR).Data == D) {
          ++tolte;
          continue;
        }
        testo += riga;
        if (!f.eof()) testo += "\n";
      }
    }
    if (tolte == 0) return 0;
    Sostituisci(percorso, testo);
    return tolte;
  } catch (...) {
    GestioneErrore("ASCII_Togli");
    Solleva(8765, "ASCII_Togli",
            "Imossibile eliminare i dati ASCII del giorno " + DataBreve(static_cast<float>(data)) + " per " +
                Spazi(percorso));
  }
}
