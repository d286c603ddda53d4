// Archive extraction on libzip; see Zip.h for what it does and the behaviour worth knowing.
//
// An extraction first reads the archive's directory and checks every entry name, then extracts the
// entries in their stored order. Each file is written to a temporary file beside its target, and
// once every entry is written each is renamed over its target. The library's messages
// ("  inflating: <name>", "   creating: <name>", error texts) go through the print callback
// UnzipStampa, which collects them in the print buffer.
#include "update/Zip.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/SpazioLibero.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"
#include "update/EOD_Elab.h"
#include "update/ID_Elab.h"

namespace fs = std::filesystem;

namespace {

// State of the running extraction, at module level so that the callbacks reach it.
struct StatoUnzip {
  std::string stampa;        // every message received since the last reset
  std::string nomeArchivio;  // the archive's name without folder, for the error line
  bool verbose = false;
  int codice = 0;
  int estratti = 0;          // files the last extraction put in place
  std::optional<SpazioUnzip> spazio;  // the room the last extraction lacked
  std::vector<std::string> percorsi;  // their paths
};
StatoUnzip g;

// Our own refusals (entry names, sizes) and write failures, in libzip's numbering.
constexpr int kCodiceVoceRifiutata = ZIP_ER_INCONS;
constexpr int kCodiceScrittura = ZIP_ER_WRITE;

// What one archive may expand to. The service's archives hold update files and MetaStock data,
// which deflate to a third or a tenth of their size; an archive that claims a hundred times its
// own size is a bomb, not data. Small archives may still expand to 64 MiB, far above any day's
// update files.
constexpr uint64_t kFattoreEspansione = 100;
constexpr uint64_t kEspansioneMinima = 64ull << 20;
// Entries that an archive should not carry are logged one by one up to this many, then counted.
constexpr size_t kVociInatteseNelLog = 10;

// The print callback: status text while verbose, one yield, appended to the print buffer.
int UnzipStampa(const std::string& testo) {
  if (g.verbose) ScriviStato(testo);
  Cedi();
  g.stampa += testo;
  g.stampa += '\n';
  return 0;
}

// The replace callback: true to replace the existing file.
bool UnzipSostituisci(const std::string& nome) {
  return Domande().Chiedi(TipoDomanda::Generica, "Unzip", "Overwrite " + nome + "?");
}

bool StessaCartella(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// A name in the program folder itself that no archive may replace.
bool NomeProtetto(const std::string& nome) {
  std::string n = Minuscole(nome);
  if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".ini") == 0) return true;
  if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".exe") == 0) n.resize(n.size() - 4);
  for (const std::string& p : {std::string("programma"), std::string("quelex"), std::string("updater"),
                               Minuscole(NomeEseguibile())})
    if (!p.empty() && n == p) return true;
  return false;
}

// The entry's name: as stored when it is flagged as UTF-8 (or plain ASCII), otherwise read as
// Windows-1252, the system's encoding, never as the library's guess.
std::string NomeVoce(zip_t* z, zip_uint64_t indice) {
  const char* grezzo = zip_get_name(z, indice, ZIP_FL_ENC_RAW);
  if (!grezzo) return "";
  const char* rigoroso = zip_get_name(z, indice, ZIP_FL_ENC_STRICT);
  if (rigoroso && std::string_view(grezzo) == rigoroso) return grezzo;
  return DaWindows1252(grezzo);
}

struct Voce {
  zip_uint64_t indice = 0;
  std::string nome;      // as stored (UTF-8)
  std::string percorso;  // the confined target path
  bool cartella = false;
  time_t data = 0;       // 0 when the archive holds none
  uint64_t dimensione = 0;  // the size the archive declares
};

struct Chiudi {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class ErroreUnzip {
 public:
  ErroreUnzip(int c, std::string t, bool s = false, uint64_t n = 0)
      : codice(c), testo(std::move(t)), spazio(s), servono(n) {}
  int codice;
  std::string testo;
  bool spazio;       // the destination's disk had no room for the archive
  uint64_t servono;  // the bytes the archive needs there, when the refusal measured them
};

// Checks every entry of the open archive and gives the list of what to extract. Raises ErroreUnzip
// for the first entry that may not be extracted.
std::vector<Voce> VociControllate(zip_t* z, const std::string& destinazione, bool cartelle) {
  bool programma = StessaCartella(destinazione, CartellaProgramma());
  zip_int64_t n = zip_get_num_entries(z, 0);
  std::vector<Voce> voci;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw ErroreUnzip(zip_error_code_zip(zip_get_error(z)), zip_error_strerror(zip_get_error(z)));
    Voce v;
    v.indice = static_cast<zip_uint64_t>(i);
    v.nome = NomeVoce(z, v.indice);
    if (st.valid & ZIP_STAT_MTIME) v.data = st.mtime;
    if (st.valid & ZIP_STAT_SIZE) v.dimensione = st.size;
    v.cartella = !v.nome.empty() && (v.nome.back() == '/' || v.nome.back() == '\\');
    zip_uint8_t sistema = 0;
    zip_uint32_t attributi = 0;
    if (zip_file_get_external_attributes(z, v.indice, 0, &sistema, &attributi) == 0 &&
        sistema == ZIP_OPSYS_UNIX && ((attributi >> 16) & 0170000) == 0120000)
      throw ErroreUnzip(kCodiceVoceRifiutata, "voce rifiutata (collegamento simbolico): " + v.nome);
    std::string nome = v.nome;
    if (!cartelle) {
      if (v.cartella) continue;
      size_t barra = nome.find_last_of("/\\");
      if (barra != std::string::npos) nome = nome.substr(barra + 1);
    }
    std::string motivo;
    auto percorso = PercorsoConfinato(destinazione, nome, &motivo);
    if (!percorso) throw ErroreUnzip(kCodiceVoceRifiutata, "voce rifiutata (" + motivo + "): " + v.nome);
    if (programma && !v.cartella && nome.find_first_of("/\\") == std::string::npos && NomeProtetto(nome))
      throw ErroreUnzip(kCodiceVoceRifiutata, "voce rifiutata (file del programma): " + v.nome);
    v.percorso = *percorso;
    voci.push_back(std::move(v));
  }
  return voci;
}

// An entry that an archive of its kind carries. Into a history's work folder comes the module's
// folder and what lies below it, also when the work folder is the program folder (as it is by
// default). Into the program folder otherwise come update archives: update files at its top (text
// "...STT", "...STL", intraday "...HEX").
bool VoceAttesa(const Voce& v, bool programma, const std::string& cartellaStorico) {
  if (!cartellaStorico.empty()) {
    size_t barra = v.nome.find_first_of("/\\");
    return barra != std::string::npos && UgualeSenzaMaiuscole(v.nome.substr(0, barra), cartellaStorico);
  }
  if (programma) {
    if (v.cartella || v.nome.find_first_of("/\\") != std::string::npos) return false;
    return EFileAggiornamentoEOD(v.nome) || EFileAggiornamentoID(v.nome);
  }
  return true;
}

// Refuses an archive whose entries, as declared, would pass the limit of expansion or not fit in
// the destination's free space less the reserve. Nothing has been written yet. The bytes the
// entries declare.
uint64_t ControllaEspansione(const std::string& archivio, const std::string& destinazione, const std::vector<Voce>& voci) {
  // Summed without wrapping: an archive may declare sizes near 2^64 to come out small.
  uint64_t totale = 0;
  for (const Voce& v : voci)
    if (!v.cartella) totale = v.dimensione > UINT64_MAX - totale ? UINT64_MAX : totale + v.dimensione;
  std::error_code ec;
  const uint64_t proprio = fs::file_size(archivio, ec);
  const uint64_t limite = std::max(kEspansioneMinima, (ec ? 0 : proprio) * kFattoreEspansione);
  if (totale > limite)
    throw ErroreUnzip(kCodiceVoceRifiutata, "archivio rifiutato: si espande a " + std::to_string(totale) +
                                                " byte, oltre il limite di " + std::to_string(limite));
  if (std::optional<uint64_t> libero = SpazioLiberoByte(destinazione); libero && totale > *libero - std::min(*libero, kRiservaSpazio))
    throw ErroreUnzip(kCodiceScrittura, "archivio rifiutato: servono " + MegaByte(totale + kRiservaSpazio) +
                                            " (" + MegaByte(totale) + " per i file dell'archivio e " +
                                            MegaByte(kRiservaSpazio) +
                                            " da lasciare liberi per l'aggiornamento che segue) e ne restano liberi " +
                                            MegaByte(*libero) + " in " + destinazione,
                      true, totale + kRiservaSpazio);
  return totale;
}

// Writes one file entry to its temporary file. An entry that yields more bytes than it declares
// is refused: the declared sizes are what the limits were checked against.
void ScriviVoce(zip_t* z, const Voce& v, const std::string& temporaneo) {
  std::error_code ec;
  zip_file_t* f = zip_fopen_index(z, v.indice, 0);
  if (!f) throw ErroreUnzip(zip_error_code_zip(zip_get_error(z)), zip_error_strerror(zip_get_error(z)));
  UnzipStampa("  inflating: " + v.percorso);
  bool scritto = false;
  int errore = 0;  // the system's code of a write that failed
  uint64_t totale = 0;
  {
    std::ofstream out(temporaneo, std::ios::binary | std::ios::trunc);
    std::vector<char> blocco(1 << 16);
    for (;;) {
      zip_int64_t letti = zip_fread(f, blocco.data(), blocco.size());
      if (letti < 0) {
        ErroreUnzip e(zip_error_code_zip(zip_file_get_error(f)), zip_error_strerror(zip_file_get_error(f)));
        zip_fclose(f);
        throw e;
      }
      if (letti == 0) break;
      totale += static_cast<uint64_t>(letti);
      if (totale > v.dimensione) {
        zip_fclose(f);
        throw ErroreUnzip(kCodiceVoceRifiutata, "voce rifiutata (piu' byte dei " + std::to_string(v.dimensione) +
                                                    " dichiarati): " + v.nome);
      }
      out.write(blocco.data(), letti);
      if (!out && !errore) errore = errno;
    }
    out.flush();
    scritto = static_cast<bool>(out);
    if (!scritto && !errore) errore = errno;
  }
  int chiusura = zip_fclose(f);
  if (chiusura != 0) throw ErroreUnzip(chiusura, zip_error_strerror(zip_get_error(z)));
  if (!scritto)
    throw ErroreUnzip(kCodiceScrittura,
                      "scrittura non riuscita: " + v.percorso + (errore ? " (" + DaErrno(errore).descrizione + ")" : ""),
                      ErroreDiSpazio(errore));
  if (v.data != 0) {
    auto quando = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(v.data));
    fs::last_write_time(temporaneo, quando, ec);
  }
}

// An extraction is all or nothing: every file entry is written to a temporary name beside its
// target, and only when all of them were written are they renamed into place. A failure on the
// way (a damaged entry, a full disk) removes the temporary files and the folders this extraction
// made, so nothing of a half-read archive is left to be applied.
class Estrazione {
 public:
  ~Estrazione() { Annulla(); }

  void CreaCartella(const std::string& cartella) {
    std::error_code ec;
    std::vector<fs::path> nuove;
    for (fs::path p = cartella; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
      nuove.push_back(p);
      if (p == p.parent_path()) break;
    }
    // Recorded before they are made: a creation that fails half-way (a part too long for a name)
    // has already made the parents, which Annulla must remove too.
    for (auto it = nuove.rbegin(); it != nuove.rend(); ++it) create_.push_back(*it);
    fs::create_directories(cartella, ec);
    if (ec) throw ErroreUnzip(kCodiceScrittura, "cartella non creata: " + cartella, ErroreDiSpazio(ec.value()));
  }
  void Aggiungi(const std::string& temporaneo, const std::string& destinazione) {
    file_.emplace_back(temporaneo, destinazione);
  }
  // Renames every written file over its target. A target that is a folder (one this archive made
  // for another entry, "A/B" beside "A/B/C", or one already there) could not be replaced, and
  // would fail the archive after the files before it had replaced theirs: it fails the archive
  // before any rename.
  void Conferma() {
    std::error_code ec;
    for (const auto& [temporaneo, destinazione] : file_)
      if (fs::is_directory(fs::symlink_status(destinazione, ec)))
        throw ErroreUnzip(kCodiceVoceRifiutata, "voce rifiutata (nome di una cartella): " + destinazione);
    for (size_t i = 0; i < file_.size(); ++i) {
      EsitoSistema esito = SostituisciFile(file_[i].first, file_[i].second);
      if (!esito) {
        file_.erase(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(i));
        throw ErroreUnzip(kCodiceScrittura, "scrittura non riuscita: " + file_.front().second,
                          ErroreDiSpazio(esito.codice));
      }
    }
    file_.clear();
    create_.clear();
  }
  void Annulla() {
    std::error_code ec;
    for (const auto& [temporaneo, destinazione] : file_) fs::remove(temporaneo, ec);
    file_.clear();
    // Only folders left empty go: the deepest first.
    for (auto it = create_.rbegin(); it != create_.rend(); ++it) fs::remove(*it, ec);
    create_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>> file_;  // temporary file, target
  std::vector<fs::path> create_;                           // folders made, parents first
};

int Estrai(const std::string& archivio, const std::string& destinazione, bool prompt, bool sovrascrivi,
           bool cartelle, const std::string& cartellaStorico) {
  int errore = 0;
  std::unique_ptr<zip_t, Chiudi> z(zip_open(archivio.c_str(), ZIP_RDONLY, &errore));
  uint64_t totale = 0;
  try {
    if (!z) {
      zip_error_t e;
      zip_error_init_with_code(&e, errore);
      ErroreUnzip eu(errore, zip_error_strerror(&e));
      zip_error_fini(&e);
      throw eu;
    }
    std::string password = UnzipPassword();
    if (!password.empty()) zip_set_default_password(z.get(), password.c_str());
    const bool programma = StessaCartella(destinazione, CartellaProgramma());
    std::vector<Voce> voci;
    size_t inattese = 0;
    for (Voce& v : VociControllate(z.get(), destinazione, cartelle)) {
      if (!VoceAttesa(v, programma, cartellaStorico)) {
        if (++inattese <= kVociInatteseNelLog)
          ScriviLog("[" + g.nomeArchivio + "]: voce inattesa" + (programma ? " ignorata: " : ": ") + v.nome);
        if (programma) continue;  // the program folder takes nothing but update files
      }
      voci.push_back(std::move(v));
    }
    if (inattese > kVociInatteseNelLog)
      ScriviLog("[" + g.nomeArchivio + "]: " + std::to_string(inattese) + " voci inattese in tutto");
    totale = ControllaEspansione(archivio, destinazione, voci);

    Estrazione estrazione;
    int scritti = 0;
    std::vector<std::string> percorsi;
    for (const Voce& v : voci) {
      if (v.cartella) {
        UnzipStampa("   creating: " + v.percorso);
        estrazione.CreaCartella(v.percorso);
        continue;
      }
      std::error_code ec;
      if (fs::exists(fs::symlink_status(v.percorso, ec)) && !sovrascrivi) {
        if (!prompt || !UnzipSostituisci(v.percorso)) continue;
      }
      estrazione.CreaCartella(fs::path(v.percorso).parent_path().string());
      // A name of its own for every entry: an archive may list one name twice.
      std::string temporaneo = v.percorso + ".~unz" + std::to_string(v.indice);
      estrazione.Aggiungi(temporaneo, v.percorso);
      ScriviVoce(z.get(), v, temporaneo);
      ++scritti;
      percorsi.push_back(v.percorso);
    }
    estrazione.Conferma();
    g.estratti = scritti;
    g.percorsi = std::move(percorsi);
    return 0;
  } catch (const ErroreUnzip& e) {
    if (e.spazio) g.spazio = SpazioUnzip{destinazione, e.servono ? e.servono : totale + kRiservaSpazio, e.servono != 0};
    UnzipStampa(e.testo);
    ScriviLog("[" + g.nomeArchivio + "]: " + e.testo);
    return e.codice != 0 ? e.codice : ZIP_ER_INTERNAL;
  }
}

}  // namespace

std::string UnzipPassword(size_t dimensione) {
  std::string p = AWindows1252(Spazi(Stato().CodiceUtente));
  size_t massimo = std::min<size_t>(254, dimensione);
  if (massimo == 0) return "";
  if (p.size() > massimo - 1) p.resize(massimo - 1);
  return p;
}

const std::string& TestoUnzip() { return g.stampa; }
void SvuotaTestoUnzip() { g.stampa.clear(); }
int UltimoCodiceUnzip() { return g.codice; }

namespace {

bool EseguiUnzipIn(const std::string& archivio, const std::string& destinazione, int prompt, int sovrascrivi,
                   int cartelle, bool verbose, const std::string& cartellaStorico) {
  size_t barra = archivio.find_last_of("/\\");
  g.nomeArchivio = barra == std::string::npos ? archivio : archivio.substr(barra + 1);
  g.verbose = verbose;
  g.estratti = 0;
  g.spazio.reset();
  g.percorsi.clear();
  int codice = Estrai(archivio, destinazione, prompt != 0, sovrascrivi != 0, cartelle != 0, cartellaStorico);
  g.codice = codice;
  if (codice != 0) ScriviLog("[" + g.nomeArchivio + "]: Unzip error n." + std::to_string(codice));
  if (verbose) ScriviStato("");
  return codice == 0;
}

}  // namespace

bool EseguiUnzip(const std::string& archivio, const std::string& destinazione, int prompt, int sovrascrivi,
                 int elenco, int cartelle, int32_t numInclusi, int32_t numEsclusi, bool verbose) {
  return EseguiUnzipIn(archivio, destinazione, prompt, sovrascrivi, cartelle, verbose, "");
}

bool EstraiArchivio(const std::string& file, bool verbose, const std::string& cartella, bool logIt,
                    const std::string& cartellaStorico) {
  std::string percorso = PercorsoCompleto(file);
  try {
    g.estratti = 0;
    g.spazio.reset();
    g.percorsi.clear();
    if (!FileExists(percorso)) {
      ScriviLog("File da unzippare inesistente: " + percorso);
      return false;
    }
    if (logIt) ScriviLog("Unzipping " + percorso + "...");
    g.stampa.clear();
    std::string destinazione = cartella.empty() ? CartellaProgramma() : cartella;
    return EseguiUnzipIn(percorso, destinazione, 0, 1, 1, verbose, cartellaStorico);
  } catch (...) {
    GestioneErrore("UnzippaFile " + percorso);
    return false;
  }
}

bool EliminaArchivio(const std::string& file) {
  std::string percorso = PercorsoCompleto(file);
  try {
    std::error_code ec;
    fs::permissions(percorso, fs::perms::owner_write, fs::perm_options::add, ec);
    if (!fs::remove(percorso, ec) || ec)
      Solleva(75, "UnzippaFile", "Errore di accesso al percorso/file: " + percorso);
    return true;
  } catch (...) {
    GestioneErrore("UnzippaFile " + percorso);
    return false;
  }
}

bool UnzippaFile(const std::string& file, bool verbose, const std::string& cartella, bool logIt,
                 const std::string& cartellaStorico) {
  return EstraiArchivio(file, verbose, cartella, logIt, cartellaStorico) && EliminaArchivio(file);
}

int FileEstratti() { return g.estratti; }

std::optional<SpazioUnzip> SpazioMancatoUnzip() { return g.spazio; }
const std::vector<std::string>& PercorsiEstratti() { return g.percorsi; }
