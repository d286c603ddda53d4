// A store that cannot be written fails its update file, end to end: the real Programma, started
// without a display in program folders of its own, against the local data service.
//
// - A data file, the work folder or the split list that cannot be written, a full disk, a group
//   folder on a file system of its own whose flush fails, a failed flush of an extracted archive,
//   of a merged file or of the commit: the run ends with status 1, its standard error and its log
//   name the cause, nothing of the file stays half-applied, and the files after it wait. Once the
//   fault is gone a plain run ends exactly where one run without the fault ends: nothing lost,
//   nothing applied twice.
// - A group folder that the user moved to another disk and linked back is the group folder: its
//   securities are updated there, as if it had never moved.
//
// Faults of the disk are made by mounts (a read-only bind mount, a small tmpfs), which need the
// super-user, and by the interrupting library failing the flushes of one path (e2e/interruzione).
// E2E_TIENI=1 keeps the temporary folders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/ProvaTransazione.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

// The module keys of the folders: the archives of the later days are newer.
const std::string kModuli = "20240101A";
constexpr int kTitoli = 6;

// The days: the first makes the group folders and the securities; every later one has a bar for
// each, and the second also a split, a deletion (a data file removed) and maintenance lines.
std::vector<std::string> Giorno(int g) {
  std::vector<std::string> r;
  if (g == 0) {
    r = {"*/CREAT/*,AZIONI", "*/CREAT/*,INDICI"};
    for (int t = 1; t <= kTitoli; ++t)
      r.push_back("*/INSER/*T" + std::to_string(t) + ",TITOLO " + std::to_string(t) + ",D," + Data(0) + "," +
                  (t == kTitoli ? "INDICI" : "AZIONI"));
  }
  for (int t = 1; t <= kTitoli; ++t) {
    if (t == 5 && g >= 1) continue;  // deleted on the second day
    const std::string c = std::to_string(50 + t + g) + ".25";
    r.push_back("T" + std::to_string(t) + ",x," + Data(g) + "," + c + "," + c + "," + c + "," + c + ",1000,0," + c +
                "," + c);
  }
  if (g == 1) {
    char meta[32];
    std::snprintf(meta, sizeof meta, "%.3f", (50 + 2 + g + 0.25) / 2);  // T2's close of the day, halved
    r.push_back("*/SPLIT/*T2,D," + Data(g) + ",0.5," + meta + ",");
    r.push_back("*/DELET/*T5,D,AZIONI");
    r.push_back("*/CNOME/*T3,TERZO TITOLO");
    // A new security: its data file is a new file (a full disk refuses its first block).
    r.push_back("*/INSER/*T7,TITOLO 7,D," + Data(g) + ",AZIONI");
    r.push_back("T7,x," + Data(g) + ",7.5,7.5,7.5,7.5,700,0,7.5,7.5");
  }
  return r;
}

int Sh(const std::string& comando) { return std::system((comando + " >/dev/null 2>&1").c_str()); }

class Scritture : public ProvaTransazione {
 protected:
  Scritture() : ProvaTransazione("scr-", 'W') {}
  void TearDown() override {
    // Whatever a case left mounted below the test's folder goes before the folder, innermost first.
    for (int giro = 0; giro < 8; ++giro) {
      std::vector<std::string> montati;
      const std::string tabella = LeggiTutto("/proc/self/mounts");
      size_t a = 0;
      while (a < tabella.size()) {
        const size_t b = tabella.find('\n', a);
        const std::string riga = tabella.substr(a, b == std::string::npos ? std::string::npos : b - a);
        a = b == std::string::npos ? tabella.size() : b + 1;
        const size_t s1 = riga.find(' ');
        const size_t s2 = riga.find(' ', s1 + 1);
        if (s1 == std::string::npos || s2 == std::string::npos) continue;
        const std::string punto = riga.substr(s1 + 1, s2 - s1 - 1);
        if (punto.compare(0, base_.size(), base_) == 0) montati.push_back(punto);
      }
      if (montati.empty()) break;
      for (auto it = montati.rbegin(); it != montati.rend(); ++it) Sh("umount -l '" + *it + "'");
    }
    ProvaTransazione::TearDown();
  }

  // The run that fails the call of that name on a descriptor of exactly that path, after `dopo`
  // such calls, `quante` times (0: always); `conta` gets the number of such calls.
  static Interruzione Guasto(const std::string& chiamata, const std::string& percorso, long long dopo = 0,
                             long long quante = 0, int errore = EIO, const std::string& conta = "") {
    Interruzione i;
    i.chiamata = chiamata;
    i.percorsi = percorso;
    i.esatto = true;
    i.al = dopo + 1;
    i.quante = quante;
    i.persistente = quante == 0;
    i.guasto = std::to_string(errore);
    i.conta = conta;
    return i;
  }
  // Puts the file in the service as the archive of the module's key.
  void Archivio(const std::string& nome, const std::vector<std::string>& righe) {
    fs::create_directories(base_ + "/fonti");
    ScriviFileAggiornamento(base_ + "/fonti/" + nome + ".STT", righe);
    ASSERT_TRUE(Comprimi(base_ + "/fonti", {nome + ".STT"}, kCodice, base_ + "/servizio/eod/" + nome + ".zip"));
  }
  // Moves the folder onto a tmpfs of its own mounted in its place (its contents copied).
  void SuUnDiscoSuo(const std::string& cartella, const std::string& opzioni = "size=64m") {
    const std::string via = cartella + ".via";
    fs::rename(cartella, via);
    fs::create_directories(cartella);
    ASSERT_EQ(Sh("mount -t tmpfs -o " + opzioni + " tmpfs '" + cartella + "'"), 0);
    ASSERT_EQ(Sh("cp -a '" + via + "/.' '" + cartella + "/'"), 0);
    fs::remove_all(via);
  }
};

bool Root() { return ::geteuid() == 0; }

// Each fault, made after the first day was applied and with the second and third waiting: the run
// fails naming the cause, the stores are as before it, the days wait; with the fault gone, the
// next run ends as one run without the fault.
TEST_F(Scritture, UnArchivioCheNonSiScriveFallisceIlFileENeDiceLaCausa) {
  if (!Root()) GTEST_SKIP() << "needs the super-user (mounts)";
  struct Caso {
    std::string cosa;
    // Makes the fault in the folder; returns the environment of the failing run.
    std::function<Interruzione(const std::string& c)> guasta;
    // Takes the fault away.
    std::function<void(const std::string& c)> ripara;
    std::vector<std::string> errori;  // what standard error names ("@" stands for the case's folder)
  };
  auto soloLettura = [](const std::string& p) {
    EXPECT_EQ(Sh("mount --bind '" + p + "' '" + p + "' && mount -o remount,bind,ro '" + p + "'"), 0) << p;
  };
  auto smonta = [](const std::string& p) { EXPECT_EQ(Sh("umount '" + p + "'"), 0) << p; };
  std::vector<Caso> casi = {
      {"a data file that cannot be written",
       [&](const std::string& c) {
         soloLettura(c + "/dati/AZIONI/F1.DAT");
         return Interruzione{};
       },
       [&](const std::string& c) { smonta(c + "/dati/AZIONI/F1.DAT"); },
       {"non si può scrivere", "F1.DAT"}},
      {"the data file of a deleted security that cannot be removed",
       [&](const std::string& c) {
         soloLettura(c + "/dati/AZIONI/F5.DAT");
         return Interruzione{};
       },
       [&](const std::string& c) { smonta(c + "/dati/AZIONI/F5.DAT"); },
       {"F5.DAT"}},
      {"the work folder read-only",
       [&](const std::string& c) {
         soloLettura(c + "/dati");
         return Interruzione{};
       },
       [&](const std::string& c) { smonta(c + "/dati"); },
       {"non si può scrivere", "/dati/"}},
      {"the split list read-only while a split is applied",
       [&](const std::string& c) {
         if (!fs::exists(c + "/Split.spl")) ScriviTutto(c + "/Split.spl", "");
         soloLettura(c + "/Split.spl");
         return Interruzione{};
       },
       [&](const std::string& c) { smonta(c + "/Split.spl"); },
       {"non si può scrivere", "Split.spl"}},
      {"the maintenance report read-only",
       [&](const std::string& c) {
         if (!fs::exists(c + "/Manutenzioni.txt")) ScriviTutto(c + "/Manutenzioni.txt", "");
         soloLettura(c + "/Manutenzioni.txt");
         return Interruzione{};
       },
       [&](const std::string& c) { smonta(c + "/Manutenzioni.txt"); },
       {"non si può scrivere", "Manutenzioni.txt"}},
      {"a full disk",
       [&](const std::string& c) {
         SuUnDiscoSuo(c + "/dati", "size=2m");
         Sh("dd if=/dev/zero of='" + c + "/dati/riempimento' bs=4k");
         return Interruzione{};
       },
       [&](const std::string& c) { fs::remove(c + "/dati/riempimento"); },
       // With the figures of the work folder's disk, as the program folder's disk is told.
       {"il disco è pieno", "): servono 64 MB in @/dati", " e ne restano liberi ",
        "(disco montato su @/dati); liberare spazio: "}},
      {"a group folder on a disk of its own whose flush fails",
       [&](const std::string& c) {
         SuUnDiscoSuo(c + "/dati/AZIONI");
         return Guasto("syncfs", c + "/dati/AZIONI", 0, 1);
       },
       [&](const std::string&) {},
       {"errore di lettura o scrittura del disco"}},
  };
  const std::map<std::string, std::string> dopo = {{Nome(1) + ".STT", CodificaFileAggiornamento(Giorno(1))},
                                                   {Nome(2) + ".STT", CodificaFileAggiornamento(Giorno(2))}};
  const std::string base = Cartella("base", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  for (const auto& [n, b] : dopo) ScriviTutto(base + "/" + n, b);
  const std::string rif = Copia(base, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  ASSERT_NE(atteso.at("Split.spl"), "");
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.cosa);
    const std::string c = Copia(base, "caso" + std::to_string(n++));
    const auto ambiente = caso.guasta(c);
    const auto prima = Stores(c);
    const size_t inizio = Log(c).size();
    EXPECT_EQ(Esegui(c, ambiente), 1) << Log(c).substr(inizio);
    const std::string log = Log(c).substr(inizio);
    const std::string errori = Errori(c);
    for (std::string t : caso.errori) {
      if (const size_t p = t.find('@'); p != std::string::npos) t.replace(p, 1, c);  // "@": the case's folder
      EXPECT_NE(errori.find(t), std::string::npos) << t << "\n" << errori;
    }
    EXPECT_NE(log.find("File di aggiornamento " + Nome(1) + ".STT non applicato ("), std::string::npos) << log;
    if (caso.cosa == "a full disk") {
      EXPECT_NE(log.find("Spazio su disco insufficiente per il file di aggiornamento " + Nome(1) + ".STT: servono 64 MB "
                         "in " + c + "/dati"),
                std::string::npos)
          << log;
    }
    EXPECT_EQ(log.find(Nome(2) + ".STT applicato"), std::string::npos) << log;  // the run stopped there
    EXPECT_EQ(DifferenzeAlberi(prima, Stores(c)), "") << log;
    caso.ripara(c);
    EXPECT_EQ(Esegui(c), 0) << Log(c).substr(inizio);
    EXPECT_EQ(Errori(c), "");
    auto trovato = Stores(c);
    EXPECT_EQ(DifferenzeAlberi(atteso, trovato), "") << Log(c).substr(inizio);
  }
}

// A data file whose writes fail, whatever the cause: the run fails the file and its standard error
// names the data file, as it names every other file that cannot be written.
TEST_F(Scritture, UnaScritturaDelFileDatiCheFallisceNeDiceIlPercorso) {
  const std::string base = Cartella("base", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  ScriviTutto(base + "/" + Nome(1) + ".STT", CodificaFileAggiornamento(Giorno(1)));
  struct Caso {
    const char* chiamata;
    int errore;
    const char* causa;  // what standard error says of it
  } casi[] = {
      {"pwrite", EIO, "errore di lettura o scrittura del disco"},
      {"pwrite", ENOSPC, "il disco è pieno"},
      {"write", EIO, "errore di lettura o scrittura del disco"},
      {"fdatasync", EIO, "errore di lettura o scrittura del disco"},
      {"fsync", EIO, "errore di lettura o scrittura del disco"},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(std::string(caso.chiamata) + " " + std::to_string(caso.errore));
    const std::string c = Copia(base, "caso" + std::to_string(n++));
    const std::string dati = c + "/dati/AZIONI/F1.DAT";
    const std::string conta = c + ".conta";
    Interruzione i = Guasto(caso.chiamata, dati, 0, 1, caso.errore, conta);
    const int esito = Esegui(c, i);
    if (std::atoll(LeggiTutto(conta).c_str()) == 0) continue;  // the data file is not written through that call
    EXPECT_EQ(esito, 1) << Log(c);
    const std::string errori = Errori(c);
    EXPECT_NE(errori.find(caso.causa), std::string::npos) << errori;
    EXPECT_NE(errori.find(dati), std::string::npos) << errori << Log(c);
  }
}

// A group folder moved to another disk and linked back is updated where it is: the run applies
// the days to it as to the folder in its place, and flushes that disk before the file goes (its
// flush failing fails the file). A link that leads nowhere is refused, and nothing applied.
TEST_F(Scritture, UnaCartellaDiGruppoCollegataSiAggiornaDoveSiTrova) {
  const std::string base = Cartella("base", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  for (int g = 1; g <= 2; ++g) ScriviTutto(base + "/" + Nome(g) + ".STT", CodificaFileAggiornamento(Giorno(g)));
  const std::string rif = Copia(base, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  for (bool discoSuo : {false, true}) {
    if (discoSuo && !Root()) continue;
    SCOPED_TRACE(discoSuo ? "on a disk of its own" : "on the same disk");
    const std::string c = Copia(base, discoSuo ? "disco" : "collegata");
    const std::string altrove = base_ + (discoSuo ? "/altro-disco" : "/altrove");
    fs::create_directories(altrove);
    if (discoSuo) {
      ASSERT_EQ(Sh("mount -t tmpfs -o size=64m tmpfs '" + altrove + "'"), 0);
    }
    ASSERT_EQ(Sh("cp -a '" + c + "/dati/AZIONI' '" + altrove + "/AZIONI'"), 0);
    fs::remove_all(c + "/dati/AZIONI");
    fs::create_directory_symlink(altrove + "/AZIONI", c + "/dati/AZIONI");
    if (!discoSuo) {
      // A link that cannot be followed is refused, named, and no text file applied: one that
      // leads nowhere (its disk not mounted), one to a folder of group folders, one to a folder
      // beside the program folder (whose files the journal must never cover).
      const std::string collegamento = c + "/dati/AZIONI";
      const std::vector<std::pair<std::string, std::function<void()>>> rifiuti = {
          {"nowhere", [&] { fs::rename(altrove + "/AZIONI", altrove + "/AZIONI.via"); }},
          {"a folder of groups",
           [&] {
             fs::remove(collegamento);
             fs::create_directory_symlink(altrove, collegamento);
           }},
          {"beside the program folder",
           [&] {
             fs::remove(collegamento);
             ASSERT_EQ(Sh("cp -a '" + altrove + "/AZIONI' '" + c + "/AZIONI'"), 0);
             fs::create_directory_symlink(c + "/AZIONI", collegamento);
           }},
      };
      for (const auto& [dove, fai] : rifiuti) {
        SCOPED_TRACE("a link to " + dove);
        fai();
        const auto prima = Stores(c);
        EXPECT_EQ(Esegui(c), 1) << Log(c);
        EXPECT_NE(Errori(c).find("collegamento simbolico"), std::string::npos) << Errori(c);
        EXPECT_NE(Errori(c).find(collegamento), std::string::npos) << Errori(c);
        EXPECT_EQ(DifferenzeAlberi(prima, Stores(c)), "") << Log(c);
        if (fs::exists(altrove + "/AZIONI.via")) fs::rename(altrove + "/AZIONI.via", altrove + "/AZIONI");
        fs::remove_all(c + "/AZIONI");
        fs::remove(collegamento);
        fs::create_directory_symlink(altrove + "/AZIONI", collegamento);
      }
    }
    if (discoSuo) {
      // The other disk cannot be flushed: the file is not applied, and says why.
      const auto prima = Albero(altrove);
      EXPECT_EQ(Esegui(c, Guasto("syncfs", altrove, 0, 1)), 1) << Log(c);
      EXPECT_NE(Errori(c).find("errore di lettura o scrittura del disco"), std::string::npos) << Errori(c);
      EXPECT_EQ(DifferenzeAlberi(prima, Albero(altrove)), "") << Log(c);
      EXPECT_TRUE(fs::exists(c + "/" + Nome(1) + ".STT"));
    }
    EXPECT_EQ(Esegui(c), 0) << Log(c);
    EXPECT_EQ(Errori(c), "");
    EXPECT_EQ(Log(c).find("titolo non trovato"), std::string::npos) << Log(c);
    EXPECT_TRUE(fs::is_symlink(c + "/dati/AZIONI"));
    // Put back in its place, the folder is the one run without the link.
    fs::remove(c + "/dati/AZIONI");
    ASSERT_EQ(Sh("cp -a '" + altrove + "/AZIONI' '" + c + "/dati/AZIONI'"), 0);
    EXPECT_EQ(DifferenzeAlberi(atteso, Stores(c)), "") << Log(c);
  }
}

// An archive whose extracted file cannot be flushed to the disk: that extraction is not applied and
// the module key stays before the archive. The end-of-day and the intraday module have an archive
// of the same key (20240102A.zip, holding 20240102A.STT and 20240102A.HEX): a failed flush takes
// away only the files of the archive it follows, never the other module's. The refused archive
// waits for the next run, with no second extraction in the same run, and is applied then, once (its
// split not applied twice). Every flush of the program folder fails in turn, once or from then on,
// with each of EIO, ENOSPC and EACCES.
TEST_F(Scritture, UnArchivioEstrattoNonScrittoSulDiscoNonSiApplica) {
  const std::string base = Cartella("base", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  ASSERT_NO_FATAL_FAILURE(Archivio(Nome(1), Giorno(1)));
  ScriviTutto(base_ + "/fonti/" + Nome(1) + ".HEX", Binario(RigheHEX(0, false)));
  fs::create_directories(base_ + "/servizio/int");
  ASSERT_TRUE(Comprimi(base_ + "/fonti", {Nome(1) + ".HEX"}, kCodice, base_ + "/servizio/int/" + Nome(1) + ".zip"));
  const std::string rif = Copia(base, "riferimento");
  const std::string conta = base_ + "/conta.txt";
  ASSERT_EQ(Esegui(rif, Guasto("syncfs", rif, 1000000, 0, EIO, conta)), 0) << Log(rif);
  const long long flush = std::atoll(LeggiTutto(conta).c_str());
  ASSERT_GE(flush, 2);
  const auto atteso = Stores(rif);
  ASSERT_NE(atteso.at("Split.spl"), "");
  ASSERT_NE(atteso.at("[MODULI]").find("int=" + Nome(1)), std::string::npos) << atteso.at("[MODULI]");
  int caso = 0;
  for (long long k = 0; k < flush; ++k)
    for (long long quante : {1, 0})
      for (int errore : {EIO, ENOSPC, EACCES}) {
        const std::string come = "flush " + std::to_string(k + 1) + " of " + std::to_string(flush) + " fails" +
                                 (quante == 1 ? " once" : " from then on") + " with " + std::strerror(errore);
        SCOPED_TRACE(come);
        const std::string c = Copia(base, "caso" + std::to_string(caso++));
        EXPECT_EQ(Esegui(c, Guasto("syncfs", c, k, quante, errore)), 1) << Log(c);
        EXPECT_NE(Errori(c), "");
        // No archive is extracted again in the run that refused it.
        const std::string log = Log(c);
        if (log.find("non scritti sul disco") != std::string::npos) {
          EXPECT_EQ(log.find("estratto dopo il download"), std::string::npos) << log;
        }
        EXPECT_EQ(Esegui(c), 0) << Log(c);
        EXPECT_EQ(Errori(c), "");
        EXPECT_EQ(DifferenzeAlberi(atteso, Stores(c)), "") << Log(c);
        if (HasFailure()) return;
      }
}

// A write of the day's archive's files that finds the disk full as it is extracted: the run fails
// naming the disk space (what the archive needs, what is free, where), not an archive "not
// received whole or not extracted"; nothing of the archive is applied, and once the disk takes
// writes again the next run ends as one run without the fault.
TEST_F(Scritture, UnArchivioCheIlDiscoPienoNonPrendeNominaLoSpazio) {
  const std::string base = Cartella("base", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  ASSERT_NO_FATAL_FAILURE(Archivio(Nome(1), Giorno(1)));
  const std::string rif = Copia(base, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  const std::string c = Copia(base, "pieno");
  const auto prima = Stores(c);
  EXPECT_EQ(Esegui(c, Guasto("write", c + "/" + Nome(1) + ".STT.~unz0", 0, 0, ENOSPC)), 1) << Log(c);
  const std::string errori = Errori(c);
  EXPECT_NE(errori.find("- il disco è pieno (EOD: " + Nome(1) + ".zip): servono "), std::string::npos) << errori;
  EXPECT_NE(errori.find(" in " + c + ", compresi 64 MB da lasciare liberi per l'aggiornamento dei dati, e ne restano "
                        "liberi "),
            std::string::npos)
      << errori;
  EXPECT_EQ(errori.find("non ricevuto per intero"), std::string::npos) << errori;
  EXPECT_NE(Log(c).find("Spazio su disco insufficiente per l'archivio " + Nome(1) + ".zip: servono "), std::string::npos)
      << Log(c);
  EXPECT_EQ(DifferenzeAlberi(prima, Stores(c)), "") << Log(c);
  EXPECT_EQ(Esegui(c), 0) << Log(c);
  EXPECT_EQ(Errori(c), "");
  EXPECT_EQ(DifferenzeAlberi(atteso, Stores(c)), "") << Log(c);
}

// [GEN] Junta=1: the merged file reaches the disk before its sources go. When it cannot, the
// sources stay beside it and no text file is applied; the next run applies the days once.
TEST_F(Scritture, IlFileUnitoSulDiscoPrimaCheSeNeVadanoLeSorgenti) {
  const std::string base = Cartella("base", true, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  for (int g = 1; g <= 2; ++g) ScriviTutto(base + "/" + Nome(g) + ".STT", CodificaFileAggiornamento(Giorno(g)));
  const std::string rif = Copia(base, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  const std::string c = Copia(base, "caso");
  EXPECT_EQ(Esegui(c, Guasto("syncfs", c, 0, 1)), 1) << Log(c);
  EXPECT_NE(Errori(c).find("errore di lettura o scrittura del disco"), std::string::npos) << Errori(c);
  for (int g = 1; g <= 2; ++g) EXPECT_TRUE(fs::exists(c + "/" + Nome(g) + ".STT")) << Log(c);
  EXPECT_EQ(Stores(c).at("Split.spl"), "") << Log(c);
  EXPECT_EQ(Esegui(c), 0) << Log(c);
  EXPECT_EQ(Errori(c), "");
  EXPECT_EQ(DifferenzeAlberi(atteso, Stores(c)), "") << Log(c);
}

// The commit mark written but its sync failed: the file was applied (the journal holds the mark),
// and the log says so, never that it stays for the next update. Whether the commit is finished
// at once or by the next start, the file is applied once.
TEST_F(Scritture, UnaConfermaIlCuiSyncFallisceEApplicata) {
  const std::string base = Cartella("base", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno(0))}}, kChiave, kModuli);
  ASSERT_EQ(Esegui(base), 0) << Log(base);
  ScriviTutto(base + "/" + Nome(1) + ".STT", CodificaFileAggiornamento(Giorno(1)));
  const std::string rif = Copia(base, "riferimento");
  // The journal's calls in an uninterrupted run: the mark's sync is the first after its last write
  // (the commit mark); its first bytes may be overwritten and synced after it, before its removal.
  Interruzione traccia;
  traccia.percorsi = rif + "/" + nome_ + ".giornale";
  traccia.esatto = true;
  traccia.traccia = base_ + "/traccia.txt";
  ASSERT_EQ(Esegui(rif, traccia), 0) << Log(rif);
  long long syncs = 0, marca = 0;
  bool scritto = false;
  for (const Chiamata& chiamata : LeggiTraccia(traccia.traccia)) {
    if (chiamata.nome == "write") scritto = true;
    if (chiamata.nome != "fdatasync") continue;
    ++syncs;
    if (scritto) marca = syncs;
    scritto = false;
  }
  ASSERT_GT(marca, 1);
  const auto atteso = Stores(rif);
  for (long long quante : {1, 2}) {
    SCOPED_TRACE(quante == 1 ? "the sync fails once" : "the sync fails again when the commit is finished");
    const std::string c = Copia(base, "caso" + std::to_string(quante));
    EXPECT_EQ(Esegui(c, Guasto("fdatasync", c + "/" + nome_ + ".giornale", marca - 1, quante)), 1) << Log(c);
    const std::string log = Log(c);
    EXPECT_NE(log.find("File di aggiornamento " + Nome(1) + ".STT applicato; la chiusura"), std::string::npos) << log;
    EXPECT_EQ(log.find(Nome(1) + ".STT non applicato"), std::string::npos) << log;
    EXPECT_NE(Errori(c).find("errore di lettura o scrittura del disco"), std::string::npos) << Errori(c);
    EXPECT_EQ(fs::exists(c + "/" + nome_ + ".giornale"), quante == 2);
    EXPECT_EQ(Esegui(c), 0) << Log(c);
    EXPECT_EQ(Errori(c), "");
    EXPECT_EQ(DifferenzeAlberi(atteso, Stores(c)), "") << Log(c);
  }
}

}  // namespace
