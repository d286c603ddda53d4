#include "platform/Giornale.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/FileSystem.h"
#include "platform/GiornaleFormato.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

// The calls counted before each change, in this process; the process kills itself before the
// limit-th one (0: never).
int gConteggio = 0;
int gLimite = 0;
int gSincronizzazioni = 0;
// Files that another program writes, each path and its bytes, just before the kill.
std::vector<std::pair<std::string, std::string>> gAltrui;

void Conta(const char* chiamata) {
  if (std::string_view(chiamata) == "fdatasync") ++gSincronizzazioni;
  if (++gConteggio != gLimite) return;
  for (const auto& [p, byte] : gAltrui) ScriviTutto(p, byte);
  ::kill(::getpid(), SIGKILL);
}

int gTubo = -1;
std::string gGiornaleOsservato;
// As Conta, and through gTubo the journal's length at every sync that the kill does not stop.
void ContaESegna(const char* chiamata) {
  if (std::string_view(chiamata) == "fdatasync" && gConteggio + 1 != gLimite) {
    struct stat st;
    const uint64_t n = ::stat(gGiornaleOsservato.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    [[maybe_unused]] ssize_t w = ::write(gTubo, &n, sizeof n);
  }
  Conta(chiamata);
}

// Stops the recovery where a kill would, without a process of its own: nothing after the call
// happens (RipristinaGiornale keeps nothing in memory that outlives it, and its descriptors are
// closed by the catcher).
struct Interruzione {};
void Interrompi(const char*) {
  if (++gConteggio == gLimite) throw Interruzione{};
}

// ---- the operations of the scenarios, as the program's writers make them: through the journal
// when a transaction is active, plainly otherwise. Their own changing calls are counted too.

bool ScriviNuovo(const std::string& p, const std::string& byte) {
  if (!GiornalePrimaDiCreare(p, false)) return false;
  Conta("open");
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  Conta("write");
  const bool ok = ::write(fd, byte.data(), byte.size()) == static_cast<ssize_t>(byte.size());
  ::close(fd);
  return ok;
}

// Replaced through a temporary file beside it.
bool Sostituisci(const std::string& p, const std::string& byte) {
  return ScriviNuovo(p + ".tmp", byte) && GiornaleRinomina(p + ".tmp", p);
}

bool ScriviA(const std::string& p, uint64_t pos, const std::string& byte) {
  const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = bool(GiornaleScrivi(fd, p, pos, byte));
  GiornaleChiudi(fd);
  return ok;
}

// Appended by GiornaleScrivi at the file's end: the length is asked once no write is held.
bool Accoda(const std::string& p, const std::string& byte) {
  if (GiornaleInAttesa(p) && !GiornaleSvuota()) return false;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return false;
  return ScriviA(p, static_cast<uint64_t>(st.st_size), byte);
}

// Appended by code that writes itself, in append mode.
bool AccodaDaSe(const std::string& p, const std::string& byte) {
  struct stat st;
  const uint64_t fine = ::stat(p.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (!GiornalePrimaDiScrivere(-1, p, fine, byte.size())) return false;
  Conta("write");
  return bool(AccodaAlFile(p, byte));
}

bool Tronca(const std::string& p, uint64_t n) {
  const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = bool(GiornalePrimaDiScrivere(fd, p, n, UINT64_MAX));
  Conta("ftruncate");
  ok = ok && ::ftruncate(fd, static_cast<off_t>(n)) == 0;
  ::close(fd);
  return ok;
}

// The folder and its missing parents, each told to the journal first, as RecurseMkDir makes them.
bool CreaCartella(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t k = p.rfind('/');
  if (k != std::string::npos && k > 0 && !CreaCartella(p.substr(0, k))) return false;
  if (!GiornalePrimaDiCreare(p, true)) return false;
  Conta("mkdir");
  return ::mkdir(p.c_str(), 0777) == 0;
}
bool Rinomina(const std::string& da, const std::string& a) { return bool(GiornaleRinomina(da, a)); }
bool Elimina(const std::string& p) { return bool(GiornaleElimina(p)); }

// Bytes that differ from one position to the next, so a write in the wrong place shows.
std::string Dati(size_t n, char c) {
  std::string s(n, c);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(c + static_cast<char>(i % 7));
  return s;
}

// A name of the file system's limit, 255 bytes, of c with a two-byte character at byte 64.
std::string AlLimite(char c) { return std::string(63, c) + "\xC3\xA8" + std::string(255 - 65, c); }

// Every entry below the folder by its relative path: "d" for a folder, "f:" and the bytes for a
// file, "l" for anything else.
void Aggiungi(const std::string& base, const std::string& rel, std::map<std::string, std::string>& a) {
  for (const auto& v : ElencaCartella(rel.empty() ? base : base + "/" + rel)) {
    const std::string r = rel.empty() ? v.nome : rel + "/" + v.nome;
    if (v.cartella) {
      a[r] = "d";
      Aggiungi(base, r, a);
    } else {
      a[r] = v.file ? "f:" + LeggiTutto(base + "/" + r) : "l";
    }
  }
}

std::map<std::string, std::string> Albero(const std::string& cartella) {
  std::map<std::string, std::string> a;
  Aggiungi(cartella, "", a);
  return a;
}

std::string Differenze(const std::map<std::string, std::string>& x, const std::map<std::string, std::string>& y) {
  std::string d;
  for (const auto& [k, v] : x)
    if (!y.count(k)) d += "  solo nel primo: " + k + "\n";
    else if (y.at(k) != v) d += "  diverso: " + k + "\n";
  for (const auto& [k, v] : y)
    if (!x.count(k)) d += "  solo nel secondo: " + k + "\n";
  return d;
}

class GiornaleProva : public ::testing::Test {
 public:
  std::string L(const std::string& rel) const { return lavoro_ + "/" + rel; }
  std::string P(const std::string& rel) const { return prog_ + "/" + rel; }
  std::string base_, prog_, lavoro_;

 protected:
  void SetUp() override {
    // Kill sweeps run thousands of transactions: on a memory file system when there is one.
    std::error_code ec;
    std::string radice = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                             ? "/dev/shm" : fs::temp_directory_path().string();
    std::string modello = radice + "/giornale-XXXXXX";
    ASSERT_NE(::mkdtemp(modello.data()), nullptr);
    base_ = modello;
    prog_ = base_ + "/prog";
    lavoro_ = base_ + "/lavoro";
  }
  void TearDown() override {
    ImpostaPrimaDiModificare(nullptr);
    ImpostaFileSystemSenzaOrdinePerProve(false);
    if (TransazioneAttiva()) AnnullaTransazione();
    fs::remove_all(base_);
  }

  std::string Giornale() const { return P("Aggiorna.giornale"); }
  AmbitoGiornale Ambito() const { return {{lavoro_}, {P("Manutenzioni.txt"), P("Split.spl")}}; }

  // The program folder and the work folder as an update finds them.
  void Prepara() {
    std::error_code ec;
    fs::remove_all(prog_, ec);
    fs::remove_all(lavoro_, ec);
    ScriviTutto(P("Programma.log"), "log\r\n");
    ScriviTutto(P("Manutenzioni.txt"), "riga 1\r\n");
    ScriviTutto(P("Aggiorna.STT"), "aggiornamento");
    ScriviTutto(L("nota.txt"), "nota");
    ScriviTutto(L("A/MASTER"), Dati(53, 'M'));
    ScriviTutto(L("A/F1.DAT"), Dati(84, '1'));
    ScriviTutto(L("A/F2.DAT"), Dati(112, '2'));
    ScriviTutto(L("B/MASTER"), Dati(53, 'm'));
    ScriviTutto(L("B/F1.DAT"), Dati(56, 'b'));
    ScriviTutto(L("B/sub/F3.DAT"), Dati(40, '3'));
    ScriviTutto(L("C/F1.DAT"), Dati(30, 'c'));
    ScriviTutto(L("C/deep/x"), "x");
    ScriviTutto(L("D/x.txt"), "x\r\n");
    ScriviTutto(L("intraday/AAA.txt"), "AAA\r\n");
    ScriviTutto(L("intraday/BBB.txt"), "BBB\r\n");
    fs::create_directories(L("vuota"));
    // The user's own entries named as kept-aside ones: never touched.
    ScriviTutto(L("A/F1.DAT~giornale"), "dell'utente");
    ScriviTutto(L("C/x~giornale"), "dell'utente");
    fs::create_directories(L("mia~giornale"));
    // Names at the file system's limit, and one that leaves room for a temporary's ".tmp".
    ScriviTutto(L("A/" + AlLimite('p')), Dati(30, 'p'));
    ScriviTutto(L("A/" + AlLimite('q')), Dati(20, 'q'));
    ScriviTutto(L("A/" + std::string(247, 's') + ".DAT"), Dati(40, 's'));
    ScriviTutto(L(AlLimite('g') + "/F1.DAT"), Dati(10, 'g'));
  }

  std::map<std::string, std::string> Stato() const { return Albero(base_); }

  // Runs f in a child process that kills itself before its limite-th changing call (0: never);
  // gives the child's wait status.
  int Figlio(int limite, const std::function<bool()>& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      gConteggio = 0;
      gLimite = limite;
      ImpostaPrimaDiModificare(Conta);
      ::_exit(f() ? 0 : 3);
    }
    int stato = 0;
    ::waitpid(pid, &stato, 0);
    return stato;
  }

  // As Figlio, and durevole gets the journal's length at its last sync that the kill did not stop
  // (0: none), where the disk holds it whole after a power cut.
  int FiglioDurevole(int limite, const std::function<bool()>& f, uint64_t& durevole) {
    int tubo[2];
    if (::pipe(tubo) != 0) return -1;
    gTubo = tubo[1];
    gGiornaleOsservato = Giornale();
    const int stato = Figlio(limite, [&] {
      ImpostaPrimaDiModificare(ContaESegna);
      return f();
    });
    ::close(tubo[1]);
    durevole = 0;
    for (uint64_t v = 0; ::read(tubo[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v);) durevole = v;
    ::close(tubo[0]);
    return stato;
  }
};

struct Scenario {
  const char* nome;
  std::function<bool(const GiornaleProva&)> passi;
  std::vector<std::string> fuori = {};  // paths outside the scope that the steps change, below the test folder
};

class GiornaleScenari : public GiornaleProva {
 protected:
  bool Transazione(const Scenario& s) {
    return IniziaTransazione(Giornale(), Ambito(), "Aggiorna.STT") && s.passi(*this) &&
           ConfermaTransazione(P("Aggiorna.STT"), "");
  }

  // The state with the paths outside the scope set apart in fuori.
  std::map<std::string, std::string> Separa(std::map<std::string, std::string> a, const Scenario& s,
                                            std::map<std::string, std::string>& fuori) {
    fuori.clear();
    for (const auto& rel : s.fuori) {
      fuori[rel] = a.count(rel) ? a[rel] : "";
      a.erase(rel);
    }
    return a;
  }

  // After a kill at any point and RipristinaGiornale, each store is as before or as after the
  // transaction, and the whole tree is one or the other; what lies outside the scope is never
  // undone. Returns whether the tree is the one after.
  bool Verifica(const Scenario& s, const std::string& dove) {
    std::map<std::string, std::string> fuori;
    const auto ora = Separa(Stato(), s, fuori);
    // A plain write there may be cut by the kill, never undone; a temporary file may be left.
    for (const auto& [k, v] : fuori) {
      if (k.ends_with(".tmp")) continue;
      EXPECT_TRUE(v == fuoriPrima_[k] || (v.starts_with("f:") && fuoriDopo_[k].starts_with(v))) << dove << ": " << k;
    }
    if (ora == prima_) return false;
    EXPECT_TRUE(ora == dopo_) << dove << ", rispetto a prima:\n"
                              << Differenze(ora, prima_) << "rispetto a dopo:\n" << Differenze(ora, dopo_);
    return true;
  }

  // The trees before and after the transaction: the steps done plainly, and the update file
  // removed, give the one after.
  void Riferimenti(const Scenario& s) {
    Prepara();
    prima_ = Separa(Stato(), s, fuoriPrima_);
    ASSERT_TRUE(s.passi(*this));
    fs::remove(P("Aggiorna.STT"));
    dopo_ = Separa(Stato(), s, fuoriDopo_);
  }

  void Spazza(const Scenario& s, bool ancheRipristino) {
    SCOPED_TRACE(s.nome);
    Riferimenti(s);
    if (HasFatalFailure()) return;

    // Committed, and rolled back by this process. The commit's calls counted: those of the
    // begin, up to the end of the steps, and all.
    Prepara();
    gConteggio = 0;
    gLimite = 0;
    ImpostaPrimaDiModificare(Conta);
    ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "Aggiorna.STT"));
    const int inizio = gConteggio;
    ASSERT_TRUE(s.passi(*this));
    const int passi = gConteggio;
    ASSERT_TRUE(ConfermaTransazione(P("Aggiorna.STT"), ""));
    ImpostaPrimaDiModificare(nullptr);
    EXPECT_TRUE(Verifica(s, "confermata"));
    Prepara();
    ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "Aggiorna.STT"));
    ASSERT_TRUE(s.passi(*this));
    ASSERT_TRUE(AnnullaTransazione());
    EXPECT_FALSE(Verifica(s, "annullata"));
    {
      std::map<std::string, std::string> fuori;
      Separa(Stato(), s, fuori);
      EXPECT_EQ(fuori, fuoriDopo_) << "un'annullata non tocca quel che sta fuori";
    }

    // A sweep (tests/support/Spazzata.h): a kill at every call of the begin and of the commit, at
    // one in three of the steps' (at all of them with QRVA_SPAZZATA=intera); after each, at every
    // call of the rollback.
    SCOPED_TRACE(DescriviCampione());
    bool vistoDopo = false;
    for (int n = 1;; ++n) {
      if (n > inizio + 1 && n <= passi && !NelCampione(static_cast<uint64_t>(n), 3)) continue;
      const std::string dove = "ucciso alla chiamata " + std::to_string(n);
      Prepara();
      const int stato = Figlio(n, [&] { return Transazione(s); });
      if (WIFEXITED(stato)) {
        ASSERT_EQ(WEXITSTATUS(stato), 0) << dove;
        EXPECT_TRUE(Verifica(s, "completa"));
        EXPECT_GT(n, 10);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == SIGKILL) << dove;
      const bool giornale = fs::exists(Giornale());
      if (dopoUccisione_) dopoUccisione_();
      std::string cosa;
      const EsitoSistema e = RipristinaGiornale(Giornale(), &cosa);
      ASSERT_TRUE(e) << dove << ": " << e.descrizione;
      const bool dopo = Verifica(s, dove);
      if (cosa.starts_with("Annullata")) {
        EXPECT_FALSE(dopo) << dove;
      }
      if (cosa.starts_with("Completata")) {
        EXPECT_TRUE(dopo) << dove;
      }
      // Once the commit mark was written, every later kill ends after the transaction.
      EXPECT_TRUE(dopo || !vistoDopo) << dove;
      vistoDopo = vistoDopo || dopo;
      if (::testing::Test::HasFailure()) return;
      if (!ancheRipristino || !giornale) continue;
      // Killed again at every step of the recovery, then recovered: the same end.
      const int libero = ::dup(0);
      ::close(libero);
      for (int m = 1;; ++m) {
        const std::string dove2 = dove + ", poi nel ripristino alla " + std::to_string(m);
        Prepara();
        Figlio(n, [&] { return Transazione(s); });
        if (dopoUccisione_) dopoUccisione_();
        gConteggio = 0;
        gLimite = m;
        ImpostaPrimaDiModificare(Interrompi);
        bool finito = true;
        try {
          ASSERT_TRUE(RipristinaGiornale(Giornale(), nullptr)) << dove2;
        } catch (const Interruzione&) {
          finito = false;
          ::close_range(static_cast<unsigned>(libero), ~0u, 0);
        }
        ImpostaPrimaDiModificare(nullptr);
        gLimite = 0;
        if (!finito) {
          ASSERT_TRUE(RipristinaGiornale(Giornale(), nullptr)) << dove2;
        }
        EXPECT_EQ(Verifica(s, dove2), dopo) << dove2;
        if (::testing::Test::HasFailure()) return;
        if (finito) break;
      }
    }
  }

  // The journal's n-th write cut short after c bytes by a limit on the size of files, as a full
  // disk cuts it, and the limit lifted right after, as when the caller frees space: the
  // transaction fails and its rollback (whose write of what was buffered then succeeds) puts
  // everything back, the update file staying; a write that the cut does not reach ends committed.
  void SpazzaTagli(const Scenario& s);

  std::map<std::string, std::string> prima_, dopo_, fuoriPrima_, fuoriDopo_;
  std::function<void()> dopoUccisione_;  // between a kill and the rollback (a remount, a rewrite)
};

struct rlimit gLimiteFile;
bool gLimitato = false;
int gScritture = 0, gDaTagliare = 0;
uint64_t gTaglio = 0;
std::string gGiornaleTagliato;

void TogliLimite() {
  if (gLimitato) ::setrlimit(RLIMIT_FSIZE, &gLimiteFile);
  gLimitato = false;
}

// Before the gDaTagliare-th write of the journal (the module's only "write"), limits the size of
// files to the journal's length and gTaglio bytes; at the next call, puts the limit back.
void TagliaScrittura(const char* chiamata) {
  TogliLimite();
  if (std::string_view(chiamata) != "write" || ++gScritture != gDaTagliare) return;
  struct stat st;
  const uint64_t n = ::stat(gGiornaleTagliato.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  struct rlimit r = gLimiteFile;
  r.rlim_cur = static_cast<rlim_t>(n + gTaglio);
  gLimitato = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

void GiornaleScenari::SpazzaTagli(const Scenario& s) {
  SCOPED_TRACE(s.nome);
  Riferimenti(s);
  if (HasFatalFailure()) return;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &gLimiteFile), 0);
  // A write past the limit gives EFBIG instead of killing the process.
  const auto segnale = ::signal(SIGXFSZ, SIG_IGN);
  gGiornaleTagliato = Giornale();
  // The journal's writes of the whole transaction, counted without a cut.
  Prepara();
  gScritture = 0;
  gDaTagliare = 0;
  ImpostaPrimaDiModificare(TagliaScrittura);
  ASSERT_TRUE(Transazione(s));
  ImpostaPrimaDiModificare(nullptr);
  const int scritture = gScritture;
  // A sweep (tests/support/Spazzata.h): the first two writes and the last two cut, and one in two
  // of the others (all of them with QRVA_SPAZZATA=intera).
  SCOPED_TRACE(DescriviCampione());
  for (const uint64_t taglio : {0, 1, 9, 60}) {
    for (int n = 1;; ++n) {
      if (n > 2 && n < scritture - 1 && !NelCampione(static_cast<uint64_t>(n), 2)) continue;
      const std::string dove = "scrittura " + std::to_string(n) + " tagliata dopo " + std::to_string(taglio) + " byte";
      Prepara();
      gScritture = 0;
      gDaTagliare = n;
      gTaglio = taglio;
      ImpostaPrimaDiModificare(TagliaScrittura);
      const bool confermata = Transazione(s);
      ImpostaPrimaDiModificare(nullptr);
      TogliLimite();
      if (confermata) {
        EXPECT_TRUE(Verifica(s, dove)) << dove;
      } else {
        if (TransazioneAttiva()) {
          const EsitoSistema e = AnnullaTransazione();
          EXPECT_TRUE(e) << dove << ": " << e.descrizione;
        }
        EXPECT_FALSE(Verifica(s, dove)) << dove;
      }
      if (HasFailure() || gScritture < n) break;
    }
    if (HasFailure()) break;
  }
  ::signal(SIGXFSZ, segnale);
}

// The update run's own shapes of change, each undone whole or kept whole whatever kills it.
std::vector<Scenario> Scenari() {
  using G = GiornaleProva;
  return {
      {"accodato e testata riscritta due volte",
       [](const G& g) {
         return ScriviA(g.L("A/F1.DAT"), 0, Dati(28, 'h')) && ScriviA(g.L("A/F1.DAT"), 84, Dati(28, 'n')) &&
                ScriviA(g.L("A/F1.DAT"), 0, Dati(28, 'k'));
       }},
      {"sovrascritto in una cartella non prevista",
       [](const G& g) { return ScriviA(g.L("B/sub/F3.DAT"), 5, "0123456789"); }},
      {"sostituito con un file temporaneo e riscritto",
       [](const G& g) { return Sostituisci(g.L("A/MASTER"), Dati(106, 'N')) && ScriviA(g.L("A/MASTER"), 0, "X"); }},
      {"sostituito due volte",
       [](const G& g) { return Sostituisci(g.L("A/MASTER"), "uno") && Sostituisci(g.L("A/MASTER"), "due"); }},
      {"creati in una cartella registrata e in una nuova",
       [](const G& g) {
         return ScriviNuovo(g.L("A/F3.DAT"), Dati(56, 'f')) && CreaCartella(g.L("E/sub")) &&
                ScriviNuovo(g.L("E/sub/F1.DAT"), "e");
       }},
      {"cartella rinominata dopo i suoi file",
       [](const G& g) {
         return ScriviA(g.L("D/x.txt"), 1, "y") && Rinomina(g.L("D"), g.L("D2")) && ScriviA(g.L("D2/x.txt"), 3, "z") &&
                ScriviNuovo(g.L("D2/nuovo.txt"), "n") && ScriviA(g.L("B/sub/F3.DAT"), 0, "q") &&
                Rinomina(g.L("B/sub"), g.L("B/sub2")) && ScriviA(g.L("B/sub2/F3.DAT"), 40, "r");
       }},
      {"cartella eliminata e ricreata",
       [](const G& g) {
         return ScriviA(g.L("C/F1.DAT"), 0, "w") && Elimina(g.L("C")) && CreaCartella(g.L("C")) &&
                ScriviNuovo(g.L("C/F1.DAT"), "nuovo");
       }},
      {"creato e poi eliminato",
       [](const G& g) { return ScriviNuovo(g.L("A/t.tmp"), "t") && Elimina(g.L("A/t.tmp")); }},
      {"nella radice solo le cartelle",
       [](const G& g) {
         return ScriviNuovo(g.L("nota2.txt"), "fuori") && CreaCartella(g.L("nuova")) && Elimina(g.L("vuota")) &&
                Rinomina(g.L("intraday"), g.L("intraday2"));
       },
       {"lavoro/nota2.txt"}},
      {"file singoli, uno assente all'inizio",
       [](const G& g) {
         return AccodaDaSe(g.P("Manutenzioni.txt"), "riga 2\r\n") && ScriviNuovo(g.P("Split.spl"), "split") &&
                AccodaDaSe(g.P("Split.spl"), "+");
       }},
      {"file singolo sostituito ed eliminato",
       [](const G& g) { return Sostituisci(g.P("Manutenzioni.txt"), "nuovo") && Elimina(g.P("Manutenzioni.txt")); },
       {"prog/Manutenzioni.txt.tmp"}},
      {"archivio testuale previsto e non",
       [](const G& g) {
         return GiornalePrevedi({g.L("A"), g.L("B"), g.lavoro_}, {g.L("intraday/AAA.txt"), g.L("intraday/DDD.txt")}) &&
                Accoda(g.L("intraday/AAA.txt"), "a1\r\n") && Accoda(g.L("intraday/AAA.txt"), "a2\r\n") &&
                AccodaDaSe(g.L("intraday/BBB.txt"), "b1\r\n") && AccodaDaSe(g.L("intraday/CCC.txt"), "c1\r\n") &&
                AccodaDaSe(g.L("intraday/DDD.txt"), "d1\r\n");
       }},
      {"file eliminato", [](const G& g) { return ScriviA(g.L("B/F1.DAT"), 0, "k") && Elimina(g.L("B/F1.DAT")); }},
      {"troncato e riallungato",
       [](const G& g) { return Tronca(g.L("B/MASTER"), 10) && ScriviA(g.L("B/MASTER"), 10, "coda"); }},
      {"rinominato su un altro file di prima",
       [](const G& g) {
         return ScriviA(g.L("A/F1.DAT"), 2, "p") && ScriviA(g.L("A/F2.DAT"), 1, "q") &&
                Rinomina(g.L("A/F1.DAT"), g.L("A/F2.DAT")) &&
                ScriviA(g.L("A/F2.DAT"), 0, "Z") && Accoda(g.L("A/F2.DAT"), "coda");
       }},
      {"spostato in una cartella nuova, poi eliminata",
       [](const G& g) {
         return CreaCartella(g.L("N")) && Rinomina(g.L("A/F1.DAT"), g.L("N/F1.DAT")) &&
                ScriviA(g.L("N/F1.DAT"), 3, "W") && Elimina(g.L("N"));
       }},
      {"rinominato in un'altra cartella e nome riusato",
       [](const G& g) {
         return Rinomina(g.L("B/F1.DAT"), g.L("A/F9.DAT")) && ScriviNuovo(g.L("B/F1.DAT"), "nuovo");
       }},
      {"nome riusato dopo una rinomina",
       [](const G& g) {
         return Rinomina(g.L("A/F1.DAT"), g.L("A/F9.DAT")) && ScriviNuovo(g.L("A/F1.DAT"), "nuovo") &&
                ScriviA(g.L("A/F9.DAT"), 0, "9");
       }},
      {"cartella eliminata e un'altra rinominata al suo posto",
       [](const G& g) {
         return Elimina(g.L("B")) && Rinomina(g.L("D"), g.L("B")) && ScriviNuovo(g.L("B/c"), "c") &&
                ScriviA(g.L("B/x.txt"), 0, "X");
       }},
      // Every step on names at the file system's limit: kept aside under a name that fits.
      {"nomi al limite del file system",
       [](const G& g) {
         const std::string p = g.L("A/" + AlLimite('p')), q = g.L("A/" + AlLimite('q'));
         const std::string cartella = g.L(AlLimite('g')), sotto = cartella + "/" + AlLimite('h');
         return ScriviA(p, 0, "P") && AccodaDaSe(p, "+") && Sostituisci(g.L("A/" + std::string(247, 's') + ".DAT"), "n") &&
                Rinomina(q, p) && ScriviA(p, 1, "Q") && ScriviA(cartella + "/F1.DAT", 0, "G") &&
                CreaCartella(sotto) && ScriviNuovo(sotto + "/" + AlLimite('f'), "f") &&
                Rinomina(cartella + "/F1.DAT", cartella + "/" + AlLimite('r')) && Elimina(cartella) &&
                CreaCartella(cartella) && ScriviNuovo(cartella + "/F1.DAT", "di nuovo");
       }},
      {"temporaneo fuori dall'ambito portato dentro",
       [](const G& g) {
         return ScriviNuovo(g.P("MASTER.tmp"), "m") && Rinomina(g.P("MASTER.tmp"), g.L("A/MASTER")) &&
                ScriviNuovo(g.P("F5.tmp"), "5") && Rinomina(g.P("F5.tmp"), g.L("A/F5.DAT"));
       },
       {"prog/MASTER.tmp", "prog/F5.tmp"}},
  };
}

// One update file's whole application: the data files appended and their headers rewritten
// through held writes, a MASTER replaced, files made in a recorded and in a new folder, a folder
// renamed, one removed and made again, the single files, a file made beside them, then the commit.
Scenario Completo() {
  return {"aggiornamento completo",
          [](const GiornaleProva& g) {
            return GiornalePrevedi({g.L("A"), g.L("B")}, {g.L("intraday/AAA.txt")}) &&
                   ScriviA(g.L("A/F1.DAT"), 0, Dati(28, 'h')) && ScriviA(g.L("A/F1.DAT"), 84, Dati(28, 'n')) &&
                   ScriviA(g.L("A/F2.DAT"), 56, Dati(28, 'o')) && ScriviA(g.L("A/F2.DAT"), 112, Dati(56, 'p')) &&
                   ScriviA(g.L("A/F2.DAT"), 0, Dati(28, 'q')) && ScriviA(g.L("B/sub/F3.DAT"), 5, "0123456789") &&
                   Sostituisci(g.L("A/MASTER"), Dati(106, 'N')) && ScriviNuovo(g.L("A/F3.DAT"), Dati(56, 'f')) &&
                   CreaCartella(g.L("E/sub")) && ScriviNuovo(g.L("E/sub/F1.DAT"), "e") &&
                   ScriviA(g.L("D/x.txt"), 1, "y") && Rinomina(g.L("D"), g.L("D2")) &&
                   ScriviA(g.L("D2/x.txt"), 3, "z") && Elimina(g.L("C")) && CreaCartella(g.L("C")) &&
                   ScriviNuovo(g.L("C/F1.DAT"), "nuovo") && AccodaDaSe(g.P("Manutenzioni.txt"), "riga 2\r\n") &&
                   ScriviNuovo(g.P("Split.spl"), "split") && Accoda(g.L("intraday/AAA.txt"), "a1\r\n") &&
                   AccodaDaSe(g.L("intraday/BBB.txt"), "b1\r\n") && AccodaDaSe(g.P("Programma.log"), "altro\r\n") &&
                   ScriviNuovo(g.L("nota2.txt"), "beside") && Elimina(g.L("B/F1.DAT")) &&
                   Tronca(g.L("B/MASTER"), 10) && ScriviA(g.L("B/MASTER"), 10, "coda") &&
                   Sostituisci(g.L("A/MASTER"), Dati(159, 'O')) && ScriviNuovo(g.L("A/t.tmp"), "t") &&
                   Elimina(g.L("A/t.tmp"));
          },
          {"prog/Programma.log", "lavoro/nota2.txt"}};
}

TEST_F(GiornaleScenari, OgniScenarioUccisoOvunqueTornaPrimaODopo) {
  for (const auto& s : Scenari()) {
    Spazza(s, true);
    if (HasFailure()) return;
  }
}

TEST_F(GiornaleScenari, AggiornamentoCompletoUccisoOvunqueAncheNelRipristino) { Spazza(Completo(), true); }

TEST_F(GiornaleScenari, OgniScritturaDelGiornaleTagliataSiAnnullaPoiGiusta) {
  for (const auto& s : Scenari()) {
    SpazzaTagli(s);
    if (HasFailure()) return;
  }
  SpazzaTagli(Completo());
}

// On a file system that does not commit renames in order the folders are synced where it
// matters; the extra steps are killed at too.
TEST_F(GiornaleScenari, SenzaOrdineDeiMetadatiUccisoOvunque) {
  ImpostaFileSystemSenzaOrdinePerProve(true);
  Spazza(Completo(), true);
  ImpostaFileSystemSenzaOrdinePerProve(false);
}

// Another program (a charting program) writes into a folder of the store and into the work
// folder while a transaction runs, which is then killed at any point: the rollback leaves its
// entries, and the rest is as before or after the transaction.
TEST_F(GiornaleScenari, LeVociDiUnAltroProgrammaRestanoDopoUnAnnullamento) {
  const Scenario s = Completo();
  Riferimenti(s);
  ASSERT_FALSE(HasFatalFailure());
  gAltrui = {{L("A/grafico.cht"), "grafico"}, {L("altrui/impostazioni.ini"), "altrui"}, {L("B/nota.txt"), "nota"}};
  for (int n = 1;; ++n) {
    const std::string dove = "ucciso alla chiamata " + std::to_string(n);
    Prepara();
    const int stato = Figlio(n, [&] { return Transazione(s); });
    if (WIFEXITED(stato)) break;
    ASSERT_TRUE(RipristinaGiornale(Giornale(), nullptr)) << dove;
    for (const auto& [p, byte] : gAltrui) {
      EXPECT_EQ(LeggiTutto(p), byte) << dove << ": " << p;
      fs::remove(p);
    }
    fs::remove(L("altrui"));
    Verifica(s, dove);
    if (HasFailure()) break;
  }
  gAltrui.clear();
}

// The tree below base as a map gave it.
void Rimetti(const std::string& base, const std::map<std::string, std::string>& albero) {
  fs::remove_all(base);
  fs::create_directories(base);
  for (const auto& [rel, v] : albero)
    if (v == "d") fs::create_directories(base + "/" + rel);
    else ScriviTutto(base + "/" + rel, v.substr(2));
}

// Copied away and back (new inode numbers, as a backup restore or a replug of exFAT gives), a
// journal rolls back right, also when a rollback was killed at any of its steps before the copy.
TEST_F(GiornaleScenari, CopiatoAltroveERiportatoSiAnnullaGiusto) {
  const Scenario s = Completo();
  Prepara();
  prima_ = Separa(Stato(), s, fuoriPrima_);
  const int libero = ::dup(0);
  ::close(libero);
  for (int m = 0;; ++m) {
    SCOPED_TRACE("ripristino interrotto alla " + std::to_string(m));
    Prepara();
    ASSERT_EQ(Figlio(0, [&] { return IniziaTransazione(Giornale(), Ambito(), "copia") && s.passi(*this); }), 0);
    bool finito = true;
    if (m > 0) {
      gConteggio = 0;
      gLimite = m;
      ImpostaPrimaDiModificare(Interrompi);
      try {
        ASSERT_TRUE(RipristinaGiornale(Giornale(), nullptr));
      } catch (const Interruzione&) {
        finito = false;
        ::close_range(static_cast<unsigned>(libero), ~0u, 0);
      }
      ImpostaPrimaDiModificare(nullptr);
      gLimite = 0;
    }
    if (!finito || m == 0) {
      const std::string via = base_ + ".via";
      fs::rename(base_, via);
      ASSERT_EQ(std::system(("cp -a " + via + " " + base_).c_str()), 0);
      fs::remove_all(via);
      std::string cosa;
      ASSERT_TRUE(RipristinaGiornale(Giornale(), &cosa));
      EXPECT_EQ(cosa, m == 0 ? "Annullata la transazione interrotta: copia" : cosa);
    }
    std::map<std::string, std::string> fuori;
    EXPECT_EQ(Separa(Stato(), s, fuori), prima_) << Differenze(Separa(Stato(), s, fuori), prima_);
    if (HasFailure() || (finito && m > 0)) return;
  }
}

std::vector<size_t> Cornici(const std::string& g);

// A table of damaged journals: for a kill at every call of an update, the journal it left cut at
// every frame boundary a crash could cut it at (from its last sync on, inside the header when it
// was never synced) and with a bit flipped at many offsets. Each either rolls back to exactly what
// the whole journal gives, or is kept with nothing touched: never a store changed twice.
TEST_F(GiornaleScenari, GiornaliDanneggiatiNonSonoMaiIndovinati) {
  const Scenario s = {"danni", [](const GiornaleProva& g) {
                        return ScriviA(g.L("A/F1.DAT"), 0, "h") && Accoda(g.L("A/F1.DAT"), "bar") &&
                               Sostituisci(g.L("A/MASTER"), "nuovo") && Elimina(g.L("C")) && CreaCartella(g.L("C")) &&
                               ScriviNuovo(g.L("C/F1.DAT"), "n") && Rinomina(g.L("A/F2.DAT"), g.L("A/F9.DAT")) &&
                               AccodaDaSe(g.P("Manutenzioni.txt"), "riga 2\r\n");
                      }};
  Prepara();
  const auto prima = Stato();
  for (int n = 1;; ++n) {
    SCOPED_TRACE("ucciso alla chiamata " + std::to_string(n));
    Prepara();
    uint64_t durevole = 0;
    const int stato = FiglioDurevole(n, [&] { return Transazione(s); }, durevole);
    ASSERT_NE(stato, -1);
    if (WIFEXITED(stato)) break;
    if (!fs::exists(Giornale())) continue;
    const std::string g = LeggiTutto(Giornale());
    const auto ucciso = Stato();
    ASSERT_TRUE(RipristinaGiornale(Giornale(), nullptr));
    const auto atteso = Stato();
    std::vector<std::pair<std::string, std::string>> danni;
    const auto cornici = Cornici(g);
    for (size_t f : cornici)
      if (f >= durevole) danni.push_back({"tagliato a " + std::to_string(f), g.substr(0, f)});
    if (durevole == 0)
      for (size_t k = 0; k < std::min<size_t>(g.size(), cornici.size() > 1 ? cornici[1] : g.size()); ++k)
        danni.push_back({"tagliato a " + std::to_string(k), g.substr(0, k)});
    std::vector<size_t> posti = {0, 5};
    for (size_t f : cornici)
      for (size_t d : {0, 3, 4, 7, 8, 9, 12, 20, 40}) posti.push_back(f + d);
    for (size_t p : posti)
      if (p < g.size()) {
        std::string d = g;
        d[p] ^= static_cast<char>(1 << (p % 8));
        danni.push_back({"bit invertito a " + std::to_string(p), d});
      }
    for (const auto& [nome, d] : danni) {
      Rimetti(base_, ucciso);
      ScriviTutto(Giornale(), d);
      const auto danneggiato = Stato();
      const EsitoSistema e = RipristinaGiornale(Giornale(), nullptr);
      if (e) {
        // A commit mark not synced yet may be cut: the update is then undone.
        EXPECT_TRUE(Stato() == atteso || Stato() == prima) << nome << "\n" << Differenze(Stato(), atteso);
      } else {
        EXPECT_TRUE(GiornaleIlleggibile(e)) << nome << ": " << e.descrizione;
        EXPECT_EQ(Stato(), danneggiato) << nome;
      }
      if (HasFailure()) return;
    }
  }
}

uint32_t U32(const std::string& g, size_t p);
uint32_t Crc(std::string_view d);

// A journal as the program's previous version wrote it (version 2), made of one of this version:
// the same frames without the mark that begins each after the header, and the commit mark once
// (the filler and the second copy dropped). A frame the journal ends inside stays as it is.
std::string AlFormatoPrecedente(const std::string& g) {
  std::string v = g.substr(0, std::min<size_t>(g.size(), 8));
  size_t p = 8;
  for (bool testata = true; p + 8 <= g.size() && g.size() - p - 8 >= U32(g, p); testata = false) {
    std::string contenuto = g.substr(p + 8, U32(g, p));
    p += 8 + contenuto.size();
    if (testata) contenuto[1] = 2;  // the version, just after the header's kind
    else contenuto.erase(0, 4);
    for (uint32_t x : {static_cast<uint32_t>(contenuto.size()), Crc(contenuto)})
      for (int i = 0; i < 4; ++i) v += static_cast<char>((x >> (8 * i)) & 0xFF);
    v += contenuto;
    if (!testata && contenuto[0] == 'C') return v;
  }
  return v + g.substr(std::min(p, g.size()));
}

// A journal that the program's previous version left is rolled back or finished as it was: for a
// kill at every call of an update, the journal turned into that version's, recovered, and
// recovered again after a kill at every step of its recovery.
TEST_F(GiornaleScenari, UnGiornaleDellaVersionePrecedenteSiRipristinaComePrima) {
  dopoUccisione_ = [this] {
    if (fs::exists(Giornale())) ScriviTutto(Giornale(), AlFormatoPrecedente(LeggiTutto(Giornale())));
  };
  Spazza(Completo(), true);
}

// Many data files, one bar appended to each and the header rewritten, and every MASTER replaced:
// the journal is synced a few times, not once per file.
TEST_F(GiornaleProva, MoltiFileCostanoPocheSincronizzazioni) {
  fs::create_directories(lavoro_);
  fs::create_directories(prog_);
  std::vector<std::string> cartelle;
  for (int c = 0; c < 8; ++c) {
    cartelle.push_back(L("C" + std::to_string(c)));
    ScriviTutto(cartelle.back() + "/MASTER", Dati(53, 'M'));
    for (int f = 1; f <= 250; ++f) ScriviTutto(cartelle.back() + "/F" + std::to_string(f) + ".DAT", Dati(56, 'a'));
  }
  const auto prima = Albero(lavoro_);
  auto applica = [&] {
    if (!IniziaTransazione(Giornale(), Ambito(), "molti") || !GiornalePrevedi(cartelle, {})) return false;
    for (const auto& c : cartelle) {
      for (int f = 1; f <= 250; ++f) {
        const std::string p = c + "/F" + std::to_string(f) + ".DAT";
        const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || !GiornaleScrivi(fd, p, 0, Dati(28, 'T')) || !GiornaleScrivi(fd, p, 56, Dati(28, 'B')))
          return false;
        GiornaleChiudi(fd);
      }
      if (!Sostituisci(c + "/MASTER", Dati(106, 'X'))) return false;
    }
    return true;
  };
  ImpostaPrimaDiModificare(Conta);
  gSincronizzazioni = 0;
  ASSERT_TRUE(applica());
  ASSERT_TRUE(ConfermaTransazione("", ""));
  EXPECT_LE(gSincronizzazioni, 16);
  EXPECT_EQ(LeggiTutto(cartelle[3] + "/F17.DAT"), Dati(28, 'T') + Dati(56, 'a').substr(28) + Dati(28, 'B'));
  EXPECT_EQ(LeggiTutto(cartelle[7] + "/MASTER"), Dati(106, 'X'));
  EXPECT_FALSE(fs::exists(Giornale()));
  EXPECT_FALSE(fs::exists(cartelle[7] + "/MASTER~giornale"));

  // The same rolled back.
  fs::remove_all(lavoro_);
  for (const auto& [rel, v] : prima)
    if (v != "d") ScriviTutto(lavoro_ + "/" + rel, v.substr(2));
  ASSERT_TRUE(applica());
  ASSERT_TRUE(AnnullaTransazione());
  EXPECT_EQ(Albero(lavoro_), prima);
}

TEST_F(GiornaleProva, ScrittureTrattenuteFinoAllaSincronizzazione) {
  Prepara();
  ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "trattenute"));
  const std::string dat = L("A/F1.DAT");
  const int fd = ::open(dat.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(GiornaleScrivi(fd, dat, 0, "HEAD"));
  ASSERT_TRUE(GiornaleScrivi(fd, dat, 84, "BAR"));
  EXPECT_TRUE(GiornaleInAttesa(dat));
  EXPECT_TRUE(GiornaleInAttesa(lavoro_ + "//A/./F1.DAT"));
  EXPECT_FALSE(GiornaleInAttesa(L("A/F2.DAT")));
  EXPECT_EQ(LeggiTutto(dat), Dati(84, '1'));
  GiornaleChiudi(fd);
  EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "closed only once its writes are done";

  // What needs no record is written at once: outside the scope, a root's own file.
  const int fuori = ::open(P("Programma.log").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(GiornaleScrivi(fuori, P("Programma.log"), 0, "LOG"));
  ::close(fuori);
  EXPECT_EQ(LeggiTutto(P("Programma.log")), "LOG\r\n");
  ASSERT_TRUE(ScriviA(L("nota.txt"), 0, "N"));
  EXPECT_EQ(LeggiTutto(L("nota.txt")), "Nota");
  EXPECT_TRUE(GiornaleInAttesa(dat));

  ASSERT_TRUE(GiornaleSvuota());
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_FALSE(GiornaleInAttesa(dat));
  EXPECT_EQ(LeggiTutto(dat), "HEAD" + Dati(84, '1').substr(4) + "BAR");
  // A file made in the transaction, and one whose records are on disk, are written at once.
  ASSERT_TRUE(ScriviNuovo(L("A/F7.DAT"), "nuovo"));
  ASSERT_TRUE(ScriviA(L("A/F7.DAT"), 0, "N"));
  EXPECT_EQ(LeggiTutto(L("A/F7.DAT")), "Nuovo");
  ASSERT_TRUE(ScriviA(dat, 87, "+"));
  EXPECT_FALSE(GiornaleInAttesa(dat));
  EXPECT_EQ(LeggiTutto(dat).size(), 88u);
  ASSERT_TRUE(ConfermaTransazione("", ""));
}

TEST_F(GiornaleProva, UnaScritturaTrattenutaCheFallisceFaFallireLaTransazione) {
  Prepara();
  const auto prima = Stato();
  ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "fallita"));
  ASSERT_TRUE(ScriviA(L("A/F2.DAT"), 0, "ok"));
  // Opened for reading only: the old bytes are read, the held write fails when performed.
  const int fd = ::open(L("A/F1.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(GiornaleScrivi(fd, L("A/F1.DAT"), 0, "X"));
  const EsitoSistema e = GiornaleSvuota();
  EXPECT_EQ(e.codice, EBADF);
  EXPECT_EQ(GiornaleScrivi(fd, L("A/F1.DAT"), 1, "Y").codice, EBADF);
  EXPECT_EQ(GiornalePrimaDiCreare(L("A/F8.DAT"), false).codice, EBADF);
  EXPECT_EQ(GiornaleRinomina(L("A/F2.DAT"), L("A/F9.DAT")).codice, EBADF);
  EXPECT_EQ(ConfermaTransazione(P("Aggiorna.STT"), "").codice, EBADF);
  EXPECT_TRUE(TransazioneAttiva());
  ::close(fd);
  ASSERT_TRUE(AnnullaTransazione());
  EXPECT_FALSE(TransazioneAttiva());
  EXPECT_EQ(Stato(), prima) << Differenze(Stato(), prima);
}

TEST_F(GiornaleProva, ConfermaScartaIlFileDiAggiornamentoOLoElimina) {
  Prepara();
  ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "scartato"));
  ASSERT_TRUE(ScriviA(L("A/F1.DAT"), 0, "X"));
  ASSERT_TRUE(ConfermaTransazione(P("Aggiorna.STT"), P("Aggiorna.STT.scartato")));
  EXPECT_FALSE(fs::exists(P("Aggiorna.STT")));
  EXPECT_EQ(LeggiTutto(P("Aggiorna.STT.scartato")), "aggiornamento");
  EXPECT_EQ(LeggiTutto(L("A/F1.DAT"))[0], 'X');
  // Without an update file nothing else is touched.
  ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), ""));
  ASSERT_TRUE(ConfermaTransazione("", ""));
  EXPECT_TRUE(fs::exists(P("Aggiorna.STT.scartato")));
  EXPECT_FALSE(fs::exists(Giornale()));
}

// A disk whose write-back of the journal fails at the commit mark's sync: the sync gives an error
// and the pages count as clean, so a later sync brings the mark to the disk only once its bytes
// are written again (from there on the module's only writes are the journal's), and may fail
// again (gSincronizzazioniGuaste: how many fail). gToltoSenzaMarca: the update file was removed
// or set aside while the disk did not hold the mark, which a power cut would then undo.
enum class Marca { Prima, Scritta, Persa, Riscritta, SulDisco };
Marca gMarca = Marca::Prima;
int gSincronizzazioniGuaste = 0;
std::string gGiornaleGuasto, gFileAggiornamento;
bool gToltoSenzaMarca = false;

// Makes the coming fdatasync of the file fail: the descriptors open on it are replaced by a
// pipe's, on which fdatasync gives EINVAL.
void GuastaDescrittori(const std::string& percorso) {
  std::vector<int> fd;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == percorso) fd.push_back(std::stoi(e.path().filename().string()));
  }
  int tubo[2];
  if (::pipe(tubo) != 0) return;
  for (int d : fd) ::dup2(tubo[0], d);
  ::close(tubo[0]);
  ::close(tubo[1]);
}

void MarcaPersa(const char* chiamata) {
  const std::string_view c = chiamata;
  if ((c == "unlink" || c == "rename") && gMarca != Marca::SulDisco && gMarca != Marca::Prima &&
      fs::exists(gFileAggiornamento))
    gToltoSenzaMarca = true;
  if (c == "syncfs" && gMarca == Marca::Prima) {
    gMarca = Marca::Scritta;  // the commit's flush of the stores: the mark comes next
  } else if ((c == "write" || c == "pwrite") && gMarca == Marca::Persa) {
    gMarca = Marca::Riscritta;
  } else if (c == "fdatasync" && (gMarca == Marca::Scritta || gMarca == Marca::Riscritta)) {
    if (gSincronizzazioniGuaste > 0) {
      --gSincronizzazioniGuaste;
      GuastaDescrittori(gGiornaleGuasto);
      gMarca = Marca::Persa;
    } else if (gMarca == Marca::Riscritta) {
      gMarca = Marca::SulDisco;
    }
  }
}

// The commit mark's sync fails as above; the update run then finishes the commit at once, and a
// journal still standing is finished by the next start: the update file goes only once the mark
// is on the disk, and the end is the commit's, the file applied once.
TEST_F(GiornaleProva, MarcaDiConfermaNonSincronizzataTieneIlFileFinoAlDisco) {
  struct Caso {
    const char* nome;
    int guaste;         // failed syncs: the commit's, then those of the recoveries
    bool scarta;        // the update file set aside rather than removed
    int ripristini;     // RipristinaGiornale calls that fail before one succeeds
  };
  for (const Caso& k : {Caso{"una, eliminato", 1, false, 0}, Caso{"una, scartato", 1, true, 0},
                        Caso{"due, eliminato", 2, false, 1}, Caso{"tre, scartato", 3, true, 2}}) {
    SCOPED_TRACE(k.nome);
    Prepara();
    ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "marca"));
    ASSERT_TRUE(ScriviA(L("A/F1.DAT"), 0, "X"));
    ASSERT_TRUE(AccodaDaSe(P("Manutenzioni.txt"), "riga 2\r\n"));
    gMarca = Marca::Prima;
    gSincronizzazioniGuaste = k.guaste;
    gGiornaleGuasto = fs::canonical(Giornale()).string();
    gFileAggiornamento = P("Aggiorna.STT");
    gToltoSenzaMarca = false;
    ImpostaPrimaDiModificare(MarcaPersa);
    EXPECT_FALSE(ConfermaTransazione(P("Aggiorna.STT"), k.scarta ? P("Aggiorna.STT.scartato") : ""));
    EXPECT_FALSE(TransazioneAttiva()) << "the mark is in the journal: the commit holds";
    for (int i = 0; i < k.ripristini; ++i) {
      EXPECT_FALSE(RipristinaGiornale(Giornale(), nullptr));
      EXPECT_TRUE(fs::exists(P("Aggiorna.STT")));
      EXPECT_TRUE(fs::exists(Giornale()));
    }
    std::string cosa;
    EXPECT_TRUE(RipristinaGiornale(Giornale(), &cosa));
    ImpostaPrimaDiModificare(nullptr);
    EXPECT_EQ(cosa, "Completata la transazione confermata: marca");
    EXPECT_FALSE(gToltoSenzaMarca) << "update file gone while the mark was not on the disk";
    EXPECT_EQ(gMarca, Marca::SulDisco);
    EXPECT_FALSE(fs::exists(P("Aggiorna.STT")));
    EXPECT_EQ(fs::exists(P("Aggiorna.STT.scartato")), k.scarta);
    EXPECT_EQ(LeggiTutto(L("A/F1.DAT")), "X" + Dati(84, '1').substr(1));
    EXPECT_EQ(LeggiTutto(P("Manutenzioni.txt")), "riga 1\r\nriga 2\r\n");
    EXPECT_FALSE(fs::exists(Giornale()));
    EXPECT_EQ(RipristinaGiornale(Giornale(), &cosa).codice, 0);
    EXPECT_EQ(cosa, "");
    if (HasFailure()) return;
  }
}

TEST_F(GiornaleProva, RifiutiDiInizioERipristino) {
  Prepara();
  std::string cosa = "x";
  EXPECT_TRUE(RipristinaGiornale(Giornale(), &cosa));
  EXPECT_EQ(cosa, "");
  EXPECT_EQ(ConfermaTransazione("", "").codice, EINVAL);

  ScriviTutto(Giornale(), "di un altro");
  EXPECT_EQ(IniziaTransazione(Giornale(), Ambito(), "x").codice, EEXIST);
  EXPECT_FALSE(TransazioneAttiva());
  EXPECT_EQ(LeggiTutto(Giornale()), "di un altro");
  fs::remove(Giornale());

  ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "x"));
  EXPECT_EQ(IniziaTransazione(P("altro.giornale"), Ambito(), "y").codice, EBUSY);
  EXPECT_FALSE(fs::exists(P("altro.giornale")));
  EXPECT_EQ(RipristinaGiornale(Giornale(), nullptr).codice, EBUSY);
  EXPECT_TRUE(fs::exists(Giornale()));
  ASSERT_TRUE(AnnullaTransazione());
}

// What rename refuses is refused before anything is kept aside; an entry of before the
// transaction renamed over a name whose first entry is kept aside already cannot be kept too.
TEST_F(GiornaleProva, OperazioniRifiutateNonCambianoNulla) {
  Prepara();
  const auto prima = Stato();
  ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), "rifiuti"));
  EXPECT_EQ(GiornaleRinomina(L("D"), L("C")).codice, ENOTEMPTY);
  EXPECT_EQ(GiornaleRinomina(L("D/x.txt"), L("C")).codice, EISDIR);
  EXPECT_EQ(GiornaleRinomina(L("D"), L("A/F1.DAT")).codice, ENOTDIR);
  EXPECT_EQ(GiornaleElimina(L("manca")).codice, ENOENT);
  {
    auto ora = Stato();
    ora.erase("prog/Aggiorna.giornale");
    EXPECT_EQ(ora, prima) << "nothing kept aside";
  }

  ASSERT_TRUE(Sostituisci(L("A/F1.DAT"), "nuovo"));
  ASSERT_TRUE(Rinomina(L("A/F1.DAT"), L("A/F8.DAT")));
  ASSERT_TRUE(Rinomina(L("A/F2.DAT"), L("A/F1.DAT")));
  EXPECT_EQ(GiornaleElimina(L("A/F1.DAT")).codice, EEXIST);
  EXPECT_EQ(GiornaleRinomina(L("A/F8.DAT"), L("A/F1.DAT")).codice, EEXIST);
  EXPECT_TRUE(fs::exists(L("A/F1.DAT")));
  ASSERT_TRUE(AnnullaTransazione());
  EXPECT_EQ(Stato(), prima) << Differenze(Stato(), prima);
}

// ---- the journal file as it is read back

// The little-endian u32 at p.
uint32_t U32(const std::string& g, size_t p) {
  return static_cast<unsigned char>(g[p]) | static_cast<unsigned char>(g[p + 1]) << 8 |
         static_cast<unsigned char>(g[p + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(g[p + 3])) << 24;
}

// The frames of a journal: the offset where each one starts, after the 8 bytes of magic.
std::vector<size_t> Cornici(const std::string& g) {
  std::vector<size_t> v;
  for (size_t p = 8; p + 8 <= g.size();) {
    v.push_back(p);
    p += 8 + U32(g, p);
  }
  return v;
}

uint32_t Crc(std::string_view d) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(GiornaleCrc, ValoreDiControllo) { EXPECT_EQ(Crc("123456789"), 0xCBF43926u); }

// The journal g with the frame at p given another journal's mark (the first bytes of its payload),
// its check made again.
std::string Altrui(std::string g, size_t p) {
  g[p + 8] ^= 0x01;
  const uint32_t crc = Crc(std::string_view(g).substr(p + 8, U32(g, p)));
  for (int i = 0; i < 4; ++i) g[p + 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return g;
}

// The journal g with an earlier file's bytes from its last frame on, a frame whole by its length.
std::string AltroFile(const std::string& g, const std::vector<size_t>& c) {
  return g.substr(0, c.back()) + std::string("\x18\0\0\0", 4) + std::string(g.size() - c.back() - 4, '\xA5');
}

// The bytes of g up to da, then zeros up to a.
std::string Azzera(const std::string& g, size_t da, size_t a) { return g.substr(0, da) + std::string(a - da, '\0'); }

class GiornaleLetto : public GiornaleProva {
 protected:
  // A process that appends to two files through the journal and dies before committing; the
  // journal it leaves.
  std::string Interrotto(const std::string& etichetta) {
    Prepara();
    const int stato = Figlio(0, [&] {
      return IniziaTransazione(Giornale(), Ambito(), etichetta) && AccodaDaSe(L("A/F1.DAT"), "uno") &&
             AccodaDaSe(L("B/F1.DAT"), "due");
    });
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
    return LeggiTutto(Giornale());
  }
};

TEST_F(GiornaleLetto, EtichetteInsoliteSonoLetteComeSono) {
  for (const std::string& etichetta : {std::string(), std::string("Agg\r\n\x80\xE8\xFF"), std::string(100000, 'e')}) {
    Prepara();
    const auto prima = Stato();
    Interrotto(etichetta);
    std::string cosa;
    ASSERT_TRUE(RipristinaGiornale(Giornale(), &cosa));
    EXPECT_EQ(cosa, "Annullata la transazione interrotta: " + etichetta);
    EXPECT_EQ(Stato(), prima) << Differenze(Stato(), prima);
  }
}

// A begin killed before its sync changed nothing: its journal, cut anywhere or zero-filled, is
// just removed.
TEST_F(GiornaleLetto, TestataTroncataOVuotaSiRimuoveSoltanto) {
  Prepara();
  const int stato = Figlio(0, [&] { return bool(IniziaTransazione(Giornale(), Ambito(), "inizio")); });
  ASSERT_TRUE(WIFEXITED(stato));
  const std::string g = LeggiTutto(Giornale());
  const size_t testata = Cornici(g).at(1);
  const auto prima = Stato();
  std::vector<std::string> casi;
  for (size_t k = 0; k < testata; ++k) casi.push_back(g.substr(0, k));
  casi.push_back(std::string(g.size(), '\0'));
  for (const auto& caso : casi) {
    ScriviTutto(Giornale(), caso);
    std::string cosa;
    ASSERT_TRUE(RipristinaGiornale(Giornale(), &cosa)) << caso.size();
    EXPECT_EQ(cosa, "Rimosso un giornale incompleto, nessuna modifica da annullare") << caso.size();
    auto ora = Stato();
    EXPECT_EQ(ora, [&] { auto p = prima; p.erase("prog/Aggiorna.giornale"); return p; }()) << caso.size();
  }
}

// A tail cut by a crash ends the journal there; any other damage is never guessed at: the journal
// is kept and nothing is touched, with a failure that says so. Each case damages the journal its
// own run left (the records name the files of that run).
TEST_F(GiornaleLetto, UnaCorniceDanneggiataNonSiIndovina) {
  enum Esito { Entrambi, SoloPrimo, Tenuto };
  struct Caso {
    const char* nome;
    std::function<std::string(const std::string&, const std::vector<size_t>&)> danno;
    Esito esito;
    size_t confine = 20;  // where a sector boundary falls in the last frame, from its start
  };
  auto inverti = [](std::string g, size_t pos, char bit) {
    g[pos] ^= bit;
    return g;
  };
  const Caso casi[] = {
      {"intero", [](const std::string& g, const auto&) { return g; }, Entrambi},
      {"zeri dopo la fine", [](const std::string& g, const auto&) { return g + std::string(300, '\0'); }, Entrambi},
      {"ultima cornice tagliata", [](const std::string& g, const auto&) { return g.substr(0, g.size() - 1); },
       SoloPrimo},
      {"ultima cornice a zeri", [](const std::string& g, const auto& c) {
         return g.substr(0, c.back()) + std::string(g.size() - c.back(), '\0'); }, SoloPrimo},
      {"lunghezza oltre la fine",
       [](const std::string& g, const auto& c) { return g.substr(0, c.back()) + std::string("\xFF\xFF\xFF\x7F", 4); },
       SoloPrimo},
      // A file system that extends the file before it writes its sectors (FAT, FUSE) leaves zeros
      // from a sector boundary on: a cut.
      {"ultima cornice a zeri da un settore",
       [](const std::string& g, const auto& c) { return Azzera(g, c.back() + 20, g.size()); }, SoloPrimo},
      {"ultima cornice a zeri da un settore, file allungato a zeri",
       [](const std::string& g, const auto& c) { return Azzera(g, c.back() + 20, c.back() + 20 + 4096); }, SoloPrimo},
      {"ultima cornice a zeri, ma non da un settore",
       [](const std::string& g, const auto& c) { return Azzera(g, c.back() + 23, g.size()); }, Tenuto},
      {"ultima cornice non a zeri da un settore",
       [](const std::string& g, const auto& c) {
         return g.substr(0, c.back() + 20) + std::string(g.size() - c.back() - 20, '\xA5');
       },
       Tenuto},
      // Unwritten sectors hold what they held: zeros from the frame to the end of its sector, then
      // an earlier file's bytes; a sector the frame starts. Only up to a sector boundary.
      {"ultima cornice a zeri fino al settore, poi i byte di un altro file",
       [](const std::string& g, const auto& c) {
         return Azzera(g, c.back(), c.back() + 20) + std::string(g.size() - c.back() - 20, '\xA5');
       },
       SoloPrimo},
      {"ultima cornice a zeri ma non fino al settore, poi i byte di un altro file",
       [](const std::string& g, const auto& c) {
         return Azzera(g, c.back(), c.back() + 19) + std::string(g.size() - c.back() - 19, '\xA5');
       },
       Tenuto},
      {"ultima cornice che comincia un settore, con i byte di un altro file", AltroFile, SoloPrimo, 0},
      {"ultima cornice con i byte di un altro file, non da un settore", AltroFile, Tenuto},
      // An earlier journal's frame, whole by its own check: its mark is another's.
      {"ultima cornice di un altro giornale", [](const std::string& g, const auto& c) { return Altrui(g, c.back()); },
       SoloPrimo},
      {"cornice di un altro giornale seguita da una valida",
       [](const std::string& g, const auto& c) { return Altrui(g, c[c.size() - 2]); }, Tenuto},
      {"cornice a zeri da un settore seguita da una valida",
       [](const std::string& g, const auto& c) {
         return Azzera(g, c.back() + 20, g.size()) + g.substr(c[c.size() - 2], c.back() - c[c.size() - 2]);
       },
       Tenuto},
      {"ultima cornice danneggiata", [&](const std::string& g, const auto& c) { return inverti(g, c.back() + 9, 0x40); },
       Tenuto},
      {"lunghezza dell'ultima cornice danneggiata",
       [&](const std::string& g, const auto& c) { return inverti(g, c.back() + 3, 0x10); }, Tenuto},
      {"penultima cornice danneggiata",
       [&](const std::string& g, const auto& c) { return inverti(g, c[c.size() - 2] + 9, 0x01); }, Tenuto},
      {"testata danneggiata", [&](const std::string& g, const auto& c) { return inverti(g, c[0] + 12, 0x01); }, Tenuto},
      {"marca iniziale danneggiata", [&](const std::string& g, const auto&) { return inverti(g, 2, 0x20); }, Tenuto},
  };
  // The label long enough for a sector boundary to fall where the case puts it in the last frame
  // (by default past its length and checksum).
  const size_t ultima = Cornici(Interrotto("danni")).back();
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string g = Interrotto("danni" + std::string((1024 - c.confine - ultima % 512) % 512, 'e'));
    const auto cornici = Cornici(g);
    ASSERT_EQ(cornici.size(), 7u);  // header, two progress slots, L of the two single files, L of each data file
    ASSERT_EQ((cornici.back() + c.confine) % 512, 0u);
    ASSERT_GT(g.size(), cornici.back() + 40);
    const std::string danneggiato = c.danno(g, cornici);
    ScriviTutto(Giornale(), danneggiato);
    const auto prima = Stato();
    const EsitoSistema e = RipristinaGiornale(Giornale(), nullptr);
    if (c.esito == Tenuto) {
      EXPECT_TRUE(GiornaleIlleggibile(e)) << e.descrizione;
      EXPECT_NE(e.descrizione.find("danneggiato"), std::string::npos) << e.descrizione;
      EXPECT_NE(e.descrizione.find("Rimedio"), std::string::npos) << e.descrizione;
      EXPECT_EQ(Stato(), prima) << Differenze(Stato(), prima);
      continue;
    }
    ASSERT_TRUE(e) << e.descrizione;
    EXPECT_EQ(LeggiTutto(L("A/F1.DAT")).size(), 84u);
    EXPECT_EQ(LeggiTutto(L("B/F1.DAT")).size(), c.esito == Entrambi ? 56u : 59u);
    EXPECT_FALSE(fs::exists(Giornale()));
  }
}

// A header cut short is a begin killed before its sync, unless an entry kept aside stands beside
// the journal: then it is kept.
TEST_F(GiornaleLetto, TestataTroncataConVociConservateResta) {
  const std::string g = Interrotto("tagliata");
  ScriviTutto(Giornale(), g.substr(0, 20));
  ScriviTutto(P("Manutenzioni.txt~0123456789abcdef~giornale"), "riga 1\r\n");
  const auto prima = Stato();
  const EsitoSistema e = RipristinaGiornale(Giornale(), nullptr);
  EXPECT_TRUE(GiornaleIlleggibile(e)) << e.descrizione;
  EXPECT_EQ(Stato(), prima);
}

TEST_F(GiornaleLetto, VersioneSconosciutaLasciaTuttoComEra) {
  std::string g = Interrotto("versione");
  const size_t h = Cornici(g).at(0);
  const uint32_t n = static_cast<unsigned char>(g[h]) | static_cast<unsigned char>(g[h + 1]) << 8;
  g[h + 9] = static_cast<char>(giornale::kVersione + 1);  // the version, just after the header's kind
  const uint32_t crc = Crc(std::string_view(g).substr(h + 8, n));
  for (int i = 0; i < 4; ++i) g[h + 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  ScriviTutto(Giornale(), g);
  const auto prima = Stato();
  std::string cosa;
  const EsitoSistema e = RipristinaGiornale(Giornale(), &cosa);
  EXPECT_EQ(e.codice, EPROTO);
  EXPECT_TRUE(GiornaleIlleggibile(e));
  EXPECT_NE(e.descrizione.find("versione"), std::string::npos);
  EXPECT_NE(e.descrizione.find("Rimedio"), std::string::npos);
  EXPECT_EQ(Stato(), prima);
}


// What the journal holds right before each call that removes an entry, the last time it stood
// (so, once its transaction is over, what its clusters hold when it is removed), and its length
// at the commit's flush of the stores, right before the commit mark is written.
std::string gGiornaleCatturato, gCatturato;
size_t gInizioMarca = 0;
void Cattura(const char* chiamata) {
  const std::string_view c = chiamata;
  struct stat st;
  if (c == "syncfs" && ::stat(gGiornaleCatturato.c_str(), &st) == 0) gInizioMarca = static_cast<size_t>(st.st_size);
  if ((c == "unlink" || c == "rename") && fs::exists(gGiornaleCatturato)) gCatturato = LeggiTutto(gGiornaleCatturato);
}

// A power cut on a disk that lets a file's size reach it before its data (the FAT family, FUSE
// drivers) leaves in the journal's unsynced tail whatever its clusters held: the bytes of an
// earlier journal, removed, whose frames line up with this one's (the same steps, a header of the
// same length). For a kill at every call of the later transaction, its journal as synced then the
// earlier journal's bytes, up to each of its frame boundaries and a byte past each: the rollback
// ends as the journal alone gives, and nothing of the earlier journal is undone or completed. The
// earlier journal's bytes from its start are those of a begin whose sync was cut.
TEST_F(GiornaleLetto, LaCodaDiUnGiornalePrecedenteNonSiRiapplica) {
  ImpostaFileSystemSenzaOrdinePerProve(true);
  Prepara();
  ScriviTutto(L("A/MASTER"), "DAY0-MASTER-RECORD");
  auto transazione = [&](const std::string& master) {
    return IniziaTransazione(Giornale(), Ambito(), "Aggiorna.STT") && ScriviA(L("A/MASTER"), 0, master) &&
           AccodaDaSe(P("Manutenzioni.txt"), "riga " + master + "\r\n") && ConfermaTransazione(P("Aggiorna.STT"), "");
  };
  gGiornaleCatturato = Giornale();
  gCatturato.clear();
  ImpostaPrimaDiModificare(Cattura);
  ASSERT_TRUE(transazione("DAY1-MASTER-RECORD"));
  ImpostaPrimaDiModificare(nullptr);
  const std::string precedente = gCatturato;
  ASSERT_FALSE(precedente.empty());
  ASSERT_EQ(LeggiTutto(L("A/MASTER")), "DAY1-MASTER-RECORD");
  ScriviTutto(P("Aggiorna.STT"), "aggiornamento");
  const auto prima = Stato();
  std::vector<size_t> tagli;
  for (size_t f : Cornici(precedente)) tagli.insert(tagli.end(), {f, f + 1});
  tagli.push_back(precedente.size());
  for (int n = 1;; ++n) {
    SCOPED_TRACE("ucciso alla chiamata " + std::to_string(n));
    Rimetti(base_, prima);
    uint64_t durevole = 0;
    const int stato = FiglioDurevole(n, [&] { return transazione("DAY2-MASTER-RECORD"); }, durevole);
    ASSERT_NE(stato, -1);
    if (WIFEXITED(stato)) break;
    if (!fs::exists(Giornale())) continue;
    const std::string g = LeggiTutto(Giornale()).substr(0, durevole);
    const auto ucciso = Stato();
    ScriviTutto(Giornale(), g);
    ASSERT_TRUE(RipristinaGiornale(Giornale(), nullptr));
    const auto atteso = Stato();
    for (size_t t : tagli) {
      if (t <= g.size() || t > precedente.size()) continue;
      SCOPED_TRACE("coda del giornale precedente fino al byte " + std::to_string(t));
      Rimetti(base_, ucciso);
      ScriviTutto(Giornale(), g + precedente.substr(g.size(), t - g.size()));
      const EsitoSistema e = RipristinaGiornale(Giornale(), nullptr);
      ASSERT_TRUE(e) << e.descrizione;
      EXPECT_EQ(Stato(), atteso) << Differenze(Stato(), atteso);
      if (HasFailure()) return;
    }
  }
}

// A commit whose mark reached the disk holds when one sector (512 bytes) or one block (4096) of
// the journal reads zeros afterwards (the media failing, not a cut): the transaction is finished,
// never rolled back, since its update file may be gone already; a zeroed sector that holds the
// records before the mark may instead keep the journal, nothing touched. For every place of the
// mark on the sectors (one label length after another shifts it), a sweep.
TEST_F(GiornaleLetto, UnaConfermaSulDiscoResisteAUnSettoreAZeri) {
  SCOPED_TRACE(DescriviCampione());
  gGiornaleCatturato = Giornale();
  for (size_t scarto = 0; scarto < 512; ++scarto) {
    if (!NelCampione(scarto, 8)) continue;
    SCOPED_TRACE("etichetta di " + std::to_string(scarto) + " byte");
    Prepara();
    gCatturato.clear();
    gInizioMarca = 0;
    ImpostaPrimaDiModificare(Cattura);
    ASSERT_TRUE(IniziaTransazione(Giornale(), Ambito(), std::string(scarto, 'e')) && ScriviA(L("A/F1.DAT"), 0, "X") &&
                AccodaDaSe(P("Manutenzioni.txt"), "riga 2\r\n") && ConfermaTransazione(P("Aggiorna.STT"), ""));
    ImpostaPrimaDiModificare(nullptr);
    const std::string g = gCatturato;
    ASSERT_GT(gInizioMarca, 0u);
    ASSERT_LT(gInizioMarca, g.size());
    const auto dopo = Stato();
    for (size_t settore : {512, 4096})
      for (size_t s = gInizioMarca / settore * settore; s < g.size(); s += settore) {
        SCOPED_TRACE("zeri da " + std::to_string(s) + " per " + std::to_string(settore) + " byte");
        const size_t fine = std::min(g.size(), s + settore);
        ScriviTutto(Giornale(), Azzera(g, s, fine) + g.substr(fine));
        const auto danneggiato = Stato();
        const EsitoSistema e = RipristinaGiornale(Giornale(), nullptr);
        if (e) {
          EXPECT_EQ(Stato(), dopo) << Differenze(Stato(), dopo);
        } else {
          EXPECT_LT(s, gInizioMarca) << e.descrizione;
          EXPECT_TRUE(GiornaleIlleggibile(e)) << e.descrizione;
          EXPECT_EQ(Stato(), danneggiato);
        }
        fs::remove(Giornale());
        if (HasFailure()) return;
      }
  }
}

}  // namespace
