// A library preloaded (LD_PRELOAD) into the real Programma by the end-to-end tests, to make the
// flushes of a file or a file system fail as a failing disk makes them fail.
//
//   GUASTI_CHIAMATA  the call that fails: "syncfs", "fsync" or "fdatasync"
//   GUASTI_PERCORSO  it fails only on a descriptor of this exact path (read from /proc/self/fd)
//   GUASTI_ERRORE    the errno it fails with, as a number (default EIO)
//   GUASTI_DOPO      N: the first N such calls succeed (default 0)
//   GUASTI_QUANTE    M: then M of them fail, and the later ones succeed again (0 or unset: all)
//   GUASTI_CONTA     a file that holds how many such calls there were (written at every call)
//
// The call that fails does nothing: what was written stays in memory, as after a write error.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Impostazioni {
  std::string chiamata, percorso;
  int errore = EIO;
  long long dopo = 0, quante = 0;
  int conta = -1;
};

const Impostazioni& I() {
  static const Impostazioni i = [] {
    Impostazioni i;
    if (const char* c = std::getenv("GUASTI_CHIAMATA")) i.chiamata = c;
    if (const char* p = std::getenv("GUASTI_PERCORSO")) i.percorso = p;
    if (const char* e = std::getenv("GUASTI_ERRORE")) i.errore = std::atoi(e);
    if (const char* d = std::getenv("GUASTI_DOPO")) i.dopo = std::atoll(d);
    if (const char* q = std::getenv("GUASTI_QUANTE")) i.quante = std::atoll(q);
    if (const char* c = std::getenv("GUASTI_CONTA"))
      i.conta = static_cast<int>(syscall(SYS_openat, AT_FDCWD, c, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return i;
  }();
  return i;
}

std::atomic<long long> Viste{0};

// Whether this call on fd fails; counts it when it is the watched call on the watched path.
bool Fallisce(const char* chiamata, int fd) {
  const Impostazioni& i = I();
  if (i.chiamata != chiamata || i.percorso.empty()) return false;
  char link[64], p[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, p, sizeof p - 1);
  if (n < 0 || std::string(p, static_cast<size_t>(n)) != i.percorso) return false;
  const long long k = ++Viste;
  if (i.conta >= 0) {
    char b[32];
    const int l = std::snprintf(b, sizeof b, "%lld\n", k);
    syscall(SYS_pwrite64, i.conta, b, static_cast<size_t>(l), 0);
  }
  return k > i.dopo && (i.quante == 0 || k <= i.dopo + i.quante);
}

template <typename F>
F Vero(const char* nome) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

}  // namespace

extern "C" {

int syncfs(int fd) {
  if (Fallisce("syncfs", fd)) {
    errno = I().errore;
    return -1;
  }
  static auto vero = Vero<int (*)(int)>("syncfs");
  return vero(fd);
}

int fsync(int fd) {
  if (Fallisce("fsync", fd)) {
    errno = I().errore;
    return -1;
  }
  static auto vero = Vero<int (*)(int)>("fsync");
  return vero(fd);
}

int fdatasync(int fd) {
  if (Fallisce("fdatasync", fd)) {
    errno = I().errore;
    return -1;
  }
  static auto vero = Vero<int (*)(int)>("fdatasync");
  return vero(fd);
}

}  // extern "C"
