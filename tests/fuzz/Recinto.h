// What the fuzz targets share.
//
// A target that needs files works in a scratch folder of its own process, inside an enclosure:
//
//   /tmp/fuzz-<target>-XXXXXX/          sentinel files and folders at every level
//     a/b/c/          the current folder of the process (a relative path lands here)
//       lavoro/       the scratch folder, emptied before each input
//     modelli/        templates the target copies into the scratch folder (never written)
//
// After each input the target calls ControllaFuori: anything made, changed or deleted in the
// enclosure outside the scratch folder stops the run, so a name that escapes its folder through
// "..", a symbolic link or a relative path is caught. A property that does not hold stops the run
// through VERIFICA, which libFuzzer records as a crash with its input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] void FallimentoVerifica(const char* file, int riga, const std::string& messaggio);

#define VERIFICA(condizione, messaggio)                                   \
  do {                                                                    \
    if (!(condizione)) FallimentoVerifica(__FILE__, __LINE__, (messaggio)); \
  } while (0)

class Recinto {
 public:
  // Creates the enclosure and makes a/b/c the current folder.
  explicit Recinto(const std::string& nome);
  ~Recinto();
  Recinto(const Recinto&) = delete;
  Recinto& operator=(const Recinto&) = delete;

  const std::string& Lavoro() const { return lavoro_; }
  // A folder for templates, outside the scratch folder (so ControllaFuori guards it too); call
  // Fotografa once the templates are made.
  std::string Modelli() const { return radice_ + "/modelli"; }
  // A folder outside the scratch folder that symbolic links of the fixtures may point at.
  std::string Esterna() const { return radice_ + "/a/esterna"; }
  // Takes the state of everything outside the scratch folder as the one ControllaFuori expects.
  void Fotografa();
  // Empties the scratch folder, keeping the folder itself.
  void Svuota() const;
  // Copies a template folder (or file) to a path below the scratch folder.
  void Copia(const std::string& modello, const std::string& destinazione) const;
  // Starts an input: empties the scratch folder, makes in it the program folder "prog" and the
  // work folder "db" (a copy of the template folder when one is given) and resets the run-state
  // for them (PreparaStato).
  struct Cartelle {
    std::string programma, db;
  };
  Cartelle Inizia(const std::string& modello = "") const;
  // Stops the run when anything outside the scratch folder differs from the photograph.
  void ControllaFuori() const;

 private:
  std::map<std::string, std::string> Istantanea() const;
  std::string radice_;
  std::string lavoro_;
  std::map<std::string, std::string> fotografia_;
};

// Every entry below the folder, by its path relative to it: folders, links (with their target)
// and files (with their bytes). Empty when the folder is missing.
std::map<std::string, std::string> Albero(const std::string& cartella);
// The differences of two trees, one line each, for a failure message.
std::string Differenze(const std::map<std::string, std::string>& prima,
                       const std::map<std::string, std::string>& dopo);

// Checks every MetaStock folder below the root (every folder holding a MASTER): its MASTER is
// exactly its header and entries, and the data file of each entry of 28 or 32 bytes a record is
// exactly its header and the records its header counts.
void ControllaFileMetastock(const std::string& radice);

// Writes bytes to a file, creating its folders.
void ScriviByte(const std::string& percorso, std::string_view byte);
std::string LeggiByte(const std::string& percorso);

// Resets the run-state of the process for a program folder and a work folder: fresh settings,
// the log Programma.log in the program folder, the cipher key and the account code of the tests,
// no main window, a clock that waits without sleeping, empty database caches (the bar buffer is
// emptied by ElaboraFile itself).
void PreparaStato(const std::string& programma, const std::string& lavoro);

// A folder packed into one input: records of
//   [u8 folder][u8 file][u16 little-endian length][bytes]
// where folder picks one of the names given and file is 0 for MASTER, n for F<n>.DAT. A length
// past the end takes the rest of the input. Later records of the same file replace earlier ones.
struct FilePacco {
  std::string percorso;  // relative, e.g. "Azioni/MASTER"
  std::string byte;
};
std::vector<FilePacco> SpacchettaCartelle(const uint8_t* dati, size_t n, const std::vector<std::string>& cartelle);
// The inverse, for the seed corpora.
std::string ImpacchettaFile(uint8_t cartella, uint8_t file, std::string_view byte);
