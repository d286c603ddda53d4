// A store write that fails fails its file, end to end: the real Programma, with the interrupting
// library (e2e/interruzione) preloaded, has the N-th system call that changes a store (a file of
// the work folder, the journal, the report, the split list, the update files) fail with ENOSPC, EIO or EACCES instead of being made: that call alone (a
// transient error) or that call and every later one (a disk that stays full, a folder made
// read-only). For every N of a run over two days of every command after their bars and a binary
// file of every record, without the merge and with it ([GEN] Junta=1), and of the run that brings
// days applied with a mistyped key to what the corrected key gives:
// - the failing run ends with status 1 and its standard error names the cause (the disk full, the
//   system's description of the error); or with status 0 when the failure changed nothing: the
//   stores already hold what one uninterrupted run leaves, and the failed call wrote or flushed
//   no store (it removed what the run leaves behind, a journal, a kept-aside entry, a temporary
//   file, or made the merged file, which the run can do without). A failed write or flush of a
//   store fails its file, whatever the files read after it: what a failed write or flush leaves
//   on the disk is not known;
// - the fault cleared, the next plain run ends with status 0, nothing on standard error, and the
//   stores exactly as one uninterrupted run leaves them.
// Cases run in child processes, four at once. The sweep tries every N with a full disk (ENOSPC,
// every later call failing too) and with a transient EIO, the other four kinds at every fifth N;
// with QRVA_SPAZZATA=intera every N of every kind, otherwise a sample of them that moves with the
// commit (tests/support/Spazzata.h). E2E_GUASTI_ESITI=<file> adds a line per case (kind, N,
// failed call, statuses, what went wrong) to the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/ProvaTransazione.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

namespace {

struct Modo {
  const char* guasto;
  int errore;
  bool persistente;
  long long primo, passo;  // the N tried: primo, primo + passo, ...
};

// The errno makes no difference to the program but for the cause it names: a full disk and a
// transient I/O error at every N, the other kinds at every fifth, each from another N, so that
// together they try four N of every five.
const Modo kModi[] = {
    {"ENOSPC", ENOSPC, true, 1, 1},  {"EIO", EIO, false, 1, 1},       {"ENOSPC", ENOSPC, false, 1, 5},
    {"EIO", EIO, true, 2, 5},        {"EACCES", EACCES, true, 3, 5},  {"EACCES", EACCES, false, 4, 5},
};

// The calls that write or flush a file.
const std::set<std::string> kScritture = {"write",     "pwrite",      "pwrite64", "writev", "pwritev", "ftruncate",
                                          "ftruncate64", "truncate", "fsync",    "fdatasync", "syncfs"};

std::string NomeModo(const Modo& m) { return std::string(m.guasto) + (m.persistente ? " persistent" : " transient"); }

// The first lines of a text, each indented.
std::string Prime(const std::string& testo, size_t righe = 6) {
  std::istringstream in(testo);
  std::string r, riga;
  for (size_t n = 0; std::getline(in, riga);) {
    if (++n > righe) {
      r += "    ...\n";
      break;
    }
    r += "    " + riga + "\n";
  }
  return r;
}

class Guasti : public ProvaTransazione {
 protected:
  Guasti() : ProvaTransazione("guasti-", 'G') {}

  // Standard error names the cause of a failed store write: the disk full, or the system's own
  // description of the error.
  static bool NominaLaCausa(const std::string& errori, const Modo& m) {
    if (m.errore == ENOSPC && errori.find("il disco è pieno") != std::string::npos) return true;
    return errori.find(std::strerror(m.errore)) != std::string::npos;
  }

  void Spazza(bool junta) {
    std::string c;
    std::map<std::string, std::string> atteso;
    long long n = 0;
    ASSERT_NO_FATAL_FAILURE(DueGiorniERiferimento(junta, c, atteso, n));
    Spazza(c, atteso, n, junta ? "Junta=1" : "Junta=0", false);
  }

  // The sweep over the run of folder c, whose uninterrupted run has n moments and leaves atteso;
  // `etichetta` names it in E2E_GUASTI_ESITI. With `avvisi` the next run may print the notices on
  // the key that a successful run prints (the run that applies days again after the key changed).
  void Spazza(const std::string& c, const std::map<std::string, std::string>& atteso, long long n,
              const std::string& etichetta, bool avvisi) {
    // A whole sweep tries every N of every kind. A sample tries each kind at one N in twelve of
    // its own; the two kinds of every N also at the first and the last N of each call of another
    // name (a failed rename is not a failed write) and at each transaction's begin and commit.
    const std::vector<Chiamata> traccia = Traccia(c);
    ASSERT_EQ(static_cast<long long>(traccia.size()), n);
    const std::set<long long> confini = InizioEConferma(traccia);
    std::map<std::string, std::pair<long long, long long>> perNome;  // first and last N of each call
    for (long long k = 1; k <= n; ++k) {
      auto [it, nuovo] = perNome.try_emplace(traccia[static_cast<size_t>(k - 1)].nome, k, k);
      if (!nuovo) it->second.second = k;
    }
    std::vector<std::pair<const Modo*, long long>> casi;
    for (const Modo& m : kModi) {
      std::set<long long> ks;
      for (long long k = 1; k <= n; ++k)
        if (SpazzataIntera() || (k >= m.primo && (k - m.primo) % m.passo == 0 &&
                                 NelCampione(static_cast<uint64_t>((k - m.primo) / m.passo), 12)))
          ks.insert(k);
      if (m.passo == 1) {
        for (const auto& [nome, primoEUltimo] : perNome) ks.insert({primoEUltimo.first, primoEUltimo.second});
        ks.insert(confini.begin(), confini.end());
      }
      for (long long k : ks) casi.emplace_back(&m, k);
    }
    RecordProperty("casi", std::to_string(casi.size()));
    SCOPED_TRACE(DescriviCampione());
    const char* esiti = std::getenv("E2E_GUASTI_ESITI");
    const std::string programma = nome_;
    InFigli(
        casi.size(), [&](size_t i) { return NomeModo(*casi[i].first) + " at call " + std::to_string(casi[i].second); },
        [&](size_t i) {
          const Modo& m = *casi[i].first;
          const long long k = casi[i].second;
          const std::string servizio = base_ + "/servizio-" + std::to_string(i);
          const std::string prova = CopiaConServizio(c, "caso" + std::to_string(i), programma, servizio);
          ASSERT_FALSE(HasFatalFailure());
          Interruzione g;
          g.al = k;
          g.guasto = m.guasto;
          g.persistente = m.persistente;
          g.guasti = prova + ".guasti.txt";
          const int primo = Esegui(prova, g);
          const std::string falliti = LeggiTutto(g.guasti);
          const std::string chiamata = falliti.substr(0, falliti.find('\n'));
          const std::string erroriPrimo = Errori(prova);
          const std::string dopoGuasto = DifferenzeAlberi(atteso, Stores(prova));
          const size_t logPrimo = Log(prova).size();
          const int secondo = Esegui(prova);
          const std::string erroriSecondo = Errori(prova);
          const std::string fine = DifferenzeAlberi(atteso, Stores(prova));

          std::vector<std::string> sbagli;
          // "<N> <call> <path>": whether it wrote or flushed a store (not an update file).
          std::istringstream parti(chiamata);
          std::string numero, nomeChiamata, percorso;
          parti >> numero >> nomeChiamata;
          std::getline(parti >> std::ws, percorso);
          const bool scrittura = kScritture.count(nomeChiamata) && percorso.rfind(prova + "/2024", 0) != 0;
          if (falliti.empty()) sbagli.push_back("no call failed");
          if (primo == 1) {
            if (!NominaLaCausa(erroriPrimo, m)) sbagli.push_back("status 1, no cause named");
          } else if (primo == 0) {
            if (!dopoGuasto.empty()) sbagli.push_back("status 0, stores wrong");
            else if (scrittura) sbagli.push_back("status 0 after a failed " + nomeChiamata + " of a store");
          } else {
            sbagli.push_back("status " + std::to_string(primo));
          }
          if (secondo != 0) sbagli.push_back("next run status " + std::to_string(secondo));
          else if (!(avvisi ? SenzaAvvisiChiave(erroriSecondo) : erroriSecondo).empty())
            sbagli.push_back("next run writes on stderr");
          if (!fine.empty()) sbagli.push_back("stores differ after the next run");

          std::string riassunto;
          for (const std::string& s : sbagli) riassunto += (riassunto.empty() ? "" : "; ") + s;
          if (esiti) {
            std::ofstream(esiti, std::ios::app) << etichetta << '\t' << NomeModo(m) << '\t' << k
                                                << '\t' << chiamata.substr(chiamata.find(' ') + 1) << '\t' << primo
                                                << '\t' << secondo << '\t' << riassunto << '\n';
          }
          const std::string log = Log(prova);
          Riporta(!sbagli.empty(), riassunto, chiamata, primo, erroriPrimo, dopoGuasto, secondo, erroriSecondo,
                         fine, log, logPrimo);
          if (!std::getenv("E2E_TIENI")) {
            fs::remove_all(prova);
            fs::remove_all(servizio);
          }
        },
        4);
  }

  // One failure message for a case: what went wrong, the failed call, what each run left.
  static void Riporta(bool sbagliato, const std::string& riassunto, const std::string& chiamata, int primo,
                             const std::string& erroriPrimo, const std::string& dopoGuasto, int secondo,
                             const std::string& erroriSecondo, const std::string& fine, const std::string& log,
                             size_t logPrimo) {
    if (!sbagliato) return;
    std::string righeLog;
    // The failing run's last lines and the next run's first ones.
    {
      const std::string primoLog = log.substr(0, logPrimo);
      std::vector<std::string> righe;
      std::istringstream in(primoLog);
      for (std::string r; std::getline(in, r);) righe.push_back(r);
      for (size_t j = righe.size() > 8 ? righe.size() - 8 : 0; j < righe.size(); ++j) righeLog += "    " + righe[j] + "\n";
      righeLog += "   (next run)\n" + Prime(log.substr(logPrimo), 8);
    }
    ADD_FAILURE() << riassunto << "\n  failed: " << chiamata << "\n  failing run: status " << primo
                  << ", standard error:\n"
                  << Prime(erroriPrimo) << "  stores after it:\n"
                  << dopoGuasto << "  next run: status " << secondo << ", standard error:\n"
                  << Prime(erroriSecondo) << "  stores after it:\n"
                  << fine << "  log:\n"
                  << righeLog;
  }
};

}  // namespace

// A failed store write at every system call of the run: the run fails naming the cause, the next
// one ends as one uninterrupted run. Without the merge, and with it.
TEST_F(Guasti, UnaScritturaFallitaInQualsiasiMomentoFallisceIlFileENonPerdeNulla) { Spazza(false); }

// The same for the run that, after a mistyped key was corrected, brings the days applied with it to
// what the right key gives: the next run ends as a run with the right key throughout.
TEST_F(Guasti, UnaScritturaFallitaMentreSiRimettonoIGiorniDellaChiaveCorrettaNonPerdeNulla) {
  std::string c;
  std::map<std::string, std::string> atteso;
  ASSERT_NO_FATAL_FAILURE(GiorniDiUnaChiaveDaCorreggere(c, atteso));
  const long long n = static_cast<long long>(Traccia(c).size());
  ASSERT_GT(n, 50);
  Spazza(c, atteso, n, "chiave corretta", true);
}
TEST_F(Guasti, UnaScritturaFallitaInQualsiasiMomentoConIFileUnitiFallisceIlFileENonPerdeNulla) { Spazza(true); }
