// Preloaded with the interrupting library (LD_PRELOAD="<this> <interruzione>") by the end-to-end
// tests of the program's update, to stop one program of a chain at an exact moment: the updater,
// in a run where Programma becomes the updater and the updater starts Programma.
//
//   INTERRUZIONE_SOLO  the base name of the executable whose processes the interrupting library
//                      counts and stops; in every other process it neither counts nor stops.
//
// The interrupting library reads its settings at its first counted call. In the other processes
// this library hides them, makes that first call (on a path nobody watches) and puts them back,
// so that the programs started from there still carry them.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<std::string> Togli(const char* nome) {
  const char* v = std::getenv(nome);
  if (!v) return std::nullopt;
  std::string valore = v;
  ::unsetenv(nome);
  return valore;
}

__attribute__((constructor)) void Confina() {
  const char* solo = std::getenv("INTERRUZIONE_SOLO");
  if (!solo) return;
  char percorso[4096];
  const ssize_t n = ::readlink("/proc/self/exe", percorso, sizeof percorso - 1);
  if (n < 0) return;
  percorso[n] = '\0';
  const char* nome = std::strrchr(percorso, '/');
  nome = nome ? nome + 1 : percorso;
  if (std::strcmp(nome, solo) == 0) return;
  const std::optional<std::string> al = Togli("INTERRUZIONE_AL"), conta = Togli("INTERRUZIONE_CONTA"),
                                   traccia = Togli("INTERRUZIONE_TRACCIA");
  // The first counted call: the interrupting library now holds no moment to stop at.
  if (::truncate("/nessun-percorso-osservato/solo", 0) != 0) {
  }
  if (al) ::setenv("INTERRUZIONE_AL", al->c_str(), 1);
  if (conta) ::setenv("INTERRUZIONE_CONTA", conta->c_str(), 1);
  if (traccia) ::setenv("INTERRUZIONE_TRACCIA", traccia->c_str(), 1);
}

}  // namespace
