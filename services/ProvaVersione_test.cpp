#include "services/ProvaVersione.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/Impronta.h"
#include "tests/support/Supporto.h"

namespace {

namespace fs = std::filesystem;

class RegistroProva : public CartellaProva {};

// A record that names no plain file of the program folder can never be acted on: it is set aside
// once with a log line, the programs stay as they are, and the next start finds no trial. A
// record of plain names is acted on as usual, never set aside.
TEST_F(RegistroProva, UnRegistroCheNonNominaFileDellaCartellaVaDaParteUnaVolta) {
  struct Caso {
    const char* nome;
    std::string exe, vecchio;
    bool scartato;
  };
  const Caso casi[] = {
      {"EXE fuori dalla cartella", "../Programma", "Programma.old", true},
      {"VECCHIO con una barra", "Programma", "sotto/Programma.old", true},
      {"EXE vuoto", "", "Programma.old", true},
      {"EXE uguale a VECCHIO", "Programma", "Programma", true},
      {"nomi semplici", "Programma", "Programma.old", false},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(P("Programma"), "in uso");
    ProvaVersione prova;
    prova.ver = "v4.0.40";
    prova.exe = c.exe;
    prova.vecchio = c.vecchio;
    ASSERT_TRUE(ScriviProva(prova));
    const std::string record = LeggiTutto(PercorsoProva());

    const EsitoRipristino r = RipristinaProvaInterrotta();
    EXPECT_EQ(r.tipo == EsitoRipristino::Tipo::Scartata, c.scartato) << r.riga;
    EXPECT_NE(r.tipo, EsitoRipristino::Tipo::NonRiuscita) << r.riga;
    EXPECT_FALSE(fs::exists(PercorsoProva()));
    EXPECT_EQ(LeggiTutto(P("Programma")), "in uso");
    EXPECT_EQ(fs::exists(PercorsoProva() + ".scartato"), c.scartato);
    if (c.scartato) {
      EXPECT_EQ(LeggiTutto(PercorsoProva() + ".scartato"), record);
      EXPECT_NE(LeggiTutto(P("Updater.log")).find("messo da parte come " + PercorsoProva() + ".scartato"),
                std::string::npos);
    }
    const EsitoRipristino dopo = RipristinaProvaInterrotta();
    EXPECT_EQ(dopo.tipo, EsitoRipristino::Tipo::Nessuna);
    EXPECT_EQ(dopo.riga, "");
    fs::remove(PercorsoProva() + ".scartato");
    fs::remove(P("Updater.log"));
  }
}

// A trial whose updater is gone, ended at the next start of a program: the version is tried
// under its own name, so the program's name never held it unless it had passed. For every state
// the record can be left in (before or after the verdict, the version gone or still running within
// or past its limits, started by the program or by another one) and, once it had passed, every
// state its installation can be stopped in (before its first step, with the old program's second
// name made, with the new one renamed over the program's name, with the old one under ".old", and
// after an installation that failed and removed the trial file), the program's name ends with a
// whole executable: the old one unless the version had passed and holds the program's name or
// still can, the new one when it had, recorded as INSTALLATA then only. The program an earlier
// update kept under ".old" stays there until the new version holds the program's name, and then
// gives its place to the one it replaced. Only a hang past the limits records FALLITA. A record of
// an earlier updater (no digest, the ".old" name made only when it installed) is ended the same way.
TEST_F(RegistroProva, UnaProvaSenzaIlSuoUpdaterNonLasciaMaiAlProgrammaLaVersioneNonProvata) {
  // InCorsoNonRegistrata: the version runs, its updater stopped before it recorded it.
  enum class Versione { Finita, InCorso, InCorsoNonRegistrata, OltreILimite };
  // Where the installation of a version that passed stopped.
  enum class Disco {
    DaRinominare,     // nothing done yet
    SecondoNome,      // the old program has its second name, ".old.~tmp"
    RinominataSolo,   // the new one has the program's name, the old one its second name
    Rinominata,       // the old one has taken the ".old" name too
    Eliminata,        // the installation failed: the trial file is gone, the program unchanged
    EliminataPrimaDelSecondoNome,  // the same, before it removed the old program's second name
  };
  struct Caso {
    const char* nome;
    bool superata;       // the record says that the version passed
    Disco disco;
    Versione versione;   // the process of the version on trial
    bool dalProgramma;   // the program's own start (which stops a version left running)
    EsitoRipristino::Tipo tipo;
    bool nuovoAlPosto;   // the program's name holds the new version afterwards
    bool fallita;
    bool vecchioFormato = false;  // a record without the digest, of an updater that kept ".old" only here
  };
  using T = EsitoRipristino::Tipo;
  using D = Disco;
  const Caso casi[] = {
      {"prima del verdetto, versione finita", false, D::DaRinominare, Versione::Finita, true, T::Annullata, false,
       false},
      {"prima del verdetto, versione in corso, avvio di un altro programma", false, D::DaRinominare,
       Versione::InCorso, false, T::InCorso, false, false},
      {"prima del verdetto, versione in corso, avvio del programma", false, D::DaRinominare, Versione::InCorso, true,
       T::Annullata, false, false},
      {"prima del verdetto, versione non registrata in corso, avvio del programma", false, D::DaRinominare,
       Versione::InCorsoNonRegistrata, true, T::Annullata, false, false},
      {"prima del verdetto, versione non registrata in corso, avvio di un altro programma", false, D::DaRinominare,
       Versione::InCorsoNonRegistrata, false, T::InCorso, false, false},
      {"prima del verdetto, versione bloccata oltre i limiti", false, D::DaRinominare, Versione::OltreILimite, false,
       T::Annullata, false, true},
      {"superata, da rinominare", true, D::DaRinominare, Versione::Finita, true, T::Confermata, true, false},
      {"superata, da rinominare, versione ancora in corso", true, D::DaRinominare, Versione::InCorso, true,
       T::Confermata, true, false},
      {"superata, secondo nome del vecchio fatto", true, D::SecondoNome, Versione::Finita, false, T::Confermata, true,
       false},
      {"superata, rinominata, il vecchio col secondo nome", true, D::RinominataSolo, Versione::Finita, true,
       T::Confermata, true, false},
      {"superata, già rinominata", true, D::Rinominata, Versione::Finita, false, T::Confermata, true, false},
      {"superata, installazione non riuscita", true, D::Eliminata, Versione::Finita, true, T::Annullata, false,
       false},
      {"superata, installazione non riuscita, secondo nome rimasto", true, D::EliminataPrimaDelSecondoNome,
       Versione::Finita, false, T::Annullata, false, false},
      {"vecchio formato, superata, già rinominata", true, D::Rinominata, Versione::Finita, true, T::Confermata, true,
       false, true},
      {"vecchio formato, superata, installazione non riuscita", true, D::Eliminata, Versione::Finita, true,
       T::Annullata, false, false, true},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(P("Updater.ini"), "[DEFAULT]\r\nVER=v4.0.40\r\n");
    ScriviTutto(P("Programma"), "in uso");
    ::chmod(P("Programma").c_str(), 0750);
    fs::remove(P("Programma.old"));
    fs::remove(P("Programma.old.~tmp"));
    fs::remove(P("Programma.nuovo"));
    // The program an earlier update replaced; an earlier updater removed it before the trial and
    // kept the program under that name when it installed.
    if (c.vecchioFormato) {
      ASSERT_EQ(::link(P("Programma").c_str(), P("Programma.old").c_str()), 0);
    } else {
      ScriviTutto(P("Programma.old"), "precedente");
    }
    const std::string vecchioPrima = LeggiTutto(P("Programma.old"));
    const bool secondoNome = c.disco == D::SecondoNome || c.disco == D::RinominataSolo ||
                             c.disco == D::EliminataPrimaDelSecondoNome || (c.disco == D::Rinominata && !c.vecchioFormato);
    if (secondoNome) {
      ASSERT_EQ(::link(P("Programma").c_str(), P("Programma.old.~tmp").c_str()), 0);
    }
    if (c.disco != D::Eliminata && c.disco != D::EliminataPrimaDelSecondoNome) ScriviTutto(P("Programma.nuovo"), "nuova");
    if (c.disco == D::RinominataSolo || c.disco == D::Rinominata) fs::rename(P("Programma.nuovo"), P("Programma"));
    if (c.disco == D::Rinominata && !c.vecchioFormato) fs::rename(P("Programma.old.~tmp"), P("Programma.old"));
    // The version on trial: a program that waits, run from the trial's file when the record does
    // not know it.
    const bool nonRegistrata = c.versione == Versione::InCorsoNonRegistrata;
    const std::string nuova = nonRegistrata ? LeggiTutto("/bin/sleep") : "nuova";
    if (nonRegistrata) {
      ScriviTutto(P("Programma.nuovo"), nuova);
      ::chmod(P("Programma.nuovo").c_str(), 0750);
    }
    pid_t versione = -1;
    if (c.versione != Versione::Finita) {
      versione = ::fork();
      if (versione == 0) {
        const std::string file = nonRegistrata ? P("Programma.nuovo") : "/bin/sleep";
        ::execl(file.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // Until it runs the file.
      std::error_code ec;
      for (int i = 0; i < 500 && nonRegistrata &&
                      fs::read_symlink("/proc/" + std::to_string(versione) + "/exe", ec) != P("Programma.nuovo");
           ++i)
        ::usleep(2000);
    }
    ProvaVersione prova;
    prova.ver = "v4.0.40";
    prova.exe = "Programma";
    prova.nuovo = NomeInProva("Programma");
    prova.vecchio = "Programma.old";
    if (!c.vecchioFormato) prova.impronta = ImprontaEsadecimale(nuova);
    prova.scambiata = c.superata;
    if (versione > 0 && !nonRegistrata) prova.programma = IdentitaDi(versione);
    prova.scadenza = std::time(nullptr) + (c.versione == Versione::OltreILimite ? -1 : 3600);
    ASSERT_TRUE(ScriviProva(prova));

    const EsitoRipristino r = RipristinaProvaInterrotta(c.dalProgramma);
    EXPECT_EQ(r.tipo, c.tipo) << r.riga;
    EXPECT_EQ(LeggiTutto(P("Programma")), c.nuovoAlPosto ? "nuova" : "in uso");
    struct stat st;
    ASSERT_EQ(::stat(P("Programma").c_str(), &st), 0);
    if (c.tipo != T::InCorso) {
      EXPECT_FALSE(fs::exists(PercorsoProva()));
      EXPECT_FALSE(fs::exists(P("Programma.nuovo")));
      EXPECT_FALSE(fs::exists(P("Programma.old.~tmp")));
      // The version that passed keeps the old one as ".old", with its mode; otherwise the one an
      // earlier update kept there stays.
      EXPECT_EQ(LeggiTutto(P("Programma.old")), c.nuovoAlPosto ? "in uso" : vecchioPrima);
      if (c.nuovoAlPosto) {
        ASSERT_EQ(::stat(P("Programma.old").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0750u);
      }
    } else {
      EXPECT_TRUE(fs::exists(PercorsoProva()));
      EXPECT_TRUE(LeggiTutto(P("Programma.nuovo")) == nuova);
      EXPECT_EQ(LeggiTutto(P("Programma.old")), vecchioPrima);
    }
    if (c.superata && !c.nuovoAlPosto) {
      EXPECT_NE(r.riga.find("aveva superato la prova, ma Programma.nuovo non c'è più e Programma è rimasto la "
                            "versione precedente"),
                std::string::npos)
          << r.riga;
    }
    const std::string ini = LeggiTutto(P("Updater.ini"));
    EXPECT_EQ(ini.find("FALLITA=v4.0.40") != std::string::npos, c.fallita) << ini;
    EXPECT_EQ(ini.find("INSTALLATA=v4.0.40") != std::string::npos, c.nuovoAlPosto) << ini;
    // A version left running is stopped only by the program's start, or past its limits.
    if (versione > 0) {
      const bool fermata = c.tipo != T::InCorso && !c.superata;
      int stato = 0;
      if (!fermata) ::kill(versione, SIGKILL);
      ASSERT_EQ(::waitpid(versione, &stato, 0), versione);
      EXPECT_TRUE(WIFSIGNALED(stato));
      EXPECT_EQ(WTERMSIG(stato), fermata ? SIGTERM : SIGKILL);
    }
    TogliProva();
    fs::remove(P("Programma.nuovo"));
  }
}

// The program's name of a running file: a trial file is the program it is a version of, also once
// removed; any other name is itself.
TEST(NomeDelProgramma, UnFileInProvaPortaIlNomeDelProgramma) {
  EXPECT_EQ(NomeInProva("Programma"), "Programma.nuovo");
  const std::pair<std::string, std::string> casi[] = {
      {"Programma.nuovo", "Programma"},       {"Programma.nuovo (deleted)", "Programma"},
      {"Programma", "Programma"},             {"Programma (deleted)", "Programma (deleted)"},
      {".nuovo", ".nuovo"},                   {"Programma.nuova", "Programma.nuova"},
      {"Programma.nuovo.old", "Programma.nuovo.old"},
  };
  for (const auto& [file, programma] : casi) EXPECT_EQ(NomeDelProgramma(file), programma) << file;
}

// A kept copy is the same file where the file system allows a hard link, a whole copy with the
// mode given where it does not (another file system), and never replaces an existing name.
TEST_F(RegistroProva, UnaCopiaConservataEUnFileSoloDoveSiPuo) {
  ScriviTutto(P("Programma"), "in uso");
  ::chmod(P("Programma").c_str(), 0750);
  ASSERT_TRUE(ConservaFile(P("Programma"), P("Programma.old"), 0750));
  struct stat a, b;
  ASSERT_EQ(::stat(P("Programma").c_str(), &a), 0);
  ASSERT_EQ(::stat(P("Programma.old").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  // A second keeping under a name that exists changes nothing.
  ScriviTutto(P("Programma_20240131"), "del mattino");
  EXPECT_EQ(ConservaFile(P("Programma"), P("Programma_20240131"), 0750).codice, EEXIST);
  EXPECT_EQ(LeggiTutto(P("Programma_20240131")), "del mattino");
  // Another file system: a copy.
  const std::string altrove = "/dev/shm/ProvaVersione_test_" + std::to_string(::getpid());
  struct stat sa, sb;
  if (::stat("/dev/shm", &sa) == 0 && ::stat(cartella_.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev) {
    ASSERT_TRUE(ConservaFile(P("Programma"), altrove, 0750));
    EXPECT_EQ(LeggiTutto(altrove), "in uso");
    ASSERT_EQ(::stat(altrove.c_str(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    EXPECT_EQ(b.st_mode & 0777, 0750u);
    fs::remove(altrove);
  }
}

}  // namespace
