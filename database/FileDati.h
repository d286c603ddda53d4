// An open data file F<n>.DAT, as the per-security procedures pass it to one another. The file is
// opened for binary reading and writing; every read and write says its byte offset (counted from
// 0), and a failure raises the platform's error (Errore) with the file's path in its description.
// A read that would pass the end of the file raises too: the callers check the length first.
//
// Writes go through the update file's journal (platform/Giornale.h): outside a transaction they
// reach the file at once; inside one the journal may hold them back until their undo records are
// on the disk, and a read that is not served by the kept head, like an open of the same file
// through another FileDati, has the held writes written first. The length is
// asked of the file once, when it is opened, and then follows the writes; the header and the
// first record are read once and then kept up to date by the writes. A bar appended to a file
// therefore costs one open, one length, two reads (head and last record), two writes and a close.
#pragma once
#include <cstdint>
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
  // Closes; never raises (a failed close is logged).
  void Chiudi();
  const std::string& Percorso() const { return percorso_; }

  uint64_t Lunghezza();
  // The file's permission bits, as found when it was opened: a file written in its place keeps
  // them.
  unsigned Permessi() const { return permessi_; }
  std::string Leggi(uint64_t posizione, size_t quanti);
  void Scrivi(uint64_t posizione, std::string_view byte);
  // Writes the journal holds back for the file, for the callers that hand the file to another
  // handle.
  void Svuota();

 private:
  [[noreturn]] void Fallito(int e, const std::string& cosa);
  void CaricaTesta();
  int fd_ = -1;
  std::string percorso_;
  uint64_t lunghezza_ = 0;
  // As the file was found when opened (its length, inode, and its head below the first offset this
  // handle wrote): told to the journal, which then neither asks the file nor reads the head again.
  uint64_t lunghezzaIniziale_ = 0;
  uint64_t inode_ = 0;
  uint64_t primoScritto_ = UINT64_MAX;
  unsigned permessi_ = 0644;
  // The file's first bytes (up to TestaMassima), read at the first read that falls inside them.
  static constexpr size_t TestaMassima = 64;
  std::string testa_;
  bool testaLetta_ = false;
};
