/*
 * Each public call re-reads the whole settings file through Carica into sections of raw lines,
 * changes or looks up one line in memory, and, for a write, has Salva write every section back. No
 * state is kept between calls, so edits made to the file by hand or by another process are picked
 * up by the next call. The first-run functions sit on top of LeggiValoreRegistro and
 * ScriviValoreRegistro and compare folders only after CartellaNormale has put them in one
 * spelling.
 */
#include "services/mRegistro.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "platform/Sistema.h"
#include "services/Conversioni.h"

namespace {

// Registry-style statuses, returned alongside errno values; 2 also covers a user with no
// configuration folder.
constexpr long kNonTrovato = 2;
constexpr long kParametroErrato = 87;
constexpr long kAltroTipo = -1;

struct Sezione {
  std::string nome;
  // Lines are kept verbatim and in order, so values of types this code does not write
  // (REG_EXPAND_SZ) survive a rewrite.
  std::vector<std::string> righe;  // "name=TYPE:data", as read
};

struct Contenuto {
  bool esiste = false;
  std::vector<Sezione> sezioni;
};

// The backslash is doubled, so a real backslash followed by r ("a\r" as two characters) is stored
// as "a\\r" and reads back as backslash and r, not as CR.
std::string Escapa(const std::string& testo) {
  std::string r;
  for (char c : testo) {
    if (c == '\\') r += "\\\\";
    else if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r;
}

// After a backslash, r and n give CR and LF and any other character stands for itself; a lone
// backslash at the end is kept.
std::string Disescapa(const std::string& testo) {
  std::string r;
  for (size_t i = 0; i < testo.size(); ++i) {
    if (testo[i] == '\\' && i + 1 < testo.size()) {
      char c = testo[++i];
      r += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    } else {
      r += testo[i];
    }
  }
  return r;
}

// The file's sections; a missing file is an empty content, an unreadable one an errno status.
long Carica(const std::string& file, Contenuto& c) {
  // An empty path means no configuration folder, reported as a missing key.
  if (file.empty()) return kNonTrovato;
  EsitoSistema esito;
  auto byte = LeggiFileIntero(file, &esito);
  // A file that does not exist is a success with no sections, so the caller decides between "not
  // found" and "create"; any other failure gives its errno, or 2 when there is none.
  if (!byte) return esito.codice == ENOENT ? 0 : (esito.codice ? esito.codice : kNonTrovato);
  c.esiste = true;
  std::string testo = DaWindows1252(*byte);
  size_t inizio = 0;
  while (inizio < testo.size()) {
    size_t fine = testo.find('\n', inizio);
    std::string riga = testo.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
    inizio = fine == std::string::npos ? testo.size() : fine + 1;
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    // Blank lines are skipped. A line in brackets opens a section, and lines before the first
    // section are dropped, so the next save loses them.
    if (riga.empty()) continue;
    if (riga.front() == '[' && riga.back() == ']') {
      c.sezioni.push_back({riga.substr(1, riga.size() - 2), {}});
    } else if (!c.sezioni.empty()) {
      c.sezioni.back().righe.push_back(riga);
    }
  }
  return 0;
}

long Salva(const std::string& file, const Contenuto& c) {
  std::error_code ec;
  std::filesystem::path cartella = std::filesystem::path(file).parent_path();
  // Permissions are set only when this call created the folder; an error here is ignored and the
  // write reports its own status.
  if (std::filesystem::create_directories(cartella, ec))
    std::filesystem::permissions(cartella, std::filesystem::perms::owner_all, ec);
  std::string testo;
  for (const auto& s : c.sezioni) {
    testo += "[" + s.nome + "]\r\n";
    for (const auto& r : s.righe) testo += r + "\r\n";
  }
  EsitoSistema esito = ScriviFileSostituendo(file, AWindows1252(testo), "", 0600);
  return esito.codice;
}

Sezione* TrovaSezione(Contenuto& c, const std::string& nome) {
  for (auto& s : c.sezioni)
    if (UgualeSenzaMaiuscole(s.nome, nome)) return &s;
  return nullptr;
}

// The line of the value in the section (value names ignore letter case, like section names).
std::string* TrovaRiga(Sezione& s, const std::string& nome) {
  for (auto& r : s.righe) {
    size_t uguale = r.find('=');
    // Only the text before the first '=' is the name, and the first matching line wins.
    if (uguale != std::string::npos && UgualeSenzaMaiuscole(std::string_view(r).substr(0, uguale), nome)) return &r;
  }
  return nullptr;
}

std::optional<int32_t> Intero(const std::string& testo) {
  int32_t v = 0;
  auto [p, e] = std::from_chars(testo.data(), testo.data() + testo.size(), v);
  // A leading minus is accepted, but not a plus or spaces. "12a" fails because parsing stops
  // before the end, and "2147483648" fails as out of range.
  if (e != std::errc() || p != testo.data() + testo.size() || testo.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string FileRegistro() {
  std::string base = CartellaConfigurazione();
  return base.empty() ? "" : base + "/QRVA/registry";
}

long ApriChiaveRegistro(const std::string& nome, bool crea, ChiaveRegistro& chiave) {
  std::string file = FileRegistro();
  Contenuto c;
  if (long stato = Carica(file, c)) return stato;
  // A newly created key is saved at once as an empty section, before any value is written.
  if (!TrovaSezione(c, nome)) {
    if (!crea) return kNonTrovato;
    c.sezioni.push_back({nome, {}});
    if (long stato = Salva(file, c)) return stato;
  }
  chiave = {file, nome};
  return 0;
}

long ScriviValoreChiave(const ChiaveRegistro& chiave, const std::string& nome, long tipo, const ValoreRegistro& valore) {
  std::string dato;
  if (tipo == REG_SZ) {
    dato = "REG_SZ:" + Escapa(TestoValore(valore));
  } else if (tipo == REG_DWORD) {
    std::optional<int32_t> n;
    if (const auto* i = std::get_if<int32_t>(&valore)) n = *i;
    else if (const auto* t = std::get_if<std::string>(&valore)) n = Intero(*t);
    else n = 0;
    if (!n) return kParametroErrato;
    dato = "REG_DWORD:" + std::to_string(*n);
  } else {
    // Other types return success without reading or touching the file.
    return 0;
  }
  Contenuto c;
  if (long stato = Carica(chiave.file, c)) return stato;
  Sezione* s = TrovaSezione(c, chiave.nome);
  // The file is re-read here, so a section removed since the key was opened is added again.
  if (!s) {
    c.sezioni.push_back({chiave.nome, {}});
    s = &c.sezioni.back();
  }
  std::string riga = nome + "=" + dato;
  // Replacing the line in place keeps the order of the other values.
  if (std::string* r = TrovaRiga(*s, nome)) *r = riga;
  else s->righe.push_back(riga);
  return Salva(chiave.file, c);
}

long LeggiValoreChiave(const ChiaveRegistro& chiave, const std::string& nome, ValoreRegistro& valore) {
  Contenuto c;
  if (long stato = Carica(chiave.file, c)) return stato;
  Sezione* s = TrovaSezione(c, chiave.nome);
  if (!s) return kNonTrovato;
  std::string* r = TrovaRiga(*s, nome);
  if (!r) return kNonTrovato;
  std::string dato = r->substr(r->find('=') + 1);
  // rfind at position 0 tests for a prefix; the 7 and 10 below are the lengths of the two
  // prefixes.
  auto tipoDi = [&](const std::string& marca) { return dato.rfind(marca, 0) == 0; };
  if (tipoDi("REG_SZ:")) {
    valore = Disescapa(dato.substr(7));
    return 0;
  }
  if (tipoDi("REG_DWORD:")) {
    auto n = Intero(dato.substr(10));
    // A DWORD whose text is not an integer counts as another type.
    if (!n) return kAltroTipo;
    valore = *n;
    return 0;
  }
  return kAltroTipo;
}

void ScriviValoreRegistro(const std::string& nome, const std::string& valore) {
  ChiaveRegistro chiave;
  // Failures are not reported to the caller; the value is simply not written.
  if (ApriChiaveRegistro(kChiaveUtente, true, chiave) != 0) return;
  ScriviValoreChiave(chiave, nome, REG_SZ, valore);
}

ValoreRegistro LeggiValoreRegistro(const std::string& nome) {
  ValoreRegistro valore;
  ChiaveRegistro chiave;
  if (ApriChiaveRegistro(kChiaveUtente, false, chiave) != 0) return valore;
  LeggiValoreChiave(chiave, nome, valore);
  return valore;
}

std::string TestoValore(const ValoreRegistro& valore) {
  if (const auto* t = std::get_if<std::string>(&valore)) return *t;
  if (const auto* i = std::get_if<int32_t>(&valore)) return std::to_string(*i);
  return "";
}

namespace {

const char* const kCartellePrima = "PRIMACARTELLE";

// The folder is made absolute and its existing part canonical, resolving symbolic links and "..".
// If that fails, the given text is normalized lexically. Trailing slashes are then stripped unless
// the path is the root, so "/x/a/" becomes "/x/a".
std::string CartellaNormale(std::string cartella) {
  if (cartella.empty()) cartella = CartellaProgramma();
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(cartella, ec), ec);
  std::string t = (ec ? std::filesystem::path(cartella) : p).lexically_normal().string();
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

// The folders of the list, one a line.
std::vector<std::string> Righe(const std::string& testo) {
  std::vector<std::string> righe;
  for (std::string& r : DividiRighe(testo))
    if (!r.empty()) righe.push_back(std::move(r));
  return righe;
}

}  // namespace

bool StoriciPrimaOffertiA(const std::string& cartella) {
  if (TestoValore(LeggiValoreRegistro("PRIMA")) != "OK") return false;
  const ValoreRegistro cartelle = LeggiValoreRegistro(kCartellePrima);
  // PRIMA without PRIMACARTELLE is the older marker, and it counts for every folder.
  if (std::holds_alternative<std::monostate>(cartelle)) return true;
  const std::string cercata = CartellaNormale(cartella);
  for (const std::string& r : Righe(TestoValore(cartelle)))
    if (r == cercata) return true;
  return false;
}

void SegnaStoriciPrimaOffertiA(const std::string& cartella) {
  const std::string nuova = CartellaNormale(cartella);
  const ValoreRegistro prima = LeggiValoreRegistro(kCartellePrima);
  std::vector<std::string> cartelle = Righe(TestoValore(prima));
  if (std::find(cartelle.begin(), cartelle.end(), nuova) == cartelle.end()) {
    cartelle.push_back(nuova);
    std::string testo;
    // The list is joined with LF, which Escapa stores as "\n" on a single line.
    for (const std::string& c : cartelle) testo += (testo.empty() ? "" : "\n") + c;
    ScriviValoreRegistro(kCartellePrima, testo);
  }
  // PRIMA is written on every call, even when the folder was already listed.
  ScriviValoreRegistro("PRIMA", "OK");
}

std::string PercorsoInternetExplorer() { return TrovaNelPercorso("xdg-open"); }
