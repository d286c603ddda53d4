// An open data file. See the header.
#include "database/FileDati.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Giornale.h"
#include "services/mErrori.h"
#include "services/mLog.h"

void FileDati::Fallito(int e, const std::string& cosa) {
  // A data file that cannot be opened for writing, written or read (a full disk, a file or folder
  // that cannot be written, an I/O error) fails the update file's transaction: the file is rolled
  // back whole, never committed without the bars of this one. A read past the end is the file's
  // own damage, and a missing file a security's own fate: they stay the caller's.
  if (e != ESPIPE) {
    EsitoSistema esito = DaErrno(e);
    esito.descrizione += ": " + percorso_;
    GiornaleFallisci(percorso_, esito);
  }
  Errore err = ErroreDiSistema(e);
  err.Descrizione += " (" + cosa + " " + percorso_ + ")";
  throw err;
}

void FileDati::Apri(const std::string& percorso) {
  Chiudi();
  percorso_ = percorso;
  // Writes that the update file's journal holds back for this file are written before it is read
  // through a new handle.
  if (GiornaleInAttesa(percorso)) {
    const EsitoSistema esito = GiornaleSvuota();
    if (!esito) Fallito(esito.codice, "apertura");
  }
  fd_ = ::open(percorso.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) Fallito(errno, "apertura");
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int e = errno;
    Chiudi();
    Fallito(e, "apertura");
  }
  lunghezza_ = static_cast<uint64_t>(st.st_size);
  lunghezzaIniziale_ = lunghezza_;
  inode_ = static_cast<uint64_t>(st.st_ino);
  primoScritto_ = UINT64_MAX;
  permessi_ = static_cast<unsigned>(st.st_mode) & 0777u;
  testa_.clear();
  testaLetta_ = false;
}

void FileDati::Chiudi() {
  if (fd_ < 0) return;
  // The journal closes the handle once the writes it holds back for it are written.
  GiornaleChiudi(fd_);
  fd_ = -1;
}

uint64_t FileDati::Lunghezza() {
  if (fd_ < 0) Fallito(EBADF, "lunghezza");
  return lunghezza_;
}

void FileDati::CaricaTesta() {
  // The head read again after a write: the journal's held writes reach the file first.
  if (GiornaleInAttesa(percorso_)) {
    const EsitoSistema esito = GiornaleSvuota();
    if (!esito) Fallito(esito.codice, "lettura");
  }
  testa_.assign(static_cast<size_t>(std::min<uint64_t>(lunghezza_, TestaMassima)), '\0');
  size_t fatto = 0;
  while (fatto < testa_.size()) {
    ssize_t n = ::pread(fd_, testa_.data() + fatto, testa_.size() - fatto, static_cast<off_t>(fatto));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fallito(n < 0 ? errno : ESPIPE, "lettura oltre la fine di");
    fatto += static_cast<size_t>(n);
  }
  testaLetta_ = true;
}

std::string FileDati::Leggi(uint64_t posizione, size_t quanti) {
  if (fd_ < 0) Fallito(EBADF, "lettura");
  if (posizione + quanti > lunghezza_) Fallito(ESPIPE, "lettura oltre la fine di");
  if (posizione + quanti <= TestaMassima) {
    if (!testaLetta_) CaricaTesta();
    return testa_.substr(static_cast<size_t>(posizione), quanti);
  }
  if (GiornaleInAttesa(percorso_)) {
    const EsitoSistema esito = GiornaleSvuota();
    if (!esito) Fallito(esito.codice, "lettura");
  }
  std::string b(quanti, '\0');
  size_t fatto = 0;
  while (fatto < quanti) {
    ssize_t n = ::pread(fd_, b.data() + fatto, quanti - fatto, static_cast<off_t>(posizione + fatto));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fallito(n < 0 ? errno : ESPIPE, "lettura oltre la fine di");
    fatto += static_cast<size_t>(n);
  }
  return b;
}

void FileDati::Scrivi(uint64_t posizione, std::string_view byte) {
  if (fd_ < 0) Fallito(EBADF, "scrittura");
  // Through the update file's journal, which may hold the write back until its undo record is on
  // the disk (then the handle's reads beyond the head wait for it, above).
  StatoNotoFile noto;
  noto.lunghezza = lunghezzaIniziale_;
  noto.inode = inode_;
  if (testaLetta_) noto.testa = std::string_view(testa_).substr(0, std::min<uint64_t>(testa_.size(), primoScritto_));
  const EsitoSistema esito = GiornaleScrivi(fd_, percorso_, posizione, byte, &noto);
  primoScritto_ = std::min(primoScritto_, posizione);
  if (!esito) {
    // What was written before the failure may have reached the file: it is read again.
    testaLetta_ = false;
    struct stat st;
    if (::fstat(fd_, &st) == 0) lunghezza_ = static_cast<uint64_t>(st.st_size);
    Fallito(esito.codice, "scrittura");
  }
  lunghezza_ = std::max(lunghezza_, posizione + byte.size());
  if (testaLetta_ && posizione < TestaMassima) {
    // The head follows the write: the bytes that fall inside it, and a head that grows with a
    // short file.
    const size_t fine = static_cast<size_t>(std::min<uint64_t>(lunghezza_, TestaMassima));
    if (testa_.size() < fine) testa_.resize(fine, '\0');
    const size_t n = std::min<size_t>(byte.size(), TestaMassima - static_cast<size_t>(posizione));
    std::memcpy(testa_.data() + posizione, byte.data(), n);
  } else if (testaLetta_ && testa_.size() < TestaMassima && lunghezza_ > testa_.size()) {
    // A write past the end of a short head (with a gap of zeros, or right after it).
    testaLetta_ = false;
  }
}

void FileDati::Svuota() {
  if (fd_ < 0 || !GiornaleInAttesa(percorso_)) return;
  const EsitoSistema esito = GiornaleSvuota();
  if (!esito) Fallito(esito.codice, "scrittura");
}
