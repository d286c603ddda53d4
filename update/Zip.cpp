// Archive extraction on libzip; see Zip.h for what it does and where it departs from the original.
//
// An extraction first reads the archive's directory and checks every entry name, then extracts the
// entries in their stored order. Each file is written to a temporary file beside its target and
// renamed over it once complete; the library's messages ("  inflating: <name>", "   creating:
// <name>", error texts) go through UnzipStampa as the original library's print callback did.
#include "update/Zip.h"

#include <zip.h>

#include <chrono>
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
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// State of the running extraction, as the original kept it at module level.
struct StatoUnzip {
  std::string stampa;        // every message received since the last reset
  std::string nomeArchivio;  // the archive's name without folder, for the error line
  bool verbose = false;
  int codice = 0;
};
StatoUnzip g;

// Our own refusals (entry names) and write failures, in libzip's numbering.
constexpr int kCodiceVoceRifiutata = ZIP_ER_INCONS;
constexpr int kCodiceScrittura = ZIP_ER_WRITE;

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
};

struct Chiudi {
  void operator()(zip_t* z) const { zip_discard(z); }
};

class ErroreUnzip {
 public:
  ErroreUnzip(int c, std::string t) : codice(c), testo(std::move(t)) {}
  int codice;
  std::string testo;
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

// Extracts one file entry through a temporary file and one rename over the target.
void EstraiVoce(zip_t* z, const Voce& v, bool sovrascrivi, bool prompt) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(v.percorso, ec)) && !sovrascrivi) {
    if (!prompt || !UnzipSostituisci(v.percorso)) return;
  }
  fs::create_directories(fs::path(v.percorso).parent_path(), ec);
  zip_file_t* f = zip_fopen_index(z, v.indice, 0);
  if (!f) throw ErroreUnzip(zip_error_code_zip(zip_get_error(z)), zip_error_strerror(zip_get_error(z)));
  std::string temporaneo = v.percorso + ".~unz";
  UnzipStampa("  inflating: " + v.percorso);
  bool scritto = false;
  {
    std::ofstream out(temporaneo, std::ios::binary | std::ios::trunc);
    std::vector<char> blocco(1 << 16);
    for (;;) {
      zip_int64_t letti = zip_fread(f, blocco.data(), blocco.size());
      if (letti < 0) {
        ErroreUnzip e(zip_error_code_zip(zip_file_get_error(f)), zip_error_strerror(zip_file_get_error(f)));
        zip_fclose(f);
        out.close();
        fs::remove(temporaneo, ec);
        throw e;
      }
      if (letti == 0) break;
      out.write(blocco.data(), letti);
    }
    out.flush();
    scritto = static_cast<bool>(out);
  }
  int chiusura = zip_fclose(f);
  if (chiusura != 0) {
    fs::remove(temporaneo, ec);
    throw ErroreUnzip(chiusura, zip_error_strerror(zip_get_error(z)));
  }
  if (!scritto) {
    fs::remove(temporaneo, ec);
    throw ErroreUnzip(kCodiceScrittura, "scrittura non riuscita: " + v.percorso);
  }
  if (v.data != 0) {
    auto quando = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(v.data));
    fs::last_write_time(temporaneo, quando, ec);
  }
  EsitoSistema esito = SostituisciFile(temporaneo, v.percorso);
  if (!esito) {
    fs::remove(temporaneo, ec);
    throw ErroreUnzip(kCodiceScrittura, "scrittura non riuscita: " + v.percorso);
  }
}

int Estrai(const std::string& archivio, const std::string& destinazione, bool prompt, bool sovrascrivi,
           bool cartelle) {
  int errore = 0;
  std::unique_ptr<zip_t, Chiudi> z(zip_open(archivio.c_str(), ZIP_RDONLY, &errore));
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
    for (const Voce& v : VociControllate(z.get(), destinazione, cartelle)) {
      if (v.cartella) {
        std::error_code ec;
        UnzipStampa("   creating: " + v.percorso);
        fs::create_directories(v.percorso, ec);
        if (ec) throw ErroreUnzip(kCodiceScrittura, "cartella non creata: " + v.percorso);
        continue;
      }
      EstraiVoce(z.get(), v, sovrascrivi, prompt);
    }
    return 0;
  } catch (const ErroreUnzip& e) {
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

bool EseguiUnzip(const std::string& archivio, const std::string& destinazione, int prompt, int sovrascrivi,
                 int elenco, int cartelle, int32_t numInclusi, int32_t numEsclusi, bool verbose) {
  size_t barra = archivio.find_last_of("/\\");
  g.nomeArchivio = barra == std::string::npos ? archivio : archivio.substr(barra + 1);
  g.verbose = verbose;
  int codice = Estrai(archivio, destinazione, prompt != 0, sovrascrivi != 0, cartelle != 0);
  g.codice = codice;
  if (codice != 0) ScriviLog("[" + g.nomeArchivio + "]: Unzip error n." + std::to_string(codice));
  if (verbose) ScriviStato("");
  return codice == 0;
}

bool UnzippaFile(const std::string& file, bool verbose, const std::string& cartella, bool logIt) {
  std::string percorso = PercorsoCompleto(file);
  try {
    if (!FileExists(percorso)) {
      ScriviLog("File da unzippare inesistente: " + percorso);
      return false;
    }
    if (logIt) ScriviLog("Unzipping " + percorso + "...");
    g.stampa.clear();
    std::string destinazione = cartella.empty() ? CartellaProgramma() : cartella;
    bool ok = EseguiUnzip(percorso, destinazione, 0, 1, 0, 1, 0, 0, verbose);
    if (ok) {
      std::error_code ec;
      fs::permissions(percorso, fs::perms::owner_write, fs::perm_options::add, ec);
      if (!fs::remove(percorso, ec) || ec)
        Solleva(75, "UnzippaFile", "Errore di accesso al percorso/file: " + percorso);
    }
    return ok;
  } catch (...) {
    GestioneErrore("UnzippaFile " + percorso);
    return false;
  }
}
