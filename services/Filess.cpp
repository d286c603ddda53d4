/*
 * Gives small helpers for paths in the program folder, existence tests, folder creation and
 * removal, fixed-width date and number texts, a timed wait and a line reader. Folder creation
 * works from the topmost missing level down and tells the journal before each mkdir. Removal
 * counts the files first, then hands each entry to the journal, which keeps what it removes until
 * the transaction ends. Failures travel inside as EsitoSistema values and are raised at the public
 * functions, except in RecurseMkDir, which reports the failure and returns False.
 */
#include "services/Filess.h"


#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Giornale.h"
#include "platform/Percorsi.h"
#include "services/mErrori.h"

namespace fs = std::filesystem;

namespace {

// Creates the folder and its missing parents; the failure names the folder that could not be made.
EsitoSistema CreaLivello(const std::string& percorso) {
  // An empty path names nothing to create and counts as success.
  if (percorso.empty()) return {};
  size_t p = percorso.find_last_of('/');
  // Parents come first: for "/x/y" this makes "/x" and then "/x/y". A slash at index 0 is the root
  // and is not recursed into.
  if (p != std::string::npos && p >= 1)
    if (EsitoSistema e = CreaLivello(percorso.substr(0, p)); !e) return e;
  auto nominato = [&](EsitoSistema e) {
    // The folder is appended only once: a description that already contains the path is left as it
    // is.
    if (e.descrizione.find(percorso) == std::string::npos) e.descrizione += ": " + percorso;
    return e;
  };
  struct stat st;
  if (::stat(percorso.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    // A file or other non-folder in the way fails as EEXIST, naming this level.
    return nominato(DaErrno(EEXIST));
  }
  if (EsitoSistema g = GiornalePrimaDiCreare(percorso, true); !g) return nominato(g);
  // EEXIST from mkdir counts as success, because the folder can appear between the stat and the
  // mkdir. Mode 0777 is still narrowed by the process umask.
  if (::mkdir(percorso.c_str(), 0777) != 0 && errno != EEXIST) {
    const EsitoSistema e = DaErrnoCorrente();
    GiornaleFallisci(percorso, e);
    return nominato(e);
  }
  return {};
}

// A path holding a NUL names nothing: the system would read it only up to the NUL, another path.
bool PercorsoPossibile(const std::string& percorso) {
  return !percorso.empty() && percorso.find('\0') == std::string::npos;
}

}  // namespace

std::string PercorsoCompleto(const std::string& nome) {
  std::string p = CartellaProgramma();
  // The slash is added so that the prefix test below requires it: with folder "/p", "/pa/x" is not
  // taken as inside "/p".
  if (p.empty() || p.back() != '/') p += '/';
  // With folder "/p", "a.ini" gives "/p/a.ini", and "/p/a.ini" comes back as it is.
  if (nome.compare(0, p.size(), p) == 0) return nome;
  return p + nome;
}

bool FileExists(const std::string& percorso) {
  std::error_code ec;
  // The error_code keeps the query from throwing, so a path that cannot be examined counts as
  // absent.
  return PercorsoPossibile(percorso) && fs::is_regular_file(percorso, ec);
}

bool FolderExists(const std::string& percorso) {
  std::error_code ec;
  return PercorsoPossibile(percorso) && fs::is_directory(percorso, ec);
}

std::string CartellaNonConservabile(const std::string& cartella) {
  const std::string fuori = FuoriDaWindows1252(cartella);
  if (fuori.empty()) return "";
  return "il nome della cartella " + cartella + " contiene caratteri che le impostazioni non possono conservare (" +
         fuori + "): scegliere o rinominare una cartella il cui nome non li contenga";
}

bool EsisteFileConSuffisso(const std::string& suffisso) {
  std::string s = Maiuscole(suffisso);
  for (const auto& v : ElencaCartella(CartellaProgramma())) {
    if (!v.file) continue;
    // Only the last s.size() characters are upper-cased and compared, so an empty suffix matches
    // every file.
    if (v.nome.size() >= s.size() && Maiuscole(v.nome.substr(v.nome.size() - s.size())) == s) return true;
  }
  return false;
}

bool RecurseMkDir(const std::string& percorso, EsitoSistema* esito) {
  try {
    // An empty path names no folder: nothing can be created, so it is a failure like a bad name.
    if (percorso.empty()) {
      if (esito) *esito = DaErrno(ENOENT);
      Solleva(76, "RecurseMkDir", "Path not found");
    }
    std::string p = percorso;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const EsitoSistema e = CreaLivello(p);
    if (esito) *esito = e;
    // Raising here sends the failure to the same catch as the empty path, so ControllaErrore logs
    // both.
    if (!e) SollevaSistema(e);
    return true;
  } catch (...) {
    ControllaErrore("RecurseMkDir");
    // Only an esito that still reports success is replaced, with EINVAL and the current error's
    // description plus the path, so False never comes with a successful esito.
    if (esito && *esito) {
      auto e = ErroreCorrente();
      *esito = EsitoSistema{EINVAL, (e ? e->Descrizione : std::string("errore")) + ": " + percorso};
    }
    return false;
  }
}

namespace {

// The files below the folder, at any depth.
int32_t ContaFile(const std::string& cartella) {
  EsitoSistema esito;
  auto voci = ElencaCartella(cartella, &esito);
  if (!esito) SollevaSistema(esito);
  int32_t conta = 0;
  // Each entry that is not a folder counts as one; folders add their own count. For example, t/1,
  // t/2, t/3, t/s/4 and t/s/5 give 3 + 2 = 5.
  for (const auto& v : voci) conta += v.cartella ? ContaFile(cartella + "/" + v.nome) : 1;
  return conta;
}

}  // namespace

int32_t EliminaCartella(const std::string& cartella, bool rimuoviCartella) {
  if (!FolderExists(cartella)) return 0;
  // The count is taken before anything is removed, because the entries are gone afterwards.
  const int32_t conta = ContaFile(cartella);
  // Through the update file's journal: inside a transaction what is removed is kept aside until
  // the transaction ends, so that a rollback can put it back.
  if (rimuoviCartella) {
    if (EsitoSistema e = GiornaleElimina(cartella); !e) SollevaSistema(e);
    return conta;
  }
  EsitoSistema esito;
  // Each top entry, file or subfolder, goes to the journal whole. A listing error is raised only
  // after the entries that were listed have been handed over.
  for (const auto& v : ElencaCartella(cartella, &esito))
    if (EsitoSistema e = GiornaleElimina(cartella + "/" + v.nome); !e) SollevaSistema(e);
  if (!esito) SollevaSistema(esito);
  return conta;
}

std::string DataAAAAMMGG(int anno, unsigned mese, unsigned giorno) {
  return std::to_string(anno) + RiempiZeri(mese, 2) + RiempiZeri(giorno, 2);
}

std::string DataAAAAMMGG(const std::chrono::year_month_day& data) {
  return DataAAAAMMGG(static_cast<int>(data.year()), static_cast<unsigned>(data.month()),
                      static_cast<unsigned>(data.day()));
}

std::string DataLocaleAAAAMMGG(std::chrono::system_clock::time_point quando) {
  const std::time_t t = std::chrono::system_clock::to_time_t(quando);
  std::tm g{};
  localtime_r(&t, &g);
  // tm_year counts from 1900 and tm_mon from 0: tm_year 124, tm_mon 2 and tm_mday 5 give
  // "20240305".
  return DataAAAAMMGG(g.tm_year + 1900, static_cast<unsigned>(g.tm_mon + 1), static_cast<unsigned>(g.tm_mday));
}

std::string RiempiZeri(const std::string& valore, int16_t larghezza) {
  if (static_cast<int>(valore.size()) >= larghezza) return valore;
  return std::string(static_cast<size_t>(larghezza) - valore.size(), '0') + valore;
}

std::string RiempiZeri(long long valore, int16_t larghezza) { return RiempiZeri(std::to_string(valore), larghezza); }

int32_t Minimo(int32_t a, int32_t b) { return b < a ? b : a; }

void Attendi(int32_t ms) {
  if (ms <= 0) {
    // A zero or negative wait still yields once.
    Cedi();
    return;
  }
  uint32_t inizio = ContaTick();
  for (;;) {
    // Unsigned subtraction survives a counter wrap: a start of 0xFFFFFFF0 and a current value of
    // 0x10 give 32.
    uint32_t trascorso = ContaTick() - inizio;
    if (trascorso >= static_cast<uint32_t>(ms)) return;
    // Waiting happens in slices of at most 50 ms, so the elapsed time is checked again after each
    // one.
    AttendiEventi(std::min<uint32_t>(static_cast<uint32_t>(ms) - trascorso, 50));
  }
}

LettoreRigheTesto::LettoreRigheTesto(const std::string& percorso) {
  file_ = std::fopen(percorso.c_str(), "rb");
  // A failed open raises, so a constructed reader holds a file until Chiudi.
  if (!file_) SollevaSistema(DaErrnoCorrente());
}

bool LettoreRigheTesto::Leggi(std::string& riga) {
  riga.clear();
  if (!file_) return false;
  // Raw bytes are gathered and converted only when the line is complete, so the CR test sees the
  // byte itself.
  std::string byte;
  for (;;) {
    int c = std::getc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) SollevaSistema(DaErrno(EIO));
      // An end of file with nothing gathered ends the reading, so a file ending in LF gives no
      // empty last line.
      if (byte.empty()) return false;
      break;
    }
    if (c == '\n') {
      // Only a CR directly before LF is dropped; a lone CR stays inside the line.
      if (!byte.empty() && byte.back() == '\r') byte.pop_back();
      riga = DaWindows1252(byte);
      return true;
    }
    byte.push_back(static_cast<char>(c));
  }
  riga = DaWindows1252(byte);
  return true;
}

void LettoreRigheTesto::Chiudi() {
  if (file_) std::fclose(file_);
  // Resetting to null means a later Chiudi, or the destructor after an explicit Chiudi, closes
  // nothing twice.
  file_ = nullptr;
}
