/*
 * Starts the dataservice program as a child with posix_spawn, its standard output on a pipe, and
 * takes the port from the first line it prints. Ferma kills and reaps the child. The URL builders
 * use that port. The control-file helpers and Richieste read and write files under
 * <root>/_servizio, where the service also writes its request log.
 */
#include "tests/support/ServizioLocale.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/Supporto.h"

extern char** environ;

ServizioLocale::ServizioLocale(const std::string& r) : radice(r) {
  std::filesystem::create_directories(radice + "/_servizio");
  int tubo[2];
  if (::pipe(tubo) != 0) return;
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  // The child's standard output becomes the pipe's write end, and the child closes the read end,
  // so the parent's read sees end-of-file once the child exits.
  posix_spawn_file_actions_adddup2(&azioni, tubo[1], 1);
  posix_spawn_file_actions_addclose(&azioni, tubo[0]);
  std::string log = radice + "/_servizio/richieste.log";
  std::vector<std::string> arg = {PERCORSO_DATASERVICE, radice, "--log", log};
  std::vector<char*> argv;
  for (auto& a : arg) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, PERCORSO_DATASERVICE, &azioni, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&azioni);
  ::close(tubo[1]);
  std::string riga;
  char c;
  while (pid_ > 0 && ::read(tubo[0], &c, 1) == 1 && c != '\n') riga += c;
  ::close(tubo[0]);
  // atoi gives 0 for an empty or non-numeric line, which is how Porta() reports a service that did
  // not start; "41235\n" gives 41235.
  porta_ = std::atoi(riga.c_str());
}

ServizioLocale::~ServizioLocale() { Ferma(); }

void ServizioLocale::Ferma() {
  // pid_ <= 0 makes a second call, and the destructor after an explicit Ferma, do nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ServizioLocale::Server1() const {
  return "http://127.0.0.1:" + std::to_string(porta_) + "/risorse/sito/";
}
std::string ServizioLocale::Server2() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/sito/"; }
std::string ServizioLocale::BaseLog() const {
  return "http://127.0.0.1:" + std::to_string(porta_) + "/public/LOGS/";
}

void ServizioLocale::Guasti(const std::string& righe) const { Controllo("guasti.txt", righe); }

void ServizioLocale::Controllo(const std::string& nome, const std::string& contenuto) const {
  ScriviTutto(radice + "/_servizio/" + nome, contenuto);
}

std::string ServizioLocale::LeggiControllo(const std::string& nome) const {
  return LeggiTutto(radice + "/_servizio/" + nome);
}

std::vector<std::string> ServizioLocale::Richieste() const {
  std::vector<std::string> righe;
  std::istringstream s(LeggiControllo("richieste.log"));
  std::string r;
  // The first line of the log is the service's own and is dropped.
  std::getline(s, r);
  while (std::getline(s, r)) righe.push_back(r);
  return righe;
}

// Binding to port 0 makes the system pick a free loopback port; closing the socket at once leaves
// that port with no listener.
int PortaChiusa() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t l = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}
