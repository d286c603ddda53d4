// The real Programma, started automatically ("-agg") without a display in a program folder of its
// own, against a data service that is broken or hostile: archives damaged half-way, archives that
// expand without measure, answers without end, servers that trickle, redirects to other servers,
// listings and histories that fail, texts with control characters or of megabytes. In every case
// nothing outside the program folder changes, nothing of a refused archive is applied, the log
// says why, and the exit status tells a failed run (1) from one that found nothing new (0).
// E2E_TIENI=1 in the environment keeps the temporary folders for a look afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Codifica.h"
#include "services/Stato.h"
#include "e2e/ProvaE2E.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "OST4711";
const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

size_t Conta(const std::string& testo, const std::string& cosa) {
  size_t n = 0;
  for (size_t p = testo.find(cosa); p != std::string::npos; p = testo.find(cosa, p + cosa.size())) ++n;
  return n;
}

// The lines of a day's end-of-day file: the folder, one security and its bar.
std::vector<std::string> RigheGiorno(const std::string& nome = "TITOLO UNO") {
  return {"*/CREAT/*,AZIONI", "*/INSER/*T1," + nome + ",D,02/01/2024,AZIONI",
          "T1,x,02/01/2024,101,102,100,101,1000,0,101,101"};
}

class ServizioOstile : public ProvaE2E {
 protected:
  ServizioOstile() : ProvaE2E("ostile-", 'O') {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
    Stato().ChiaveCodifica = kChiave;
    ASSERT_NO_FATAL_FAILURE(AvviaServizio());
    ScriviTutto(base_ + "/fuori/sentinella", "intatta");
    NuovaCartella();
  }
  void TearDown() override {
    // Nothing outside the program folder changed.
    EXPECT_EQ(LeggiTutto(base_ + "/fuori/sentinella"), "intatta");
    size_t voci = 0;
    for (const auto& v : fs::recursive_directory_iterator(base_ + "/fuori")) (void)v, ++voci;
    EXPECT_EQ(voci, 1u);
    ProvaE2E::TearDown();
  }

  // A fresh program folder with the program, its installation and its settings.
  void NuovaCartella(int timeout = 1500, const std::string& impostazioni = "") {
    cartella_ = base_ + "/programma" + std::to_string(++cartelle_);
    PreparaCartella(cartella_, kCodice, "eod,int", kChiave,
                    "[MODULI]\r\neod=20240101A\r\nint=20240101A\r\n[CONNECTION]\r\nTIMEOUT=" + std::to_string(timeout) +
                        "\r\n" + impostazioni);
  }
  int Esegui() { return AttendiProgramma(AvviaProgrammaAutomatico(cartella_, nome_)); }
  // The log as text (it is written in Windows-1252).
  std::string Log() const { return DaWindows1252(LeggiTutto(cartella_ + "/" + nome_ + ".log")); }
  std::string Chiave(const std::string& modulo = "eod") const {
    const std::string ini = LeggiTutto(cartella_ + "/" + nome_ + ".ini");
    size_t p = ini.find("\n" + modulo + "=");
    return p == std::string::npos ? "" : ini.substr(p + modulo.size() + 2, 9);
  }
  bool Applicato() const { return fs::exists(cartella_ + "/dati/AZIONI/MASTER"); }
  // The files of the program folder that an archive may have left: update files, archives,
  // temporary files of an extraction, folders.
  std::vector<std::string> Lasciati() const {
    std::vector<std::string> r;
    for (const auto& v : fs::directory_iterator(cartella_)) {
      const std::string n = v.path().filename().string();
      if (n == nome_ || n == nome_ + ".log" || n == nome_ + ".ini" || n == "Installazione.ini" || n == "config" ||
          n == "dati" || n == "Manutenzioni.txt" || n == "DatabaseAggiornato.txt" || n == "Riapplicazione")
        continue;
      r.push_back(n);
    }
    return r;
  }

  // The source folder of an archive's files, emptied.
  std::string Fonti() {
    const std::string f = base_ + "/fonti";
    fs::remove_all(f);
    fs::create_directories(f);
    return f;
  }
  // Publishes <chiave>.zip in the service's module folder from files of the source folder.
  void Pubblica(const std::string& cartella, const std::vector<std::string>& nomi, const std::string& zip,
                const std::string& password = kCodice, bool senzaCompressione = false) {
    ASSERT_TRUE(Comprimi(cartella, nomi, password, zip, senzaCompressione));
  }
  std::string Archivio(const std::string& chiave, const std::string& modulo = "eod") const {
    return servizio_->radice + "/" + modulo + "/" + chiave + ".zip";
  }
  // The good archive of the day: its update file alone.
  void PubblicaGiorno(const std::vector<std::string>& righe = RigheGiorno()) {
    const std::string f = Fonti();
    ScriviFileAggiornamento(f + "/20240102A.STT", righe);
    Pubblica(f, {"20240102A.STT"}, Archivio("20240102A"));
  }

  std::string cartella_;
  int cartelle_ = 0;
};

TEST_F(ServizioOstile, UnArchivioGuastoAMetaNonSiApplicaNeOraNeDopo) {
  // The second entry's stored bytes are damaged: the first one is read whole before it fails.
  const std::string f = Fonti();
  ScriviFileAggiornamento(f + "/20240102A.STT", RigheGiorno());
  ScriviTutto(f + "/ZZ.STT", std::string(5000, 'z'));
  Pubblica(f, {"20240102A.STT", "ZZ.STT"}, Archivio("20240102A"), kCodice, true);
  std::string b = LeggiTutto(Archivio("20240102A"));
  size_t p = b.find("ZZ.STT");  // its local header's name
  ASSERT_NE(p, std::string::npos);
  b[p + 6 + 12 + 2000] ^= 0x55;
  ScriviTutto(Archivio("20240102A"), b);

  for (int corsa = 1; corsa <= 2; ++corsa) {
    SCOPED_TRACE("run " + std::to_string(corsa));
    EXPECT_EQ(Esegui(), 1);
    EXPECT_NE(Log().find("Archivio 20240102A.zip non estratto"), std::string::npos) << Log();
    EXPECT_EQ(Lasciati(), std::vector<std::string>{});
    EXPECT_FALSE(Applicato());
    EXPECT_EQ(Chiave(), "20240101A");
  }
  EXPECT_EQ(Conta(Log(), "Elaborazione file 20240102A.STT"), 0u);

  // The service mended, the archive is applied once.
  PubblicaGiorno();
  EXPECT_EQ(Esegui(), 0) << Log();
  EXPECT_EQ(Esegui(), 0);
  EXPECT_TRUE(Applicato());
  EXPECT_EQ(Chiave(), "20240102A");
  EXPECT_EQ(Conta(Log(), "Elaborazione file 20240102A.STT"), 1u);
}

TEST_F(ServizioOstile, ArchiviCheSiEspandonoOltreIlLimite) {
  struct Caso {
    const char* cosa;
    std::function<void(const std::string& fonti)> prepara;  // the archive of the day
    int esito;
    std::vector<std::string> righe;  // the log holds each
  };
  const std::string zip = Archivio("20240102A");
  const Caso casi[] = {
      {"an archive of zeros a thousand times its size",
       [&](const std::string& f) {
         ScriviTutto(f + "/ZERI.STT", std::string(70u << 20, '\0'));
         Pubblica(f, {"20240102A.STT", "ZERI.STT"}, zip);
       },
       1, {"si espande a 73400", "oltre il limite di 67108864", "Archivio 20240102A.zip non estratto"}},
      {"an entry that declares 4 GB",
       [&](const std::string& f) {
         ScriviTutto(f + "/B.STT", "piccolo");
         Pubblica(f, {"20240102A.STT", "B.STT"}, zip, "");
         ASSERT_TRUE(DichiaraDimensioneZip(zip, "B.STT", 0xF0000000u));
       },
       1, {"si espande a 402653", "Archivio 20240102A.zip non estratto"}},
      {"an entry that holds more than it declares",
       [&](const std::string& f) {
         ScriviTutto(f + "/B.STT", std::string(200000, 'b'));
         Pubblica(f, {"20240102A.STT", "B.STT"}, zip, "");
         ASSERT_TRUE(DichiaraDimensioneZip(zip, "B.STT", 1000));
       },
       1, {"voce rifiutata (piu' byte dei 1000 dichiarati): B.STT"}},
      {"thousands of small entries in a subfolder",
       [&](const std::string& f) {
         for (int i = 0; i < 3000; ++i) ScriviTutto(f + "/sotto/f" + std::to_string(i), "x");
         Pubblica(f, {"20240102A.STT", "sotto"}, zip);
       },
       0, {"[20240102A.zip]: voce inattesa ignorata: sotto/", "[20240102A.zip]: 3001 voci inattese in tutto"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    NuovaCartella();
    const std::string f = Fonti();
    ScriviFileAggiornamento(f + "/20240102A.STT", RigheGiorno());
    c.prepara(f);
    EXPECT_EQ(Esegui(), c.esito) << Log();
    const std::string log = Log();
    for (const std::string& r : c.righe) EXPECT_NE(log.find(r), std::string::npos) << r << "\n" << log;
    EXPECT_LE(Conta(log, "voce inattesa ignorata"), 10u);
    EXPECT_EQ(Lasciati(), std::vector<std::string>{});
    EXPECT_EQ(Applicato(), c.esito == 0);
    EXPECT_EQ(Chiave(), c.esito == 0 ? "20240102A" : "20240101A");
  }
}

TEST_F(ServizioOstile, RisposteSenzaFineEServerCheGocciolano) {
  PubblicaGiorno();
  struct Caso {
    const char* cosa;
    std::string guasti;
    int esito;
    std::string riga;
  } casi[] = {
      {"a listing without end", "dirfiles.php infinito\n", 1, "HTTPRead: risposta oltre 4194304 byte, scartata"},
      {"a listing a byte at a time", "dirfiles.php goccia 400\n", 1, "HTTPRead: risposta incompleta"},
      {"an archive a byte at a time, once", "eod/20240102A.zip goccia 300 volte=1\n", 0, "Posizionato al byte: "},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    NuovaCartella(1000);
    servizio_->Guasti(c.guasti);
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(Esegui(), c.esito) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(60));
    EXPECT_NE(Log().find(c.riga), std::string::npos) << Log();
    if (c.esito == 1) {
      EXPECT_NE(Log().find("Elenco degli archivi non ricevuto per i moduli: EOD"), std::string::npos);
    }
    EXPECT_EQ(Applicato(), c.esito == 0);
  }
}

TEST_F(ServizioOstile, RinviiSoloVersoLoStessoServer) {
  // Another server (another port) holds an archive of its own under the same name.
  ServizioLocale altro(base_ + "/altro");
  ASSERT_GT(altro.Porta(), 0);
  const std::string f = Fonti();
  ScriviFileAggiornamento(f + "/20240102A.STT", RigheGiorno("ESTRANEO"));
  Pubblica(f, {"20240102A.STT"}, altro.radice + "/eod/20240102A.zip");
  PubblicaGiorno();
  fs::create_directories(servizio_->radice + "/eod/spostato");
  fs::rename(Archivio("20240102A"), servizio_->radice + "/eod/spostato/20240102A.zip");
  const auto dimensione = fs::file_size(servizio_->radice + "/eod/spostato/20240102A.zip");
  servizio_->Controllo("dirfiles_eod.txt", "20240102A.zip:" + std::to_string(dimensione) + "\r\n");

  const std::string fuori = altro.Server2() + "eod/20240102A.zip";
  servizio_->Guasti("eod/20240102A.zip rinvia " + fuori + "\n");
  EXPECT_EQ(Esegui(), 1);
  EXPECT_NE(Log().find("HTTP: rinvio verso un altro server rifiutato: " + fuori), std::string::npos) << Log();
  EXPECT_TRUE(altro.Richieste().empty());
  EXPECT_FALSE(Applicato());
  EXPECT_EQ(Chiave(), "20240101A");

  // A redirect within the same server is followed.
  servizio_->Guasti("eod/20240102A.zip rinvia /sito/eod/spostato/20240102A.zip\n");
  EXPECT_EQ(Esegui(), 0) << Log();
  EXPECT_TRUE(Applicato());
  EXPECT_EQ(LeggiTutto(cartella_ + "/dati/AZIONI/MASTER").find("ESTRANEO"), std::string::npos);
}

TEST_F(ServizioOstile, UnPassoFallitoFinisceConStato1) {
  const std::string storici = servizio_->radice + "/StoriciNew";
  // A history archive that cannot be extracted (another password) with a good key file.
  auto storicoGuasto = [&] {
    const std::string f = Fonti();
    ScriviTutto(f + "/EOD/MASTER", std::string(53, '\0'));
    Pubblica(f, {"EOD"}, storici + "/EODFREE.zip", "ALTRA");
    ScriviTutto(storici + "/EODFREE.txt", "20240105A\r\n");
  };
  struct Caso {
    const char* cosa;
    std::function<void()> prepara;
    int esito;
    std::string riga;
  } casi[] = {
      {"listings that time out", [&] { servizio_->Guasti("dirfiles.php stallo 4000\n"); }, 1,
       "Elenco degli archivi non ricevuto per i moduli: EOD, INT"},
      {"a listing answered with HTTP 500", [&] { servizio_->Guasti("dirfiles.php stato 500\n"); }, 1,
       "HTTPRead: risposta HTTP 500"},
      {"nothing new", [] {}, 0, "Impossibile scaricare files dal sito 1"},
      {"a pending history that does not extract",
       [&] {
         storicoGuasto();
         servizio_->Controllo("storici_" + kCodice + ".txt", "EODFREE\r\n");
       },
       1, "L'estrazione dello storico relativo al modulo EOD non è andata a buon fine"},
      {"a pending history with a refused key",
       [&] {
         ScriviTutto(storici + "/EODFREE.txt", "2024010\r\n");
         servizio_->Controllo("storici_" + kCodice + ".txt", "EODFREE\r\n");
       },
       1, "Chiave dello storico del modulo EOD non valida (EODFREE): 2024010"},
      {"a first-install history that does not extract", storicoGuasto, 1,
       "ERRORE: Il download degli storici è avvenuto solo parzialmente"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    NuovaCartella(1000);
    servizio_->Guasti("");
    fs::remove_all(storici);
    fs::remove(servizio_->radice + "/_servizio/storici_" + kCodice + ".txt");
    fs::create_directories(servizio_->radice + "/eod");
    c.prepara();
    EXPECT_EQ(Esegui(), c.esito) << Log();
    EXPECT_NE(Log().find(c.riga), std::string::npos) << Log();
  }
}

TEST_F(ServizioOstile, TestiEsterniSenzaCaratteriDiControlloETagliatiNelLog) {
  PubblicaGiorno(RigheGiorno("TIT\x1b[31mOLO\x07"));
  const std::string f = Fonti();
  ScriviFileHEX(f + "/20240102A.HEX", {"TITOLO;INTRA1;INTRA\x1b[1mX\x07;1", "BARRA;20240102;0900;10;11;9;10;500"});
  Pubblica(f, {"20240102A.HEX"}, Archivio("20240102A", "int"));
  // A listing line of megabytes, logged as a refused name.
  const auto dimensione = fs::file_size(Archivio("20240102A"));
  servizio_->Controllo("dirfiles_eod.txt", "2024010XA" + std::string(3000000, 'n') + ".zip:5\r\n20240102A.zip:" +
                                               std::to_string(dimensione) + "\r\n");
  EXPECT_EQ(Esegui(), 0) << Log().substr(0, 4000);
  const std::string master = LeggiTutto(cartella_ + "/dati/AZIONI/MASTER");
  ASSERT_EQ(master.size(), 106u);
  EXPECT_EQ(master.substr(53 + 7, 16), "TIT [31mOLO     ");
  const std::string intra = LeggiTutto(cartella_ + "/dati/Intra/1/MASTER");
  ASSERT_EQ(intra.size(), 106u);
  EXPECT_EQ(intra.substr(53 + 7, 16), "INTRA [1mX      ");
  const std::string report = LeggiTutto(cartella_ + "/Manutenzioni.txt");
  EXPECT_NE(report.find("Inserito TIT [31mOLO  (T1) in AZIONI"), std::string::npos) << report;
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_EQ(report.find('\x07'), std::string::npos);
  const std::string log = Log();
  EXPECT_LT(log.size(), 100000u);
  EXPECT_NE(log.find("2024010XAnnnn"), std::string::npos);
  EXPECT_NE(log.find(" byte)\r\n"), std::string::npos);
}

TEST_F(ServizioOstile, ColoreDellaBarraNonValidoEServerSenzaLunghezza) {
  // A bar colour that is not a number: the download goes on with the default colour.
  NuovaCartella(1500, "[COOR]\r\nbac=azzurro\r\n");
  PubblicaGiorno();
  EXPECT_EQ(Esegui(), 0) << Log();
  EXPECT_TRUE(Applicato());
  EXPECT_NE(Log().find("Valore di [COOR] bac non valido, colore predefinito: azzurro"), std::string::npos);

  // A server that sends no length and fewer bytes than listed: read to its end once on each
  // server, never with a Range request; the file stays and the sweep of leftovers extracts it.
  NuovaCartella();
  const auto dimensione = fs::file_size(Archivio("20240102A"));
  servizio_->Controllo("dirfiles_eod.txt", "20240102A.zip:" + std::to_string(dimensione + 7) + "\r\n");
  servizio_->Guasti("eod/20240102A.zip senzalunghezza\n");
  const size_t prima = servizio_->Richieste().size();
  EXPECT_EQ(Esegui(), 1) << Log();
  std::vector<std::string> richieste = servizio_->Richieste();
  size_t archivio = 0;
  for (size_t i = prima; i < richieste.size(); ++i)
    if (richieste[i].find("/eod/20240102A.zip") != std::string::npos) {
      ++archivio;
      EXPECT_EQ(richieste[i].find("Range"), std::string::npos) << richieste[i];
    }
  EXPECT_EQ(archivio, 2u);
  EXPECT_NE(Log().find("Downloaded File size error"), std::string::npos);
  EXPECT_TRUE(Applicato());
  EXPECT_EQ(Chiave(), "20240102A");
}

}  // namespace
