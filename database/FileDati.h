// An open data file F<n>.DAT: what the per-security procedures pass to one another where the
// original passed a file number. The file is opened for binary reading and writing; every read
// and write says its byte offset (counted from 0), and a failure raises the platform's error
// (Errore) with the file's path in its description. A read that would pass the end of the file
// raises too: the callers check the length first.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class FileDati {
 public:
  FileDati() = default;
  // Opens an existing file; raises when it cannot.
  explicit FileDati(const std::string& percorso) { Apri(percorso); }
  ~FileDati() { Chiudi(); }
  FileDati(const FileDati&) = delete;
  FileDati& operator=(const FileDati&) = delete;

  void Apri(const std::string& percorso);
  // Flushes and closes; never raises (a failed flush is logged).
  void Chiudi();
  bool Aperto() const { return f_ != nullptr; }
  const std::string& Percorso() const { return percorso_; }

  uint64_t Lunghezza();
  std::string Leggi(uint64_t posizione, size_t quanti);
  void Scrivi(uint64_t posizione, std::string_view byte);
  // Writes pending bytes to the file.
  void Svuota();

 private:
  [[noreturn]] void Fallito(int e, const std::string& cosa);
  std::FILE* f_ = nullptr;
  std::string percorso_;
};
