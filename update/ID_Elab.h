// The binary intraday update files of the data service and their application to the two intraday
// stores (the MetaStock store below CartellaIntra and, when AggiornaFileASCII is set, the text
// store below CartellaIntraTXT).
//
// Fai_Aggiornamento reads one file once, from start to end, record by record (layouts in
// database/ID_Record.h): a block of bars goes to the stores, split, name change, delete and
// day-removal records change the stored securities, headers of other types are passed over. The
// file itself is never changed here; the update run deletes it after True, and sets it aside when
// its records are damaged.
//
// Behaviour worth knowing, each point so that bad input loses nothing and is never reported as a
// success:
// - A symbol is looked up as given and then upper-cased, as new securities are stored, so a block
//   with a lower-case symbol finds its security instead of adding a new one every time.
// - A block that can never be placed (a security that can be neither found nor added, a block of
//   65,499 bars or more, a security with no month to drop under the record cap) is read and
//   dropped with a log line naming the security, its first and last bar and the bar count; the
//   rest of the file goes on, so such a block never holds back the files after it.
// - A file whose records are damaged (a header whose marker is neither the known one nor a zero
//   filler) is found by a walk over its records before anything is applied: the records before
//   the damage are applied, and the caller sets the file aside, since no run could ever read past
//   it. A file that ends inside a header, or whose last block or record the end of the file cuts
//   short, is whole: the bars that are there are applied, a cut maintenance record is passed over.
// - A record whose handler fails for a reason of its own (the transaction of the file still sound)
//   can never be applied: it is logged and passed over, counted in Stato().ScartiFileCorrente, and
//   the records after it go on. A file is read into memory only up to 64 MB; a larger one is read
//   through the file, so the memory it takes stays bounded.
// - A security name that cannot be a file name of the text store (while that store is on) makes
//   that store pass its record over, with a log line, and the run end as failed; the MetaStock
//   store takes the record and the rest of the file goes on.
// - A text-store rename onto the same file does nothing, and any other rename replaces the
//   target in one rename.
#pragma once
#include <istream>
#include <string>

// Applies the binary update file (full path), up to its first damaged record. True when it was
// applied so far, or the update run was stopped (Stato().AggiornamentoInCorso cleared) during it;
// False after a block a store could not take or any failure that may pass (logged): the caller
// then rolls the file's transaction back and keeps it. Drives the progress bar of the update run
// (PBValore, PBAggiorna), which must be initialised with a non-zero total. When the file's records
// are damaged, *danno (when given) says where: the records before it are applied, and the file is
// to be set aside; it is emptied in every other case.
bool Fai_Aggiornamento(const std::string& percorso, std::string* danno = nullptr);

// The record handlers, for the update file positioned right after the record's header (for
// HH_Aggiorna_Old: after the old-style title, which is already in RecTitoloHH_Old). They raise
// 8763 with their own name on failure.
// The block of RecTitoloHH_Old: False when a store failed or the block was cut short; a block
// that can never be placed is dropped and gives True, and so does one whose name the text store
// cannot use (passed over by that store alone).
bool HH_Aggiorna_Old(std::istream& file);
// Reads the type-0 title into RecTitoloHH_Old, then HH_Aggiorna_Old.
bool HH_Aggiorna(std::istream& file);
// Passes over the bars of the current block (up to its count, stopping at the end of the file).
void Leggiavuoto(std::istream& file);
// The maintenance records (types 3; 4 and 5; 6; 8): False when the record was refused (cut short,
// or a name the text store cannot use), True otherwise.
bool HH_Split(std::istream& file);
bool HH_Cnome(std::istream& file);
bool HH_Delet(std::istream& file);
bool HH_Togli(std::istream& file);
