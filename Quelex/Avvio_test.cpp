// The export tool's start-up decisions without a window: the unattended-run test of the command
// line, the caption, the work folder of a chosen folder, and the log's trimming and error boxes.
#include "Quelex/Avvio.h"

#include <gtest/gtest.h>

#include "Quelex/Messaggi.h"
#include "services/Stato.h"
#include "tests/support/Supporto.h"

using namespace Quelex;

namespace {

TEST(ParametroAgg, SoloLaParolaEsattaFraVirgoletteFacoltative) {
  struct Caso {
    std::vector<std::string> argomenti;
    bool agg;
  } casi[] = {
      {{"-agg"}, true},
      {{"\"-agg\""}, true},
      {{"\"-agg"}, true},
      {{"-agg\""}, true},
      {{}, false},
      {{""}, false},
      {{"-AGG"}, false},
      {{"-Agg"}, false},
      {{" -agg"}, false},
      {{"-agg "}, false},
      {{"-agg", "x"}, false},
      {{"-agg", ""}, false},
      {{"\"\"-agg\"\""}, false},
      {{"-aggiorna"}, false},
      {{"\"-agg\"", "\""}, false},
  };
  // The arguments are joined first, so {"-agg", ""} becomes "-agg " and no longer matches.
  for (const Caso& c : casi) {
    const std::string testo = TestoArgomenti(c.argomenti);
    EXPECT_EQ(ParametroAgg(testo), c.agg) << "[" << testo << "]";
  }
}

TEST(Avvio, TitoloECartellaScelta) {
  EXPECT_EQ(TitoloFinestra().rfind("Esporta Dati v", 0), 0u);
  // 13 is the length of " - BrixTrader", so this checks that the caption ends with it.
  EXPECT_EQ(TitoloFinestra().substr(TitoloFinestra().size() - 13), " - BrixTrader");
  const std::pair<const char*, const char*> casi[] = {
      {"/srv/Dati/", "/srv/Dati"}, {"/", "/"}, {"/srv/Dati", "/srv/Dati"}, {"", ""}, {"//", "/"},
  };
  for (const auto& [scelta, cartella] : casi) EXPECT_EQ(CartellaSenzaSeparatore(scelta), cartella) << scelta;
}

class MessaggiQuelex : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    // The log file name is set after the base setup, so the tool's messages go to Quelex.log in
    // the test folder.
    Stato().NomeLog = NomeLogQuelex;
  }
};

TEST_F(MessaggiQuelex, IlLogOltreDiecimilaByteSiCancella) {
  // Sizes on each side of the limit: 10000 bytes are kept, and only the file of 10001 is emptied.
  for (size_t dimensione : {size_t{9999}, size_t{10000}, size_t{10001}}) {
    ScriviTutto(P("Quelex.log"), std::string(dimensione, 'x'));
    ControllaFileLog();
    EXPECT_EQ(LeggiTutto(P("Quelex.log")).size(), dimensione > 10000 ? 0u : dimensione) << dimensione;
  }
  // The main program's log in the same folder is not the tool's.
  ScriviTutto(P("Programma.log"), std::string(20000, 'x'));
  // With Programma.log at 20000 bytes, the check must leave that other file untouched.
  ControllaFileLog();
  EXPECT_EQ(LeggiTutto(P("Programma.log")).size(), 20000u);
}

TEST_F(MessaggiQuelex, MostraErroreScriveLaRigaEMostraIlBox) {
  DomandeRegistrate domande;
  // The recorder stands in for the message boxes, so the shown text can be compared.
  ImpostaDomande(&domande);
  // The count is read before the call, so only the increase from this call is checked.
  const int32_t prima = ErroriMostrati();
  MostraErrore("La lista X non esiste");
  // The log line carries the "Errore: " prefix and ends in "\r\n".
  EXPECT_EQ(LeggiTutto(P("Quelex.log")), "Errore: La lista X non esiste\r\n");
  EXPECT_EQ(domande.messaggi, std::vector<std::string>{"Errore|La lista X non esiste"});
  EXPECT_EQ(ErroriMostrati(), prima + 1);
}

}  // namespace
