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
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/ArgomentiAvvio.h"
#include "platform/FileSystem.h"

extern char** environ;

namespace {

// The limit of open files as the program started, read before main runs.
struct rlimit LimiteIniziale = [] {
  struct rlimit l {};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0) l.rlim_cur = l.rlim_max = RLIM_INFINITY;
  return l;
}();

}  // namespace

void RipristinaLimiteDescrittori() {
  if (LimiteIniziale.rlim_cur == RLIM_INFINITY) return;
  struct rlimit l {};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == LimiteIniziale.rlim_cur) return;
  l.rlim_cur = LimiteIniziale.rlim_cur;
  if (l.rlim_max != RLIM_INFINITY && l.rlim_cur > l.rlim_max) l.rlim_cur = l.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &l);
}

namespace {

// The exec of a started program: with the limit of open files the program started with (the
// update run raises its own for the journal), then execve. Returns only when execve failed.
void EseguiConLimiteIniziale(const ArgomentiAvvio& argv, char* const* envp) {
  RipristinaLimiteDescrittori();
  ::execve(argv.argv()[0], argv.argv(), envp);
}

// In a child: the exec, or else its errno written to the pipe canale for the parent, and the end.
[[noreturn]] void EseguiNelFiglio(const ArgomentiAvvio& argv, char* const* envp, int canale) {
  EseguiConLimiteIniziale(argv, envp);
  int e = errno;
  ssize_t scritti = ::write(canale, &e, sizeof e);
  (void)scritti;
  ::_exit(127);
}

// In the parent, once its end of canale is closed: the errno EseguiNelFiglio wrote when the exec
// failed, or 0 when the exec succeeded (the pipe closed on exec with nothing in it). Closes canale.
int ErroreDelFiglio(int canale) {
  int codice = 0;
  ssize_t letti;
  while ((letti = ::read(canale, &codice, sizeof codice)) < 0 && errno == EINTR) {
  }
  ::close(canale);
  return letti == static_cast<ssize_t>(sizeof codice) ? codice : 0;
}

}  // namespace

namespace {

// The real user id of the Uid: line of a status file, and whether its State: line tells a process
// that has ended (zombie or dead); false when the file is unreadable.
bool LeggiStatus(const std::string& percorso, uint32_t& uid, bool& finito) {
  std::ifstream f(percorso);
  std::string riga;
  bool trovato = false;
  finito = false;
  while (f && std::getline(f, riga)) {
    if (riga.rfind("State:", 0) == 0) {
      const size_t stato = riga.find_first_not_of(" \t", 6);
      finito = stato != std::string::npos && (riga[stato] == 'Z' || riga[stato] == 'X');
    } else if (riga.rfind("Uid:", 0) == 0) {
      std::istringstream s(riga.substr(4));
      long long reale = -1;
      if (!(s >> reale) || reale < 0) return false;
      uid = static_cast<uint32_t>(reale);
      trovato = true;
    }
  }
  return trovato;
}

constexpr const char* kVariabileFinestra = "QRVA_FINESTRA";
// The descriptor on which a watched program tells that it runs.
constexpr const char* kVariabileAvvio = "QRVA_AVVIO_FD";

// The environment of a program this one starts: this one's, without a show request or a watcher's
// descriptor of its own (kept when nostreRestano, for a process that goes on as this one) and
// without the variables that aggiunte names, then aggiunte ("NAME=value" entries) and the show
// request given (none when null). Not ended by a null entry, so that the caller can add its own.
// The texts pointed at live in environ, aggiunte and richiesta.
std::vector<char*> AmbienteFiglio(char* richiesta, const std::vector<std::string>& aggiunte = {},
                                  bool nostreRestano = false) {
  auto nostra = [](const char* v, std::string_view nome) {
    return std::strncmp(v, nome.data(), nome.size()) == 0 && v[nome.size()] == '=';
  };
  auto nomeDi = [](const std::string& voce) { return std::string_view(voce).substr(0, voce.find('=')); };
  std::vector<char*> envp;
  for (char** v = environ; v && *v; ++v) {
    bool tolta = !nostreRestano && (nostra(*v, kVariabileFinestra) || nostra(*v, kVariabileAvvio));
    for (const std::string& a : aggiunte) tolta = tolta || nostra(*v, nomeDi(a));
    if (!tolta) envp.push_back(*v);
  }
  for (const std::string& a : aggiunte) envp.push_back(const_cast<char*>(a.c_str()));
  if (richiesta) envp.push_back(richiesta);
  return envp;
}

// Takes the variable out of the environment: its value, or nothing when it was not set.
std::optional<std::string> PrendiVariabile(const char* nome) {
  const char* v = std::getenv(nome);
  std::optional<std::string> valore;
  if (v) valore = v;
  ::unsetenv(nome);
  return valore;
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
    bool finito = false;
    if (!LeggiStatus(cartella + "/status", proprietario, finito)) continue;  // vanished meanwhile
    if (proprietario != uid || finito) continue;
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
  if (!path || !*path) path = kStandardPath;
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
                           ModoFinestra finestra, const std::vector<std::string>& ambiente) {
  // Everything the children need is prepared before fork: after it only async-signal-safe calls.
  const ArgomentiAvvio argv(percorso, argomenti);
  std::string richiesta = std::string(kVariabileFinestra) + "=nascosta";
  std::vector<char*> envp =
      AmbienteFiglio(finestra == ModoFinestra::Nascosta ? richiesta.data() : nullptr, ambiente);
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
      EseguiNelFiglio(argv, envp.data(), canale[1]);
    }
    ::_exit(nipote < 0 ? 1 : 0);
  }
  ::close(canale[1]);
  int stato = 0;
  while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
  }
  const int errore = ErroreDelFiglio(canale[0]);
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) return DaErrno(EAGAIN);
  if (errore != 0) return DaErrno(errore);
  return {};
}

namespace {

constexpr char kParolaFinestra = 'F';    // started, in its window
constexpr char kParolaAutomatica = 'A';  // started for an automatic run: its cycle follows
constexpr char kParolaInizio = 'B';      // in its window: a cycle begins
constexpr char kParolaCiclo = 'C';       // a whole cycle has ended: the data were updated
constexpr char kParolaNonIntero = 'N';   // a cycle has ended without updating the data
constexpr char kParolaIstanza = 'I';     // it ends: another copy of it runs

std::string Secondi(uint32_t ms) {
  if (ms >= 120000 && ms % 60000 == 0) return std::to_string(ms / 60000) + " minuti";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " secondi";
  return std::to_string(ms) + " ms";
}

// How the program ended, for a description: "con stato N" or "dal segnale N".
std::string ComeTerminato(int stato) {
  return WIFEXITED(stato) ? "con stato " + std::to_string(WEXITSTATUS(stato))
                          : "dal segnale " + std::to_string(WTERMSIG(stato));
}

int CodiceDi(int stato) { return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato); }

// Waits for the child without blocking the caller any longer: a thread of its own reaps it when
// it ends, so it never stays behind as a zombie while this process lives.
void RaccogliQuandoFinisce(pid_t figlio) {
  try {
    std::thread([figlio] {
      int stato = 0;
      while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child is reaped by whoever inherits it when this process ends.
  }
}

// Stops the watched program, which leads its own process group: SIGTERM, then SIGKILL when it has
// not ended within five seconds; it is reaped. Its status is left in stato.
void Ferma(pid_t figlio, void (*cedi)(), int& stato) {
  ::kill(-figlio, SIGTERM);
  ::kill(figlio, SIGTERM);
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < limite) {
    if (::waitpid(figlio, &stato, WNOHANG) == figlio) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (cedi) cedi();
  }
  ::kill(-figlio, SIGKILL);
  ::kill(figlio, SIGKILL);
  while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool SegnaleDiGuasto(int segnale) {
  switch (segnale) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

EsitoAvvioSorvegliato AvviaSorvegliato(const std::string& percorso, const std::vector<std::string>& argomenti,
                                       ModoFinestra finestra, const LimitiSorveglianza& limiti, void (*cedi)(),
                                       const std::vector<std::string>& ambiente,
                                       const std::function<void(int)>& alAvvio) {
  EsitoAvvioSorvegliato esito;
  esito.verdetto = VerdettoProva::Guasta;
  esito.guasto = GuastoProva::Avvio;
  const ArgomentiAvvio argv(percorso, argomenti);
  // Two pipes closed on exec: one carries the errno of a failed execve, the other (its write end
  // kept open across the exec and named in the environment) the program's words.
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
  std::vector<char*> envp =
      AmbienteFiglio(finestra == ModoFinestra::Nascosta ? richiesta.data() : nullptr, ambiente);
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
    EseguiNelFiglio(argv, envp.data(), errore[1]);
  }
  ::close(errore[1]);
  ::close(segnale[1]);
  const int codice = ErroreDelFiglio(errore[0]);
  int stato = 0;
  if (codice != 0) {
    while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
    }
    ::close(segnale[0]);
    esito.descrizione = DaErrno(codice).descrizione;
    return esito;
  }
  if (alAvvio) alAvvio(static_cast<int>(figlio));
  ::fcntl(segnale[0], F_SETFL, ::fcntl(segnale[0], F_GETFL) | O_NONBLOCK);

  // Avvio: before the start word. Finestra: in its window, not in a cycle. InCiclo: in a cycle (an
  // automatic run's, or one its window began). Fine: an automatic run whose cycle has ended.
  enum class Fase { Avvio, Finestra, InCiclo, Fine } fase = Fase::Avvio;
  using Orologio = std::chrono::steady_clock;
  auto entro = [](uint32_t ms) { return Orologio::now() + std::chrono::milliseconds(ms); };
  auto scadenza = entro(limiti.avvio);
  // In its window: the end of the rest without a whole cycle, and the least running time.
  Orologio::time_point scadenzaFinestra{}, minimo{};
  bool ascolta = true, istanza = false, intero = false;
  // Reads the words waiting on the channel and moves the watch on.
  auto leggiParole = [&] {
    char parole[64];
    for (;;) {
      const ssize_t n = ::read(segnale[0], parole, sizeof parole);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) ascolta = false;
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = parole[i];
        if (fase == Fase::Avvio) {
          if (c == kParolaIstanza) istanza = true;
          if (c == kParolaFinestra) {
            fase = Fase::Finestra;
            scadenzaFinestra = entro(limiti.finestra);
            minimo = entro(limiti.avvio);
            scadenza = scadenzaFinestra;
          } else if (c == kParolaAutomatica) {
            esito.automatica = true;
            fase = Fase::InCiclo;
            scadenza = entro(limiti.ciclo);
          }
        } else if (c == kParolaCiclo || c == kParolaNonIntero) {
          intero = intero || c == kParolaCiclo;
          if (esito.automatica) {
            // An automatic run is watched to its end, which must come by itself.
            fase = Fase::Fine;
            scadenza = entro(limiti.fine);
          } else if (fase == Fase::InCiclo) {
            fase = Fase::Finestra;
            scadenza = scadenzaFinestra;
          }
        } else if (c == kParolaInizio && fase == Fase::Finestra) {
          fase = Fase::InCiclo;
          scadenza = entro(limiti.ciclo);
        }
      }
    }
  };
  auto riuscita = [&] {
    esito.verdetto = VerdettoProva::Riuscita;
    esito.guasto = GuastoProva::Nessuno;
    esito.descrizione.clear();
  };
  auto nonConclusa = [&](const std::string& descrizione) {
    esito.verdetto = VerdettoProva::NonConclusa;
    esito.guasto = GuastoProva::Nessuno;
    esito.descrizione = descrizione;
  };
  auto guasta = [&](GuastoProva g, const std::string& descrizione) {
    esito.verdetto = VerdettoProva::Guasta;
    esito.guasto = g;
    esito.descrizione = descrizione;
  };
  for (;;) {
    if (ascolta) {
      pollfd p{segnale[0], POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) leggiParole();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (::waitpid(figlio, &stato, WNOHANG) == figlio) {
      // Words written just before the end are still in the channel.
      if (ascolta) leggiParole();
      esito.codiceUscita = CodiceDi(stato);
      const bool daFuori = WIFSIGNALED(stato) && !SegnaleDiGuasto(WTERMSIG(stato));
      const bool crash = WIFSIGNALED(stato) && !daFuori;  // before the start word: a failed start
      const std::string come = "terminato " + ComeTerminato(stato);
      // After a whole cycle: in its window, before its least running time was over.
      const std::string dopoIntero =
          esito.automatica ? " alla fine del ciclo" : " dopo un ciclo intero, prima di " + Secondi(limiti.avvio) + " dall'avvio";
      if (intero) {
        // Only an end by itself with an exit status passes; a crash at the end is the version's.
        if (WIFEXITED(stato)) riuscita();
        else if (crash) guasta(GuastoProva::Crash, come + dopoIntero);
        else nonConclusa(come + dopoIntero);
      } else if (fase == Fase::Avvio) {
        if (istanza) nonConclusa("un'altra copia del programma era già attiva");
        else if (daFuori) nonConclusa(come + " prima della fine dell'avvio");
        else guasta(GuastoProva::Avvio, "terminato subito " + ComeTerminato(stato));
      } else if (crash) {
        guasta(GuastoProva::Crash, come + (fase == Fase::Fine ? " alla fine del ciclo" : " prima della fine del ciclo"));
      } else {
        nonConclusa(come + (fase == Fase::Fine ? " dopo un ciclo non riuscito" : " prima della fine del ciclo"));
      }
      break;
    }
    const auto ora = Orologio::now();
    if (!esito.automatica && intero && ora >= minimo) {
      // In its window: a whole cycle and the least running time, whichever came later. The
      // program runs on.
      riuscita();
      RaccogliQuandoFinisce(figlio);
      break;
    }
    if (ora >= scadenza) {
      if (fase == Fase::Finestra && !intero) {
        nonConclusa("nessun ciclo concluso entro " + Secondi(limiti.finestra) + " dall'avvio");
        RaccogliQuandoFinisce(figlio);
        break;
      }
      if (fase == Fase::Finestra) {
        // Its rest ran out before its least running time: the whole cycle holds.
        riuscita();
        RaccogliQuandoFinisce(figlio);
        break;
      }
      const std::string fermato = ": fermato";
      if (fase == Fase::Avvio) {
        guasta(GuastoProva::Blocco, "nessun segnale di avvio entro " + Secondi(limiti.avvio) + fermato);
      } else if (fase == Fase::InCiclo) {
        guasta(GuastoProva::Blocco, "ciclo non concluso entro " + Secondi(limiti.ciclo) + fermato);
      } else {
        guasta(GuastoProva::Blocco, "non terminato entro " + Secondi(limiti.fine) + " dalla fine del ciclo" + fermato);
      }
      Ferma(figlio, cedi, stato);
      esito.codiceUscita = CodiceDi(stato);
      break;
    }
    if (cedi) cedi();
  }
  ::close(segnale[0]);
  return esito;
}

namespace {

// The descriptor of the channel to a watcher: taken from the environment at the first call (-1
// when there is none), then closed on exec.
int CanaleAvvio() {
  static int canale = [] {
    const std::optional<std::string> v = PrendiVariabile(kVariabileAvvio);
    if (!v || v->empty()) return -1;
    char* fine = nullptr;
    const long fd = std::strtol(v->c_str(), &fine, 10);
    // Only a descriptor that is a pipe is written to: a stray value must not touch another file.
    struct stat st;
    if (!fine || *fine != '\0' || fd <= 2 || fd >= 65536 || ::fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISFIFO(st.st_mode))
      return -1;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }();
  return canale;
}

bool CanaleChiuso = false;
bool CanaleAutomatico = false;
std::optional<std::chrono::steady_clock::time_point> AvvioSegnalato;

// Writes the word to the watcher, when there is one. SIGPIPE is held back for this thread while
// writing and one that the write raised is taken away, so that a watcher that is gone leaves an
// error of the write and nothing else.
void ScriviParola(char parola, bool ultima) {
  const int fd = CanaleAvvio();
  if (fd < 0 || CanaleChiuso) return;
  sigset_t pipe, vecchia, pendenti;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &vecchia);
  sigpending(&pendenti);
  const bool giaPendente = sigismember(&pendenti, SIGPIPE) == 1;
  ssize_t scritti;
  while ((scritti = ::write(fd, &parola, 1)) < 0 && errno == EINTR) {
  }
  if (scritti < 0 && errno == EPIPE && !giaPendente) {
    timespec zero{0, 0};
    while (::sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &vecchia, nullptr);
  if (ultima) {
    ::close(fd);
    CanaleChiuso = true;
  }
}

}  // namespace

void SegnalaAvvioRiuscito(bool automatica) {
  CanaleAutomatico = automatica;
  if (CanaleAvvio() >= 0 && !CanaleChiuso) AvvioSegnalato = std::chrono::steady_clock::now();
  ScriviParola(automatica ? kParolaAutomatica : kParolaFinestra, false);
}

void SegnalaCicloIniziato() { ScriviParola(kParolaInizio, false); }

void SegnalaCicloConcluso(bool intero) {
  ScriviParola(intero ? kParolaCiclo : kParolaNonIntero, intero || CanaleAutomatico);
}

void SegnalaIstanzaRifiutata() { ScriviParola(kParolaIstanza, true); }

bool AvviatoSottoSorveglianza() { return CanaleAvvio() >= 0 && !CanaleChiuso; }

int64_t MillisecondiDallAvvioSegnalato() {
  if (!AvvioSegnalato) return -1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *AvvioSegnalato)
      .count();
}

namespace {

// Read once: the machine's boot does not change while this process runs.
const std::string& BootCorrente() {
  static const std::string id = [] {
    std::ifstream f("/proc/sys/kernel/random/boot_id");
    std::string letto;
    std::getline(f, letto);
    return letto;
  }();
  return id;
}

// The start time (clock ticks after boot) and whether the process has ended, from its stat file.
bool LeggiStat(int pid, uint64_t& avvio, bool& finito) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string riga;
  if (!std::getline(f, riga)) return false;
  const size_t chiusa = riga.rfind(')');
  if (chiusa == std::string::npos) return false;
  std::istringstream campi(riga.substr(chiusa + 1));
  std::string campo;
  // Fields from the third (the state) on; the start time is the 22nd.
  for (int n = 3; n <= 22 && campi >> campo; ++n) {
    if (n == 3) finito = campo == "Z" || campo == "X" || campo == "x";
    if (n == 22) {
      avvio = std::strtoull(campo.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

}  // namespace

IdentitaProcesso IdentitaDi(int pid) {
  IdentitaProcesso id;
  uint64_t avvio = 0;
  bool finito = false;
  if (pid <= 0 || !LeggiStat(pid, avvio, finito) || finito) return id;
  id.pid = pid;
  id.avvio = avvio;
  id.boot = BootCorrente();
  return id;
}

bool ProcessoVivo(const IdentitaProcesso& processo) {
  if (processo.pid <= 0) return false;
  const IdentitaProcesso ora = IdentitaDi(processo.pid);
  return ora.pid == processo.pid && ora.avvio == processo.avvio && ora.boot == processo.boot;
}

void FermaProcesso(const IdentitaProcesso& processo) {
  auto attendi = [&](int secondi) {
    for (int i = 0; i < secondi * 50 && ProcessoVivo(processo); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !ProcessoVivo(processo);
  };
  if (!ProcessoVivo(processo)) return;
  ::kill(-processo.pid, SIGTERM);
  ::kill(processo.pid, SIGTERM);
  if (attendi(5)) return;
  if (!ProcessoVivo(processo)) return;
  ::kill(-processo.pid, SIGKILL);
  ::kill(processo.pid, SIGKILL);
  attendi(5);
}

int AvviaEAttendi(const std::string& percorso, const std::vector<std::string>& argomenti, ModoFinestra finestra,
                  const std::vector<std::string>& ambiente, EsitoSistema* esito) {
  const ArgomentiAvvio argv(percorso, argomenti);
  std::string richiesta = std::string(kVariabileFinestra) + "=nascosta";
  std::vector<char*> envp =
      AmbienteFiglio(finestra == ModoFinestra::Nascosta ? richiesta.data() : nullptr, ambiente);
  envp.push_back(nullptr);
  auto fallito = [esito](EsitoSistema e) {
    if (esito) *esito = e;
    return -1;
  };
  int canale[2];
  if (::pipe2(canale, O_CLOEXEC) != 0) return fallito(DaErrnoCorrente());
  pid_t figlio = ::fork();
  if (figlio < 0) {
    const EsitoSistema e = DaErrnoCorrente();
    ::close(canale[0]);
    ::close(canale[1]);
    return fallito(e);
  }
  if (figlio == 0) {
    ::close(canale[0]);
    EseguiNelFiglio(argv, envp.data(), canale[1]);
  }
  ::close(canale[1]);
  const int codice = ErroreDelFiglio(canale[0]);
  int stato = 0;
  while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
  }
  if (codice != 0) return fallito(DaErrno(codice));
  if (esito) *esito = {};
  return CodiceDi(stato);
}

EsitoSistema SostituisciProcesso(const std::string& percorso, const std::vector<std::string>& argomenti,
                                 const std::vector<std::string>& ambiente) {
  const ArgomentiAvvio argv(percorso, argomenti);
  // This process's environment as it stands, the entries given replacing their namesakes.
  std::vector<char*> envp = AmbienteFiglio(nullptr, ambiente, true);
  envp.push_back(nullptr);
  EseguiConLimiteIniziale(argv, envp.data());
  return DaErrnoCorrente();
}

bool PrendiRichiestaFinestraNascosta() { return PrendiVariabile(kVariabileFinestra) == std::optional<std::string>("nascosta"); }

bool PrendiAvvioDaUpdater() {
  const std::string voce = kAvvioDaUpdater;
  const size_t uguale = voce.find('=');
  return PrendiVariabile(voce.substr(0, uguale).c_str()) == std::optional<std::string>(voce.substr(uguale + 1));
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
