// The register of the export's temporary files. See the header.
#include "Quelex/Temporanei.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <optional>
#include <string_view>

#include "platform/FileSystem.h"

namespace Quelex {

const char* const NomeRegistroTemporanei = "Quelex.temporanei";

namespace {

// The register opened and locked for a change; closing it releases the lock.
class RegistroAperto {
 public:
  explicit RegistroAperto(const std::string& percorso) {
    fd_ = ::open(percorso.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        Chiudi();
        return;
      }
    }
  }
  ~RegistroAperto() { Chiudi(); }
  bool Aperto() const { return fd_ >= 0; }

  std::vector<std::string> Righe() const {
    std::string testo;
    char blocco[65536];
    for (off_t da = 0;;) {
      const ssize_t n = ::pread(fd_, blocco, sizeof blocco, da);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      testo.append(blocco, static_cast<size_t>(n));
      da += n;
    }
    std::vector<std::string> righe;
    size_t inizio = 0;
    for (size_t fine; (fine = testo.find('\n', inizio)) != std::string::npos; inizio = fine + 1)
      if (fine > inizio) righe.push_back(testo.substr(inizio, fine - inizio));
    return righe;
  }

  void Riscrivi(const std::vector<std::string>& righe) const {
    std::string testo;
    for (const std::string& r : righe) testo += r + "\n";
    if (::ftruncate(fd_, 0) != 0) return;
    for (size_t fatti = 0; fatti < testo.size();) {
      const ssize_t n = ::pwrite(fd_, testo.data() + fatti, testo.size() - fatti, static_cast<off_t>(fatti));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      fatti += static_cast<size_t>(n);
    }
  }

  void Accoda(const std::string& riga) const {
    const std::string testo = riga + "\n";
    const off_t fine = ::lseek(fd_, 0, SEEK_END);
    if (fine < 0) return;
    while (::pwrite(fd_, testo.data(), testo.size(), fine) < 0 && errno == EINTR) {
    }
  }

 private:
  void Chiudi() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The folder of a full path, without its final "/".
std::string CartellaDi(const std::string& percorso) {
  const size_t barra = percorso.rfind('/');
  if (barra == std::string::npos) return "";
  return barra == 0 ? "/" : percorso.substr(0, barra);
}

bool StessoInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

RegistroTemporanei::RegistroTemporanei(std::string percorso) : percorso_(std::move(percorso)) {}

void RegistroTemporanei::Annota(const std::string& temporaneo) {
  if (temporaneo.empty() || temporaneo.find('\n') != std::string::npos) return;
  RegistroAperto r(percorso_);
  if (r.Aperto()) r.Accoda(temporaneo);
}

std::vector<std::string> RegistroTemporanei::Pulisci(const std::string& cartella) {
  std::vector<std::string> rimossi;
  RegistroAperto r(percorso_);
  if (!r.Aperto()) return rimossi;
  const std::vector<std::string> righe = r.Righe();
  std::vector<std::string> restano;
  for (const std::string& t : righe) {
    if (CartellaDi(t) != cartella) {
      restano.push_back(t);
      continue;
    }
    // A name that is no longer a regular file (a link or a folder put there since) is not ours:
    // it is left alone and its line goes.
    struct stat st {};
    if (::lstat(t.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    switch (RimuoviAvanzo(t)) {
      case EsitoAvanzo::Rimosso:
        if (std::find(rimossi.begin(), rimossi.end(), t) == rimossi.end()) rimossi.push_back(t);
        break;
      case EsitoAvanzo::Sparito:
        break;
      default:
        restano.push_back(t);
        break;
    }
  }
  if (restano.size() != righe.size()) r.Riscrivi(restano);
  return rimossi;
}

void RegistroTemporanei::Togli(const std::vector<std::string>& temporanei) {
  if (temporanei.empty()) return;
  RegistroAperto r(percorso_);
  if (!r.Aperto()) return;
  // One line for each noted: a name noted by another run too (which holds it) keeps its line.
  std::multiset<std::string> via(temporanei.begin(), temporanei.end());
  const std::vector<std::string> righe = r.Righe();
  std::vector<std::string> restano;
  for (const std::string& t : righe) {
    const auto i = via.find(t);
    if (i == via.end()) restano.push_back(t);
    else via.erase(i);
  }
  if (restano.size() != righe.size()) r.Riscrivi(restano);
}

StatoBlocco BloccoDelFile(const std::string& percorso) {
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const int e = errno;
    ::close(fd);  // also releases the lock just taken
    if (r == 0) return StatoBlocco::Libero;
    return e == EWOULDBLOCK ? StatoBlocco::Preso : StatoBlocco::Sconosciuto;
  }
  struct stat st {};
  if (::lstat(percorso.c_str(), &st) != 0) return errno == ENOENT ? StatoBlocco::Libero : StatoBlocco::Sconosciuto;
  // Each line: "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> <start> <end>"; a lock
  // waiting for another ("-> ...") counts as well. The inode alone is compared: the device
  // numbers there are not always those stat gives (a btrfs subvolume), and a lock of another
  // file system on the same inode number only makes the answer careful.
  const std::optional<std::string> elenco = LeggiFileIntero("/proc/locks");
  if (!elenco) return StatoBlocco::Sconosciuto;
  const std::string& testo = *elenco;
  const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + " ";
  for (size_t da = 0; da < testo.size();) {
    size_t fine = testo.find('\n', da);
    if (fine == std::string::npos) fine = testo.size();
    const std::string_view riga(testo.data() + da, fine - da);
    // The inode closes the third field of "major:minor:inode".
    if (riga.find(inode) != std::string_view::npos) return StatoBlocco::Preso;
    da = fine + 1;
  }
  return StatoBlocco::Libero;
}

int ApriTemporaneoBloccato(const std::string& temporaneo) {
  // Created new (O_EXCL): a file already there, even one this user may write, is another run's
  // or a leftover, and writing into it would make the export that file's owner's. The lock is
  // taken on what the name shows once it is held: a temporary that a cleanup removed between the
  // creation and the lock is made again, so nothing is written to a file without a name.
  for (int prova = 0; prova < 8; ++prova) {
    const int fd = ::open(temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    // Another run may be trying the lock of this new file for a moment, to tell whether it is a
    // leftover: the lock is tried again for a while.
    int r = -1;
    for (int attesa = 0; attesa < 200; ++attesa) {
      while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (r == 0 || errno != EWOULDBLOCK) break;
      ::usleep(1000);
    }
    struct stat aperto {}, ora {};
    const bool suo = ::fstat(fd, &aperto) == 0 && ::lstat(temporaneo.c_str(), &ora) == 0 && StessoInode(aperto, ora);
    if (r != 0) {
      const int e = errno;
      if (suo) ::unlink(temporaneo.c_str());
      ::close(fd);
      errno = e;
      return -1;
    }
    if (suo) return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

namespace {

// Still empty and written less than two seconds ago: a run may have made it and not yet locked it.
bool ForseAppenaCreato(const struct stat& st) {
  if (st.st_size != 0) return false;
  struct timespec ora {};
  ::clock_gettime(CLOCK_REALTIME, &ora);
  const double eta = static_cast<double>(ora.tv_sec - st.st_mtim.tv_sec) +
                     static_cast<double>(ora.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  return eta > -2 && eta < 2;
}

// Removes the file when the name still shows the one looked at (ex); the outcome.
EsitoAvanzo RimuoviSeStesso(const std::string& temporaneo, const struct stat& ex, int* errore) {
  struct stat ora {};
  if (::lstat(temporaneo.c_str(), &ora) != 0 || !StessoInode(ex, ora)) return EsitoAvanzo::Sparito;
  if (::unlink(temporaneo.c_str()) == 0) return EsitoAvanzo::Rimosso;
  if (errno == ENOENT) return EsitoAvanzo::Sparito;
  if (errore) *errore = errno;
  return EsitoAvanzo::NonRimovibile;
}

}  // namespace

EsitoAvanzo RimuoviAvanzo(const std::string& temporaneo, int* errore) {
  const int fd = ::open(temporaneo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat aperto {};
    EsitoAvanzo esito = EsitoAvanzo::Sparito;
    int r = -1;
    if (::fstat(fd, &aperto) == 0 && S_ISREG(aperto.st_mode)) {
      while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      esito = r != 0 ? (errno == EWOULDBLOCK ? EsitoAvanzo::InUso : EsitoAvanzo::Ignoto)
              : ForseAppenaCreato(aperto) ? EsitoAvanzo::AppenaCreato
                                          : RimuoviSeStesso(temporaneo, aperto, errore);
    }
    ::close(fd);  // also releases the lock just taken
    return esito;
  }
  if (errno == ENOENT) return EsitoAvanzo::Sparito;
  if (errno != EACCES && errno != EPERM) return EsitoAvanzo::Ignoto;
  // Another user's file, which this user may not open: the locks the system lists tell.
  struct stat prima {};
  if (::lstat(temporaneo.c_str(), &prima) != 0) return EsitoAvanzo::Sparito;
  switch (BloccoDelFile(temporaneo)) {
    case StatoBlocco::Preso: return EsitoAvanzo::InUso;
    case StatoBlocco::Sconosciuto: return EsitoAvanzo::Ignoto;
    case StatoBlocco::Libero: break;
  }
  if (ForseAppenaCreato(prima)) return EsitoAvanzo::AppenaCreato;
  return RimuoviSeStesso(temporaneo, prima, errore);
}

void RimuoviTemporaneoTenuto(int fd, const std::string& temporaneo) {
  struct stat aperto {}, ora {};
  if (::fstat(fd, &aperto) == 0 && ::lstat(temporaneo.c_str(), &ora) == 0 && StessoInode(aperto, ora))
    ::unlink(temporaneo.c_str());
}

}  // namespace Quelex
