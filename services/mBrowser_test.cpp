/*
 * Tests the browser and mail helpers against a fake opener put first on PATH, which records the
 * arguments it gets so that each case can check the exact text handed over. Each case calls a
 * helper and then reads the recorded arguments back through Ricevuti. The shell-metacharacter case
 * and the non-web path case check that nothing beyond the one argument reaches a shell or the
 * opener. The last case empties PATH and checks the log line instead.
 */
#include "services/mBrowser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

// A fake opener on PATH that writes its arguments, one a line, to a file.
class Apritore : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    uscita_ = P("argomenti");
    // The script writes the argument count, then each argument, to a temporary file and renames
    // it, so Ricevuti never reads a half-written file.
    ScriviTutto(P("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + uscita_ + ".tmp'\nmv '" + uscita_ +
                                       ".tmp' '" + uscita_ + "'\n");
    ::chmod(P("bin/xdg-open").c_str(), 0755);
    ::setenv("PATH", (P("bin") + ":/usr/bin:/bin").c_str(), 1);
  }
  // The arguments received, or "" when the opener did not run within a few seconds.
  std::string Ricevuti() {
    // Polls every 10 ms, up to 500 times (about 5 seconds), because the opener runs in its own
    // process.
    for (int i = 0; i < 500 && !fs::exists(uscita_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string r = LeggiTutto(uscita_);
    // Removing the file makes the next call wait for a fresh one rather than read the previous
    // case's output.
    fs::remove(uscita_);
    return r;
  }
  std::string uscita_;
};

TEST_F(Apritore, IndirizziWeb) {
  struct Caso { std::string indirizzo, aperto; } casi[] = {
      {"www.esempio.it", "http://www.esempio.it"},
      {"http://www.esempio.it/a b", "http://www.esempio.it/a b"},
      {"https://www.esempio.it/x", "https://www.esempio.it/x"},
      {"http://a.it/r?u=http://b.it", "http://a.it/r?u=http://b.it"},
      {"a.it/$(touch x);`id`", "http://a.it/$(touch x);`id`"},
  };
  for (const auto& c : casi) {
    ApriURL(c.indirizzo);
    // The leading "1" is the argument count, so each address must arrive as exactly one argument.
    EXPECT_EQ(Ricevuti(), "1\n" + c.aperto + "\n") << c.indirizzo;
  }
  // The $(touch x) in the last case would have created x had the address passed through a shell.
  EXPECT_FALSE(fs::exists(P("x")));
}

TEST_F(Apritore, UnIndirizzoCheNonEWebNonSiApre) {
  ApriURL("/tmp/programma?http://x");
  EXPECT_EQ(DaWindows1252(Log()), std::string("Indirizzo non aperto, non è un indirizzo web: /tmp/programma?http://x\r\n"));
  // Gives an opener that was wrongly started time to write its file before the check that none
  // exists.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(uscita_));
}

TEST_F(Apritore, CollegamentiMail) {
  struct Caso { std::string oggetto, corpo, aperto; } casi[] = {
      {"Support", "", "mailto:aiuto@esempio.it?Subject=Support"},
      {"", "Testo & altro", "mailto:aiuto@esempio.it?Body=Testo & altro"},
      {"Oggetto", "Corpo", "mailto:aiuto@esempio.it?Subject=Oggetto&Body=Corpo"},
      {"", "", "mailto:aiuto@esempio.it"},
  };
  for (const auto& c : casi) {
    InviaMail("aiuto@esempio.it", c.oggetto, c.corpo);
    EXPECT_EQ(Ricevuti(), "1\n" + c.aperto + "\n") << c.aperto;
  }
}

TEST_F(Apritore, BrowserEAttesa) {
  uint32_t finto = 0;
  // Each clock read advances by 500 ms, so the 2000 ms wait needs at least four reads and leaves
  // finto at 2000 or more.
  ImpostaOrologio([&] { return finto += 500; });
  AvviaBrowser();
  ImpostaOrologio(nullptr);
  EXPECT_GE(finto, 2000u);
  EXPECT_EQ(Ricevuti(), "1\nabout:blank\n");
}

TEST_F(Apritore, SenzaApritoreIlLogLoDice) {
  ::setenv("PATH", P("nessuna").c_str(), 1);
  ApriURL("www.esempio.it");
  InviaMail("a@b.it", "", "");
  EXPECT_EQ(Log(),
            "Impossibile aprire http://www.esempio.it: xdg-open non trovato (pacchetto xdg-utils)\r\n"
            "Impossibile aprire mailto:a@b.it: xdg-open non trovato (pacchetto xdg-utils)\r\n");
}
