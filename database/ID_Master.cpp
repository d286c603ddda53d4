// The intraday master index. See the header.
#include "database/ID_Master.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "services/Filess.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// One MASTER held in memory: its header, its entries read into positions from 1, and the flag that
// marks changes not yet written to the file.
struct IndiceID {
  TestataMaster testata;
  std::vector<RecordMaster> voci = std::vector<RecordMaster>(3);
  bool sospeso = false;  // newer in memory than its MASTER
};

// caricati is keyed by the full folder path, and corrente points into one of its values; std::map
// nodes do not move on insert, so that pointer stays valid until caricati is cleared.
struct Indici {
  std::string cartella;                      // CartellaID
  std::map<std::string, IndiceID> caricati;  // the indexes loaded since the last forced load
  IndiceID* corrente = nullptr;              // the one LeggiMaster made current
  IndiceID vuoto;                            // shown before any load and after a failed lookup
};

// A function-local static, so all functions in this file share one state, built on first use.
Indici& Stati() {
  static Indici i;
  return i;
}

// Falls back to vuoto so TestataMasterID and VociID always return a reference, even before any
// load or after a failed lookup.
IndiceID& Corrente() { return Stati().corrente ? *Stati().corrente : Stati().vuoto; }

// An empty result means there is no usable MASTER: either the catalog has none, or the file it
// names is missing.
std::string MasterDi(const std::string& cartella) {
  auto p = TrovaNelCatalogo(cartella, "MASTER");
  return p && FileExists(*p) ? *p : "";
}

// For example, radice "/d/Intra", minuti 5 and k 0 give "/d/Intra/5", while k 2 gives
// "/d/Intra/5_2".
std::string NomeIntervallo(const std::string& radice, uint8_t minuti, int32_t k) {
  std::string p = radice + "/" + std::to_string(minuti);
  if (k > 0) p += "_" + std::to_string(k);
  return p;
}

// Gives max(MassimoFile + 2, conta) + 1 slots, so positions 1..posti exist, each a record decoded
// from zero bytes; with MassimoFile 2 and conta 2 that is 5 slots, and a negative result clamps to
// one slot.
void Dimensiona(IndiceID& i, int32_t conta) {
  int32_t posti = std::max<int32_t>(i.testata.MassimoFile + 2, conta);
  i.voci.assign(static_cast<size_t>(std::max<int32_t>(posti, 0)) + 1,
                DecodificaRecordMaster(std::string(LunghezzaMaster, '\0')));
}

// Header and flag are reset first, so a folder without MASTER ends up as an empty index rather
// than keeping stale values.
void Carica(const std::string& cartella, IndiceID& i) {
  std::string percorso = MasterDi(cartella);
  i.testata = TestataMaster{};
  i.sospeso = false;
  if (percorso.empty()) {
    Dimensiona(i, 0);
    return;
  }
  EsitoSistema esito;
  auto dati = LeggiFileIntero(percorso, &esito);
  if (!dati) SollevaSistema(esito);
  std::string b = std::move(*dati);
  if (b.size() < LunghezzaMaster) {
    ScriviLog("LeggiMaster: file " + percorso + " troppo corto");
    // Padding to one record length lets the header decode even from a truncated file; the entry
    // count then comes out as zero.
    b.resize(LunghezzaMaster, '\0');
  }
  i.testata = DecodificaTestataMaster(b);
  int32_t conta = std::max<int32_t>(0, i.testata.NumeroVoci);
  // The first record is the header, so the entries on disk are the whole records minus one; for a
  // 159-byte file with records of 53 bytes and NumeroVoci 5, presenti is 2, conta becomes 2 and
  // the mismatch is logged.
  int32_t presenti = static_cast<int32_t>(b.size() / LunghezzaMaster) - 1;
  if (presenti < conta) {
    ScriviLog("LeggiMaster: file " + percorso + " con " + std::to_string(presenti) + " voci su " +
              std::to_string(conta) + " dichiarate");
    conta = presenti;
  }
  // The clipped count is stored back, so a later ScriviIndice writes only the entries that were
  // actually read.
  i.testata.NumeroVoci = static_cast<int16_t>(conta);
  Dimensiona(i, conta);
  for (int32_t e = 1; e <= conta; ++e)
    i.voci[static_cast<size_t>(e)] =
        DecodificaRecordMaster(std::string_view(b).substr(LunghezzaMaster * static_cast<size_t>(e), LunghezzaMaster));
}

// Writes the index over the MASTER of the folder; no file is created.
void ScriviIndice(const std::string& cartella, const IndiceID& i) {
  std::string percorso = MasterDi(cartella);
  if (percorso.empty()) return;
  std::string b = CodificaTestataMaster(i.testata);
  // Positions past the end of voci are written as zero records, so the file always holds exactly
  // NumeroVoci entries after the header.
  for (int32_t e = 1; e <= i.testata.NumeroVoci; ++e)
    b += static_cast<size_t>(e) < i.voci.size() ? CodificaRecordMaster(i.voci[static_cast<size_t>(e)])
                                                : std::string(LunghezzaMaster, '\0');
  std::error_code ec;
  // The old file's permission bits are kept; 0644 is used only when they cannot be read.
  unsigned modo = static_cast<unsigned>(fs::status(percorso, ec).permissions()) & 0777u;
  EsitoSistema esito = RiscriviFile(percorso, b, "", ec ? 0644u : modo);
  if (!esito) SollevaSistema(esito);
}

// The symbol of an entry equals the one looked for, both without their blanks around.
bool StessoSimbolo(std::string_view registrato, std::string_view cercato) {
  // Only spaces are trimmed: " ZZZ  " matches "ZZZ", and an all-blank entry matches only an empty
  // searched symbol.
  size_t a = registrato.find_first_not_of(' ');
  if (a == std::string_view::npos) return cercato.empty();
  size_t z = registrato.find_last_not_of(' ');
  return registrato.substr(a, z - a + 1) == cercato;
}

}  // namespace

std::string& CartellaID() { return Stati().cartella; }
TestataMaster& TestataMasterID() { return Corrente().testata; }
std::vector<RecordMaster>& VociID() { return Corrente().voci; }

void LeggiMaster() {
  try {
    Indici& s = Stati();
    std::string& caricato = Stato().MasterCaricato;
    // "*" or an empty MasterCaricato forces a fresh read from disk; any other value allows reuse
    // of the cache.
    const bool forzato = caricato == "*" || caricato.empty();
    // When the folder differs but its index is already cached, the code below reuses that index
    // without reading the disk.
    if (!forzato && caricato == CartellaID() && s.corrente) return;
    if (forzato) {
      // Everything is read from the disk again; what waits in memory goes to its files first.
      if (!ScriviMasterInSospeso()) Solleva(8768, "LeggiMaster", "indice precedente non scritto");
      // Pending changes are written before the clear, because clearing drops them; if any write
      // fails, the load stops with 8768.
      s.caricati.clear();
      s.corrente = nullptr;
    }
    auto it = s.caricati.find(CartellaID());
    if (it == s.caricati.end()) {
      IndiceID nuovo;
      Carica(CartellaID(), nuovo);
      it = s.caricati.emplace(CartellaID(), std::move(nuovo)).first;
    }
    s.corrente = &it->second;
    // Recording the folder here lets the next call for the same folder return at once.
    caricato = CartellaID();
  } catch (...) {
    // Any exception, including those from Carica, is reported and then raised again as 8768 with
    // the folder name.
    GestioneErrore("LeggiMaster");
    Solleva(8768, "LeggiMaster", CartellaID());
  }
}

void ScriviMaster() {
  try {
    IndiceID& i = Corrente();
    ScriviIndice(CartellaID(), i);
    auto it = Stati().caricati.find(CartellaID());
    // The flag is cleared only when the written index is the cached one of CartellaID; writing
    // vuoto or another folder's index leaves every flag as it was.
    if (it != Stati().caricati.end() && &it->second == &i) i.sospeso = false;
    // Cedi runs on both the success path and the error path.
    Cedi();
  } catch (...) {
    Cedi();
    GestioneErrore("ScriviMaster");
    Solleva(8768, "ScriviMaster", CartellaID());
  }
}

void RimandaScriviMaster() {
  Indici& s = Stati();
  auto it = s.caricati.find(CartellaID());
  // Marking is deferred only when the current index is the cached one of CartellaID; in any other
  // case the write happens now.
  if (it != s.caricati.end() && &it->second == s.corrente) it->second.sospeso = true;
  else ScriviMaster();  // an index that is not the loaded one of its folder is written at once
  Cedi();
}

bool ScriviMasterInSospeso() {
  bool tutti = true;
  for (auto& [cartella, indice] : Stati().caricati) {
    if (!indice.sospeso) continue;
    // The flag is cleared before the write, so a failing index is not retried by a later call; the
    // loop still goes on to the other folders.
    indice.sospeso = false;
    try {
      ScriviIndice(cartella, indice);
    } catch (...) {
      tutti = false;
      ControllaErrore("ScriviMasterInSospeso");
      ScriviLog("ScriviMasterInSospeso: indice di " + cartella + " non scritto");
    }
  }
  return tutti;
}

bool CreaMaster(const std::string& cartella) {
  try {
    std::string c = cartella;
    while (!c.empty() && (c.back() == '/' || c.back() == '\\')) c.pop_back();
    if (auto p = TrovaNelCatalogo(c, "MASTER"); p) return false;
    // A single zero record is written, which is a header declaring no entries.
    EsitoSistema esito = ScriviFileSostituendo(c + "/MASTER", std::string(LunghezzaMaster, '\0'));
    if (!esito) SollevaSistema(esito);
    return true;
  } catch (...) {
    GestioneErrore("CreaMaster");
    Solleva(8768, "CreaMaster", cartella);
  }
}

bool ControllaSubdir(const std::string& radice, uint8_t minuti, bool conIndice, int32_t k) {
  try {
    std::string p = NomeIntervallo(radice, minuti, k);
    if (!FolderExists(p)) {
      // The folder is journaled before it is made; EEXIST from mkdir is accepted, since the folder
      // then exists anyway.
      if (EsitoSistema e = GiornalePrimaDiCreare(p, true); !e) SollevaSistema(e);
      if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
        const EsitoSistema e = DaErrnoCorrente();
        GiornaleFallisci(p, e);
        SollevaSistema(e);
      }
    }
    // Also for a folder that is there: a run cut short between the folder and its MASTER left
    // it without one, and no security could ever be added to it.
    if (conIndice) CreaMaster(p);
    return true;
  } catch (...) {
    // Any failure is reported here and turned into false instead of an exception.
    ControllaErrore("ControllaSubdir");
    return false;
  }
}

int32_t RicercaTickerMaster(const std::string& simbolo, uint8_t minuti) {
  const std::string cercato = Spazi(simbolo);
  const std::string& radice = Stato().CartellaIntra;
  Indici& s = Stati();
  for (int32_t k = 0;; ++k) {
    const std::string cartella = NomeIntervallo(radice, minuti, k);
    // A folder whose index is loaded was made sure of when it was loaded.
    const bool caricata = s.caricati.count(cartella) > 0 && Stato().MasterCaricato != "*";
    if (!caricata && !ControllaSubdir(radice, minuti, true, k)) {
      // No folder of this interval to search, nor to add to: no folder stays current.
      CartellaID().clear();
      s.corrente = nullptr;
      // Resetting vuoto keeps VociID and TestataMasterID from showing entries left over from an
      // earlier state.
      s.vuoto = IndiceID{};
      return -1;
    }
    CartellaID() = cartella;
    LeggiMaster();
    // The count is capped at the vector size minus one, so e never reads past the end of voci.
    const int32_t conta = std::min<int32_t>(TestataMasterID().NumeroVoci, static_cast<int32_t>(VociID().size()) - 1);
    for (int32_t e = 1; e <= conta; ++e) {
      const RecordMaster& r = VociID()[static_cast<size_t>(e)];
      // The time base must match too, so an entry with the same symbol but another base is
      // skipped.
      if (r.BaseTempo == minuti && StessoSimbolo(r.Simbolo, cercato)) return e;
    }
    std::string prossima = NomeIntervallo(radice, minuti, k + 1);
    // The walk stops at the first folder k+1 that is neither cached nor on disk, and folder k
    // stays current. With folders 5 through 5_4, a search for ZZZ logs four steps and returns
    // entry 1 of 5_4.
    if (!s.caricati.count(prossima) && !FolderExists(prossima)) return -1;
    ScriviLog("Passo alla cartella successiva: " + prossima);
  }
}

bool CartellaDellIntervallo(const std::string& cartella, uint8_t minuti) {
  const std::string base = NomeIntervallo(Stato().CartellaIntra, minuti, 0);
  if (cartella == base) return true;
  // The size test makes sure resto is non-empty, so resto[0] below is valid. With base ".../5",
  // ".../5_12" passes, while ".../5_", ".../5_01" and ".../5_1a" fail.
  if (cartella.size() <= base.size() + 1 || cartella.compare(0, base.size() + 1, base + "_") != 0) return false;
  const std::string resto = cartella.substr(base.size() + 1);
  return resto.find_first_not_of("0123456789") == std::string::npos && resto[0] != '0';
}
