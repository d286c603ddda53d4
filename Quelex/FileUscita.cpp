// The output file of an export. See the header.
#include "Quelex/FileUscita.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "services/Filess.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace Quelex {

namespace {

constexpr size_t DimensioneBuffer = size_t{1} << 20;
// A text at least this long is written straight to the file instead of through the buffer.
constexpr size_t BloccoDiretto = size_t{1} << 16;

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
  const bool esiste = ::stat(percorso.c_str(), &st) == 0;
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
  fd_ = ApriTemporaneoBloccato(temporaneo);
  if (fd_ < 0) {
    const EsitoSistema e = DaErrnoCorrente();
    if (!esiste || (e.codice != EACCES && e.codice != EPERM)) SollevaFile(e, percorso, "creare");
    ApriInPosto(temporaneo, e, accoda);
    return;
  }
  temporaneo_ = temporaneo;
  if (esiste) ::fchmod(fd_, st.st_mode & 07777);
  if (esiste && accoda) CopiaEsistente();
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
  if (::close(fd_) != 0 && esito_) esito_ = DaErrnoCorrente();
  fd_ = -1;
  if (!temporaneo_.empty()) {
    if (esito_ && ::rename(temporaneo_.c_str(), destinazione_.c_str()) != 0) esito_ = DaErrnoCorrente();
    if (!esito_) ::unlink(temporaneo_.c_str());
    temporaneo_.clear();
  }
  if (inPosto_ && !esito_) ScriviLog("Il file " + percorso_ + " è rimasto scritto in parte");
  Controlla();
}

void FileUscita::Scarta() {
  if (fd_ >= 0) {
    if (dispositivo_) Svuota();
    ::close(fd_);
    fd_ = -1;
    if (inPosto_ && toccato_) ScriviLog("Il file " + percorso_ + " è rimasto scritto in parte");
  }
  if (!temporaneo_.empty()) {
    ::unlink(temporaneo_.c_str());
    temporaneo_.clear();
  }
  usati_ = 0;
}

void FileUscita::PulisciCartella(const std::string& cartella) {
  if (!cartellePulite_.insert(cartella).second) return;
  for (const std::string& t : registro_.Pulisci(cartella))
    ScriviLog("Rimosso il file temporaneo " + t + ", lasciato da un'esportazione interrotta");
}

void FileUscita::ApriInPosto(const std::string& temporaneo, const EsitoSistema& perche, bool accoda) {
  fd_ = ::open(destinazione_.c_str(), O_WRONLY | O_CLOEXEC | (accoda ? O_APPEND : 0));
  if (fd_ < 0) SollevaFile(DaErrnoCorrente(), percorso_, "scrivere");
  inPosto_ = true;
  daSvuotare_ = !accoda;
  ScriviLog("Impossibile creare il file temporaneo " + temporaneo + " (" + CausaDiSistema(perche.codice, true) +
            "): il file " + percorso_ +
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
