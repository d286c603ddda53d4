// Tests of the update run on a small database in a temporary program folder: a text update file
// and a binary one applied and deleted, a failing file kept, a stop between files (the button, or
// the end of the program), an error in the middle of a file and a declined work folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "database/EOD_Master.h"
#include "database/EOD_TitManut.h"
#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "tests/support/Supporto.h"
#include "services/Riepilogo.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "ui/Form1.h"
#include "ui/ucButton.h"
#include "update/Juntamiento.h"

namespace fs = std::filesystem;

namespace {

class Risposte : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string&) override {
    domande.push_back(titolo);
    return si;
  }
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio) override {
    messaggi.push_back(titolo + "|" + testo);
  }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool si = true;
  std::vector<std::string> domande, messaggi;
};

std::string Barra(const std::string& ticker, const std::string& data, const std::string& chiusura) {
  return ticker + ",x," + data + ",1,2,0.5," + chiusura + ",100,0," + chiusura + "," + chiusura;
}

float D(int aaaammgg) { return static_cast<float>(aaaammgg - 19000000); }

class Aggiornamento : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    StatoProgramma& s = Stato();
    s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
    s.TCartella = P("Dati");
    s.CartellaIntra = P("Dati/Intra");
    s.CartellaIntraTXT = P("Dati/IntraTXT");
    s.ProgrammaAggiornato = true;
    ImpostaDomande(&domande);
    CreaFixtureMS(s.TCartella,
                  "cartella Borsa\n"
                  "titolo A\n"
                  "barra 20150102 1 1 1 1 1\n"
                  "titolo B\n"
                  "barra 20150102 1 1 1 1 1\n");
    fs::create_directories(s.CartellaIntra);
    form = std::make_unique<Form1>();
    form->Spunta("MI_CMeta", true);
    form->Spunta("MI_CAscii", false);
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    form.reset();
    SvuotaDatabase();
    CartellaProva::TearDown();
  }
  // The last date of a security of the folder Borsa, as the MASTER on disk says.
  float UltimaData(const std::string& simbolo) {
    SvuotaDatabase();
    EXPECT_TRUE(LeggiTuttiMasters());
    for (int32_t m = 1; m <= NumCartelle(); ++m)
      if (Cartelle()[m].Nome == "Borsa") {
        int32_t e = EOD_RicercaTit(m, simbolo);
        if (e > 0) return Cartelle()[m].Voci.at(e).UltimaData;
      }
    return -1;
  }
  bool NelLog(const std::string& testo) const { return DaWindows1252(Log()).find(testo) != std::string::npos; }
  bool Esiste(const std::string& nome) const { return fs::exists(P(nome)); }
  // Names a program for "-exe=" that leaves the file "avviato" when it runs.
  void ProgrammaAlTermine() {
    ScriviTutto(P("alla fine.sh"), "#!/bin/sh\ntouch '" + P("avviato") + "'\n");
    fs::permissions(P("alla fine.sh"), fs::perms::owner_all);
    Stato().ProgrammaDaAvviare = P("alla fine.sh");
  }
  bool ProgrammaAvviato() const {
    for (int i = 0; i < 100 && !Esiste("avviato"); ++i) Attendi(20);
    return Esiste("avviato");
  }
  // The window shown, as a user has it, and its button pressed with the mouse.
  void MostraFinestra() {
    form->show();
    Stato().Interattivo = true;
  }
  void Premi(ucButton* pulsante) {
    QTest::mouseClick(pulsante->LCaption(), Qt::LeftButton, {}, pulsante->LCaption()->rect().center());
  }

  Risposte domande;
  std::unique_ptr<Form1> form;
};

const std::vector<std::string> kHexENI = {"TITOLO;ENI;ENI SPA;1", "BARRA;20150105;930;12.3;12.5;12.1;12.4;15300"};

}  // namespace

TEST_F(Aggiornamento, FileDiTestoEBinarioApplicatiEdEliminati) {
  ScriviFileAggiornamento(P("20150105M.STT"), {"*/CHECK/*,Borsa", Barra("A", "05/01/2015", "7"), Barra("B", "05/01/2015", "8"), "**"});
  ScriviFileAggiornamento(P("20150106Mstt"), {Barra("A", "06/01/2015", "9")});  // no dot: a text update file too
  ScriviFileHEX(P("20150105m.hex"), kHexENI);
  ScriviTutto(P("20150105mhex"), "zz");  // no ".HEX": no update file, as the pending list says too
  ProgrammaAlTermine();
  form->E_PBAggiorna_Click();
  EXPECT_TRUE(Esiste("20150105mhex"));

  EXPECT_TRUE(ProgrammaAvviato());  // the "-exe=" program, a path with a blank, at the end
  EXPECT_FALSE(Esiste("20150105M.STT"));
  EXPECT_FALSE(Esiste("20150106Mstt"));
  EXPECT_FALSE(Esiste("20150105m.hex"));
  EXPECT_EQ(UltimaData("A"), D(20150106));
  EXPECT_EQ(UltimaData("B"), D(20150105));
  EXPECT_TRUE(fs::exists(P("Dati/Intra/1/MASTER")));
  // Each file named as it is.
  for (const char* riga : {"Inizio processo di aggiornamento....", "Elaborazione file 20150105M.STT - ",
                           "Elaborazione file 20150106Mstt - ", "Elaborazione file 20150105m.hex",
                           "Fine processo di aggiornamento ", " - Tempo impiegato: ", "OK: Aggiornamento completato"})
    EXPECT_TRUE(NelLog(riga)) << riga;
  EXPECT_FALSE(Stato().CicloFallito);
  EXPECT_FALSE(Stato().AggiornamentoInCorso);
  EXPECT_FALSE(Stato().ProcessoInCorso);
  EXPECT_NE(LeggiTutto(P("Programma.ini")).find("LastTime"), std::string::npos);
}

// A text file whose last line has no CR LF is whole and is applied. A binary file whose records
// are damaged is applied up to the damage and then set aside under a name no listing takes, and
// the files after it are applied.
TEST_F(Aggiornamento, FileDanneggiatoMessoDaParteEFileSenzaUltimoFineRigaApplicato) {
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
  const std::string testo = LeggiTutto(P("20150105M.STT"));
  ScriviTutto(P("20150105M.STT"), testo.substr(0, testo.size() - 2));
  ScriviFileAggiornamento(P("20150106M.STT"), {Barra("A", "06/01/2015", "9")});
  ScriviFileHEX(P("20150105M.HEX"), {"TITOLO;ENI;ENI SPA;1", "BARRA;20150105;930;12.3;12.5;12.1;12.4;15300",
                                      "TESTATA;1234;0", "TITOLO;FCA;FIAT;1", "BARRA;20150105;1000;5;5;5;5;10"});
  const std::string binario = LeggiTutto(P("20150105M.HEX"));
  ScriviFileHEX(P("20150106M.HEX"), {"TITOLO;TIT;TITAN;1", "BARRA;20150106;1000;5;5;5;5;10"});
  form->E_PBAggiorna_Click();
  EXPECT_FALSE(Esiste("20150105M.STT"));
  EXPECT_FALSE(Esiste("20150106M.STT"));
  EXPECT_FALSE(Esiste("20150105M.HEX"));
  EXPECT_FALSE(Esiste("20150106M.HEX"));  // applied after the damaged one
  EXPECT_TRUE(LeggiTutto(P("20150105M.HEX.scartato")) == binario);
  EXPECT_EQ(UltimaData("A"), D(20150106));
  EXPECT_TRUE(NelLog("ERRORE: File di aggiornamento non applicabile (marcatore 1234 sconosciuto al byte "));
  EXPECT_TRUE(NelLog("), messo da parte: " + P("20150105M.HEX") + " --> " + P("20150105M.HEX.scartato")));
  // Nobody stopped the run: it ends as one that went wrong, never as stopped or complete.
  EXPECT_TRUE(NelLog("ERRORE: Si è verificato un errore durante l'aggiornamento"));
  EXPECT_FALSE(NelLog("Aggiornamento dati interrotto"));
  EXPECT_FALSE(NelLog("Aggiornamento completato"));
  EXPECT_TRUE(Stato().CicloFallito);
  const std::string ms = LeggiTutto(P("Dati/Intra/1/MASTER"));
  EXPECT_NE(ms.find("ENI"), std::string::npos);  // before the damage
  EXPECT_EQ(ms.find("FCA"), std::string::npos);  // after it
  EXPECT_NE(ms.find("TIT"), std::string::npos);  // the next file
}

TEST_F(Aggiornamento, StopTraUnFileEIlSuccessivo) {
  enum class Quando { PrimaRiga, Caricamento };
  struct Caso {
    const char* nome;
    Quando quando;
    bool chiusura;      // Shift+Esc (end of the program) instead of the stop button
    bool primoApplicato;
  } casi[] = {
      {"pulsante dopo la prima riga", Quando::PrimaRiga, false, true},
      {"Maiusc+Esc dopo la prima riga", Quando::PrimaRiga, true, true},
      {"pulsante mentre si caricano i MASTER", Quando::Caricamento, false, false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(P("Programma.log"));
    fs::remove_all(P("Dati/Borsa"));
    CreaFixtureMS(Stato().TCartella,
                  "cartella Borsa\ntitolo A\nbarra 20150102 1 1 1 1 1\ntitolo B\nbarra 20150102 1 1 1 1 1\n");
    Stato().ChiusuraRichiesta = false;
    form = std::make_unique<Form1>();
    form->Spunta("MI_CMeta", true);
    std::optional<int> uscita;
    form->ImpostaTerminazione([&](int e) { uscita = e; });
    ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7"), Barra("B", "05/01/2015", "8")});
    ScriviFileAggiornamento(P("20150106M.STT"), {Barra("A", "06/01/2015", "9")});
    ScriviFileHEX(P("20150106M.HEX"), kHexENI);
    bool premuto = false;
    ImpostaCedi([&] {
      const bool ora = c.quando == Quando::PrimaRiga ? form->EtichettaFile().rfind("Elaborazione file", 0) == 0
                                                     : Stato().AggiornamentoInCorso;
      if (premuto || !ora) return;
      premuto = true;
      if (c.chiusura)
        form->Form_KeyUp(27, 1);
      else
        form->E_PBAggiorna_Click();  // the stop button
    });
    form->E_PBAggiorna_Click();
    ImpostaCedi(nullptr);
    EXPECT_TRUE(premuto);
    EXPECT_TRUE(NelLog(c.chiusura ? "Chiusura in attesa della fine del file in corso..." : "Stop aggiornamento!"));
    // The file under way is applied whole and deleted; the later ones wait for the next run.
    EXPECT_EQ(Esiste("20150105M.STT"), !c.primoApplicato);
    EXPECT_EQ(UltimaData("B"), D(c.primoApplicato ? 20150105 : 20150102));
    EXPECT_TRUE(Esiste("20150106M.STT"));
    EXPECT_TRUE(Esiste("20150106M.HEX"));
    EXPECT_EQ(UltimaData("A"), D(c.primoApplicato ? 20150105 : 20150102));
    EXPECT_TRUE(NelLog("ERRORE: Aggiornamento dati interrotto"));
    EXPECT_FALSE(Stato().AggiornamentoInCorso);
    EXPECT_FALSE(Stato().StopAggiornamento);
    EXPECT_EQ(uscita.has_value(), c.chiusura);  // the program ends once the run has returned

    // The next run takes up the rest.
    Stato().ChiusuraRichiesta = false;
    form = std::make_unique<Form1>();
    form->Spunta("MI_CMeta", true);
    form->E_PBAggiorna_Click();
    EXPECT_FALSE(Esiste("20150105M.STT"));
    EXPECT_FALSE(Esiste("20150106M.STT"));
    EXPECT_FALSE(Esiste("20150106M.HEX"));
    EXPECT_EQ(UltimaData("A"), D(20150106));
    EXPECT_EQ(UltimaData("B"), D(20150105));
  }
}

TEST_F(Aggiornamento, ErroreNelCaricamentoNonToccaIMaster) {
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
  const std::string master = LeggiTutto(P("Dati/Borsa/MASTER"));
  ImpostaCedi([&] { throw std::runtime_error("guasto"); });  // inside the load of the MASTER files
  ProgrammaAlTermine();
  form->E_PBAggiorna_Click();
  ImpostaCedi(nullptr);
  Attendi(200);
  EXPECT_FALSE(Esiste("avviato"));  // the error path starts no "-exe=" program
  EXPECT_TRUE(NelLog("ERRORE: Si è verificato un errore durante l'aggiornamento"));
  EXPECT_EQ(LeggiTutto(P("Dati/Borsa/MASTER")), master);
  EXPECT_TRUE(Esiste("20150105M.STT"));
  EXPECT_TRUE(Stato().CicloFallito);
}

// A failure in the middle of a file rolls back what the file had changed and keeps it; the run
// stops there, so that no later file is applied before it.
TEST_F(Aggiornamento, ErroreNelFileLoAnnullaELoTiene) {
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7"), Barra("B", "05/01/2015", "8"), Barra("B", "06/01/2015", "8")});
  ScriviFileAggiornamento(P("20150106M.STT"), {Barra("A", "06/01/2015", "9")});
  const std::string master = LeggiTutto(P("Dati/Borsa/MASTER"));
  const auto dati = AlberoFile(P("Dati"));
  int righe = 0;
  ImpostaCedi([&] {
    if (form->EtichettaFile().rfind("Elaborazione file", 0) == 0 && ++righe == 3) throw std::runtime_error("guasto");
  });
  form->E_PBAggiorna_Click();
  ImpostaCedi(nullptr);
  EXPECT_TRUE(Esiste("20150105M.STT"));
  EXPECT_TRUE(Esiste("20150106M.STT"));
  EXPECT_FALSE(Esiste("Programma.giornale"));
  EXPECT_TRUE(NelLog("File di aggiornamento 20150105M.STT non applicato ("));
  EXPECT_TRUE(NelLog("ERRORE: Si è verificato un errore durante l'aggiornamento"));
  EXPECT_EQ(LeggiTutto(P("Dati/Borsa/MASTER")), master);
  EXPECT_TRUE(AlberoFile(P("Dati")) == dati);
  EXPECT_EQ(UltimaData("A"), D(20150102));
  EXPECT_TRUE(Stato().CicloFallito);
  EXPECT_FALSE(Stato().AggiornamentoInCorso);
  EXPECT_FALSE(Stato().ProcessoInCorso);
}

TEST_F(Aggiornamento, ErroreDopoLaFaseIntradayNonRiscriveIMasterIntraday) {
  // An intraday folder that the end-of-day load also reads; the binary file adds ENI to it.
  CreaFixtureMS(Stato().TCartella, "cartella Intra/1\ntitolo VECCHIO lung=32 base=1\nbarra 20150102 0930 1 1 1 1 1\n");
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
  ScriviFileHEX(P("20150105M.HEX"), kHexENI);
  // The cleaning at the end of the run fails: the error path runs after the intraday phase.
  Stato().EliminaTemporanei = true;
  bool guasto = false;
  ImpostaCedi([&] {
    if (!guasto && form->TestoStato() == Stato().TCartella + "/Borsa" && NelLog("Fine processo di aggiornamento ")) {
      guasto = true;
      throw std::runtime_error("guasto");
    }
  });
  form->E_PBAggiorna_Click();
  ImpostaCedi(nullptr);
  ASSERT_TRUE(guasto);
  EXPECT_TRUE(NelLog("in EliminaFileTempo: "));
  EXPECT_TRUE(NelLog("ERRORE: Si è verificato un errore durante l'aggiornamento"));
  EXPECT_TRUE(Stato().CicloFallito);
  EXPECT_FALSE(Esiste("20150105M.HEX"));
  // The intraday MASTER keeps the security the intraday phase added; the end-of-day one was written.
  const TestataMaster intra = DecodificaTestataMaster(LeggiTutto(P("Dati/Intra/1/MASTER")));
  EXPECT_EQ(intra.NumeroVoci, 2);
  EXPECT_EQ(intra.MassimoFile, 2);
  EXPECT_EQ(UltimaData("A"), D(20150105));
}

// Without the cipher key no text file can be read: every one stays, the run names the missing
// value once and does not announce the files as being applied after that; the binary ones are
// applied; the run ends as one that went wrong, not as stopped.
TEST_F(Aggiornamento, SenzaChiaveIFileDiTestoRestanoELaChiaveSiNomina) {
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
  ScriviFileAggiornamento(P("20150106M.STT"), {Barra("A", "06/01/2015", "9")});
  ScriviFileHEX(P("20150105M.HEX"), {"TITOLO;ENI;ENI SPA;1", "BARRA;20150105;930;12.3;12.5;12.1;12.4;15300"});
  Stato().ChiaveCodifica.clear();
  form->E_PBAggiorna_Click();
  EXPECT_TRUE(Esiste("20150105M.STT"));
  EXPECT_TRUE(Esiste("20150106M.STT"));
  EXPECT_FALSE(Esiste("20150105M.HEX"));
  EXPECT_EQ(UltimaData("A"), D(20150102));
  const std::string mancante = "ERRORE: Installazione.ini: manca il valore ChiaveCodifica: nessun file di aggiornamento "
                               "di testo applicato, restano per il prossimo aggiornamento";
  EXPECT_TRUE(NelLog(mancante));
  EXPECT_FALSE(NelLog("Elaborazione file 20150105M.STT"));
  EXPECT_TRUE(NelLog("Elaborazione file 20150105M.HEX"));
  EXPECT_TRUE(NelLog("ERRORE: Si è verificato un errore durante l'aggiornamento"));
  EXPECT_FALSE(NelLog("Aggiornamento dati interrotto"));
  const auto cause = FallimentiRegistrati();
  ASSERT_EQ(cause.size(), 1u);
  EXPECT_EQ(cause[0].causa, CausaFallimento::Installazione);
  EXPECT_EQ(cause[0].dettaglio, "ChiaveCodifica");
}

// A file applied without a line that can never be applied is gone, but the run went wrong: it
// fails, never ends with "Aggiornamento completato", and its status names the files and how many
// lines each was applied without (here the user chose so, confirming the key the line put in
// question). A file held besides adds the error text.
TEST_F(Aggiornamento, UnaRigaTralasciataNonEUnAggiornamentoCompletato) {
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7"), "B,x,05/01/2015,1,2,0.5,8,100,0,8"});
  form->E_PBAggiorna_Click();
  const std::string tralasciate = TestoLingua(163) + "20150105M.STT: 1";
  EXPECT_EQ(form->TestoStato(), tralasciate);
  ASSERT_EQ(domande.domande, std::vector<std::string>{TestoLingua(90)});
  EXPECT_FALSE(Esiste("20150105M.STT"));
  EXPECT_EQ(UltimaData("A"), D(20150105));
  EXPECT_TRUE(NelLog("ERRORE: " + tralasciate));
  EXPECT_FALSE(NelLog("Aggiornamento completato"));
  EXPECT_TRUE(Stato().CicloFallito);
  // The next day with a damaged line too, and a file of damaged lines only, set aside, after it
  // (most lines of the run sound: the key, confirmed, deciphers them).
  ScriviFileAggiornamento(P("20150106M.STT"), {Barra("A", "06/01/2015", "7"), "B,x,06/01/2015,1,2,0.5,8,100,0,8",
                                               Barra("A", "07/01/2015", "7"), Barra("A", "08/01/2015", "7")});
  ScriviFileAggiornamento(P("20150107M.STT"), {"B,x,07/01/2015,1,2,0.5,8,100,0,8"});
  form->E_PBAggiorna_Click();
  EXPECT_EQ(form->TestoStato(), TestoLingua(13) + " - " + TestoLingua(163) + "20150106M.STT: 1");
  EXPECT_TRUE(Esiste("20150107M.STT.scartato"));
}

// The notice on the key's letters not yet proven, in the window: pressing "Aggiornamento manuale"
// with files whose bars reach letters no file proves shows it once per key in a box titled
// "Chiave di codifica" and leaves it in the status bar, in the window's language; the next run with
// the same key says nothing more. Each language meets a key of its own.
TEST_F(Aggiornamento, LAvvisoSullaChiaveSiVedeNellaFinestraUnaVoltaPerChiave) {
  MostraFinestra();
  const std::string base = Stato().ChiaveCodifica;
  const struct {
    const char* voce;
    int lingua;
  } lingue[] = {{"ML_Italiano", 1}, {"ML_Inglese", 2}, {"ML_Francese", 4}, {"ML_Spagnolo", 3}};
  int giorno = 5;
  for (const auto& [voce, lingua] : lingue) {
    SCOPED_TRACE(voce);
    form->Voce(voce)->trigger();
    ASSERT_EQ(Stato().LinguaCorrente, lingua);
    // A key of its own: the letters rotated.
    Stato().ChiaveCodifica = base.substr(static_cast<size_t>(lingua)) + base.substr(0, static_cast<size_t>(lingua));
    for (int corsa = 0; corsa < 2; ++corsa, ++giorno) {
      SCOPED_TRACE(corsa == 0 ? "first run" : "second run");
      const std::string gg = (giorno < 10 ? "0" : "") + std::to_string(giorno), data = gg + "/01/2015";
      ScriviFileAggiornamento(P("201501" + gg + "M.STT"), {Barra("A", data, "7"), Barra("B", data, "8")});
      domande.messaggi.clear();
      Premi(form->ucAggiornamentoManuale);
      EXPECT_FALSE(Esiste("201501" + gg + "M.STT"));
      if (corsa == 1) {
        EXPECT_TRUE(domande.messaggi.empty()) << domande.messaggi.front();
        EXPECT_EQ(form->TestoStato(), "");
        continue;
      }
      ASSERT_EQ(domande.messaggi.size(), 1u);
      const std::string titolo = TestoLinguaIn(90, lingua) + "|";
      ASSERT_EQ(domande.messaggi[0].rfind(titolo, 0), 0u) << domande.messaggi[0];
      const std::string avviso = domande.messaggi[0].substr(titolo.size());
      EXPECT_EQ(avviso.rfind(TestoLinguaIn(161, lingua), 0), 0u) << avviso;
      EXPECT_TRUE(avviso.ends_with(TestoLinguaIn(162, lingua))) << avviso;
      EXPECT_EQ(form->TestoStato(), avviso);
      EXPECT_TRUE(NelLog(avviso));
    }
  }
}

// The notice's box with the program's own boxes: it does not wait for its OK. Pressing
// "Aggiornamento manuale" ends the run (the files applied, the notice in the status bar) while the
// box stays in view over the window, in the window's language, until the user presses its OK; a
// cycle that an updater watches in the window is not held by it. A box that waited would be found
// waiting by a timer and closed.
TEST_F(Aggiornamento, LAvvisoSullaChiaveNonAttendeIlSuoOK) {
  DomandeQt boxVeri([] { return Stato().LinguaCorrente; });
  ImpostaDomande(&boxVeri);
  struct Ripristina {
    IDomande* d;
    ~Ripristina() { ImpostaDomande(d); }
  } ripristina{&domande};
  MostraFinestra();
  const struct {
    const char* voce;
    int lingua;
    const char* ok;
  } lingue[] = {{"ML_Italiano", 1, "OK"}, {"ML_Inglese", 2, "OK"}, {"ML_Spagnolo", 3, "Aceptar"}};
  const std::string base = Stato().ChiaveCodifica;
  int giorno = 5;
  for (const auto& [voce, lingua, ok] : lingue) {
    SCOPED_TRACE(voce);
    form->Voce(voce)->trigger();
    Stato().ChiaveCodifica = base.substr(static_cast<size_t>(lingua)) + base.substr(0, static_cast<size_t>(lingua));
    const std::string gg = "0" + std::to_string(giorno++), data = gg + "/01/2015";
    ScriviFileAggiornamento(P("201501" + gg + "M.STT"), {Barra("A", data, "7"), Barra("B", data, "8")});
    // A box the run waits for is found by the guard, noted and closed.
    std::string attesa;
    QTimer guardia;
    QObject::connect(&guardia, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        attesa += box->text().toStdString();
        box->done(QMessageBox::Ok);
      }
    });
    guardia.start(200);
    Premi(form->ucAggiornamentoManuale);
    guardia.stop();
    EXPECT_EQ(attesa, "") << "the run waited for a box";
    EXPECT_FALSE(Esiste("201501" + gg + "M.STT"));
    QApplication::processEvents();
    std::vector<QMessageBox*> aperti;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) aperti.push_back(box);
    ASSERT_EQ(aperti.size(), 1u);
    QMessageBox* box = aperti[0];
    EXPECT_EQ(box->windowTitle().toStdString(), TestoLinguaIn(90, lingua));
    EXPECT_EQ(box->text().toStdString().rfind(TestoLinguaIn(161, lingua), 0), 0u) << box->text().toStdString();
    EXPECT_EQ(box->text().toStdString(), form->TestoStato());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text().toStdString(), ok);
    EXPECT_EQ(box->parentWidget(), form.get());
    QPointer<QMessageBox> guardato(box);
    box->buttons()[0]->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guardato.isNull());
  }
}

// Several text files held for one cause (the key not confirmed, No to the question): one error
// box, which names how many, each file its error line in the log, and the run's summary counts
// the cause once, naming the line.
TEST_F(Aggiornamento, FileTrattenutiPerUnaCausaUnSoloErrore) {
  MostraFinestra();
  ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7"), Barra("B", "05/01/2015", "8")});
  ScriviFileAggiornamento(P("20150106M.STT"), {Barra("A", "06/01/2015", "7"), "B,x,06/01/2015,1,2,0.5,8,100,0,8"});
  ScriviFileAggiornamento(P("20150107M.STT"), {Barra("A", "07/01/2015", "7"), Barra("B", "07/01/2015", "8")});
  domande.si = false;
  Premi(form->ucAggiornamentoManuale);
  EXPECT_EQ(domande.domande, std::vector<std::string>{TestoLingua(90)});
  for (const char* nome : {"20150105M.STT", "20150106M.STT", "20150107M.STT"}) {
    EXPECT_TRUE(Esiste(nome)) << nome;
    EXPECT_TRUE(NelLog("ERRORE: Il file di aggiornamento " + P(nome) + " non è stato applicato")) << nome;
  }
  ASSERT_EQ(domande.messaggi.size(), 1u) << testing::PrintToString(domande.messaggi);
  EXPECT_EQ(domande.messaggi[0].rfind(TestoLingua(62) + "|Nessuno dei 3 file di aggiornamento di testo", 0), 0u)
      << domande.messaggi[0];
  const std::vector<std::string> riepilogo = RigheRiepilogoFallimenti("Programma", "Programma.log", 1);
  ASSERT_EQ(riepilogo.size(), 2u) << testing::PrintToString(riepilogo);
  EXPECT_NE(riepilogo[1].find("(20150106M.STT, riga 2)"), std::string::npos) << riepilogo[1];
  EXPECT_EQ(riepilogo[1].find("volte"), std::string::npos) << riepilogo[1];
  EXPECT_EQ(riepilogo[1].find("un'altra volta"), std::string::npos) << riepilogo[1];
}

TEST_F(Aggiornamento, CartellaRifiutataONienteDaFare) {
  struct Caso {
    const char* nome;
    bool cartellaLavoro, programmaAggiornato, file;
    const char* atteso;
    bool fallito;
    bool ultimo;  // the time of the last update run recorded: the run began
  } casi[] = {
      // A work folder that is gone: refused before the run begins, its file kept.
      {"cartella di lavoro assente", false, true, true, "non esiste (è su un disco non montato?)", true, false},
      {"programma non aggiornato", true, false, true, "", true, false},
      {"niente da importare", true, true, false, "ERRORE: Nessun file da importare.", false, true},
  };
  for (const Caso& c : casi) {
    fs::remove(P("Programma.log"));
    fs::remove(P("20150105M.STT"));
    Stato().CicloFallito = false;
    Stato().ProgrammaAggiornato = c.programmaAggiornato;
    Stato().TCartella = c.cartellaLavoro ? P("Dati") : P("Manca");
    domande.si = false;
    if (c.file) ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
    form->E_PBAggiorna_Click();
    if (*c.atteso) {
      EXPECT_TRUE(NelLog(c.atteso)) << c.nome;
    }
    EXPECT_FALSE(NelLog("Aggiornamento completato")) << c.nome;
    EXPECT_EQ(Esiste("20150105M.STT"), c.file) << c.nome;
    EXPECT_FALSE(Esiste("Manca")) << c.nome;
    EXPECT_EQ(Stato().CicloFallito, c.fallito) << c.nome;
    EXPECT_EQ(NelLog("LastTime") || LeggiTutto(P("Programma.ini")).find("LastTime") != std::string::npos, c.ultimo)
        << c.nome;
    fs::remove(P("Programma.ini"));
  }
}

// An intraday folder that is not there and cannot be made fails its binary files with the folder
// and the cause that stopped it, never as a work folder to set: the work folder is there.
TEST_F(Aggiornamento, LaCartellaIntradayCheNonSiCreaSiNominaConLaCausa) {
  struct Caso {
    const char* cosa;
    std::string intra;      // CartellaIntra
    std::string ostacolo;   // a plain file in the way
    bool si;                // the answer to the question of its creation
    std::string dettaglio;  // what the summary's detail holds
  } casi[] = {
      {"a file where the folder belongs", P("Dati/Intra"), P("Dati/Intra"), true, P("Dati/Intra")},
      {"a file where a parent belongs", P("Dati/Blocco/Intra"), P("Dati/Blocco"), true, P("Dati/Blocco")},
      {"creation declined", P("Dati/Intra"), "", false, P("Dati/Intra")},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    AzzeraFallimenti();
    Stato().CicloFallito = false;
    fs::remove(P("Programma.log"));
    fs::remove_all(P("Dati/Intra"));
    fs::remove_all(P("Dati/Blocco"));
    if (!c.ostacolo.empty()) ScriviTutto(c.ostacolo, "x");
    Stato().CartellaIntra = c.intra;
    domande.si = c.si;
    ScriviFileHEX(P("20150105M.HEX"), kHexENI);
    form->E_PBAggiorna_Click();
    EXPECT_TRUE(Esiste("20150105M.HEX"));
    EXPECT_TRUE(Stato().CicloFallito);
    const auto cause = FallimentiRegistrati();
    ASSERT_EQ(cause.size(), 1u);
    EXPECT_EQ(cause[0].causa, CausaFallimento::CartellaIntraday);
    EXPECT_NE(cause[0].dettaglio.find(c.dettaglio), std::string::npos) << cause[0].dettaglio;
    EXPECT_FALSE(NelLog("RAvaduvad"));
  }
  // The summary says so, and names no work folder to set.
  std::string testo;
  for (const std::string& r : RigheRiepilogoFallimenti("Programma", "Programma.log", 1)) testo += r + "\n";
  EXPECT_NE(testo.find("cartella intraday"), std::string::npos) << testo;
  EXPECT_EQ(testo.find("RAvaduvad"), std::string::npos) << testo;
}

// A "-exe=" program that cannot be started fails the run, whether files were applied or there was
// nothing to do; the summary names the program.
TEST_F(Aggiornamento, UnProgrammaFinaleCheNonParteFallisceLaCorsa) {
  for (bool file : {true, false}) {
    SCOPED_TRACE(file ? "after a file" : "nothing to do");
    AzzeraFallimenti();
    Stato().CicloFallito = false;
    const std::string programma = P("manca/programma finale");
    Stato().ProgrammaDaAvviare = programma;
    if (file) ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
    form->E_PBAggiorna_Click();
    EXPECT_TRUE(Stato().CicloFallito);
    const auto cause = FallimentiRegistrati();
    ASSERT_EQ(cause.size(), 1u);
    EXPECT_EQ(cause[0].causa, CausaFallimento::ProgrammaFinale);
    EXPECT_EQ(cause[0].dettaglio.rfind(programma + ": ", 0), 0u) << cause[0].dettaglio;
  }
  // One that starts fails nothing.
  AzzeraFallimenti();
  Stato().CicloFallito = false;
  ProgrammaAlTermine();
  form->E_PBAggiorna_Click();
  EXPECT_TRUE(ProgrammaAvviato());
  EXPECT_TRUE(FallimentiRegistrati().empty());
}

// The "-exe=" program starts only after a run in which nothing failed, whatever went wrong and
// wherever: the files applied, or nothing to apply, and nothing failed before. A run that a file
// it could not apply stopped ends without the end sound either; the others play it.
TEST_F(Aggiornamento, IlProgrammaFinaleSoloDopoUnaCorsaRiuscita) {
  // A player on PATH that leaves the file "suonato", and the end sound beside the program.
  ScriviTutto(P("bin/paplay"), "#!/bin/sh\ntouch '" + P("suonato") + "'\n");
  fs::permissions(P("bin/paplay"), fs::perms::owner_all);
  ScriviTutto(P("fine.wav"), "RIFF");
  const std::string percorso = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (P("bin") + ":" + percorso).c_str(), 1);
  struct Caso {
    const char* cosa;
    std::function<void()> prepara;
    bool suono, programma;
  } casi[] = {
      {"every file applied", [&] { ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")}); },
       true, true},
      {"nothing to apply", [] {}, true, true},
      {"a file that could not be applied stops the run",
       [&] {
         ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7"), Barra("B", "05/01/2015", "8"),
                                                      Barra("B", "06/01/2015", "8")});
         auto righe = std::make_shared<int>(0);
         ImpostaCedi([&, righe] {
           if (form->EtichettaFile().rfind("Elaborazione file", 0) == 0 && ++*righe == 3)
             throw std::runtime_error("guasto");
         });
       },
       false, false},
      {"a damaged file set aside",
       [&] { ScriviFileHEX(P("20150105M.HEX"), {"TITOLO;ENI;ENI SPA;1", "TESTATA;1234;0"}); }, true, false},
      {"a file applied without a line that can never be applied",
       [&] {
         ScriviFileAggiornamento(P("20150105M.STT"),
                                 {Barra("A", "05/01/2015", "7"), "B,x,05/01/2015,1,2,0.5,8,100,0,8"});
       },
       true, false},
      {"a text file held without the cipher key",
       [&] {
         ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
         Stato().ChiaveCodifica.clear();
       },
       true, false},
      {"the outdated program declined",
       [&] {
         ScriviFileAggiornamento(P("20150105M.STT"), {Barra("A", "05/01/2015", "7")});
         Stato().ProgrammaAggiornato = false;
         domande.si = false;
       },
       true, false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    for (const char* f : {"avviato", "suonato", "Programma.log", "20150105M.STT", "20150105M.HEX"}) fs::remove(P(f));
    for (const auto& v : fs::directory_iterator(cartella_))
      if (v.path().extension() == ".scartato") fs::remove(v.path());
    AzzeraFallimenti();
    StatoProgramma& s = Stato();
    s.CicloFallito = false;
    s.ProgrammaAggiornato = true;
    s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
    domande.si = true;
    ProgrammaAlTermine();
    c.prepara();
    // "Aggiornamento manuale" pressed (a failed download before the update run, in the same
    // cycle, is CicloDownload.IlProgrammaFinaleNonParteDopoUnDownloadFallito).
    emit form->ucAggiornamentoManuale->Click();
    ImpostaCedi(nullptr);
    EXPECT_EQ(Stato().CicloFallito, !c.programma);
    // Both are started detached: what should come is waited for, what should not is given time.
    for (int i = 0; i < 100 && !((Esiste("avviato") || !c.programma) && (Esiste("suonato") || !c.suono)); ++i)
      Attendi(20);
    if (!c.programma || !c.suono) Attendi(300);
    EXPECT_EQ(Esiste("avviato"), c.programma);
    EXPECT_EQ(Esiste("suonato"), c.suono);
    EXPECT_EQ(NelLog("Programma " + P("alla fine.sh") + " non avviato: l'esecuzione non è riuscita, i dati non sono "
                     "aggiornati per intero"),
              !c.programma);
  }
  setenv("PATH", percorso.c_str(), 1);
}

// Twenty-five days of one module, a CTICK on the third day and, on the thirteenth, a SPLIT at the
// day before: merged ([GEN] Junta=1) they give, byte for byte, the database that the days applied
// one by one give; so they do after a merge cut short between its rename and its deletions, with
// the merge on or off. A source that cannot be deleted applies nothing until it is gone.
TEST_F(Aggiornamento, FileUnitiEFileUnoAUnoDannoLoStessoDatabase) {
  const int giorni = 25;
  auto giorno = [](int g, bool chiave) {
    const std::chrono::year_month_day d{std::chrono::sys_days{std::chrono::year{2015} / 1 / 5} + std::chrono::days{g}};
    char b[16];
    const unsigned a = static_cast<unsigned>(static_cast<int>(d.year())), m = static_cast<unsigned>(d.month()),
                   gg = static_cast<unsigned>(d.day());
    if (chiave) std::snprintf(b, sizeof b, "%04u%02u%02uA", a, m, gg);
    else std::snprintf(b, sizeof b, "%02u/%02u/%04u", gg, m, a);
    return std::string(b);
  };
  auto righe = [&](int g) {
    std::vector<std::string> r;
    if (g == 2) r.push_back("*/CTICK/*B,C");
    if (g == 12) r.push_back("*/SPLIT/*A,D," + giorno(11, false) + ",0.5,10.5,");
    r.push_back(Barra("A", giorno(g, false), std::to_string(10 + g)));
    r.push_back(Barra(g < 2 ? "B" : "C", giorno(g, false), std::to_string(50 + g)));
    return r;
  };
  auto scrivi = [&](int da) {
    for (int g = da; g < giorni; ++g) ScriviFileAggiornamento(P(giorno(g, true) + ".STT"), righe(g));
  };
  auto daCapo = [&](int junta) {
    SvuotaDatabase();
    fs::remove_all(P("Dati/Borsa"));
    CreaFixtureMS(Stato().TCartella, "cartella Borsa\ntitolo A\nbarra 20150102 1 1 1 1 1\ntitolo B\nbarra 20150102 1 1 1 1 1\n");
    ScriviValoreINI(Stato().NomeIni, "GEN", "Junta", std::to_string(junta));
    Stato().CicloFallito = false;
    form.reset();  // the old window would unhook the new one
    form = std::make_unique<Form1>();
    form->Spunta("MI_CMeta", true);
  };
  auto inAttesa = [&] {
    int n = 0;
    for (const auto& v : fs::directory_iterator(cartella_)) n += v.path().extension() == ".STT";
    return n;
  };

  daCapo(0);
  scrivi(0);
  form->E_PBAggiorna_Click();
  ASSERT_EQ(inAttesa(), 0);
  const auto riferimento = AlberoFile(P("Dati"));
  ASSERT_FALSE(Stato().CicloFallito);
  // The commands did their work: C holds every day from the third on, A was adjusted up to the
  // twelfth day.
  EXPECT_EQ(UltimaData("B"), -1);
  EXPECT_EQ(UltimaData("C"), D(20150129));
  EXPECT_EQ(EOD_TIT_RicercaClose(1, EOD_RicercaTit(1, "A"), D(20150116)), 10.5f);
  EXPECT_EQ(EOD_TIT_RicercaClose(1, EOD_RicercaTit(1, "C"), D(20150107)), 52.0f);
  EXPECT_EQ(EOD_TIT_RicercaClose(1, EOD_RicercaTit(1, "C"), D(20150105)), 50.0f);

  enum class Modo { Uniti, TagliataConJunta, TagliataSenzaJunta, SorgenteBloccata };
  for (Modo modo : {Modo::Uniti, Modo::TagliataConJunta, Modo::TagliataSenzaJunta, Modo::SorgenteBloccata}) {
    SCOPED_TRACE(static_cast<int>(modo));
    daCapo(modo == Modo::TagliataSenzaJunta ? 0 : 1);
    scrivi(0);
    if (modo == Modo::TagliataConJunta || modo == Modo::TagliataSenzaJunta) {
      ASSERT_TRUE(Juntamiento());
      ASSERT_EQ(inAttesa(), 1);
      scrivi(1);  // the sources back, as a merge cut short after its rename leaves them
    }
    if (modo == Modo::SorgenteBloccata) {
      const std::string bloccata = P(giorno(5, true) + ".STT");
      ImpostaCedi([&] {
        if (form->TestoStato().rfind("Scrittura", 0) != 0 || fs::is_directory(bloccata)) return;
        fs::remove(bloccata);
        ScriviTutto(bloccata + "/pieno", "x");
      });
      const auto prima = AlberoFile(P("Dati"));
      form->E_PBAggiorna_Click();
      ImpostaCedi(nullptr);
      EXPECT_EQ(AlberoFile(P("Dati")) == prima, true) << "nothing applied";
      EXPECT_TRUE(Stato().CicloFallito);
      EXPECT_TRUE(NelLog("nessun file di testo applicato"));
      EXPECT_TRUE(NelLog("ERRORE: Si è verificato un errore durante l'aggiornamento"));
      fs::remove_all(bloccata);
      Stato().CicloFallito = false;
    }
    form->E_PBAggiorna_Click();
    EXPECT_EQ(inAttesa(), 0);
    EXPECT_FALSE(Stato().CicloFallito);
    EXPECT_EQ(AlberoFile(P("Dati")) == riferimento, true);
  }
}
