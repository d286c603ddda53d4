/*
 * Prepares and drives end-to-end runs of the built program. ScriviInstallazione writes
 * installation values that point at a ServizioLocale. AvviaProgrammaAutomatico forks and execs the
 * program with "-agg" in an environment with no display. AttendiProgramma polls for its end under
 * a time limit. Comprimi builds zip archives by calling the external zip command through the
 * shell. The expected order is to write the installation file, start the program, then wait on the
 * pid that the start returned.
 */
#include "tests/support/ProgrammaAutomatico.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"

namespace {

// Single quotes keep a path or password that holds blanks as one shell word in the zip command
// line.
std::string Cita(const std::string& t) { return "'" + t + "'"; }

}  // namespace

void ScriviInstallazione(const std::string& c, const ServizioLocale& s, const std::string& codice,
                         const std::string& moduli, const std::string& chiave) {
  // Lines end in CR LF, and both server bases come from the running service, so the program
  // reaches only its local port.
  ScriviTutto(c + "/Installazione.ini", "[INSTALLAZIONE]\r\nCodiceUtente=" + codice + "\r\nElencoModuli=" + moduli +
                                            "\r\nHTTPUrlServer1=" + s.Server1() + "\r\nHTTPUrlServer2=" + s.Server2() +
                                            "\r\nDestinatarioNotifiche=e2e@localhost\r\nChiaveCodifica=" + chiave +
                                            "\r\n");
  ::chmod((c + "/Installazione.ini").c_str(), 0600);
}

pid_t AvviaProgrammaAutomatico(const std::string& c, const std::string& nome, const std::string& errori) {
  const std::string eseguibile = c + "/" + nome;
  const std::string config = c + "/config";
  pid_t pid = ::fork();
  // Only the child (pid 0) enters this block; the parent returns the child's pid unchanged, or -1
  // when fork failed.
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A user name, as a scheduled run of a user has one: without it the run is in authority mode.
    if (!std::getenv("USERNAME") && !std::getenv("USER") && !std::getenv("LOGNAME")) ::setenv("USER", "e2e", 1);
    // Running from the root folder keeps the program from finding files through the test's working
    // directory; exit code 126 marks a failed chdir, apart from 127 for a failed exec.
    if (::chdir("/") != 0) _exit(126);
    const int nulla = ::open("/dev/null", O_WRONLY);
    ::dup2(nulla, 1);
    // With no error file named, standard error goes to /dev/null as standard output does; when the
    // file cannot be opened (e < 0), it falls back to /dev/null as well.
    const int e = errori.empty() ? nulla : ::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(e < 0 ? nulla : e, 2);
    ::execl(eseguibile.c_str(), nome.c_str(), "-agg", static_cast<char*>(nullptr));
    // Reached only when execl failed; _exit skips the exit handlers and stream flushes inherited
    // from the test process.
    _exit(127);
  }
  return pid;
}

int AttendiProgramma(pid_t pid, int secondi) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(secondi);
  int stato = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the loop keeps polling every 2
  // ms until it ends or the limit passes.
  while (::waitpid(pid, &stato, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limite) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &stato, 0);
      // The killed child is reaped before returning, so it leaves no zombie behind.
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A normal exit(3) gives 3; a child ended by a signal also gives -1.
  return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

bool Comprimi(const std::string& cartella, const std::vector<std::string>& nomi, const std::string& password,
              const std::string& zip, bool senzaCompressione) {
  std::filesystem::create_directories(std::filesystem::path(zip).parent_path());
  // The old archive goes first because zip adds to an existing archive instead of replacing it.
  std::filesystem::remove(zip);
  // The command runs inside cartella, so entries are stored by their names below it; -r descends
  // into named folders and -0 stores without compression.
  std::string comando = "cd " + Cita(cartella) + " && zip -q -r " + (senzaCompressione ? "-0 " : "") +
                        (password.empty() ? "" : "-P " + Cita(password) + " ") + Cita(zip);
  for (const std::string& n : nomi) comando += " " + Cita(n);
  return std::system(comando.c_str()) == 0;
}
