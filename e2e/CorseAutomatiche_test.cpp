// What the real Programma prints when cron starts it: cron mails whatever a run writes, so a
// successful run writes nothing on standard error and a failed one a few lines there, what failed
// and what to do; "-setup" prints the crontab lines it registered; "--help" the options. Each run
// has cron's bare environment (HOME and PATH only) and a program folder of its own, the program
// under a name of its own, against the local data service.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/CMetastock.h"
#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "services/Conversioni.h"
#include "services/Linguaggio.h"
#include "e2e/ProvaE2E.h"
#include "services/Stato.h"
#include "tests/support/Mercati.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServerMuto.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"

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
  // [GEN] Lingua is lingua_ when it is set.
  void NuovaCartella(const std::string& codice = kCodice, const std::string& impostazioni = "") {
    cartella_ = base_ + "/programma" + std::to_string(++cartelle_);
    PreparaCartella(cartella_, codice, "eod", kChiave,
                    (lingua_ ? "Lingua=" + std::to_string(lingua_) + "\r\n" : std::string()) + impostazioni +
                        "[MODULI]\r\neod=20240101A\r\n[CONNECTION]\r\nTIMEOUT=1500\r\n");
  }
  // The program folder's Installazione.ini with the values given, the others as NuovaCartella left
  // them; a value nullptr leaves its key out.
  void Installazione(const std::map<std::string, const char*>& valori) const {
    const std::string file = cartella_ + "/Installazione.ini";
    std::string testo = LeggiTutto(file), nuovo;
    for (const std::string& riga : DividiRighe(testo)) {
      const std::string chiave = riga.substr(0, riga.find('='));
      auto it = valori.find(chiave);
      if (it == valori.end()) nuovo += riga + "\r\n";
      else if (it->second) nuovo += chiave + "=" + it->second + "\r\n";
    }
    ScriviTutto(file, nuovo);
  }

  // The program with the arguments in cron's environment, PATH being the folder given first and
  // then /usr/bin:/bin, or the empty folder alone (no crontab command at all).
  Corsa Esegui(const std::vector<std::string>& argomenti, bool conCrontab = true) const {
    const std::string eseguibile = cartella_ + "/" + nome_;
    // Beside the program folder: runs in folders of their own may go at once.
    const std::string uscita = cartella_ + ".stdout.txt", errori = cartella_ + ".stderr.txt";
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
      if (utente_ && (::setgroups(0, nullptr) != 0 || ::setgid(utente_) != 0 || ::setuid(utente_) != 0)) _exit(125);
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
  std::string Intestazione(int lingua = 1) const {
    return nome_ + (lingua == 2 ? ": the run failed (details in " : ": esecuzione non riuscita (dettagli in ") +
           cartella_ + "/" + nome_ + ".log):\n";
  }

  // Gives the program folder to another user, who then runs the program (when the test runs as
  // root, since permissions do not stop the super-user; else the test's own user runs it).
  void CartellaAdAltroUtente() {
    if (::geteuid() != 0) return;
    utente_ = 65534;
    ::chmod(base_.c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(cartella_)) ::lchown(e.path().c_str(), utente_, utente_);
    ::lchown(cartella_.c_str(), utente_, utente_);
  }

  // The market's days, each enciphered with the right key in an archive of its own in
  // <base>/archivi, named as the service lists it.
  void Archivi(const Mercato& m) const {
    const std::string fonti = base_ + "/fonti", archivi = base_ + "/archivi";
    fs::create_directories(fonti);
    fs::create_directories(archivi);
    Stato().ChiaveCodifica = kChiave;
    for (size_t g = 0; g < m.giorni.size(); ++g) {
      ScriviFileAggiornamento(fonti + "/" + m.NomeFile(g), m.giorni[g]);
      ASSERT_TRUE(Comprimi(fonti, {m.NomeFile(g)}, kCodice, archivi + "/" + m.NomeFile(g).substr(0, 9) + ".zip"));
    }
  }
  // Days [da, a) of the market published by the running service.
  void Pubblica(const Mercato& m, size_t da, size_t a) const {
    fs::create_directories(servizio_->radice + "/eod");
    for (size_t g = da; g < a && g < m.giorni.size(); ++g) {
      const std::string archivio = m.NomeFile(g).substr(0, 9) + ".zip";
      fs::copy_file(base_ + "/archivi/" + archivio, servizio_->radice + "/eod/" + archivio,
                    fs::copy_options::overwrite_existing);
    }
  }
  // The stores of the program folder: the work folder's tree, the report, the split list, and the
  // update files waiting or set aside in the program folder.
  std::map<std::string, std::string> Stores() const {
    auto r = AlberoFile(cartella_ + "/dati");
    for (const char* n : {"Manutenzioni.txt", "Split.spl"}) r[n] = LeggiTutto(cartella_ + "/" + n);
    for (const auto& e : fs::directory_iterator(cartella_)) {
      const std::string n = e.path().filename().string();
      if (n.ends_with(".STT") || n.find(".scartato") != std::string::npos) r["programma/" + n] = LeggiTutto(e.path());
    }
    return r;
  }

  std::string cartella_;
  int cartelle_ = 0;
  int lingua_ = 0;
  uid_t utente_ = 0;  // the user who runs the program; 0: the test's own
};

}  // namespace

// One run for each way a scheduled run ends, in Italian and in English ([GEN] Lingua 1 and 2): its
// status, what it printed on standard output, and on standard error the header and the one line of
// its cause, every missing value named in it, each failure as itself.
TEST_F(CorseAutomatiche, UnaCorsaFallitaDiceSulloStandardErrorCheCosaEChecosaFare) {
  pid_t altra = -1;
  ServerMuto muto;
  ASSERT_GT(muto.Porta(), 0);
  struct Caso {
    const char* cosa;
    std::function<void()> prepara;
    int esito;
    std::string causa[2];  // the line after the header, in Italian and in English; none for a success
  } casi[] = {
      {"nothing new", [] {}, 0, {"", ""}},
      // An archive of its own in each language: the service keeps what it listed.
      {"a wrong account code",
       [&] {
         const std::string fonti = base_ + "/fonti", archivio = lingua_ == 2 ? "20240103A" : "20240102A";
         ScriviTutto(fonti + "/" + archivio + ".STT", "x\r\n");
         ASSERT_TRUE(Comprimi(fonti, {archivio + ".STT"}, kCodice, servizio_->radice + "/eod/" + archivio + ".zip"));
         NuovaCartella("SBAGLIATO");
       },
       1,
       {"- la password degli archivi è errata (EOD: 20240102A.zip): controllare CodiceUtente in Installazione.ini.\n",
        "- the archives' password is wrong (EOD: 20240103A.zip): check CodiceUtente in Installazione.ini.\n"}},
      {"no account code", [&] { Installazione({{"CodiceUtente", nullptr}}); }, 1,
       {"- mancano valori in Installazione.ini (CodiceUtente): scriverli in Installazione.ini della cartella del "
        "programma, con i valori del fornitore.\n",
        "- values are missing from Installazione.ini (CodiceUtente): write them in Installazione.ini of the program "
        "folder, with the provider's values.\n"}},
      {"an empty cipher key", [&] { Installazione({{"ChiaveCodifica", ""}}); }, 1,
       {"- mancano valori in Installazione.ini (ChiaveCodifica): scriverli in Installazione.ini della cartella del "
        "programma, con i valori del fornitore.\n",
        "- values are missing from Installazione.ini (ChiaveCodifica): write them in Installazione.ini of the program "
        "folder, with the provider's values.\n"}},
      {"only the server bases",
       [&] {
         Installazione({{"CodiceUtente", nullptr}, {"ElencoModuli", nullptr}, {"DestinatarioNotifiche", nullptr},
                        {"ChiaveCodifica", nullptr}});
       },
       1,
       {"- mancano valori in Installazione.ini (CodiceUtente, ElencoModuli, DestinatarioNotifiche, ChiaveCodifica): "
        "scriverli in Installazione.ini della cartella del programma, con i valori del fornitore.\n",
        "- values are missing from Installazione.ini (CodiceUtente, ElencoModuli, DestinatarioNotifiche, "
        "ChiaveCodifica): write them in Installazione.ini of the program folder, with the provider's values.\n"}},
      {"no Installazione.ini", [&] { fs::remove(cartella_ + "/Installazione.ini"); }, 1,
       {"- Installazione.ini non c'è nella cartella del programma (@): metterci il file con i valori del fornitore, "
        "leggibile solo dall'utente (chmod 600).\n",
        "- Installazione.ini is not in the program folder (@): put the file with the provider's values there, "
        "readable by the user only (chmod 600).\n"}},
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
       {"- un'altra copia del programma era già attiva: ne gira una sola per utente alla volta; chiudere la "
        "finestra lasciata aperta o, con due cartelle del programma, dare alle righe crontab della seconda altri "
        "orari.\n",
        "- another copy of the program was already running: only one runs per user at a time; close the window "
        "left open or, with two program folders, give the second one's crontab lines other times.\n"}},
      {"a setting that is not valid, read after the language", [&] { NuovaCartella(kCodice, "ADR=x\r\n"); }, 1,
       {"- un valore di Programma.ini non è valido ([GEN] ADR=x): correggerlo o toglierlo (vale allora il "
        "predefinito) e riavviare.\n",
        "- a value of Programma.ini is not valid ([GEN] ADR=x): correct or remove it (the default then applies) "
        "and start again.\n"}},
      // A language that is no number cannot say the rest in another language than the default.
      {"a language that is not a number",
       [&] {
         const int lingua = lingua_;
         lingua_ = 0;
         NuovaCartella(kCodice, "Lingua=due\r\n");
         lingua_ = lingua;
       },
       1,
       {"- un valore di Programma.ini non è valido ([GEN] Lingua=due): correggerlo o toglierlo (vale allora il "
        "predefinito) e riavviare.\n",
        "- un valore di Programma.ini non è valido ([GEN] Lingua=due): correggerlo o toglierlo (vale allora il "
        "predefinito) e riavviare.\n"}},
      // A service that answers every request with an error: it answered, the network is not to check.
      {"every answer an HTTP error", [&] { servizio_->Guasti("* stato 503\n"); }, 1,
       {"- il servizio dei dati ha risposto con un errore (server 1: risposta HTTP 503; server 2: risposta HTTP 503): "
        "la rete funziona ma il servizio non è disponibile: la prossima esecuzione riprova; se si ripete, avvisare il "
        "fornitore.\n",
        "- the data service answered with an error (server 1: risposta HTTP 503; server 2: risposta HTTP 503): the "
        "network works but the service is not available: the next run tries again; if it happens again, tell the "
        "provider.\n"}},
      // A service that takes connections and never answers: each server asked once in the run.
      {"both servers hang",
       [&] { Installazione({{"HTTPUrlServer1", muto.Server1().c_str()}, {"HTTPUrlServer2", muto.Server2().c_str()}}); },
       1,
       {"- nessun server dei dati ha risposto: controllare la rete, HTTPUrlServer1/2 e [CONNECTION]; la prossima "
        "esecuzione riprova.\n",
        "- no data server answered: check the network, HTTPUrlServer1/2 and [CONNECTION]; the next run tries "
        "again.\n"}},
  };
  fs::create_directories(base_ + "/altra");
  for (int lingua : {1, 2}) {
    lingua_ = lingua;
    for (const Caso& c : casi) {
      SCOPED_TRACE(std::string(c.cosa) + (lingua == 2 ? " (English)" : " (Italian)"));
      NuovaCartella();
      for (const char* a : {"20240102A.zip", "20240103A.zip"}) fs::remove(servizio_->radice + "/eod/" + a);
      servizio_->Guasti("");
      c.prepara();
      const int muteprima = muto.Connessioni();
      const Corsa r = Esegui({"-agg"});
      if (altra > 0) {
        ::kill(altra, SIGKILL);
        ::waitpid(altra, nullptr, 0);
        altra = -1;
      }
      EXPECT_EQ(r.esito, c.esito) << Log();
      EXPECT_EQ(r.uscita, "");
      // The settings file is named after the program; "@" stands for the program folder.
      std::string causa = c.causa[lingua - 1];
      const size_t p = causa.find("Programma.ini");
      if (p != std::string::npos) causa.replace(p, 9, nome_);
      const size_t q = causa.find('@');
      if (q != std::string::npos) causa.replace(q, 1, cartella_);
      const bool italiano = std::string(c.cosa) == "a language that is not a number";
      EXPECT_EQ(r.errori, causa.empty() ? "" : Intestazione(italiano ? 1 : lingua) + causa) << Log();
      if (std::string(c.cosa) == "both servers hang") {
        // One probe a server, and the log says which way each failed.
        EXPECT_EQ(muto.Connessioni() - muteprima, 2);
        const std::vector<std::string> righe = DividiRighe(Log());
        const auto e = std::find(righe.begin(), righe.end(), "Errore in HTTPGetValidUrl:");
        ASSERT_NE(e, righe.end()) << Log();
        ASSERT_NE(e + 1, righe.end());
        EXPECT_EQ(*(e + 1), "server 1 (" + muto.Server1() + "http.php): tempo scaduto: nessuna risposta entro 1500 ms; "
                            "server 2 (" + muto.Server2() + "http.php): tempo scaduto: nessuna risposta entro 1500 ms");
        EXPECT_EQ(std::count(righe.begin(), righe.end(), "Errore in HTTPGetValidUrl:"), 1) << Log();
      }
    }
  }
  lingua_ = 0;
  // Last: the service stopped, every connection refused.
  NuovaCartella();
  servizio_->Ferma();
  const Corsa r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 1);
  EXPECT_EQ(r.errori, Intestazione() +
                          "- nessun server dei dati ha risposto: controllare la rete, HTTPUrlServer1/2 e [CONNECTION]; "
                          "la prossima esecuzione riprova.\n");
  EXPECT_NE(Log().find("http.php): connessione rifiutata; server 2 ("), std::string::npos) << Log();
}

// A settings file or an Installazione.ini that cannot be read, and a program folder that cannot
// be written, are named as such, in the user's language where it can be read.
TEST_F(CorseAutomatiche, UnFileIlleggibileOUnaCartellaBloccataSiNominano) {
  struct Caso {
    const char* cosa;
    int lingua;
    std::function<void()> prepara;  // after the folder went to the user who runs the program
    std::string inizio, fine;       // the cause line: its start and its end ("@": the program folder)
  } casi[] = {
      {"an unreadable settings file", 2, [&] { ::chmod((cartella_ + "/" + nome_ + ".ini").c_str(), 0); },
       "- " + nome_ + ".ini non si può leggere (@/" + nome_ + ".ini: ",
       "): renderlo leggibile dall'utente che esegue il programma (chmod 600) e riavviare.\n"},
      {"an unreadable Installazione.ini", 2, [&] { ::chmod((cartella_ + "/Installazione.ini").c_str(), 0); },
       "- Installazione.ini cannot be read (", "): make it readable by the user who runs the program (chmod 600).\n"},
      {"an unreadable Installazione.ini", 1, [&] { ::chmod((cartella_ + "/Installazione.ini").c_str(), 0); },
       "- Installazione.ini non si può leggere (",
       "): renderlo leggibile dall'utente che esegue il programma (chmod 600).\n"},
      {"a program folder that cannot be written", 2, [&] { ::chmod(cartella_.c_str(), 0555); },
       "- the program folder cannot be written (@: ",
       "): make it writable by the user who runs the program (chmod u+w): the settings, the log and the downloads "
       "are written there; the next run tries again.\n"},
      {"a program folder that cannot be written", 1, [&] { ::chmod(cartella_.c_str(), 0555); },
       "- la cartella del programma non è scrivibile (@: ",
       "): renderla scrivibile dall'utente che esegue il programma (chmod u+w): vi scrive impostazioni, log e "
       "download; la prossima esecuzione riprova.\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.cosa) + " " + std::to_string(c.lingua));
    lingua_ = c.lingua;
    NuovaCartella();
    CartellaAdAltroUtente();
    c.prepara();
    const Corsa r = Esegui({"-agg"});
    ::chmod(cartella_.c_str(), 0755);
    EXPECT_EQ(r.esito, 1);
    EXPECT_EQ(r.uscita, "");
    // The language of a settings file that cannot be read is the default one.
    const int lingua = std::string(c.cosa) == "an unreadable settings file" ? 1 : c.lingua;
    std::string inizio = c.inizio;
    if (const size_t p = inizio.find('@'); p != std::string::npos) inizio.replace(p, 1, cartella_);
    ASSERT_EQ(r.errori.rfind(Intestazione(lingua), 0), 0u) << r.errori;
    const std::string riga = r.errori.substr(Intestazione(lingua).size());
    EXPECT_EQ(riga.rfind(inizio, 0), 0u) << riga;
    EXPECT_TRUE(FinisceCon(riga, c.fine)) << riga;
    EXPECT_EQ(std::count(riga.begin(), riga.end(), '\n'), 1) << riga;
  }
}

// The text update files as cron's run meets them when the cipher key is in question: a damaged
// line with the key not yet proven, and a mistyped key. Every text file stays, the run fails and
// says on standard error what to do: correct the key, or confirm it with the command it names.
// Confirmed so (without a display, as the window's Yes confirms it), the next scheduled run passes
// the damaged line over, reports it and applies the rest; the run after it has nothing left to do.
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
                          "confermata (" + m.NomeFile(1) + ", riga 4): i file di testo restano: se "
                          "ChiaveCodifica in Installazione.ini non è esattamente quella data dal fornitore "
                          "correggerla; se lo è, confermarla con il comando \"" + cartella_ + "/" + nome_ +
                          " -confermachiave\" (o nella finestra del programma) e la prossima esecuzione li "
                          "applica.\n")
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
  // The right key, confirmed by the command that standard error names, in cron's environment too.
  ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", kChiave);
  r = Esegui({"-confermachiave"});
  EXPECT_EQ(r.esito, 0) << r.errori << Log();
  EXPECT_EQ(r.errori, "");
  EXPECT_EQ(r.uscita, "ChiaveCodifica di Installazione.ini confermata: il prossimo aggiornamento applica i file di "
                      "testo in attesa, tralasciando e segnalando le righe danneggiate.\n");
  EXPECT_NE(Log().find("ChiaveCodifica confermata dall'utente con -confermachiave"), std::string::npos) << Log();
  EXPECT_EQ(LeggiTutto(cartella_ + "/" + nome_ + ".ini").find(kChiave), std::string::npos);
  for (size_t g = 0; g < 2; ++g) EXPECT_TRUE(fs::exists(cartella_ + "/" + m.NomeFile(g)));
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

// The archives of one day whose keys differ in letter case are applied in the order of their keys,
// in which the download takes them (every upper-case letter before every lower-case one): one run
// over a day served as <day>A, <day>D and <day>a leaves the values of <day>a, in the end-of-day
// database and in both intraday stores, and the log names each file as it is.
TEST_F(CorseAutomatiche, IFileDiUnGiornoSiApplicanoNellOrdineDelleChiavi) {
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  fs::create_directories(servizio_->radice + "/int");
  Stato().ChiaveCodifica = kChiave;
  for (const auto& [lettera, c] : std::vector<std::pair<std::string, int>>{{"A", 100}, {"D", 700}, {"a", 800}}) {
    const std::string chiave = "20240102" + lettera, v = std::to_string(c);
    std::vector<std::string> righe;
    if (lettera == "A") righe = {"*/CREAT/*,AZIONI", "*/INSER/*T1,TITOLO 1,D,02/01/2024,AZIONI"};
    righe.push_back("T1,x,02/01/2024," + v + "," + v + "," + v + "," + v + ",1000,0," + v + "," + v);
    ScriviFileAggiornamento(fonti + "/" + chiave + ".STT", righe);
    ASSERT_TRUE(Comprimi(fonti, {chiave + ".STT"}, kCodice, servizio_->radice + "/eod/" + chiave + ".zip"));
    ScriviFileHEX(fonti + "/" + chiave + ".HEX",
                  {"TITOLO;INTRA1;INTRA UNO;1", "BARRA;20240102;0900;" + v + ";" + v + ";" + v + ";" + v + ";500"});
    ASSERT_TRUE(Comprimi(fonti, {chiave + ".HEX"}, kCodice, servizio_->radice + "/int/" + chiave + ".zip"));
  }
  cartella_ = base_ + "/programma";
  PreparaCartella(cartella_, kCodice, "eod,int", kChiave,
                  "[MODULI]\r\neod=20240101A\r\nint=20240101A\r\n[CONNECTION]\r\nTIMEOUT=1500\r\n");
  const Corsa r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << r.errori << Log();
  EXPECT_EQ(SenzaAvvisoChiave(r.errori), "");
  CMetastock ms;
  std::shared_ptr<CMSTitolo> t1;
  ASSERT_TRUE(ms.ApriMaster(cartella_ + "/dati/AZIONI"));
  ASSERT_TRUE(ms.ApriTitoloSymbolo("T1", t1, 10));
  EXPECT_EQ(t1->BarCount(), 1);
  EXPECT_EQ(t1->GetClose(std::chrono::year_month_day{std::chrono::year{2024} / 1 / 2}), 800.0f);
  const std::string dat = LeggiTutto(cartella_ + "/dati/Intra/1/F1.DAT");
  ASSERT_EQ(dat.size(), 2 * LunghezzaBarraID);
  EXPECT_EQ(DecodificaIDD(std::string_view(dat).substr(LunghezzaBarraID)).Chiusura, 800.0f);
  EXPECT_EQ(LeggiTutto(cartella_ + "/dati/IntraTXT/1/INTRA UNO.txt"), "20240102\t900\t800\t800\t800\t800\t500\r\n");
  const std::string log = Log();
  for (const char* nome : {"20240102A.STT", "20240102D.STT", "20240102a.STT", "20240102a.HEX"})
    EXPECT_NE(log.find("Elaborazione file " + std::string(nome)), std::string::npos) << nome << "\n" << log;
  EXPECT_LT(log.find("Elaborazione file 20240102D.STT"), log.find("Elaborazione file 20240102a.STT")) << log;
}

// "-confermachiave" with the settings file made read-only (chmod 444): the confirmation cannot be
// kept, so the command fails, standard error naming the file and what to do, and the file keeps
// its bytes and its mode; writable again, the same command confirms the key.
TEST_F(CorseAutomatiche, LaConfermaDellaChiaveSuImpostazioniDiSolaLetturaFallisce) {
  NuovaCartella();
  const std::string ini = cartella_ + "/" + nome_ + ".ini";
  const std::string prima = LeggiTutto(ini);
  ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  Corsa r = Esegui({"-confermachiave"});
  EXPECT_EQ(r.esito, 1) << Log();
  EXPECT_EQ(r.uscita, "");
  EXPECT_EQ(r.errori, Intestazione() + "- " + nome_ + ".ini non si può scrivere (" + ini +
                          "): renderlo scrivibile dall'utente che esegue il programma (chmod 600) e riprovare: nulla "
                          "vi è stato scritto.\n");
  EXPECT_EQ(LeggiTutto(ini), prima);
  struct stat st;
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
  r = Esegui({"-confermachiave"});
  EXPECT_EQ(r.esito, 0) << r.errori;
  EXPECT_NE(LeggiTutto(ini).find("ChiaveConfermata="), std::string::npos);
}

// A key of another shape than the service's (49 lower-case letters) in cron's run: a letter dropped
// or added, a blank at the end, an upper-case letter. The run stops before anything is downloaded
// (no archive asked for, no module key moved, no update file in the program folder, nothing in the
// work folder), status 1, standard error saying what the key is instead; "-confermachiave" refuses
// it the same way. Corrected, the next run downloads and applies every day: the stores of a run
// that had the right key throughout.
TEST_F(CorseAutomatiche, UnaChiaveDiUnAltraFormaFermaLaCorsaPrimaDiScaricare) {
  const Mercato m = MercatoDimostrativo(20, 3);
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  Stato().ChiaveCodifica = kChiave;
  for (size_t g = 0; g < m.giorni.size(); ++g) {
    ScriviFileAggiornamento(fonti + "/" + m.NomeFile(g), m.giorni[g]);
    ASSERT_TRUE(Comprimi(fonti, {m.NomeFile(g)}, kCodice, servizio_->radice + "/eod/" + m.NomeFile(g).substr(0, 9) + ".zip"));
  }
  auto stores = [&] {
    auto r = AlberoFile(cartella_ + "/dati");
    for (const char* n : {"Manutenzioni.txt", "Split.spl"}) r[n] = LeggiTutto(cartella_ + "/" + n);
    return r;
  };
  NuovaCartella();
  ASSERT_EQ(Esegui({"-agg"}).esito, 0) << Log();
  const auto atteso = stores();
  ASSERT_FALSE(atteso.empty());
  std::string maiuscola = kChiave;
  maiuscola[11] = 'Q';
  const std::pair<std::string, std::string> casi[] = {
      {std::string(kChiave).erase(19, 1), "48 lettere invece di 49"},
      {std::string(kChiave).insert(7, 1, 'k'), "50 lettere invece di 49"},
      {kChiave + " ", "uno spazio alla fine"},
      {maiuscola, "una maiuscola nella posizione 12"},
  };
  for (const auto& [chiave, difetto] : casi) {
    SCOPED_TRACE(difetto);
    NuovaCartella();
    ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", chiave);
    const size_t richieste = servizio_->Richieste().size();
    const std::string riga = Intestazione() + "- ChiaveCodifica in Installazione.ini non è di 49 lettere minuscole (" +
                             difetto + "): correggerla com'è data dal fornitore; nulla è stato scaricato né applicato e "
                             "la prossima esecuzione riprende da qui.\n";
    for (const char* comando : {"-agg", "-confermachiave"}) {
      SCOPED_TRACE(comando);
      const Corsa r = Esegui({comando});
      EXPECT_EQ(r.esito, 1) << Log();
      EXPECT_EQ(r.errori, riga) << Log();
      EXPECT_EQ(r.uscita, "");
      const std::string ini = LeggiTutto(cartella_ + "/" + nome_ + ".ini");
      EXPECT_NE(ini.find("eod=20240101A"), std::string::npos) << ini;
      EXPECT_EQ(ini.find("ChiaveProvata"), std::string::npos) << ini;
      EXPECT_EQ(ini.find("ChiaveConfermata"), std::string::npos) << ini;
      for (const auto& e : fs::directory_iterator(cartella_)) {
        const std::string n = e.path().filename().string();
        EXPECT_FALSE(n.ends_with(".zip") || n.ends_with(".STT") || n.find("scartato") != std::string::npos) << n;
      }
      EXPECT_TRUE(AlberoFile(cartella_ + "/dati").empty());
    }
    for (size_t i = richieste; i < servizio_->Richieste().size(); ++i)
      EXPECT_EQ(servizio_->Richieste()[i].find(".zip"), std::string::npos) << servizio_->Richieste()[i];
    ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", kChiave);
    const Corsa r = Esegui({"-agg"});
    EXPECT_EQ(r.esito, 0) << r.errori << Log();
    EXPECT_EQ(DifferenzeAlberi(atteso, stores()), "");
  }
}

// The demo's days with letter 19 of the key typed "m" instead of "l", as a subscriber meets it in
// cron: every line stays well formed, so the run ends 0, its notice (once for the key) names letter
// 19 among the seven letters no file proves, says what a wrong one means for the values applied and
// what correcting it does; the values written are wrong. The user corrects ChiaveCodifica: the next
// run, with nothing new to download, says that the days applied with the key before are applied
// again, and leaves the stores, the report and the split list of a run with the right key
// throughout (the right key's own notice, once, after it); the run after that changes nothing and
// says nothing.
TEST_F(CorseAutomatiche, UnaLetteraSbagliataCorrettaRimetteIGiorniComeLiDaLaChiaveGiusta) {
  const Mercato m = MercatoDimostrativo(300, 6);
  ASSERT_NO_FATAL_FAILURE(Archivi(m));
  Pubblica(m, 0, m.giorni.size());
  NuovaCartella();
  Corsa r = Esegui({"-agg"});
  ASSERT_EQ(r.esito, 0) << r.errori << Log();
  const auto atteso = Stores();
  const std::string avviso =
      "ChiaveCodifica in Installazione.ini non è ancora provata dai file di aggiornamento nelle lettere 15, 18, 19, "
      "22, 45, 47, 48 (contate da 1), che arrivano ai valori scritti: confrontarle con la chiave data dal fornitore. "
      "I file sono stati applicati: se una lettera è diversa, i valori che raggiunge (prezzi, volumi, nomi) sono "
      "sbagliati nei giorni applicati con questa chiave; corretta ChiaveCodifica, il prossimo aggiornamento rimette "
      "quei giorni come li dà la chiave giusta. Questo avviso non si ripete per questa chiave.\n";
  EXPECT_EQ(r.errori, avviso);
  std::string sbagliata = kChiave;
  ASSERT_EQ(sbagliata[18], 'l');
  sbagliata[18] = 'm';
  NuovaCartella();
  ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", sbagliata);
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << r.errori << Log();
  EXPECT_EQ(r.errori, avviso);
  // Every security's bars are wrong, and a name.
  const auto sbagliati = Stores();
  int barre = 0, nomi = 0;
  for (const auto& [n, b] : atteso) {
    const auto e = sbagliati.find(n);
    const bool diverso = e == sbagliati.end() || e->second != b;
    barre += diverso && n.ends_with(".DAT");
    nomi += diverso && n.find("MASTER") != std::string::npos;
  }
  EXPECT_EQ(barre, 300) << DifferenzeAlberi(atteso, sbagliati);
  EXPECT_GT(nomi, 0) << DifferenzeAlberi(atteso, sbagliati);
  ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", kChiave);
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << Log();
  EXPECT_EQ(r.errori, "ChiaveCodifica è cambiata: i giorni applicati con la chiave di prima, non provata dai file (6 "
                      "file di aggiornamento, da " + m.NomeFile(0) + ") si applicano di nuovo con la chiave di ora.\n" +
                          avviso);
  EXPECT_EQ(DifferenzeAlberi(atteso, Stores()), "") << Log();
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << Log();
  EXPECT_EQ(r.errori, "");
  EXPECT_EQ(DifferenzeAlberi(atteso, Stores()), "") << Log();
}

// Every key one slip of a finger off the demo's (every other lower-case letter at every letter,
// two neighbours swapped, a letter dropped, a letter added), on the uniform market with splits, as
// a subscriber meets it in cron: three days downloaded and applied with the mistyped key (when the
// run stops and standard error says to confirm the key with -confermachiave, the key confirmed so
// and the run again), three more days, then ChiaveCodifica corrected and one run. A key of another
// shape stops every run before anything is downloaded, and -confermachiave refuses it. The runs
// with the mistyped key tell about it at most once; the run with the key corrected ends 0 and
// leaves the stores, Manutenzioni.txt and Split.spl of the same runs with the right key throughout;
// the run after it changes nothing and says nothing. Every case in a whole sweep, a sample otherwise
// (always letter 19 "m" and letter 20 dropped).
TEST_F(CorseAutomatiche, OgniRefusoDellaChiaveCorrettoDaIDatiDellaChiaveGiusta) {
  const Mercato m = MercatoUniformeConSplit(1);
  ASSERT_NO_FATAL_FAILURE(Archivi(m));
  const size_t meta = m.giorni.size() / 2;
  const auto chiavi = ChiaviAUnaLettera(kChiave);
  std::vector<size_t> casi;
  const long long passo = PassoPer(static_cast<long long>(chiavi.size()), 16);
  for (size_t i = 0; i < chiavi.size(); ++i)
    if (NelCampione(i, static_cast<uint64_t>(passo)) || chiavi[i].first == "letter 19 'm'" ||
        chiavi[i].first == "letter 20 dropped")
      casi.push_back(i);
  SCOPED_TRACE(DescriviCampione());
  // The right key throughout, in the same runs.
  Pubblica(m, 0, meta);
  NuovaCartella();
  ASSERT_EQ(Esegui({"-agg"}).esito, 0) << Log();
  Pubblica(m, meta, m.giorni.size());
  ASSERT_EQ(Esegui({"-agg"}).esito, 0) << Log();
  const auto atteso = Stores();
  ASSERT_NE(atteso.at("Split.spl"), "");
  ASSERT_NE(atteso.at("Manutenzioni.txt"), "");
  const std::string avviso = TestoLinguaIn(161, 1), rimessi = TestoLinguaIn(165, 1);
  // The lines of standard error of a run that ended 0, each one of the two notices.
  auto soloAvvisi = [&](const Corsa& r, int& avvisi) {
    for (const std::string& riga : DividiRighe(r.errori)) {
      avvisi += riga.rfind(avviso, 0) == 0;
      EXPECT_TRUE(riga.rfind(avviso, 0) == 0 || riga.rfind(rimessi, 0) == 0) << riga;
    }
  };
  InFigli(
      casi.size(), [&](size_t i) { return chiavi[casi[i]].first; },
      [&](size_t i) {
        const std::string& chiave = chiavi[casi[i]].second;
        ASSERT_NO_FATAL_FAILURE(AvviaServizio(base_ + "/servizio-" + std::to_string(i)));
        Pubblica(m, 0, meta);
        cartelle_ = 1000 + static_cast<int>(i);  // a program folder no other case uses
        NuovaCartella();
        ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", chiave);
        const bool forma = chiave.size() == kChiave.size();
        int avvisi = 0;
        auto corsa = [&] {
          const Corsa r = Esegui({"-agg"});
          if (!forma) {
            EXPECT_EQ(r.esito, 1);
            EXPECT_NE(r.errori.find("ChiaveCodifica in Installazione.ini non è di 49 lettere minuscole ("),
                      std::string::npos) << r.errori;
            EXPECT_TRUE(AlberoFile(cartella_ + "/dati").empty());
          } else if (r.esito == 0) {
            soloAvvisi(r, avvisi);
          }
          return r;
        };
        const Corsa prima = corsa();
        if (prima.esito == 1 && prima.errori.find(" -confermachiave\"") != std::string::npos) {
          const Corsa c = Esegui({"-confermachiave"});
          EXPECT_EQ(c.esito, 0) << c.errori;
          corsa();
        }
        if (!forma) {
          const Corsa c = Esegui({"-confermachiave"});
          EXPECT_EQ(c.esito, 1);
          EXPECT_NE(c.errori.find("non è di 49 lettere minuscole"), std::string::npos) << c.errori;
        }
        Pubblica(m, meta, m.giorni.size());
        corsa();
        EXPECT_LE(avvisi, 1);
        ScriviInstallazione(cartella_, *servizio_, kCodice, "eod", kChiave);
        avvisi = 0;
        Corsa r = Esegui({"-agg"});
        EXPECT_EQ(r.esito, 0) << r.errori << Log();
        soloAvvisi(r, avvisi);
        EXPECT_LE(avvisi, 1);
        ASSERT_EQ(DifferenzeAlberi(atteso, Stores()), "") << Log();
        r = Esegui({"-agg"});
        EXPECT_EQ(r.esito, 0);
        EXPECT_EQ(r.errori, "");
        EXPECT_EQ(DifferenzeAlberi(atteso, Stores()), "") << Log();
        if (!std::getenv("E2E_TIENI")) {
          fs::remove_all(cartella_);
          fs::remove_all(servizio_->radice);
        }
      },
      4);
}

// A journal of an interrupted update that cannot be read whole is never guessed at: the run applies
// no update file, keeps the journal and says once, on standard error, what happened and what to do.
TEST_F(CorseAutomatiche, UnGiornaleIlleggibileNonSiIndovinaESiNominaUnaVolta) {
  Mercato m = MercatoDimostrativo(5, 1);
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  Stato().ChiaveCodifica = kChiave;
  ScriviFileAggiornamento(fonti + "/" + m.NomeFile(0), m.giorni[0]);
  ASSERT_TRUE(Comprimi(fonti, {m.NomeFile(0)}, kCodice, servizio_->radice + "/eod/" + m.NomeFile(0).substr(0, 9) + ".zip"));
  NuovaCartella();
  const std::string giornale = cartella_ + "/" + nome_ + ".giornale";
  ScriviTutto(giornale, std::string(300, '\x5a'));
  Corsa r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 1) << Log();
  EXPECT_EQ(r.errori, Intestazione() +
                          "- il giornale dell'aggiornamento interrotto non si legge per intero: nessun file di "
                          "aggiornamento applicato (" + giornale + "): il log dice cosa fare: rimettere i dati da una "
                          "copia di sicurezza e poi eliminare il giornale, o avviare la versione del programma che "
                          "l'ha scritto.\n")
      << Log();
  EXPECT_TRUE(fs::exists(giornale));
  EXPECT_TRUE(fs::exists(cartella_ + "/" + m.NomeFile(0)));
  EXPECT_FALSE(fs::exists(cartella_ + "/dati/AZIONI"));
  // The user put the data back and deleted the journal: the next run applies the file.
  fs::remove(giornale);
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << r.errori;
  EXPECT_FALSE(fs::exists(cartella_ + "/" + m.NomeFile(0)));
}

// The "-exe=" program of a scheduled run (an export after the update) starts only after a run that
// updated the data: a data file that cannot be written, or a merged file's source that cannot be
// removed, fails the run, keeps the day's file and starts no program, the log saying so; once
// mended, the next run applies the day and starts it. Files are made immutable (chattr +i), which
// needs the super-user and a file system that has the attribute.
TEST_F(CorseAutomatiche, IlProgrammaDiExeSoloDopoUnAggiornamentoRiuscito) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (chattr +i)";
  Stato().ChiaveCodifica = kChiave;
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  auto pubblica = [&](const std::string& chiave, const std::vector<std::string>& righe) {
    ScriviFileAggiornamento(fonti + "/" + chiave + ".STT", righe);
    ASSERT_TRUE(Comprimi(fonti, {chiave + ".STT"}, kCodice, servizio_->radice + "/eod/" + chiave + ".zip"));
  };
  auto barra = [](const std::string& data, const std::string& c) {
    return "T1,x," + data + "," + c + "," + c + "," + c + "," + c + ",1000,0," + c + "," + c;
  };
  pubblica("20240102A", {"*/CREAT/*,AZIONI", "*/INSER/*T1,TITOLO 1,D,02/01/2024,AZIONI", barra("02/01/2024", "100")});
  // The program of -exe=, with an argument: it notes each start.
  const std::string esporta = base_ + "/dopo/esporta", avvii = base_ + "/avvii";
  ScriviTutto(esporta, "#!/bin/sh\necho \"$1\" >> '" + avvii + "'\n");
  ::chmod(esporta.c_str(), 0755);
  const std::string exe = "-exe=" + esporta + " giorno";
  auto avviato = [&](bool atteso) {
    for (int i = 0; i < 200 && atteso && LeggiTutto(avvii).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!atteso) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string a = LeggiTutto(avvii);
    fs::remove(avvii);
    return a;
  };
  auto immobile = [](const std::string& file, bool si) {
    return std::system(("chattr " + std::string(si ? "+i" : "-i") + " '" + file + "' 2>/dev/null").c_str()) == 0;
  };
  struct Caso {
    const char* cosa;
    std::string impostazioni;
    std::function<std::string()> guasta;  // makes the fault after the first day; the immutable file
    std::string attesa;                   // the update file that waits
  } casi[] = {
      {"a data file that cannot be written", "",
       [&] {
         pubblica("20240103A", {barra("03/01/2024", "101")});
         return cartella_ + "/dati/AZIONI/F1.DAT";
       },
       "20240103A.STT"},
      {"a merged file's source that cannot be removed", "Junta=1\r\n",
       [&] {
         ScriviFileAggiornamento(cartella_ + "/20240104A.STT", {barra("04/01/2024", "102")});
         ScriviFileAggiornamento(cartella_ + "/20240105A.STT", {barra("05/01/2024", "103")});
         return cartella_ + "/20240104A.STT";
       },
       "20240104A.STT"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    NuovaCartella(kCodice, c.impostazioni);
    Corsa r = Esegui({"-agg", exe});
    ASSERT_EQ(r.esito, 0) << r.errori << Log();
    EXPECT_EQ(avviato(true), "giorno\n");
    const std::string file = c.guasta();
    if (!immobile(file, true)) GTEST_SKIP() << "chattr +i is not supported here";
    r = Esegui({"-agg", exe});
    immobile(file, false);
    EXPECT_EQ(r.esito, 1) << Log();
    EXPECT_EQ(r.errori.rfind(Intestazione(), 0), 0u) << r.errori;
    EXPECT_EQ(avviato(false), "") << Log();
    EXPECT_NE(Log().find("Programma " + esporta + " giorno non avviato: l'esecuzione non è riuscita, i dati non sono "
                         "aggiornati per intero"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(fs::exists(cartella_ + "/" + c.attesa));
    // Mended, the next run applies the day and starts the program.
    r = Esegui({"-agg", exe});
    EXPECT_EQ(r.esito, 0) << r.errori << Log();
    EXPECT_EQ(r.errori, "");
    EXPECT_EQ(avviato(true), "giorno\n");
    EXPECT_FALSE(fs::exists(cartella_ + "/" + c.attesa));
  }
}

// A server that stalls after every 100 bytes, at every resume, on both server bases: the run gives
// each download up after two tries that brought so little, instead of resuming it five times on
// each server, so that a scheduled run ends within a short time; the mail says that the server
// stopped sending, and the next run, the service mended, takes the archive.
TEST_F(CorseAutomatiche, UnServerCheSiFermaAOgniRipresaNonTieneLaCorsa) {
  Stato().ChiaveCodifica = kChiave;
  const std::string fonti = base_ + "/fonti";
  fs::create_directories(fonti);
  std::vector<std::string> righe = {"*/CREAT/*,AZIONI", "*/INSER/*T1,TITOLO 1,D,02/01/2024,AZIONI"};
  for (int g = 1; g <= 28; ++g) righe.push_back("** nota " + std::to_string(g) + std::string(150, '.'));
  righe.push_back("T1,x,02/01/2024,100,101,99,100,1000,0,100,100");
  ScriviFileAggiornamento(fonti + "/20240102A.STT", righe);
  const std::string zip = servizio_->radice + "/eod/20240102A.zip";
  ASSERT_TRUE(Comprimi(fonti, {"20240102A.STT"}, kCodice, zip, true));
  ASSERT_GT(fs::file_size(zip), 4000u);
  NuovaCartella(kCodice, "");
  servizio_->Guasti("eod/20240102A.zip stallo 30000 dopo=100\n");
  const auto inizio = std::chrono::steady_clock::now();
  Corsa r = Esegui({"-agg"});
  const auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_EQ(r.esito, 1) << Log();
  EXPECT_LT(durata, std::chrono::seconds(45)) << Log();
  EXPECT_EQ(r.errori, Intestazione() + "- il server dei dati ha smesso di inviare l'archivio (EOD: 20240102A.zip) e "
                                       "un'altra volta: la prossima esecuzione lo riprova con i successivi; se si "
                                       "ripete, avvisare il fornitore.\n")
      << Log();
  const std::string log = Log();
  size_t fermi = 0;
  for (size_t p = log.find("HTTPCopyToFile: il server ha smesso di inviare: ricevuti 200 byte su ");
       p != std::string::npos; p = log.find("HTTPCopyToFile: il server ha smesso di inviare: ricevuti 200 byte su ", p + 1))
    ++fermi;
  EXPECT_EQ(fermi, 2u) << log;  // once on each server
  EXPECT_NE(log.find("Archivio 20240102A.zip non ricevuto per intero (il server ha smesso di inviare): il modulo EOD "
                     "riprende da qui al prossimo aggiornamento"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Fallito tentativo di lettura 2"), std::string::npos) << log;
  servizio_->Guasti("");
  r = Esegui({"-agg"});
  EXPECT_EQ(r.esito, 0) << r.errori << Log();
  EXPECT_NE(LeggiTutto(cartella_ + "/" + nome_ + ".ini").find("eod=20240102A"), std::string::npos);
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
  EXPECT_EQ(aiuto.uscita.rfind("Uso: " + nome_ + " [-agg | -setup | -confermachiave] [-exe=<programma>]\n", 0), 0u)
      << aiuto.uscita;
  for (const char* opzione : {"-agg", "-setup", "-confermachiave", "-exe=", "--help"})
    EXPECT_NE(aiuto.uscita.find(std::string("  ") + opzione), std::string::npos) << opzione;
  EXPECT_EQ(aiuto.errori, "");
  EXPECT_FALSE(fs::exists(cartella_ + "/" + nome_ + ".log"));
  for (const char* altra : {"-h", "-?", "-H", "\"--help\""}) {
    const Corsa r = Esegui({altra});
    EXPECT_EQ(r.esito, 0) << altra;
    EXPECT_EQ(r.uscita, aiuto.uscita) << altra;
  }
  // Near misses are no request for help, and no automatic option: refused.
  for (const char* sbagliata : {"-aggg", "--agg", "-help", "-h=1", "agg", "-confermachiav", "-confermachiavi"}) {
    const Corsa r = Esegui({"-agg", sbagliata});
    EXPECT_EQ(r.esito, 1) << sbagliata;
    EXPECT_EQ(r.uscita, "") << sbagliata;
    EXPECT_EQ(r.errori, "Argomento sconosciuto: " + std::string(sbagliata) + "\n" + aiuto.uscita) << sbagliata;
    EXPECT_NE(Log().find("Argomento sconosciuto: " + std::string(sbagliata)), std::string::npos);
    EXPECT_EQ(Log().find("Inizio ricerca aggiornamenti"), std::string::npos) << "refused before any run";
  }
}

// A settings file damaged by hand or by the disk, in cron's bare environment: [GEN] RAvaduvad can
// no longer be read while the registry's WKD names the work folder, which holds the database. The
// run stops before anything is downloaded, with status 1 and a standard error that names the
// settings file and its line; nothing is written (the settings, the registry, no new database in
// the program folder). Mended by hand, the next run goes on in the work folder.
TEST_F(CorseAutomatiche, UnFileDiImpostazioniDanneggiatoFermaLaCorsaENeNominaLaRiga) {
  const std::string fonti = base_ + "/fonti", archivio = servizio_->radice + "/eod/20240102A.zip";
  ScriviTutto(fonti + "/20240102A.STT", "x\r\n");
  std::string casuale;
  for (int i = 0; i < 300; ++i) casuale += static_cast<char>((i * 53 + 7) % 256);
  struct Caso {
    const char* cosa;
    std::function<std::string(const std::string&)> danneggia;  // the settings' bytes made from the good ones
    std::string riga;
  } casi[] = {
      {"a section line that lost its ]",
       [](const std::string& t) { return "[GEN" + t.substr(5); }, ", riga 1 non leggibile: \"[GEN\""},
      {"random bytes", [&](const std::string&) { return casuale; }, ", riga 1 non leggibile: \""},
  };
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.cosa);
    NuovaCartella();
    CreaFixtureMS(cartella_ + "/dati", "cartella AZIONI\ntitolo T1\nbarra 20240102 1 1 1 1 1\n");
    fs::remove_all(base_ + "/home");
    // A run that works leaves WKD naming the work folder.
    const Corsa prima = Esegui({"-agg"});
    ASSERT_EQ(prima.esito, 0) << prima.errori;
    // Something new on the service, which the damaged run must not fetch.
    ASSERT_TRUE(Comprimi(fonti, {"20240102A.STT"}, kCodice, archivio));
    const std::string registro = base_ + "/home/.config/QRVA/registry";
    ASSERT_NE(DaWindows1252(LeggiTutto(registro)).find(cartella_ + "/dati"), std::string::npos);
    const std::string ini = cartella_ + "/" + nome_ + ".ini";
    const std::string buono = LeggiTutto(ini);
    ASSERT_EQ(buono.rfind("[GEN]\r\n", 0), 0u);
    const std::string danneggiato = caso.danneggia(buono);
    ScriviTutto(ini, danneggiato);
    const std::string chiavi = LeggiTutto(registro);
    const size_t inizio = Log().size();
    const Corsa c = Esegui({"-agg"});
    EXPECT_EQ(c.esito, 1);
    EXPECT_EQ(c.uscita, "");
    EXPECT_EQ(c.errori.rfind(Intestazione(), 0), 0u) << c.errori;
    EXPECT_NE(c.errori.find(ini + caso.riga), std::string::npos) << c.errori;
    EXPECT_NE(c.errori.find("cartella di lavoro registrata: " + cartella_ + "/dati"), std::string::npos) << c.errori;
    const std::string log = Log().substr(inizio);
    EXPECT_NE(log.find("Impostazioni danneggiate: " + ini), std::string::npos) << log;
    EXPECT_EQ(log.find("Download Modulo"), std::string::npos) << log;
    EXPECT_EQ(LeggiTutto(ini), danneggiato);
    EXPECT_EQ(LeggiTutto(registro), chiavi);
    for (const auto& e : fs::directory_iterator(cartella_)) {
      EXPECT_FALSE(e.is_directory() && e.path().filename() != "dati") << e.path();
      EXPECT_EQ(e.path().filename().string().rfind("20240102A", 0), std::string::npos) << e.path();
    }
    // Mended by hand, the run goes on in the work folder.
    ScriviTutto(ini, buono);
    const Corsa dopo = Esegui({"-agg"});
    EXPECT_EQ(dopo.errori.find("Impostazioni danneggiate"), std::string::npos) << dopo.errori;
    EXPECT_NE(Log().find("Cartella di lavoro: " + cartella_ + "/dati"), std::string::npos);
    EXPECT_NE(Log().find("20240102A"), std::string::npos);
    fs::remove(archivio);
  }
}

// The help, and the refusal of an unknown option with the usage after it, are in the language of
// the settings, as every other failure line; the log keeps its own words, and the help writes none.
TEST_F(CorseAutomatiche, AiutoERifiutoDiUnArgomentoNellaLinguaImpostata) {
  const struct {
    int lingua;
    const char* rifiuto;
    const char* uso;
    const char* log;
  } casi[] = {
      {1, "Argomento sconosciuto: -aggg\n", "Uso: @ [-agg | -setup | -confermachiave] [-exe=<programma>]\n", "Il log: "},
      {2, "Unknown argument: -aggg\n", "Usage: @ [-agg | -setup | -confermachiave] [-exe=<program>]\n", "The log: "},
      {4, "Argument inconnu: -aggg\n", "Usage: @ [-agg | -setup | -confermachiave] [-exe=<programme>]\n", "Le journal: "},
      {3, "Argomento sconosciuto: -aggg\n", "Uso: @ [-agg | -setup | -confermachiave] [-exe=<programma>]\n", "Il log: "},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE("Lingua=" + std::to_string(c.lingua));
    lingua_ = c.lingua;
    NuovaCartella();
    std::string uso = c.uso;
    uso.replace(uso.find('@'), 1, nome_);
    const Corsa aiuto = Esegui({"--help"});
    EXPECT_EQ(aiuto.esito, 0);
    EXPECT_EQ(aiuto.uscita.rfind(uso, 0), 0u) << aiuto.uscita;
    EXPECT_EQ(aiuto.errori, "");
    EXPECT_FALSE(fs::exists(cartella_ + "/" + nome_ + ".log"));
    const Corsa r = Esegui({"-agg", "-aggg"});
    EXPECT_EQ(r.esito, 1);
    EXPECT_EQ(r.uscita, "");
    EXPECT_EQ(r.errori, c.rifiuto + aiuto.uscita);
    EXPECT_NE(r.errori.find(std::string(c.log) + cartella_ + "/" + nome_ + ".log\n"), std::string::npos) << r.errori;
    for (const char* opzione : {"-agg", "-setup", "-exe=", "--help, -h, -?"})
      EXPECT_NE(r.errori.find(std::string("  ") + opzione), std::string::npos) << opzione;
    EXPECT_NE(Log().find("Argomento sconosciuto: -aggg"), std::string::npos);
  }
  lingua_ = 0;
}
