/*
 * Implements the updater's connection check, its download, its file checks and copies, the real
 * program starter and clock, and the choice of the executable to replace. ScaricaFile streams the
 * HTTP body into a 0600 file in chunks and shows progress through the shared StatoUpdater from
 * StatoU. It yields between chunks, so Esc or a closed window (DownloadInterrotto, Chiusa) can
 * stop it, and every outcome but a complete 2xx download removes the file. CopiaFile writes
 * "<target>.~tmp" and then links or renames it into place without replacing anything.
 */
#include "updater/mUpdater.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "services/Stato.h"
#include "services/mHTTP.h"
#include "services/mLog.h"

namespace fs = std::filesystem;

namespace {

// Each buffer from HTTPGet is split into pieces of at most this size; for example 10000 bytes
// become 4096, 4096 and 1808, with the count shown and Cedi called before each piece.
constexpr size_t kLettura = 4096;  // bytes shown and written at a time
// Key in Stato().Installazione whose value is the probe address.
const char* const kChiaveProva = "UrlVerificaConnessione";

// Closes and removes a download that is not complete.
void Scarta(int& fd, const std::string& percorso) {
  // fd is reset to -1 so the descriptor is not closed twice; a removal error, such as a missing
  // file, is ignored through ec.
  if (fd >= 0) ::close(fd);
  fd = -1;
  std::error_code ec;
  fs::remove(percorso, ec);
}

// Loops until all n bytes are written, retrying on EINTR and moving past short writes; a zero-byte
// write sets errno to EIO so the caller's DaErrnoCorrente still has a cause.
bool ScriviByte(int fd, const char* b, size_t n) {
  while (n > 0) {
    ssize_t scritti = ::write(fd, b, n);
    if (scritti < 0 && errno == EINTR) continue;
    if (scritti == 0) errno = EIO;
    if (scritti <= 0) return false;
    b += scritti;
    n -= static_cast<size_t>(scritti);
  }
  return true;
}

}  // namespace

EsitoAvvioSorvegliato AvvioDiSistema::AvviaInProva(const std::string& programma,
                                                   const std::vector<std::string>& argomenti, ModoFinestra finestra,
                                                   const std::function<void(int)>& alAvvio) {
  EsitoAvvioSorvegliato esito =
      AvviaSorvegliato(programma, argomenti, finestra, LimitiProva(), Cedi, {kAvvioDaUpdater}, alAvvio);
  // Any verdict other than Riuscita is logged, and the result is returned either way.
  if (esito.verdetto != VerdettoProva::Riuscita) ScriviLog("Prova di " + programma + " non superata: " + esito.descrizione);
  return esito;
}

EsitoSistema AvvioDiSistema::AvviaDiNuovo(const std::string& programma, const std::vector<std::string>& argomenti,
                                          ModoFinestra finestra, int* codice) {
  // A null codice means a detached start with no exit status; otherwise the call waits, stores the
  // exit status and returns the start's result that AvviaEAttendi filled in.
  if (!codice) return AvviaStaccato(programma, argomenti, finestra, {kAvvioDaUpdater});
  EsitoSistema esito;
  *codice = AvviaEAttendi(programma, argomenti, finestra, {kAvvioDaUpdater}, &esito);
  return esito;
}

std::chrono::system_clock::time_point OrologioDiSistema::Adesso() { return std::chrono::system_clock::now(); }

void OrologioDiSistema::Attendi(uint32_t ms) { AttendiEventi(ms); }

StatoUpdater& StatoU() {
  // A function-local static gives one shared instance, created on the first call, so the window
  // and the download read the same flags.
  static StatoUpdater s;
  return s;
}

bool VerificaConnessione(std::string* motivo) {
  // The log gets only the line, while motivo gets the line plus the detail.
  auto fallita = [motivo](const std::string& riga, const std::string& dettaglio = "") {
    ScriviLog(riga);
    if (motivo) *motivo = riga + dettaglio;
    return false;
  };
  std::string tipo;
  if (!StatoConnessione(tipo)) return fallita("Connessione assente...");
  const auto& valori = Stato().Installazione;
  auto it = valori.find(kChiaveProva);
  // A missing key and an empty value are treated alike: a specific log line first, then the
  // generic failure.
  if (it == valori.end() || it->second.empty()) {
    ScriviLog(std::string("Installazione.ini: manca il valore ") + kChiaveProva);
    return fallita("Impossibile raggiungere il sito...", std::string(" (manca ") + kChiaveProva + " in Installazione.ini)");
  }
  // The page's body is not needed: the answer's status tells that the site was reached.
  RispostaHTTP r = HTTPGet(it->second, [](const char*, size_t) { return false; });
  // A status of 0 (no answer) is outside 200..299 and also fails here.
  if (r.stato < 200 || r.stato > 299) return fallita("Impossibile raggiungere il sito...");
  ScriviLog("Connesso: " + tipo);
  return true;
}

bool ScaricaFile(const std::string& indirizzo, const std::string& percorso, std::string* motivo) {
  StatoUpdater& u = StatoU();
  // Logs the reason (with the address, when given) and gives it to the caller.
  auto fallito = [&](const std::string& perche, bool conIndirizzo) {
    ScriviLog("Download non riuscito: " + perche + (conIndirizzo ? " --> " + indirizzo : std::string()));
    if (motivo) *motivo = "Download non riuscito: " + perche;
  };
  if (indirizzo.empty() || percorso.empty()) {
    fallito("manca l'indirizzo del nuovo eseguibile", false);
    return false;
  }
  std::error_code ec;
  // An earlier file is removed first; its absence is not an error.
  fs::remove(percorso, ec);
  // Not executable while it is incomplete; it takes the program's mode when it is installed.
  int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    fallito("impossibile creare " + percorso + " (" + DaErrnoCorrente().descrizione + ")", false);
    return false;
  }
  // Reset at the start, so an Esc given before this download does not stop it.
  u.DownloadInterrotto = false;
  int64_t totale = 0;
  std::string errore;
  auto fermata = [&u] { return u.DownloadInterrotto || u.Chiusa; };
  RispostaHTTP r = HTTPGet(
      indirizzo,
      [&](const char* b, size_t n) {
        for (size_t fatto = 0; fatto < n;) {
          const size_t pezzo = std::min(kLettura, n - fatto);
          totale += static_cast<int64_t>(pezzo);
          if (u.Finestra) u.Finestra->ImpostaDownload(std::to_string(totale) + " bytes letti...");
          // Cedi lets window events run, where Esc may set the flag, which is checked before this
          // piece is written.
          Cedi();
          if (fermata()) return false;
          if (!ScriviByte(fd, b + fatto, pezzo)) {
            // The errno description is captured at once, before later calls can change errno.
            errore = DaErrnoCorrente().descrizione;
            return false;
          }
          fatto += pezzo;
        }
        return true;
      },
      [&] { return !fermata(); });
  const std::string scrittura = "errore di scrittura in " + percorso + " (";
  // Write errors are checked first, then a stop, so a stopped download is reported as interrupted
  // rather than incomplete.
  if (!errore.empty()) {
    fallito(scrittura + errore + ")", false);
  } else if (fermata()) {
    ScriviLog("Download interrotto dopo " + std::to_string(totale) + " byte");
    if (motivo) *motivo = "Download interrotto";
  } else if (r.stato == 0) {
    fallito(r.errore, true);
  } else if (r.stato < 200 || r.stato > 299) {
    fallito("risposta HTTP " + std::to_string(r.stato), true);
  } else if (!r.Completa()) {
    fallito("ricevuti " + std::to_string(r.ricevuti) + " byte su " +
                (r.lunghezza >= 0 ? std::to_string(r.lunghezza) : std::string("?")) +
                (r.errore.empty() ? "" : " (" + r.errore + ")"),
            true);
  } else {
    // fsync and then close, each errno saved right away; when both fail, the fsync cause is the
    // one reported, and fd is set to -1 so Scarta does not close it again.
    const bool salvato = ::fsync(fd) == 0;
    const EsitoSistema dopoFsync = salvato ? EsitoSistema{} : DaErrnoCorrente();
    const bool chiuso = ::close(fd) == 0;
    const EsitoSistema dopoChiusura = chiuso ? EsitoSistema{} : DaErrnoCorrente();
    fd = -1;
    if (salvato && chiuso) return true;
    fallito(scrittura + (salvato ? dopoChiusura : dopoFsync).descrizione + ")", false);
  }
  // Every failing branch ends here: the descriptor, if still open, is closed and the partial file
  // is deleted.
  Scarta(fd, percorso);
  return false;
}

bool ControllaFile(const std::string& percorso) {
  std::error_code ec;
  if (!fs::is_regular_file(percorso, ec)) return false;
  // A size error leaves ec set and gives false, as does a zero length.
  auto n = fs::file_size(percorso, ec);
  return !ec && n > 0;
}

bool CopiaFile(const std::string& sorgente, const std::string& destinazione, unsigned modo) {
  std::error_code ec;
  if (!fs::exists(sorgente, ec)) return false;
  auto fallita = [&](const std::string& descrizione) {
    ScriviLog(descrizione + " " + destinazione);
    return false;
  };
  // symlink_status makes even a dangling link at the target count as existing, and the copy is
  // refused before any byte is read.
  if (fs::exists(fs::symlink_status(destinazione, ec))) return fallita(DaErrno(EEXIST).descrizione);
  // The copy is made under a temporary name and then linked to its own, which fails when that
  // name exists: the name never holds a partial copy and an earlier copy is never overwritten.
  // The bytes are copied here, so that a failure tells its own cause (a full disk says so).
  const std::string provvisoria = destinazione + ".~tmp";
  // A temporary file left by an earlier run is removed.
  fs::remove(provvisoria, ec);
  const int da = ::open(sorgente.c_str(), O_RDONLY | O_CLOEXEC);
  if (da < 0) return fallita(DaErrnoCorrente().descrizione);
  const int a = ::open(provvisoria.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // fchmod sets the exact permission bits (modo & 07777), which the umask could have narrowed at
  // open.
  if (a >= 0) ::fchmod(a, modo & 07777);
  if (a < 0) {
    const EsitoSistema e = DaErrnoCorrente();
    ::close(da);
    return fallita(e.descrizione);
  }
  // A default EsitoSistema tests true; it becomes false only on a read, write, fsync, close or
  // link error.
  EsitoSistema esito;
  char buffer[65536];
  for (;;) {
    // A read of 0 is end of file; a negative result other than EINTR records the error, and both
    // end the loop.
    const ssize_t letti = ::read(da, buffer, sizeof buffer);
    if (letti < 0 && errno == EINTR) continue;
    if (letti < 0) esito = DaErrnoCorrente();
    if (letti <= 0) break;
    if (!ScriviByte(a, buffer, static_cast<size_t>(letti))) {
      esito = DaErrnoCorrente();
      break;
    }
  }
  ::close(da);
  if (esito && ::fsync(a) != 0) esito = DaErrnoCorrente();
  // close always runs, but its error is kept only when nothing failed before, so the first cause
  // is reported.
  if (::close(a) != 0 && esito) esito = DaErrnoCorrente();
  if (esito) {
    // The link fails with EEXIST if the target appeared meanwhile, so nothing is overwritten.
    fs::create_hard_link(provvisoria, destinazione, ec);
    // A file system without hard links (vfat, exFAT): a rename that never replaces.
    if (ec && ec.value() != EEXIST) {
      // RENAME_NOREPLACE also fails when the target exists; on success the temporary name is gone
      // and ec is cleared.
      if (::renameat2(AT_FDCWD, provvisoria.c_str(), AT_FDCWD, destinazione.c_str(), RENAME_NOREPLACE) == 0) ec.clear();
      else ec = std::error_code(errno, std::generic_category());
    }
    if (ec) esito = DaErrno(ec.value());
  }
  std::error_code ignorato;
  // The temporary name is removed in every case: after a hard link the target keeps the data.
  fs::remove(provvisoria, ignorato);
  if (!esito) return fallita(esito.descrizione);
  return true;
}

std::optional<std::string> EseguibileDaAggiornare(const std::string& exe, std::string* motivo) {
  auto rifiuta = [&](const std::string& perche) -> std::optional<std::string> {
    if (motivo) *motivo = perche;
    return std::nullopt;
  };
  // Any slash or backslash is refused, so only a bare file name is accepted.
  if (exe.find_first_of("/\\") != std::string::npos) return rifiuta("non è un nome di file della cartella");
  if (UgualeSenzaMaiuscole(exe, NomeEseguibile()) || UgualeSenzaMaiuscole(exe, "Updater"))
    return rifiuta("è il programma di aggiornamento");
  std::string perche;
  // PercorsoConfinato yields a path under the program folder, or nothing with the reason in
  // perche.
  auto percorso = PercorsoConfinato(CartellaProgramma(), exe, &perche);
  if (!percorso) return rifiuta(perche);
  // An existing file of that name in another letter case is the one replaced.
  if (auto trovato = TrovaIgnorandoMaiuscole(CartellaProgramma(), exe)) {
    const std::string nome = fs::path(*trovato).filename().string();
    // The file found ignoring case is checked again: its real name could be the updater's own, and
    // it must also stay within the folder.
    if (UgualeSenzaMaiuscole(nome, NomeEseguibile())) return rifiuta("è il programma di aggiornamento");
    if (!PercorsoConfinato(CartellaProgramma(), nome, &perche)) return rifiuta(perche);
    percorso = *trovato;
  }
  // motivo is cleared on success so no earlier reason is left in it.
  if (motivo) motivo->clear();
  return percorso;
}
