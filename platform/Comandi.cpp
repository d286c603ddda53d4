// Runs a helper program with pipes on its three standard streams. Input and output are moved
// with poll, so a program that writes a lot before it reads all of its input cannot lock up.
#include "platform/Comandi.h"

#include "platform/ArgomentiAvvio.h"
#include "platform/Processi.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Chiudi(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

EsitoSistema EseguiComando(const std::string& percorso, const std::vector<std::string>& argomenti,
                           const std::string& ingresso, RisultatoComando& risultato) {
  risultato = RisultatoComando{};
  const ArgomentiAvvio argv(percorso, argomenti);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, avvio[2] = {-1, -1};
  auto chiudiTutto = [&] {
    for (int* p : {in, out, err, avvio}) {
      Chiudi(p[0]);
      Chiudi(p[1]);
    }
  };
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(avvio, O_CLOEXEC) != 0) {
    EsitoSistema e = DaErrnoCorrente();
    chiudiTutto();
    return e;
  }
  pid_t figlio = ::fork();
  if (figlio < 0) {
    EsitoSistema e = DaErrnoCorrente();
    chiudiTutto();
    return e;
  }
  if (figlio == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    RipristinaLimiteDescrittori();
    ::execv(argv.argv()[0], argv.argv());
    int e = errno;
    ssize_t scritti = ::write(avvio[1], &e, sizeof e);
    (void)scritti;
    ::_exit(127);
  }
  Chiudi(in[0]);
  Chiudi(out[1]);
  Chiudi(err[1]);
  Chiudi(avvio[1]);
  int errore = 0;
  ssize_t letti;
  while ((letti = ::read(avvio[0], &errore, sizeof errore)) < 0 && errno == EINTR) {
  }
  Chiudi(avvio[0]);
  if (letti == static_cast<ssize_t>(sizeof errore)) {
    chiudiTutto();
    int stato = 0;
    while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
    }
    return DaErrno(errore);
  }

  // A program that ends before reading all of its input must not kill the caller with SIGPIPE:
  // the signal is held back for this thread while writing and a pending one is taken away after.
  sigset_t pipe, vecchia;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, &vecchia);
  size_t inviati = 0;
  if (ingresso.empty()) Chiudi(in[1]);
  else ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  while (out[0] >= 0 || err[0] >= 0 || in[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    int* chi[3];
    if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; chi[n++] = &in[1]; }
    if (out[0] >= 0) { fds[n] = {out[0], POLLIN, 0}; chi[n++] = &out[0]; }
    if (err[0] >= 0) { fds[n] = {err[0], POLLIN, 0}; chi[n++] = &err[0]; }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (chi[i] == &in[1]) {
        ssize_t w = ::write(in[1], ingresso.data() + inviati, ingresso.size() - inviati);
        if (w > 0) inviati += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || inviati == ingresso.size()) Chiudi(in[1]);
        continue;
      }
      char buf[4096];
      ssize_t r = ::read(*chi[i], buf, sizeof buf);
      if (r > 0) (chi[i] == &out[0] ? risultato.uscita : risultato.errori).append(buf, static_cast<size_t>(r));
      else if (r == 0 || (errno != EINTR && errno != EAGAIN)) Chiudi(*chi[i]);
    }
  }
  chiudiTutto();
  timespec zero{0, 0};
  while (::sigtimedwait(&pipe, nullptr, &zero) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &vecchia, nullptr);
  int stato = 0;
  while (::waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
  }
  risultato.codiceUscita = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  return {};
}
