#include "platform/Giornale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>

#include "platform/FileSystem.h"

#include "platform/GiornaleFormato.h"
#include "platform/GiornaleInterno.h"

// The live transaction. The format of the journal file is in GiornaleFormato.h, the replay of a
// journal at start-up in GiornaleRipristino.cpp, the names of the entries kept aside in
// GiornaleConservati.cpp; the invariants cited here as (In) are numbered in Giornale.h.

namespace {

void (*gOsservatore)(const char*) = nullptr;
bool gSenzaOrdine = false;
OsservatoreRecord gPrimaDiRegistrare;

}  // namespace

namespace giornale {

// Called before every system call that changes a file or a folder.
void Passo(const char* chiamata) {
  if (gOsservatore) gOsservatore(chiamata);
}

EsitoSistema Errore(int codice, const std::string& descrizione) {
  EsitoSistema e = DaErrno(codice);
  e.descrizione = descrizione;
  return e;
}

// ---- paths and files

// The path, absolute, without empty or "." components and with ".." taken lexically.
std::string Normalizza(const std::string& percorso) {
  // Most paths come clean: kept as they are.
  if (!percorso.empty() && percorso[0] == '/' && percorso.find("//") == std::string::npos &&
      percorso.find("/./") == std::string::npos && percorso.find("/../") == std::string::npos &&
      (percorso.size() == 1 || (percorso.back() != '/' && !percorso.ends_with("/.") && !percorso.ends_with("/.."))))
    return percorso;
  std::string base;
  if (percorso.empty() || percorso[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) base = cwd;
  }
  base += '/';
  base += percorso;
  std::vector<std::string_view> parti;
  std::string_view resto = base;
  while (!resto.empty()) {
    const size_t k = resto.find('/');
    std::string_view parte = resto.substr(0, k);
    resto = k == std::string_view::npos ? std::string_view{} : resto.substr(k + 1);
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") {
      if (!parti.empty()) parti.pop_back();
      continue;
    }
    parti.push_back(parte);
  }
  if (parti.empty()) return "/";
  std::string r;
  for (auto parte : parti) r.append(1, '/').append(parte);
  return r;
}

std::string Genitore(const std::string& p) {
  const size_t k = p.rfind('/');
  return k == 0 || k == std::string::npos ? std::string("/") : p.substr(0, k);
}

bool SottoDi(const std::string& p, const std::string& cartella) {
  return p.size() > cartella.size() && p.compare(0, cartella.size(), cartella) == 0 &&
         (cartella == "/" || p[cartella.size()] == '/');
}

bool FiniscePerSuffisso(const std::string& nome, const std::string& suffisso) {
  return nome.size() > suffisso.size() && nome.compare(nome.size() - suffisso.size(), suffisso.size(), suffisso) == 0;
}

EsitoSistema Scrivi(int fd, uint64_t pos, std::string_view byte) {
  if (byte.empty()) return {};
  Passo("pwrite");
  return ScriviInPosizione(fd, pos, byte) ? EsitoSistema{} : DaErrnoCorrente();
}

// The entries of a folder in the order read (nothing when it cannot be read).
std::vector<Entrata> Leggi(const std::string& cartella) {
  std::vector<Entrata> v;
  DIR* d = ::opendir(cartella.c_str());
  if (!d) return v;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool c = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      c = ::lstat((cartella + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    v.push_back({e->d_name, c});
  }
  ::closedir(d);
  return v;
}

// Removes a file, or a folder with all it holds; a missing entry is no failure.
EsitoSistema RimuoviTutto(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT || errno == ENAMETOOLONG ? EsitoSistema{} : DaErrnoCorrente();
  if (S_ISDIR(st.st_mode)) {
    for (const auto& v : Leggi(p))
      if (EsitoSistema e = RimuoviTutto(p + "/" + v.nome); !e) return e;
    Passo("rmdir");
    if (::rmdir(p.c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
    return {};
  }
  Passo("unlink");
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return DaErrnoCorrente();
  return {};
}

EsitoSistema Rinomina(const std::string& da, const std::string& a) {
  Passo("rename");
  return ::rename(da.c_str(), a.c_str()) == 0 ? EsitoSistema{} : DaErrnoCorrente();
}

// Puts the entry x back at p, over whatever stands there: a file over a file in one rename,
// otherwise after removing what stands at p. The same entry under both names (a kill between a
// hard link and the replacement) only loses its second name.
EsitoSistema Rimetti(const std::string& x, const struct stat& sx, const std::string& p) {
  struct stat sp;
  if (::lstat(p.c_str(), &sp) == 0) {
    if (sp.st_ino == sx.st_ino && sp.st_dev == sx.st_dev) {
      Passo("unlink");
      return ::unlink(x.c_str()) == 0 ? EsitoSistema{} : DaErrnoCorrente();
    }
    if (!(S_ISREG(sp.st_mode) && S_ISREG(sx.st_mode)))
      if (EsitoSistema e = RimuoviTutto(p); !e) return e;
  }
  return Rinomina(x, p);
}

std::vector<std::string> CartelleDaSincronizzare(const Testata& t) {
  std::vector<std::string> v = t.radici;
  for (const auto& f : t.file) v.push_back(Genitore(f));
  return v;
}

// Whether the file system holding the folder (of device dispositivo) commits renames and links in
// the order they were made (ext4 and XFS through their journal; tmpfs loses everything at a power
// cut anyway). On any other the folder is synced where that order matters (I4).
bool OrdinaIMetadati(dev_t dispositivo, const std::string& cartella) {
  return !gSenzaOrdine && GenereDelFileSystem(dispositivo, cartella).ordinaIMetadati;
}

}  // namespace giornale

EsitoSistema SincronizzaCartella(const std::string& cartella) {
  const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DaErrnoCorrente();
  giornale::Passo("fsync");
  EsitoSistema e = ::fsync(fd) == 0 ? EsitoSistema{} : DaErrnoCorrente();
  ::close(fd);
  return e;
}

EsitoSistema NominaPercorso(const std::string& p, EsitoSistema e);

namespace {

using namespace giornale;

// When the held writes reach one of these, the journal is synced and they are performed. Each
// sync costs some milliseconds, and an update touches one or two regions of thousands of files:
// a few thousand files a sync keep the syncs of such an update within a handful. The descriptors
// of held writes stay open until they are performed, so their number is also kept well within the
// process's limit of open files (see LimiteDescrittori).
constexpr size_t kTrattenuteMassime = 8192;
constexpr size_t kByteTrattenutiMassimi = 8u << 20;
constexpr size_t kDescrittoriMassimi = 4096;

// ---- the active transaction

// What the transaction knows of one path.
struct Voce {
  uint64_t seqL = 0;        // its L record (0: none)
  uint64_t seqE = 0;        // its E record, for a folder
  dev_t dispositivo = 0;    // the device of a folder whose E was recorded, from the same lstat
  uint64_t lunghezza = 0;   // the length the L recorded
  uint64_t inode = 0;       // the file the L recorded
  bool nuovo = false;       // made in this transaction: what is below or inside needs no record
  bool spostato = false;    // an entry of before the transaction renamed here: not new, whatever its folder
  int trattenute = 0;       // held writes
  std::map<uint64_t, std::pair<uint64_t, uint64_t>> salvate;  // saved regions: start -> (end, seq of B)
};

// A held write: its bytes lie in Transazione::datiTrattenuti.
struct Trattenuta {
  int fd;
  Voce* voce;                   // of its path: never dropped while it has held writes
  const std::string* percorso;  // the path, as the key of voce
  uint64_t pos;
  size_t inizio, quanti;
};

struct Transazione {
  bool attiva = false;
  std::string giornale;
  int fd = -1;
  std::vector<std::string> radici, singoli;
  std::string suffisso;      // of the names of the entries kept aside (I5)
  std::string buffer;        // frames not written yet
  uint64_t scritto = 0;      // the journal's length after its last whole write: a frame boundary
  bool tagliato = false;     // a write cut short may have left bytes past scritto
  uint64_t seq = 0;          // records appended
  uint64_t seqDurevole = 0;  // records on disk
  EsitoSistema fallito;
  std::unordered_map<std::string, Voce> voci;
  std::vector<Trattenuta> trattenute;
  std::string datiTrattenuti;
  std::unordered_map<int, int> fdTrattenuti;
  std::vector<int> daChiudere;
  size_t descrittoriMassimi = kDescrittoriMassimi;
  GiornaleLetto ossatura;    // the header and the E, R and P records, as the journal holds them
  // The path GiornaleScrivi was last given, as given, and its entry; cleared by every change to
  // what is known of paths.
  std::string ultimoPercorso;
  const std::string* ultimaChiave = nullptr;
  Voce* ultimaVoce = nullptr;
};

Transazione& T() {
  static Transazione t;
  return t;
}

EsitoSistema Fallisce(EsitoSistema e);

uint64_t Aggiungi(const Record& r) {
  Transazione& t = T();
  // Every record appended here is an undo record (L, B, E, P, R; the commit mark and the progress
  // slots are framed apart). Whoever keeps what the transaction replaces sees each entry before
  // its undo is recorded, so before it changes; what it fails fails the transaction.
  if (gPrimaDiRegistrare && t.fallito) {
    EsitoSistema e = gPrimaDiRegistrare(r.tipo, r.percorso, r.tipo == 'L' && r.segno);
    if (e && r.tipo == 'R') e = gPrimaDiRegistrare('N', r.altro, false);
    if (!e) Fallisce(e);
  }
  AggiungiCornice(t.buffer, r, t.ossatura.testata);
  // What the commit's cleanup needs, without reading the journal back.
  if (r.tipo == 'E' || r.tipo == 'R' || r.tipo == 'P') t.ossatura.record.push_back(r);
  return ++t.seq;
}

bool Durevole(uint64_t seq) { return seq != 0 && seq <= T().seqDurevole; }

void ChiudiRinviati() {
  Transazione& t = T();
  for (int fd : t.daChiudere) ::close(fd);
  t.daChiudere.clear();
}

void ScartaTrattenute() {
  Transazione& t = T();
  for (const auto& w : t.trattenute) w.voce->trattenute = 0;
  t.trattenute.clear();
  t.datiTrattenuti.clear();
  t.fdTrattenuti.clear();
  ChiudiRinviati();
}

EsitoSistema Fallisce(EsitoSistema e) {
  T().fallito = e;
  return e;
}

// Takes back what a write cut short left past the last whole write, so that the journal ends at a
// frame boundary (ftruncate needs no free space); until it succeeds nothing more is appended.
EsitoSistema TagliaScritturaInterrotta() {
  Transazione& t = T();
  if (!t.tagliato) return {};
  Passo("ftruncate");
  if (::ftruncate(t.fd, static_cast<off_t>(t.scritto)) != 0) return DaErrnoCorrente();
  t.tagliato = false;
  return {};
}

// Appends the buffer to the journal. A write that fails or is cut short (a full disk) is taken
// back and the buffer stays whole, so a later write (after space was freed, or the rollback's)
// appends every frame from a frame boundary rather than after a piece of one.
EsitoSistema ScriviBuffer() {
  Transazione& t = T();
  if (EsitoSistema e = TagliaScritturaInterrotta(); !e) return e;
  if (t.buffer.empty()) return {};
  Passo("write");
  size_t fatto = 0;
  while (fatto < t.buffer.size()) {
    const ssize_t n = ::write(t.fd, t.buffer.data() + fatto, t.buffer.size() - fatto);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const EsitoSistema e = DaErrno(n == 0 ? EIO : errno);
      t.tagliato = fatto > 0;
      TagliaScritturaInterrotta();
      return e;
    }
    fatto += static_cast<size_t>(n);
  }
  t.scritto += t.buffer.size();
  t.buffer.clear();
  return {};
}

// Writes the records waiting, syncs the journal, and only then performs the held writes, in
// order. A failure fails the transaction.
EsitoSistema Sincronizza() {
  Transazione& t = T();
  if (!t.fallito) return t.fallito;
  if (t.buffer.empty() && t.trattenute.empty()) return {};
  if (EsitoSistema e = ScriviBuffer(); !e) return Fallisce(e);
  Passo("fdatasync");
  if (::fdatasync(t.fd) != 0) return Fallisce(DaErrnoCorrente());
  t.seqDurevole = t.seq;
  EsitoSistema esito;
  for (const auto& w : t.trattenute) {
    esito = Scrivi(w.fd, w.pos, std::string_view(t.datiTrattenuti).substr(w.inizio, w.quanti));
    // The write of a store held back until now names its file, as the write made at once does.
    if (!esito) {
      esito = NominaPercorso(*w.percorso, esito);
      break;
    }
  }
  ScartaTrattenute();
  return esito ? esito : Fallisce(esito);
}

// How the scope sees a path.
struct Luogo {
  bool dentro = false;        // journaled
  std::string governa;        // the folder whose E undoes the entry's coming into being ("" none)
  bool soloCartelle = false;  // governa is a root, whose E holds folders only
};

Luogo Colloca(const std::string& p, bool cartella) {
  const Transazione& t = T();
  Luogo l;
  if (p == t.giornale) return l;
  const bool singolo = std::find(t.singoli.begin(), t.singoli.end(), p) != t.singoli.end();
  for (const auto& r : t.radici) {
    if (!SottoDi(p, r)) continue;
    const bool diretto = p.find('/', r.size() + 1) == std::string::npos;
    if (!diretto) {
      l.dentro = true;
      l.governa = Genitore(p);
    } else if (cartella) {
      l.dentro = true;
      l.governa = r;
      l.soloCartelle = true;
    }
    break;
  }
  if (singolo) {
    l.dentro = true;
    if (l.soloCartelle) l.governa.clear();
  }
  return l;
}

// Whether the entry at p was made in this transaction, itself or a folder above it (up to its
// root); an entry of before the transaction renamed here stops the search.
bool Nuovo(const std::string& p) {
  const Transazione& t = T();
  size_t fondo = p.size();
  for (const auto& r : t.radici)
    if (SottoDi(p, r)) fondo = r.size();
  std::string q = p;
  for (;;) {
    auto it = t.voci.find(q);
    if (it != t.voci.end()) {
      if (it->second.nuovo) return true;
      if (it->second.spostato) return false;
    }
    const size_t k = q.rfind('/');
    if (k == std::string::npos || k <= fondo) return false;
    q.resize(k);
  }
}

// Forgets what is known below the folder (renamed or kept aside).
void Dimentica(const std::string& cartella) {
  T().ultimaChiave = nullptr;
  auto& voci = T().voci;
  for (auto it = voci.begin(); it != voci.end();)
    it = SottoDi(it->first, cartella) ? voci.erase(it) : std::next(it);
}

// The entry renamed from da to a takes what is known of da and of what lies below it; what was
// known of a (replaced, or kept aside) is dropped.
void Sposta(const std::string& da, const std::string& a, bool cartella) {
  T().ultimaChiave = nullptr;
  auto& voci = T().voci;
  if (!cartella) {
    auto it = voci.find(da);
    Voce v = it != voci.end() ? std::move(it->second) : Voce{};
    if (it != voci.end()) voci.erase(it);
    voci[a] = std::move(v);
    return;
  }
  std::vector<std::pair<std::string, Voce>> mossi;
  for (auto it = voci.begin(); it != voci.end();) {
    if (it->first == da || SottoDi(it->first, da)) {
      mossi.emplace_back(a + it->first.substr(da.size()), std::move(it->second));
      it = voci.erase(it);
    } else if (it->first == a || SottoDi(it->first, a)) {
      it = voci.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [k, v] : mossi) voci[k] = std::move(v);
  voci[a];
}

// Whether an entry of before the transaction was renamed to somewhere below the folder.
bool HaSpostatiSotto(const std::string& cartella) {
  for (const auto& [k, v] : T().voci)
    if (v.spostato && SottoDi(k, cartella)) return true;
  return false;
}

bool HaTrattenuteSotto(const std::string& p) {
  for (const auto& w : T().trattenute)
    if (*w.percorso == p || SottoDi(*w.percorso, p)) return true;
  return false;
}

// Records the entries of the folder unless they are recorded already or the folder was made in
// this transaction; seq gets the record (0: none needed).
EsitoSistema RegistraCartella(const std::string& cartella, bool soloCartelle, uint64_t& seq) {
  seq = 0;
  if (Nuovo(cartella)) return {};
  Voce& v = T().voci[cartella];
  if (v.seqE == 0) {
    struct stat st;
    if (::lstat(cartella.c_str(), &st) != 0) return DaErrnoCorrente();
    Record r;
    r.tipo = 'E';
    r.percorso = cartella;
    r.segno = soloCartelle;
    r.inode = st.st_ino;
    v.dispositivo = st.st_dev;
    for (auto& e : Leggi(cartella))
      if (!soloCartelle || e.cartella) r.nomi.push_back(std::move(e.nome));
    v.seqE = Aggiungi(r);
  }
  seq = v.seqE;
  return {};
}

// Makes sure the E of the folder is on disk (not needed for a folder made in this transaction).
EsitoSistema AssicuraCartella(const std::string& cartella, bool soloCartelle) {
  uint64_t seq = 0;
  if (EsitoSistema e = RegistraCartella(cartella, soloCartelle, seq); !e) return e;
  return seq == 0 || Durevole(seq) ? EsitoSistema{} : Sincronizza();
}

// OrdinaIMetadati for a folder of the transaction: the device of one whose E is recorded is known.
bool OrdinaIMetadatiIn(const std::string& cartella) {
  if (gSenzaOrdine) return false;
  const auto& voci = T().voci;
  if (auto it = voci.find(cartella); it != voci.end() && it->second.seqE != 0)
    return OrdinaIMetadati(it->second.dispositivo, cartella);
  return GenereDelFileSystem(cartella).ordinaIMetadati;
}

// Records the old length of the file on its first touch.
void RegistraLunghezza(Voce& v, const std::string& p, const struct stat& st) {
  if (v.seqL != 0) return;
  Record r;
  r.tipo = 'L';
  r.percorso = p;
  r.numero = static_cast<uint64_t>(st.st_size);
  r.inode = st.st_ino;
  v.lunghezza = r.numero;
  v.inode = r.inode;
  v.seqL = Aggiungi(r);
}

// Saves the old bytes of the parts of [a, b) not saved yet (B records, read from fd or, when it
// cannot be read, from the path) and gives the newest record that holds any of [a, b).
EsitoSistema SalvaRegione(int fd, const std::string& p, Voce& v, uint64_t a, uint64_t b, uint64_t& seq) {
  seq = 0;
  std::vector<std::pair<uint64_t, uint64_t>> lacune;
  uint64_t x = a;
  auto it = v.salvate.upper_bound(a);
  if (it != v.salvate.begin()) --it;
  for (; it != v.salvate.end() && it->first < b; ++it) {
    if (it->second.first <= x) continue;
    if (it->first > x) lacune.push_back({x, it->first});
    seq = std::max(seq, it->second.second);
    x = std::max(x, it->second.first);
  }
  if (x < b) lacune.push_back({x, b});
  if (lacune.empty()) return {};
  // Without a descriptor, or with one opened for writing only, the bytes are read through the path.
  int proprio = -1;
  auto apri = [&] {
    proprio = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    return proprio >= 0;
  };
  if (fd < 0 && !apri()) return DaErrnoCorrente();
  for (const auto& [da, a2] : lacune) {
    Record r;
    r.tipo = 'B';
    r.percorso = p;
    r.numero = da;
    r.inode = v.inode;
    r.byte.resize(a2 - da);
    size_t letti = 0;
    while (letti < r.byte.size()) {
      const ssize_t n = ::pread(proprio >= 0 ? proprio : fd, r.byte.data() + letti, r.byte.size() - letti,
                                static_cast<off_t>(da + letti));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EBADF && proprio < 0 && apri()) continue;
      if (n < 0) {
        EsitoSistema e = DaErrnoCorrente();
        if (proprio >= 0) ::close(proprio);
        return e;
      }
      if (n == 0) break;
      letti += static_cast<size_t>(n);
    }
    r.byte.resize(letti);
    const uint64_t s = Aggiungi(r);
    v.salvate[da] = {a2, s};
    seq = std::max(seq, s);
  }
  if (proprio >= 0) ::close(proprio);
  return {};
}

EsitoSistema PrimaDiCreare(const std::string& p, bool cartella);

// (I1, I5) Names the entry at p, in the folder l.governa of before the transaction, as made by the
// transaction (an L record, missing at the start), after the folder's E when that is new too: a
// rollback removes what the transaction made, and nothing that another program makes in the
// folder meanwhile. seq gets the record, to be on disk before the entry is made.
EsitoSistema RegistraFatto(const std::string& p, const Luogo& l, uint64_t& seq) {
  uint64_t seqE = 0;
  if (EsitoSistema e = RegistraCartella(l.governa, l.soloCartelle, seqE); !e) return e;
  Record r;
  r.tipo = 'L';
  r.percorso = p;
  r.segno = true;
  seq = Aggiungi(r);
  return {};
}

// The records that the caller's own change of [pos, pos + quanti) needs, on disk.
EsitoSistema PrimaDiScrivere(int fd, const std::string& p, uint64_t pos, uint64_t quanti) {
  Transazione& t = T();
  if (!Colloca(p, false).dentro || Nuovo(p)) return {};
  struct stat st;
  if ((fd >= 0 ? ::fstat(fd, &st) : ::lstat(p.c_str(), &st)) != 0) {
    if (errno == ENOENT) return PrimaDiCreare(p, false);
    return DaErrnoCorrente();
  }
  if (!S_ISREG(st.st_mode)) return {};
  if (t.voci[p].trattenute > 0)
    if (EsitoSistema e = Sincronizza(); !e) return e;
  Voce& v = t.voci[p];
  RegistraLunghezza(v, p, st);
  bool durevole = Durevole(v.seqL);
  const uint64_t fine = quanti > UINT64_MAX - pos ? UINT64_MAX : pos + quanti;
  if (pos < v.lunghezza) {
    uint64_t seq = 0;
    if (EsitoSistema e = SalvaRegione(fd, p, v, pos, std::min(fine, v.lunghezza), seq); !e) return e;
    durevole = durevole && Durevole(seq);
  }
  return durevole ? EsitoSistema{} : Sincronizza();
}

// Makes the coming into being of an entry at p undoable.
EsitoSistema PrimaDiCreare(const std::string& p, bool cartella) {
  T().ultimaChiave = nullptr;
  const Luogo l = Colloca(p, cartella);
  if (!l.dentro || Nuovo(p)) return {};
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) {
    // Standing already: a file about to be truncated or written over is saved whole.
    return S_ISREG(st.st_mode) ? PrimaDiScrivere(-1, p, 0, UINT64_MAX) : EsitoSistema{};
  }
  if (!l.governa.empty()) {
    uint64_t seq = 0;
    if (EsitoSistema e = RegistraFatto(p, l, seq); !e) return e;
    if (!Durevole(seq))
      if (EsitoSistema e = Sincronizza(); !e) return e;
  }
  T().voci[p].nuovo = true;
  return {};
}


// Keeps the entry at p (of before the transaction) aside under Conservato's name (I5), by a rename
// (I2); tenuta tells whether it did (else p holds an entry made in the transaction, and the one of
// before is kept aside already). In a folder whose E is on disk
// the P record needs no sync of its own (I3): the keeping aside reaches the disk before the change
// that follows it (the folder is synced where the file system does not see to that, I4), and a
// rollback finds it; elsewhere (a single file), and for a name kept aside under its hash (which
// does not lead back to the name), the record is synced before the entry is touched.
//
// An entry kept aside there already is the one of before the transaction, and what stands at p
// now is newer: nothing to keep. Only when what stands at p holds an entry of before the
// transaction renamed there since, it cannot be kept too: that is refused.
EsitoSistema Conserva(const std::string& p, bool cartella, const Luogo& l, bool& tenuta) {
  Transazione& t = T();
  t.ultimaChiave = nullptr;
  tenuta = false;
  const std::string c = Conservato(p, t.suffisso);
  struct stat sc;
  if (::lstat(c.c_str(), &sc) == 0) {
    auto it = t.voci.find(p);
    if ((it != t.voci.end() && it->second.spostato) || (cartella && HaSpostatiSotto(p)))
      return Errore(EEXIST, "un'altra voce di prima della transazione è già conservata in " + c);
    return {};
  }
  if (!l.governa.empty())
    if (EsitoSistema e = AssicuraCartella(l.governa, l.soloCartelle); !e) return e;
  Record r;
  r.tipo = 'P';
  r.percorso = p;
  Aggiungi(r);
  // A name kept aside under its hash is found by its P record only.
  if (l.governa.empty() || c != p + t.suffisso)
    if (EsitoSistema e = Sincronizza(); !e) return e;
  Passo("rename");
  if (::rename(p.c_str(), c.c_str()) != 0) return Fallisce(DaErrnoCorrente());
  if (!OrdinaIMetadatiIn(Genitore(p)))
    if (EsitoSistema e = SincronizzaCartella(Genitore(p)); !e) return Fallisce(e);
  if (cartella) Dimentica(p);
  t.voci[p] = Voce{};
  tenuta = true;
  return {};
}

bool Trattieni(int fd, const std::string& chiave, Voce& v, uint64_t pos, std::string_view byte) {
  Transazione& t = T();
  t.trattenute.push_back({fd, &v, &chiave, pos, t.datiTrattenuti.size(), byte.size()});
  t.datiTrattenuti.append(byte);
  ++t.fdTrattenuti[fd];
  ++v.trattenute;
  return t.trattenute.size() >= kTrattenuteMassime || t.datiTrattenuti.size() >= kByteTrattenutiMassimi ||
         t.fdTrattenuti.size() >= t.descrittoriMassimi;
}

// How many descriptors held writes may keep open: kDescrittoriMassimi, or a quarter of the limit
// of open files when that is lower. A soft limit below what that needs is raised toward the hard
// one first (the usual soft limit of 1024 would allow a sync every 256 files).
size_t LimiteDescrittori() {
  struct rlimit l;
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return 64;
  const rlim_t voluto = 4 * kDescrittoriMassimi;
  if (l.rlim_cur != RLIM_INFINITY && l.rlim_cur < voluto && (l.rlim_max == RLIM_INFINITY || l.rlim_max > l.rlim_cur)) {
    struct rlimit nuovo = l;
    nuovo.rlim_cur = l.rlim_max == RLIM_INFINITY ? voluto : std::min(voluto, l.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &nuovo) == 0) l = nuovo;
  }
  if (l.rlim_cur == RLIM_INFINITY || l.rlim_cur >= voluto) return kDescrittoriMassimi;
  return std::max<size_t>(16, static_cast<size_t>(l.rlim_cur) / 4);
}

// A token for the names of this transaction's kept-aside entries: 8 random bytes in hex.
std::string Gettone() {
  unsigned char b[8] = {};
  if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    const uint64_t v = static_cast<uint64_t>(::time(nullptr)) * 1000003u ^ static_cast<uint64_t>(::getpid()) << 32 ^
                       reinterpret_cast<uintptr_t>(&b);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  static const char* cifre = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) s += cifre[c >> 4], s += cifre[c & 15];
  return s;
}

// The file systems met, each said once (by its device), and what is to be said of them.
std::vector<dev_t> gVisti;
std::vector<std::string> gAvvertenze;

// Notes the file systems of the folders that cannot keep the promise against a power cut: the
// FAT family keeps no journal of its own (a cut in the middle of a change of a folder may damage
// it), and a FUSE file system (exFAT, vfat or NTFS through a user-space driver) flushes what its
// driver chooses to.
void NotaFileSystem(const std::vector<std::string>& cartelle) {
  for (const auto& c : cartelle) {
    struct stat st;
    if (::stat(c.c_str(), &st) != 0) continue;
    if (std::find(gVisti.begin(), gVisti.end(), st.st_dev) != gVisti.end()) continue;
    const GenereFileSystem genere = GenereDelFileSystem(st.st_dev, c);
    if (!genere.noto) continue;
    gVisti.push_back(st.st_dev);
    if (const char* nome = genere.senzaGaranzie)
      gAvvertenze.push_back(std::string("La cartella ") + c + " sta su un file system " + nome +
                            ", che non garantisce i dati dopo un'interruzione di corrente: un aggiornamento "
                            "interrotto dal programma fermato è annullato o completato, uno interrotto da "
                            "un'interruzione di corrente può lasciare file danneggiati (controllare il disco)");
  }
}

}  // namespace

std::vector<std::string> AvvertenzeFileSystem() {
  std::vector<std::string> v;
  v.swap(gAvvertenze);
  return v;
}

void ImpostaFileSystemSenzaOrdinePerProve(bool senzaOrdine) { gSenzaOrdine = senzaOrdine; }

void ImpostaPrimaDiModificare(void (*osservatore)(const char*)) { gOsservatore = osservatore; }

void ImpostaPrimaDiRegistrare(OsservatoreRecord osservatore) { gPrimaDiRegistrare = std::move(osservatore); }

bool TransazioneAttiva() { return T().attiva; }

EsitoSistema IniziaTransazione(const std::string& giornale, const AmbitoGiornale& ambito, const std::string& etichetta) {
  Transazione& t = T();
  if (t.attiva) return Errore(EBUSY, "una transazione è già in corso");
  const std::string g = Normalizza(giornale);
  Passo("open");
  const int fd = ::open(g.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return DaErrnoCorrente();
  t = Transazione{};
  DimenticaFileSystem();
  t.attiva = true;
  t.giornale = g;
  t.fd = fd;
  t.descrittoriMassimi = LimiteDescrittori();
  Testata testata;
  testata.etichetta = etichetta;
  testata.gettone = Gettone();
  t.suffisso = Suffisso(testata);
  for (const auto& r : ambito.radici) t.radici.push_back(Normalizza(r));
  for (const auto& f : ambito.file) {
    // A folder or a link standing at a single file's path is not a file to journal.
    struct stat st;
    const std::string p = Normalizza(f);
    if (::lstat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) t.singoli.push_back(p);
  }
  testata.radici = t.radici;
  testata.file = t.singoli;
  t.ossatura.testata = testata;
  t.buffer.assign(kMagia, sizeof kMagia);
  AggiungiTestata(t.buffer, testata);
  // (I9) The two progress slots of a rollback, not started.
  for (uint64_t giro = 1; giro <= 2; ++giro) {
    Record u;
    u.tipo = 'U';
    u.giro = giro;
    u.numero = kNonIniziato;
    AggiungiCornice(t.buffer, u, testata);
  }
  NotaFileSystem(t.radici);
  NotaFileSystem(CartelleDaSincronizzare(testata));
  for (const auto& f : t.singoli) {
    struct stat st;
    Voce& v = t.voci[f];
    if (::lstat(f.c_str(), &st) == 0) {
      RegistraLunghezza(v, f, st);
    } else {
      Record r;
      r.tipo = 'L';
      r.percorso = f;
      r.segno = true;
      v.seqL = Aggiungi(r);
      v.nuovo = true;
    }
  }
  EsitoSistema e = Sincronizza();
  if (e) e = SincronizzaCartella(Genitore(g));
  if (!e) {
    ::close(fd);
    ::unlink(g.c_str());
    t = Transazione{};
  }
  return e;
}

EsitoSistema GiornaleScrivi(int fd, const std::string& percorso, uint64_t pos, std::string_view byte,
                            const StatoNotoFile* noto) {
  Transazione& t = T();
  if (!t.attiva) return Scrivi(fd, pos, byte);
  if (!t.fallito) return t.fallito;
  if (byte.empty()) return {};
  // A data file is written two or three times in a row: its path is looked at once.
  if (!t.ultimaChiave || percorso != t.ultimoPercorso) {
    const std::string p = Normalizza(percorso);
    if (!Colloca(p, false).dentro || Nuovo(p)) return Scrivi(fd, pos, byte);
    const auto it = t.voci.try_emplace(p).first;
    t.ultimoPercorso = percorso;
    t.ultimaChiave = &it->first;
    t.ultimaVoce = &it->second;
  }
  const std::string& p = *t.ultimaChiave;
  Voce& v = *t.ultimaVoce;
  bool trattieni = v.trattenute > 0;
  const bool primo = v.seqL == 0;
  if (primo) {
    struct stat st;
    if (noto) {
      st.st_size = static_cast<off_t>(noto->lunghezza);
      st.st_ino = static_cast<ino_t>(noto->inode);
    } else if (::fstat(fd, &st) != 0) {
      return DaErrnoCorrente();
    }
    RegistraLunghezza(v, p, st);
  }
  trattieni = trattieni || !Durevole(v.seqL);
  if (pos < v.lunghezza) {
    uint64_t seq = 0;
    const uint64_t fine = std::min<uint64_t>(pos + byte.size(), v.lunghezza);
    // The old bytes the caller holds: no read of them.
    const std::string_view testa = noto ? noto->testa : std::string_view();
    auto dopo = v.salvate.lower_bound(pos);
    const bool libera = (dopo == v.salvate.end() || dopo->first >= fine) &&
                        (dopo == v.salvate.begin() || std::prev(dopo)->second.first <= pos);
    if (fine <= testa.size() && libera) {
      Record r;
      r.tipo = 'B';
      r.percorso = p;
      r.numero = pos;
      r.inode = v.inode;
      r.byte.assign(testa.substr(static_cast<size_t>(pos), static_cast<size_t>(fine - pos)));
      seq = Aggiungi(r);
      v.salvate[pos] = {fine, seq};
    } else if (EsitoSistema e = SalvaRegione(fd, p, v, pos, fine, seq); !e) {
      return e;
    }
    trattieni = trattieni || !Durevole(seq);
  }
  if (!trattieni) return Scrivi(fd, pos, byte);
  return Trattieni(fd, p, v, pos, byte) ? Sincronizza() : EsitoSistema{};
}

EsitoSistema GiornalePrimaDiScrivere(int fd, const std::string& percorso, uint64_t pos, uint64_t quanti) {
  if (!T().attiva) return {};
  if (!T().fallito) return T().fallito;
  return PrimaDiScrivere(fd, Normalizza(percorso), pos, quanti);
}

EsitoSistema GiornalePrimaDiCreare(const std::string& percorso, bool cartella) {
  if (!T().attiva) return {};
  if (!T().fallito) return T().fallito;
  return PrimaDiCreare(Normalizza(percorso), cartella);
}

void GiornaleFallisci(const std::string& percorso, const EsitoSistema& esito);

// A failure met while working on the entry at p names it, and so does the transaction's failure
// when it is this one: the cause a caller reports says which file or folder.
EsitoSistema NominaPercorso(const std::string& p, EsitoSistema e) {
  Transazione& t = T();
  const bool stessa = !t.fallito && t.fallito.codice == e.codice && t.fallito.descrizione == e.descrizione;
  if (e.descrizione.find(p) == std::string::npos) e.descrizione += ": " + p;
  if (stessa) t.fallito = e;
  return e;
}

EsitoSistema GiornaleRinomina(const std::string& da, const std::string& a) {
  Transazione& t = T();
  if (!t.attiva) return Rinomina(da, a);
  if (!t.fallito) return t.fallito;
  const std::string pd = Normalizza(da), pa = Normalizza(a);
  struct stat sd, sa;
  if (::lstat(pd.c_str(), &sd) != 0) return DaErrnoCorrente();
  const bool cartella = S_ISDIR(sd.st_mode);
  const Luogo ld = Colloca(pd, cartella), la = Colloca(pa, cartella);
  if (!ld.dentro && !la.dentro) return Rinomina(pd, pa);
  const bool esisteA = ::lstat(pa.c_str(), &sa) == 0;
  if (esisteA) {
    // What rename itself would refuse is refused before anything is kept aside.
    if (S_ISDIR(sa.st_mode) != cartella) return DaErrno(cartella ? ENOTDIR : EISDIR);
    if (cartella && !Leggi(pa).empty()) return DaErrno(ENOTEMPTY);
  }
  if (cartella ? HaTrattenuteSotto(pd) || HaTrattenuteSotto(pa) : GiornaleInAttesa(pd) || GiornaleInAttesa(pa))
    if (EsitoSistema e = Sincronizza(); !e) return e;
  const bool daOriginale = ld.dentro && !Nuovo(pd);
  if (esisteA && la.dentro && !Nuovo(pa)) {
    bool tenuta = false;
    if (EsitoSistema e = Conserva(pa, cartella, la, tenuta); !e) return NominaPercorso(pa, e);
  } else if (!esisteA && la.dentro && !daOriginale) {
    if (EsitoSistema e = PrimaDiCreare(pa, cartella); !e) return NominaPercorso(pa, e);
  }
  if (daOriginale) {
    if (!ld.governa.empty())
      if (EsitoSistema e = AssicuraCartella(ld.governa, ld.soloCartelle); !e) return e;
    if (la.dentro && !la.governa.empty())
      if (EsitoSistema e = AssicuraCartella(la.governa, la.soloCartelle); !e) return e;
    Record r;
    r.tipo = 'R';
    r.percorso = pd;
    r.altro = pa;
    r.inode = sd.st_ino;
    Aggiungi(r);
    if (EsitoSistema e = Sincronizza(); !e) return e;
  }
  if (EsitoSistema e = Rinomina(pd, pa); !e) {
    GiornaleFallisci(pa, e);
    return e;
  }
  // (I4) An entry of before moved away is on disk before anything takes its old name.
  if (daOriginale && !OrdinaIMetadatiIn(Genitore(pd))) {
    EsitoSistema e = SincronizzaCartella(Genitore(pd));
    if (e && Genitore(pa) != Genitore(pd)) e = SincronizzaCartella(Genitore(pa));
    if (!e) return Fallisce(e);
  }
  Sposta(pd, pa, cartella);
  Voce& v = t.voci[pa];
  v.spostato = daOriginale;
  v.nuovo = !daOriginale;
  return {};
}

EsitoSistema GiornaleElimina(const std::string& percorso) {
  Transazione& t = T();
  const std::string p = Normalizza(percorso);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return DaErrnoCorrente();
  if (!t.attiva) return RimuoviTutto(p);
  if (!t.fallito) return t.fallito;
  const bool cartella = S_ISDIR(st.st_mode);
  const Luogo l = Colloca(p, cartella);
  if (!l.dentro) return RimuoviTutto(p);
  if (cartella ? HaTrattenuteSotto(p) : GiornaleInAttesa(p))
    if (EsitoSistema e = Sincronizza(); !e) return e;
  // A folder made in this transaction is simply removed, unless an entry of before it was
  // renamed into it.
  bool tenuta = false;
  if (!Nuovo(p) || (cartella && HaSpostatiSotto(p)))
    if (EsitoSistema e = Conserva(p, cartella, l, tenuta); !e) return NominaPercorso(p, e);
  if (tenuta) {
    t.ultimaChiave = nullptr;
    return {};
  }
  if (EsitoSistema e = RimuoviTutto(p); !e) {
    GiornaleFallisci(p, e);
    return e;
  }
  if (cartella) Dimentica(p);
  if (auto it = t.voci.find(p); it != t.voci.end()) it->second.nuovo = false;
  t.ultimaChiave = nullptr;
  return {};
}

bool GiornaleRiscriviSulPosto(const std::string& percorso, uint64_t& lunghezza) {
  constexpr uint64_t Massimo = 256 * 1024;
  Transazione& t = T();
  if (!t.attiva || !t.fallito) return false;
  const std::string p = Normalizza(percorso);
  if (!Colloca(p, false).dentro || Nuovo(p)) return false;
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > Massimo) return false;
  lunghezza = static_cast<uint64_t>(st.st_size);
  return true;
}

bool TransazioneFallita() { return T().attiva && !T().fallito; }

void GiornaleFallisci(const std::string& percorso, const EsitoSistema& esito) {
  Transazione& t = T();
  if (!t.attiva || !t.fallito || esito) return;
  // Only a failure that the next run may not meet again fails the file: a full disk, a folder
  // that cannot be written, an I/O error. A name that can never be made (a file where a folder
  // belongs, a name too long) is the line's own failure, and fails that line alone.
  switch (esito.codice) {
    case EEXIST: case ENOTDIR: case EISDIR: case ENAMETOOLONG: case EINVAL: case ELOOP: case ENOENT:
    case ENOTEMPTY:
      return;
    default:
      break;
  }
  if (Colloca(Normalizza(percorso), false).dentro || Colloca(Normalizza(percorso), true).dentro) {
    Fallisce(NominaPercorso(percorso, esito));
  }
}

EsitoSistema CausaTransazioneFallita() { return T().attiva ? T().fallito : EsitoSistema{}; }

EsitoSistema GiornaleSvuota() { return T().attiva ? Sincronizza() : EsitoSistema{}; }

bool GiornaleInAttesa(const std::string& percorso) {
  const Transazione& t = T();
  if (!t.attiva || t.trattenute.empty()) return false;
  auto it = t.voci.find(Normalizza(percorso));
  return it != t.voci.end() && it->second.trattenute > 0;
}

void GiornaleChiudi(int fd) {
  Transazione& t = T();
  if (t.attiva && t.fdTrattenuti.count(fd)) t.daChiudere.push_back(fd);
  else ::close(fd);
}

EsitoSistema GiornalePrevedi(const std::vector<std::string>& cartelle, const std::vector<std::string>& file) {
  Transazione& t = T();
  if (!t.attiva) return {};
  if (!t.fallito) return t.fallito;
  for (const auto& c : cartelle) {
    const std::string p = Normalizza(c);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const bool radice = std::find(t.radici.begin(), t.radici.end(), p) != t.radici.end();
    if (!radice && !Colloca(p, true).dentro) continue;
    uint64_t seq = 0;
    if (EsitoSistema e = RegistraCartella(p, radice, seq); !e) return e;
  }
  for (const auto& f : file) {
    const std::string p = Normalizza(f);
    const Luogo l = Colloca(p, false);
    struct stat st;
    if (!l.dentro || Nuovo(p)) continue;
    if (::lstat(p.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) RegistraLunghezza(t.voci[p], p, st);
      continue;
    }
    // A file still to be made, in a folder that stands: named now as made by the transaction
    // (PrimaDiCreare's record), so that making it needs no sync of its own.
    struct stat sc;
    if (errno != ENOENT || l.governa.empty() || ::lstat(l.governa.c_str(), &sc) != 0 || !S_ISDIR(sc.st_mode))
      continue;
    uint64_t seq = 0;
    if (EsitoSistema e = RegistraFatto(p, l, seq); !e) return e;
    t.voci[p].nuovo = true;
    t.ultimaChiave = nullptr;
  }
  return Sincronizza();
}

EsitoSistema ConfermaTransazione(const std::string& fileAggiornamento, const std::string& scartatoIn) {
  Transazione& t = T();
  if (!t.attiva) return Errore(EINVAL, "nessuna transazione in corso");
  if (EsitoSistema e = Sincronizza(); !e) return e;
  std::vector<std::string> cartelle = t.radici;
  for (const auto& f : t.singoli) cartelle.push_back(Genitore(f));
  Passo("syncfs");
  if (EsitoSistema e = SincronizzaDisco(cartelle); !e) return e;
  Record c;
  c.tipo = 'C';
  if (!fileAggiornamento.empty()) {
    c.percorso = Normalizza(fileAggiornamento);
    c.azione = AzioneElimina;
    if (!scartatoIn.empty()) {
      c.azione = AzioneRinomina;
      c.altro = Normalizza(scartatoIn);
    }
  }
  const size_t senzaMarca = t.buffer.size();
  AggiungiConferma(t.buffer, t.scritto + t.buffer.size(), c, t.ossatura.testata);
  if (EsitoSistema e = ScriviBuffer(); !e) {
    // The mark is not in the journal: the transaction stays active for its rollback, whose write
    // of what is buffered must not bring the mark in.
    t.buffer.resize(senzaMarca);
    return Fallisce(e);
  }
  Passo("fdatasync");
  if (::fdatasync(t.fd) != 0) {
    // The mark is in the journal file, which a rollback reads: the commit holds. The update file
    // stays until RipristinaGiornale has written the mark again and synced it: after a failed
    // write-back the pages may count as clean, and a sync alone would then write nothing.
    const EsitoSistema e = DaErrnoCorrente();
    ::close(t.fd);
    t = Transazione{};
    return e;
  }
  // Committed: whatever comes next, the transaction holds.
  const std::string giornale = t.giornale;
  GiornaleLetto g = std::move(t.ossatura);
  g.lettura = Lettura::Integro;
  g.record.push_back(c);
  g.conferma = &g.record.back();
  ::close(t.fd);
  t = Transazione{};
  return Completa(g, giornale);
}

EsitoSistema AnnullaTransazione() {
  Transazione& t = T();
  if (!t.attiva) return {};
  // What is buffered is written as far as it can be (an entry kept aside whose record is lost is
  // found in its folder anyway); held writes are dropped.
  ScriviBuffer();
  ScartaTrattenute();
  const std::string giornale = t.giornale;
  ::close(t.fd);
  t = Transazione{};
  return RipristinaGiornale(giornale, nullptr);
}

bool giornale::DellaTransazioneAttiva(const std::string& giornale) { return T().attiva && T().giornale == giornale; }
