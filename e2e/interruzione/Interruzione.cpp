// A library preloaded (LD_PRELOAD) into the real Programma by the end-to-end tests, to stop it at
// an exact moment: before the N-th system call that changes a file below the watched paths; or to
// make that call fail, as a full disk, a failing disk or a folder that cannot be written do.
//
//   INTERRUZIONE_PERCORSI  paths separated by ":"; a call counts when the path it changes (or the
//                          file its descriptor names) begins with one of them
//   INTERRUZIONE_ESATTO    "1": only when it is one of them exactly (a folder's own flush, not
//                          those of the files below it)
//   INTERRUZIONE_CHIAMATA  a call's name ("syncfs", "fsync", "fdatasync", "write", ...): only
//                          that call counts (unset: every call below)
//   INTERRUZIONE_AL        N: the process stops before the N-th counted call (0 or unset: never)
//   INTERRUZIONE_SEGNALE   "KILL" (default): SIGKILL; "STOP": SIGSTOP, the process waits there
//                          until the test has looked at the disk and kills it
//   INTERRUZIONE_CONTA     a file that holds the number of counted calls so far (after an
//                          uninterrupted run: how many moments it has; the program ends by _Exit,
//                          so the number is written at every call)
//   INTERRUZIONE_GUASTO    "ENOSPC", "EIO", "EACCES" or an errno's number: the N-th counted call
//                          is not made (what was written before stays in memory, as after a
//                          write error); it returns -1 with that errno, and the process goes on
//   INTERRUZIONE_PERSISTENTE "1": every counted call after the N-th fails too (a disk that stays
//                          full); otherwise the N-th alone (a transient error)
//   INTERRUZIONE_QUANTE    M: the N-th and the next M-1 counted calls fail, the later ones
//                          succeed again (unset: as INTERRUZIONE_PERSISTENTE says)
//   INTERRUZIONE_POI       M: with INTERRUZIONE_GUASTO, once the failing calls are over the
//                          process stops (as INTERRUZIONE_SEGNALE says) before the M-th counted
//                          call after them: a failure, then a kill on the way that handles it
//   INTERRUZIONE_GUASTI    a file to which every failed call adds "<number> <call> <path>\n"
//   INTERRUZIONE_TRACCIA   a file to which every counted call adds "<number> <call> <path>\n"
//                          (after an uninterrupted run: what each moment changes)
//
// Counted: write, pwrite, writev, pwritev, ftruncate, truncate, fsync, fdatasync, syncfs, rename,
// renameat, renameat2, link, linkat, unlink, unlinkat, remove, mkdir, mkdirat, rmdir, and the
// opens that create or truncate. The path of a descriptor is read from /proc/self/fd, so files opened by any means
// (streams, FILE) are seen.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stato {
  std::vector<std::string> percorsi;
  bool esatto = false;
  std::string chiamata;  // the only call counted; empty: all
  long long al = 0;
  bool ferma = false;
  int conta = -1;
  int guasto = 0;  // the errno of the failing calls; 0: the process stops instead
  bool persistente = false;
  long long quante = 1;  // how many counted calls from the N-th fail, unless persistente
  long long poi = 0;     // the process stops before this counted call after the failing ones
  int guasti = -1;
  int traccia = -1;
  bool pronto = false;
};

std::atomic<long long> Contati{0};
thread_local bool Dentro = false;

Stato& S() {
  static Stato s = [] {
    Stato s;
    if (const char* p = std::getenv("INTERRUZIONE_PERCORSI")) {
      std::string t = p;
      size_t a = 0;
      while (a <= t.size()) {
        size_t b = t.find(':', a);
        if (b == std::string::npos) b = t.size();
        if (b > a) s.percorsi.push_back(t.substr(a, b - a));
        a = b + 1;
      }
    }
    if (const char* n = std::getenv("INTERRUZIONE_AL")) s.al = std::atoll(n);
    if (const char* g = std::getenv("INTERRUZIONE_SEGNALE")) s.ferma = std::strcmp(g, "STOP") == 0;
    if (const char* g = std::getenv("INTERRUZIONE_GUASTO")) {
      if (std::strcmp(g, "ENOSPC") == 0) s.guasto = ENOSPC;
      else if (std::strcmp(g, "EIO") == 0) s.guasto = EIO;
      else if (std::strcmp(g, "EACCES") == 0) s.guasto = EACCES;
      else if (g[0] >= '1' && g[0] <= '9') s.guasto = std::atoi(g);
    }
    if (const char* p = std::getenv("INTERRUZIONE_PERSISTENTE")) s.persistente = std::strcmp(p, "1") == 0;
    if (const char* q = std::getenv("INTERRUZIONE_QUANTE")) s.quante = std::atoll(q);
    if (const char* m = std::getenv("INTERRUZIONE_POI")) s.poi = std::atoll(m);
    if (const char* e = std::getenv("INTERRUZIONE_ESATTO")) s.esatto = std::strcmp(e, "1") == 0;
    if (const char* c = std::getenv("INTERRUZIONE_CHIAMATA")) s.chiamata = c;
    if (const char* f = std::getenv("INTERRUZIONE_GUASTI"))
      s.guasti = static_cast<int>(syscall(SYS_openat, AT_FDCWD, f, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (const char* f = std::getenv("INTERRUZIONE_TRACCIA"))
      s.traccia = static_cast<int>(syscall(SYS_openat, AT_FDCWD, f, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (const char* c = std::getenv("INTERRUZIONE_CONTA"))
      s.conta = static_cast<int>(syscall(SYS_openat, AT_FDCWD, c, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    s.pronto = true;
    return s;
  }();
  return s;
}

bool Osservato(const std::string& p) {
  for (const std::string& q : S().percorsi)
    if (S().esatto ? p == q : p.compare(0, q.size(), q) == 0) return true;
  return false;
}

std::string Assoluto(int dirfd, const char* percorso) {
  if (!percorso) return "";
  if (percorso[0] == '/') return percorso;
  char base[4096];
  ssize_t n = -1;
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base)) n = static_cast<ssize_t>(std::strlen(base));
  } else {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    n = readlink(link, base, sizeof base - 1);
  }
  if (n < 0) return percorso;
  return std::string(base, static_cast<size_t>(n)) + "/" + percorso;
}

std::string DelDescrittore(int fd) {
  char link[64], p[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, p, sizeof p - 1);
  return n < 0 ? std::string() : std::string(p, static_cast<size_t>(n));
}

// One counted call (named `chiamata`) is about to happen on a watched path: the process stops
// there when its turn; true when instead the call is to fail (errno is then set).
bool Conta(const char* chiamata, const std::string& percorso) {
  if (Dentro || !S().pronto || !Osservato(percorso)) return false;
  if (!S().chiamata.empty() && S().chiamata != chiamata) return false;
  const long long n = ++Contati;
  if (S().conta >= 0) {
    char b[32];
    const int l = std::snprintf(b, sizeof b, "%lld\n", n);
    syscall(SYS_pwrite64, S().conta, b, static_cast<size_t>(l), 0);
  }
  if (S().traccia >= 0) {
    const std::string riga = std::to_string(n) + " " + chiamata + " " + percorso + "\n";
    syscall(SYS_write, S().traccia, riga.data(), riga.size());
  }
  if (S().al > 0 && S().guasto != 0 && n >= S().al && (S().persistente || n < S().al + S().quante)) {
    if (S().guasti >= 0) {
      const std::string riga = std::to_string(n) + " " + chiamata + " " + percorso + "\n";
      syscall(SYS_write, S().guasti, riga.data(), riga.size());
    }
    errno = S().guasto;
    return true;
  }
  const bool dopoIGuasti =
      S().guasto != 0 && S().poi > 0 && !S().persistente && n == S().al + S().quante - 1 + S().poi;
  if (S().al > 0 && (S().guasto == 0 ? n == S().al : dopoIGuasti)) {
    if (S().ferma) {
      raise(SIGSTOP);
    } else {
      raise(SIGKILL);
    }
  }
  return false;
}

struct Guardia {
  Guardia() { Dentro = true; }
  ~Guardia() { Dentro = false; }
};

bool ContaDescrittore(const char* chiamata, int fd) {
  if (Dentro || fd <= 2) return false;
  std::string p;
  {
    Guardia g;
    p = DelDescrittore(fd);
  }
  return Conta(chiamata, p);
}

template <typename F>
F Vero(const char* nome) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* b, size_t n) {
  static auto v = Vero<ssize_t (*)(int, const void*, size_t)>("write");
  if (ContaDescrittore("write", fd)) return -1;
  return v(fd, b, n);
}
ssize_t pwrite(int fd, const void* b, size_t n, off_t o) {
  static auto v = Vero<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (ContaDescrittore("pwrite", fd)) return -1;
  return v(fd, b, n, o);
}
ssize_t pwrite64(int fd, const void* b, size_t n, off64_t o) {
  static auto v = Vero<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (ContaDescrittore("pwrite64", fd)) return -1;
  return v(fd, b, n, o);
}
ssize_t writev(int fd, const struct iovec* io, int n) {
  static auto v = Vero<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (ContaDescrittore("writev", fd)) return -1;
  return v(fd, io, n);
}
ssize_t pwritev(int fd, const struct iovec* io, int n, off_t o) {
  static auto v = Vero<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  if (ContaDescrittore("pwritev", fd)) return -1;
  return v(fd, io, n, o);
}
int ftruncate(int fd, off_t l) {
  static auto v = Vero<int (*)(int, off_t)>("ftruncate");
  if (ContaDescrittore("ftruncate", fd)) return -1;
  return v(fd, l);
}
int ftruncate64(int fd, off64_t l) {
  static auto v = Vero<int (*)(int, off64_t)>("ftruncate64");
  if (ContaDescrittore("ftruncate64", fd)) return -1;
  return v(fd, l);
}
int truncate(const char* p, off_t l) {
  static auto v = Vero<int (*)(const char*, off_t)>("truncate");
  if (Conta("truncate", Assoluto(AT_FDCWD, p))) return -1;
  return v(p, l);
}
int fsync(int fd) {
  static auto v = Vero<int (*)(int)>("fsync");
  if (ContaDescrittore("fsync", fd)) return -1;
  return v(fd);
}
int fdatasync(int fd) {
  static auto v = Vero<int (*)(int)>("fdatasync");
  if (ContaDescrittore("fdatasync", fd)) return -1;
  return v(fd);
}
int rename(const char* a, const char* b) {
  static auto v = Vero<int (*)(const char*, const char*)>("rename");
  const std::string pa = Assoluto(AT_FDCWD, a), pb = Assoluto(AT_FDCWD, b);
  if (Conta("rename", Osservato(pa) ? pa : pb)) return -1;
  return v(a, b);
}
int renameat(int da, const char* a, int db, const char* b) {
  static auto v = Vero<int (*)(int, const char*, int, const char*)>("renameat");
  const std::string pa = Assoluto(da, a), pb = Assoluto(db, b);
  if (Conta("renameat", Osservato(pa) ? pa : pb)) return -1;
  return v(da, a, db, b);
}
int link(const char* a, const char* b) {
  static auto v = Vero<int (*)(const char*, const char*)>("link");
  if (Conta("link", Assoluto(AT_FDCWD, b))) return -1;
  return v(a, b);
}
int linkat(int da, const char* a, int db, const char* b, int f) {
  static auto v = Vero<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (Conta("linkat", Assoluto(db, b))) return -1;
  return v(da, a, db, b, f);
}
int unlink(const char* p) {
  static auto v = Vero<int (*)(const char*)>("unlink");
  if (Conta("unlink", Assoluto(AT_FDCWD, p))) return -1;
  return v(p);
}
int unlinkat(int d, const char* p, int f) {
  static auto v = Vero<int (*)(int, const char*, int)>("unlinkat");
  if (Conta("unlinkat", Assoluto(d, p))) return -1;
  return v(d, p, f);
}
int mkdir(const char* p, mode_t m) {
  static auto v = Vero<int (*)(const char*, mode_t)>("mkdir");
  if (Conta("mkdir", Assoluto(AT_FDCWD, p))) return -1;
  return v(p, m);
}
int mkdirat(int d, const char* p, mode_t m) {
  static auto v = Vero<int (*)(int, const char*, mode_t)>("mkdirat");
  if (Conta("mkdirat", Assoluto(d, p))) return -1;
  return v(d, p, m);
}
int remove(const char* p) {
  static auto v = Vero<int (*)(const char*)>("remove");
  if (Conta("remove", Assoluto(AT_FDCWD, p))) return -1;
  return v(p);
}
int renameat2(int da, const char* a, int db, const char* b, unsigned f) {
  static auto v = Vero<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const std::string pa = Assoluto(da, a), pb = Assoluto(db, b);
  if (Conta("renameat2", Osservato(pa) ? pa : pb)) return -1;
  return v(da, a, db, b, f);
}
int syncfs(int fd) {
  static auto v = Vero<int (*)(int)>("syncfs");
  if (ContaDescrittore("syncfs", fd)) return -1;
  return v(fd);
}
int rmdir(const char* p) {
  static auto v = Vero<int (*)(const char*)>("rmdir");
  if (Conta("rmdir", Assoluto(AT_FDCWD, p))) return -1;
  return v(p);
}

static int ApriContato(const char* nome, int dirfd, const char* p, int flags, mode_t modo) {
  if ((flags & (O_CREAT | O_TRUNC)) && Conta(nome, Assoluto(dirfd, p))) return -1;
  if (dirfd == AT_FDCWD && std::strcmp(nome, "open") == 0) {
    static auto v = Vero<int (*)(const char*, int, ...)>("open");
    return v(p, flags, modo);
  }
  if (std::strcmp(nome, "open64") == 0) {
    static auto v = Vero<int (*)(const char*, int, ...)>("open64");
    return v(p, flags, modo);
  }
  if (std::strcmp(nome, "openat64") == 0) {
    static auto v = Vero<int (*)(int, const char*, int, ...)>("openat64");
    return v(dirfd, p, flags, modo);
  }
  static auto v = Vero<int (*)(int, const char*, int, ...)>("openat");
  return v(dirfd, p, flags, modo);
}

// open and its kin carry a mode only when the call may create a file.
#define MODO_DI_OPEN(flags, modo)              \
  mode_t modo = 0;                             \
  if ((flags) & (O_CREAT | O_TMPFILE)) {       \
    va_list a;                                 \
    va_start(a, flags);                        \
    modo = static_cast<mode_t>(va_arg(a, int)); \
    va_end(a);                                 \
  }

int open(const char* p, int flags, ...) {
  MODO_DI_OPEN(flags, modo)
  return ApriContato("open", AT_FDCWD, p, flags, modo);
}
int open64(const char* p, int flags, ...) {
  MODO_DI_OPEN(flags, modo)
  return ApriContato("open64", AT_FDCWD, p, flags, modo);
}
int openat(int d, const char* p, int flags, ...) {
  MODO_DI_OPEN(flags, modo)
  return ApriContato("openat", d, p, flags, modo);
}
int openat64(int d, const char* p, int flags, ...) {
  MODO_DI_OPEN(flags, modo)
  return ApriContato("openat64", d, p, flags, modo);
}

}  // extern "C"
