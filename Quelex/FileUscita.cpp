// The output file of an export. See the header.
#include "Quelex/FileUscita.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"
#include "platform/Sistema.h"
#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

namespace {

constexpr size_t DimensioneBuffer = size_t{1} << 20;
// A text at least this long is written straight to the file instead of through the buffer.
constexpr size_t BloccoDiretto = size_t{1} << 16;

// The name of the group, or its number when it has none.
std::string NomeGruppo(gid_t gid) {
  struct group g {};
  struct group* trovato = nullptr;
  std::vector<char> spazio(16384);
  if (::getgrgid_r(gid, &g, spazio.data(), spazio.size(), &trovato) == 0 && trovato) return trovato->gr_name;
  return std::to_string(gid);
}

}  // namespace

std::string CausaDiSistema(int e, bool scrittura) {
  switch (e) {
    case ENOENT: return scrittura ? "la cartella non esiste" : "il file non esiste";
    case ENOTDIR: return "una cartella del percorso non esiste";
    case EACCES:
    case EPERM: return "permesso negato";
    case EROFS: return "il disco è in sola lettura";
    case ENOSPC: return "il disco è pieno";
    case EDQUOT: return "lo spazio concesso sul disco è esaurito";
    case EISDIR: return "è una cartella";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    case EIO: return "errore di lettura o scrittura sul disco";
    case ENAMETOOLONG: return "il nome è troppo lungo";
    case ELOOP: return "è un collegamento simbolico";
    case EFBIG: return "il file è troppo grande";
    case EWOULDBLOCK: return "è in scrittura da un'altra esportazione in corso";
    default: return "errore di sistema n. " + std::to_string(e);
  }
}

[[noreturn]] void SollevaFile(const EsitoSistema& esito, const std::string& percorso, const char* azione) {
  Errore e = ErroreDiSistema(esito.codice, "Esporta");
  e.Descrizione = std::string("Impossibile ") + azione + " il file " + percorso + ": " +
                  CausaDiSistema(esito.codice, std::string_view(azione) != "leggere");
  throw e;
}

std::string DescrizioneErroreCorrente() {
  auto e = ErroreCorrente();
  return e ? e->Descrizione : std::string();
}

std::string StessoFile(const std::string& percorso) {
  if (char* reale = ::realpath(percorso.c_str(), nullptr)) {
    std::string r = reale;
    std::free(reale);
    return r;
  }
  const size_t barra = percorso.rfind('/');
  const std::string cartella = barra == std::string::npos ? "." : barra == 0 ? "/" : percorso.substr(0, barra);
  if (char* reale = ::realpath(cartella.c_str(), nullptr)) {
    std::string r = reale;
    std::free(reale);
    return r + (r.back() == '/' ? "" : "/") + percorso.substr(barra == std::string::npos ? 0 : barra + 1);
  }
  return percorso;
}

void FileUscita::InizioEsecuzione() {
  registro_ = RegistroTemporanei(PercorsoCompleto(NomeRegistroTemporanei));
  cartellePulite_.clear();
  annotati_.clear();
}

void FileUscita::FineEsecuzione() {
  Scarta();
  registro_.Togli(annotati_);
  annotati_.clear();
}

void FileUscita::Apri(const std::string& percorso, bool accoda) {
  Scarta();
  percorso_ = percorso;
  destinazione_ = percorso;
  esito_ = EsitoSistema{};
  buffer_.resize(DimensioneBuffer);
  usati_ = 0;
  inPosto_ = false;
  daSvuotare_ = false;
  toccato_ = false;
  struct stat st {};
  bool esiste = ::stat(percorso.c_str(), &st) == 0;
  if (esiste && !S_ISREG(st.st_mode)) {
    fd_ = ::open(percorso.c_str(), O_WRONLY | O_CLOEXEC | (accoda ? O_APPEND : O_TRUNC));
    if (fd_ < 0) SollevaFile(DaErrnoCorrente(), percorso, "scrivere");
    dispositivo_ = true;
    return;
  }
  dispositivo_ = false;
  if (esiste && ::access(percorso.c_str(), W_OK) != 0) SollevaFile(DaErrnoCorrente(), percorso, "scrivere");
  // The full path of the file replaced, a link's target for a link.
  destinazione_ = StessoFile(percorso);
  PulisciCartella(CartellaDelFile(destinazione_));
  const std::string temporaneo = destinazione_ + ".~tmp";
  registro_.Annota(temporaneo);
  annotati_.push_back(temporaneo);
  // One writer at a time. The old file is locked only once this run knows that it can write: its
  // temporary made (a new file, locked from the start), or the file to be rewritten in place. A
  // run turned away before that (by a temporary it may not remove, or another run's temporary)
  // so never holds the file while it is being turned away, and never keeps out the run that can
  // do the work; a run writing the file (in place, or through its temporary) still turns this
  // one away, by the file's lock or by its temporary's.
  const bool altrui = esiste && RinominaNonConcessa(st);
  fd_ = altrui ? -1 : ApriTemporaneo(temporaneo);
  if (fd_ < 0) {
    const EsitoSistema e = altrui ? EsitoSistema{EPERM, ""} : DaErrnoCorrente();
    if (!esiste || (e.codice != EACCES && e.codice != EPERM)) SollevaFile(e, percorso, "creare");
    // Gone meanwhile: there is no file to rewrite in place, and no room for a new one.
    if (!BloccaDestinazione(st)) SollevaFile(e, percorso, "creare");
    ApriInPosto(altrui ? NonSostituibile(st) : "Impossibile creare il file temporaneo " + temporaneo + " (" +
                                                   CausaDiSistema(e.codice, true) + "): il file " + percorso_,
                accoda);
    return;
  }
  temporaneo_ = temporaneo;
  // A file made meanwhile by another run, which may still hold it, is not written over.
  try {
    esiste = BloccaDestinazione(st);
  } catch (...) {
    Scarta();
    throw;
  }
  if (esiste && RinominaNonConcessa(st)) {
    // Put there meanwhile by a run of another user: this run may not replace it.
    RimuoviTemporaneoTenuto(fd_, temporaneo_);
    ::close(fd_);
    fd_ = -1;
    temporaneo_.clear();
    ApriInPosto(NonSostituibile(st), accoda);
    return;
  }
  if (esiste) MantieniProprieta(st);
  if (esiste && accoda) CopiaEsistente();
}

std::string FileUscita::NonSostituibile(const struct stat& st) const {
  const std::string nome = NomeAccount(st.st_uid);
  return "Il file " + percorso_ + " è di " + (nome.empty() ? std::to_string(st.st_uid) : nome) +
         ", in una cartella con lo sticky bit, dove solo chi possiede il file o la cartella può sostituirlo: il file";
}

bool FileUscita::BloccaDestinazione(struct stat& st) {
  for (int prova = 0; prova < 8; ++prova) {
    if (bloccoDestinazione_ >= 0) ::close(bloccoDestinazione_);
    bloccoDestinazione_ = -1;
    // A lock needs an open file, not the right to write it: read is enough, write where the
    // file cannot be read.
    int fd = ::open(destinazione_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(destinazione_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return false;
      SollevaFile(DaErrnoCorrente(), percorso_, "scrivere");
    }
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      SollevaFile(EsitoSistema{EWOULDBLOCK, ""}, percorso_, "scrivere");
    }
    // A file system that has no locks leaves the file unlocked: the run goes on as before.
    struct stat aperto {};
    if (::fstat(fd, &aperto) != 0 || ::stat(destinazione_.c_str(), &st) != 0) {
      ::close(fd);
      return false;
    }
    if (aperto.st_dev == st.st_dev && aperto.st_ino == st.st_ino) {
      bloccoDestinazione_ = fd;
      return true;
    }
    // Another run put its file in place between the open and the lock: that one is locked.
    ::close(fd);
  }
  SollevaFile(EsitoSistema{EWOULDBLOCK, ""}, percorso_, "scrivere");
}

int FileUscita::ApriTemporaneo(const std::string& temporaneo) {
  // A file under the temporary's name (this user's or another's) is either being written by a
  // run, which holds its lock, or was left by a run that was killed. Another run may remove it or
  // make its own meanwhile: each change is looked at again, a few hundred times at most.
  int inUso = 0;
  for (int prova = 0; prova < 400; ++prova) {
    const int fd = ApriTemporaneoBloccato(temporaneo);
    if (fd >= 0) return fd;
    const EsitoSistema e = DaErrnoCorrente();
    if (e.codice != EEXIST) {
      errno = e.codice;
      return -1;
    }
    struct stat t {};
    if (::lstat(temporaneo.c_str(), &t) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: made again
      errno = e.codice;
      return -1;
    }
    // A link or a folder under that name is nobody's temporary: it is not touched.
    if (!S_ISREG(t.st_mode)) {
      errno = S_ISLNK(t.st_mode) ? ELOOP : S_ISDIR(t.st_mode) ? EISDIR : EEXIST;
      return -1;
    }
    std::string di;
    if (t.st_uid != ::geteuid()) {
      const std::string nome = NomeAccount(t.st_uid);
      di = " di " + (nome.empty() ? std::to_string(t.st_uid) : nome);
    }
    int errore = 0;
    switch (RimuoviAvanzo(temporaneo, &errore)) {
      case EsitoAvanzo::Rimosso:
        ScriviLog("Rimosso il file temporaneo " + temporaneo + di + ", lasciato da un'esportazione interrotta");
        break;
      case EsitoAvanzo::Sparito:  // another run removed it, or put its own there: looked at again
        break;
      case EsitoAvanzo::AppenaCreato:  // its run takes its lock at once: looked at again in a moment
        ::usleep(10000);
        break;
      case EsitoAvanzo::InUso:
        // A run writing it holds its lock throughout; a run looking whether it is a leftover (this
        // user's or another's, which may then be turned away) holds it for a moment only. So it
        // is looked at again for a while, a fifth of a second in all, before it counts as being
        // written: a look of the other run never turns this one away.
        if (++inUso < 200) {
          --prova;
          ::usleep(1000);
          break;
        }
        SollevaFile(EsitoSistema{EWOULDBLOCK, ""}, percorso_, "creare");
      case EsitoAvanzo::Ignoto:
        Solleva(static_cast<int32_t>(EACCES), "Esporta",
                "Impossibile scrivere il file " + percorso_ + ": il file temporaneo " + temporaneo + di +
                    " non si può aprire, né sapere se un'esportazione lo sta scrivendo");
      case EsitoAvanzo::NonRimovibile:
        Solleva(static_cast<int32_t>(errore), "Esporta",
                "Impossibile scrivere il file " + percorso_ + ": vi è rimasto il file temporaneo " + temporaneo + di +
                    ", lasciato da un'esportazione interrotta, e non si può rimuovere (" +
                    CausaDiSistema(errore, true) + "): va rimosso da quell'utente o dall'amministratore");
    }
  }
  SollevaFile(EsitoSistema{EWOULDBLOCK, ""}, percorso_, "creare");
}

bool FileUscita::RinominaNonConcessa(const struct stat& st) const {
  if (::geteuid() == 0 || st.st_uid == ::geteuid()) return false;
  struct stat c {};
  const std::string cartella = CartellaDelFile(destinazione_);
  return ::stat(cartella.c_str(), &c) == 0 && (c.st_mode & S_ISVTX) && c.st_uid != ::geteuid();
}

void FileUscita::MantieniProprieta(const struct stat& st) {
  struct stat t {};
  if (::fstat(fd_, &t) == 0 && (t.st_uid != st.st_uid || t.st_gid != st.st_gid) &&
      ::fchown(fd_, st.st_uid, st.st_gid) != 0 && t.st_gid != st.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0)
    ScriviLog("Il file " + percorso_ + " non può mantenere il gruppo " + NomeGruppo(st.st_gid) +
              ", di cui l'utente non fa parte: avrà il gruppo " + NomeGruppo(t.st_gid));
  // After the owner, which clears the set-group bit.
  ::fchmod(fd_, st.st_mode & 07777);
}

void FileUscita::Scrivi(std::string_view byte) {
  if (byte.size() >= BloccoDiretto) {
    Svuota();
    Manda(byte.data(), byte.size());
    return;
  }
  if (usati_ + byte.size() > buffer_.size()) Svuota();
  std::memcpy(buffer_.data() + usati_, byte.data(), byte.size());
  usati_ += byte.size();
}

void FileUscita::Controlla() const {
  if (!esito_) SollevaFile(esito_, percorso_, "scrivere");
}

void FileUscita::Conferma() {
  if (fd_ < 0) return;
  Svuota();
  Tronca();
  // On the disk before the new file takes its name, and its name on the disk after: a power cut
  // then leaves the old file or the whole new one. A pipe or a device has nothing to flush.
  if (esito_ && !dispositivo_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) esito_ = DaErrnoCorrente();
  if (!temporaneo_.empty()) {
    // Renamed while still open and locked, so that no other run takes the new file meanwhile.
    if (esito_ && ::rename(temporaneo_.c_str(), destinazione_.c_str()) != 0) esito_ = DaErrnoCorrente();
    if (esito_) {
      // Only a failed flush fails the file: a folder this user cannot open (one it may write but
      // not read), or whose file system does not flush folders (EINVAL, EROFS), is left to the
      // system, the file having its name already.
      const EsitoSistema e = SincronizzaCartella(CartellaDelFile(destinazione_));
      if (!e && (e.codice == EIO || e.codice == ENOSPC || e.codice == EDQUOT)) esito_ = e;
    } else {
      RimuoviTemporaneoTenuto(fd_, temporaneo_);
    }
    temporaneo_.clear();
  }
  if (::close(fd_) != 0 && esito_) esito_ = DaErrnoCorrente();
  fd_ = -1;
  Sblocca();
  if (inPosto_ && !esito_) ScriviLog("Il file " + percorso_ + " è rimasto scritto in parte");
  Controlla();
}

void FileUscita::Sblocca() {
  if (bloccoDestinazione_ >= 0) ::close(bloccoDestinazione_);
  bloccoDestinazione_ = -1;
}

void FileUscita::Scarta() {
  // The temporary goes while this run still holds it: once closed (its lock released) it could be
  // taken for a leftover, or its name be another run's new temporary already.
  if (!temporaneo_.empty()) {
    if (fd_ >= 0) RimuoviTemporaneoTenuto(fd_, temporaneo_);
    temporaneo_.clear();
  }
  if (fd_ >= 0) {
    if (dispositivo_) Svuota();
    ::close(fd_);
    fd_ = -1;
    if (inPosto_ && toccato_) ScriviLog("Il file " + percorso_ + " è rimasto scritto in parte");
  }
  Sblocca();
  usati_ = 0;
}

void FileUscita::PulisciCartella(const std::string& cartella) {
  if (!cartellePulite_.insert(cartella).second) return;
  for (const std::string& t : registro_.Pulisci(cartella))
    ScriviLog("Rimosso il file temporaneo " + t + ", lasciato da un'esportazione interrotta");
}

void FileUscita::ApriInPosto(const std::string& perche, bool accoda) {
  fd_ = ::open(destinazione_.c_str(), O_WRONLY | O_CLOEXEC | (accoda ? O_APPEND : 0));
  if (fd_ < 0) SollevaFile(DaErrnoCorrente(), percorso_, "scrivere");
  inPosto_ = true;
  daSvuotare_ = !accoda;
  ScriviLog(perche +
            " viene riscritto direttamente, e un errore o un'interruzione durante la scrittura lo lascerebbero "
            "scritto in parte");
  if (accoda) {
    // The appended lines start on a line of their own.
    char ultimo = '\n';
    const int in = ::open(destinazione_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in >= 0 && ::fstat(in, &st) == 0 && st.st_size > 0 && ::pread(in, &ultimo, 1, st.st_size - 1) != 1)
      ultimo = '\n';
    if (in >= 0) ::close(in);
    if (ultimo != '\n') Scrivi("\r\n");
  }
}

std::string FileUscita::CartellaDelFile(const std::string& percorso) {
  const size_t barra = percorso.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : percorso.substr(0, barra);
}

void FileUscita::Svuota() {
  const size_t n = usati_;
  usati_ = 0;
  Manda(buffer_.data(), n);
}

void FileUscita::Tronca() {
  if (!daSvuotare_) return;
  daSvuotare_ = false;
  toccato_ = true;
  if (::ftruncate(fd_, 0) != 0 && esito_) esito_ = DaErrnoCorrente();
}

void FileUscita::Manda(const char* p, size_t resto) {
  if (resto == 0) return;
  Tronca();
  toccato_ = true;
  while (esito_ && resto > 0) {
    ssize_t n = ::write(fd_, p, resto);
    if (n < 0) {
      if (errno == EINTR) continue;
      esito_ = DaErrnoCorrente();
      break;
    }
    p += n;
    resto -= static_cast<size_t>(n);
  }
}

void FileUscita::CopiaEsistente() {
  const int in = ::open(destinazione_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) SollevaFile(DaErrnoCorrente(), percorso_, "leggere");
  char ultimo = '\n';
  for (;;) {
    const ssize_t n = ::read(in, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const EsitoSistema e = DaErrnoCorrente();
      ::close(in);
      SollevaFile(e, percorso_, "leggere");
    }
    if (n == 0) break;
    ultimo = buffer_[static_cast<size_t>(n) - 1];
    usati_ = static_cast<size_t>(n);
    Svuota();
  }
  ::close(in);
  if (ultimo != '\n') Scrivi("\r\n");
  Controlla();
}

}  // namespace Quelex
