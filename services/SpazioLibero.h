// The free space an update needs and, when it is short, what to say of it: how much is needed and
// how much is free, in which folder and on which disk, and which leftovers of the program's own
// updates in the program folder may be removed to make room.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an update leaves free beyond what it writes: room for the data update that follows an
// archive's extraction (data files rewritten through temporary copies, MASTER files, the log).
inline constexpr uint64_t kRiservaSpazio = 64ull << 20;

// A system error code (errno) that says the disk had no room: full, over quota, a file too large.
bool ErroreDiSpazio(int codice);

// A number of bytes in MB (of 1048576 bytes), with one decimal after the language's separator (a
// comma, a point in English, lingua 2): "0,1 MB", "64 MB", "70,5 MB"; rounded to the nearest
// tenth, or down or up to one.
enum class Arrotondamento { Vicino, Giu, Su };
std::string MegaByte(uint64_t byte, int lingua = 1, Arrotondamento modo = Arrotondamento::Vicino);

struct SpazioMancante {
  std::string cartella;     // the folder that was to be written
  std::string disco;        // the mount point of its file system; "" when not found
  uint64_t servono = 0;     // bytes needed there, the reserve included; 0 when not known
  uint64_t riserva = 0;     // of those, the room to be left free for the data update; 0 when not told
  uint64_t liberi = 0;      // bytes free there
  bool rifiutato = false;   // the write was refused before it was made, for want of that room: the
                            // disk is short of space, not full
  std::string cartellaProgramma;        // where the names below are
  std::vector<std::string> rimovibili;  // leftovers of the program's updates on the same disk
  uint64_t liberabili = 0;  // the bytes their removal frees
};

// The leftovers of the updates of the program named programma in the program folder that may be
// removed: <programma>.old (not while a new version is on trial: it is then the way back), the
// dated backups <programma>_<AAAAMMGG>, a download of a new version cut short (<programma>.nuovo,
// not while a version is on trial: it is then the version tried)
// and the temporary files of a copy or an extraction cut short (*.~tmp, *.~unz<n>). Only those on
// the file system of cartella count; the bytes freed are the disk blocks of each file once, and
// only of a file whose every name is in the list (a backup that is a second name of the program
// itself frees nothing and is not named). Sets cartellaProgramma, rimovibili and liberabili.
void TrovaRimovibili(SpazioMancante& s, const std::string& cartellaProgramma, const std::string& programma);

// The space of cartella now: its free bytes and disk, servono as given, and the removable
// leftovers of the running program (or of the one named) in the program folder.
SpazioMancante MisuraSpazio(const std::string& cartella, uint64_t servono, const std::string& programma = "");

// MisuraSpazio when cartella has less than servono free; nothing when it has enough or its free
// space cannot be asked (the write then says for itself whether it fits).
std::optional<SpazioMancante> SpazioInsufficiente(const std::string& cartella, uint64_t servono,
                                                  const std::string& programma = "");

// The room an update of the executable programma takes in its folder: the new version (as large
// as the one in use: its own size is known only once it comes), the backup of the day when it is
// not made yet (copia) and the folder cannot give it as a second name of the program (a whole copy
// on a file system without hard links), and the reserve that the data update after it leaves free. The shortage,
// with the leftovers of the program's updates that may be removed, or nothing when it fits (or the
// free space cannot be asked).
std::optional<SpazioMancante> SpazioPerAggiornamento(const std::string& programma, const std::string& copia);

// The space of the disk that a failed write names: the first path of the text (a file or folder
// whose nearest existing folder is measured), its free bytes, the reserve of a data update as what
// is needed when less than that is free, and the removable leftovers on that disk. Nothing when
// the text names no path.
std::optional<SpazioMancante> SpazioDelGuasto(const std::string& testo);

// The shortage in words, in the language (1 Italian, 2 English, 4 French; any other gives
// Italian): what is needed (and how much of it is to be left free), what is free, where, and
// what may be removed. When the two figures would read the same, what is needed is rounded up
// and what is free down, so that the text never shows enough room as too little.
std::string TestoSpazio(const SpazioMancante& s, int lingua = 1);
