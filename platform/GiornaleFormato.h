// The rollback journal's file format: framing, checksum, the fields of each record, and the
// reading of a whole journal with its verdict. The transaction that writes it is in Giornale.cpp,
// the replay that reads it in GiornaleRipristino.cpp; the invariants they keep are numbered in
// Giornale.h.
//
// A journal is 8 bytes of magic, then frames of [payload length u32][CRC32 of payload u32]
// [payload], all numbers little-endian. The first frame is the header (H: version, label, scope;
// from version 2 also the transaction's token, which the names of its kept-aside entries carry);
// from version 2 it is followed by two progress slots (U), rewritten in place by a rollback; then
// come the records, in the order they were made, the commit mark (C) last. A rollback of a
// version-1 journal appends its progress marks as records instead.
//
// From version 3 the payload of every frame after the header begins with the journal's mark (a
// u32 drawn from its token), so that the frames an earlier journal left in the same clusters,
// whole by their own check, are never read as this journal's; and the commit mark is written
// twice, the second copy at the next multiple of 4096 bytes (a filler frame, Z, between them), so
// that a sector or a block of it read back as zeros never makes a synced commit pass for one cut
// before it reached the disk. A journal whose transaction is over has its magic overwritten
// (kMagiaConclusa) before it is removed, where a cut may show a new file's size before its data:
// a later journal given its clusters never reads as it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace giornale {

inline constexpr char kMagia[8] = {'Q', 'R', 'V', 'A', 'G', 'I', 'O', 'R'};
inline constexpr char kMagiaConclusa[8] = {'Q', 'R', 'V', 'A', 'F', 'I', 'N', 'E'};
inline constexpr uint32_t kVersione = 3;          // written
inline constexpr uint32_t kVersioneMinima = 1;    // still read
// A progress slot's value before the rollback has started.
inline constexpr uint64_t kNonIniziato = UINT64_MAX;

uint32_t Crc32(std::string_view dati);

// The final action on the update file, in the commit mark.
enum Azione : uint8_t { AzioneNessuna = 0, AzioneElimina = 1, AzioneRinomina = 2 };

struct Record {
  char tipo = 0;                   // 'L', 'B', 'E', 'R', 'P', 'C', 'U', 'Z'
  std::string percorso;            // the entry (R: the old path; C: the update file)
  std::string altro;               // R: the new path; C: the set-aside path
  uint64_t numero = 0;             // L: old length; B: position; U: records undone down to this one
  uint64_t inode = 0;              // L, B, E, R: the entry's inode when recorded (informative only)
  bool segno = false;              // L: missing at the start; E: folders only
  std::string byte;                // B: old bytes; Z: the filler
  std::vector<std::string> nomi;   // E: the entries
  uint8_t azione = 0;              // C: an Azione
  uint64_t giro = 0;               // U: the slot's write count (the higher of two valid slots holds)
};

struct Testata {
  uint32_t versione = kVersione;
  std::string etichetta;
  std::vector<std::string> radici, file;
  std::string gettone;  // from version 2: the token of the kept-aside names
};

// Appends to s a whole frame holding the record, in the framing of the journal whose header is t /
// the header.
void AggiungiCornice(std::string& s, const Record& r, const Testata& t);
void AggiungiTestata(std::string& s, const Testata& t);
// Appends to s the commit mark c of the journal whose header is t, to be written at offset inizio
// of the file: from version 3 the mark, a filler frame and the mark again at the next multiple of
// 4096 bytes; before, the mark alone.
void AggiungiConferma(std::string& s, uint64_t inizio, const Record& c, const Testata& t);
// The size of a progress slot's frame, the same for every slot of a journal.
size_t DimensioneSlot(const Testata& t);

// What a journal's bytes are.
enum class Lettura {
  Integro,         // read whole (a tail cut by a crash dropped)
  Incompleto,      // the begin was cut before its sync: the file ends inside the header, or is zeros
  Concluso,        // its transaction is over (kMagiaConclusa): only its removal was cut
  Danneggiato,     // a check fails where a whole journal would not: never guessed at
  VersioneIgnota,  // a version this program does not read
};

struct GiornaleLetto {
  Lettura lettura = Lettura::Incompleto;
  std::string danno;  // Danneggiato: where and what
  Testata testata;
  std::vector<Record> record;  // without the progress marks
  const Record* conferma = nullptr;
  size_t inizioConferma = 0;  // where the commit mark (its first copy) starts
  // Progress of an earlier rollback: records from fatto on are undone (kNonIniziato: none, and
  // the entries kept aside without a record are not put back yet).
  uint64_t fatto = kNonIniziato;
  // From version 2: the offsets of the two slots and their write counts (0 when invalid).
  size_t slot[2] = {0, 0};
  uint64_t giroSlot[2] = {0, 0};
  bool slotValido[2] = {false, false};
  size_t fine = 0;  // the end of the last whole frame read
};

GiornaleLetto Interpreta(const std::string& dati);

}  // namespace giornale
