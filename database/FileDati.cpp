// An open data file. See the header.
#include "database/FileDati.h"

#include <cerrno>

#include "services/mErrori.h"
#include "services/mLog.h"

void FileDati::Fallito(int e, const std::string& cosa) {
  Errore err = ErroreDiSistema(e);
  err.Descrizione += " (" + cosa + " " + percorso_ + ")";
  throw err;
}

void FileDati::Apri(const std::string& percorso) {
  Chiudi();
  percorso_ = percorso;
  f_ = std::fopen(percorso.c_str(), "r+b");
  if (!f_) Fallito(errno, "apertura");
}

void FileDati::Chiudi() {
  if (!f_) return;
  if (std::fclose(f_) != 0) ScriviLog("FileDati: chiusura non riuscita di " + percorso_);
  f_ = nullptr;
}

uint64_t FileDati::Lunghezza() {
  if (!f_) Fallito(EBADF, "lunghezza");
  if (std::fseek(f_, 0, SEEK_END) != 0) Fallito(errno, "lunghezza");
  long n = std::ftell(f_);
  if (n < 0) Fallito(errno, "lunghezza");
  return static_cast<uint64_t>(n);
}

std::string FileDati::Leggi(uint64_t posizione, size_t quanti) {
  if (!f_) Fallito(EBADF, "lettura");
  if (std::fseek(f_, static_cast<long>(posizione), SEEK_SET) != 0) Fallito(errno, "lettura");
  std::string b(quanti, '\0');
  size_t letti = quanti ? std::fread(b.data(), 1, quanti, f_) : 0;
  if (letti != quanti) Fallito(std::ferror(f_) ? EIO : ESPIPE, "lettura oltre la fine di");
  return b;
}

void FileDati::Scrivi(uint64_t posizione, std::string_view byte) {
  if (!f_) Fallito(EBADF, "scrittura");
  if (std::fseek(f_, static_cast<long>(posizione), SEEK_SET) != 0) Fallito(errno, "scrittura");
  if (!byte.empty() && std::fwrite(byte.data(), 1, byte.size(), f_) != byte.size())
    Fallito(errno ? errno : EIO, "scrittura");
}

void FileDati::Svuota() {
  if (f_ && std::fflush(f_) != 0) Fallito(errno, "scrittura");
}
