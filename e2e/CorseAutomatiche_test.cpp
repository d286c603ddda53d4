// What the real Programma prints when cron starts it: cron mails whatever a run writes, so a
// successful run writes nothing on standard error and a failed one a few lines there, what failed
// and what to do; "-setup" prints the crontab lines it registered; "--help" the options. Each run
// has cron's bare environment (HOME and PATH only) and a program folder of its own, the program
// under a name of its own, against the local data service.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codifica.h"
#include "e2e/ProvaE2E.h"
#include "services/Stato.h"
#include "tests/support/Mercati.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/ChiaveProvata.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "CRON4711";
const std::string kChiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";

struct Corsa {
  int esito = -1;
  std::string uscita, errori;
};

class CorseAutomatiche : public ProvaE2E {
 protected:
  CorseAutomatiche() : ProvaE2E("cron-", 'C') {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProvaE2E::SetUp());
    ASSERT_NO_FATAL_FAILURE(AvviaServizio());
    fs::create_directories(servizio_->radice + "/eod");
    // A crontab command that keeps the table in a file; and a PATH without any.
    fs::create_directories(base_ + "/bin");
    fs::create_directories(base_ + "/vuota");
    ScriviTutto(base_ + "/bin/crontab", "#!/bin/sh\nT='" + base_ + "/tab'\n"
                                        "if [ \"$1\" = -l ]; then\n"
                                        "  if [ -f \"$T\" ]; then exec /bin/cat \"$T\"; fi\n"
                                        "  echo 'no crontab for e2e' >&2; exit 1\n"
                                        "fi\n"
                                        "exec /bin/cat > \"$T\"\n");
    ::chmod((base_ + "/bin/crontab").c_str(), 0755);
  }

  // A fresh program folder with the program, its installation values and its settings.
  void NuovaCartella(const std::string& codice = kCodice, const std::string& impostazioni = "") {
    cartella_ = base_ + "/programma" + std::to_string(++cartelle_);
    PreparaCartella(cartella_, codice, "eod", kChiave,
                    impostazioni + "[MODULI]\r\neod=20240101A\r\n[CONNECTION]\r\nTIMEOUT=1500\r\n");
  }

  // The program with the arguments in cron's environment, PATH being the folder given first and
  // then /usr/bin:/bin, or the empty folder alone (no crontab command at all).
  Corsa Esegui(const std::vector<std::string>& argomenti, bool conCrontab = true) const {
    const std::string eseguibile = cartella_ + "/" + nome_;
    const std::string uscita = base_ + "/stdout.txt", errori = base_ + "/stderr.txt";
    const std::string home = "HOME=" + base_ + "/home";
    const std::string path = conCrontab ? "PATH=" + base_ + "/bin:/usr/bin:/bin" : "PATH=" + base_ + "/vuota";
    std::vector<char*> argv = {const_cast<char*>(nome_.c_str())};
    for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>(home.c_str()), const_cast<char*>(path.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir("/") != 0) _exit(126);
      ::dup2(::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      ::dup2(::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      ::execve(eseguibile.c_str(), argv.data(), envp);
      _exit(127);
    }
    Corsa c;
    c.esito = AttendiProgramma(pid);
    c.uscita = LeggiTutto(uscita);
    c.errori = LeggiTutto(errori);
    return c;
  }
  std::string Log() const { return DaWindows1252(LeggiTutto(cartella_ + "/" + nome_ + ".log")); }
  std::string Intestazione() const {
    return nome_ + ": esecuzione non riuscita (dettagli in " + cartella_ + "/" + nome_ + ".log):\n";
  }

  std::string cartella_;
  int cartelle_ = 0;
};

}  // namespace

// One run for each way a scheduled run ends: its status, what it printed on standard output, and
// on standard error the header and the one line of its cause.
TEST_F(CorseAutomatiche, UnaCorsaFallitaDiceSulloStandardErrorCheCosaEChecosaFare) {
  pid_t altra = -1;
  struct Caso {
    const char* cosa;
    std::function<void()> prepara;
    int esito;
    std::string causa;  // the line after the header; none for a successful run
  } casi[] = {
      {"nothing new", [] {}, 0, ""},
      {"a wrong account code",
       [&] {
         const std::string fonti = base_ + "/fonti";
         ScriviTutto(fonti + "/20240102A.STT", "x\r\n");
         ASSERT_TRUE(Comprimi(fonti, {"20240102A.STT"}, kCodice, servizio_->radice + "/eod/20240102A.zip"));
         NuovaCartella("SBAGLIATO");
       },
       1, "- la password degli archivi è errata (20240102A.zip): controllare CodiceUtente in Installazione.ini.\n"},
      {"another run of the same program going",
       [&] {
         // A process under the program's name, as a run still going or a window left open.
         fs::copy_file("/bin/sleep", base_ + "/altra/" + nome_, fs::copy_options::overwrite_existing);
         altra = ::fork();
         if (altra == 0) {
           ::execl((base_ + "/altra/" + nome_).c_str(), nome_.c_str(), "30", static_cast<char*>(nullptr));
           _exit(127);
         }
         // Until the copy runs under the program's name (a loaded machine may take a while).
         const std::string eseguibile = base_ + "/altra/" + nome_;
         for (int i = 0; i < 500; ++i) {
           std::error_code ec;
           if (fs::read_symlink("/proc/" + std::to_string(altra) + "/exe", ec).string() == eseguibile) break;
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
       },
       1,
       "- un'altra copia del programma era già attiva: ne gira una sola per utente alla volta; chiudere la "
       "finestra lasciata aperta o, con due cartelle del programma, dare alle righe crontab della seconda altri "
       "orari.\n"},
      {"a setting that is not a number", [&] { NuovaCartella(kCodice, "Lingua=due\r\n"); }, 1,
       "- un valore di Programma.ini non è valido ([GEN] Lingua=due): correggerlo o toglierlo (vale allora il "
       "predefinito) e riavviare.\n"},
      // Last: the service stays stopped.
      {"both servers down", [&] { servizio_->Ferma(); }, 1,
       "- nessun server dei dati ha risposto: controllare la rete, HTTPUrlServer1/2 e [CONNECTION]; la prossima "
       "esecuzione riprova.\n"},
  };
  fs::create_directories(base_ + "/altra");
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    NuovaCartella();
    c.prepara();
    const Corsa r = Esegui({"-agg"});
    if (altra > 0) {
      ::kill(altra, SIGKILL);
      ::waitpid(altra, nullptr, 0);
      altra = -1;
    }
    EXPECT_EQ(r.esito, c.esito) << Log();
    EXPECT_EQ(r.uscita, "");
    // The settings file is named after the program.
    std::string causa = c.causa;
    const size_t p = causa.find("Programma.ini");
    if (p != std::string::npos) causa.replace(p, 9, nome_);
    EXPECT_EQ(r.errori, c.causa.empty() ? "" : Intestazione() + causa) << Log();
  }
}

// The text update files as cron's run meets them when the cipher key is in question: a damaged
// line with the key not yet proven, and a mistyped key. Every text file stays, the run fails and
// says on standard error what to do: correct the key, or open the window once to confirm it.
// Confirmed (the settings prove it, as the window's Yes leaves them), the damaged line is passed
// over and reported and the rest applied; the next run has nothing left to do.
TEST_F(CorseAutomatiche, UnaChiaveInDubbioDiceCosaFare) {
  Mercato m = MercatoDimostrativo(20, 2);
  m.giorni[1].insert(m.giorni[1].begin() + 3, "T3,x," + m.date[1] + ",104,105,10x,104,1000,0,104,104");
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  Stato().ChiaveCodifica = kChiave;
  for (size_t g = 0; g < 2; ++g) {
    ScriviFileAggiornamento(fonti + "/" + m.NomeFile(g), m.giorni[g]);
    const std::string archivio = m.NomeFile(g).substr(0, 9) + ".zip";
    ASSERT_TRUE(Comprimi(fonti, {m.NomeFile(g)}, kCodice, servizio_->radice + "/eod/" + archivio));
  }
  NuovaCartella();
  Corsa r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 1) << Log();
  EXPECT_EQ(r.errori, Intestazione() +
                          "- righe dei file di aggiornamento che non si decifrano, con ChiaveCodifica non ancora "
                          "confermata (" + m.NomeFile(1) + ", riga 4) e un'altra volta: i file di testo restano: se "
                          "ChiaveCodifica in Installazione.ini non è esattamente quella data dal fornitore "
                          "correggerla, altrimenti aprire una volta la finestra del programma e confermarla.\n")
      << Log();
  for (size_t g = 0; g < 2; ++g) EXPECT_TRUE(fs::exists(cartella_ + "/" + m.NomeFile(g)));
  EXPECT_FALSE(fs::exists(cartella_ + "/dati/AZIONI"));
  // A mistyped key: the letter to mend is named.
  std::string sbagliata = kChiave;
  sbagliata[4] = 'z';
  ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", sbagliata);
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 1);
  EXPECT_NE(r.errori.find("- ChiaveCodifica non decifra i file di aggiornamento (" + m.NomeFile(0) +
                          ", riga "), std::string::npos) << r.errori;
  EXPECT_NE(r.errori.find("probabile errore di battitura nella lettera 5)"), std::string::npos) << r.errori;
  // The right key, confirmed.
  ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", kChiave);
  ProvaChiave provata(kChiave);
  provata.ProvaTutta();
  const std::string ini = cartella_ + "/" + nome_ + ".ini";
  ScriviTutto(ini, LeggiTutto(ini) + "[EOD]\r\nChiaveProvata=" + provata.Valore() + "\r\n");
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 1) << Log();
  EXPECT_EQ(r.errori, Intestazione() + "- righe di aggiornamento non applicabili, tralasciate (" + m.NomeFile(1) +
                          "): il resto è stato applicato; il log le elenca: segnalarle al fornitore.\n")
      << Log();
  EXPECT_NE(Log().find("Riga 4 di " + cartella_ + "/" + m.NomeFile(1) + " non applicabile"), std::string::npos);
  for (size_t g = 0; g < 2; ++g) EXPECT_FALSE(fs::exists(cartella_ + "/" + m.NomeFile(g)));
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << r.errori;
  EXPECT_EQ(r.errori, "");
}

// "-setup" prints the three lines it registered and nothing else; run again it replaces them.
// Without the crontab command it registers nothing, fails and says why on standard error.
TEST_F(CorseAutomatiche, IlSetupScriveLeRigheRegistrateOPercheNessuna) {
  NuovaCartella();
  const std::string comando = cartella_ + "/" + nome_ + " -agg";
  const std::string righe = "15 9 * * * " + comando + " # AggiungiJob 09:15\n"
                            "30 13 * * * " + comando + " # AggiungiJob 13:30\n"
                            "30 18 * * * " + comando + " # AggiungiJob 18:30\n";
  for (int volta = 0; volta < 2; ++volta) {
    const Corsa r = Esegui({"-setup"});
    EXPECT_EQ(r.esito, 0) << Log();
    EXPECT_EQ(r.uscita, righe);
    EXPECT_EQ(r.errori, "");
    EXPECT_EQ(LeggiTutto(base_ + "/tab"), righe);
  }
  NuovaCartella();
  const Corsa r = Esegui({"-setup"}, false);
  EXPECT_EQ(r.esito, 1);
  EXPECT_EQ(r.uscita, "");
  EXPECT_EQ(r.errori, Intestazione() +
                          "- esecuzioni pianificate non registrate (crontab not found) e altre 2 volte: installare cron "
                          "(il comando crontab) e rieseguire -setup.\n");
}

// "--help", "-h" and "-?" print the options and end at once, the log untouched; any other word
// is refused with the same text on standard error.
TEST_F(CorseAutomatiche, AiutoEArgomentiSconosciuti) {
  NuovaCartella();
  const Corsa aiuto = Esegui({"--help"});
  EXPECT_EQ(aiuto.esito, 0);
  EXPECT_EQ(aiuto.uscita.rfind("Uso: " + nome_ + " [-agg | -setup] [-exe=<programma>]\n", 0), 0u) << aiuto.uscita;
  for (const char* opzione : {"-agg", "-setup", "-exe=", "--help"})
    EXPECT_NE(aiuto.uscita.find(std::string("  ") + opzione), std::string::npos) << opzione;
  EXPECT_EQ(aiuto.errori, "");
  EXPECT_FALSE(fs::exists(cartella_ + "/" + nome_ + ".log"));
  for (const char* altra : {"-h", "-?", "-H", "\"--help\""}) {
    const Corsa r = Esegui({altra});
    EXPECT_EQ(r.esito, 0) << altra;
    EXPECT_EQ(r.uscita, aiuto.uscita) << altra;
  }
  // Near misses are no request for help, and no automatic option: refused.
  for (const char* sbagliata : {"-aggg", "--agg", "-help", "-h=1", "agg"}) {
    const Corsa r = Esegui({"-agg", sbagliata});
    EXPECT_EQ(r.esito, 1) << sbagliata;
    EXPECT_EQ(r.uscita, "") << sbagliata;
    EXPECT_EQ(r.errori, "Argomento sconosciuto: " + std::string(sbagliata) + "\n" + aiuto.uscita) << sbagliata;
    EXPECT_NE(Log().find("Argomento sconosciuto: " + std::string(sbagliata)), std::string::npos);
    EXPECT_EQ(Log().find("Inizio ricerca aggiornamenti"), std::string::npos) << "refused before any run";
  }
}
