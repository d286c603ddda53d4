// The rollback journal that makes the application of one update file a single transaction: a
// kill, a crash or a power cut at any moment leaves every store as it was before the file or as
// it is after it, and the next start puts a half-applied file back (RipristinaGiornale). The file
// format is in GiornaleFormato.h.
//
// While a transaction is active, every change to the stores goes through the hooks below, which
// append the undo of the change to an append-only journal file: the old length of a file that
// grows, or that an entry was missing (L: a file or a folder the transaction makes, each named
// before it is made), the old bytes of a region overwritten (B), the entries of a folder before
// anything is made in it (E), a rename to a free name (R), an entry kept aside before it is
// replaced or removed (P), and at last the commit mark (C).
//
// To keep the syncs few (tens for an update file that touches thousands of data files), a write
// whose record is not on disk yet is held (GiornaleScrivi): its record waits in memory and the
// write itself is performed, in order, right after the next sync of the journal, which comes
// when a hook needs one, when the held writes reach a limit, on GiornaleSvuota and at commit.
// Changes that need no record are done at once: appends past the old length of a file whose L
// is on disk, writes to regions already saved, anything made in a folder made in the
// transaction, and the keeping aside of an entry in a folder whose E is on disk. An entry made in
// a folder of before the transaction is named by its L record, synced before it is made (with the
// folder's E, for the first one).
//
// The invariants, cited in the code as (In):
// (I1) Before a change reaches a store its undo record is on disk (journal written and
//      fdatasync'ed); the E of a folder is on disk before the first change to its entries, so its
//      names are those the folder had before the transaction.
// (I2) Entries are kept aside by a rename to `<name>~<token>~giornale`, never by a hard link
//      (exFAT and vfat have none); the name a renamed entry goes to is free until the rename. A
//      name too long for that within its file system's limit is kept aside as its first bytes,
//      `~<hash of the name>~<token>~giornale`, its P record synced first.
// (I3) A kept-aside entry whose P record did not reach the journal lies in a folder whose E did:
//      the rollback finds it by its name and puts it back before undoing any record.
// (I4) What a later change relies on is on disk before it: on ext4 and XFS, which commit renames
//      in the order they were made, by that order; on any other file system by a sync of the
//      folder (after keeping an entry aside, after renaming an entry of before the transaction).
//      The stores are flushed (syncfs) before the commit mark is written, the mark is on disk
//      before the update file is removed, and the journal is removed last (where a cut may show a
//      new file's size before its data, its magic overwritten and synced first: the clusters it
//      frees never read as a journal again).
// (I5) Only this transaction's own entries are touched: the kept-aside names carry the token of
//      the journal's header; an entry of the user's, whatever its name, is never removed or put
//      anywhere by a rollback or a commit, nor one that another program makes in a folder while
//      the transaction runs (a rollback removes only the entries its L records name).
// (I6) An undo acts on whatever entry stands at its path, never on an identity recorded (inode
//      numbers change at each mount of exFAT and in every copy of a folder): replayed newest
//      first, each record finds at its path the entry it was made on.
// (I7) A journal is read whole or not at all: a tail cut by a crash (never synced, so harmless to
//      undo or to drop) ends it, also a last record that a file system which extended the file
//      before writing it left unwritten, with nothing valid after it and no single flipped bit
//      that would make it whole (it turns to zeros from a sector boundary, or is zeros to the end
//      of its sector, or starts a sector, or is an earlier journal's); any other damage keeps it,
//      and nothing is applied. Every record carries its journal's mark, so no record an earlier
//      journal left is ever read as this one's; the commit mark is written twice, in blocks of
//      their own, so that a synced commit never passes for a cut when a sector of it reads zeros.
// (I8) A journal cut inside its header with nothing beside it kept aside is a begin killed before
//      its sync, which changed nothing: it is just removed; so is one whose magic says that its
//      transaction is over.
// (I9) A rollback can be repeated: it writes its progress into the journal (two slots, the older
//      one rewritten, after what it undid was flushed) before and after each undo that changes
//      which entry stands at a path (a rename back, a put-back, a removal of a whole entry); a
//      repeated rollback goes on from the last mark, so such an undo is never done twice and at
//      most the idempotent undos of lengths, bytes and folder entries since the mark run again.
//      The commit's cleanup is repeatable as it is (removals of what is missing do nothing).
//
// Where a file system cannot keep the promise against a power cut (the FAT family has no journal
// of its own; a FUSE driver flushes what it chooses to), AvvertenzeFileSystem says so once; a
// kill is still always undone or completed there.
//
// Scope: the roots (absolute folders, the work folder) and the single files. Everything strictly
// below a root that lies in one of its subfolders is journaled; directly in a root only folders
// are (the root may be the program folder, whose own files - the log, the settings - are never
// journaled and never removed by a rollback). A single file is journaled wherever it lies; its
// length at the start (or that it was missing) is recorded when the transaction begins. Paths
// outside the scope are worked on plainly. Paths are absolute; "//", "/./" and a final "/" are
// ignored, symbolic links are never followed. One transaction at a time, for one thread; every
// function returns its outcome, nothing throws.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Esito.h"

struct AmbitoGiornale {
  std::vector<std::string> radici;  // absolute folders: their subfolders are journaled
  std::vector<std::string> file;    // absolute paths of single files journaled wherever they are
};

// Begins a transaction whose journal is the file giornale, which must not exist (EEXIST) and
// must lie outside the journaled folders' data; no transaction may be active (EBUSY). Writes the
// header (the label etichetta, e.g. the update file's name, and the scope) and the L of every
// single file, and syncs the journal and its folder before it returns. Held writes keep their
// descriptors open until they are performed: a soft limit of open files below 16384 is raised
// toward the hard limit, so that thousands of files can wait for one sync.
EsitoSistema IniziaTransazione(const std::string& giornale, const AmbitoGiornale& ambito,
                               const std::string& etichetta);

bool TransazioneAttiva();

// The journaled pwrite: writes byte at pos of the file open on fd (opened for reading and
// writing, so the old bytes can be read from it) at path percorso. Outside a transaction or
// scope, or when every record its undo needs is on disk, it writes at once; otherwise it records
// what the write overwrites and holds the write until the next sync (later writes to the same
// path are held after it, so they keep their order). While a write is held the file on disk and
// fstat do not show it: see GiornaleInAttesa. The descriptor must stay open until its held
// writes are performed: close it with GiornaleChiudi, never with close. A held write that fails
// when it is finally performed fails the transaction.
// What a caller knows of a file it opened: its length and inode as fstat gave them before it wrote
// anything, and (testa) bytes from offset 0 that it read and has not written since. GiornaleScrivi
// takes them instead of asking the file again.
struct StatoNotoFile {
  uint64_t lunghezza = 0;
  uint64_t inode = 0;
  std::string_view testa;
};
EsitoSistema GiornaleScrivi(int fd, const std::string& percorso, uint64_t pos, std::string_view byte,
                            const StatoNotoFile* noto = nullptr);

// Whether the file at percorso, which the caller is about to rewrite whole, is better rewritten in
// place through GiornaleScrivi (the journal saving its old bytes) than through a temporary file
// renamed over it (the old file kept aside until the commit, then freed): a transaction is active,
// the file lies in its scope, existed before it and is at most 256 KiB. lunghezza gets its length.
bool GiornaleRiscriviSulPosto(const std::string& percorso, uint64_t& lunghezza);

// Before the caller itself changes quanti bytes at pos of the file (an append by other code,
// pos being the file's length; an ftruncate to pos, with quanti UINT64_MAX for "to the end"):
// performs the held writes of the path, records the old length and the old bytes of the part of
// the region inside it, and syncs when any record was new. fd may be -1: the file is then asked
// by its path. A file that does not exist yet is about to be made: as GiornalePrimaDiCreare.
EsitoSistema GiornalePrimaDiScrivere(int fd, const std::string& percorso, uint64_t pos, uint64_t quanti);

// Before a file is created (open with O_CREAT, a temporary file) or a folder is made at percorso:
// records the entries of the folder that will hold it unless they are on disk already or the
// folder was made in this transaction, and syncs when it recorded them. A file already standing
// at percorso is saved whole (the caller may be about to truncate it).
EsitoSistema GiornalePrimaDiCreare(const std::string& percorso, bool cartella);

// Renames da to a (a file or a folder), journaled. An entry standing at a is kept aside first
// (by a rename, I2); an entry that existed before the transaction and
// leaves da is recorded by R, synced before the rename. Held writes of both paths are performed
// first.
EsitoSistema GiornaleRinomina(const std::string& da, const std::string& a);

// Removes a file, or a folder with all it holds, journaled: an entry that existed before the
// transaction is kept aside (by a rename, I2), which removes it from its path; one made in this
// transaction is simply removed. A missing entry gives ENOENT.
EsitoSistema GiornaleElimina(const std::string& percorso);

// Whether the active transaction has failed (a record or a held write could not be written, or
// a caller told of a store it could not write): every later hook and the commit then fail, and
// the caller rolls the transaction back.
bool TransazioneFallita();
// Fails the active transaction with esito when percorso lies in its scope and the failure is one
// the next run may not meet again (a full disk, a folder that cannot be written, an I/O error; not
// a name that can never be made, such as a file where a folder belongs): for callers whose own
// change of a store failed (a temporary file not written whole, a rename refused), so that the
// file's transaction is rolled back even when the caller itself passes over the failure. The
// failure kept (CausaTransazioneFallita) names percorso.
void GiornaleFallisci(const std::string& percorso, const EsitoSistema& esito);

// Why the active transaction failed (success when it has not, or none is active): the failure as
// the system call gave it, with the path of the store it met when one is known.
EsitoSistema CausaTransazioneFallita();

// Syncs the journal now and performs every held write.
EsitoSistema GiornaleSvuota();

// Whether the file has held writes: a reader that reads it through another descriptor, or asks
// its length, calls GiornaleSvuota first.
bool GiornaleInAttesa(const std::string& percorso);

// Closes the descriptor now, or right after its held writes are performed.
void GiornaleChiudi(int fd);

// Records in one go, for batching, the entries of the folders cartelle that are not recorded yet
// (the folders whose files will be replaced or made) and the length of the existing files file
// that are not recorded yet (the files that will be appended to), then syncs once. Paths outside
// the scope are passed over; a missing file whose folder stands is named as made by the transaction,
// so that making it needs no sync of its own.
EsitoSistema GiornalePrevedi(const std::vector<std::string>& cartelle, const std::vector<std::string>& file);

// Commits: performs the held writes, flushes the file systems of the stores, appends the commit
// mark with the final action on the update file and syncs it; from then on the transaction holds
// whatever comes. Then removes fileAggiornamento (or, when scartatoIn is not empty, renames it to
// that path) and syncs its folder, removes every entry kept aside, removes the journal and syncs
// its folder. An empty fileAggiornamento means no action. A failure before the mark leaves the
// transaction active (the caller rolls it back with AnnullaTransazione); one after it ends the
// transaction but leaves the journal, which RipristinaGiornale finishes at the next start. The
// mark counts as written once its bytes are in the journal file, even when the sync after them
// fails: a rollback reads it there and finishes the commit; the update file is then not removed
// in this call, but by RipristinaGiornale once it has written the mark again and synced it.
EsitoSistema ConfermaTransazione(const std::string& fileAggiornamento, const std::string& scartatoIn);

// Rolls the active transaction back now: writes what is buffered (held writes are dropped, their
// descriptors closed), puts every store back from the journal as RipristinaGiornale does and
// removes the journal. The transaction ends also on failure; the journal then stays for the next
// start.
EsitoSistema AnnullaTransazione();

// At start-up: finishes or rolls back what a journal left at giornale says. No journal: nothing.
// A journal with the commit mark: the mark's bytes are written again in place and synced (a sync
// alone may write nothing after a failed one), then the commit's action and cleanup are finished.
// A journal without it: every store is put back as it was before the transaction, flushed, the
// entries kept aside are removed and the journal last. A journal whose header was cut (the begin
// was killed before its sync) changed nothing and is just removed, as one whose transaction was
// over when its removal was cut (I8). cosa gets what was done,
// once it is done, for a log line ("" for nothing). A journal that cannot be read whole (I7), or
// of an unknown version, is left as it is and nothing is touched: a failure for which
// GiornaleIlleggibile is true, whose text names the journal and what to do.
EsitoSistema RipristinaGiornale(const std::string& giornale, std::string* cosa);

// A function called before each undo record of the active transaction is made (L, B, E, R, P),
// with the record's kind, the path it is about and, for an L, whether that path was missing at the
// start; a rename's R is followed by a call of kind 'N' for its new path. The entry at the path is
// then as it stood before the change the record undoes, so the first call for a path sees it as the
// transaction found it. A failure it returns fails the transaction. Used to keep, across
// transactions, what a series of them replaced (update/Riapplicazione.h); an empty function: none.
using OsservatoreRecord = std::function<EsitoSistema(char tipo, const std::string& percorso, bool mancante)>;
void ImpostaPrimaDiRegistrare(OsservatoreRecord osservatore);

// For tests: a function called with the name of the system call before every system call of this
// module that changes a file or a folder (nullptr: none), so a test can kill the process there.
void ImpostaPrimaDiModificare(void (*osservatore)(const char* chiamata));

// Whether RipristinaGiornale's failure is a journal that cannot be read whole (damaged, or the
// begin's header cut while entries kept aside stand) or one of an unknown version: nothing was
// touched, and no update file may be applied while it stands; the failure's text says what to do.
bool GiornaleIlleggibile(const EsitoSistema& esito);

// What the transactions begun so far found of the file systems they work on and want said once
// in the log (one that cannot keep the promise against a power cut); each text is given once.
std::vector<std::string> AvvertenzeFileSystem();

// For tests: behave as on a file system that does not commit renames in the order they were made
// (folders synced where it matters), whatever the file system is.
void ImpostaFileSystemSenzaOrdinePerProve(bool senzaOrdine);
