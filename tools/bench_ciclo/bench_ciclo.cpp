// Times the whole automatic cycle of the real program against curl and unzip.
//
//   bench_ciclo [CARTELLA] [--giri N] [--traccia]
//
// (--traccia also prints every event seen in the program folder with its time.)
// It makes an end-of-day module of 20 days for 5,000 securities (one archive a day named by its
// key, yyyymmddA.zip, holding the enciphered update file of the same name; the first day creates
// the securities with INSER commands), zipped by the zip command with the account code as
// password. It starts the local data service on a free loopback port, lays out a fresh program
// folder for every round and runs "Programma -agg" without a display, then fetches the same
// archives with curl and extracts them with "unzip -P". Prints the best round of each.
//
// The work folder is CARTELLA when given (the generated module is kept there and reused by later
// runs), else a new folder beside this executable, removed at the end: it sits on the disk of
// the build by construction, never on a memory file system such as a tmpfs /tmp, so both sides
// write to the same real disk.
//
// How the program's time is split: its log lines carry no clock finer than a second, so the tool
// watches the program folder with inotify and stamps every event on a high-resolution clock as it
// arrives. The log is opened and closed for every line, so each line shows up as it is written.
//   download   from the line "__Downloading <archive>" to the archive's close after writing;
//   extraction from that close to the end of the extraction and of its flush to the disk: the
//              start of the module key's write to the settings (the creation of its temporary
//              copy), which comes before the archive's deletion, or that deletion when no key
//              is written;
//   update     from the line "Inizio processo di aggiornamento" to "Fine processo di
//              aggiornamento"; the first file's share is from its line "Elaborazione file" to
//              the next file's;
//   the loop   from the first "__Downloading" line to the last archive's deletion: download and
//              extraction and the work between archives (the key written to the settings, the
//              list of update files, the next log line), printed for information;
//   the rest   (start-up, server search, version check, listings, key writes, exit) is shown as
//              "other".
// Round after round the best time of each figure is kept.
// The program fetches the archives one after the other, each over a connection of its own, in
// one process. The comparison is therefore one curl process fetching every URL in turn; it keeps
// its connection alive, which favours curl a little. Printed for information: the same with a new
// connection for each archive ("Connection: close", as the program does) and one curl process per
// archive. unzip extracts one archive per process, followed by one flush of the extracted file
// to the disk (syncfs), as the program flushes each archive's files before it writes the
// module's key; each is timed and the times are added up (the target's ratio); as that counts twenty process starts, the ratio against one unzip process
// extracting all twenty archives is printed too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codifica.h"
#include "services/Stato.h"
#include "tools/UsoStrumento.h"
#include "tools/fixture_stt/FixtureSTT.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int Giorni = 20, Titoli = 5000;
const std::string Codice = "BENCH4711";
const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

using Orologio = std::chrono::steady_clock;

double Secondi(Orologio::time_point da, Orologio::time_point a) { return std::chrono::duration<double>(a - da).count(); }

// Runs the command, its standard output to uscita (empty: /dev/null), with the environment
// given (empty: this one). Returns the exit status, -1 when it could not start.
int Esegui(const std::vector<std::string>& argomenti, const std::string& uscita = "",
           char** ambiente = nullptr, pid_t* avviato = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 1, uscita.empty() ? "/dev/null" : uscita.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&azioni, 1, 2);
  pid_t pid = 0;
  int e = posix_spawnp(&pid, argv[0], &azioni, nullptr, argv.data(), ambiente ? ambiente : environ);
  posix_spawn_file_actions_destroy(&azioni);
  if (e != 0) return -1;
  if (avviato) {
    *avviato = pid;
    return 0;
  }
  int stato = 0;
  if (::waitpid(pid, &stato, 0) < 0) return -1;
  return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
}

void Scrivi(const std::string& percorso, const std::string& testo) {
  std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
  f << testo;
}

std::string Leggi(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Day i of the module (0 = the first), counted back from yesterday.
std::tm Giorno(int i) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(Giorni - i) * 86400;
  std::tm g{};
  localtime_r(&t, &g);
  return g;
}

std::string Formato(const std::tm& g, const char* formato) {
  char b[32];
  std::strftime(b, sizeof b, formato, &g);
  return b;
}

std::string NomeArchivio(int i) { return Formato(Giorno(i), "%Y%m%d") + "A.zip"; }

// The module's archives in <servizio>/eod, made once (a marker file tells they are complete).
void CreaModulo(const std::string& servizio) {
  const std::string eod = servizio + "/eod";
  if (fs::exists(servizio + "/pronto")) return;
  fs::remove_all(servizio);
  fs::create_directories(eod);
  fs::create_directories(servizio + "/_servizio");
  Scrivi(servizio + "/_servizio/version.txt", "400");
  const std::string appoggio = servizio + "/appoggio";
  fs::create_directories(appoggio);
  Stato().ChiaveCodifica = Chiave;
  for (int i = 0; i < Giorni; ++i) {
    const std::string data = Formato(Giorno(i), "%d/%m/%Y");
    std::vector<std::string> righe;
    if (i == 0) {
      righe.push_back("*/CREAT/*,AZIONI");
      for (int n = 1; n <= Titoli; ++n)
        righe.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + data + ",AZIONI");
    }
    for (int n = 1; n <= Titoli; ++n) {
      const std::string c = std::to_string(100 + n + i), alto = std::to_string(101 + n + i),
                        basso = std::to_string(99 + n + i);
      righe.push_back("T" + std::to_string(n) + ",x," + data + "," + c + "," + alto + "," + basso + "," + c +
                      ",1000,0," + c + "," + c);
    }
    const std::string nome = NomeArchivio(i);
    const std::string stt = nome.substr(0, 9) + ".STT";
    ScriviFileAggiornamento(appoggio + "/" + stt, righe);
    if (Esegui({"zip", "-q", "-j", "-P", Codice, eod + "/" + nome, appoggio + "/" + stt}) != 0) {
      std::fprintf(stderr, "zip failed for %s\n", nome.c_str());
      std::exit(1);
    }
  }
  fs::remove_all(appoggio);
  Scrivi(servizio + "/pronto", "");
}

// What the watcher saw in the program folder, stamped on arrival.
struct Evento {
  Orologio::time_point t;
  enum { Riga, Chiuso, Eliminato, Impostazioni } tipo;
  std::string testo;  // the log line, or the archive's name (for Impostazioni, the file's)
};

class Osservatore {
 public:
  explicit Osservatore(const std::string& cartella) : cartella_(cartella) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, cartella.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_CREATE) < 0) {
      std::perror("inotify");
      std::exit(1);
    }
    filo_ = std::thread([this] { Ciclo(); });
  }
  // Stops after reading what is still queued; returns every event in order.
  std::vector<Evento> Ferma() {
    fine_ = true;
    filo_.join();
    ::close(fd_);
    return eventi_;
  }

 private:
  void LeggiLog(Orologio::time_point t) {
    std::ifstream f(cartella_ + "/Programma.log", std::ios::binary);
    f.seekg(static_cast<std::streamoff>(letti_));
    std::string nuovo(std::istreambuf_iterator<char>(f), {});
    resto_ += nuovo;
    letti_ += nuovo.size();
    size_t p;
    while ((p = resto_.find("\r\n")) != std::string::npos) {
      eventi_.push_back({t, Evento::Riga, resto_.substr(0, p)});
      resto_.erase(0, p + 2);
    }
  }
  void Ciclo() {
    alignas(inotify_event) char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      int pronti = ::poll(&p, 1, fine_ ? 0 : 20);
      if (pronti <= 0) {
        if (fine_) return;
        continue;
      }
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      auto t = Orologio::now();
      for (ssize_t i = 0; i < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + i);
        i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        std::string nome = e->len ? e->name : "";
        bool zip = nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".zip") == 0;
        if ((e->mask & IN_MODIFY) && nome == "Programma.log") LeggiLog(t);
        else if ((e->mask & IN_CLOSE_WRITE) && zip) eventi_.push_back({t, Evento::Chiuso, nome});
        else if ((e->mask & IN_DELETE) && zip) eventi_.push_back({t, Evento::Eliminato, nome});
        else if ((e->mask & IN_CREATE) && nome.rfind("Programma.tmp", 0) == 0)
          eventi_.push_back({t, Evento::Impostazioni, nome});
      }
    }
  }
  std::string cartella_;
  int fd_ = -1;
  std::atomic<bool> fine_{false};
  std::thread filo_;
  std::vector<Evento> eventi_;
  size_t letti_ = 0;
  std::string resto_;
};

struct Tempi {
  double download = 0, estrazione = 0, aggiornamento = 0, totale = 0;
  double primoFile = 0;  // of the update: the first file, that creates the securities
  double giro = 0;       // first "__Downloading" line to the last archive's deletion
  double Altro() const { return totale - download - estrazione - aggiornamento; }
};

// One fresh program folder, one run of "Programma -agg"; the split of its time.
Tempi CicloProgramma(const std::string& lavoro, int porta, int giro, bool traccia) {
  const std::string prog = lavoro + "/programma" + std::to_string(giro);
  fs::remove_all(prog);
  fs::create_directories(prog + "/dati");
  fs::copy_file(PROGRAMMA_ESEGUIBILE, prog + "/Programma");
  const std::string p = std::to_string(porta);
  Scrivi(prog + "/Installazione.ini", "[INSTALLAZIONE]\r\nCodiceUtente=" + Codice +
                                          "\r\nElencoModuli=eod\r\nHTTPUrlServer1=http://127.0.0.1:" + p +
                                          "/risorse/sito/\r\nHTTPUrlServer2=http://127.0.0.1:" + p +
                                          "/sito/\r\nDestinatarioNotifiche=bench@localhost\r\nChiaveCodifica=" +
                                          Chiave + "\r\n");
  // The module's key just before the first archive, so that all twenty are due.
  std::tm prima = Giorno(-1);
  Scrivi(prog + "/Programma.ini", "[GEN]\r\nRAvaduvad=" + prog + "/dati\r\n[MODULI]\r\neod=" +
                                      Formato(prima, "%Y%m%d") + "A\r\n");
  fs::permissions(prog + "/Installazione.ini", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(prog + "/Programma.ini", fs::perms::owner_read | fs::perms::owner_write);

  std::vector<std::string> ambiente;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) ambiente.push_back(*e);
  std::vector<char*> env;
  for (std::string& a : ambiente) env.push_back(a.data());
  env.push_back(nullptr);

  Osservatore osservatore(prog);
  auto t0 = Orologio::now();
  pid_t pid = 0;
  if (Esegui({prog + "/Programma", "-agg"}, prog + "/uscita.txt", env.data(), &pid) != 0) {
    std::fprintf(stderr, "cannot start Programma\n");
    std::exit(1);
  }
  int stato = 0;
  ::waitpid(pid, &stato, 0);
  auto t1 = Orologio::now();
  std::vector<Evento> eventi = osservatore.Ferma();
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
    std::fprintf(stderr, "Programma -agg ended with status %d; see %s/Programma.log\n",
                 WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato), prog.c_str());
    std::exit(1);
  }

  Tempi r;
  r.totale = Secondi(t0, t1);
  std::map<std::string, Orologio::time_point> inizio, chiuso, estratto;
  Orologio::time_point inizioAgg{}, fineAgg{}, file[2]{}, primoDownload{}, ultimaEliminazione{};
  int scaricati = 0, estratti = 0, elaborati = 0;
  for (const Evento& e : eventi) {
    if (traccia)
      std::printf("%9.4f %s %s\n", Secondi(t0, e.t),
                  e.tipo == Evento::Riga            ? "log"
                  : e.tipo == Evento::Chiuso        ? "written"
                  : e.tipo == Evento::Impostazioni  ? "settings"
                                                    : "deleted",
                  e.testo.c_str());
    if (e.tipo == Evento::Riga) {
      const std::string& l = e.testo;
      if (l.rfind("__Downloading ", 0) == 0) {
        inizio[l.substr(14, l.find(' ', 14) - 14)] = e.t;
        if (primoDownload == Orologio::time_point{}) primoDownload = e.t;
      }
      else if (l.rfind("Inizio processo di aggiornamento", 0) == 0) inizioAgg = e.t;
      else if (l.rfind("Fine processo di aggiornamento", 0) == 0) fineAgg = e.t;
      else if (l.rfind("Elaborazione file ", 0) == 0 && ++elaborati <= 2) file[elaborati - 1] = e.t;
    } else if (e.tipo == Evento::Chiuso && inizio.count(e.testo) && !chiuso.count(e.testo)) {
      chiuso[e.testo] = e.t;
      r.download += Secondi(inizio[e.testo], e.t);
      ++scaricati;
    } else if (e.tipo == Evento::Impostazioni) {
      // The key's write begins: the extraction, and its flush, of the archive waiting are over.
      for (const auto& [nome, t] : chiuso)
        if (!estratto.count(nome)) estratto[nome] = e.t;
    } else if (e.tipo == Evento::Eliminato && chiuso.count(e.testo)) {
      r.estrazione += Secondi(chiuso[e.testo], estratto.count(e.testo) ? estratto[e.testo] : e.t);
      ultimaEliminazione = e.t;
      chiuso.erase(e.testo);
      inizio.erase(e.testo);
      estratto.erase(e.testo);
      ++estratti;
    }
  }
  r.aggiornamento = Secondi(inizioAgg, fineAgg);
  r.primoFile = Secondi(file[0], file[1]);
  r.giro = Secondi(primoDownload, ultimaEliminazione);
  if (scaricati != Giorni || estratti != Giorni || elaborati != Giorni || fineAgg < inizioAgg) {
    std::fprintf(stderr, "the run did not do the whole cycle (%d downloaded, %d extracted, %d applied); see %s\n",
                 scaricati, estratti, elaborati, (prog + "/Programma.log").c_str());
    std::exit(1);
  }
  fs::remove_all(prog);
  return r;
}

// One syncfs of the folder's file system.
void Flush(const std::string& cartella) {
  const int fd = ::open(cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0) {
    std::fprintf(stderr, "syncfs failed on %s\n", cartella.c_str());
    std::exit(1);
  }
  ::close(fd);
}

struct TempiCurl {
  double unico = 0, chiudendo = 0, perArchivio = 0, unzip = 0, unzipUnico = 0;
};

TempiCurl CicloCurl(const std::string& lavoro, int porta, int giro) {
  const std::string cartella = lavoro + "/curl" + std::to_string(giro);
  const std::string base = "http://127.0.0.1:" + std::to_string(porta) + "/sito/eod/";
  TempiCurl r;
  for (int modo = 0; modo < 3; ++modo) {
    fs::remove_all(cartella);
    fs::create_directories(cartella);
    auto t0 = Orologio::now();
    if (modo < 2) {
      std::vector<std::string> comando = {"curl", "-s", "-f"};
      if (modo == 1) comando.insert(comando.end(), {"-H", "Connection: close"});
      for (int i = 0; i < Giorni; ++i) {
        comando.push_back("-o");
        comando.push_back(cartella + "/" + NomeArchivio(i));
        comando.push_back(base + NomeArchivio(i));
      }
      if (Esegui(comando) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
      }
      (modo == 0 ? r.unico : r.chiudendo) = Secondi(t0, Orologio::now());
    } else {
      for (int i = 0; i < Giorni; ++i)
        if (Esegui({"curl", "-s", "-f", "-o", cartella + "/" + NomeArchivio(i), base + NomeArchivio(i)}) != 0) {
          std::fprintf(stderr, "curl failed\n");
          std::exit(1);
        }
      r.perArchivio = Secondi(t0, Orologio::now());
    }
  }
  for (int i = 0; i < Giorni; ++i) {
    auto t0 = Orologio::now();
    if (Esegui({"unzip", "-q", "-o", "-P", Codice, cartella + "/" + NomeArchivio(i), "-d", cartella + "/estratti"}) != 0) {
      std::fprintf(stderr, "unzip failed\n");
      std::exit(1);
    }
    // The extracted file flushed to the disk, as the program does before it records the archive.
    Flush(cartella + "/estratti");
    r.unzip += Secondi(t0, Orologio::now());
  }
  // All of them again by one unzip process (it expands the quoted pattern itself).
  auto t0 = Orologio::now();
  if (Esegui({"unzip", "-q", "-o", "-P", Codice, cartella + "/*.zip", "-d", cartella + "/tutti"}) != 0) {
    std::fprintf(stderr, "unzip failed\n");
    std::exit(1);
  }
  r.unzipUnico = Secondi(t0, Orologio::now());
  fs::remove_all(cartella);
  return r;
}

}  // namespace

const char* const kUso =
    "usage: bench_ciclo [FOLDER] [--giri N] [--traccia]\n"
    "  FOLDER: where the module is made and kept (default: a new folder beside this executable, removed at the end)\n"
    "  --giri N: rounds of each side (default 3)\n"
    "  --traccia: print every event seen in the program folder with its time\n";

int main(int argc, char** argv) {
  std::string lavoro;
  int giri = 3;
  bool traccia = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--giri" && i + 1 < argc) giri = std::max(1, std::atoi(argv[++i]));
    else if (a == "--traccia") traccia = true;
    else {
      ControllaParolaStrumento(a, "bench_ciclo", kUso);
      lavoro = a;
    }
  }
  const bool temporanea = lavoro.empty();
  if (temporanea)
    lavoro = (fs::canonical("/proc/self/exe").parent_path() / ("lavoro-" + std::to_string(::getpid()))).string();
  fs::create_directories(lavoro);
  lavoro = fs::canonical(lavoro).string();
  std::printf("work folder %s\n", lavoro.c_str());

  const std::string servizio = lavoro + "/servizio";
  auto g0 = Orologio::now();
  CreaModulo(servizio);
  uintmax_t byte = 0;
  for (int i = 0; i < Giorni; ++i) byte += fs::file_size(servizio + "/eod/" + NomeArchivio(i));
  std::printf("module: %d archives of %d securities, %.1f MB zipped (made or found in %.1f s)\n", Giorni, Titoli,
              byte / 1e6, Secondi(g0, Orologio::now()));

  const std::string uscita = lavoro + "/servizio.out";
  std::remove(uscita.c_str());
  pid_t servizioPid = 0;
  if (Esegui({SERVIZIO_ESEGUIBILE, servizio, "--porta", "0"}, uscita, nullptr, &servizioPid) != 0) {
    std::fprintf(stderr, "cannot start the data service\n");
    return 1;
  }
  int porta = 0;
  for (int i = 0; i < 100 && porta == 0; ++i) {
    porta = std::atoi(Leggi(uscita).c_str());
    if (porta == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (porta == 0) {
    std::fprintf(stderr, "the data service gave no port\n");
    ::kill(servizioPid, SIGTERM);
    return 1;
  }

  Tempi nostri{1e9, 1e9, 1e9, 1e9};
  double altro = 1e9, ciclo = 1e9;
  TempiCurl loro{1e9, 1e9, 1e9, 1e9, 1e9};
  for (int giro = 0; giro < giri; ++giro) {
    Tempi t = CicloProgramma(lavoro, porta, giro, traccia);
    TempiCurl c = CicloCurl(lavoro, porta, giro);
    std::printf("round %d: download %.3f s, extraction %.3f s, update %.3f s (first file %.3f s), whole run %.3f s | "
                "curl %.3f s, unzip %.3f s\n",
                giro + 1, t.download, t.estrazione, t.aggiornamento, t.primoFile, t.totale, c.unico, c.unzip);
    nostri.download = std::min(nostri.download, t.download);
    nostri.estrazione = std::min(nostri.estrazione, t.estrazione);
    if (t.aggiornamento < nostri.aggiornamento) {
      nostri.aggiornamento = t.aggiornamento;
      nostri.primoFile = t.primoFile;
    }
    nostri.totale = std::min(nostri.totale, t.totale);
    altro = std::min(altro, t.Altro());
    ciclo = std::min(ciclo, t.giro);
    loro.unico = std::min(loro.unico, c.unico);
    loro.chiudendo = std::min(loro.chiudendo, c.chiudendo);
    loro.perArchivio = std::min(loro.perArchivio, c.perArchivio);
    loro.unzip = std::min(loro.unzip, c.unzip);
    loro.unzipUnico = std::min(loro.unzipUnico, c.unzipUnico);
  }
  ::kill(servizioPid, SIGTERM);
  ::waitpid(servizioPid, nullptr, 0);
  if (temporanea) fs::remove_all(lavoro);

  const double nostro = nostri.download + nostri.estrazione, loroTot = loro.unico + loro.unzip;
  std::printf("best of %d rounds:\n", giri);
  std::printf("  Programma -agg: download %.3f s, extraction %.3f s, update %.3f s, other %.3f s, whole run %.3f s\n",
              nostri.download, nostri.estrazione, nostri.aggiornamento, altro, nostri.totale);
  std::printf("  the download loop as a whole (also the work between archives) %.3f s\n", ciclo);
  std::printf("  update: first file (creates the %d securities) %.3f s, each further day %.3f s\n", Titoli,
              nostri.primoFile, (nostri.aggiornamento - nostri.primoFile) / (Giorni - 1));
  std::printf("  curl: one process %.3f s (a new connection for each archive %.3f s, one process for each "
              "archive %.3f s)\n",
              loro.unico, loro.chiudendo, loro.perArchivio);
  std::printf("  unzip -P: one process for each archive %.3f s (all archives by one process %.3f s)\n", loro.unzip,
              loro.unzipUnico);
  std::printf("  ratio download %.2f, extraction %.2f, download+extraction %.2f (target 1.5 at most)\n",
              nostri.download / loro.unico, nostri.estrazione / loro.unzip, nostro / loroTot);
  std::printf("  against one unzip process for all archives: extraction %.2f, download+extraction %.2f\n",
              nostri.estrazione / loro.unzipUnico, nostro / (loro.unico + loro.unzipUnico));
  std::printf("  the download loop as a whole against curl+unzip: %.2f (one unzip process: %.2f)\n", ciclo / loroTot,
              ciclo / (loro.unico + loro.unzipUnico));
  return 0;
}
