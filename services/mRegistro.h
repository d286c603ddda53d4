// The per-user values of the program (PRIMA, the first-run marker, and WKD, the work folder) and
// the path of the program that opens web addresses.
//
// The values live in one settings-format file, $XDG_CONFIG_HOME/QRVA/registry (by default below
// ~/.config), readable by the user only: one section per key, named by the key's path, and one
// line per value, "name=TYPE:data", where TYPE is REG_SZ (Windows-1252 text with "\", CR and LF
// written as "\\", "\r" and "\n") or REG_DWORD (a signed 32-bit decimal), so that the type of a
// value survives. Every write reads the file afresh, changes the one value and replaces the file
// through a temporary copy and one rename. The browser path is the path of `xdg-open` on PATH.
//
// Statuses are registry-style codes: 0 for success, 2 for a missing key or value, the errno value
// for a file that cannot be read or written, -1 for a value of another type.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

inline constexpr long REG_SZ = 1;
inline constexpr long REG_EXPAND_SZ = 2;
inline constexpr long REG_DWORD = 4;

// The per-user key of the program.
inline constexpr const char* kChiaveUtente = "HKEY_CURRENT_USER\\SOFTWARE\\QRVA";

// A value read back: nothing, a text or a 32-bit integer.
using ValoreRegistro = std::variant<std::monostate, std::string, int32_t>;

// An open key: the file and the section that hold it.
struct ChiaveRegistro {
  std::string file;
  std::string nome;
};

// The registry file of this user ("" when the user has no home folder).
std::string FileRegistro();
// Opens the key; with crea set, a missing key is created (the file and its folder too).
long ApriChiaveRegistro(const std::string& nome, bool crea, ChiaveRegistro& chiave);

// Writes the value in the type (REG_SZ or REG_DWORD); any other type writes nothing and gives 0.
// A text that is no 32-bit integer gives 87 for REG_DWORD and writes nothing.
long ScriviValoreChiave(const ChiaveRegistro& chiave, const std::string& nome, long tipo, const ValoreRegistro& valore);
// Reads the value: 0 and the value, the status and the value untouched when it cannot be read,
// -1 and the value untouched for a value of another type.
long LeggiValoreChiave(const ChiaveRegistro& chiave, const std::string& nome, ValoreRegistro& valore);

// Writes the text as REG_SZ under the per-user key, creating the key when it is missing.
void ScriviValoreRegistro(const std::string& nome, const std::string& valore);
// The value under the per-user key; empty when the key or the value is missing. Creates nothing.
ValoreRegistro LeggiValoreRegistro(const std::string& nome);
// The text of a value read back: the text, the integer in decimal, or "" for nothing.
std::string TestoValore(const ValoreRegistro& valore);

// The first-run marker of a work folder. The first-install histories are offered once to each work
// folder: PRIMA = "OK" says that they were offered, and PRIMACARTELLE names the work folders they
// were offered to, one a line (absolute, symbolic links resolved). A folder not named there is
// offered them on its first download cycle, so a demo, a trial or another program folder of the
// same user never uses up the offer of a work folder that never had it. A PRIMA = "OK" without
// PRIMACARTELLE was written before folders were named, and counts for every folder. An empty folder
// is the program folder, the work folder when none is set.
bool StoriciPrimaOffertiA(const std::string& cartella);
// Records that the first-install histories were offered to the work folder: PRIMA = "OK" and the
// folder added to PRIMACARTELLE.
void SegnaStoriciPrimaOffertiA(const std::string& cartella);

// The path of the program that opens web addresses, or "" when there is none.
std::string PercorsoInternetExplorer();
