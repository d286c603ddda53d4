#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/Giornale.h"

namespace {

// A failed change of a store while an update file's transaction is open fails the transaction, so
// that the file is rolled back whole even when the caller passes over the failure.
EsitoSistema Guasto(const std::string& percorso, EsitoSistema esito) {
  GiornaleFallisci(percorso, esito);
  return esito;
}


char Minuscola(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ScriviTutto(int fd, std::string_view dati) {
  size_t fatto = 0;
  while (fatto < dati.size()) {
    ssize_t n = ::write(fd, dati.data() + fatto, dati.size() - fatto);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    fatto += static_cast<size_t>(n);
  }
  return true;
}

// True when the folder open on fd surely has no subfolder: its link count is 2 (itself and its
// "." entry, no subfolder's ".."), on a file system known to count a folder's links that way. On
// any other (one that gives 1, or counts links its own way) the folder has to be read.
bool SenzaSottocartelle(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_nlink != 2) return false;
  return GenereDelFileSystem(st.st_dev, fd).contaSottocartelle;
}

// Whether the ext2/3/4 file system of the device keeps a journal. ext2, and ext4 made without one,
// share the magic number of the journaled ones but commit nothing in order. Asked without
// privileges: the ext4 driver shows the journal's thread in /sys/fs/ext4/<device>/journal_task
// ("<none>" without a journal), and jbd2 lists every journal it runs in /proc/fs/jbd2 as
// "<device>-<inode>". When neither can be read the answer is no: folders are then synced.
bool ExtConGiornale(dev_t dispositivo) {
  char collegamento[64];
  std::snprintf(collegamento, sizeof collegamento, "/sys/dev/block/%u:%u", ::major(dispositivo), ::minor(dispositivo));
  char meta[PATH_MAX];
  const ssize_t n = ::readlink(collegamento, meta, sizeof meta - 1);
  if (n <= 0) return false;
  meta[n] = '\0';
  const char* barra = std::strrchr(meta, '/');
  const std::string nome = barra ? barra + 1 : meta;
  if (nome.empty()) return false;
  if (auto testo = LeggiFileIntero("/sys/fs/ext4/" + nome + "/journal_task"))
    return !testo->empty() && testo->find("<none>") == std::string::npos;
  DIR* d = ::opendir("/proc/fs/jbd2");
  if (!d) return false;
  bool trovato = false;
  while (dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, nome.c_str(), nome.size()) == 0 && e->d_name[nome.size()] == '-') trovato = true;
  ::closedir(d);
  return trovato;
}

GenereFileSystem Genere(const struct statfs& sf, dev_t dispositivo) {
  GenereFileSystem g;
  g.noto = true;
  switch (static_cast<uint64_t>(sf.f_type)) {
    case EXT4_SUPER_MAGIC:
      g.ordinaIMetadati = ExtConGiornale(dispositivo);
      g.contaSottocartelle = true;
      break;
    case XFS_SUPER_MAGIC: case TMPFS_MAGIC:
      g.ordinaIMetadati = true;
      g.contaSottocartelle = true;
      break;
    case RAMFS_MAGIC:
      g.ordinaIMetadati = true;
      break;
    case MSDOS_SUPER_MAGIC: g.senzaGaranzie = "vfat"; break;
    case 0x2011BAB0: g.senzaGaranzie = "exFAT"; break;
    case 0x65735546: g.senzaGaranzie = "FUSE"; break;
    case 0x5346544E: case 0x7366746E: g.senzaGaranzie = "NTFS"; break;
  }
  return g;
}

// The kinds asked so far, by device (few: one for each file system the process works on).
std::mutex gGeneriMutex;
std::vector<std::pair<dev_t, GenereFileSystem>> gGeneri;

template <typename Chiedi>
GenereFileSystem GenereTenuto(dev_t dispositivo, Chiedi chiedi) {
  {
    std::lock_guard<std::mutex> l(gGeneriMutex);
    for (const auto& [d, g] : gGeneri)
      if (d == dispositivo) return g;
  }
  struct statfs sf;
  if (!chiedi(sf)) return {};
  const GenereFileSystem g = Genere(sf, dispositivo);
  std::lock_guard<std::mutex> l(gGeneriMutex);
  gGeneri.emplace_back(dispositivo, g);
  return g;
}

// Writes the pieces in order, up to IOV_MAX of them a call.
bool ScriviPezzi(int fd, const std::vector<std::string_view>& pezzi) {
  if (pezzi.size() == 1) return ScriviTutto(fd, pezzi.front());
  std::vector<iovec> v;
  v.reserve(std::min<size_t>(pezzi.size(), IOV_MAX));
  size_t i = 0;
  while (i < pezzi.size()) {
    v.clear();
    size_t totale = 0;
    for (; i < pezzi.size() && v.size() < IOV_MAX; ++i) {
      if (pezzi[i].empty()) continue;
      v.push_back(iovec{const_cast<char*>(pezzi[i].data()), pezzi[i].size()});
      totale += pezzi[i].size();
    }
    size_t k = 0;
    while (totale > 0) {
      ssize_t n = ::writev(fd, v.data() + k, static_cast<int>(v.size() - k));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      totale -= static_cast<size_t>(n);
      // Past what was written: whole pieces dropped, a piece written in part shortened.
      for (size_t fatto = static_cast<size_t>(n); fatto > 0 && k < v.size();) {
        if (fatto >= v[k].iov_len) {
          fatto -= v[k].iov_len;
          ++k;
        } else {
          v[k].iov_base = static_cast<char*>(v[k].iov_base) + fatto;
          v[k].iov_len -= fatto;
          fatto = 0;
        }
      }
    }
  }
  return true;
}

}  // namespace

GenereFileSystem GenereDelFileSystem(dev_t dispositivo, const std::string& cartella) {
  return GenereTenuto(dispositivo, [&](struct statfs& sf) { return ::statfs(cartella.c_str(), &sf) == 0; });
}

GenereFileSystem GenereDelFileSystem(dev_t dispositivo, int fd) {
  return GenereTenuto(dispositivo, [&](struct statfs& sf) { return ::fstatfs(fd, &sf) == 0; });
}

GenereFileSystem GenereDelFileSystem(const std::string& cartella) {
  struct stat st;
  if (::stat(cartella.c_str(), &st) != 0) return {};
  return GenereDelFileSystem(st.st_dev, cartella);
}

void DimenticaFileSystem() {
  std::lock_guard<std::mutex> l(gGeneriMutex);
  gGeneri.clear();
}

int ConfrontaSenzaMaiuscole(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(Minuscola(a[i]));
    unsigned char y = static_cast<unsigned char>(Minuscola(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string Maiuscole(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Minuscole(std::string s) {
  for (char& c : s) c = Minuscola(c);
  return s;
}

bool UgualeSenzaMaiuscole(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ConfrontaSenzaMaiuscole(a, b) == 0;
}

std::vector<VoceCartella> ElencaCartella(const std::string& cartella, EsitoSistema* esito) {
  std::vector<VoceCartella> voci;
  DIR* d = ::opendir(cartella.c_str());
  if (!d) {
    if (esito) *esito = DaErrnoCorrente();
    return voci;
  }
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    VoceCartella v;
    v.nome = e->d_name;
    struct stat st;
    std::string pieno = cartella + "/" + v.nome;
    if (::lstat(pieno.c_str(), &st) == 0) {
      v.collegamento = S_ISLNK(st.st_mode);
      v.cartella = S_ISDIR(st.st_mode);
      v.file = S_ISREG(st.st_mode);
      if (v.file) v.dimensione = static_cast<uint64_t>(st.st_size);
    }
    voci.push_back(std::move(v));
  }
  ::closedir(d);
  std::sort(voci.begin(), voci.end(), [](const VoceCartella& a, const VoceCartella& b) {
    int c = ConfrontaSenzaMaiuscole(a.nome, b.nome);
    return c != 0 ? c < 0 : a.nome < b.nome;
  });
  if (esito) *esito = EsitoSistema{};
  return voci;
}

namespace {
// The names of one folder, in the order read, with an open-addressing table of the hashes of
// their lower-case forms: a lookup reads a slot or two and the names they point to, and adding a
// name costs no allocation of its own (names this short are kept inside their string).
class ElencoNomi {
 public:
  void Svuota() {
    nomi_.clear();
    posti_.clear();
  }
  void Riserva(size_t n) {
    nomi_.reserve(n);
    if (posti_.size() < 2 * n) Ridimensiona(std::bit_ceil(std::max<size_t>(16, 2 * n)));
  }
  // Adds the name unless it is there already.
  void Inserisci(std::string_view nome) {
    const uint64_t h = Hash(nome);
    if (Trova(nome, h, true) != Nessuno) return;
    if (2 * (nomi_.size() + 1) > posti_.size()) Ridimensiona(std::max<size_t>(16, 2 * posti_.size()));
    nomi_.emplace_back(nome);
    Metti(h, static_cast<uint32_t>(nomi_.size()));
  }
  void Togli(std::string_view nome) {
    const size_t k = Trova(nome, Hash(nome), true);
    if (k != Nessuno) nomi_[k].clear();
  }
  // The name held that equals nome exactly, else the first in listing order of those equal to it
  // but for case (listing order puts them in byte order); nullptr when none.
  const std::string* Cerca(std::string_view nome) const {
    const size_t k = Trova(nome, Hash(nome), false);
    return k == Nessuno ? nullptr : &nomi_[k];
  }

 private:
  static constexpr size_t Nessuno = SIZE_MAX;
  struct Posto {
    uint32_t hash = 0;    // the high half of the name's hash
    uint32_t indice = 0;  // 1 + the name's place in nomi_; 0 for an empty slot
  };
  // FNV-1a of the lower-case form.
  static uint64_t Hash(std::string_view nome) {
    uint64_t h = 1469598103934665603ull;
    for (char c : nome) h = (h ^ static_cast<unsigned char>(Minuscola(c))) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  size_t Trova(std::string_view nome, uint64_t h, bool soloEsatto) const {
    if (posti_.empty()) return Nessuno;
    const size_t maschera = posti_.size() - 1;
    const uint32_t alto = static_cast<uint32_t>(h >> 32);
    size_t migliore = Nessuno;
    for (size_t i = static_cast<size_t>(h) & maschera;; i = (i + 1) & maschera) {
      const Posto& p = posti_[i];
      if (p.indice == 0) return migliore;
      if (p.hash != alto) continue;
      const size_t k = p.indice - 1;
      const std::string& n = nomi_[k];
      if (n.empty() || n.size() != nome.size()) continue;  // empty: a name removed
      if (n == nome) return k;
      if (soloEsatto || !UgualeSenzaMaiuscole(n, nome)) continue;
      if (migliore == Nessuno || n < nomi_[migliore]) migliore = k;
    }
  }
  void Metti(uint64_t h, uint32_t indice) {
    const size_t maschera = posti_.size() - 1;
    size_t i = static_cast<size_t>(h) & maschera;
    while (posti_[i].indice != 0) i = (i + 1) & maschera;
    posti_[i] = Posto{static_cast<uint32_t>(h >> 32), indice};
  }
  void Ridimensiona(size_t n) {
    posti_.assign(n, Posto{});
    for (size_t k = 0; k < nomi_.size(); ++k)
      if (!nomi_[k].empty()) Metti(Hash(nomi_[k]), static_cast<uint32_t>(k + 1));
  }
  std::vector<std::string> nomi_;  // a removed name is left empty in its place
  std::vector<Posto> posti_;       // a power of two slots, at most half of them taken
};

// The kept listing of the folder emptied for a new listing, or nullptr while no scope lives.
ElencoNomi* ElencoDaRiempire(const std::string& cartella);
void Riserva(ElencoNomi& elenco, DIR* d);
}  // namespace

std::vector<std::string> ElencaSottocartelle(const std::string& cartella, EsitoSistema* esito) {
  std::vector<std::string> nomi;
  DIR* d = ::opendir(cartella.c_str());
  if (!d) {
    if (esito) *esito = DaErrnoCorrente();
    return nomi;
  }
  // While a catalog scope lives, the names read here are kept too: the folder is not listed a
  // second time for its files.
  auto* elenco = ElencoDaRiempire(cartella);
  if (elenco) Riserva(*elenco, d);
  // A database folder holds many data files and no subfolder: without a scope to fill it is not
  // read when its link count already says so.
  if (!elenco && SenzaSottocartelle(::dirfd(d))) {
    ::closedir(d);
    if (esito) *esito = EsitoSistema{};
    return nomi;
  }
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (elenco) elenco->Inserisci(e->d_name);
    bool sottocartella = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      // A file system that does not tell the type in the listing: asked of the entry itself.
      struct stat st;
      const std::string pieno = cartella + "/" + e->d_name;
      sottocartella = ::lstat(pieno.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (sottocartella) nomi.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(nomi.begin(), nomi.end(), [](const std::string& a, const std::string& b) {
    int c = ConfrontaSenzaMaiuscole(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  if (esito) *esito = EsitoSistema{};
  return nomi;
}

std::optional<std::string> TrovaIgnorandoMaiuscole(const std::string& cartella, const std::string& nome) {
  std::string esatto = cartella + "/" + nome;
  struct stat st;
  if (::lstat(esatto.c_str(), &st) == 0) return esatto;
  // Names only (no lstat of every entry): the first match in listing order, as ElencaCartella
  // would give it.
  std::optional<std::string> primo;
  if (DIR* d = ::opendir(cartella.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (!UgualeSenzaMaiuscole(e->d_name, nome)) continue;
      int c = primo ? ConfrontaSenzaMaiuscole(e->d_name, *primo) : -1;
      if (c < 0 || (c == 0 && std::string(e->d_name) < *primo)) primo = e->d_name;
    }
    ::closedir(d);
  }
  if (!primo) return std::nullopt;
  return cartella + "/" + *primo;
}

namespace {

struct Catalogo {
  int scope = 0;
  std::unordered_map<std::string, ElencoNomi> cartelle;
  // The folder of the last lookup, asked again most of the time (the data file and the field
  // list of one security, then the next security of the same folder).
  std::string ultima;
  ElencoNomi* ultimoElenco = nullptr;
  void Svuota() {
    cartelle.clear();
    ultimoElenco = nullptr;
  }
};

Catalogo& IlCatalogo() {
  static Catalogo c;
  return c;
}

std::string SenzaBarraFinale(std::string cartella) {
  while (cartella.size() > 1 && cartella.back() == '/') cartella.pop_back();
  return cartella;
}

// Makes room in the kept listing for the entries of the open folder, judged by the folder's size
// (a folder entry takes at least some 16 bytes on disk), so that filling it rehashes little.
void Riserva(ElencoNomi& elenco, DIR* d) {
  struct stat st;
  if (::fstat(::dirfd(d), &st) == 0 && st.st_size > 0) elenco.Riserva(static_cast<size_t>(st.st_size) / 32);
}

ElencoNomi* ElencoDaRiempire(const std::string& cartella) {
  Catalogo& c = IlCatalogo();
  if (c.scope == 0) return nullptr;
  ElencoNomi& elenco = c.cartelle[SenzaBarraFinale(cartella)];
  elenco.Svuota();
  return &elenco;
}

ElencoNomi& Elenco(const std::string& cartella) {
  Catalogo& c = IlCatalogo();
  if (c.ultimoElenco && c.ultima == cartella) return *c.ultimoElenco;
  auto it = c.cartelle.find(cartella);
  if (it != c.cartelle.end()) {
    c.ultima = cartella;
    return *(c.ultimoElenco = &it->second);
  }
  ElencoNomi& elenco = c.cartelle[cartella];
  c.ultima = cartella;
  c.ultimoElenco = &elenco;
  if (DIR* d = ::opendir(cartella.c_str())) {
    Riserva(elenco, d);
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) elenco.Inserisci(e->d_name);
    ::closedir(d);
  }
  return elenco;
}

// The folder and the name of a path.
std::pair<std::string, std::string> Dividi(const std::string& percorso) {
  size_t p = percorso.rfind('/');
  if (p == std::string::npos) return {".", percorso};
  return {SenzaBarraFinale(percorso.substr(0, p == 0 ? 1 : p)), percorso.substr(p + 1)};
}

}  // namespace

CatalogoCartelle::CatalogoCartelle() { ++IlCatalogo().scope; }

CatalogoCartelle::~CatalogoCartelle() {
  if (--IlCatalogo().scope == 0) IlCatalogo().Svuota();
}

namespace {
// The kept listing of the folder (listed now when it is not yet), and the folder's path without a
// final "/" in pulita when it had one.
ElencoNomi& ElencoDi(const std::string& cartella, std::string& pulita, const std::string*& c) {
  c = &cartella;
  if (cartella.size() > 1 && cartella.back() == '/') c = &(pulita = SenzaBarraFinale(cartella));
  return Elenco(*c);
}
}  // namespace

bool NelCatalogo(const std::string& cartella, const std::string& nome) {
  if (IlCatalogo().scope == 0) return TrovaIgnorandoMaiuscole(cartella, nome).has_value();
  std::string pulita;
  const std::string* c = nullptr;
  return ElencoDi(cartella, pulita, c).Cerca(nome) != nullptr;
}

std::optional<std::string> TrovaNelCatalogo(const std::string& cartella, const std::string& nome, bool cercaSeManca) {
  if (IlCatalogo().scope == 0) return TrovaIgnorandoMaiuscole(cartella, nome);
  std::string pulita;
  const std::string* c = nullptr;
  ElencoNomi& elenco = ElencoDi(cartella, pulita, c);
  if (const std::string* trovato = elenco.Cerca(nome)) {
    std::string percorso;
    percorso.reserve(c->size() + 1 + trovato->size());
    return percorso.append(*c).append(1, '/').append(*trovato);
  }
  if (!cercaSeManca) return std::nullopt;
  struct stat st;
  const std::string esatto = *c + "/" + nome;
  if (::lstat(esatto.c_str(), &st) != 0) return std::nullopt;
  elenco.Inserisci(nome);
  return esatto;
}

void NotaFileCreato(const std::string& percorso) {
  Catalogo& c = IlCatalogo();
  if (c.scope == 0) return;
  auto [cartella, nome] = Dividi(percorso);
  auto it = c.cartelle.find(cartella);
  if (it != c.cartelle.end()) it->second.Inserisci(nome);
}

void NotaFileEliminato(const std::string& percorso) {
  Catalogo& c = IlCatalogo();
  if (c.scope == 0) return;
  auto [cartella, nome] = Dividi(percorso);
  auto it = c.cartelle.find(cartella);
  if (it != c.cartelle.end()) it->second.Togli(nome);
}

void DimenticaCatalogo() { IlCatalogo().Svuota(); }

EsitoSistema CreaFileNuovo(const std::string& percorso, std::string_view contenuto, bool& creato, unsigned modo) {
  creato = false;
  if (EsitoSistema g = GiornalePrimaDiCreare(percorso, false); !g) return g;
  int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
  if (fd < 0) return errno == EEXIST ? EsitoSistema{} : Guasto(percorso, DaErrnoCorrente());
  bool ok = ScriviTutto(fd, contenuto);
  EsitoSistema esito = ok ? EsitoSistema{} : DaErrnoCorrente();
  if (::close(fd) != 0 && ok) {
    ok = false;
    esito = DaErrnoCorrente();
  }
  if (!ok) {
    ::unlink(percorso.c_str());
    return Guasto(percorso, esito);
  }
  creato = true;
  NotaFileCreato(percorso);
  return esito;
}

EsitoSistema SostituisciFile(const std::string& temporaneo, const std::string& destinazione) {
  if (EsitoSistema e = GiornaleRinomina(temporaneo, destinazione); !e) return e;
  NotaFileCreato(destinazione);
  return {};
}

EsitoSistema ScriviFileSostituendo(const std::string& destinazione, std::string_view contenuto,
                                   const std::string& temporaneo, unsigned modo) {
  return ScriviFileSostituendo(destinazione, std::vector<std::string_view>{contenuto}, temporaneo, modo);
}

EsitoSistema ScriviFileSostituendo(const std::string& destinazione, const std::vector<std::string_view>& pezzi,
                                   const std::string& temporaneo, unsigned modo) {
  std::string tmp = temporaneo.empty() ? destinazione + ".~tmp" : temporaneo;
  if (EsitoSistema g = GiornalePrimaDiCreare(tmp, false); !g) return g;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo);
  if (fd < 0) return Guasto(destinazione, DaErrnoCorrente());
  ::fchmod(fd, modo);
  bool ok = ScriviPezzi(fd, pezzi);
  EsitoSistema esito = ok ? EsitoSistema{} : DaErrnoCorrente();
  if (::close(fd) != 0 && ok) {
    ok = false;
    esito = DaErrnoCorrente();
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Guasto(destinazione, esito);
  }
  esito = GiornaleRinomina(tmp, destinazione);
  if (!esito) ::unlink(tmp.c_str());
  else NotaFileCreato(destinazione);
  return esito;
}

EsitoSistema RiscriviFile(const std::string& destinazione, const std::vector<std::string_view>& pezzi,
                          const std::string& temporaneo, unsigned modo) {
  uint64_t vecchia = 0;
  if (!GiornaleRiscriviSulPosto(destinazione, vecchia)) return ScriviFileSostituendo(destinazione, pezzi, temporaneo, modo);
  const int fd = ::open(destinazione.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return ScriviFileSostituendo(destinazione, pezzi, temporaneo, modo);
  EsitoSistema esito;
  uint64_t pos = 0;
  for (std::string_view p : pezzi) {
    if (esito) esito = GiornaleScrivi(fd, destinazione, pos, p);
    pos += p.size();
  }
  if (!esito) Guasto(destinazione, esito);
  if (esito && pos < vecchia) {
    esito = GiornalePrimaDiScrivere(fd, destinazione, pos, UINT64_MAX);
    if (esito && ::ftruncate(fd, static_cast<off_t>(pos)) != 0) esito = Guasto(destinazione, DaErrnoCorrente());
  }
  GiornaleChiudi(fd);
  if (esito) NotaFileCreato(destinazione);
  return esito;
}

EsitoSistema RiscriviFile(const std::string& destinazione, std::string_view contenuto, const std::string& temporaneo,
                          unsigned modo) {
  return RiscriviFile(destinazione, std::vector<std::string_view>{contenuto}, temporaneo, modo);
}

EsitoSistema AccodaAlFile(const std::string& percorso, std::string_view byte, unsigned modo) {
  int fd = ::open(percorso.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, modo);
  if (fd < 0) return Guasto(percorso, DaErrnoCorrente());
  struct stat st;
  EsitoSistema esito = ::fstat(fd, &st) == 0 ? EsitoSistema{} : DaErrnoCorrente();
  if (esito) esito = GiornalePrimaDiScrivere(fd, percorso, static_cast<uint64_t>(st.st_size), byte.size());
  if (esito) esito = ScriviTutto(fd, byte) ? EsitoSistema{} : Guasto(percorso, DaErrnoCorrente());
  if (::close(fd) != 0 && esito) esito = Guasto(percorso, DaErrnoCorrente());
  return esito;
}

EsitoSistema AccodaAlDescrittore(int fd, const std::string& percorso, uint64_t pos, std::string_view byte) {
  if (EsitoSistema g = GiornalePrimaDiScrivere(fd, percorso, pos, byte.size()); !g) return g;
  if (!ScriviInPosizione(fd, pos, byte)) return Guasto(percorso, DaErrnoCorrente());
  return {};
}

bool ScriviInPosizione(int fd, uint64_t pos, std::string_view byte) {
  size_t fatto = 0;
  while (fatto < byte.size()) {
    const ssize_t n = ::pwrite(fd, byte.data() + fatto, byte.size() - fatto, static_cast<off_t>(pos + fatto));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    fatto += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> LeggiFileIntero(const std::string& percorso, EsitoSistema* esito) {
  // Writes held back by the update file's journal are written before the file is read.
  if (GiornaleInAttesa(percorso)) {
    EsitoSistema svuotato = GiornaleSvuota();
    if (!svuotato) {
      if (esito) *esito = svuotato;
      return std::nullopt;
    }
  }
  int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (esito) *esito = DaErrnoCorrente();
    return std::nullopt;
  }
  // Read straight into a string of the file's length (one more byte tells whether it grew
  // meanwhile); no copy through a buffer of our own.
  struct stat st;
  size_t attesi = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string dati(attesi + 1, '\0');
  size_t letti = 0;
  for (;;) {
    if (letti == dati.size()) dati.resize(dati.size() * 2 + 65536);
    ssize_t n = ::read(fd, dati.data() + letti, dati.size() - letti);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (esito) *esito = DaErrnoCorrente();
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    letti += static_cast<size_t>(n);
  }
  dati.resize(letti);
  ::close(fd);
  if (esito) *esito = EsitoSistema{};
  return dati;
}

std::optional<std::string> PercorsoConfinato(const std::string& base, std::string_view nome,
                                             std::string* motivo) {
  auto rifiuta = [&](const char* perche) -> std::optional<std::string> {
    if (motivo) *motivo = perche;
    return std::nullopt;
  };
  if (nome.empty()) return rifiuta("nome vuoto");
  if (nome.front() == '/' || nome.front() == '\\') return rifiuta("percorso assoluto");
  if (nome.size() >= 2 && nome[1] == ':') return rifiuta("percorso assoluto");
  std::vector<std::string> parti;
  std::string parte;
  for (size_t i = 0; i <= nome.size(); ++i) {
    if (i == nome.size() || nome[i] == '/' || nome[i] == '\\') {
      parti.push_back(parte);
      parte.clear();
    } else if (nome[i] == '\0') {
      return rifiuta("carattere non ammesso");
    } else {
      parte += nome[i];
    }
  }
  // A single trailing separator names the folder before it.
  if (parti.size() > 1 && parti.back().empty()) parti.pop_back();
  std::string percorso = base;
  for (const auto& p : parti) {
    if (p.empty()) return rifiuta("componente vuota");
    if (p == "." || p == "..") return rifiuta("componente . o ..");
    percorso += "/" + p;
    struct stat st;
    if (::lstat(percorso.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return rifiuta("collegamento simbolico");
  }
  if (motivo) motivo->clear();
  return percorso;
}

namespace {

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as \ooo.
std::string PuntoDiMontaggio(const std::string& campo) {
  std::string p;
  for (size_t i = 0; i < campo.size(); ++i) {
    if (campo[i] == '\\' && i + 3 < campo.size()) {
      const std::string o = campo.substr(i + 1, 3);
      if (o.size() == 3 && o.find_first_not_of("01234567") == std::string::npos) {
        p.push_back(static_cast<char>(std::stoi(o, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    p.push_back(campo[i]);
  }
  return p;
}

// The file systems mounted below the folders (their mount points), from the process's mount table:
// a group folder of the work folder may be a disk of its own.
std::vector<std::string> MontatiSotto(const std::vector<std::string>& cartelle) {
  std::vector<std::string> basi;
  for (const std::string& c : cartelle) {
    if (c.empty()) continue;
    char* vero = ::realpath(c.c_str(), nullptr);
    if (!vero) continue;
    std::string b = vero;
    std::free(vero);
    if (b.back() != '/') b += '/';
    basi.push_back(b);
  }
  std::vector<std::string> punti;
  if (basi.empty()) return punti;
  const auto tabella = LeggiFileIntero("/proc/self/mountinfo");
  if (!tabella) return punti;
  size_t a = 0;
  while (a < tabella->size()) {
    size_t b = tabella->find('\n', a);
    if (b == std::string::npos) b = tabella->size();
    // "<id> <parent> <major:minor> <root> <mount point> ..."
    const std::string riga = tabella->substr(a, b - a);
    a = b + 1;
    size_t inizio = 0;
    for (int campo = 0; campo < 4 && inizio != std::string::npos; ++campo) {
      inizio = riga.find(' ', inizio);
      if (inizio != std::string::npos) ++inizio;
    }
    if (inizio == std::string::npos) continue;
    const std::string punto = PuntoDiMontaggio(riga.substr(inizio, riga.find(' ', inizio) - inizio));
    for (const std::string& base : basi)
      if (punto.size() > base.size() && punto.compare(0, base.size(), base) == 0) {
        punti.push_back(punto);
        break;
      }
  }
  return punti;
}

}  // namespace

DischiDaSincronizzare::DischiDaSincronizzare(const std::vector<std::string>& date) {
  std::vector<dev_t> fatti;
  // Every file system that holds part of the folders: their own, and those mounted below them.
  std::vector<std::string> cartelle = date;
  for (std::string& p : MontatiSotto(date)) cartelle.push_back(std::move(p));
  for (std::string& cartella : cartelle) {
    if (cartella.empty()) continue;
    const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && std::find(fatti.begin(), fatti.end(), st.st_dev) != fatti.end()) {
      ::close(fd);
      continue;
    }
    fatti.push_back(st.st_dev);
    aperti_.push_back({fd, std::move(cartella)});
  }
}

DischiDaSincronizzare::~DischiDaSincronizzare() {
  for (const Aperto& a : aperti_) ::close(a.fd);
}

EsitoSistema DischiDaSincronizzare::Sincronizza() const {
  EsitoSistema esito;
  for (const Aperto& a : aperti_)
    if (::syncfs(a.fd) != 0 && esito) {
      esito = DaErrnoCorrente();
      esito.descrizione += ": " + a.cartella;
    }
  return esito;
}

EsitoSistema SincronizzaDisco(const std::vector<std::string>& cartelle) {
  return DischiDaSincronizzare(cartelle).Sincronizza();
}

std::optional<uint64_t> SpazioLiberoByte(const std::string& cartella) {
  struct statvfs sv;
  if (::statvfs(cartella.c_str(), &sv) != 0) return std::nullopt;
  return static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
}
