/*
 * Checks the screen hooks against a recording window: after CartellaProva's setup the fixture
 * installs FinestraRegistrata as the main window, so each hook call the window receives shows up
 * as a text line in f_.chiamate and can be compared in order. The tests cover notices with and
 * without a shown window, the command state for each process flag, the status text and the lights,
 * the progress bar and its Talvini mode, the errors PBAggiorna raises and the bar colour read from
 * Programma.ini.
 */
#include "services/mInterfaccia.h"

#include <gtest/gtest.h>

#include "services/FileIni.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"

class Ganci : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    // Registers the recorder, so the hooks' calls through Finestra() land in f_.chiamate.
    ImpostaFinestra(&f_);
  }
  FinestraRegistrata f_;
};

TEST_F(Ganci, MessaggioSenzaFinestraVaNelLog) {
  // Interattivo is false at this point, so the notice is logged as "title: text" and the window
  // receives nothing.
  MostraMessaggio("OK", "Aggiornamento terminato");
  EXPECT_EQ(RigheLog(), std::vector<std::string>{"OK: Aggiornamento terminato"});
  EXPECT_TRUE(f_.chiamate.empty());

  // Once the window counts as shown, the notice goes to it and the state keeps title and text,
  // while the log still holds only the first line.
  Stato().Interattivo = true;
  MostraMessaggio("Titolo", "Testo");
  EXPECT_EQ(f_.chiamate, std::vector<std::string>{"MostraNotizia Titolo: Testo"});
  EXPECT_EQ(Stato().TitoloMess, "Titolo");
  EXPECT_EQ(Stato().TestoMess, "Testo");
  EXPECT_EQ(RigheLog().size(), 1u);
}

TEST_F(Ganci, ComandiSecondoIlProcesso) {
  // Without a shown window nothing is touched, whatever the process flag; with one, all nine calls
  // carry 0 while a process runs and 1 when none does.
  struct Caso { bool interattivo, processo; std::vector<std::string> attese; } casi[] = {
      {false, false, {}},
      {false, true, {}},
      {true, true, {"ImpostaMenuAbilitato &Intra Day 0", "ImpostaMenuAbilitato &Impostazioni 0",
                    "ImpostaMenuAbilitato ? 0", "ImpostaMenuAbilitato &Lingua 0", "ImpostaMenuAbilitato &File 0",
                    "ImpostaMenuVisibile &Altri Servizi 0", "ImpostaPulsanteVisibile ucDownloadDati 0",
                    "ImpostaPulsanteVisibile ucAggiornamentoManuale 0", "ImpostaPulsanteVisibile ucVisualizzaDati 0"}},
      {true, false, {"ImpostaMenuAbilitato &Intra Day 1", "ImpostaMenuAbilitato &Impostazioni 1",
                     "ImpostaMenuAbilitato ? 1", "ImpostaMenuAbilitato &Lingua 1", "ImpostaMenuAbilitato &File 1",
                     "ImpostaMenuVisibile &Altri Servizi 1", "ImpostaPulsanteVisibile ucDownloadDati 1",
                     "ImpostaPulsanteVisibile ucAggiornamentoManuale 1", "ImpostaPulsanteVisibile ucVisualizzaDati 1"}},
  };
  for (const auto& c : casi) {
    f_.chiamate.clear();
    Stato().Interattivo = c.interattivo;
    Stato().ProcessoInCorso = c.processo;
    AbilitaComandi();
    EXPECT_EQ(f_.chiamate, c.attese) << c.interattivo << c.processo;
  }
}

TEST_F(Ganci, StatoELuci) {
  ScriviStato("Connessione...");
  SemaforoConnessione(7, "Server 1");
  SemaforoNews(3, "No news");
  SemaforoDebug();
  Stato().DebugAttivo = true;
  SemaforoDebug();
  // The debug light shows picture 3 with "No debug" and menu item 0 when off, and picture 4 with
  // "Debug active" and item 1 when on.
  EXPECT_EQ(f_.chiamate, (std::vector<std::string>{
                             "ImpostaTestoStato Connessione...", "ImpostaLuce 3 7 Server 1", "ImpostaLuce 4 3 No news",
                             "ImpostaLuce 5 3 No debug", "ImpostaVoceDebug 0", "ImpostaLuce 5 4 Debug active",
                             "ImpostaVoceDebug 1"}));
}

TEST_F(Ganci, BarraDiAvanzamento) {
  PBInizializza(BarraPrincipale());
  Stato().PBTotale = 200;
  // Worked number: 81 / 200 × 100 = 40.5, and the bar receives 40.
  Stato().PBValore = 81;
  PBAggiorna();
  PBReset(BarraPrincipale());
  // 14737632 is 0xE0E0E0, the light grey background that PBReset sets.
  EXPECT_EQ(f_.chiamate, (std::vector<std::string>{"ImpostaProgresso 0", "ImpostaColoreBarra 200",
                                                   "ImpostaColoreSfondo 0", "ImpostaProgresso 40",
                                                   "ImpostaProgresso 0", "ImpostaColoreSfondo 14737632"}));
  EXPECT_EQ(Stato().PBCorrente, nullptr);

  // In Talvini mode nothing moves or changes colour.
  f_.chiamate.clear();
  // In Talvini mode none of the bar hooks reaches the window, not even the colour ones.
  Stato().ModalitaTalvini = true;
  PBInizializza(BarraPrincipale());
  PBAggiorna();
  PBColoreBarra(BarraPrincipale(), 1);
  PBColoreSfondo(BarraPrincipale(), 1);
  PBReset(BarraPrincipale());
  EXPECT_TRUE(f_.chiamate.empty());
}

TEST_F(Ganci, AvanzamentoImpossibileArrivaAlChiamante) {
  // Cases: no bar gives 91; a zero total gives 11, also for 0/0; 11/10 gives 110 and -1/10 gives
  // -10, both outside 0 to 100, so 380.
  struct Caso { bool barra; float valore, totale; int32_t errore; } casi[] = {
      {false, 1, 10, 91}, {true, 1, 0, 11}, {true, 0, 0, 11}, {true, 11, 10, 380}, {true, -1, 10, 380},
  };
  for (const auto& c : casi) {
    // Forgets any bar left by the previous case, so that only cases with barra true have one.
    Stato().PBCorrente = nullptr;
    if (c.barra) PBInizializza(BarraPrincipale());
    Stato().PBValore = c.valore;
    Stato().PBTotale = c.totale;
    // Cleared after PBInizializza, so the check below proves that a failing PBAggiorna leaves the
    // bar untouched.
    f_.chiamate.clear();
    try {
      PBAggiorna();
      ADD_FAILURE() << "no error for " << c.valore << "/" << c.totale;
    } catch (const Errore& e) {
      EXPECT_EQ(e.Numero, c.errore);
    }
    EXPECT_TRUE(f_.chiamate.empty());
  }
  // 10/10 gives exactly 100, the upper edge, which is still accepted.
  Stato().PBValore = 10;
  Stato().PBTotale = 10;
  PBAggiorna();
  EXPECT_EQ(f_.progresso, 100);
}

TEST_F(Ganci, ColoreDellaBarraDalleImpostazioni) {
  // A bac value is not always passed through unchanged (12582912 arrives as 16750848); 65280 is,
  // and a file without [COOR] gives the default 200.
  struct Caso { std::string riga; uint32_t colore; } casi[] = {
      {"[COOR]\r\nbac=12582912\r\n", 16750848}, {"[COOR]\r\nbac=65280\r\n", 65280}, {"[GEN]\r\nx=1\r\n", 200}};
  for (const auto& c : casi) {
    ScriviTutto(P("Programma.ini"), c.riga);
    f_.chiamate.clear();
    PBInizializza(BarraPrincipale());
    // Entry 1 is the colour call, which follows the "ImpostaProgresso 0" of the initialisation.
    EXPECT_EQ(f_.chiamate[1], "ImpostaColoreBarra " + std::to_string(c.colore)) << c.riga;
  }
}
