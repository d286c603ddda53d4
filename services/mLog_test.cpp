#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

class LogProva : public CartellaProva {};

TEST_F(LogProva, RigheEsatteInWindows1252) {
  ScriviLog("Start program at è");
  ScriviLog("");
  ScriviDebug("nascosta");
  Stato().DebugAttivo = true;
  ScriviDebug("vista");
  EXPECT_EQ(Log(), "Start program at \xe8\r\n\r\n## vista\r\n");
}

TEST_F(LogProva, LimiteDiDimensione) {
  for (uint64_t dimensione : {80000000ull, 80000001ull}) {
    { std::ofstream f(P("Programma.log"), std::ios::binary | std::ios::trunc); }
    fs::resize_file(P("Programma.log"), dimensione);
    ControllaFileLog();
    EXPECT_EQ(fs::exists(P("Programma.log")), dimensione == 80000000ull) << dimensione;
  }
}

TEST_F(LogProva, LogNonScrivibileIgnorato) {
  fs::create_directories(P("Programma.log"));  // a folder in the way of the log
  ScriviLog("persa");
  SUCCEED();
}

TEST_F(LogProva, CodiceUtenteMascherato) {
  Stato().CodiceUtente = "AB12345";
  ScriviLog("http://x/dirfiles.php?cod=AB12345&x=1");
  EXPECT_EQ(Log(), "http://x/dirfiles.php?cod=*******&x=1\r\n");
}

TEST_F(LogProva, ManutenzioniFileEFinestra) {
  FinestraRegistrata f;
  ImpostaFinestra(&f);
  ScriviTutto(P("Manutenzioni.txt"), "prima\r\n");
  ::chmod(P("Manutenzioni.txt").c_str(), 0444);
  ScriviManutenzione("seconda");
  EXPECT_EQ(LeggiTutto(P("Manutenzioni.txt")), "prima\r\nseconda\r\n");
  EXPECT_EQ(f.manutenzioni, std::vector<std::string>{"seconda"});
  {
    // Gathered: in the window at once, in the report by one write when the gathering ends.
    RaccoltaManutenzioni raccolta;
    ScriviManutenzione("terza");
    {
      RaccoltaManutenzioni annidata;
      ScriviManutenzione("quarta");
    }
    EXPECT_EQ(f.manutenzioni, (std::vector<std::string>{"seconda", "terza", "quarta"}));
    EXPECT_EQ(LeggiTutto(P("Manutenzioni.txt")), "prima\r\nseconda\r\n");
  }
  EXPECT_EQ(LeggiTutto(P("Manutenzioni.txt")), "prima\r\nseconda\r\nterza\r\nquarta\r\n");
  VisualizzaManutenzioni();
  EXPECT_EQ(f.chiamate.back(), "MostraReportManutenzioni");
  EliminaManutenzioni();
  EXPECT_FALSE(fs::exists(P("Manutenzioni.txt")));
  VisualizzaManutenzioni();
  EXPECT_EQ(RigheLog().back(), "ERRORE: " + TestoLingua(58) + "Manutenzioni.txt");
}

class ErroriProva : public CartellaProva {};

TEST_F(ErroriProva, RigheDelGestore) {
  std::vector<std::string> oggetti, corpi;
  ImpostaReporterErrori([&](std::string& o, std::string& c) {
    c += "\rv1.0";
    oggetti.push_back(o);
    corpi.push_back(c);
  });
  GestioneErrore("Nessuno");  // nothing pending
  EXPECT_EQ(Log(), "");
  try {
    Solleva(8766, "EOD_TIT_Aggiungi", "Impossibile aggiungere il titolo X");
  } catch (...) {
    GestioneErrore("ElaboraINSER");
  }
  try {
    Solleva(53, "Programma", "File not found");
  } catch (...) {
    GestioneErrore("P");
  }
  try {
    Solleva(5, "", "Invalid procedure call or argument");
  } catch (...) {
    EXPECT_TRUE(ControllaErrore(""));
  }
  EXPECT_FALSE(ControllaErrore("x"));
  auto righe = RigheLog();
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[0],
            "Errore (8766) in ElaboraINSER: Impossibile aggiungere il titolo X (generato da [EOD_TIT_Aggiungi])");
  EXPECT_EQ(righe[1], "Errore (53) in P: File not found");
  EXPECT_EQ(righe[2], "Errore (5): Invalid procedure call or argument");
  ASSERT_EQ(oggetti.size(), 3u);
  EXPECT_EQ(oggetti[0], righe[0] + "\rv1.0");  // subject and body are one text
  EXPECT_EQ(oggetti[2], righe[2]);
  EXPECT_EQ(corpi[2], "Error detected\r\n" + righe[2] + "\rv1.0");
  ImpostaReporterErrori(nullptr);
}

TEST_F(ErroriProva, ErroriDiSistemaNumerati) {
  try {
    (void)fs::file_size(P("manca"));
  } catch (...) {
    auto e = ErroreCorrente();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Numero, 53);
    EXPECT_EQ(e->Sorgente, "");
  }
}

TEST_F(ErroriProva, MostraErroreSoloLogSenzaFinestra) {
  MostraErrore("qualcosa");
  EXPECT_EQ(Log(), "ERRORE: qualcosa\r\n");
}
