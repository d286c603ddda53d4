#include "platform/Processi.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ArgomentiAvvio.h"
#include "platform/FileSystem.h"

extern char** environ;

namespace {

// The real user id of the Uid: line of a status file; false when unreadable.
bool UidDaStatus(const std::string& percorso, uint32_t& uid) {
  std::ifstream f(percorso);
  std::string riga;
  while (f && std::getline(f, riga)) {
    if (riga.rfind("Uid:", 0) == 0) {
      std::istringstream s(riga.substr(4));
      long long reale = -1;
      if (!(s >> reale) || reale < 0) return false;
      uid = static_cast<uint32_t>(reale);
      return true;
    }
  }
  return false;
}

constexpr const char* kVariabileFinestra = "QRVA_FINESTRA";
// The descriptor on which a watched program tells that it runs.
constexpr const char* kVariabileAvvio = "QRVA_AVVIO_FD";

// The environment of a program this one starts: this one's, without a show request or a watcher's
// descriptor of its own, plus the show request given (none when null). Not ended by a null entry,
// so that the caller can add its own.
std::vector<char*> AmbienteFiglio(char* richiesta) {
  auto nostra = [](const char* v, const char* nome) {
    return std::strncmp(v, nome, std::strlen(nome)) == 0 && v[std::strlen(nome)] == '=';
  };
  std::vector<char*> envp;
  for (char** v = environ; v && *v; ++v)
    if (!nostra(*v, kVariabileFinestra) && !nostra(*v, kVariabileAvvio)) envp.push_back(*v);
  if (richiesta) envp.push_back(richiesta);
  return envp;
}

bool SoloCifre(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

EsitoSistema ElencaProcessiUtente(std::vector<ProcessoUtente>& processi, uint32_t uid, const std::string& radice) {
  processi.clear();
  EsitoSistema esito;
  auto voci = ElencaCartella(radice, &esito);
  if (!esito) return esito;
  for (const auto& v : voci) {
    if (!v.cartella || !SoloCifre(v.nome) || v.nome.size() > 9) continue;
    std::string cartella = radice + "/" + v.nome;
    uint32_t proprietario = 0;
    if (!UidDaStatus(cartella + "/status", proprietario)) continue;  // vanished meanwhile
    if (proprietario != uid) continue;
    ProcessoUtente p;
    p.pid = std::stoi(v.nome);
    std::error_code ec;
    auto destinazione = std::filesystem::read_symlink(cartella + "/exe", ec);
    if (!ec && !destinazione.empty()) {
      std::string nome = destinazione.filename().string();
      const std::string cancellato = " (deleted)";
      if (nome.size() > cancellato.size() && nome.compare(nome.size() - cancellato.size(), cancellato.size(), cancellato) == 0)
        nome.resize(nome.size() - cancellato.size());
      p.nome = nome;
    } else {
      std::ifstream f(cartella + "/comm");
      std::string comm;
      if (!std::getline(f, comm)) continue;  // vanished meanwhile
      p.nome = comm;
      p.incerto = true;
    }
    processi.push_back(std::move(p));
  }
  std::sort(processi.begin(), processi.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return {};
}

bool ProcessoConNome(const ProcessoUtente& processo, const std::string& nome) {
  if (UgualeSenzaMaiuscole(processo.nome, nome)) return true;
  constexpr size_t kComm = 15;
  return processo.incerto && nome.size() > kComm && processo.nome.size() == kComm &&
         UgualeSenzaMaiuscole(processo.nome, nome.substr(0, kComm));
}

uint32_t UtenteCorrente() { return static_cast<uint32_t>(::getuid()); }
int ProcessoCorrente() { return static_cast<int>(::getpid()); }

EsitoSistema ImpostaNice(int valore) {
  if (::setpriority(PRIO_PROCESS, 0, valore) != 0) return DaErrnoCorrente();
  return {};
}

int LeggiNice() {
  errno = 0;
  return ::getpriority(PRIO_PROCESS, 0);
}

EsitoSistema TerminaProcesso(int pid) {
  if (pid <= 0) return DaErrno(EINVAL);
  if (::kill(pid, SIGTERM) != 0) return DaErrnoCorrente();
  return {};
}

std::string TrovaNelPercorso(const std::string& nome) {
  if (nome.empty() || nome.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::istringstream s(path);
  std::string cartella;
  while (std::getline(s, cartella, ':')) {
    if (cartella.empty() || cartella[0] != '/') continue;  // never the current folder
    std::string candidato = cartella + "/" + nome;
    struct stat st;
    if (::stat(candidato.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidato.c_str(), X_OK) == 0)
      return candidato;
  }
  return "";
}

EsitoSistema AvviaStaccato(const std::string& percorso, const std::vector<std::string>& argomenti) {
  return AvviaStaccato(percorso, argomenti, ModoFinestra::Normale);
}

EsitoSistema AvviaStaccato(const std::string& percorso, const std::vector<std::string>& argomenti,
                           ModoFinestra finestra) {
  // Everything the children need is prepared before fork: after it only async-signal-safe calls.
  const ArgomentiAvvio argv(percorso, argomenti);
  std::string richiesta = std::string(kVariabileFinestra) + "=nascosta";
  std::vector<char*> envp = AmbienteFiglio(finestra == ModoFinestra::Nascosta ? richiesta.data() : nullptr);
  envp.push_back(nullptr);
  // A pipe closed on exec tells whether the program started: the grandchild writes its errno.
  int canale[2];
  if (::pipe2(canale, O_CLOEXEC) != 0) return DaErrnoCorrente();
  pid_t figlio = ::fork();
  if (figlio < 0) {
    int e = errno;
    ::close(canale[0]);
    ::close(canale[1]);
    return DaErrno(e);
  }
  if (figlio == 0) {
    ::close(canale[0]);
    ::setsid();
    pid_t nipote = ::fork();
    if (nipote == 0) {
      ::execve(argv.argv()[0], argv.argv(), envp.data());
      int e = errno;
      ssize_t scritti = ::write(canale[1], &e, sizeof e);
      (void)scritti;
      ::_exit(127);
    }
    ::_exit(nipote < 0 ? 1 : 0);
  }
  ::close(canale[1]);
  int stato = 0;
  while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
  }
  int errore = 0;
  ssize_t letti;
  while ((letti = ::read(canale[0], &errore, sizeof errore)) < 0 && errno == EINTR) {
  }
  ::close(canale[0]);
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) return DaErrno(EAGAIN);
  if (letti == static_cast<ssize_t>(sizeof errore) && errore != 0) return DaErrno(errore);
  return {};
}

EsitoAvvioSorvegliato AvviaSorvegliato(const std::string& percorso, const std::vector<std::string>& argomenti,
                                       ModoFinestra finestra, uint32_t attesaMs, void (*cedi)()) {
  EsitoAvvioSorvegliato esito;
  const ArgomentiAvvio argv(percorso, argomenti);
  // Two pipes closed on exec: one carries the errno of a failed execve, the other (its write end
  // kept open across the exec and named in the environment) the program's word that it runs.
  int errore[2], segnale[2];
  if (::pipe2(errore, O_CLOEXEC) != 0) {
    esito.descrizione = DaErrnoCorrente().descrizione;
    return esito;
  }
  if (::pipe2(segnale, O_CLOEXEC) != 0) {
    esito.descrizione = DaErrnoCorrente().descrizione;
    ::close(errore[0]);
    ::close(errore[1]);
    return esito;
  }
  std::string richiesta = std::string(kVariabileFinestra) + "=nascosta";
  std::string avvio = std::string(kVariabileAvvio) + "=" + std::to_string(segnale[1]);
  std::vector<char*> envp = AmbienteFiglio(finestra == ModoFinestra::Nascosta ? richiesta.data() : nullptr);
  envp.push_back(avvio.data());
  envp.push_back(nullptr);
  pid_t figlio = ::fork();
  if (figlio < 0) {
    esito.descrizione = DaErrnoCorrente().descrizione;
    for (int fd : {errore[0], errore[1], segnale[0], segnale[1]}) ::close(fd);
    return esito;
  }
  if (figlio == 0) {
    ::close(errore[0]);
    ::close(segnale[0]);
    ::setsid();
    ::fcntl(segnale[1], F_SETFD, 0);
    ::execve(argv.argv()[0], argv.argv(), envp.data());
    int e = errno;
    ssize_t scritti = ::write(errore[1], &e, sizeof e);
    (void)scritti;
    ::_exit(127);
  }
  ::close(errore[1]);
  ::close(segnale[1]);
  int codice = 0;
  ssize_t letti;
  while ((letti = ::read(errore[0], &codice, sizeof codice)) < 0 && errno == EINTR) {
  }
  ::close(errore[0]);
  int stato = 0;
  if (letti == static_cast<ssize_t>(sizeof codice) && codice != 0) {
    while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
    }
    ::close(segnale[0]);
    esito.descrizione = DaErrno(codice).descrizione;
    return esito;
  }
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(attesaMs);
  bool ascolta = true;
  for (;;) {
    if (ascolta) {
      pollfd p{segnale[0], POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char c = 0;
        ssize_t n = ::read(segnale[0], &c, 1);
        if (n == 1) {
          esito.avviato = true;
          break;
        }
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) ascolta = false;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_t r = ::waitpid(figlio, &stato, WNOHANG);
    if (r == figlio) {
      if (WIFEXITED(stato) && WEXITSTATUS(stato) == 0) {
        esito.avviato = true;
      } else if (WIFEXITED(stato)) {
        esito.descrizione = "terminato subito con stato " + std::to_string(WEXITSTATUS(stato));
      } else {
        esito.descrizione = "terminato subito dal segnale " + std::to_string(WTERMSIG(stato));
      }
      break;
    }
    if (std::chrono::steady_clock::now() >= limite) {
      esito.avviato = true;
      break;
    }
    if (cedi) cedi();
  }
  ::close(segnale[0]);
  return esito;
}

void SegnalaAvvioRiuscito() {
  const char* v = std::getenv(kVariabileAvvio);
  if (v && *v) {
    char* fine = nullptr;
    long fd = std::strtol(v, &fine, 10);
    // Only a descriptor that is a pipe is written to: a stray value must not touch another file.
    struct stat st;
    if (fine && *fine == '\0' && fd > 2 && fd < 65536 && ::fstat(static_cast<int>(fd), &st) == 0 &&
        S_ISFIFO(st.st_mode)) {
      const char c = '1';
      ssize_t scritti = ::write(static_cast<int>(fd), &c, 1);
      (void)scritti;
      ::close(static_cast<int>(fd));
    }
  }
  ::unsetenv(kVariabileAvvio);
}

bool PrendiRichiestaFinestraNascosta() {
  const char* v = std::getenv(kVariabileFinestra);
  const bool nascosta = v && std::string(v) == "nascosta";
  ::unsetenv(kVariabileFinestra);
  return nascosta;
}

bool EseguibileDiQuestaMacchina(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  if (!f) return false;
  unsigned char t[20] = {};
  f.read(reinterpret_cast<char*>(t), sizeof t);
  if (f.gcount() != sizeof t) return false;
  if (t[0] != 0x7F || t[1] != 'E' || t[2] != 'L' || t[3] != 'F') return false;
  const unsigned classe = sizeof(void*) == 8 ? 2 : 1;
  if (t[4] != classe || t[5] != 1) return false;  // little-endian only
  const unsigned tipo = t[16] | (t[17] << 8);
  if (tipo != 2 && tipo != 3) return false;  // executable or position-independent executable
  const unsigned macchina = t[18] | (t[19] << 8);
#if defined(__x86_64__)
  return macchina == 62;
#elif defined(__aarch64__)
  return macchina == 183;
#elif defined(__i386__)
  return macchina == 3;
#else
  return macchina != 0;
#endif
}
