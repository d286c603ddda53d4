// The end-of-day database in memory: the folder list Cartelle (every folder below the work folder
// that holds a MASTER, the intraday folders included), each with its header and entries, and the
// per-folder symbol index Lista of its daily entries; the scan that finds the folders, the load,
// the two MASTER writers, the lookup EOD_RicercaTit with the conversion of older data layouts, and
// the index maintenance used by the per-security operations.
//
// Behaviour worth knowing:
// - The index has no limit on the number of folders; a row is a sorted vector searched by binary
//   search for the first slot that does not sort before the symbol.
// - An entry with a blank symbol gets no slot, so it can neither mark the row as empty nor hide
//   the other securities of its folder.
// - The scan lists subfolders sorted by name ignoring case, follows a symbolic link only in place
//   of a group folder (ScannaCartella), and logs and skips a subfolder it cannot list instead of
//   failing the whole load.
// - A MASTER is written whole (header and entries, nothing after them) to a temporary file that
//   takes its name by one rename; the new file keeps the old one's permission bits, so a
//   read-only MASTER stays read-only. ScriviTuttiMaster still never raises but tells its caller
//   whether every MASTER was written.
// - The conversion of an older layout replaces the data file by one rename, and refuses a record
//   length that cannot be a bar (below 20, or 27) with error 8766 instead of reading it.
// - A MASTER shorter than its entry count says (the count read unsigned, so 0xFFFF too) is loaded
//   with the entries it holds, and the log says so; the folder keeps the damage in words (Danno).
// Folder paths end with "/"; folder names use "\" between their parts, as names stored in files do.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/mFormati.h"
#include "platform/Esito.h"

struct CartellaMaster {
  TestataMaster Testata;
  std::vector<RecordMaster> Voci;  // positions 1 to Testata.NumeroVoci; position 0 unused
  std::string Percorso;            // full folder path with a trailing "/"
  std::string Nome;                // relative to the work folder, parts separated by "\"
  // The bytes of the MASTER as this process last read or wrote them; nothing when unknown (a
  // folder made in memory). ScriviTuttiMaster leaves a MASTER alone when the index in memory
  // would write exactly these bytes again.
  std::optional<std::string> ByteSuDisco;
  // What is wrong with the MASTER as it was last read, in words ("" when nothing): shorter than
  // its header, or fewer entries than it declares.
  std::string Danno;
};

struct VoceLista {
  std::string Simbolo;  // trimmed of spaces
  int16_t Voce = 0;     // entry index in the folder
};

// The folder list: positions 0 to NumCartelle(), position 0 never used.
std::vector<CartellaMaster>& Cartelle();
int32_t NumCartelle();
// The symbol index: row m holds the filled slots of folder m in ascending order of symbol
// (character codes, case-sensitive), among equal symbols the one added last first.
std::vector<std::vector<VoceLista>>& Lista();
// Empties the folder list, the index and the links refused by the scan that made them.
void SvuotaDatabase();
// The path of the folder's MASTER, found ignoring case; "" when it has none.
std::string PercorsoMaster(int32_t m);

bool LeggiTuttiMasters();
// Walks the folder and its subfolders, registering every group folder. A symbolic link in place of
// a group folder (one that leads to a folder holding a MASTER) is followed: the group is
// registered under the link's name at its real path. A link that may stand for group folders but
// cannot be followed (it leads nowhere, or to a folder of groups) is refused: see
// CollegamentiRifiutati.
bool ScannaCartella(const std::string& cartella);
// The links the last LeggiTuttiMasters refused, each "<path>: <why>": while one stands no text
// update file may be applied, or the lines of the securities behind it would be lost as not found.
const std::vector<std::string>& CollegamentiRifiutati();
// One level of a scan of the work folder radice, below its folder cartella (a full path): each real subfolder handed to entra, which
// walks it in turn, and, unless the folder is a group folder itself (gruppo), each symbolic link
// among its entries followed into the folder list or refused as ScannaCartella says, a link
// followed handed to seguito; all in the order of their names ignoring case. The load here and
// the export tool's load walk their folders by this, so both follow and refuse the same links
// (with the same log lines, CollegamentiRifiutati the same). False, with the reason in esito,
// when the folder cannot be listed: nothing is handed on.
bool ScannaSottocartelle(const std::string& cartella, const std::string& radice, bool gruppo,
                         const std::function<void(const std::string& percorso)>& entra,
                         const std::function<void(const std::string& percorso)>& seguito = {},
                         EsitoSistema* esito = nullptr);
// The folder's name relative to the root, its parts joined by "\"; "" for the root itself or a
// folder outside it.
std::string NomeRelativo(const std::string& cartella, const std::string& radice);
// Whether the folder holds a MASTER (its name in any letter case): a group folder.
bool ConMaster(const std::string& cartella);
// The bounds of every walk below a work folder, whatever its names hold: the folders below it it
// goes down, and the folders it lists. Real databases stay far inside them.
inline constexpr size_t kProfonditaMassimaScansione = 32;
inline constexpr size_t kCartelleMassimeScansione = 200000;
// The group folders of a database in the folder, by name relative to it, parts joined by "\"
// ("AZIONI", "Intra\1"): every folder holding a MASTER at any depth below it (subfolders walked
// without following links, within the bounds above), and every link in one of them that leads to
// a folder holding one; in listing order. With prima, the first one found alone. Reads nothing
// but folder listings.
std::vector<std::string> CartelleDiGruppo(const std::string& cartella, bool prima = false);
// Whether a database lies in the folder: a group folder found by CartelleDiGruppo.
bool CartellaConDatabase(const std::string& cartella);
// Appends the folder (a full path without a trailing "/") to the folder list when it holds a
// MASTER and is not the root; true when it did. Its MASTER is read later, by CaricaMaster.
bool RegistraCartella(const std::string& cartella, const std::string& radice);
// Reads folder m's MASTER into its slot and indexes its daily entries. A MASTER gone since the
// scan leaves the folder without entries; one shorter than its header says gives the entries it
// holds, and the log says so. A read failure raises.
void CaricaMaster(int32_t m);
void E_ScriviMaster(int32_t m);
// Writes every existing MASTER whose index in memory differs from the bytes last read or written
// (the others already hold exactly those bytes). True when every one of them was written; never
// raises. With esclusa, the folders below that folder (given without a trailing "/") are passed
// over.
bool ScriviTuttiMaster(const std::string& esclusa = "");
// The entry of the symbol in folder m, -1 when it has none. An entry of an older record layout
// has its data file converted to 28-byte records first, unless trasforma is false (readers that
// never write, which convert the bytes in memory instead).
int32_t EOD_RicercaTit(int32_t m, const std::string& simbolo, bool trasforma = true);
// The folders whose row of the index holds the symbol (trimmed), ascending: where EOD_RicercaTit
// can find it, without asking every folder.
std::vector<int32_t> CartelleConSimbolo(const std::string& simbolo);
void EOD_TIT_Trasforma(int32_t m, int32_t e);
void AddaLista(const std::string& simbolo, int32_t m, int32_t e);
void TogliLista(int32_t m, int32_t e);
bool CambiaLista(int32_t m, int32_t e, const std::string& simbolo);
bool OrdinaMaster(int32_t m);
bool MettiAPosto(int32_t m);
