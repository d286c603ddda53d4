/*
 * Implements the enclosure the fuzz targets run in, with the checks and helpers they share.
 * LLVMFuzzerInitialize runs once before any input: it rewrites the arguments and installs a
 * handler that names escaped exceptions. The Recinto constructor builds the folder tree, moves
 * into a/b/c and photographs everything outside the scratch folder. For each input a target calls
 * Inizia, which empties the scratch folder and resets the run-state with PreparaStato, and
 * afterwards calls ControllaFuori, which compares a fresh Albero snapshot against the photograph
 * and checks the current folder. Failures go through FallimentoVerifica, which aborts.
 */
#include "tests/fuzz/Recinto.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/EOD_Master.h"
#include "database/ID_Master.h"
#include "database/mFormati.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "services/mErrori.h"

namespace fs = std::filesystem;

// The lines begin "ERROR:" so that libFuzzer's fork mode, which keeps only such lines of a job
// that failed, shows them.
void FallimentoVerifica(const char* file, int riga, const std::string& messaggio) {
  // Flushed by hand, because abort does not flush stdio buffers.
  std::fprintf(stderr, "ERROR: VERIFICA non riuscita (%s:%d): %s\n", file, riga, messaggio.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// The arguments with every path made absolute, for libFuzzer and the driver to use.
std::vector<std::string>& Argomenti() {
  // Function-local statics outlive LLVMFuzzerInitialize; the argv handed back points into these
  // strings, so neither vector may change afterwards.
  static std::vector<std::string> a;
  return a;
}
std::vector<char*>& Puntatori() {
  static std::vector<char*> p;
  return p;
}

}  // namespace

// The targets change the current folder once their enclosure exists, so every path that libFuzzer
// or the driver will use later is made absolute here, before the first input, and crash reports go
// to the folder the run was started in unless another one is given.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // An exception that escapes a target is a find too: it is named before the run stops.
  std::set_terminate([] {
    std::string cosa = "eccezione sconosciuta";
    try {
      // Rethrowing the current exception is how its message is read; when there is none, or it
      // does not derive from std::exception, the generic text stays.
      if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
      cosa = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "ERROR: eccezione non gestita: %s\n", cosa.c_str());
    std::fflush(stderr);
    std::abort();
  });
  const fs::path qui = fs::current_path();
  // Empty paths and paths that are already absolute are kept; "corpus" run from /home/u becomes
  // /home/u/corpus.
  auto assoluto = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : (qui / p).string(); };
  bool prefisso = false;
  Argomenti().clear();
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    // argv[0] and options are left as they are, except the path-taking options listed below.
    if (i > 0 && !a.empty() && a[0] != '-') {
      a = assoluto(a);
    } else {
      for (const char* opzione : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file=",
                                  "-features_dir="}) {
        const std::string o = opzione;
        if (a.compare(0, o.size(), o) == 0) {
          a = o + assoluto(a.substr(o.size()));
          // libFuzzer prepends the prefix as plain text, so a folder needs its slash:
          // "-artifact_prefix=crash", naming a folder, becomes ".../crash/".
          if (o == "-artifact_prefix=" && a.back() != '/' && fs::is_directory(a.substr(o.size()))) a += '/';
          prefisso = prefisso || o == "-artifact_prefix=";
        }
      }
    }
    Argomenti().push_back(a);
  }
  if (!prefisso) Argomenti().push_back("-artifact_prefix=" + qui.string() + "/");
  Puntatori().clear();
  for (std::string& a : Argomenti()) Puntatori().push_back(a.data());
  // Terminated with a null pointer, as argv is.
  Puntatori().push_back(nullptr);
  *argc = static_cast<int>(Argomenti().size());
  *argv = Puntatori().data();
  return 0;
}

namespace {

const char* const kSentinelle[] = {"sentinella.txt", "a/sentinella.txt", "a/b/sentinella.txt",
                                   "a/b/c/sentinella.txt", "a/esterna/sentinella.txt"};

// libFuzzer checks for slow inputs with a periodic SIGALRM whose handler is installed without
// SA_RESTART, so a file copy or write in progress would fail with EINTR: a find of the clock, not
// of the code. The handler (in place by the first input) is installed again with SA_RESTART.
void RiavviaDopoAllarme() {
  struct sigaction sa {};
  // Nothing is changed when the handler cannot be read or when no handler has been installed.
  if (::sigaction(SIGALRM, nullptr, &sa) != 0) return;
  if (sa.sa_handler == SIG_DFL || sa.sa_handler == SIG_IGN) return;
  sa.sa_flags |= SA_RESTART;
  ::sigaction(SIGALRM, &sa, nullptr);
}

}  // namespace

Recinto::Recinto(const std::string& nome) {
  RiavviaDopoAllarme();
  // mkdtemp replaces the six X characters with a unique suffix and creates the folder; the copy
  // gives it a writable, NUL-terminated buffer.
  std::string modello = (fs::temp_directory_path() / ("fuzz-" + nome + "-XXXXXX")).string();
  std::vector<char> buf(modello.begin(), modello.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) FallimentoVerifica(__FILE__, __LINE__, "mkdtemp non riuscito");
  radice_ = buf.data();
  lavoro_ = radice_ + "/a/b/c/lavoro";
  fs::create_directories(lavoro_);
  fs::create_directories(Esterna());
  fs::create_directories(Modelli());
  // Sentinels sit at the root, at a, a/b and a/b/c, and in the external folder, so a write through
  // "..", a link or a stray relative path changes one of them.
  for (const char* s : kSentinelle) ScriviByte(radice_ + "/" + s, std::string("sentinella ") + s);
  // From here on, every relative path the target uses resolves inside the enclosure.
  fs::current_path(radice_ + "/a/b/c");
  // Anything made after this point, such as templates, needs another Fotografa, or ControllaFuori
  // will report it.
  Fotografa();
}

Recinto::~Recinto() {
  std::error_code ec;
  // Leaves the enclosure before removing it; errors are swallowed so that the destructor does not
  // throw.
  fs::current_path(fs::temp_directory_path(), ec);
  // A target may have cleared the scratch folder's permissions, which would stop remove_all.
  fs::permissions(lavoro_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(radice_, ec);
}

std::map<std::string, std::string> Recinto::Istantanea() const {
  std::map<std::string, std::string> r = Albero(radice_);
  // The scratch folder's relative name, "a/b/c/lavoro". Entries equal to it, or below it with a
  // slash, are dropped, so a sibling such as "a/b/c/lavoro2" still counts.
  const std::string lavoro = lavoro_.substr(radice_.size() + 1);
  for (auto it = r.begin(); it != r.end();) {
    if (it->first == lavoro || it->first.starts_with(lavoro + "/")) it = r.erase(it);
    else ++it;
  }
  return r;
}

void Recinto::Fotografa() { fotografia_ = Istantanea(); }

void Recinto::Svuota() const {
  std::error_code ec;
  for (const auto& v : fs::directory_iterator(lavoro_, ec)) {
    // Owner rights are restored first so that read-only content can be removed; nofollow leaves a
    // link's target untouched.
    fs::permissions(v.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove_all(v.path(), ec);
  }
  // Anything left behind, such as a name that could not be removed, stops the run.
  if (!fs::is_empty(lavoro_)) FallimentoVerifica(__FILE__, __LINE__, "cartella di lavoro non svuotata");
}

void Recinto::Copia(const std::string& modello, const std::string& destinazione) const {
  fs::create_directories(fs::path(destinazione).parent_path());
  // Links are copied as links, so fixtures that point at Esterna keep pointing there.
  fs::copy(modello, destinazione, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

Recinto::Cartelle Recinto::Inizia(const std::string& modello) const {
  Svuota();
  Cartelle c{lavoro_ + "/prog", lavoro_ + "/db"};
  PreparaStato(c.programma, c.db);
  fs::create_directories(c.programma);
  // Without a template the work folder starts empty.
  if (modello.empty()) fs::create_directories(c.db);
  else Copia(modello, c.db);
  return c;
}

void Recinto::ControllaFuori() const {
  auto ora = Istantanea();
  if (ora != fotografia_)
    FallimentoVerifica(__FILE__, __LINE__, "cambiato fuori dalla cartella di lavoro:\n" + Differenze(fotografia_, ora));
  std::error_code ec;
  // A target that changed folder would make later relative paths land somewhere else.
  if (fs::current_path(ec) != fs::path(radice_ + "/a/b/c"))
    FallimentoVerifica(__FILE__, __LINE__, "cartella corrente cambiata");
}

std::map<std::string, std::string> Albero(const std::string& cartella) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  // symlink_status treats a link to a folder as missing, so its target is not walked and the map
  // stays empty.
  if (!fs::is_directory(fs::symlink_status(cartella, ec))) return r;
  for (auto it = fs::recursive_directory_iterator(cartella, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    // The path below the folder by its text: fs::relative resolves every part and is slow.
    std::string nome = p.string().substr(cartella.size() + (cartella.back() == '/' ? 0 : 1));
    auto st = fs::symlink_status(p, ec);
    // The iterator does not follow links, so a link appears once with its target text, and
    // whatever it points at is not read.
    if (fs::is_symlink(st)) r[nome] = "link " + fs::read_symlink(p, ec).string();
    else if (fs::is_directory(st)) r[nome] = "cartella";
    else r[nome] = "file " + LeggiByte(p.string());
  }
  return r;
}

std::string Differenze(const std::map<std::string, std::string>& prima,
                       const std::map<std::string, std::string>& dopo) {
  std::string d;
  for (const auto& [k, v] : prima) {
    auto it = dopo.find(k);
    // Only the paths are named, in map order; the changed bytes are not shown.
    if (it == dopo.end()) d += "  tolto: " + k + "\n";
    else if (it->second != v) d += "  cambiato: " + k + "\n";
  }
  for (const auto& [k, v] : dopo)
    if (!prima.count(k)) d += "  aggiunto: " + k + "\n";
  return d;
}

void ControllaFileMetastock(const std::string& radice) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(radice, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_directory follows links, so links to folders have to be skipped explicitly.
    if (!it->is_directory() || it->is_symlink()) continue;
    const std::string cartella = it->path().string();
    auto master = TrovaIgnorandoMaiuscole(cartella, "MASTER");
    if (!master) continue;
    const std::string b = LeggiByte(*master);
    // A MASTER shorter than one header is not checked.
    if (b.size() < LunghezzaMaster) continue;
    const TestataMaster t = DecodificaTestataMaster(b);
    // A header that counts 3 entries requires exactly 4 × LunghezzaMaster bytes; a negative count
    // fails the check.
    VERIFICA(t.NumeroVoci >= 0 && b.size() == LunghezzaMaster * (static_cast<size_t>(t.NumeroVoci) + 1),
             "MASTER di lunghezza diversa dalle sue voci: " + *master);
    for (int e = 1; e <= t.NumeroVoci; ++e) {
      const RecordMaster r = DecodificaRecordMaster(std::string_view(b).substr(LunghezzaMaster * e, LunghezzaMaster));
      const size_t lung = r.LunghezzaRecord;
      // Entries with other record lengths, and entries whose data file is missing, are not
      // checked.
      if (lung != LunghezzaBarra && lung != LunghezzaBarraID) continue;
      auto dati = TrovaIgnorandoMaiuscole(cartella, "F" + std::to_string(r.NumeroFile) + ".DAT");
      if (!dati) continue;
      const std::string d = LeggiByte(*dati);
      if (d.size() < 4) continue;
      const size_t conta = static_cast<size_t>(DecodificaTestataDat(d).UltimoRecord);
      // With 28-byte records and a header count of 3, the file must be exactly 84 bytes.
      VERIFICA(d.size() == lung * conta,
               "file dati di " + std::to_string(d.size()) + " byte con " + std::to_string(conta) + " record: " + *dati);
    }
  }
}

void ScriviByte(const std::string& percorso, std::string_view byte) {
  fs::create_directories(fs::path(percorso).parent_path());
  std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
  f.write(byte.data(), static_cast<std::streamsize>(byte.size()));
}

// A missing or unreadable file gives an empty string.
std::string LeggiByte(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {
// The clock shared by the callbacks below; it is never reset between inputs, only advanced by
// waits.
uint32_t g_tick = 0;
}  // namespace

void PreparaStato(const std::string& programma, const std::string& lavoro) {
  ImpostaCartellaProgramma(programma);
  ImpostaNomeEseguibile("Programma");
  StatoProgramma& s = ::Stato();
  // Every field not set below goes back to its default.
  s = StatoProgramma{};
  s.NomeLog = "Programma.log";
  s.NomeIni = "Programma.ini";
  s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
  s.CodiceUtente = "prova";
  s.TCartella = lavoro;
  s.CartellaIntra = lavoro + "/Intra";
  s.CartellaIntraTXT = lavoro + "/IntraTXT";
  s.MasterCaricato = "*";
  s.AggiornamentoInCorso = true;
  s.PBTotale = 1;
  ImpostaFinestra(nullptr);
  ImpostaDomande(nullptr);
  ImpostaReporterErrori(nullptr);
  // Waits pass at once: the settings writer and the transport wait on this clock.
  ImpostaOrologio([] { return g_tick; });
  // A wait only advances the clock, so a loop that polls it for a timeout ends without sleeping.
  ImpostaAttesa([](uint32_t ms) { g_tick += ms; });
  SvuotaDatabase();
  ScriviMasterInSospeso();
  CartellaID().clear();
}

std::vector<FilePacco> SpacchettaCartelle(const uint8_t* dati, size_t n, const std::vector<std::string>& cartelle) {
  std::map<std::string, std::string> file;
  std::vector<std::string> ordine;
  size_t p = 0;
  // Each record needs its 4 header bytes, so 1 to 3 trailing bytes are ignored; with no folder
  // names nothing is unpacked.
  while (p + 4 <= n && !cartelle.empty()) {
    // The code is taken modulo the number of folders: with three names, code 4 picks the second
    // one.
    const std::string& cartella = cartelle[dati[p] % cartelle.size()];
    const uint8_t numero = dati[p + 1];
    // The length is little-endian: bytes 0x2C and 0x01 give 300.
    size_t lunghezza = static_cast<size_t>(dati[p + 2]) | (static_cast<size_t>(dati[p + 3]) << 8);
    p += 4;
    // A length that runs past the end takes what remains, so truncated input still yields a file.
    lunghezza = std::min(lunghezza, n - p);
    std::string nome = numero == 0 ? "MASTER" : "F" + std::to_string(numero) + ".DAT";
    std::string percorso = cartella.empty() ? nome : cartella + "/" + nome;
    // Paths keep the order in which they first appear; a later record for the same path replaces
    // only its bytes.
    if (!file.count(percorso)) ordine.push_back(percorso);
    file[percorso] = std::string(reinterpret_cast<const char*>(dati + p), lunghezza);
    p += lunghezza;
  }
  std::vector<FilePacco> r;
  for (const std::string& percorso : ordine) r.push_back({percorso, file[percorso]});
  return r;
}

std::string ImpacchettaFile(uint8_t cartella, uint8_t file, std::string_view byte) {
  std::string r;
  r += static_cast<char>(cartella);
  r += static_cast<char>(file);
  r += static_cast<char>(byte.size() & 0xFF);
  r += static_cast<char>((byte.size() >> 8) & 0xFF);
  r.append(byte.substr(0, 0xFFFF));
  return r;
}
