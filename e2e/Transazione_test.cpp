// Every update file is judged whole, applied as one transaction and exactly once, end to end: the
// real Programma, started without a display in program folders of its own, against the local data
// service, with the update files waiting in the program folder.
//
// - A run killed at every moment a store changes (before each system call that changes a file of
//   the stores, the journal or the update files: e2e/interruzione), then run again, ends exactly
//   where one uninterrupted run ends: the same files, bytes, folders, report, split list and module
//   keys, no journal and nothing kept aside. With [GEN] Junta 0 and 1, on files that hold every
//   command after the day's bars and a binary file of every record, and at many moments of a
//   first file that makes overflow folders.
// - The run that, after a mistyped key was corrected, brings the days applied with it to what the
//   right key gives, killed at every moment: the same, the stores of the right key throughout.
// - A cipher key with one letter mistyped, at every position, or two neighbours swapped: the run
//   applies no text update file and keeps them all, ends as failed naming ChiaveCodifica; the run
//   with the right key then leaves the database of a run with the right key throughout.
// - Genuine files of unusual shape are applied as they are meant; a line that can never be applied
//   is passed over and reported, a damaged binary file is applied up to the damage and set aside;
//   neither holds back anything after it, and the next run finds nothing left.
// - A power cut (the disk image copied while the program is stopped, with what was not flushed to
//   the disk lost) at every moment or a sample of them, then a run: nothing lost, nothing applied
//   twice; also over the run that brings days back after a key was corrected. Needs the super-user
//   (a loop device); skipped otherwise.
// E2E_TIENI=1 keeps the temporary folders. The kills, the typos and the cuts are sweeps: whole with
// QRVA_SPAZZATA=intera, otherwise a sample that moves with the commit (tests/support/Spazzata.h).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e/ProvaTransazione.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

class Transazione : public ProvaTransazione {
 protected:
  Transazione() : ProvaTransazione("trx-", 'T') {}

  // Kills a copy of the folder at each moment in momenti, runs it again to its end, and compares
  // its stores with the uninterrupted run's; the moments in child processes, four at once, each
  // with a service of its own.
  void Spazza(const std::string& c, const std::vector<long long>& momenti, const std::map<std::string, std::string>& atteso) {
    SCOPED_TRACE(DescriviCampione());
    const std::string programma = nome_;
    InFigli(
        momenti.size(), [&](size_t i) { return "killed before moment " + std::to_string(momenti[i]); },
        [&](size_t i) {
          const std::string servizio = base_ + "/servizio-" + std::to_string(i);
          const std::string prova = CopiaConServizio(c, "arresto" + std::to_string(i), programma, servizio);
          ASSERT_FALSE(HasFatalFailure());
          const int primo = Esegui(prova, momenti[i]);
          ASSERT_NE(primo, 1) << Log(prova);  // killed (or, past the last moment, done)
          int esito = Esegui(prova);
          if (esito != 0) esito = Esegui(prova);  // a run killed while downloading finishes on the next
          ASSERT_EQ(esito, 0) << Log(prova);
          const std::string d = DifferenzeAlberi(atteso, Stores(prova));
          ASSERT_EQ(d, "") << Log(prova);
          if (!std::getenv("E2E_TIENI")) {
            fs::remove_all(prova);
            fs::remove(prova + ".errori.txt");
            fs::remove_all(servizio);
          }
        },
        4);
  }

  // Power cuts over the run of folder c, each on a disk of its own, then a run: the stores atteso.
  void Tagli(const std::string& c, const std::map<std::string, std::string>& atteso) {
    auto sh = [](const std::string& comando) { return std::system((comando + " >/dev/null 2>&1").c_str()); };
    const std::string immagine = base_ + "/disco.img", copia = base_ + "/copia.img", punto = base_ + "/disco";
    fs::create_directories(punto);
    struct Smonta {
      std::string punto;
      ~Smonta() { std::system(("umount -l '" + punto + "' >/dev/null 2>&1").c_str()); }
    } smonta{punto};
    // The program folder on a new disk, flushed to it: what stands before the run is safe.
    const std::string prova = punto + "/p";
    auto nuovoDisco = [&] {
      sh("umount '" + punto + "'");
      fs::remove(immagine);
      ASSERT_EQ(sh("truncate -s 96M '" + immagine + "' && mkfs.ext4 -q -F '" + immagine + "'"), 0);
      ASSERT_EQ(sh("mount -o loop '" + immagine + "' '" + punto + "'"), 0);
      fs::copy(c, prova, fs::copy_options::recursive);
      std::string ini = LeggiTutto(prova + "/" + nome_ + ".ini");
      const std::string vecchio = "RAvaduvad=" + c + "/dati";
      ini.replace(ini.find(vecchio), vecchio.size(), "RAvaduvad=" + prova + "/dati");
      ScriviTutto(prova + "/" + nome_ + ".ini", ini);
      ASSERT_EQ(sh("sync -f '" + prova + "'"), 0);
    };
    ASSERT_NO_FATAL_FAILURE(nuovoDisco());
    Interruzione registra;
    registra.traccia = base_ + "/traccia.txt";
    ASSERT_EQ(Esegui(prova, registra), 0) << Log(prova);
    const std::vector<Chiamata> traccia = LeggiTraccia(registra.traccia);
    const long long n = static_cast<long long>(traccia.size());
    ASSERT_GT(n, 20);
    int perdite = 0;
    SCOPED_TRACE(DescriviCampione());
    auto taglia = [&](long long k) {
      SCOPED_TRACE("power cut before moment " + std::to_string(k) + " of " + std::to_string(n));
      ASSERT_NO_FATAL_FAILURE(nuovoDisco());
      Esegui(prova, k, "", true);
      int stato = 0;
      ASSERT_EQ(::waitpid(pid_, &stato, WUNTRACED), pid_);
      if (WIFSTOPPED(stato)) {
        // The disk as it is: the copy takes what reached it, not what waits in memory.
        const size_t vivo = Log(prova).size();
        ASSERT_EQ(sh("cp --sparse=always '" + immagine + "' '" + copia + "'"), 0);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &stato, 0);
        ASSERT_EQ(sh("umount '" + punto + "'"), 0);
        ASSERT_EQ(sh("mount -o loop '" + copia + "' '" + punto + "'"), 0);
        // The log, which is never flushed, shows whether the cut lost what was only in memory.
        if (Log(prova).size() < vivo) ++perdite;
      }
      int esito = Esegui(prova);
      if (esito != 0) esito = Esegui(prova);
      ASSERT_EQ(esito, 0) << Log(prova);
      auto trovato = Stores(prova);
      ASSERT_EQ(DifferenzeAlberi(atteso, trovato), "") << Log(prova);
    };
    ASSERT_NO_FATAL_FAILURE(TagliaFinoAUnaPerdita(n, MomentiDaProvare(traccia, 8), taglia, perdite));
  }

  void ChiaviSbagliate(bool junta);
  // Kills over the run that brings days applied with a mistyped key to the corrected key's.
  void Rimessi(bool junta) {
    std::string c;
    std::map<std::string, std::string> atteso;
    ASSERT_NO_FATAL_FAILURE(GiorniDiUnaChiaveDaCorreggere(c, atteso, junta));
    Spazza(c, MomentiDaProvare(Traccia(c), 24), atteso);
  }
  // Kills over a run whose first file makes overflow folders: at every moment, or at a sample
  // that holds each transaction's begin and commit (MomentiDaProvare).
  void TroppoPieno(bool junta) {
    std::vector<std::string> righe = {"*/CREAT/*,MOLTI"};
    const int titoli = 520;  // 255 + 255 + 10
    for (int t = 0; t < titoli; ++t)
      righe.push_back("*/INSER/*M" + std::to_string(t) + ",MOLTI " + std::to_string(t) + ",D," + Data(0) + ",MOLTI");
    for (int t = 0; t < titoli; ++t)
      righe.push_back("M" + std::to_string(t) + ",x," + Data(0) + ",1.5,2,1,1.75,100,0,1.75,1.75");
    std::vector<std::string> dopo;
    for (int t = 0; t < titoli; t += 3)
      dopo.push_back("M" + std::to_string(t) + ",x," + Data(1) + ",1.5,2,1,1.8,100,0,1.8,1.8");
    const std::string c = Cartella("molti", junta,
                                   {{Nome(0) + ".STT", CodificaFileAggiornamento(righe)},
                                    {Nome(1) + ".STT", CodificaFileAggiornamento(dopo)}});
    const std::string rif = Copia(c, "riferimento");
    ASSERT_EQ(Esegui(rif), 0) << Log(rif);
    const auto atteso = Stores(rif);
    ASSERT_TRUE(atteso.count("dati/MOLTI2/"));
    Spazza(c, MomentiDaProvare(Traccia(c), 30), atteso);
  }

  // Kills at every moment of a run over files that hold every command after the day's bars and a
  // binary file of every record, or at a sample that holds each transaction's begin and commit.
  void OgniMomento(bool junta) {
    std::string c;
    std::map<std::string, std::string> atteso;
    long long n = 0;
    ASSERT_NO_FATAL_FAILURE(DueGiorniERiferimento(junta, c, atteso, n));
    const std::vector<Chiamata> traccia = Traccia(c);
    ASSERT_EQ(static_cast<long long>(traccia.size()), n);
    Spazza(c, MomentiDaProvare(traccia, 12), atteso);
  }
};

}  // namespace

// A kill at every moment a store changes: the next run ends exactly where an uninterrupted run
// ends. Without the merge, and with it.
TEST_F(Transazione, UnArrestoInQualsiasiMomentoNonLasciaNullaAMeta) { OgniMomento(false); }
TEST_F(Transazione, UnArrestoInQualsiasiMomentoConIFileUnitiNonLasciaNullaAMeta) { OgniMomento(true); }

// A first file that makes overflow folders (more securities than a folder holds), killed at many
// moments: no empty overflow folder, no orphaned data file, the securities where one run puts them.
// Without the merge, and with it.
TEST_F(Transazione, ArrestiMentreSiCreanoLeCartelleDiTroppoPieno) { TroppoPieno(false); }
TEST_F(Transazione, ArrestiMentreSiCreanoLeCartelleDiTroppoPienoConIFileUniti) { TroppoPieno(true); }

// A key with one letter mistyped at any position, or two neighbours swapped: nothing of any text
// file is applied, every one is kept, the run fails naming ChiaveCodifica; then the right key gives
// the database of the right key throughout. Without the merge, and with it.
TEST_F(Transazione, UnaChiaveConUnaLetteraSbagliataNonApplicaNulla) { ChiaviSbagliate(false); }
TEST_F(Transazione, UnaChiaveConUnaLetteraSbagliataNonApplicaNullaConIFileUniti) { ChiaviSbagliate(true); }

void Transazione::ChiaviSbagliate(bool junta) {
  const std::map<std::string, std::string> file = {
      {Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0())},
      {Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1))},
      {Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2))},
      {Nome(1) + ".HEX", Binario(RigheHEX(0))},
  };
  // Both kinds of typo, each at its first and last position and at one position in eight of the
  // others (every position in a whole sweep).
  const size_t n = kChiave.size();
  auto provata = [&](size_t k, size_t ultima) { return k == 0 || k == ultima || NelCampione(k, 8); };
  std::vector<std::pair<std::string, std::string>> chiavi;
  for (size_t k = 0; k < n; ++k) {
    if (!provata(k, n - 1)) continue;
    std::string sbagliata = kChiave;
    sbagliata[k] = static_cast<char>('a' + (sbagliata[k] - 'a' + 1) % 26);  // the next letter
    chiavi.emplace_back("letter " + std::to_string(k) + " mistyped", sbagliata);
  }
  for (size_t k = 0; k + 1 < n; ++k) {
    if (!provata(k, n - 2)) continue;
    std::string scambiata = kChiave;
    std::swap(scambiata[k], scambiata[k + 1]);
    if (scambiata != kChiave) chiavi.emplace_back("letters " + std::to_string(k) + " and " + std::to_string(k + 1) + " swapped", scambiata);
  }
  SCOPED_TRACE(DescriviCampione());
  {
    const std::string c = Cartella("chiave", junta, file);
    const std::string rif = Copia(c, "riferimento");
    ASSERT_EQ(Esegui(rif), 0) << Log(rif);
    const auto atteso = Stores(rif);
    for (const auto& [cosa, chiave] : chiavi) {
      SCOPED_TRACE(cosa);
      const std::string prova = Copia(c, "prova");
      Chiave(prova, chiave);
      ASSERT_EQ(Esegui(prova), 1) << Log(prova);
      const std::string log = Log(prova);
      ASSERT_NE(log.find("ChiaveCodifica"), std::string::npos) << log;
      for (int g = 0; g < 3; ++g) ASSERT_TRUE(fs::exists(prova + "/" + Nome(g) + ".STT")) << log;
      ASSERT_FALSE(fs::exists(prova + "/dati/AZIONI")) << log;  // nothing of any text file
      ASSERT_NE(Errori(prova).find("ChiaveCodifica"), std::string::npos) << Errori(prova);
      Chiave(prova, kChiave);
      ASSERT_EQ(Esegui(prova), 0) << Log(prova);
      const std::string d = DifferenzeAlberi(atteso, Stores(prova));
      ASSERT_EQ(d, "") << Log(prova);
    }
  }
}

// Days applied with a key whose letter 17 is mistyped so that every line stays well formed (other
// values in the bars, the split list and the report), then the key corrected: the run that brings
// those days to what the right key gives, killed at any moment (each transaction's begin and
// commit, and a sample of the others; every moment in a whole sweep), then run again, leaves
// exactly the stores of a run with the right key throughout. Without the merge, and with it.
TEST_F(Transazione, UnArrestoMentreSiRimettonoIGiorniDellaChiaveCorrettaNonLasciaNullaAMeta) { Rimessi(false); }
TEST_F(Transazione, UnArrestoMentreSiRimettonoIGiorniDellaChiaveCorrettaConIFileUnitiNonLasciaNullaAMeta) {
  Rimessi(true);
}

// Genuine files of unusual shape are applied as they are meant, alone and merged; damaged ones lose
// only what is damaged, and hold nothing back.
TEST_F(Transazione, FileInsolitiEDanneggiati) {
  const std::string giorno0 = CodificaFileAggiornamento(Giorno0());
  const std::string giorno1 = CodificaFileAggiornamento(GiornoConComandi(1));
  const std::string hex0 = Binario(RigheHEX(0));
  struct Caso {
    std::string cosa;
    std::map<std::string, std::string> file;     // besides the first day and its binary file
    std::map<std::string, std::string> stessiDi; // the files of a run that leaves the same database
    int esito;                                   // of the first run
    std::vector<std::string> log;                // texts its log holds
    std::vector<std::string> scartati;           // files set aside
  };
  std::vector<Caso> casi;
  // Genuine shapes.
  casi.push_back({"last line without CR LF", {{Nome(1) + ".STT", giorno1.substr(0, giorno1.size() - 2)}},
                  {{Nome(1) + ".STT", giorno1}}, 0, {}, {}});
  casi.push_back({"a Ctrl-Z after the last line", {{Nome(1) + ".STT", giorno1 + "\x1a"}}, {{Nome(1) + ".STT", giorno1}}, 0, {}, {}});
  for (const auto& [cosa, righe] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"only an unknown command", {"*/NUOVO/*X,1,2"}},
           {"only a note", {"*/ nota del servizio"}},
           {"only empty lines", {"", "", ""}},
           {"only a bar with an impossible date", {"ENI,x,31/02/2024,1,2,0.5,1.5,100,0,1.5,1.5"}}})
    casi.push_back({cosa, {{Nome(1) + ".STT", CodificaFileAggiornamento(righe)}}, {}, 0, {}, {}});
  // The last block of a binary file cut short, and a file that ends inside a header: the bars
  // that are there are applied.
  {
    std::vector<std::string> corto = RigheHEX(1, false);
    corto.push_back("TAGLIA;10");
    std::vector<std::string> intero = RigheHEX(1, false);
    // The cut leaves no whole last bar.
    intero.pop_back();
    casi.push_back({"the last block cut short", {{Nome(1) + ".HEX", Binario(corto)}},
                    {{Nome(1) + ".HEX", Binario(intero)}}, 0, {"applicate quelle presenti"}, {}});
    std::vector<std::string> testata = RigheHEX(1);
    testata.push_back("BYTE;DB0C");
    casi.push_back({"a file that ends inside a header", {{Nome(1) + ".HEX", Binario(testata)}},
                    {{Nome(1) + ".HEX", Binario(RigheHEX(1))}}, 0, {"byte finali"}, {}});
  }
  // Damaged: a line that can never be applied among good ones, in the first of two files.
  {
    std::vector<std::string> righe = GiornoConComandi(1);
    std::vector<std::string> senza = righe;
    const auto cnome = std::find(righe.begin(), righe.end(), "*/CNOME/*STLAM,STELLANTIS NV");
    senza.erase(senza.begin() + (cnome - righe.begin()));
    *cnome = "*/CNOME/*STLAM,STELLANTIS NV,1,2,3,4,5,6,7,8,9,10";  // more fields than its table
    casi.push_back({"a CNOME with more fields than its table",
                    {{Nome(1) + ".STT", CodificaFileAggiornamento(righe)}, {Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2))}},
                    {{Nome(1) + ".STT", CodificaFileAggiornamento(senza)}, {Nome(2) + ".STT", CodificaFileAggiornamento(GiornoConComandi(2))}}, 1,
                    {"non applicabile", "*/CNOME/*STLAM,STELLANTIS NV,1,2"}, {}});
  }
  // Damaged: a binary file with a bad record marker among its records: those before it applied.
  {
    std::vector<std::string> righe = RigheHEX(1);
    std::vector<std::string> prima(righe.begin(), righe.begin() + 31 * 3);
    std::vector<std::string> danneggiato = prima;
    danneggiato.push_back("TESTATA;1234;0");
    danneggiato.insert(danneggiato.end(), righe.begin() + 31 * 3, righe.end());
    casi.push_back({"a binary file with a damaged record", {{Nome(1) + ".HEX", Binario(danneggiato)}, {Nome(2) + ".HEX", Binario(RigheHEX(2))}},
                    {{Nome(1) + ".HEX", Binario(prima)}, {Nome(2) + ".HEX", Binario(RigheHEX(2))}}, 1,
                    {"marcatore 1234 sconosciuto", "messo da parte"}, {Nome(1) + ".HEX.scartato"}});
  }
  int n = 0;
  for (const Caso& caso : casi)
    for (bool junta : {false, true}) {
      SCOPED_TRACE(caso.cosa + (junta ? ", Junta=1" : ", Junta=0"));
      std::map<std::string, std::string> file = {{Nome(0) + ".STT", giorno0}, {Nome(0) + ".HEX", hex0}};
      std::map<std::string, std::string> stessi = file;
      for (const auto& [k, v] : caso.file) file[k] = v;
      for (const auto& [k, v] : caso.stessiDi) stessi[k] = v;
      const std::string rif = Cartella("rif" + std::to_string(n), junta, stessi);
      ASSERT_EQ(Esegui(rif), 0) << Log(rif);
      const std::string c = Cartella("caso" + std::to_string(n++), junta, file);
      EXPECT_EQ(Esegui(c), caso.esito) << Log(c);
      const std::string log = Log(c);
      for (const std::string& t : caso.log) EXPECT_NE(log.find(t), std::string::npos) << t << "\n" << log;
      if (caso.esito != 0) EXPECT_NE(Errori(c), "");
      else EXPECT_EQ(Errori(c), "");
      for (const std::string& s : caso.scartati) EXPECT_TRUE(fs::exists(c + "/" + s)) << s;
      // Nothing waits; the next run finds nothing and succeeds.
      EXPECT_EQ(Esegui(c), 0) << Log(c).substr(log.size());
      auto trovato = Stores(c);
      for (const std::string& s : caso.scartati) trovato.erase("prog/" + s);
      EXPECT_EQ(DifferenzeAlberi(Stores(rif), trovato), "");
    }
}

// A power cut at every moment of a run, or at a sample that holds each transaction's begin and
// commit and 8 moments spread over the rest (a sweep: MomentiDaProvare): the program is stopped
// before a change of a store, the disk image is copied as the disk holds it (what was only in
// memory is lost), the program is killed, the copy is mounted in its place and the program run
// again: the stores end as those of one uninterrupted run. The work happens on an ext4 file system
// of a file of its own, mounted through a loop device, which needs the super-user; the moments are
// those of a run on such a disk.
TEST_F(Transazione, UnaInterruzioneDiCorrenteNonPerdeNeRipeteNulla) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a loop device)";
  const std::map<std::string, std::string> file = {
      {Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0())},
      {Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1))},
      {Nome(0) + ".HEX", Binario(RigheHEX(0))},
      {Nome(1) + ".HEX", Binario(RigheHEX(1))},
  };
  const std::string c = Cartella("corrente", false, file);
  const std::string rif = Copia(c, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  Tagli(c, Stores(rif));
}

// The same for the run that, after a mistyped key was corrected, brings the days applied with it to
// what the right key gives: the stores of a run with the right key throughout.
TEST_F(Transazione, UnaInterruzioneDiCorrenteMentreSiRimettonoIGiorniNonPerdeNeRipeteNulla) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a loop device)";
  std::string c;
  std::map<std::string, std::string> atteso;
  ASSERT_NO_FATAL_FAILURE(GiorniDiUnaChiaveDaCorreggere(c, atteso));
  Tagli(c, atteso);
}

// A charting program writes its own files into a group folder and into the work folder while an
// update runs, which is then killed: the next start rolls the update back and applies it again,
// and the charting program's files are still there. Stopped at forty moments spread over the run.
TEST_F(Transazione, LeVociDiUnAltroProgrammaRestanoDopoUnArresto) {
  std::string c;
  std::map<std::string, std::string> atteso;
  long long n = 0;
  ASSERT_NO_FATAL_FAILURE(DueGiorniERiferimento(false, c, atteso, n));
  const std::vector<std::pair<std::string, std::string>> altrui = {
      {"dati/AZIONI/grafico.cht", "grafico"}, {"dati/Grafici/impostazioni.ini", "impostazioni"}};
  int fermati = 0;
  for (int j = 1; j <= 40; ++j) {
    const long long k = n * j / 41;
    SCOPED_TRACE("stopped before moment " + std::to_string(k) + " of " + std::to_string(n));
    const std::string prova = Copia(c, "altrui");
    Esegui(prova, k, "", true);
    int stato = 0;
    ASSERT_EQ(::waitpid(pid_, &stato, WUNTRACED), pid_);
    if (!WIFSTOPPED(stato)) continue;
    ++fermati;
    for (const auto& [rel, byte] : altrui) ScriviTutto(prova + "/" + rel, byte);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    int esito = Esegui(prova);
    if (esito != 0) esito = Esegui(prova);  // a run killed while downloading finishes on the next
    ASSERT_EQ(esito, 0) << Log(prova);
    for (const auto& [rel, byte] : altrui) {
      EXPECT_EQ(LeggiTutto(prova + "/" + rel), byte) << rel << "\n" << Log(prova);
      fs::remove(prova + "/" + rel);
    }
    fs::remove(prova + "/dati/Grafici");
    ASSERT_EQ(DifferenzeAlberi(atteso, Stores(prova)), "") << Log(prova);
    fs::remove_all(prova);
  }
  EXPECT_GT(fermati, 30);
}

// A group folder whose name is 235 characters long, within the length of a kept-aside name's
// ending of the file system's limit: made by one file, removed by the next. Each run applies both,
// also when killed at moments spread over the removal and then started again.
TEST_F(Transazione, UnaCartellaDalNomeAlLimiteSiEliminaAncheDopoUnArresto) {
  const std::string lungo(235, 'L');
  const std::vector<std::string> primo = {"*/CREAT/*," + lungo, "*/INSER/*T1,TITOLO 1,D," + Data(0) + "," + lungo,
                                          "T1,x," + Data(0) + ",1.5,2,1,1.75,100,0,1.75,1.75"};
  const std::string c = Cartella("lungo", false, {{Nome(0) + ".STT", CodificaFileAggiornamento(primo)}});
  ASSERT_EQ(Esegui(c), 0) << Log(c);
  ASSERT_TRUE(fs::is_directory(c + "/dati/" + lungo));
  ScriviTutto(c + "/" + Nome(1) + ".STT", CodificaFileAggiornamento({"*/PRUNE/*" + lungo}));
  const std::string rif = Copia(c, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  EXPECT_EQ(Errori(rif), "");
  const auto atteso = Stores(rif);
  EXPECT_FALSE(fs::exists(rif + "/dati/" + lungo)) << Log(rif);
  EXPECT_FALSE(fs::exists(rif + "/" + nome_ + ".giornale"));
  const long long n = Momenti(c);
  for (long long k = 1; k <= n; k += std::max<long long>(1, n / 30)) {
    SCOPED_TRACE("killed before moment " + std::to_string(k) + " of " + std::to_string(n));
    const std::string prova = Copia(c, "arresto");
    ASSERT_NE(Esegui(prova, k), 1) << Log(prova);
    ASSERT_EQ(Esegui(prova), 0) << Log(prova);
    EXPECT_EQ(Errori(prova), "");
    ASSERT_EQ(DifferenzeAlberi(atteso, Stores(prova)), "") << Log(prova);
    fs::remove_all(prova);
  }
}
