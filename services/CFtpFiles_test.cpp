// The parse of a remote listing without a server: refused names of a flooded answer.
#include "services/CFtpFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/Supporto.h"

namespace {

class Elenco : public CartellaProva {};

// An answer that refuses a name on each of thousands of lines logs the first ten and then their
// count, instead of one log line per line of the answer; the names that stay are still listed.
TEST_F(Elenco, NomiRifiutatiContatiNelLog) {
  std::string risposta;
  for (int i = 0; i < 5000; ++i) risposta += "/assoluto" + std::to_string(i) + ":1\n";
  risposta += "ok.zip:7\n";
  CFtpFiles elenco = ElencoDaRisposta(risposta, "mod");
  ASSERT_EQ(elenco.count(), 1);
  EXPECT_EQ(elenco.Item(1)->FileName(), "ok.zip");
  const auto righe = RigheLog();
  EXPECT_EQ(std::count_if(righe.begin(), righe.end(),
                          [](const std::string& r) { return r.find("HTTPDirFiles: nome rifiutato [") != std::string::npos; }),
            10);
  EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
    return r.find("HTTPDirFiles: 5000 nomi rifiutati in tutto in mod") != std::string::npos;
  }));
}

}  // namespace
