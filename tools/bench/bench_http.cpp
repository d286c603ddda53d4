// Downloads a 50 MB file from the local data service with HTTPCopyToFile and with the curl
// command, three times each, and prints the best times and their ratio (ours / curl's).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "services/mHTTP.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

int main() {
  // The folder carries the process id, so two runs at the same time do not share files.
  fs::path cartella = fs::temp_directory_path() / ("bench-http-" + std::to_string(::getpid()));
  fs::create_directories(cartella / "servizio/mod");
  ImpostaCartellaProgramma(cartella.string());
  ImpostaNomeEseguibile("Programma");
  Stato().NomeLog = "Programma.log";
  // 52,428,800 bytes, a multiple of 4, so the last 4-byte write of the loop below stays inside the
  // string.
  const size_t dimensione = 50u * 1024 * 1024;
  std::string dati(dimensione, '\0');
  // A fixed seed gives the same data in every run.
  std::mt19937 g(1);
  for (size_t i = 0; i < dimensione; i += 4) *reinterpret_cast<uint32_t*>(&dati[i]) = g();
  ScriviTutto((cartella / "servizio/mod/grande.zip").string(), dati);
  // Best seconds of each side, ours at 0 and curl's at 1; 1e9 is beaten by any first round.
  double migliore[2] = {1e9, 1e9};
  {
    ServizioLocale servizio((cartella / "servizio").string());
    std::string url = servizio.Server2() + "mod/grande.zip";
    std::string uscita = (cartella / "grande.zip").string();
    for (int giro = 0; giro < 3; ++giro) {
      auto t0 = std::chrono::steady_clock::now();
      bool ok = HTTPCopyToFile(url, uscita, static_cast<int32_t>(dimensione));
      auto t1 = std::chrono::steady_clock::now();
      // A short file is a failure, not a fast round.
      if (!ok || fs::file_size(uscita) != dimensione) {
        std::printf("HTTPCopyToFile failed\n");
        return 1;
      }
      migliore[0] = std::min(migliore[0], std::chrono::duration<double>(t1 - t0).count());
      fs::remove(uscita);
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execlp("curl", "curl", "-s", "-o", uscita.c_str(), url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      int stato = 0;
      ::waitpid(pid, &stato, 0);
      auto t2 = std::chrono::steady_clock::now();
      if (stato != 0 || fs::file_size(uscita) != dimensione) {
        std::printf("curl failed\n");
        return 1;
      }
      // curl's time starts at t1, so it also takes in the size check and the removal of our copy.
      migliore[1] = std::min(migliore[1], std::chrono::duration<double>(t2 - t1).count());
      fs::remove(uscita);
    }
  }
  fs::remove_all(cartella);
  // A ratio below 1 means HTTPCopyToFile was faster than curl.
  std::printf("HTTPCopyToFile %.3f s, curl %.3f s, ratio %.2f\n", migliore[0], migliore[1], migliore[0] / migliore[1]);
  return 0;
}
