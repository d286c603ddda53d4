// Folder listings, case-insensitive lookup, whole-file replacement and the confinement of names
// that come from outside.
//
// Listings are sorted by name ignoring ASCII letter case, so every walk visits folders and files
// in one fixed order whatever order the file system gives, and never follow symbolic links: a
// link is listed as such, neither as a file nor as a folder. A file is replaced only by one rename
// over its target, never by a delete followed by a rename, so a leftover temporary file is only
// ever an incomplete copy.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Esito.h"

struct VoceCartella {
  std::string nome;          // name within the folder
  bool cartella = false;     // a real folder (not a link)
  bool file = false;         // a regular file (not a link)
  bool collegamento = false; // a symbolic link, never followed
  uint64_t dimensione = 0;   // size of a regular file
};

// Compares two names ignoring ASCII letter case: <0, 0, >0.
int ConfrontaSenzaMaiuscole(std::string_view a, std::string_view b);
bool UgualeSenzaMaiuscole(std::string_view a, std::string_view b);
// The text with its ASCII letters in upper or lower case; other bytes unchanged.
std::string Maiuscole(std::string s);
std::string Minuscole(std::string s);

// The entries of a folder (without "." and ".."), sorted by name ignoring ASCII case. A folder
// that cannot be read gives an empty list and, when asked, its outcome.
std::vector<VoceCartella> ElencaCartella(const std::string& cartella, EsitoSistema* esito = nullptr);

// The names of the real subfolders of a folder (links excluded), in the order of ElencaCartella.
// The listing's own entry types are used, so a folder of many files is listed without asking
// each file; only an entry of unknown type is asked. A folder whose link count shows that it has
// no subfolder, on a file system known to count them (ext2/3/4, XFS, tmpfs), is not read at all,
// unless a CatalogoCartelle scope lives: the listing is then kept for the folder's files.
std::vector<std::string> ElencaSottocartelle(const std::string& cartella, EsitoSistema* esito = nullptr);

// The path of the entry of the folder named like nome ignoring letter case: the exact name when it
// exists, otherwise the first match in listing order; nothing when there is none.
std::optional<std::string> TrovaIgnorandoMaiuscole(const std::string& cartella, const std::string& nome);

// A kept listing of folders, for the update run, which looks up the data files and field lists of
// thousands of securities in a few folders. While a CatalogoCartelle object lives (they nest),
// TrovaNelCatalogo lists a folder the first time it is asked about it and answers every later
// lookup there from memory; outside such a scope it asks the folder every time, as
// TrovaIgnorandoMaiuscole does. Whoever makes or removes a file in a folder while a scope lives
// tells the catalog (NotaFileCreato, NotaFileEliminato); a name the catalog does not hold is still
// looked for once under its exact spelling, so a file made under its own name is never missed.
class CatalogoCartelle {
 public:
  CatalogoCartelle();
  ~CatalogoCartelle();
  CatalogoCartelle(const CatalogoCartelle&) = delete;
  CatalogoCartelle& operator=(const CatalogoCartelle&) = delete;
};
// What TrovaIgnorandoMaiuscole answers, from the kept listing while a scope lives. With
// cercaSeManca false a name the listing does not hold is answered as missing without asking the
// folder: for callers whose next step (an open, a create that fails on an existing name) finds
// out anyway.
std::optional<std::string> TrovaNelCatalogo(const std::string& cartella, const std::string& nome,
                                            bool cercaSeManca = true);
// Whether TrovaNelCatalogo(cartella, nome, false) finds the name, without making its path.
bool NelCatalogo(const std::string& cartella, const std::string& nome);
// The file (full path) was made, or removed, by this process.
void NotaFileCreato(const std::string& percorso);
void NotaFileEliminato(const std::string& percorso);
// Lists every folder again at its next lookup (after folders were made, renamed or removed, or
// work the notes do not follow).
void DimenticaCatalogo();

// Creates the file with the bytes when no file of that name is there (one open that fails on an
// existing name, one write, one close); creato tells whether it did (an existing file is left as
// it is and is no failure). A file made this way held nothing before, so a crash while it is
// written loses nothing; a file that replaces another goes through ScriviFileSostituendo. A file
// that could not be written whole is removed.
EsitoSistema CreaFileNuovo(const std::string& percorso, std::string_view contenuto, bool& creato,
                           unsigned modo = 0644);

// Renames temporaneo over destinazione in one step (both in the same folder).
EsitoSistema SostituisciFile(const std::string& temporaneo, const std::string& destinazione);

// Writes contenuto to a temporary file beside destinazione (temporaneo, or destinazione followed
// by ".~tmp" when empty), flushes it and renames it over destinazione. On failure the temporary
// file is removed and destinazione is left as it was. The new file gets the given mode bits.
EsitoSistema ScriviFileSostituendo(const std::string& destinazione, std::string_view contenuto,
                                   const std::string& temporaneo = "", unsigned modo = 0644);

// The same for contents given in pieces, written in order by as few system calls as they allow.
EsitoSistema ScriviFileSostituendo(const std::string& destinazione, const std::vector<std::string_view>& pezzi,
                                   const std::string& temporaneo = "", unsigned modo = 0644);

// A store file rewritten whole (a data file, an index): inside an update file's transaction a
// small file that was there before it is written over in place through the journal, which saves
// its old bytes (GiornaleRiscriviSulPosto), and cut to the new length; anything else as
// ScriviFileSostituendo does.
EsitoSistema RiscriviFile(const std::string& destinazione, const std::vector<std::string_view>& pezzi,
                          const std::string& temporaneo = "", unsigned modo = 0644);
EsitoSistema RiscriviFile(const std::string& destinazione, std::string_view contenuto,
                          const std::string& temporaneo = "", unsigned modo = 0644);

// Appends the bytes to the file (made when missing) by one write in append mode, so that they
// reach it whole also when another process appends to it.
EsitoSistema AccodaAlFile(const std::string& percorso, std::string_view byte, unsigned modo = 0666);

// The same for a file the caller keeps open (fd, at percorso): the bytes written at pos, its length
// as the caller knows it, after the update file's journal recorded the old length. A failure that
// the journal counts as the disk's fails the file's transaction.
EsitoSistema AccodaAlDescrittore(int fd, const std::string& percorso, uint64_t pos, std::string_view byte);

// Writes all the bytes at pos of the file open on fd (pwrite, again after an interruption or a
// short write); false with errno set on failure (EIO when the system writes nothing).
bool ScriviInPosizione(int fd, uint64_t pos, std::string_view byte);

// Writes to the disk everything that is still in memory for the file systems that hold the given
// folders and every file system mounted below them (a group folder on a disk of its own, found in
// the process's mount table; one syncfs each, a file system met twice flushed once), so that what
// an update changed survives a power cut before the step that records it as done. A folder that
// does not exist or cannot be opened is passed over; the result is the first failure of a flush.
EsitoSistema SincronizzaDisco(const std::vector<std::string>& cartelle);

// Writes the folder's entries to the disk (fsync of the folder), so that a name just given or
// taken in it survives a power cut; the failure of its opening or of the flush.
EsitoSistema SincronizzaCartella(const std::string& cartella);

// The file systems SincronizzaDisco(cartelle) flushes, found once (each folder resolved, the mount
// table read, one descriptor kept open for each file system) for a caller that flushes the same
// folders many times: Sincronizza flushes them as SincronizzaDisco would, with no path resolved
// and no mount table read again.
class DischiDaSincronizzare {
 public:
  explicit DischiDaSincronizzare(const std::vector<std::string>& cartelle);
  ~DischiDaSincronizzare();
  DischiDaSincronizzare(const DischiDaSincronizzare&) = delete;
  DischiDaSincronizzare& operator=(const DischiDaSincronizzare&) = delete;
  EsitoSistema Sincronizza() const;

 private:
  struct Aperto {
    int fd;
    std::string cartella;
  };
  std::vector<Aperto> aperti_;
};

// What the program relies on of the file system that holds a folder, by its type (statfs).
struct GenereFileSystem {
  bool noto = false;                    // its type could be asked
  bool ordinaIMetadati = false;         // commits renames in the order they were made (ext3/4 with
                                        // their journal, XFS; tmpfs and ramfs lose all at a power cut);
                                        // not ext2 nor an ext4 made without a journal
  bool contaSottocartelle = false;      // a folder's link count is 2 plus its subfolders (ext2/3/4, XFS, tmpfs)
  const char* senzaGaranzie = nullptr;  // the name of one that cannot keep data safe against a power
                                        // cut (vfat, exFAT, FUSE, NTFS); nullptr for any other
};

// The kind of the file system of device dispositivo (the st_dev of the folder cartella, or of the
// folder open on fd), asked by statfs the first time and then kept for the device until
// DimenticaFileSystem. A type that cannot be asked gives noto false and is not kept.
GenereFileSystem GenereDelFileSystem(dev_t dispositivo, const std::string& cartella);
GenereFileSystem GenereDelFileSystem(dev_t dispositivo, int fd);
// The same for a folder whose device the caller does not know (one stat more).
GenereFileSystem GenereDelFileSystem(const std::string& cartella);
// Forgets the kinds kept: a device may hold another file system once a disk was changed, so every
// transaction of the update file's journal and every rollback starts by asking again.
void DimenticaFileSystem();

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> LeggiFileIntero(const std::string& percorso, EsitoSistema* esito = nullptr);

// The path below base that the outside name nome stands for, or nothing with the reason. A name
// is refused when it is empty, absolute, has an empty, "." or ".." component, or reaches through
// a symbolic link below base. "\" and "/" both separate components. The result never equals base.
std::optional<std::string> PercorsoConfinato(const std::string& base, std::string_view nome,
                                             std::string* motivo = nullptr);

// Free bytes on the file system of the folder; nothing when it cannot be asked.
std::optional<uint64_t> SpazioLiberoByte(const std::string& cartella);
