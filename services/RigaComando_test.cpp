/*
 * Checks that joining and splitting undo each other on lists with empty arguments, blanks, tabs,
 * quotes, accented letters and backslashes, and how lines typed by hand are split.
 */
#include "services/RigaComando.h"

#include <gtest/gtest.h>

namespace {

using Argomenti = std::vector<std::string>;

TEST(RigaComando, OgniElencoDiArgomentiTornaUgualeDallaRiga) {
  struct Caso {
    Argomenti argomenti;
    std::string riga;
  };
  const Caso casi[] = {
      {{}, ""},
      {{"-agg"}, "-agg"},
      {{"-agg", "-setup"}, "-agg -setup"},
      {{"-agg", "-exe=/opt/my tools/run"}, "-agg \"-exe=/opt/my tools/run\""},
      {{"-exe=\"/opt/x\""}, "\"-exe=\"\"/opt/x\"\"\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a \"\" b"},
      {{"tab\tdentro"}, "\"tab\tdentro\""},
      {{" ", "\""}, "\" \" \"\"\"\""},
      {{"è ok", "C:\\Dati\\"}, "\"è ok\" C:\\Dati\\"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(UnisciArgomenti(c.argomenti), c.riga);
    // Each case is checked both ways, so each line must be exactly what UnisciArgomenti writes.
    EXPECT_EQ(DividiArgomenti(c.riga), c.argomenti);
  }
}

TEST(RigaComando, RigheScritteAMano) {
  struct Caso {
    std::string riga;
    Argomenti argomenti;
  };
  // These are lines UnisciArgomenti never writes: runs of blanks and tabs, quoted text inside an
  // argument, a quote left open and an empty quoted part.
  const Caso casi[] = {
      {"  -agg \t -setup  ", {"-agg", "-setup"}},
      {"-exe=\"/a b/c\" -agg", {"-exe=/a b/c", "-agg"}},  // quoted and plain text make one argument
      {"\"aperta fino in fondo", {"aperta fino in fondo"}},
      {"x\"\"y", {"xy"}},
      {"\"\"\"\"", {"\""}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(DividiArgomenti(c.riga), c.argomenti);
  }
}

}  // namespace
