// The reliability of the whole automatic run, end to end: the real Programma, started without a
// display in program folders of its own, against the local data service with generated sample
// data (an end-of-day module of several days for a few hundred securities with commands among the
// bar lines, an intraday module of several binary update files).
//
// - An uninterrupted run gives the reference database.
// - Another folder is killed (SIGKILL) again and again: during downloads, while text update files
//   are applied and while intraday files are applied; after each kill the program is started
//   again, and in the end it must hold, byte for byte, the reference database.
// - A failing server or an archive with the wrong password must leave the database as it was
//   before the failing archive, with the reason in the log, and a later good run must complete it.
// - An intraday file with damaged records is applied up to the damage and set aside, and the files
//   after it are applied.
// E2E_TIENI=1 in the environment keeps the temporary folders for a look afterwards; E2E_SEME=<n>
// repeats the kill times of the run that printed that seed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "platform/Codifica.h"
#include "services/Stato.h"
#include "e2e/ProvaE2E.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

const std::string kCodice = "E2E4711";
const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
constexpr int kGiorniEOD = 8;    // end-of-day archives, one a day
constexpr int kTitoli = 300;     // securities of the end-of-day module
constexpr int kFileHEX = 6;      // intraday archives
constexpr int kTitoliHEX = 12;   // securities of each intraday file
constexpr int kBarreHEX = 150;   // bars of each of them

std::string Chiave(int giorno) {  // 20240102A, 20240103A, ...
  char b[32];
  std::snprintf(b, sizeof b, "202401%02dA", giorno + 2);
  return b;
}
std::string Data(int giorno) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d/01/2024", giorno + 2);
  return b;
}


class Affidabilita : public ProvaE2E {
 protected:
  Affidabilita() : ProvaE2E("e2e-", 'E') {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
    Stato().ChiaveCodifica = kChiave;
    CreaDati();
    ASSERT_NO_FATAL_FAILURE(AvviaServizio());
  }

  // ---- sample data ----

  // The plain lines of the end-of-day file of a day: the folder and its securities on the first
  // day, a few commands on later days, one bar a security.
  static std::vector<std::string> RigheEOD(int g) {
    std::vector<std::string> r;
    if (g == 0) {
      r.push_back("*/CREAT/*,AZIONI");
      for (int n = 1; n <= kTitoli; ++n) r.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + Data(g) + ",AZIONI");
    }
    if (g == 2) r.push_back("*/CNOME/*T1,PRIMO TITOLO");
    if (g == 3) r.push_back("*/INSER/*T" + std::to_string(kTitoli + 1) + ",NUOVO TITOLO,D," + Data(g) + ",AZIONI");
    if (g == 4) r.push_back("*/SPLIT/*T5,D," + Data(3) + ",0.5,54,");
    if (g == 5) r.push_back("*/DELET/*T7,D,AZIONI");
    const int ultimo = g >= 3 ? kTitoli + 1 : kTitoli;
    for (int n = 1; n <= ultimo; ++n) {
      if (n == 7 && g >= 5) continue;
      const int c = 100 + n + g;
      r.push_back("T" + std::to_string(n) + ",x," + Data(g) + "," + std::to_string(c) + "," + std::to_string(c + 1) +
                  "," + std::to_string(c - 1) + "," + std::to_string(c) + ",1000,0," + std::to_string(c) + "," +
                  std::to_string(c));
    }
    return r;
  }
  // The description of the intraday file of a day: a block of minute bars for every security.
  static std::vector<std::string> RigheHEX(int g) {
    std::vector<std::string> r;
    const std::string giorno = Chiave(g).substr(0, 8);
    for (int s = 1; s <= kTitoliHEX; ++s) {
      r.push_back("TITOLO;INTRA" + std::to_string(s) + ";INTRADAY " + std::to_string(s) + ";1");
      for (int m = 0; m < kBarreHEX; ++m) {
        char b[128];
        const int p = 10 * s + m % 50 + g;
        std::snprintf(b, sizeof b, "BARRA;%s;%02d%02d;%d;%d;%d;%d;500", giorno.c_str(), 9 + m / 60, m % 60, p, p + 1,
                      p - 1, p);
        r.push_back(b);
      }
    }
    return r;
  }
  // The good update files in <base>/fonti and their archives in the service's module folders.
  void CreaDati() {
    fs::create_directories(base_ + "/fonti");
    for (int g = 0; g < kGiorniEOD; ++g) {
      ScriviFileAggiornamento(Fonte(Chiave(g) + ".STT"), RigheEOD(g));
      Comprimi(Fonte(Chiave(g) + ".STT"), kCodice, Archivio("eod", Chiave(g)));
    }
    for (int g = 0; g < kFileHEX; ++g) {
      ScriviFileHEX(Fonte(Chiave(g) + ".HEX"), RigheHEX(g));
      Comprimi(Fonte(Chiave(g) + ".HEX"), kCodice, Archivio("int", Chiave(g)));
    }
  }
  std::string Fonte(const std::string& nome) const { return base_ + "/fonti/" + nome; }
  std::string Archivio(const std::string& modulo, const std::string& chiave) const {
    return base_ + "/servizio/" + modulo + "/" + chiave + ".zip";
  }
  // Zips the file alone (by its own name) with the password, replacing the archive.
  static void Comprimi(const std::string& file, const std::string& password, const std::string& zip) {
    const fs::path p(file);
    ASSERT_TRUE(::Comprimi(p.parent_path().string(), {p.filename().string()}, password, zip)) << zip;
  }

  // ---- program folders and runs ----

  // A program folder with the program, its installation values and its settings; with junta the
  // update run merges each module's text update files first ([GEN] Junta=1).
  std::string NuovaCartella(const std::string& nome, bool junta = false) {
    const std::string c = base_ + "/" + nome;
    PreparaCartella(c, kCodice, "eod,int", kChiave,
                    std::string(junta ? "Junta=1\r\n" : "") + "[MODULI]\r\neod=20240101A\r\nint=20240101A\r\n");
    return c;
  }
  static void Installa(const std::string& c, const ServizioLocale& s) {
    ScriviInstallazione(c, s, kCodice, "eod,int", kChiave);
  }
  std::string Log(const std::string& c) const { return LeggiTutto(c + "/" + nome_ + ".log"); }

  // Starts "Programma -agg" in the folder without a display, with a settings home of its own.
  pid_t Avvia(const std::string& c) { return AvviaProgrammaAutomatico(c, nome_); }
  // Waits for the program's end: its exit status, -1 when it had to be killed after the time limit.
  static int Attendi(pid_t pid, int secondi = 100) { return AttendiProgramma(pid, secondi); }
  int Esegui(const std::string& c) { return Attendi(Avvia(c)); }

  // Runs the program in the folder until a run ends well (status 0), at most three times: a run
  // that finds nothing new then ends what was left. The last status.
  int Completa(const std::string& c) {
    int esito = -1;
    for (int i = 0; i < 3 && esito != 0; ++i) esito = Esegui(c);
    return esito;
  }

  // The update files and archives left in the program folder.
  static std::vector<std::string> InAttesa(const std::string& c) {
    std::vector<std::string> r;
    for (const auto& v : fs::directory_iterator(c)) {
      std::string n = v.path().filename().string();
      for (char& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (n.ends_with("STT") || n.ends_with("HEX") || n.ends_with(".ZIP")) r.push_back(v.path().filename().string());
    }
    return r;
  }

  // The database of an uninterrupted run on a service that holds only the first nEOD end-of-day
  // and the first nHEX intraday archives, less the end-of-day archive of day senzaEOD and the
  // intraday one of day senzaHEX (made once per test).
  const std::map<std::string, std::string>& Riferimento(int nEOD, int nHEX, int senzaEOD = -1, int senzaHEX = -1) {
    auto& r = riferimenti_[{nEOD, nHEX, senzaEOD, senzaHEX}];
    if (!r.empty()) return r;
    std::string nome = "rif-" + std::to_string(nEOD) + "-" + std::to_string(nHEX);
    if (senzaEOD >= 0 || senzaHEX >= 0) nome += "-senza-" + std::to_string(senzaEOD) + "-" + std::to_string(senzaHEX);
    const std::string radice = base_ + "/servizio-" + nome;
    for (int g = 0; g < std::max(nEOD, nHEX); ++g)
      for (const auto& [modulo, n, senza] : {std::tuple{"eod", nEOD, senzaEOD}, std::tuple{"int", nHEX, senzaHEX}}) {
        if (g >= n || g == senza) continue;
        fs::create_directories(radice + "/" + modulo);
        fs::copy_file(Archivio(modulo, Chiave(g)), radice + "/" + modulo + "/" + Chiave(g) + ".zip");
      }
    ServizioLocale s(radice);
    s.Controllo("version.txt", "400");
    const std::string c = NuovaCartella(nome);
    Installa(c, s);
    EXPECT_EQ(Esegui(c), 0) << nome;
    r = AlberoFile(c + "/dati");
    EXPECT_FALSE(r.empty()) << nome;
    return r;
  }

  void ArrestiBruschi(bool junta);

  std::map<std::tuple<int, int, int, int>, std::map<std::string, std::string>> riferimenti_;
};

// ---- kills ----

// What a kill waits for before its delay: a text in the log written by this run (the delay a share
// of the time the file named at its end took in the reference run, or a number of milliseconds),
// or a request of the data service.
enum class Innesco { Log, LogMs, Richiesta };

// A folder is killed again and again: during downloads, while text update files are merged and
// applied, while intraday files are applied; in the end it must hold the reference database. With
// junta both folders merge each module's text update files, and the reference is also the one of
// a run that applies the days one by one.
void Affidabilita::ArrestiBruschi(bool junta) {
  const std::string rif = NuovaCartella("riferimento", junta);
  // The reference run, timed file by file to place the kills inside the files. Merged, the days of
  // the end-of-day module are one file named after the first.
  const int fileEOD = junta ? 1 : kGiorniEOD;
  std::vector<std::string> file;  // "20240102A.STT", ... in the order applied
  for (int g = 0; g < fileEOD; ++g) file.push_back(Chiave(g) + ".STT");
  for (int g = 0; g < kFileHEX; ++g) file.push_back(Chiave(g) + ".HEX");
  std::vector<Orologio::time_point> visto(file.size());
  const auto t0 = Orologio::now();
  pid_t pid = Avvia(rif);
  int esitoRif = 0;
  for (;;) {
    const std::string log = Log(rif);
    for (size_t i = 0; i < file.size(); ++i)
      if (visto[i] == Orologio::time_point{} && log.find("Elaborazione file " + file[i]) != std::string::npos)
        visto[i] = Orologio::now();
    int stato;
    if (::waitpid(pid, &stato, WNOHANG) == pid) {
      esitoRif = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
      break;
    }
    ASSERT_LT(Orologio::now() - t0, std::chrono::seconds(100));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto fine = Orologio::now();
  ASSERT_EQ(esitoRif, 0) << Log(rif);
  const auto riferimento = AlberoFile(rif + "/dati");
  ASSERT_TRUE(InAttesa(rif).empty());
  using ms = std::chrono::duration<double, std::milli>;
  std::map<std::string, double> durata;  // of each file, up to the next one's line or the end
  for (size_t i = 0; i < file.size(); ++i) {
    ASSERT_NE(visto[i], Orologio::time_point{}) << file[i];
    durata[file[i]] = ms((i + 1 < file.size() ? visto[i + 1] : fine) - visto[i]).count();
  }
  std::cout << "reference run: " << ms(fine - t0).count() << " ms, first text file " << durata[file[0]]
            << " ms, second " << durata[file[1]] << " ms, first intraday file " << durata[file[fileEOD]] << " ms, "
            << riferimento.size() << " database files\n";

  // The kills, in the order the run meets them. A kill inside a file waits for its line in the log,
  // then a share of the time the file took in the reference run.
  struct Punto {
    std::string cosa;
    Innesco innesco;
    std::string testo;
    double quota;        // of the file's time (requests: milliseconds)
    std::string guasto;  // fault of the service while this run lasts
  };
  std::vector<Punto> punti = {
      {"download with part of an archive received", Innesco::Richiesta, "/eod/" + Chiave(2) + ".zip", 300,
       "eod/" + Chiave(2) + ".zip stallo 4000 dopo=600 volte=1\n"},
      {"download before the first byte", Innesco::Richiesta, "/int/" + Chiave(1) + ".zip", 100,
       "int/" + Chiave(1) + ".zip stallo 4000 volte=1\n"},
  };
  if (junta) {
    // The merge runs right after the MASTER files are loaded.
    for (double ms : {2.0, 10.0, 40.0})
      punti.push_back({"merge after " + std::to_string(ms) + " ms", Innesco::LogMs, "Inizio processo di aggiornamento", ms, ""});
  }
  const std::vector<std::pair<int, double>> inFile =
      junta ? std::vector<std::pair<int, double>>{{0, 0.0}, {0, 0.3}, {0, 0.7}, {0, 0.95}, {1, 0.2}, {1, 0.6}, {3, 0.5},
                                                  {5, 0.95}}
            : std::vector<std::pair<int, double>>{{0, 0.0}, {0, 0.3}, {0, 0.7}, {1, 0.5}, {3, 0.95}, {5, 0.4},
                                                  {kGiorniEOD, 0.2}, {kGiorniEOD, 0.6}, {kGiorniEOD + 2, 0.5},
                                                  {kGiorniEOD + 4, 0.95}};
  for (const auto& [i, quota] : inFile)
    punti.push_back({file[i] + " at " + std::to_string(quota), Innesco::Log, "Elaborazione file " + file[i], quota, ""});
  // E2E_SEME repeats the kill times of an earlier run.
  const char* dato = std::getenv("E2E_SEME");
  const unsigned seme = dato ? static_cast<unsigned>(std::strtoul(dato, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seme));
  std::mt19937 caso(seme);
  std::uniform_real_distribution<double> variazione(0.8, 1.2);

  const std::string prova = NuovaCartella("prova", junta);
  std::string esiti;
  for (const Punto& p : punti) {
    servizio_->Guasti(p.guasto);
    const size_t inizioLog = Log(prova).size();
    const size_t inizioRichieste = servizio_->LeggiControllo("richieste.log").size();
    pid = Avvia(prova);
    const auto limite = Orologio::now() + std::chrono::seconds(60);
    bool visto = false, finito = false;
    while (!visto && !finito && Orologio::now() < limite) {
      const bool log = p.innesco != Innesco::Richiesta;
      const std::string testo = log ? Log(prova) : servizio_->LeggiControllo("richieste.log");
      const size_t da = log ? inizioLog : inizioRichieste;
      visto = testo.size() > da && testo.find(p.testo, da) != std::string::npos;
      int stato;
      finito = !visto && ::waitpid(pid, &stato, WNOHANG) == pid;
      if (!visto && !finito) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!finito) {
      const double attesa = p.innesco == Innesco::Richiesta ? p.quota
                            : p.innesco == Innesco::LogMs ? p.quota * variazione(caso)
                                                          : p.quota * variazione(caso) * durata[p.testo.substr(p.testo.size() - 13)];
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(attesa * 1000)));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    esiti += "  " + p.cosa + (finito ? ": the run ended first\n" : visto ? ": killed\n" : ": killed at the time limit\n");
  }
  servizio_->Guasti("");
  std::cout << esiti;
  EXPECT_EQ(Completa(prova), 0) << Log(prova).substr(Log(prova).size() > 4000 ? Log(prova).size() - 4000 : 0);
  EXPECT_TRUE(InAttesa(prova).empty());
  EXPECT_EQ(DifferenzeAlberi(riferimento, AlberoFile(prova + "/dati")), "") << esiti;
  // A run that finds nothing new changes nothing.
  EXPECT_EQ(Esegui(prova), 0);
  EXPECT_EQ(DifferenzeAlberi(riferimento, AlberoFile(prova + "/dati")), "");
  if (junta) {
    EXPECT_EQ(DifferenzeAlberi(Riferimento(kGiorniEOD, kFileHEX), riferimento), "") << "merged against one by one";
  }
}

TEST_F(Affidabilita, ArrestiBruschiNonPerdonoNeRipetonoNulla) { ArrestiBruschi(false); }

TEST_F(Affidabilita, ArrestiBruschiConIFileUnitiNonPerdonoNeRipetonoNulla) { ArrestiBruschi(true); }

// ---- failures that must leave the database as it was before the failing archive ----

TEST_F(Affidabilita, UnGuastoLasciaIlDatabaseComePrimaDelFileEUnaCorsaSuccessivaCompleta) {
  const int k = 3;  // the failing end-of-day archive
  const std::string archivioEOD = Chiave(k) + ".zip";
  struct Caso {
    std::string cosa;
    std::function<void()> guasta;              // before the failing run
    bool fermaServizio;                        // the service stops when the archive is asked for
    std::pair<int, int> prima;                 // archives of each module in the database after it
    std::string motivo;                        // a log line of the failing run holds this
    std::function<void(const std::string&)> ripara;  // before the good run
  };
  std::vector<Caso> casi = {
      {"the connection drops during an archive",
       [&] { servizio_->Guasti("eod/" + archivioEOD + " taglia 1500 volte=1\neod/" + archivioEOD + " stato 500\n"); }, false, {k, kFileHEX},
       "Archivio " + archivioEOD + " non ricevuto per intero", [&](const std::string&) { servizio_->Guasti(""); }},
      {"the service stops answering during an archive",
       [&] { servizio_->Guasti("eod/" + archivioEOD + " stallo 20000\n"); }, true, {k, 0},
       "Archivio " + archivioEOD + " non ricevuto per intero", [&](const std::string&) {}},
      {"an archive zipped with another password",
       [&] { Comprimi(Fonte(Chiave(k) + ".STT"), "ALTRA", Archivio("eod", Chiave(k))); }, false, {k, kFileHEX},
       "Archivio " + archivioEOD + " non estratto",
       [&](const std::string&) { Comprimi(Fonte(Chiave(k) + ".STT"), kCodice, Archivio("eod", Chiave(k))); }},
  };
  const auto& completo = Riferimento(kGiorniEOD, kFileHEX);
  int n = 0;
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    // Every case starts from the good archives.
    for (int g = 0; g < kGiorniEOD; ++g) Comprimi(Fonte(Chiave(g) + ".STT"), kCodice, Archivio("eod", Chiave(g)));
    for (int g = 0; g < kFileHEX; ++g) Comprimi(Fonte(Chiave(g) + ".HEX"), kCodice, Archivio("int", Chiave(g)));
    const auto& prima = Riferimento(c.prima.first, c.prima.second);
    const std::string cartella = NuovaCartella("caso" + std::to_string(++n));
    c.guasta();
    int esito;
    if (c.fermaServizio) {
      const size_t da = servizio_->LeggiControllo("richieste.log").size();
      pid_t pid = Avvia(cartella);
      const auto limite = Orologio::now() + std::chrono::seconds(60);
      while (servizio_->LeggiControllo("richieste.log").find(archivioEOD, da) == std::string::npos &&
             Orologio::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      servizio_->Ferma();
      esito = Attendi(pid);
      const std::string radice = servizio_->radice;
      servizio_ = std::make_unique<ServizioLocale>(radice);  // back, on another port
      ASSERT_GT(servizio_->Porta(), 0);
      servizio_->Guasti("");
      Installa(cartella, *servizio_);
    } else {
      esito = Esegui(cartella);
    }
    const std::string log = Log(cartella);
    EXPECT_EQ(esito, 1) << log;
    EXPECT_NE(log.find(c.motivo), std::string::npos) << log;
    EXPECT_EQ(DifferenzeAlberi(prima, AlberoFile(cartella + "/dati")), "");
    c.ripara(cartella);
    EXPECT_EQ(Completa(cartella), 0) << Log(cartella).substr(log.size());
    EXPECT_TRUE(InAttesa(cartella).empty());
    EXPECT_EQ(DifferenzeAlberi(completo, AlberoFile(cartella + "/dati")), "");
  }
}

// ---- files that can never be applied, or not with these settings ----

// A mistyped cipher key: every text update file is kept, unapplied, with an error line naming it
// and the key, and the run ends as failed; once the key is right, the next run applies them and
// the database is the one of a run that had the right key from the start. Merged or not.
TEST_F(Affidabilita, UnaChiaveDiCodificaSbagliataNonPerdeNulla) {
  const auto& completo = Riferimento(kGiorniEOD, kFileHEX);
  const auto& soloIntraday = Riferimento(0, kFileHEX);
  for (bool junta : {false, true}) {
    SCOPED_TRACE(junta ? "merged" : "one by one");
    const std::string c = NuovaCartella(junta ? "chiave-unita" : "chiave", junta);
    ScriviInstallazione(c, *servizio_, kCodice, "eod,int", "chiavesbagliatachiavesbagliatachiavesbagliatachia");
    EXPECT_EQ(Esegui(c), 1) << Log(c);
    const std::string log = Log(c);
    for (int g = 0; g < kGiorniEOD; ++g) {
      const std::string f = c + "/" + Chiave(g) + ".STT";
      EXPECT_TRUE(fs::exists(f)) << f;
      EXPECT_NE(log.find("ERRORE: Il file di aggiornamento " + f + " non \xe8 stato applicato"), std::string::npos) << f;
    }
    // Merged or not, every file stays as it came (a merge would have removed all but the first).
    EXPECT_NE(log.find("ChiaveCodifica"), std::string::npos);
    EXPECT_EQ(DifferenzeAlberi(soloIntraday, AlberoFile(c + "/dati")), "");
    // The key mended: the files kept are applied.
    Installa(c, *servizio_);
    EXPECT_EQ(Esegui(c), 0) << Log(c).substr(log.size());
    EXPECT_TRUE(InAttesa(c).empty());
    EXPECT_EQ(DifferenzeAlberi(completo, AlberoFile(c + "/dati")), "");
  }
}

// A block that the MetaStock store can never hold (65,499 bars for one security) in one intraday
// file: it is read and dropped there with a log line, the rest of that file and the files after
// it are applied, no file is left behind, and the run says it dropped something.
TEST_F(Affidabilita, UnBloccoImpossibileNonFermaIFileSuccessivi) {
  const auto& completo = Riferimento(kGiorniEOD, kFileHEX);
  std::vector<std::string> righe = RigheHEX(0);
  righe.push_back("TITOLO;INTRA1;INTRADAY 1;1");
  for (int m = 0; m < 65499; ++m) {
    // One bar a minute from 1 March 2023 on: never placed.
    const int giorno = m / 1440, minuto = m % 1440;
    char b[96];
    std::snprintf(b, sizeof b, "BARRA;2023%02d%02d;%02d%02d;1;1;1;1;1", 3 + giorno / 28, 1 + giorno % 28, minuto / 60,
                  minuto % 60);
    righe.push_back(b);
  }
  // And the ordinary blocks after it, again, in the same file.
  const std::vector<std::string> dopo = RigheHEX(0);
  righe.insert(righe.end(), dopo.begin(), dopo.end());
  const std::string f = base_ + "/grande/" + Chiave(0) + ".HEX";
  ScriviTutto(f, CodificaFileHEX(righe));
  Comprimi(f, kCodice, Archivio("int", Chiave(0)));
  const std::string c = NuovaCartella("grande");
  EXPECT_EQ(Esegui(c), 1) << Log(c);
  const std::string log = DaWindows1252(Log(c));
  EXPECT_NE(log.find("Blocco scartato: INTRADAY 1 (INTRA1), 65499 barre dal 01/03/2023 00:00:00 al "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(": oltre il limite di 65498 barre"), std::string::npos);
  for (int g = 0; g < kFileHEX; ++g) EXPECT_NE(log.find("Elaborazione file " + Chiave(g) + ".HEX"), std::string::npos);
  EXPECT_TRUE(InAttesa(c).empty());
  // The MetaStock store is the reference's; the text store, which has no record cap, holds the
  // block too, ahead of the security's later bars.
  auto senzaTesto = [](std::map<std::string, std::string> albero) {
    albero.erase("IntraTXT/1/INTRADAY 1.txt");
    return albero;
  };
  auto trovato = AlberoFile(c + "/dati");
  EXPECT_EQ(trovato["IntraTXT/1/INTRADAY 1.txt"].rfind("20230301\t000\t1\t1\t1\t1\t1\r\n", 0), 0u);
  EXPECT_TRUE(trovato["IntraTXT/1/INTRADAY 1.txt"].ends_with(completo.at("IntraTXT/1/INTRADAY 1.txt")));
  EXPECT_EQ(DifferenzeAlberi(senzaTesto(completo), senzaTesto(trovato)), "");
  // Nothing is left to apply again: the next run finds nothing and succeeds.
  EXPECT_EQ(Esegui(c), 0);
  EXPECT_EQ(AlberoFile(c + "/dati"), trovato);
}

// An intraday file with a damaged record marker among good ones: the records before the damage
// are applied, the file is set aside as <name>.scartato (or the next free name) with an error line
// naming it, the reason and the new name; the files after it are applied in the same run, which
// ends as failed; the next run finds nothing left and succeeds, and the database is the one of a
// service whose file held only the records before the damage.
TEST_F(Affidabilita, UnFileDanneggiatoVieneMessoDaParteENonFermaIFileSuccessivi) {
  const int h = 2;
  const std::string hex = Chiave(h) + ".HEX";
  std::vector<std::string> righe = RigheHEX(h);
  const size_t danno = 5 * (kBarreHEX + 1);
  std::vector<std::string> prima(righe.begin(), righe.begin() + static_cast<long>(danno));
  righe.insert(righe.begin() + static_cast<long>(danno), "TESTATA;12345;0");
  const std::string danneggiato = CodificaFileHEX(righe);
  // The reference: a service whose file holds the records before the damage.
  const std::string radice = base_ + "/servizio-prima";
  for (const char* modulo : {"eod", "int"}) fs::create_directories(radice + "/" + modulo);
  for (int g = 0; g < kGiorniEOD; ++g) fs::copy_file(Archivio("eod", Chiave(g)), radice + "/eod/" + Chiave(g) + ".zip");
  for (int g = 0; g < kFileHEX; ++g)
    if (g != h) fs::copy_file(Archivio("int", Chiave(g)), radice + "/int/" + Chiave(g) + ".zip");
  ScriviTutto(base_ + "/prima/" + hex, CodificaFileHEX(prima));
  Comprimi(base_ + "/prima/" + hex, kCodice, radice + "/int/" + Chiave(h) + ".zip");
  std::map<std::string, std::string> atteso;
  {
    ServizioLocale s(radice);
    s.Controllo("version.txt", "400");
    const std::string r = NuovaCartella("riferimento-prima");
    Installa(r, s);
    ASSERT_EQ(Esegui(r), 0) << Log(r);
    atteso = AlberoFile(r + "/dati");
  }
  ScriviTutto(base_ + "/guasti/" + hex, danneggiato);
  Comprimi(base_ + "/guasti/" + hex, kCodice, Archivio("int", Chiave(h)));
  const std::string c = NuovaCartella("scarti");
  ScriviTutto(c + "/" + hex + ".scartato", "un file messo da parte prima");  // the name is taken
  EXPECT_EQ(Esegui(c), 1) << Log(c);
  const std::string log = Log(c);
  const std::string hexScartato = c + "/" + hex + ".scartato2";
  EXPECT_TRUE(LeggiTutto(hexScartato) == danneggiato);
  EXPECT_TRUE(LeggiTutto(c + "/" + hex + ".scartato") == "un file messo da parte prima");
  const size_t riga = log.find("ERRORE: File di aggiornamento non applicabile (marcatore 12345 sconosciuto al byte ");
  ASSERT_NE(riga, std::string::npos) << log;
  EXPECT_NE(log.find("), messo da parte: " + c + "/" + hex + " --> " + hexScartato, riga), std::string::npos);
  for (int g = h + 1; g < kFileHEX; ++g) EXPECT_NE(log.find("Elaborazione file " + Chiave(g) + ".HEX", riga), std::string::npos) << g;
  EXPECT_TRUE(InAttesa(c).empty());
  EXPECT_EQ(DifferenzeAlberi(atteso, AlberoFile(c + "/dati")), "");
  // The next run does not meet it again.
  EXPECT_EQ(Esegui(c), 0) << Log(c).substr(log.size());
  EXPECT_EQ(Log(c).find("non applicabile", log.size()), std::string::npos);
  EXPECT_TRUE(InAttesa(c).empty());
  EXPECT_TRUE(LeggiTutto(hexScartato) == danneggiato);
  EXPECT_EQ(DifferenzeAlberi(atteso, AlberoFile(c + "/dati")), "");
  Comprimi(Fonte(hex), kCodice, Archivio("int", Chiave(h)));
}

}  // namespace
