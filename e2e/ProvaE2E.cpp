/*
 * Provides the shared end-to-end fixture. SetUp makes a fresh temporary folder and a program name,
 * and AvviaServizio starts the local data service whose installation values PreparaCartella then
 * writes into each program folder. TearDown drops the service before deleting the folder. InFigli
 * forks one child per case and runs the case there under a program name of its own; the parent
 * reaps the children and turns a nonzero exit, or a non-empty failure file, into a failure of the
 * test. PreparaCartella dereferences servizio_, so AvviaServizio must run before it.
 */
#include "e2e/ProvaE2E.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

void ProvaE2E::SetUp() {
  base_ = NuovaCartellaTemporanea(prefisso_);
  ASSERT_FALSE(base_.empty());
  // iniziale_ is the constructor's letter, so tests of different fixtures get program names with
  // different initials.
  nome_ = NomeProgrammaDelTest(iniziale_);
}

void ProvaE2E::TearDown() {
  // The service goes first because its default root, <base>/servizio, lies inside the folder
  // removed next.
  servizio_.reset();
  std::error_code ec;
  // Setting E2E_TIENI to any value keeps the folder for inspection; removal errors land in ec
  // instead of throwing.
  if (!std::getenv("E2E_TIENI")) fs::remove_all(base_, ec);
}

void ProvaE2E::AvviaServizio(const std::string& radice) {
  servizio_ = std::make_unique<ServizioLocale>(radice.empty() ? base_ + "/servizio" : radice);
  ASSERT_GT(servizio_->Porta(), 0);
  servizio_->Controllo("version.txt", "400");
}

void ProvaE2E::PreparaCartella(const std::string& cartella, const std::string& codice, const std::string& moduli,
                               const std::string& chiave, const std::string& impostazioni) const {
  fs::create_directories(cartella + "/dati");
  // overwrite_existing lets the same folder be prepared again over an earlier program.
  fs::copy_file(PROGRAMMA_ESEGUIBILE, cartella + "/" + nome_, fs::copy_options::overwrite_existing);
  // This dereferences servizio_, so AvviaServizio must have succeeded before this call.
  ScriviInstallazione(cartella, *servizio_, codice, moduli, chiave);
  const std::string ini = cartella + "/" + nome_ + ".ini";
  // impostazioni follows the work-folder line directly, so it may add [GEN] keys or open new
  // sections such as [MODULI].
  ScriviTutto(ini, "[GEN]\r\nRAvaduvad=" + cartella + "/dati\r\n" + impostazioni);
  ::chmod(ini.c_str(), 0600);
}

void ProvaE2E::InFigli(size_t n, const std::function<std::string(size_t)>& nome,
                       const std::function<void(size_t)>& caso, size_t insieme) {
  servizio_.reset();
  std::map<pid_t, size_t> figli;
  // Polls every 20 ms with WNOHANG, reaps the first child that has ended and reports it. It
  // returns right after the erase, so the map is never iterated once it has changed.
  auto attendiUno = [&] {
    for (;;) {
      for (auto [p, i] : figli) {
        int stato = 0;
        if (::waitpid(p, &stato, WNOHANG) != p) continue;
        figli.erase(p);
        const std::string fallimenti = LeggiTutto(base_ + "/fallimenti-" + std::to_string(i) + ".txt");
        if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0 || !fallimenti.empty())
          ADD_FAILURE() << nome(i) << " (stato " << stato << "):\n" << fallimenti;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  for (size_t i = 0; i < n; ++i) {
    while (figli.size() >= insieme) attendiUno();
    // Pending stdio buffers are flushed so the child does not write them a second time.
    std::fflush(nullptr);
    const pid_t p = ::fork();
    if (p == 0) {
      // For example, 'T' and pid 4194304 give "T4194304Prg"; the cut to 15 characters matters only
      // for longer results.
      nome_ = (std::string(1, iniziale_) + std::to_string(::getpid()) + "Prg").substr(0, 15);
      class Riporta : public ::testing::EmptyTestEventListener {
       public:
        explicit Riporta(std::string file) : file_(std::move(file)) {}
        // A child's gtest results die with it, so each failed assertion is appended to the case's
        // own file, which the parent reads in attendiUno.
        void OnTestPartResult(const ::testing::TestPartResult& r) override {
          if (!r.failed()) return;
          std::ofstream(file_, std::ios::app) << (r.file_name() ? r.file_name() : "") << ":" << r.line_number()
                                              << ": " << r.message() << "\n";
        }

       private:
        std::string file_;
      };
      ::testing::UnitTest::GetInstance()->listeners().Append(
          new Riporta(base_ + "/fallimenti-" + std::to_string(i) + ".txt"));
      {
        SCOPED_TRACE(nome(i));
        caso(i);
      }
      // _exit skips destructors and gtest's end of program, so the service is stopped and the
      // buffers are flushed by hand first.
      servizio_.reset();
      std::fflush(nullptr);
      ::_exit(0);
    }
    // A failed fork stops new cases, but the children already started are still awaited below.
    if (p < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      break;
    }
    figli[p] = i;
  }
  while (!figli.empty()) attendiUno();
}
