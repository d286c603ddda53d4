#include "platform/GiornaleFormato.h"

#include <array>
#include <bit>

namespace giornale {

namespace {

// Appends fields to a payload.
struct Scrittore {
  std::string& s;
  void Numero(uint64_t v, int byte) {
    for (int i = 0; i < byte; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void U8(uint8_t v) { Numero(v, 1); }
  void U32(uint32_t v) { Numero(v, 4); }
  void U64(uint64_t v) { Numero(v, 8); }
  void Segno(bool v) { Numero(v, 1); }
  void Testo(std::string_view t) {
    U32(static_cast<uint32_t>(t.size()));
    s.append(t);
  }
  void Testi(const std::vector<std::string>& v) {
    U32(static_cast<uint32_t>(v.size()));
    for (const auto& t : v) Testo(t);
  }
};

// Reads the fields of a payload; any read past its end leaves ok false.
struct Lettore {
  std::string_view d;
  size_t p = 0;
  bool ok = true;
  bool Prendi(size_t n) {
    if (!ok || d.size() - p < n) return ok = false;
    return true;
  }
  uint64_t Numero(int byte) {
    if (!Prendi(static_cast<size_t>(byte))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < byte; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(d[p + i])) << (8 * i);
    p += static_cast<size_t>(byte);
    return v;
  }
  void U8(uint8_t& v) { v = static_cast<uint8_t>(Numero(1)); }
  void U32(uint32_t& v) { v = static_cast<uint32_t>(Numero(4)); }
  void U64(uint64_t& v) { v = Numero(8); }
  void Segno(bool& v) { v = Numero(1) != 0; }
  void Testo(std::string& t) {
    uint32_t n = 0;
    U32(n);
    if (!Prendi(n)) return;
    t.assign(d.substr(p, n));
    p += n;
  }
  void Testi(std::vector<std::string>& v) {
    uint32_t n = 0;
    U32(n);
    for (uint32_t i = 0; i < n && ok; ++i) Testo(v.emplace_back());
  }
  bool Finito() const { return ok && p == d.size(); }
};

// Appends to s a frame whose payload scrivi appends: its length and CRC are filled in after.
template <class F>
void Incornicia(std::string& s, F&& scrivi) {
  const size_t inizio = s.size();
  s.append(8, '\0');
  Scrittore w{s};
  scrivi(w);
  const std::string_view contenuto = std::string_view(s).substr(inizio + 8);
  std::string testa;
  Scrittore t{testa};
  t.U32(static_cast<uint32_t>(contenuto.size()));
  t.U32(Crc32(contenuto));
  s.replace(inizio, 8, testa);
}

// The fields of each kind of record, in their order, for writing (A a Scrittore, R const) and for
// reading (a Lettore); false for an unknown kind.
template <class A, class R>
bool Campi(A& a, R& r) {
  switch (r.tipo) {
    case 'L': a.Testo(r.percorso), a.Segno(r.segno), a.U64(r.numero), a.U64(r.inode); return true;
    case 'B': a.Testo(r.percorso), a.U64(r.numero), a.U64(r.inode), a.Testo(r.byte); return true;
    case 'E': a.Testo(r.percorso), a.Segno(r.segno), a.U64(r.inode), a.Testi(r.nomi); return true;
    case 'R': a.Testo(r.percorso), a.Testo(r.altro), a.U64(r.inode); return true;
    case 'P': a.Testo(r.percorso); return true;
    case 'C': a.U8(r.azione), a.Testo(r.percorso), a.Testo(r.altro); return true;
    case 'U': a.U64(r.giro), a.U64(r.numero); return true;
    case 'Z': a.Testo(r.byte); return true;
  }
  return false;
}

bool Decodifica(std::string_view contenuto, Record& r) {
  Lettore l{contenuto};
  uint8_t tipo = 0;
  l.U8(tipo);
  r.tipo = static_cast<char>(tipo);
  return Campi(l, r) && l.Finito() && r.azione <= AzioneRinomina &&
         (r.tipo == 'C' || r.tipo == 'U' || !r.percorso.empty());
}

uint32_t U32A(std::string_view d, size_t p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(d[p + i])) << (8 * i);
  return v;
}

// The frame at p: whole (false: the file ends inside it) and, when whole, whether its CRC holds.
struct Cornice {
  bool intera = false, valida = false;
  std::string_view contenuto;
};
Cornice CorniceA(const std::string& d, size_t p) {
  Cornice c;
  if (d.size() - p < 8) return c;
  const uint32_t n = U32A(d, p);
  if (d.size() - p - 8 < n) return c;
  c.intera = true;
  c.contenuto = std::string_view(d).substr(p + 8, n);
  c.valida = Crc32(c.contenuto) == U32A(d, p + 4);
  return c;
}

// The mark every frame after the header of the journal whose header is t begins with, from
// version 3: drawn from its token, random.
uint32_t Marchio(const Testata& t) { return t.versione >= 3 ? Crc32(t.gettone) : 0; }

// How the frames after the header of the journal being read are made: its version and, from
// version 3, its mark.
struct Formato {
  uint32_t versione = kVersione;
  uint32_t marchio = 0;
  bool qualunque = false;  // any mark (a journal whose header cannot be read)
};

// The payload of a frame of this journal without its mark: false when the frame carries none, or
// another journal's.
bool SenzaMarchio(std::string_view& contenuto, const Formato& f) {
  if (f.versione < 3) return true;
  if (contenuto.size() < 4 || (!f.qualunque && U32A(contenuto, 0) != f.marchio)) return false;
  contenuto.remove_prefix(4);
  return true;
}

// Whether the frame is a whole, valid frame of this journal holding a record, which r gets (a
// filler only from version 3).
bool Nostra(const Cornice& c, const Formato& f, Record& r) {
  std::string_view contenuto = c.contenuto;
  return c.intera && c.valida && SenzaMarchio(contenuto, f) && Decodifica(contenuto, r) &&
         (f.versione >= 3 || r.tipo != 'Z');
}

// Whether the frame is whole and valid by its own check, holds more than a mark, and carries
// another journal's mark (or none: the previous version's): a frame that an earlier journal left
// in the clusters this one was given (version 3). An empty frame of zeros is none.
bool Altrui(const Cornice& c, const Formato& f) {
  std::string_view contenuto = c.contenuto;
  return f.versione >= 3 && c.intera && c.valida && contenuto.size() > 4 && !SenzaMarchio(contenuto, f);
}

// Whether a whole, valid record frame of this journal starts anywhere from da on (before fino): the
// mark of damage inside the journal rather than a tail cut by a crash, after which nothing was ever
// synced. A filler is no record.
bool CorniceValidaDa(const std::string& d, size_t da, const Formato& f, size_t fino = SIZE_MAX) {
  static constexpr std::string_view tipi = "LBERPCU";
  const size_t tipo = f.versione >= 3 ? 12 : 8;  // where the kind lies from the frame's start
  for (size_t q = da; q + tipo + 1 <= d.size() && q < fino; ++q) {
    const uint32_t n = U32A(d, q);
    if (n + 8 <= tipo || d.size() - q - 8 < n || tipi.find(d[q + tipo]) == std::string_view::npos) continue;
    if (f.versione >= 3 && !f.qualunque && U32A(d, q + 8) != f.marchio) continue;
    const std::string_view contenuto = std::string_view(d).substr(q + 8, n);
    Record r;
    if (Nostra({true, Crc32(contenuto) == U32A(d, q + 4), contenuto}, f, r)) return true;
  }
  return false;
}

const std::array<uint32_t, 256>& TabellaCrc() {
  static const std::array<uint32_t, 256> tabella = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return tabella;
}

// Whether one bit flipped back, in the frame's length, its checksum or its payload, makes the
// whole frame at p valid: a bit flipped on the disk, not a cut. The CRC is affine, so a flip of
// bit k of payload byte j changes it by the CRC (from a zero register) of that one bit followed by
// the bytes after it, zeros: each position is tried in one step.
bool UnBitDaValida(const std::string& d, size_t p) {
  const uint32_t n = U32A(d, p), crc = U32A(d, p + 4);
  for (int k = 0; k < 32; ++k) {
    const uint32_t m = n ^ (1u << k);
    if (m <= d.size() - p - 8 && Crc32(std::string_view(d).substr(p + 8, m)) == crc) return true;
  }
  const uint32_t scarto = Crc32(std::string_view(d).substr(p + 8, n)) ^ crc;
  if (std::popcount(scarto) == 1) return true;
  const auto& tabella = TabellaCrc();
  uint32_t r[8];
  for (int k = 0; k < 8; ++k) r[k] = tabella[1u << k];
  for (uint32_t t = 0; t < n; ++t) {
    for (int k = 0; k < 8; ++k)
      if (r[k] == scarto) return true;
    for (int k = 0; k < 8; ++k) r[k] = tabella[r[k] & 0xFF] ^ (r[k] >> 8);
  }
  return false;
}

constexpr size_t kSettore = 512;

// Whether the frame [inizio, fine) ends in the zeros a cut leaves on a file system that extends a
// file before it writes its data (the FAT family, FUSE drivers): from a sector boundary (512
// bytes) inside the frame to the end of the file, every byte is zero. A frame damaged anywhere
// else, or whose bytes reach the end, does not.
bool CodaAZeri(const std::string& d, size_t inizio, size_t fine) {
  const size_t ultimo = d.find_last_not_of('\0');
  const size_t zeri = ultimo == std::string::npos ? 0 : ultimo + 1;
  const size_t confine = (zeri + kSettore - 1) / kSettore * kSettore;
  return confine > inizio && confine < fine;
}

// Whether from p to the end of its sector every byte is zero (at once when p starts a sector): the
// sector that holds p was last written when the file ended at p, or, when it starts at p, perhaps
// never, and holds what it held before the file had it (zeros, or an earlier file's bytes).
bool ZeriFinoAlSettore(const std::string& d, size_t p) {
  const size_t confine = (p + kSettore - 1) / kSettore * kSettore;
  return confine <= d.size() && d.find_first_not_of('\0', p) >= confine;
}

// The second copy of a commit mark of frame size n whose first copy starts at inizio lies at the
// first multiple of kBloccoConferma past the first copy and the smallest filler frame (its length,
// check, mark, kind and the filler's length): never in a block that holds a byte of the first.
constexpr size_t kBloccoConferma = 4096;
constexpr size_t kRiempimentoMinimo = 8 + 4 + 1 + 4;
uint64_t SecondaCopia(uint64_t inizio, uint64_t n) {
  return (inizio + n + kRiempimentoMinimo + kBloccoConferma - 1) / kBloccoConferma * kBloccoConferma;
}

// From version 3, when the frame at p is not a valid frame of this journal: the commit mark's
// second copy, when it stands where the copy of a mark whose first copy starts at p lies, with no
// record of this journal between (r gets it, fine its end).
bool SecondaConferma(const std::string& d, size_t p, const Formato& f, Record& r, size_t& fine) {
  if (f.versione < 3) return false;
  for (size_t b = (p / kBloccoConferma + 1) * kBloccoConferma; b + 12 < d.size(); b += kBloccoConferma) {
    const uint64_t n = 8 + static_cast<uint64_t>(U32A(d, b));
    if (d[b + 12] != 'C' || SecondaCopia(p, n) != b || U32A(d, b + 8) != f.marchio) continue;
    if (!Nostra(CorniceA(d, b), f, r) || r.tipo != 'C' || CorniceValidaDa(d, p + 1, f, b)) return false;
    fine = b + static_cast<size_t>(n);
    return true;
  }
  return false;
}

}  // namespace

uint32_t Crc32(std::string_view dati) {
  const auto& tabella = TabellaCrc();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : dati) c = tabella[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void AggiungiCornice(std::string& s, const Record& r, const Testata& t) {
  Incornicia(s, [&](Scrittore& w) {
    if (t.versione >= 3) w.U32(Marchio(t));
    w.s += r.tipo;
    Campi(w, r);
  });
}

void AggiungiConferma(std::string& s, uint64_t inizio, const Record& c, const Testata& t) {
  const size_t prima = s.size();
  AggiungiCornice(s, c, t);
  if (t.versione < 3) return;
  const std::string marca = s.substr(prima);
  Record z;
  z.tipo = 'Z';
  const uint64_t seconda = SecondaCopia(inizio, marca.size());
  z.byte.assign(static_cast<size_t>(seconda - inizio - marca.size() - kRiempimentoMinimo), '\0');
  AggiungiCornice(s, z, t);
  s += marca;
}

void AggiungiTestata(std::string& s, const Testata& t) {
  Incornicia(s, [&](Scrittore& w) {
    w.s += 'H';
    w.U32(t.versione);
    w.Testo(t.etichetta);
    w.Testi(t.radici);
    w.Testi(t.file);
    if (t.versione >= 2) w.Testo(t.gettone);
  });
}

size_t DimensioneSlot(const Testata& t) { return 8 + (t.versione >= 3 ? 4 : 0) + 1 + 8 + 8; }

GiornaleLetto Interpreta(const std::string& dati) {
  GiornaleLetto g;
  auto danneggiato = [&](size_t dove, const std::string& cosa) {
    g.lettura = Lettura::Danneggiato;
    g.danno = cosa + " al byte " + std::to_string(dove);
    return g;
  };
  // (I8) A begin killed before its sync leaves a prefix of its one write, or zeros where the file
  // system had not written it yet; anything else that fails is damage.
  if (dati.find_first_not_of('\0') == std::string::npos) return g;
  // A journal whose transaction is over: only its removal was cut.
  if (dati.compare(0, sizeof kMagiaConclusa, kMagiaConclusa, sizeof kMagiaConclusa) == 0) {
    g.lettura = Lettura::Concluso;
    return g;
  }
  if (dati.size() < sizeof kMagia)
    return dati.compare(0, dati.size(), kMagia, dati.size()) == 0 ? g : danneggiato(0, "marca iniziale sconosciuta");
  if (dati.compare(0, sizeof kMagia, kMagia, sizeof kMagia) != 0) return danneggiato(0, "marca iniziale sconosciuta");
  size_t p = sizeof kMagia;
  const Cornice h = CorniceA(dati, p);
  // Records after it, of any version, tell of a header damaged rather than cut.
  if (!h.intera) {
    const bool seguono = CorniceValidaDa(dati, p + 1, Formato{kVersioneMinima}) ||
                         CorniceValidaDa(dati, p + 1, Formato{kVersione, 0, true});
    return seguono ? danneggiato(p, "testata tagliata") : g;
  }
  if (!h.valida) return p + 8 + h.contenuto.size() == dati.size() ? g : danneggiato(p, "testata danneggiata");
  Lettore l{h.contenuto};
  uint8_t tipo = 0;
  l.U8(tipo);
  l.U32(g.testata.versione);
  if (!l.ok || tipo != 'H') return danneggiato(p, "testata danneggiata");
  if (g.testata.versione < kVersioneMinima || g.testata.versione > kVersione) {
    g.lettura = Lettura::VersioneIgnota;
    return g;
  }
  l.Testo(g.testata.etichetta);
  l.Testi(g.testata.radici);
  l.Testi(g.testata.file);
  if (g.testata.versione >= 2) l.Testo(g.testata.gettone);
  if (!l.Finito() || (g.testata.versione >= 2 && g.testata.gettone.empty())) return danneggiato(p, "testata danneggiata");
  p += 8 + h.contenuto.size();
  const Formato f{g.testata.versione, Marchio(g.testata)};
  if (g.testata.versione >= 2) {
    // (I9) The two progress slots: a rollback rewrites the older one, so a write torn by a power
    // cut leaves the other, the previous progress, whole.
    uint64_t valore[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const Cornice c = CorniceA(dati, p);
      if (!c.intera) return CorniceValidaDa(dati, p, f) ? danneggiato(p, "avanzamento tagliato") : g;
      Record r;
      g.slot[i] = p;
      g.slotValido[i] = c.contenuto.size() + 8 == DimensioneSlot(g.testata) && Nostra(c, f, r) && r.tipo == 'U';
      if (g.slotValido[i]) g.giroSlot[i] = r.giro, valore[i] = r.numero;
      p += 8 + c.contenuto.size();
    }
    if (!g.slotValido[0] && !g.slotValido[1]) return danneggiato(g.slot[0], "avanzamento danneggiato");
    const int ultimo = !g.slotValido[0] || (g.slotValido[1] && g.giroSlot[1] > g.giroSlot[0]) ? 1 : 0;
    g.fatto = valore[ultimo];
  }
  g.lettura = Lettura::Integro;
  g.fine = p;
  while (p < dati.size()) {
    const Cornice c = CorniceA(dati, p);
    Record r;
    if (!Nostra(c, f, r) || r.tipo == 'H' || r.tipo == 'Z') {
      // A commit mark whose first copy does not read whole holds by its second.
      size_t fineCopia = 0;
      if (SecondaConferma(dati, p, f, r, fineCopia)) {
        g.record.push_back(std::move(r));
        g.inizioConferma = p;
        g.fine = fineCopia;
        break;
      }
      // (I7) A crash cuts the journal's last write: the file ends inside a frame, or the file
      // system had not yet written what the size covers. That tail was never synced, and
      // whatever of it is read is harmless to undo. A last frame whole by its length is such a
      // tail too when the file system had extended the file and not written its sectors, as long
      // as no valid frame follows and no single bit flipped back would make it valid (a record
      // whose own last bytes are zeros): its bytes turn to zeros from a sector on; or, from
      // version 3, its bytes are zeros to the end of the sector it starts in, or it starts a
      // sector (unwritten sectors hold what they held: zeros, or an earlier file's bytes), or it
      // is an earlier journal's frame, whole by its own check. Anything else is damage and never
      // read past: a whole frame that fails its check otherwise, a cut one whose bytes make a
      // whole frame under a damaged length, whole records after it.
      if (dati.find_first_not_of('\0', p) == std::string::npos) break;
      const bool strappata = CodaAZeri(dati, p, p + 8 + c.contenuto.size()) ||
                             (f.versione >= 3 && (ZeriFinoAlSettore(dati, p) || Altrui(c, f)));
      if (c.intera && (!strappata || UnBitDaValida(dati, p))) return danneggiato(p, "record danneggiato");
      if (c.intera) {
        if (CorniceValidaDa(dati, p + 1, f)) return danneggiato(p, "record danneggiato");
        break;
      }
      if (dati.size() - p > 8 && Crc32(std::string_view(dati).substr(p + 8)) == U32A(dati, p + 4))
        return danneggiato(p, "lunghezza di un record danneggiata");
      if (CorniceValidaDa(dati, p + 1, f)) return danneggiato(p, "record danneggiato");
      break;
    }
    const size_t inizio = p;
    p += 8 + c.contenuto.size();
    g.fine = p;
    if (r.tipo == 'U') {
      if (g.testata.versione >= 2) return danneggiato(p, "avanzamento fuori posto");
      g.fatto = r.numero;
      continue;
    }
    g.record.push_back(std::move(r));
    if (g.record.back().tipo == 'C') {
      g.inizioConferma = inizio;
      break;
    }
  }
  if (!g.record.empty() && g.record.back().tipo == 'C') g.conferma = &g.record.back();
  return g;
}

}  // namespace giornale
