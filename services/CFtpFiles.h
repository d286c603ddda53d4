// A remote folder listing: CFtpFile entries with name and size, in the server's order, built by
// HTTPDirFiles from the answer of the service's "dirfiles.php".
//
// A listed name that would leave its folder once it becomes a path (absolute, "." or ".."
// components, empty parts) is skipped with a log line.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFtpFile {
 public:
  using DataOra = std::chrono::system_clock::time_point;

  bool IsDirectory() const { return isDirectory_; }
  void IsDirectory(bool v) { isDirectory_ = v; }
  int32_t FileSize() const { return fileSize_; }
  void FileSize(int32_t v) { fileSize_ = v; }
  DataOra LastWriteTime() const { return lastWriteTime_; }
  void LastWriteTime(DataOra v) { lastWriteTime_ = v; }
  DataOra LastWriteTempo() const { return lastWriteTempo_; }
  void LastWriteTempo(DataOra v) { lastWriteTempo_ = v; }
  const std::string& FileName() const { return fileName_; }
  void FileName(const std::string& v) { fileName_ = v; }
  const std::string& FilePath() const { return filePath_; }
  void FilePath(const std::string& v) { filePath_ = v; }
  const std::string& Permissions() const { return permissions_; }
  void Permissions(const std::string& v) { permissions_ = v; }
  const std::string& Owner() const { return owner_; }
  void Owner(const std::string& v) { owner_ = v; }
  const std::string& Group() const { return group_; }
  void Group(const std::string& v) { group_ = v; }

 private:
  std::string fileName_;
  DataOra lastWriteTime_{};
  DataOra lastWriteTempo_{};
  int32_t fileSize_ = 0;
  bool isDirectory_ = false;
  std::string filePath_;
  std::string permissions_;
  std::string owner_;
  std::string group_;
};

class CFtpFiles {
 public:
  using Voce = std::shared_ptr<CFtpFile>;

  // Appends the entry; the key is accepted and ignored (entries are reached by position).
  Voce Add(Voce voce, const std::string& chiave = "");
  // The entry at the 1-based position; outside 1..count raises error 9.
  Voce Item(int32_t indice) const;
  int32_t count() const { return static_cast<int32_t>(voci_.size()); }
  // Removes the entry at the 1-based position; outside 1..count raises error 9.
  void Remove(int32_t indice);
  // The walk in order of addition.
  std::vector<Voce>::const_iterator begin() const { return voci_.begin(); }
  std::vector<Voce>::const_iterator end() const { return voci_.end(); }

 private:
  std::vector<Voce> voci_;
};

// The files of the remote folder that match the pattern ("*" appended when it does not end in
// one); an empty listing when nothing could be read. riuscito, when given, tells an empty folder
// (True) from a request that failed (False). Never raises.
CFtpFiles HTTPDirFiles(const std::string& cartella, const std::string& filtro, bool* riuscito = nullptr);
// The listing of an answer of "dirfiles.php" for the folder: one entry per non-empty line, in the
// answer's order, named by the text before the line's first ":" and sized by the number after it.
// A name that would not stay in its folder as a path is skipped with a log line.
CFtpFiles ElencoDaRisposta(const std::string& risposta, const std::string& cartella);
