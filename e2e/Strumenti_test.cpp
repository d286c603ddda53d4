// The command lines of the project's tools: a request for help is answered with the usage and
// status 0, an unknown option is refused with the usage on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/Supporto.h"

namespace {

struct Uscita {
  int esito = -1;
  std::string uscita, errori;
};

Uscita Esegui(const std::string& base, const std::string& eseguibile, const std::string& argomento) {
  const std::string uscita = base + "/stdout.txt", errori = base + "/stderr.txt";
  const int stato = std::system(("QT_QPA_PLATFORM=offscreen '" + eseguibile + "' '" + argomento + "' </dev/null >" +
                                 uscita + " 2>" + errori).c_str());
  return {WIFEXITED(stato) ? WEXITSTATUS(stato) : -1, LeggiTutto(uscita), LeggiTutto(errori)};
}

}  // namespace

TEST(Strumenti, AiutoConStatoZeroEOpzioniIgnoteRifiutate) {
  const std::string base = NuovaCartellaTemporanea("strumenti-");
  for (const char* strumento : {STRUMENTO_FIXTURE_STT, STRUMENTO_FIXTURE_HEX, STRUMENTO_ELENCA_MS,
                                STRUMENTO_DATASERVICE, STRUMENTO_BENCH_VISORI}) {
    SCOPED_TRACE(strumento);
    const Uscita aiuto = Esegui(base, strumento, "--help");
    EXPECT_EQ(aiuto.esito, 0);
    EXPECT_EQ(aiuto.uscita.rfind("uso: ", 0), 0u) << aiuto.uscita;
    EXPECT_EQ(aiuto.errori, "");
    for (const char* altra : {"-h", "-?"}) {
      const Uscita r = Esegui(base, strumento, altra);
      EXPECT_EQ(r.esito, 0) << altra;
      EXPECT_EQ(r.uscita, aiuto.uscita) << altra;
      EXPECT_EQ(r.errori, "") << altra;
    }
    // Near misses are no request for help.
    for (const char* sbagliata : {"-help", "--aiuto", "-?x"}) {
      const Uscita r = Esegui(base, strumento, sbagliata);
      EXPECT_NE(r.esito, 0) << sbagliata;
      EXPECT_EQ(r.uscita, "") << sbagliata;
      EXPECT_NE(r.errori.find(aiuto.uscita), std::string::npos) << sbagliata << ": " << r.errori;
    }
  }
  std::filesystem::remove_all(base);
}
