// The update transaction on the file systems a subscriber's work folder may sit on, end to end:
// the program folder, and the work folder in it, on a file system of a file of its own mounted
// through a loop device: exFAT and NTFS through FUSE (as a USB disk is), ext4, XFS and btrfs in
// the kernel; or a group folder of the work folder on a file system of its own, mounted below it.
// Not vfat: its FUSE file system (fusefat, the only one here) refuses to open an existing file
// for writing alone (EPERM), loses the entries of a folder it renames, and spins for ever, the
// programs waiting on it, after a few runs.
//
// - Two days of every command and two binary files end as on the test's own disk.
// - A run killed at a moment, the file systems unmounted and mounted again (exFAT then gives every
//   entry a new inode number, as after a replug), then run again, ends exactly where one
//   uninterrupted run ends, on each file system; with [GEN] Junta=1 on exFAT and XFS.
// - A power cut (the disk images copied while the programs are stopped, with what was not flushed
//   lost; the copies then mounted in their place) at moments spread over a run: nothing lost,
//   nothing applied twice.
// - The installation of a new program in a program folder on exFAT, which takes no hard links,
//   stopped at each of its steps and ended by the next start after a replug.
// - A program folder with the journal of a killed run in it, copied away, removed and copied back
//   (what a restore from a backup does: every entry a new inode number): the next run rolls back
//   and ends where one uninterrupted run ends.
// Loop devices and mounts need the super-user: without it those tests are skipped. The cases of a
// sweep share one file system, each in a folder of its own with its program under a name of its
// own, run in child processes several at once; E2E_TIENI=1 keeps the temporary folders. The
// kills are sweeps over the moments of a run: whole with QRVA_SPAZZATA=intera, otherwise a sample
// that holds each transaction's begin and commit and moves with the commit
// (tests/support/Spazzata.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ProvaTransazione.h"
#include "platform/Impronta.h"
#include "platform/Percorsi.h"
#include "services/ProvaVersione.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

// A shell command's exit status, with what it printed.
int Comando(const std::string& comando, std::string* uscita = nullptr) {
  std::string testo;
  FILE* f = ::popen((comando + " 2>&1").c_str(), "r");
  if (!f) return -1;
  char b[512];
  for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) testo.append(b, n);
  const int stato = ::pclose(f);
  if (uscita) *uscita = testo;
  return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

std::string Apici(const std::string& s) { return "'" + s + "'"; }

// The last lines of a log: what the run did just before it ended.
std::string Coda(const std::string& testo, size_t righe = 25) {
  size_t p = testo.size();
  for (size_t n = 0; n <= righe && p > 0; ++n) p = testo.rfind('\n', p - 1);
  return p == std::string::npos ? testo : testo.substr(p + 1);
}

// Copies the tree by the bytes of its files: not every file system keeps modes or links.
void CopiaAlbero(const std::string& da, const std::string& a, const std::string& tranne = "") {
  fs::create_directories(a);
  for (const auto& v : fs::directory_iterator(da)) {
    if (v.path().filename() == tranne) continue;
    const std::string dest = a + "/" + v.path().filename().string();
    if (v.is_directory()) CopiaAlbero(v.path().string(), dest);
    else {
      ScriviTutto(dest, LeggiTutto(v.path().string()));
      ::chmod(dest.c_str(), 0600);
    }
  }
}
// Copies the program folder: the program, named `vecchio` there, as the one at `programma` named
// `nuovo`, its settings and log after it; the copy's settings name its own work folder.
void CopiaCartella(const std::string& da, const std::string& a, const std::string& vecchio, const std::string& nuovo,
                   const std::string& programma) {
  CopiaAlbero(da, a, vecchio);
  for (const char* n : {".ini", ".log"})
    if (fs::exists(a + "/" + vecchio + n)) fs::rename(a + "/" + vecchio + n, a + "/" + nuovo + n);
  ScriviTutto(a + "/" + nuovo, LeggiTutto(programma));
  ::chmod((a + "/" + nuovo).c_str(), 0755);
  std::string ini = LeggiTutto(a + "/" + nuovo + ".ini");
  const size_t p = ini.find("RAvaduvad=");
  ini.replace(p, ini.find("\r\n", p) - p, "RAvaduvad=" + a + "/dati");
  ScriviTutto(a + "/" + nuovo + ".ini", ini);
}

// A copy of the program without its debugging sections, in the folder: a twentieth of the bytes
// to write for every case, on a slow file system too.
std::string Spoglia(const std::string& cartella) {
  const std::string spoglio = cartella + "/programma";
  if (Comando("strip --strip-debug -o " + Apici(spoglio) + " " + Apici(PROGRAMMA_ESEGUIBILE)) != 0)
    fs::copy_file(PROGRAMMA_ESEGUIBILE, spoglio, fs::copy_options::overwrite_existing);
  return spoglio;
}

// How a file system of each kind is made and mounted; {d} is the device, {p} the mount point.
struct Tipo {
  std::string crea, monta;
  bool fuse;
};
const std::map<std::string, Tipo>& Tipi() {
  static const std::map<std::string, Tipo> t = {
      {"ext4", {"mkfs.ext4 -q -F {d}", "mount {d} {p}", false}},
      {"ext2", {"mkfs.ext2 -q -F {d}", "mount {d} {p}", false}},
      {"xfs", {"mkfs.xfs -q -f {d}", "mount {d} {p}", false}},
      {"btrfs", {"mkfs.btrfs -q -f {d}", "mount {d} {p}", false}},
      {"exfat", {"mkfs.exfat {d}", "mount.exfat-fuse {d} {p}", true}},
      {"ntfs", {"mkntfs -Q -F {d}", "ntfs-3g {d} {p}", true}},
  };
  return t;
}

std::string Sostituisci(std::string s, const std::string& da, const std::string& con) {
  for (size_t p; (p = s.find(da)) != std::string::npos;) s.replace(p, da.size(), con);
  return s;
}

// A file system of a file of its own, mounted through a loop device attached for the mount and
// detached after it.
class Disco {
 public:
  Disco(std::string tipo, std::string immagine, std::string punto)
      : tipo_(std::move(tipo)), immagine_(std::move(immagine)), punto(std::move(punto)) {}
  ~Disco() { Smonta(); }

  // A new empty file system (512 MB, sparse), not mounted. The error, empty on success.
  std::string Crea() {
    Smonta();
    fs::remove(immagine_);
    std::string uscita;
    if (Comando("truncate -s 512M " + Apici(immagine_), &uscita) != 0) return uscita;
    if (std::string e = Collega(); !e.empty()) return e;
    const int esito = Comando(Sostituisci(Tipi().at(tipo_).crea, "{d}", dispositivo_), &uscita);
    Scollega();
    return esito == 0 ? "" : "mkfs: " + uscita;
  }
  std::string Monta() {
    if (montato_) return "";
    fs::create_directories(punto);
    if (std::string e = Collega(); !e.empty()) return e;
    std::string uscita;
    if (Comando(Sostituisci(Sostituisci(Tipi().at(tipo_).monta, "{d}", dispositivo_), "{p}", Apici(punto)), &uscita) != 0) {
      Scollega();
      return "mount " + tipo_ + ": " + uscita;
    }
    montato_ = true;
    return "";
  }
  // Unmounted as a user unplugs a disk safely: what the file system holds in memory is written.
  std::string Smonta() {
    if (!montato_) return "";
    std::string uscita;
    int esito = -1;
    // A file just closed, or a program just killed, can hold the mount for a moment.
    for (int i = 0; i < 100 && (esito = Comando("umount " + Apici(punto), &uscita)) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (esito != 0) return "umount " + punto + ": " + uscita;
    montato_ = false;
    // A FUSE file system's process may still be writing after the unmount returns.
    if (Tipi().at(tipo_).fuse) AttendiFineDemone();
    Scollega();
    return "";
  }
  // Copies the disk as it holds its data now: not what waits in memory, of the kernel or of a FUSE
  // process.
  std::string Fotografa(const std::string& copia) const {
    std::string uscita;
    return Comando("cp --sparse=always " + Apici(immagine_) + " " + Apici(copia), &uscita) == 0 ? "" : uscita;
  }
  // Puts the copy in the place of the disk (unmounted).
  void Rimpiazza(const std::string& copia) { fs::rename(copia, immagine_); }

  const std::string tipo_, immagine_;
  const std::string punto;

 private:
  std::string Collega() {
    std::string uscita;
    // Other tests may hold every loop device for a while.
    for (int i = 0; i < 600; ++i) {
      if (Comando("losetup -f --show " + Apici(immagine_), &uscita) == 0) {
        dispositivo_ = uscita.substr(0, uscita.find('\n'));
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "losetup: " + uscita;
  }
  void Scollega() {
    if (dispositivo_.empty()) return;
    Comando("losetup -d " + dispositivo_);
    dispositivo_.clear();
  }
  // Waits until no process names the device in its command line.
  void AttendiFineDemone() const {
    for (int i = 0; i < 200; ++i) {
      bool vivo = false;
      std::error_code ec;
      for (const auto& v : fs::directory_iterator("/proc", ec)) {
        const std::string n = v.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string riga = LeggiTutto(v.path().string() + "/cmdline");
        std::replace(riga.begin(), riga.end(), '\0', ' ');
        if (riga.find(dispositivo_ + " ") != std::string::npos && riga.find(punto) != std::string::npos) vivo = true;
      }
      if (!vivo) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string dispositivo_;
  bool montato_ = false;
};

// Where a test's program folders stand: on a disk of one kind, and each one's group folder AZIONI,
// when `gruppo` names a kind, on a disk of that kind of its own (a folder of it mounted there).
struct Disposizione {
  std::string nome;    // of the test's case
  std::string tipo;    // the program folder's disk
  std::string gruppo;  // AZIONI's disk; empty: on the program folder's
  bool junta = false;  // [GEN] Junta=1
};
Disposizione D(std::string nome, std::string tipo, std::string gruppo = "", bool junta = false) {
  return {std::move(nome), std::move(tipo), std::move(gruppo), junta};
}
void PrintTo(const Disposizione& d, std::ostream* o) { *o << d.nome; }

// Cases in child processes several at once, each with a service of its own.
class ProvaFigli : public ProvaTransazione {
 protected:
  using ProvaTransazione::ProvaTransazione;
  // Runs caso(i) for i below n in child processes (ProvaE2E::InFigli), each with its own service
  // started first: a case points its folder's installation at it (Chiave).
  void Figli(size_t n, const std::function<std::string(size_t)>& nome, const std::function<void(size_t)>& caso) {
    for (size_t i = 0; i < n; ++i) fs::remove(base_ + "/fallimenti-" + std::to_string(i) + ".txt");
    InFigli(n, nome, [&](size_t i) {
      const std::string servizio = base_ + "/servizio-" + std::to_string(i);
      fs::create_directories(servizio + "/eod");
      fs::create_directories(servizio + "/int");
      ASSERT_NO_FATAL_FAILURE(AvviaServizio(servizio));
      caso(i);
    });
  }
  // The service of the test's own process, started again after the children's.
  void Servizio() {
    if (!servizio_) AvviaServizio();
  }
};

class ProvaDischi : public ProvaFigli, public ::testing::WithParamInterface<Disposizione> {
 protected:
  ProvaDischi() : ProvaFigli("dischi-", 'D') {}
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (loop devices and mounts)";
    ASSERT_NO_FATAL_FAILURE(ProvaTransazione::SetUp());
    prefisso_ = "D" + std::to_string(::getpid()) + "k";
    nomeBase_ = nome_;
    spoglio_ = Spoglia(base_);
    const Disposizione& d = GetParam();
    disco_ = std::make_unique<Disco>(d.tipo, base_ + "/disco.img", base_ + "/disco");
    if (!d.gruppo.empty()) gruppo_ = std::make_unique<Disco>(d.gruppo, base_ + "/gruppo.img", base_ + "/gruppo");
  }
  void TearDown() override {
    Smonta();
    gruppo_.reset();
    disco_.reset();
    ProvaTransazione::TearDown();
  }

  // The update files of a first day, a day of every command and two binary files.
  std::map<std::string, std::string> PrimiDueGiorni() {
    return {{Nome(0) + ".STT", CodificaFileAggiornamento(Giorno0())},
            {Nome(1) + ".STT", CodificaFileAggiornamento(GiornoConComandi(1))},
            {Nome(0) + ".HEX", Binario(RigheHEX(0))},
            {Nome(1) + ".HEX", Binario(RigheHEX(1))}};
  }

  // The name of case i's program: no other case's, no other test's.
  std::string NomeCaso(size_t i) const { return prefisso_ + std::to_string(i); }
  std::string CartellaCaso(size_t i) const { return disco_->punto + "/k" + std::to_string(i); }

  // New empty disks, mounted.
  std::string Nuovi() {
    if (std::string e = Smonta(); !e.empty()) return e;
    for (Disco* d : {disco_.get(), gruppo_.get()})
      if (d) {
        if (std::string e = d->Crea(); !e.empty()) return e;
        if (std::string e = d->Monta(); !e.empty()) return e;
      }
    casi_ = 0;
    return "";
  }
  std::string Monta() {
    for (Disco* d : {disco_.get(), gruppo_.get()})
      if (d)
        if (std::string e = d->Monta(); !e.empty()) return e;
    for (size_t i = 0; gruppo_ && i < casi_; ++i)
      if (std::string u; Comando("mount --bind " + Apici(gruppo_->punto + "/k" + std::to_string(i)) + " " +
                                     Apici(CartellaCaso(i) + "/dati/AZIONI"), &u) != 0)
        return "mount --bind: " + u;
    return "";
  }
  std::string Smonta() {
    std::string errore;
    for (size_t i = 0; gruppo_ && i < casi_; ++i) Comando("umount " + Apici(CartellaCaso(i) + "/dati/AZIONI"));
    for (Disco* d : {gruppo_.get(), disco_.get()})
      if (d) errore += d->Smonta();
    return errore;
  }
  // The disks as they hold their data now, put in their place after the unmount.
  std::string Fotografa() {
    for (Disco* d : {disco_.get(), gruppo_.get()})
      if (d)
        if (std::string e = d->Fotografa(d->immagine_ + ".copia"); !e.empty()) return e;
    return "";
  }
  void Rimpiazza() {
    for (Disco* d : {disco_.get(), gruppo_.get()})
      if (d) d->Rimpiazza(d->immagine_ + ".copia");
  }

  // Puts a copy of the folder c on the disks as the next case's folder, its program named after
  // the case; its index.
  size_t Metti(const std::string& c) {
    const size_t i = casi_++;
    const std::string a = CartellaCaso(i);
    CopiaCartella(c, a, nomeBase_, NomeCaso(i), spoglio_);
    if (gruppo_) {
      const std::string g = gruppo_->punto + "/k" + std::to_string(i);
      CopiaAlbero(a + "/dati/AZIONI", g);
      fs::remove_all(a + "/dati/AZIONI");
      fs::create_directory(a + "/dati/AZIONI");
      std::string u;
      EXPECT_EQ(Comando("mount --bind " + Apici(g) + " " + Apici(a + "/dati/AZIONI"), &u), 0) << u;
    }
    return i;
  }

  // What one uninterrupted run of a copy of the folder c leaves on the test's own disk; the number
  // of moments of such a run on the disks of the test, which leaves the same, and what each
  // changes when `traccia` is given.
  void Riferimento(const std::string& c, std::map<std::string, std::string>* atteso, long long* momenti,
                   std::vector<Chiamata>* traccia = nullptr) {
    const std::string rif = Copia(c, "riferimento");
    EXPECT_EQ(Esegui(rif), 0) << Coda(Log(rif));
    *atteso = Stores(rif);
    EXPECT_EQ(Nuovi(), "");
    const size_t i = Metti(c);
    nome_ = NomeCaso(i);
    Interruzione conta;
    conta.conta = base_ + "/conta.txt";
    if (traccia) conta.traccia = base_ + "/traccia.txt";
    EXPECT_EQ(Esegui(CartellaCaso(i), conta), 0) << Coda(Log(CartellaCaso(i)));
    *momenti = std::atoll(LeggiTutto(conta.conta).c_str());
    if (traccia) *traccia = LeggiTraccia(conta.traccia);
    EXPECT_EQ(DifferenzeAlberi(*atteso, Stores(CartellaCaso(i))), "") << "an uninterrupted run on the disk";
    nome_ = nomeBase_;
    EXPECT_EQ(Smonta(), "");
  }

  // Kills runs of copies of the folder at the moments, a batch of cases at a time on new disks; the
  // disks are unmounted and mounted again, and each run again to its end ends as `atteso`.
  void SpazzaConRimontatura(const std::string& c, const std::vector<long long>& momenti,
                            const std::map<std::string, std::string>& atteso) {
    const size_t lotto = 24;
    for (size_t da = 0; da < momenti.size(); da += lotto) {
      const size_t n = std::min(lotto, momenti.size() - da);
      ASSERT_EQ(Nuovi(), "");
      for (size_t i = 0; i < n; ++i) Metti(c);
      auto nome = [&](size_t i) { return "killed before moment " + std::to_string(momenti[da + i]); };
      Figli(n, nome, [&](size_t i) {
        nome_ = NomeCaso(i);
        Chiave(CartellaCaso(i), kChiave);
        EXPECT_NE(Esegui(CartellaCaso(i), momenti[da + i]), 1) << Coda(Log(CartellaCaso(i)));
      });
      ASSERT_EQ(Smonta(), "");
      ASSERT_EQ(Monta(), "");
      Figli(n, nome, [&](size_t i) { FinisceCome(CartellaCaso(i), NomeCaso(i), atteso); });
      ASSERT_EQ(Smonta(), "");
    }
  }
  // Runs the case's folder to its end: its stores then hold `atteso`.
  void FinisceCome(const std::string& p, const std::string& nome, const std::map<std::string, std::string>& atteso) {
    nome_ = nome;
    Chiave(p, kChiave);
    const size_t prima = Log(p).size();
    int esito = Esegui(p);
    if (esito != 0) esito = Esegui(p);  // a run killed while downloading finishes on the next
    EXPECT_EQ(esito, 0) << Coda(Log(p));
    const std::string d = DifferenzeAlberi(atteso, Stores(p));
    EXPECT_EQ(d, "") << "the runs after the interruption:\n" << Log(p).substr(std::min(prima, Log(p).size()));
  }

  std::unique_ptr<Disco> disco_, gruppo_;
  size_t casi_ = 0;
  std::string prefisso_, nomeBase_, spoglio_;
};

std::string NomeDisposizione(const ::testing::TestParamInfo<Disposizione>& i) { return i.param.nome; }

// An update of two days of every command and two binary files (with a group folder on a disk of
// its own: the two later days of a database that has it) ends with the stores of the same update
// on the test's own disk.
class AggiornamentoSuDisco : public ProvaDischi {};
TEST_P(AggiornamentoSuDisco, FinisceComeSulDiscoDellaProva) {
  // A group folder stands on its disk once the database has it.
  const std::string c = GetParam().gruppo.empty() ? Cartella("due", GetParam().junta, PrimiDueGiorni())
                                                  : DueGiorniDiComandi("due", GetParam().junta);
  ASSERT_FALSE(HasFailure());
  const std::string rif = Copia(c, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  ASSERT_EQ(Nuovi(), "");
  const size_t i = Metti(c);
  nome_ = NomeCaso(i);
  EXPECT_EQ(Esegui(CartellaCaso(i)), 0) << Log(CartellaCaso(i));
  EXPECT_EQ(DifferenzeAlberi(atteso, Stores(CartellaCaso(i))), "") << Log(CartellaCaso(i));
  EXPECT_EQ(Errori(CartellaCaso(i)), "");
}
INSTANTIATE_TEST_SUITE_P(Dischi, AggiornamentoSuDisco,
                         ::testing::Values(D("ext4", "ext4"), D("ext2", "ext2"), D("xfs_junta", "xfs", "", true),
                                           D("btrfs", "btrfs"), D("exfat", "exfat"),
                                           D("exfat_junta", "exfat", "", true),
                                           D("ntfs", "ntfs"), D("gruppo_xfs", "ext4", "xfs")),
                         NomeDisposizione);

// A kill at a moment, the disks unmounted and mounted again, then a run: the stores of one
// uninterrupted run. At every moment, or at a sample that holds each transaction's begin and
// commit (MomentiDaProvare), on each file system.
class ArrestiSuDisco : public ProvaDischi {};
TEST_P(ArrestiSuDisco, UnArrestoEUnaRimontaturaNonLascianoNullaAMeta) {
  const std::string c = DueGiorniDiComandi("base", GetParam().junta);
  ASSERT_FALSE(HasFailure());
  std::map<std::string, std::string> atteso;
  long long n = 0;
  std::vector<Chiamata> traccia;
  Riferimento(c, &atteso, &n, &traccia);
  ASSERT_GT(n, 50);
  ASSERT_EQ(static_cast<long long>(traccia.size()), n);
  SCOPED_TRACE(DescriviCampione());
  SpazzaConRimontatura(c, MomentiDaProvare(traccia, 12), atteso);
}
INSTANTIATE_TEST_SUITE_P(Dischi, ArrestiSuDisco,
                         ::testing::Values(D("exfat", "exfat"),
                                           D("exfat_junta", "exfat", "", true), D("ext2", "ext2"),
                                           D("xfs_junta", "xfs", "", true), D("btrfs", "btrfs"),
                                           D("ntfs", "ntfs"), D("gruppo_xfs", "ext4", "xfs")),
                         NomeDisposizione);

// A kill at a moment of the run that puts back what the days of a mistyped key changed and applies
// them again under the corrected key, the disks unmounted and mounted again, then a run: the stores
// of a run that had the right key from the start. On exFAT, where the kept copies of links are
// files and nothing orders the writes, with the merge and without.
class ChiaveCorrettaSuDisco : public ProvaDischi {};
TEST_P(ChiaveCorrettaSuDisco, UnArrestoMentreSiRimettonoIGiorniNonLasciaNullaAMeta) {
  std::string c;
  std::map<std::string, std::string> giusto, atteso;
  ASSERT_NO_FATAL_FAILURE(GiorniDiUnaChiaveDaCorreggere(c, giusto, GetParam().junta));
  long long n = 0;
  std::vector<Chiamata> traccia;
  Riferimento(c, &atteso, &n, &traccia);
  ASSERT_EQ(DifferenzeAlberi(giusto, atteso), "") << "the corrected run of a copy of the folder";
  ASSERT_GT(n, 20);
  SCOPED_TRACE(DescriviCampione());
  SpazzaConRimontatura(c, MomentiDaProvare(traccia, 12), atteso);
}
INSTANTIATE_TEST_SUITE_P(Dischi, ChiaveCorrettaSuDisco,
                         ::testing::Values(D("exfat", "exfat"), D("exfat_junta", "exfat", "", true)),
                         NomeDisposizione);

// A power cut at every moment of a run of two days, or at a sample that holds each transaction's
// begin and commit and 8 moments spread over the rest (a sweep: MomentiDaProvare), one at a time
// on new disks (another program's flush would save what the cut should lose): the program stopped
// before a change of a store, the disks copied as they hold their data (what was only in memory is
// lost), the program killed, the copies mounted in the disks' place and the program run again: the
// stores of one uninterrupted run.
class CorrenteSuDisco : public ProvaDischi {};
TEST_P(CorrenteSuDisco, UnaInterruzioneDiCorrenteNonPerdeNeRipeteNulla) {
  const std::string c = GetParam().gruppo.empty() ? Cartella("corrente", GetParam().junta, PrimiDueGiorni())
                                                  : DueGiorniDiComandi("corrente", GetParam().junta);
  ASSERT_FALSE(HasFailure());
  std::map<std::string, std::string> atteso;
  long long n = 0;
  std::vector<Chiamata> traccia;
  Riferimento(c, &atteso, &n, &traccia);
  ASSERT_GT(n, 20);
  ASSERT_EQ(static_cast<long long>(traccia.size()), n);
  int perdite = 0;
  SCOPED_TRACE(DescriviCampione());
  auto taglia = [&](long long k) {
    SCOPED_TRACE("power cut before moment " + std::to_string(k) + " of " + std::to_string(n));
    ASSERT_EQ(Nuovi(), "");
    const std::string p = CartellaCaso(Metti(c));
    // Unmounted and mounted again: what stands before the run is on the disks.
    ASSERT_EQ(Smonta(), "");
    ASSERT_EQ(Monta(), "");
    nome_ = NomeCaso(0);
    Esegui(p, k, "", true);
    int stato = 0;
    ASSERT_EQ(::waitpid(pid_, &stato, WUNTRACED), pid_);
    if (WIFSTOPPED(stato)) {
      const size_t vivo = Log(p).size();
      // The disks as they are: the copies take what reached them, not what waits in memory.
      ASSERT_EQ(Fotografa(), "");
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      ASSERT_EQ(Smonta(), "");
      Rimpiazza();
      ASSERT_EQ(Monta(), "");
      // The log, which is never flushed, shows whether the cut lost what was only in memory.
      if (Log(p).size() < vivo) ++perdite;
    }
    FinisceCome(p, NomeCaso(0), atteso);
    nome_ = nomeBase_;
    ASSERT_EQ(Smonta(), "");
  };
  ASSERT_NO_FATAL_FAILURE(TagliaFinoAUnaPerdita(n, MomentiDaProvare(traccia, 8), taglia, perdite));
}
// On ext4: Transazione.UnaInterruzioneDiCorrenteNonPerdeNeRipeteNulla.
INSTANTIATE_TEST_SUITE_P(Dischi, CorrenteSuDisco,
                         ::testing::Values(D("xfs_junta", "xfs", "", true),
                                           D("btrfs", "btrfs"), D("exfat", "exfat"),
                                           D("ntfs", "ntfs"), D("gruppo_xfs", "ext4", "xfs")),
                         NomeDisposizione);

// The installation of a version that passed its trial, in a program folder on exFAT (FUSE), which
// takes no hard links: the replaced program reaches the name ".old" as a whole copy with its mode,
// made once the program an earlier update kept there has gone (no room is needed for a third
// one). The installation is stopped before its first step, with the copy made, with the new
// version renamed over the program's name, and after it failed and removed the trial file; the
// disk is then unmounted and mounted again (every entry a new inode number, as after a replug)
// and the next start ends the trial: the digest in the record, not a file's identity, tells
// whether the program's name holds the new version. It is installed when it does or still can
// be, with the replaced program under ".old"; after the failed installation nothing is recorded,
// the program is unchanged and ".old" still holds the earlier program.
TEST(InstallazioneSuExFAT, OgniPassoSiConcludeDopoUnaRimontatura) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a loop device and a mount)";
  char modello[] = "/tmp/installazione-exfat-XXXXXX";
  ASSERT_NE(::mkdtemp(modello), nullptr);
  const std::string base = modello;
  Disco disco("exfat", base + "/disco.img", base + "/punto");
  ASSERT_EQ(disco.Crea(), "");
  ASSERT_EQ(disco.Monta(), "");
  enum class Passo { DaIniziare, CopiaFatta, Rinominata, NonRiuscita };
  struct Caso {
    const char* nome;
    Passo passo;
    bool installata;
  } casi[] = {{"da iniziare", Passo::DaIniziare, true},
              {"copia del sostituito fatta", Passo::CopiaFatta, true},
              {"nuova versione rinominata", Passo::Rinominata, true},
              {"installazione non riuscita", Passo::NonRiuscita, false}};
  const std::string nuova = "nuova versione", inUso = "versione in uso", precedente = "versione precedente";
  for (size_t i = 0; i < std::size(casi); ++i) {
    const std::string c = disco.punto + "/c" + std::to_string(i);
    fs::create_directories(c);
    ImpostaCartellaProgramma(c);
    ScriviTutto(c + "/Updater.ini", "[DEFAULT]\r\nVER=v4.0.40\r\n");
    ScriviTutto(c + "/Programma", inUso);
    ::chmod((c + "/Programma").c_str(), 0750);
    ScriviTutto(c + "/Programma.old", precedente);
    ScriviTutto(c + "/Programma.nuovo", nuova);
    // The steps as the installation takes them on this disk.
    if (casi[i].passo != Passo::DaIniziare) {
      fs::remove(c + "/Programma.old");
      ScriviTutto(c + "/Programma.old.~tmp", inUso);
    }
    if (casi[i].passo == Passo::Rinominata) fs::rename(c + "/Programma.nuovo", c + "/Programma");
    if (casi[i].passo == Passo::NonRiuscita) {
      ScriviTutto(c + "/Programma.old", precedente);
      fs::remove(c + "/Programma.old.~tmp");
      fs::remove(c + "/Programma.nuovo");
    }
    ProvaVersione prova;
    prova.ver = "v4.0.40";
    prova.exe = "Programma";
    prova.nuovo = "Programma.nuovo";
    prova.vecchio = "Programma.old";
    prova.impronta = ImprontaEsadecimale(nuova);
    prova.scambiata = true;
    ASSERT_TRUE(ScriviProva(prova));
  }
  // No second name for a file here.
  EXPECT_NE(::link((disco.punto + "/c0/Programma").c_str(), (disco.punto + "/c0/collegamento").c_str()), 0);
  ASSERT_EQ(disco.Smonta(), "");
  ASSERT_EQ(disco.Monta(), "");
  for (size_t i = 0; i < std::size(casi); ++i) {
    SCOPED_TRACE(casi[i].nome);
    const std::string c = disco.punto + "/c" + std::to_string(i);
    ImpostaCartellaProgramma(c);
    const EsitoRipristino r = RipristinaProvaInterrotta(true);
    EXPECT_EQ(r.tipo, casi[i].installata ? EsitoRipristino::Tipo::Confermata : EsitoRipristino::Tipo::Annullata)
        << r.riga;
    EXPECT_EQ(LeggiTutto(c + "/Programma"), casi[i].installata ? nuova : inUso);
    EXPECT_EQ(LeggiTutto(c + "/Programma.old"), casi[i].installata ? inUso : precedente);
    if (casi[i].installata) {
      struct stat st;
      ASSERT_EQ(::stat((c + "/Programma.old").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0100, 0100u);  // still an executable
    }
    EXPECT_FALSE(fs::exists(c + "/Programma.old.~tmp"));
    EXPECT_FALSE(fs::exists(c + "/Programma.nuovo"));
    EXPECT_FALSE(fs::exists(c + "/ProvaVersione.ini"));
    EXPECT_EQ(LeggiTutto(c + "/Updater.ini").find("INSTALLATA=v4.0.40") != std::string::npos, casi[i].installata);
  }
  ASSERT_EQ(disco.Smonta(), "");
  fs::remove_all(base);
}

// A program folder with the journal of a run killed at any moment, copied away, removed and
// copied back as a backup is restored: every entry has a new inode number (the copy is made
// back beside the folder before the folder is removed, so that no number is used again). The next
// run rolls back what the killed one did and ends where one uninterrupted run ends. On the test's
// own disk; a sweep over the moments (MomentiDaProvare), in child processes several at once.
class CopiaRipristinata : public ProvaFigli {
 protected:
  CopiaRipristinata() : ProvaFigli("ripristino-", 'R') {}
};
TEST_F(CopiaRipristinata, UnaCartellaRipristinataDaUnaCopiaSiAnnullaGiusto) {
  const std::string c = DueGiorniDiComandi("base", false);
  ASSERT_FALSE(HasFailure());
  const std::string rif = Copia(c, "riferimento");
  ASSERT_EQ(Esegui(rif), 0) << Log(rif);
  const auto atteso = Stores(rif);
  const std::vector<Chiamata> traccia = Traccia(c);
  ASSERT_GT(traccia.size(), 50u);
  const std::vector<long long> momenti = MomentiDaProvare(traccia, 12);
  SCOPED_TRACE(DescriviCampione());
  const std::string spoglio = Spoglia(base_), vecchio = nome_;
  Figli(momenti.size(), [&](size_t i) { return "killed before moment " + std::to_string(momenti[i]); },
        [&](size_t i) {
            const std::string p = base_ + "/k" + std::to_string(momenti[i]);
            CopiaCartella(c, p, vecchio, nome_, spoglio);
            Chiave(p, kChiave);
            ASSERT_NE(Esegui(p, momenti[i]), 1) << Coda(Log(p));
            const std::string giornale = p + "/" + nome_ + ".giornale";
            struct stat prima {};
            if (::stat(giornale.c_str(), &prima) != 0) return;  // nothing to roll back
            ScriviTutto(base_ + "/giornale-" + std::to_string(momenti[i]), "");
            std::string u;
            ASSERT_EQ(Comando("cp -a " + Apici(p) + " " + Apici(p + ".salvata") + " && cp -a " + Apici(p + ".salvata") +
                              " " + Apici(p + ".nuova") + " && rm -rf " + Apici(p) + " && mv " + Apici(p + ".nuova") +
                              " " + Apici(p), &u), 0) << u;
            struct stat dopo {};
            ASSERT_EQ(::stat(giornale.c_str(), &dopo), 0);
            ASSERT_NE(prima.st_ino, dopo.st_ino);
            const size_t inizio = Log(p).size();
            int esito = Esegui(p);
            if (esito != 0) esito = Esegui(p);
            EXPECT_EQ(esito, 0) << Coda(Log(p));
            EXPECT_EQ(DifferenzeAlberi(atteso, Stores(p)), "") << "the runs after the restore:\n" << Log(p).substr(inizio);
            fs::remove_all(p + ".salvata");
            fs::remove_all(p);
          });
  int giornali = 0;
  for (long long k : momenti) giornali += fs::exists(base_ + "/giornale-" + std::to_string(k));
  RecordProperty("giornali", std::to_string(giornali));
  EXPECT_GT(giornali, static_cast<int>(momenti.size() / 4));  // most moments leave a journal to roll back
}

}  // namespace
