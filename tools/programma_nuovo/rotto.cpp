// Broken real builds of Programma for the end-to-end tests of the program's update: the whole
// program, linked with this one file, which makes it crash. Built with ROTTO set to its fault:
//   CICLO  crashes at the start of its first download cycle: the first request for the service's
//          version numbers (the executable's own curl_easy_perform takes the place of libcurl's)
//   15S    crashes fifteen seconds after its start, whatever it is doing
//   USCITA crashes on its way out, after its whole cycle: when it logs the end of its session
//          (the executable's own write takes the place of the C library's)
// Everything before the crash is Programma's: its start-up, the end of an interrupted trial, its
// words to a watching updater.
#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "ui/mMain.h"

namespace {

[[noreturn]] void Crash() {
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::abort();
}

}  // namespace

#if ROTTO_CICLO
extern "C" CURLcode curl_easy_perform(CURL* curl) {
  static auto vera = reinterpret_cast<CURLcode (*)(CURL*)>(dlsym(RTLD_NEXT, "curl_easy_perform"));
  char* indirizzo = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &indirizzo) == CURLE_OK && indirizzo &&
      std::strstr(indirizzo, "version.php"))
    Crash();
  return vera(curl);
}
#endif

#if ROTTO_USCITA
extern "C" ssize_t write(int fd, const void* b, size_t n) {
  static auto vera = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  static const char kFine[] = "-->  End session";
  if (b && memmem(b, n, kFine, sizeof kFine - 1)) Crash();
  return vera(fd, b, n);
}
#endif

int main(int argc, char** argv) {
#if ROTTO_15S
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(15));
    Crash();
  }).detach();
#endif
  return Main(argc, argv);
}
