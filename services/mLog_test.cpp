#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/Eventi.h"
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

// A line the same as the one before it is written up to 100 times in a row; the further ones are
// counted, and the count comes before the next other line (or in the other log, once the log
// changes), so that a step repeating without end cannot fill the disk with one line.
TEST_F(LogProva, UnaRigaRipetutaSenzaFineSiConta) {
  struct Caso {
    long long volte;      // the line written so many times in a row
    long long scritte;    // those in the log
    std::string conteggio;  // the line of the count after them ("" for none)
  } casi[] = {
      {1, 1, ""},
      {99, 99, ""},
      {100, 100, ""},
      {101, 100, "(la riga precedente si \xe8 ripetuta altre 1 volte)"},
      {1000000, 100, "(la riga precedente si \xe8 ripetuta altre 999900 volte)"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.volte);
    fs::remove(P("Programma.log"));
    ScriviLog("prima");
    for (long long i = 0; i < c.volte; ++i) ScriviLog("Passo alla cartella successiva: X/Intra/1_N");
    ScriviLog("dopo");
    std::string atteso = "prima\r\n";
    for (long long i = 0; i < c.scritte; ++i) atteso += "Passo alla cartella successiva: X/Intra/1_N\r\n";
    if (!c.conteggio.empty()) atteso += c.conteggio + "\r\n";
    EXPECT_EQ(Log(), atteso + "dopo\r\n");
  }
  // Lines that alternate are all written; a line repeated in another log is counted there.
  fs::remove(P("Programma.log"));
  for (int i = 0; i < 300; ++i) ScriviLog(i % 2 ? "a" : "b");
  EXPECT_EQ(RigheLog().size(), 300u);
  fs::remove(P("Programma.log"));
  for (int i = 0; i < 150; ++i) ScriviLog("uguale");
  Stato().NomeLog = "Altro.log";
  ScriviLog("uguale");
  Stato().NomeLog.clear();
  EXPECT_EQ(RigheLog().size(), 101u);
  EXPECT_EQ(RigheLog().back(), "(la riga precedente si \xe8 ripetuta altre 50 volte)");
  EXPECT_EQ(LeggiTutto(P("Altro.log")), "uguale\r\n");
  // A repeat left out of the log still yields to the message loop, where a Stop is heard.
  int cedute = 0;
  ImpostaCedi([&] { ++cedute; });
  for (int i = 0; i < 150; ++i) ScriviLog("uguale");
  ImpostaCedi(nullptr);
  EXPECT_EQ(cedute, 150);
}

TEST_F(LogProva, LogNonScrivibileIgnorato) {
  fs::create_directories(P("Programma.log"));  // a folder in the way of the log
  EXPECT_NO_THROW(ScriviLog("persa"));
  EXPECT_NO_THROW(ScriviDebug("persa"));
  EXPECT_TRUE(fs::is_directory(P("Programma.log")));
  EXPECT_TRUE(fs::is_empty(P("Programma.log")));
  // Once the way is clear the next line is written, and the dropped one is not.
  fs::remove(P("Programma.log"));
  ScriviLog("scritta");
  EXPECT_EQ(Log(), "scritta\r\n");
}

TEST_F(LogProva, CodiceUtenteMascheratoSoloDoveStaComeCodice) {
  struct Caso {
    const char* codice;
    const char* riga;
    const char* scritta;
  } casi[] = {
      {"AB12345", "http://x/dirfiles.php?cod=AB12345&x=1", "http://x/dirfiles.php?cod=*******&x=1"},
      {"123", "http://x/versionUpdater.php?serial=123", "http://x/versionUpdater.php?serial=***"},
      {"123", "inviaerror.asp?oggetto=a&body=b&abi=123", "inviaerror.asp?oggetto=a&body=b&abi=***"},
      {"123", "inviamail.asp?oggetto=123%3A%20download&to=x", "inviamail.asp?oggetto=***%3A%20download&to=x"},
      {"123", "HTTPRead: risposta HTTP 404 --> http://x/sito/z_Html/123.txt",
       "HTTPRead: risposta HTTP 404 --> http://x/sito/z_Html/***.txt"},
      {"123", "Downloaded File size error [/prog/123.txt]: 5 vs 0",
       "Downloaded File size error [/prog/***.txt]: 5 vs 0"},
      {"AB 12", "storicoget.php?abi=AB%2012", "storicoget.php?abi=*******"},
      // The same characters as other data stay.
      {"123", "HTTP_CTF: letti 1234 bytes su 5000", "HTTP_CTF: letti 1234 bytes su 5000"},
      {"123", "Inserito ticker ID: Titolo [ABC123]", "Inserito ticker ID: Titolo [ABC123]"},
      {"123", "x.php?abi=1234&n=0123", "x.php?abi=1234&n=0123"},
      {"123", "Cartella 123 creata, a=123", "Cartella 123 creata, a=123"},
      {"", "x.php?abi=&b=1", "x.php?abi=&b=1"},
  };
  for (const Caso& c : casi) {
    Stato().CodiceUtente = c.codice;
    fs::remove(P("Programma.log"));
    ScriviLog(c.riga);
    EXPECT_EQ(Log(), std::string(c.scritta) + "\r\n") << c.riga;
  }
}

TEST_F(LogProva, ManutenzioniSenzaMaschera) {
  Stato().CodiceUtente = "123";
  ScriviManutenzione("INSER: ABC123 - 123 barre");
  EXPECT_EQ(LeggiTutto(P("Manutenzioni.txt")), "INSER: ABC123 - 123 barre\r\n");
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
  // A failure of the file system raised by the standard library is the numbered error.
  bool sollevato = false;
  try {
    (void)fs::file_size(P("manca"));
  } catch (...) {
    sollevato = true;
    auto e = ErroreCorrente();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Numero, 53);
    EXPECT_EQ(e->Descrizione, "File not found");
    EXPECT_EQ(e->Sorgente, "");
  }
  EXPECT_TRUE(sollevato);
  EXPECT_FALSE(ErroreCorrente());  // outside a catch block nothing is pending

  struct Caso {
    int errno_;
    int32_t numero;
    const char* descrizione;
  } casi[] = {{ENOENT, 53, "File not found"},  {ENOTDIR, 76, "Path not found"}, {EACCES, 70, "Permission denied"},
              {EROFS, 70, "Permission denied"}, {EEXIST, 58, "File already exists"}, {ENOSPC, 61, "Disk full"},
              {EMFILE, 67, "Too many files"},   {EIO, 75, "Path/File access error"}};
  for (const Caso& c : casi) {
    Errore e = ErroreDiSistema(c.errno_, "Sorgente");
    EXPECT_EQ(e.Numero, c.numero) << c.errno_;
    EXPECT_EQ(e.Descrizione, c.descrizione) << c.errno_;
    EXPECT_EQ(e.Sorgente, "Sorgente");
  }
}

TEST_F(ErroriProva, MostraErroreSoloLogSenzaFinestra) {
  MostraErrore("qualcosa");
  EXPECT_EQ(Log(), "ERRORE: qualcosa\r\n");
}
