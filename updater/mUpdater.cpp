#include "updater/mUpdater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

constexpr size_t kLettura = 4096;  // bytes shown and written at a time
const char* const kChiaveProva = "UrlVerificaConnessione";

// Closes and removes a download that is not complete.
void Scarta(int& fd, const std::string& percorso) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  std::error_code ec;
  fs::remove(percorso, ec);
}

bool ScriviByte(int fd, const char* b, size_t n) {
  while (n > 0) {
    ssize_t scritti = ::write(fd, b, n);
    if (scritti < 0 && errno == EINTR) continue;
    if (scritti <= 0) return false;
    b += scritti;
    n -= static_cast<size_t>(scritti);
  }
  return true;
}

}  // namespace

bool AvvioNascosto::Avvia(const std::string& programma, const std::vector<std::string>& argomenti) {
  EsitoAvvioSorvegliato esito = AvviaSorvegliato(programma, argomenti, ModoFinestra::Nascosta, kAttesaAvvio, Cedi);
  if (!esito.avviato) ScriviLog("Avvio di " + programma + " non riuscito: " + esito.descrizione);
  return esito.avviato;
}

std::chrono::system_clock::time_point OrologioDiSistema::Adesso() { return std::chrono::system_clock::now(); }

void OrologioDiSistema::Attendi(uint32_t ms) { AttendiEventi(ms); }

StatoUpdater& StatoU() {
  static StatoUpdater s;
  return s;
}

bool VerificaConnessione() {
  std::string tipo;
  if (!StatoConnessione(tipo)) {
    ScriviLog("Connessione assente...");
    return false;
  }
  const auto& valori = Stato().Installazione;
  auto it = valori.find(kChiaveProva);
  if (it == valori.end() || it->second.empty()) ScriviLog(std::string("Installazione.ini: manca il valore ") + kChiaveProva);
  const std::string sonda = it == valori.end() ? std::string() : it->second;
  // The page's body is not needed: the answer's status tells that the site was reached.
  RispostaHTTP r = HTTPGet(sonda, [](const char*, size_t) { return false; });
  if (r.stato < 200 || r.stato > 299) {
    ScriviLog("Impossibile raggiungere il sito...");
    return false;
  }
  ScriviLog("Connesso: " + tipo);
  return true;
}

bool ScaricaFile(const std::string& indirizzo, const std::string& percorso) {
  StatoUpdater& u = StatoU();
  if (indirizzo.empty() || percorso.empty()) {
    ScriviLog("Download non riuscito: manca l'indirizzo del nuovo eseguibile");
    return false;
  }
  std::error_code ec;
  fs::remove(percorso, ec);
  // Not executable while it is incomplete; it takes the program's mode when it is installed.
  int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ScriviLog("Download non riuscito: impossibile creare " + percorso + " (" + DaErrnoCorrente().descrizione + ")");
    return false;
  }
  u.DownloadInterrotto = false;
  int64_t totale = 0;
  bool errore = false;
  auto fermata = [&u] { return u.DownloadInterrotto || u.Chiusa; };
  RispostaHTTP r = HTTPGet(
      indirizzo,
      [&](const char* b, size_t n) {
        for (size_t fatto = 0; fatto < n;) {
          const size_t pezzo = std::min(kLettura, n - fatto);
          totale += static_cast<int64_t>(pezzo);
          if (u.Finestra) u.Finestra->ImpostaDownload(std::to_string(totale) + " bytes letti...");
          Cedi();
          if (fermata()) return false;
          if (!ScriviByte(fd, b + fatto, pezzo)) {
            errore = true;
            return false;
          }
          fatto += pezzo;
        }
        return true;
      },
      [&] { return !fermata(); });
  if (errore) {
    ScriviLog("Download non riuscito: errore di scrittura in " + percorso);
  } else if (fermata()) {
    ScriviLog("Download interrotto dopo " + std::to_string(totale) + " byte");
  } else if (r.stato == 0) {
    ScriviLog("Download non riuscito: " + r.errore + " --> " + indirizzo);
  } else if (r.stato < 200 || r.stato > 299) {
    ScriviLog("Download non riuscito: risposta HTTP " + std::to_string(r.stato) + " --> " + indirizzo);
  } else if (!r.Completa()) {
    ScriviLog("Download non riuscito: ricevuti " + std::to_string(r.ricevuti) + " byte su " +
              (r.lunghezza >= 0 ? std::to_string(r.lunghezza) : std::string("?")) +
              (r.errore.empty() ? "" : " (" + r.errore + ")") + " --> " + indirizzo);
  } else {
    const bool salvato = ::fsync(fd) == 0;
    const bool chiuso = ::close(fd) == 0;
    fd = -1;
    if (salvato && chiuso) return true;
    ScriviLog("Download non riuscito: errore di scrittura in " + percorso);
  }
  Scarta(fd, percorso);
  return false;
}

bool ControllaFile(const std::string& percorso) {
  std::error_code ec;
  if (!fs::is_regular_file(percorso, ec)) return false;
  auto n = fs::file_size(percorso, ec);
  return !ec && n > 0;
}

bool CopiaFile(const std::string& sorgente, const std::string& destinazione) {
  std::error_code ec;
  if (!fs::exists(sorgente, ec)) return false;
  auto fallita = [&](const std::error_code& e) {
    ScriviLog(e.message() + " " + destinazione);
    return false;
  };
  if (fs::exists(fs::symlink_status(destinazione, ec))) return fallita(std::make_error_code(std::errc::file_exists));
  // The copy is made under a temporary name and then linked to its own, which fails when that
  // name exists: the name never holds a partial copy and an earlier copy is never overwritten.
  const std::string provvisoria = destinazione + ".~tmp";
  fs::remove(provvisoria, ec);
  if (!fs::copy_file(sorgente, provvisoria, fs::copy_options::overwrite_existing, ec)) {
    std::error_code ignorato;
    fs::remove(provvisoria, ignorato);
    return fallita(ec);
  }
  int fd = ::open(provvisoria.c_str(), O_RDONLY | O_CLOEXEC);
  const bool scritta = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!scritta) {
    std::error_code e(errno, std::generic_category());
    fs::remove(provvisoria, ec);
    return fallita(e);
  }
  fs::create_hard_link(provvisoria, destinazione, ec);
  std::error_code ignorato;
  fs::remove(provvisoria, ignorato);
  if (ec) return fallita(ec);
  return true;
}

std::optional<std::string> EseguibileDaAggiornare(const std::string& exe, std::string* motivo) {
  auto rifiuta = [&](const std::string& perche) -> std::optional<std::string> {
    if (motivo) *motivo = perche;
    return std::nullopt;
  };
  if (exe.find_first_of("/\\") != std::string::npos) return rifiuta("non è un nome di file della cartella");
  if (UgualeSenzaMaiuscole(exe, NomeEseguibile()) || UgualeSenzaMaiuscole(exe, "Updater"))
    return rifiuta("è il programma di aggiornamento");
  std::string perche;
  auto percorso = PercorsoConfinato(CartellaProgramma(), exe, &perche);
  if (!percorso) return rifiuta(perche);
  // An existing file of that name in another letter case is the one replaced.
  if (auto trovato = TrovaIgnorandoMaiuscole(CartellaProgramma(), exe)) {
    const std::string nome = fs::path(*trovato).filename().string();
    if (UgualeSenzaMaiuscole(nome, NomeEseguibile())) return rifiuta("è il programma di aggiornamento");
    if (!PercorsoConfinato(CartellaProgramma(), nome, &perche)) return rifiuta(perche);
    percorso = *trovato;
  }
  if (motivo) motivo->clear();
  return percorso;
}
