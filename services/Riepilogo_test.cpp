#include "services/Riepilogo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "services/Stato.h"
#include "services/mErrori.h"

namespace {

struct Pulito : ::testing::Test {
  void SetUp() override {
    AzzeraFallimenti();
    Stato().CicloFallito = false;
  }
  void TearDown() override { SetUp(); }
};

using RiepilogoFallimenti = Pulito;

TEST_F(RiepilogoFallimenti, UnaRigaPerCausaNellOrdineInCuiVengono) {
  EXPECT_TRUE(RigheRiepilogoFallimenti("Programma", "/p/Programma.log", 1).empty());
  SegnalaFallimento(CausaFallimento::NessunServer);
  SegnalaFallimento(CausaFallimento::FileScartato, "A.STT");
  SegnalaFallimento(CausaFallimento::NessunServer, "altro");
  SegnalaFallimento(CausaFallimento::FileScartato, "B.STT");
  SegnalaFallimento(CausaFallimento::FileScartato, "C.STT");
  EXPECT_TRUE(Stato().CicloFallito);
  auto righe = RigheRiepilogoFallimenti("Programma", "/p/Programma.log", 1);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[0], "Programma: esecuzione non riuscita (dettagli in /p/Programma.log):");
  EXPECT_EQ(righe[1].rfind("- nessun server dei dati ha risposto (altro) e un'altra volta: controllare la rete", 0), 0u)
      << righe[1];
  EXPECT_EQ(righe[2].rfind("- file di aggiornamento non applicabile, messo da parte (A.STT) e altre 2 volte: ", 0), 0u)
      << righe[2];
}

// An archive that failed is named with its module, each module once: two modules refusing the
// password are two names, not one name "and once more"; the same archive again is counted.
TEST_F(RiepilogoFallimenti, GliArchiviSiNominanoConIlLoroModulo) {
  SegnalaFallimento(CausaFallimento::PasswordArchivio, "EOD: 20261219A.zip");
  SegnalaFallimento(CausaFallimento::PasswordArchivio, "INT: 20261219A.zip");
  SegnalaFallimento(CausaFallimento::ArchivioNonRicevuto, "EOD: 20261220A.zip");
  SegnalaFallimento(CausaFallimento::ArchivioNonRicevuto, "EOD: 20261220A.zip");
  auto righe = RigheRiepilogoFallimenti("Programma", "x.log", 1);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[1], "- la password degli archivi è errata (EOD: 20261219A.zip, INT: 20261219A.zip): controllare "
                      "CodiceUtente in Installazione.ini.");
  EXPECT_EQ(righe[2].rfind("- archivio non ricevuto per intero o non estratto (EOD: 20261220A.zip) e un'altra volta: ",
                           0),
            0u)
      << righe[2];
}

// An archive refused for want of disk space is named as such, with what it needs, what is free
// and what may be removed, in the program's language; archives of several modules are named each
// once each, and the first shortage measured is told.
TEST_F(RiepilogoFallimenti, LoSpazioMancanteSiDiceConLeSueCifre) {
  SpazioMancante s;
  s.cartella = "/prog";
  s.servono = 70ull << 20;
  s.liberi = 12ull << 20;
  s.cartellaProgramma = "/prog";
  s.rimovibili = {"Programma.old"};
  s.liberabili = 52ull << 20;
  SegnalaSpazioMancante("EOD: 20261220A.zip", s);
  SpazioMancante altro = s;
  altro.liberi = 1;
  SegnalaSpazioMancante("INT: 20261220A.zip", altro);
  SegnalaSpazioMancante("EOD: 20261220A.zip", altro);
  SegnalaFallimento(CausaFallimento::ArchivioNonRicevuto, "EOD: 20261221A.zip");
  EXPECT_TRUE(Stato().CicloFallito);
  auto righe = RigheRiepilogoFallimenti("Programma", "x.log", 1);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[1], "- il disco è pieno (EOD: 20261220A.zip, INT: 20261220A.zip): servono 70 MB in /prog e ne "
                      "restano liberi 12 MB; si possono togliere da /prog Programma.old (52 MB), lasciati dagli "
                      "aggiornamenti del programma; liberare spazio: la prossima esecuzione riprende da dove questa "
                      "si è fermata.");
  EXPECT_EQ(righe[2], "- archivio non ricevuto per intero o non estratto (EOD: 20261221A.zip): la prossima esecuzione "
                      "lo riprova con i successivi.");
  righe = RigheRiepilogoFallimenti("Programma", "x.log", 2);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[1].rfind("- the disk is full (EOD: 20261220A.zip, INT: 20261220A.zip): 70 MB are needed in /prog "
                           "and 12 MB are free; Programma.old (52 MB), left by the program's updates, may be removed "
                           "from /prog; free some space: ",
                           0),
            0u)
      << righe[1];
}

// An archive refused before anything was written, for want of the room to be left free for the
// data update, is no full disk: the line says that the space is short and how much of what is
// needed is that room, in each language. A write that found the disk full stays "il disco è
// pieno".
TEST_F(RiepilogoFallimenti, UnArchivioRifiutatoPerLaRiservaNonEUnDiscoPieno) {
  SpazioMancante s;
  s.cartella = "/prog";
  s.servono = (64ull << 20) + 5000;
  s.riserva = 64ull << 20;
  s.liberi = 63ull << 20;
  s.rifiutato = true;
  SegnalaSpazioMancante("EOD: 20261220A.zip", s);
  const struct {
    int lingua;
    const char* riga;
  } casi[] = {
      {1, "- spazio su disco insufficiente (EOD: 20261220A.zip): servono 64 MB in /prog, compresi 64 MB da lasciare "
          "liberi per l'aggiornamento dei dati, e ne restano liberi 63 MB; liberare spazio: la prossima esecuzione "
          "riprende da dove questa si è fermata."},
      {2, "- not enough disk space (EOD: 20261220A.zip): 64 MB are needed in /prog, 64 MB of them to be left free "
          "for the data update, and 63 MB are free; free some space: the next run goes on from where this one "
          "stopped."},
      {4, "- espace disque insuffisant (EOD: 20261220A.zip): il faut 64 MB dans /prog, dont 64 MB à laisser libres "
          "pour la mise à jour des données, et il en reste 63 MB de libres; libérer de l'espace: la prochaine "
          "exécution reprend là où celle-ci s'est arrêtée."},
  };
  for (const auto& c : casi) {
    const auto righe = RigheRiepilogoFallimenti("Programma", "x.log", c.lingua);
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[1], c.riga) << c.lingua;
  }
  AzzeraFallimenti();
  s.rifiutato = false;
  SegnalaSpazioMancante("EOD: 20261220A.zip", s);
  EXPECT_EQ(RigheRiepilogoFallimenti("Programma", "x.log", 1)[1].rfind("- il disco è pieno (EOD: 20261220A.zip): ", 0),
            0u);
}

// A full disk that a failed write names by a path is measured on the disk of the nearest folder
// of that path that exists, as the program folder's is; a text that names no path is told
// without figures.
TEST_F(RiepilogoFallimenti, UnDiscoPienoNominatoDaUnPercorsoSiMisura) {
  const std::string cartella = ::testing::TempDir();
  for (const std::string& dettaglio :
       {"No space left on device: " + cartella + "manca/AZIONI/F1.DAT",
        "No space left on device (" + cartella + "manca/20240102A.STT)"}) {
    SCOPED_TRACE(dettaglio);
    AzzeraFallimenti();
    EXPECT_TRUE(SegnalaFallimentoDelDisco(ENOSPC, dettaglio));
    const auto f = FallimentiRegistrati();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].causa, CausaFallimento::SpazioDisco);
    EXPECT_EQ(f[0].dettaglio, dettaglio);
    ASSERT_TRUE(f[0].spazio.has_value());
    EXPECT_EQ(f[0].spazio->cartella + "/", cartella.back() == '/' ? cartella : cartella + "/");
    EXPECT_GT(f[0].spazio->liberi, 0u);
    EXPECT_FALSE(f[0].spazio->rifiutato);
  }
  AzzeraFallimenti();
  EXPECT_TRUE(SegnalaFallimentoDelDisco(ENOSPC, "No space left on device (20240102A.STT)"));
  ASSERT_EQ(FallimentiRegistrati().size(), 1u);
  EXPECT_FALSE(FallimentiRegistrati()[0].spazio.has_value());
}

TEST_F(RiepilogoFallimenti, LaLinguaDelProgramma) {
  SegnalaFallimento(CausaFallimento::SecondaIstanza);
  struct Caso {
    int lingua;
    const char* testa;
  } casi[] = {{1, "Programma: esecuzione non riuscita"},
              {2, "Programma: the run failed"},
              {3, "Programma: esecuzione non riuscita"},
              {4, "Programma: l'exécution a échoué"}};
  for (const Caso& c : casi) {
    auto righe = RigheRiepilogoFallimenti("Programma", "x.log", c.lingua);
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0].rfind(c.testa, 0), 0u) << c.lingua;
  }
}

TEST_F(RiepilogoFallimenti, UnFallimentoSenzaCausaDiceDiGuardareIlLog) {
  Stato().CicloFallito = true;
  auto righe = RigheRiepilogoFallimenti("Programma", "x.log", 2);
  ASSERT_EQ(righe.size(), 2u);
  EXPECT_EQ(righe[1], "- a step of the run failed: the log says which.");
}

// The error being handled becomes the cause Altro, named by the procedure, and its log line.
TEST_F(RiepilogoFallimenti, UnErroreGestitoEUnaCausa) {
  try {
    Solleva(75, "UnzippaFile", "Errore di accesso al percorso/file: /p/A.zip");
  } catch (...) {
    SegnalaFallimentoPerErrore("DownloadCicloHTTP");
  }
  EXPECT_TRUE(Stato().CicloFallito);
  auto f = FallimentiRegistrati();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].causa, CausaFallimento::Altro);
  EXPECT_EQ(f[0].dettaglio, "DownloadCicloHTTP: Errore di accesso al percorso/file: /p/A.zip");
}

// The settings file the lines name is the program's own, <program>.ini.
TEST_F(RiepilogoFallimenti, IlFileDelleImpostazioniHaIlNomeDelProgramma) {
  SegnalaFallimento(CausaFallimento::Impostazioni, "[GEN] Lingua=due");
  SegnalaFallimento(CausaFallimento::CartellaLavoro);
  auto righe = RigheRiepilogoFallimenti("QorCarica", "/p/QorCarica.log", 1);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[1].rfind("- un valore di QorCarica.ini non è valido ([GEN] Lingua=due): ", 0), 0u) << righe[1];
  EXPECT_NE(righe[2].find("[GEN] RAvaduvad in QorCarica.ini"), std::string::npos) << righe[2];
  EXPECT_EQ(righe[2].find("Programma.ini"), std::string::npos);
}

}  // namespace
