#include "services/mWindows.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/Codifica.h"
#include "platform/Percorsi.h"
#include "platform/Processi.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;

TEST(TempoTrascorso, Casi) {
  struct Caso { int32_t ms; bool conMs; const char* atteso; } casi[] = {
      {0, false, "1 secondi"},          {2000, false, "3 secondi"},
      {58999, false, "59 secondi"},     {59000, false, "1 minuti"},
      {61500, true, "1 minuti e 2 secondi, 500 millisecondi"},
      {3599000, false, "60 minuti"},    {999, true, "1 secondi, 999 millisecondi"}};
  for (const auto& c : casi) EXPECT_EQ(TempoTrascorso(c.ms, c.conMs), c.atteso) << c.ms;
}

TEST(TestiC, PulisciETogli) {
  struct Caso { std::string testo, pulito, senzaCRLF; } casi[] = {
      {std::string("SP3\0\0\0", 6), "SP3", std::string("SP3\0\0\0", 6)},
      {std::string("\0abc", 4), "", std::string("\0abc", 4)},
      {"riga\r\n\r\n", "riga", "riga\r\n"},
      {"\r\n", "", ""},
      {"niente", "niente", "niente"},
      {"\n", "\n", "\n"},
      {"", "", ""}};
  for (const auto& c : casi) {
    EXPECT_EQ(PulisciStringaC(c.testo), c.pulito);
    EXPECT_EQ(TogliCRLF(c.testo), c.senzaCRLF);
  }
}

TEST(Versione, Testo) { EXPECT_EQ(VersioneProgramma(), "4.0 r.39zt"); }

class Sistema : public CartellaProva {};

TEST_F(Sistema, Descrizioni) {
  std::string so = SistemaOperativo();
  EXPECT_EQ(so, TestoSistemaOperativo());
  EXPECT_TRUE(so.ends_with(") ")) << so;
  EXPECT_EQ(so.find("Windows NT 6"), std::string::npos);
  EXPECT_FALSE(SistemaOperativoVecchio());
  EXPECT_NE(TipoProcessore(), "");

  std::string memoria = StatoMemoria();
  EXPECT_TRUE(std::regex_match(memoria, std::regex("Total Physical Memory: [0-9.]+ Mb\r\nAvail Physical Memory: [0-9.]+ Mb\r\n"
                                                   "Total Virtual Memory: [0-9.]+ Mb\r\nAvail Virtual Memory: [0-9.]+ Mb")))
      << memoria;

  std::string disco = InfoDisco(cartella_);
  EXPECT_TRUE(std::regex_match(disco, std::regex("Drive " + cartella_ + " \\S+\r\nDrive " + cartella_ +
                                                 " Free space = [0-9.]+ bytes \\([0-9.]+ Mb\\)\r\nDrive " + cartella_ +
                                                 " Total space = [0-9.]+ bytes \\([0-9.]+ Mb\\)")))
      << disco;
  EXPECT_EQ(InfoDisco(P("manca")), "?");
  EXPECT_TRUE(InfoDisco("").starts_with("Drive " + cartella_ + " "));

  EXPECT_EQ(SpazioLiberoMB(P("manca")), 1000);
  EXPECT_GT(SpazioLiberoMB(cartella_), 0);
  EXPECT_TRUE(std::regex_match(SerialeDisco(), std::regex("[0-9A-F]{4}-[0-9A-F]{4}|-"))) << SerialeDisco();
}

// A fake process tree: one folder per process with its status, executable link and command name.
class ProcessiFinti : public CartellaProva {
 protected:
  void Processo(const std::string& pid, uint32_t uid, const std::string& exe, const std::string& comm) {
    std::string d = P("proc/" + pid);
    ScriviTutto(d + "/status", "Name:\tx\nUid:\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\t0\t0\n");
    if (!exe.empty()) fs::create_symlink(exe, d + "/exe");
    ScriviTutto(d + "/comm", comm + "\n");
  }
  uint32_t io = 1000, altro = 2000;
};

TEST_F(ProcessiFinti, SoloIProcessiDellUtenteConQuelNome) {
  Processo("100", io, "/opt/a/Programma", "Programma");
  Processo("20", io, "/opt/b/PROGRAMMA (deleted)", "PROGRAMMA");
  Processo("101", altro, "/opt/a/Programma", "Programma");
  Processo("102", io, "/opt/a/Altro", "Altro");
  Processo("103", io, "", "ProgrammaLungoN");  // executable link unreadable: command name only
  // Ended and not yet reaped (a zombie, whose link is unreadable): it runs no more.
  Processo("105", io, "", "Programma");
  ScriviTutto(P("proc/105/status"), "Name:\tProgramma\nState:\tZ (zombie)\nUid:\t" + std::to_string(io) + "\t0\t0\t0\n");
  fs::create_directories(P("proc/self"));
  ScriviTutto(P("proc/uptime"), "1 1\n");

  std::vector<ProcessoUtente> processi;
  ASSERT_TRUE(ElencaProcessiUtente(processi, io, P("proc")));
  ASSERT_EQ(processi.size(), 4u);
  EXPECT_EQ(processi[0].pid, 20);
  EXPECT_EQ(processi[0].nome, "PROGRAMMA");
  EXPECT_TRUE(processi[3].incerto);

  struct Caso { std::string nome; uint32_t uid; bool attesa; } casi[] = {
      {"Programma", io, true},           // 100 and 20 (deleted executable, other case)
      {"programma", altro, false},        // the other user has one copy only
      {"Altro", io, false},
      {"ProgrammaLungoNome", io, false},  // one uncertain match alone is no second copy
  };
  for (const auto& c : casi) {
    ImpostaNomeEseguibile(c.nome);
    EXPECT_EQ(IstanzaGiaAttivaIn(P("proc"), c.uid), c.attesa) << c.nome;
  }
  Processo("104", io, "/x/programmalungonome", "programmalungon");
  EXPECT_TRUE(IstanzaGiaAttivaIn(P("proc"), io));
  // The count of another program's copies; an empty name counts the running program's own.
  EXPECT_EQ(ContaIstanzeIn(P("proc"), io, "PROGRAMMA"), 2);
  EXPECT_EQ(ContaIstanzeIn(P("proc"), altro, "Programma"), 1);
  EXPECT_EQ(ContaIstanzeIn(P("proc"), io, "Manca"), 0);
  ImpostaNomeEseguibile("Altro");
  EXPECT_EQ(ContaIstanzeIn(P("proc"), io, ""), 1);
}

// A new version on trial runs from the file of its download: it is a copy of the program, for the
// program and for itself; a name that only begins like it is not.
TEST_F(ProcessiFinti, UnaVersioneInProvaEUnaCopiaDelProgramma) {
  Processo("100", io, "/opt/a/Programma.nuovo", "Programma.nuovo");
  Processo("101", io, "/opt/a/Programma.nuova", "Programma.nuova");
  Processo("102", io, "/opt/a/Programma.nuovo.old", "Programma.nuovo");
  EXPECT_EQ(ContaIstanzeIn(P("proc"), io, "Programma"), 1);
  ImpostaNomeEseguibile("Programma");
  EXPECT_FALSE(IstanzaGiaAttivaIn(P("proc"), io));
  Processo("103", io, "/opt/a/Programma", "Programma");
  EXPECT_TRUE(IstanzaGiaAttivaIn(P("proc"), io));
  EXPECT_EQ(ContaIstanzeIn(P("proc"), io, "Programma"), 2);
  // The command name alone (the executable link unreadable) of the trial's file.
  Processo("104", altro, "", "Programma.nuovo");
  EXPECT_EQ(ContaIstanzeIn(P("proc"), altro, "Programma"), 1);
}

TEST_F(ProcessiFinti, UnElencoImpossibileNonDiceNessunaCopia) {
  ImpostaNomeEseguibile("Programma");
  EXPECT_TRUE(IstanzaGiaAttivaIn(P("nessuna"), io));
  ASSERT_EQ(RigheLog().size(), 1u);
  EXPECT_EQ(ContaIstanzeIn(P("nessuna"), io, "Programma"), -1);
  EXPECT_TRUE(RigheLog()[0].starts_with("Impossibile elencare i processi in esecuzione")) << RigheLog()[0];
}

// Real copies of a small program started under a name of this test's own.
class CopieVere : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ::chmod(cartella_.c_str(), 0755);
    nome_ = "qrvaP" + std::to_string(::getpid());
    fs::copy_file("/bin/sleep", P(nome_));
    ::chmod(P(nome_).c_str(), 0755);
    ImpostaNomeEseguibile(nome_);
  }
  void TearDown() override {
    for (pid_t p : figli_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    CartellaProva::TearDown();
  }
  // Starts a copy (as user uid when given) and waits until it runs the copied program.
  pid_t Avvia(int uid = -1) {
    std::string percorso = P(nome_);
    pid_t p = ::fork();
    if (p == 0) {
      if (uid >= 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
      ::execl(percorso.c_str(), nome_.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    figli_.push_back(p);
    for (int i = 0; i < 200; ++i) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(p) + "/exe", ec).filename() == nome_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p;
  }
  void Ferma(pid_t p) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
    std::erase(figli_, p);
  }
  std::string nome_;
  std::vector<pid_t> figli_;
};

// A copy that has ended and that its parent has not reaped yet (as the updater's child was while
// its window stayed open) is no running copy.
TEST_F(CopieVere, UnaCopiaFinitaNonReclamataNonConta) {
  pid_t p = Avvia();
  ASSERT_EQ(::kill(p, SIGKILL), 0);
  for (int i = 0; i < 200 && LeggiTutto("/proc/" + std::to_string(p) + "/stat").find(") Z ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(LeggiTutto("/proc/" + std::to_string(p) + "/stat").find(") Z "), std::string::npos);
  pid_t q = Avvia();
  EXPECT_FALSE(IstanzaGiaAttiva());
  EXPECT_EQ(ContaIstanze(nome_), 1);
  EXPECT_EQ(TrovaProcesso(nome_), q);
}

TEST_F(CopieVere, SecondaCopiaDelloStessoUtente) {
  EXPECT_FALSE(IstanzaGiaAttiva());
  pid_t primo = Avvia();
  EXPECT_FALSE(IstanzaGiaAttiva());
  EXPECT_EQ(TrovaProcesso(nome_), primo);
  pid_t secondo = Avvia();
  EXPECT_TRUE(IstanzaGiaAttiva());
  Ferma(secondo);
  EXPECT_FALSE(IstanzaGiaAttiva());
  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root";
  Avvia(65534);
  EXPECT_FALSE(IstanzaGiaAttiva());
  Ferma(primo);
  EXPECT_EQ(TrovaProcesso(nome_), 0);
}

// The priority of a child process, which exits with 0 when its niceness is the expected one.
class Priorita : public CartellaProva {
 protected:
  bool NelFiglio(int16_t livello, int nice, int uid = -1) {
    pid_t p = ::fork();
    if (p == 0) {
      if (uid >= 0 && ::setuid(uid) != 0) ::_exit(126);
      int prima = LeggiNice();
      ImpostaPriorita(livello);
      int atteso = nice == 99 ? prima : nice;
      ::_exit(LeggiNice() == atteso ? 0 : 1);
    }
    int stato = 0;
    ::waitpid(p, &stato, 0);
    return WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
  }
};

TEST_F(Priorita, LivelliENice) {
  bool root = ::geteuid() == 0;
  struct Caso { int16_t livello; int nice; bool registrato; } casi[] = {
      {0, 19, true}, {1, 10, true}, {2, 0, false}, {3, -5, true}, {4, -10, true}, {5, -15, true},
      {6, 99, false}, {-1, 99, false}};
  for (const auto& c : casi) {
    if (c.nice < 0 && !root) continue;
    fs::remove(P("Programma.log"));
    EXPECT_TRUE(NelFiglio(c.livello, c.nice)) << c.livello;
    std::string riga = "Priorità processo impostata su livello " + std::to_string(c.livello) + "\r\n";
    EXPECT_EQ(DaWindows1252(Log()), c.registrato ? riga : "") << c.livello;
  }
}

TEST_F(Priorita, UnLivelloNonConcessoNonSiRegistra) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  ::chmod(cartella_.c_str(), 0777);
  EXPECT_TRUE(NelFiglio(4, 99, 65534));  // refused: niceness unchanged, nothing logged
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(NelFiglio(0, 19, 65534));  // allowed, and the log is writable for that user
  EXPECT_EQ(DaWindows1252(Log()), "Priorità processo impostata su livello 0\r\n");
}
