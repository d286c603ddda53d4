// What surrounds a scheduled run, as a subscriber's machine meets it in cron's bare environment
// (HOME and PATH only, the root as current folder): a work folder whose disk is not mounted (an
// empty folder in its place, also after a run cut short, or a real disk of its own unmounted), a
// work folder moved away or named with blanks or quotes around it, a group folder whose own disk
// is not mounted, settings whose end a power cut turned to zeros or that name a folder with bytes
// that are not text, settings that are gone or a link to nothing, the section line of the module
// keys that lost its "]" or the section deleted. A program folder that has applied days meets each of them when the
// service has a new day: the run ends by itself with status 1, says on standard error what is
// wrong and what to do, asks for no archive, changes no store, makes nothing where the work folder
// should be and no database anywhere. Once the fault is undone, the next run ends 0 and the stores
// are byte for byte those of a run that met no fault.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ProvaTransazione.h"
#include "platform/Codifica.h"
#include "tests/support/ProgrammaAutomatico.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"

namespace fs = std::filesystem;

namespace {

// The securities of the days: those the commands of a day need.
constexpr size_t kTitoli = 11;

// The key of the archives of day g of the scenario: recent days (the fourth day before today,
// then the next ones), so that a module without a key, which starts five days back, takes them.
std::string ChiaveDelGiorno(int g) {
  const std::time_t t = std::time(nullptr) + (g - 4) * 86400;
  std::tm d{};
  localtime_r(&t, &d);
  char b[16];
  std::strftime(b, sizeof b, "%Y%m%d", &d);
  return std::string(b) + "A";
}

int Sistema(const std::string& comando) {
  const int s = std::system((comando + " >/dev/null 2>&1").c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

class Dintorni : public ProvaTransazione {
 protected:
  Dintorni() : ProvaTransazione("dintorni-", 'N') {}

  // Day g on the service: its text update file in the archive of the end-of-day module, its
  // binary file in that of the intraday one, both named by the day's key.
  void Pubblica(int g) {
    const std::string fonti = base_ + "/fonti", k = ChiaveDelGiorno(g);
    fs::create_directories(fonti);
    ScriviTutto(fonti + "/" + k + ".STT",
                CodificaFileAggiornamento(g == 0 ? Giorno0(kTitoli) : GiornoConComandi(g, kTitoli)));
    ScriviTutto(fonti + "/" + k + ".HEX", Binario(RigheHEX(g, true, 4, 5)));
    ASSERT_TRUE(Comprimi(fonti, {k + ".STT"}, kCodice, servizio_->radice + "/eod/" + k + ".zip"));
    ASSERT_TRUE(Comprimi(fonti, {k + ".HEX"}, kCodice, servizio_->radice + "/int/" + k + ".zip"));
  }

  // "<c>/<program> -agg" as cron starts it: HOME the folder's "home" (its registry file below
  // it), PATH /usr/bin:/bin and nothing else, the root as current folder, standard error into
  // Errori(c). The exit status, -1 when it had to be killed after the time limit.
  int Cron(const std::string& c) const {
    const std::string eseguibile = c + "/" + nome_, errori = c + ".errori.txt";
    const std::string home = "HOME=" + c + "/home", path = "PATH=/usr/bin:/bin";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir("/") != 0) _exit(126);
      ::dup2(::open("/dev/null", O_WRONLY), 1);
      ::dup2(::open(errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      char* argv[] = {const_cast<char*>(nome_.c_str()), const_cast<char*>("-agg"), nullptr};
      char* envp[] = {const_cast<char*>(home.c_str()), const_cast<char*>(path.c_str()), nullptr};
      ::execve(eseguibile.c_str(), argv, envp);
      _exit(127);
    }
    return AttendiProgramma(pid, 200);
  }

  std::string Intestazione(const std::string& c) const {
    return nome_ + ": esecuzione non riuscita (dettagli in " + c + "/" + nome_ + ".log):\n";
  }

  // A program folder that has applied the first two days, the third one waiting on the service;
  // and the stores of a run of a copy that met no fault.
  void Prepara() {
    const std::string c = Cartella("base", false, {}, kChiave, ChiaveDelGiorno(-2));
    // Not the user's first run: no first-install histories are offered.
    ScriviTutto(c + "/home/.config/QRVA/registry", "[HKEY_CURRENT_USER\\SOFTWARE\\QRVA]\r\nPRIMA=REG_SZ:OK\r\n");
    ASSERT_NO_FATAL_FAILURE(Pubblica(0));
    ASSERT_NO_FATAL_FAILURE(Pubblica(1));
    ASSERT_EQ(Cron(c), 0) << Errori(c) << Log(c);
    ASSERT_EQ(Errori(c).find(nome_ + ": esecuzione non riuscita"), std::string::npos) << Errori(c);
    ASSERT_TRUE(fs::exists(c + "/dati/AZIONI"));
    ASSERT_NO_FATAL_FAILURE(Pubblica(2));
    const std::string rif = Copia(c, "riferimento");
    ASSERT_EQ(Cron(rif), 0) << Errori(rif) << Log(rif);
    atteso_ = Stores(rif);
    ASSERT_NE(atteso_.at("Split.spl"), "");
    ASSERT_NE(atteso_.at("Manutenzioni.txt"), "");
    ASSERT_NE(atteso_.at("[MODULI]").find("eod=" + ChiaveDelGiorno(2)), std::string::npos) << atteso_.at("[MODULI]");
    base_c_ = c;
  }

  // What a faulted run may not change: every path below the program folder and the bytes of every
  // file but the log (and the program's own, which nothing writes).
  std::map<std::string, std::string> Fotografia(const std::string& c) const {
    std::map<std::string, std::string> f = Albero(c);
    f[nome_ + ".log"].clear();
    f[nome_].clear();
    return f;
  }

  size_t Archivi() const {
    size_t n = 0;
    for (const std::string& r : servizio_->Richieste()) n += r.find(".zip") != std::string::npos;
    return n;
  }

  std::string base_c_;
  std::map<std::string, std::string> atteso_;
};

// Zeros from the end of the value of RAvaduvad to the end of the file, as a power cut leaves the
// tail of a file whose last write did not reach the disk.
std::string CodaAZeri(const std::string& ini) {
  const size_t v = ini.find("RAvaduvad=");
  const size_t fine = ini.find("\r\n", v);
  return ini.substr(0, fine) + std::string(ini.size() - fine, '\0');
}

// The paths made, gone or changed from a to b, one a line (a small file's bytes before and after);
// empty when none.
std::string Differenze(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string d;
  for (const auto& [n, v] : a) {
    const auto it = b.find(n);
    if (it == b.end()) d += "gone: " + n + "\n";
    else if (it->second != v)
      d += "changed: " + n +
           (v.size() + it->second.size() < 4000 ? " from \"" + v + "\" to \"" + it->second + "\"" : "") + "\n";
  }
  for (const auto& [n, v] : b)
    if (!a.contains(n)) d += "made: " + n + "\n";
  return d;
}

// The disk of the file mounted at the folder through a loop device that its unmount frees. Other
// tests may hold every loop device for a while: tried again for up to a minute.
bool Monta(const std::string& immagine, const std::string& punto) {
  for (int i = 0; i < 600; ++i) {
    if (Sistema("mount -o loop '" + immagine + "' '" + punto + "'") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The folder moved away and an empty one in its place, as a mount point whose disk is not mounted.
void VuotaAlPosto(const std::string& cartella, const std::string& via) {
  fs::rename(cartella, via);
  fs::create_directory(cartella);
}

// The folder back in its place, with whatever a faulted run may have made there gone.
void RimettiAlPosto(const std::string& cartella, const std::string& via) {
  fs::remove_all(cartella);
  fs::rename(via, cartella);
}

std::string SostituisciRiga(const std::string& ini, const std::string& da, const std::string& a) {
  std::string t = ini;
  const size_t p = t.find(da);
  if (p != std::string::npos) t.replace(p, da.size(), a);
  return t;
}

}  // namespace

TEST_F(Dintorni, UnaCorsaCheNonTrovaIlSuoDatabaseSiFermaEDopoRiprendeComeSeNienteFosse) {
  ASSERT_NO_FATAL_FAILURE(Prepara());
  const bool radice = ::geteuid() == 0 && Sistema("command -v mkfs.ext4") == 0;
  struct Caso {
    const char* cosa;
    std::function<void(const std::string& c)> guasta, ripara;
    std::vector<std::string> detto;  // what the one line of the cause holds
    bool disco = false;              // a real disk of its own: the super-user only
  };
  std::string ini;  // the case's good settings, kept to undo the fault
  auto Impostazioni = [&](const std::string& c) { return c + "/" + nome_ + ".ini"; };
  auto Riscrivi = [&](std::function<std::string(const std::string&)> come) {
    return [&, come](const std::string& c) {
      ini = LeggiTutto(Impostazioni(c));
      ScriviTutto(Impostazioni(c), come(ini));
    };
  };
  auto Rimetti = [&](const std::string& c) {
    fs::remove(Impostazioni(c));
    ScriviTutto(Impostazioni(c), ini);
  };
  const std::string chiavi = "eod=" + ChiaveDelGiorno(1) + ", int=" + ChiaveDelGiorno(1);
  const std::string montato = "): il suo disco è montato? Montarlo (o rimettere il database al suo posto) e riavviare: "
                              "nulla è stato scaricato né cambiato; se invece è stato tolto di proposito, togliere ";
  const std::string assente = "\"): è su un disco esterno o di rete non montato? Montarlo; altrimenti correggere [GEN] "
                              "RAvaduvad in " + nome_ + ".ini (la cartella esatta, senza spazi né virgolette attorno), "
                              "e riavviare: nulla è stato scaricato né cambiato.";
  const std::string nonTesto = "- " + nome_ + ".ini contiene byte che non sono testo: è danneggiato (per esempio da "
                               "un'interruzione di corrente mentre si scriveva) (";
  const std::string chiaviPerse = "- " + nome_ + ".ini non dà più la chiave di un modulo ([MODULI]), e il suo "
                                  "database c'è (";
  const std::string senzaImpostazioni = "- " + nome_ + ".ini non c'è più, e la cartella di lavoro che questo "
                                        "programma aggiorna contiene un database (";
  std::string immagine = base_ + "/disco.img";
  Caso casi[] = {
      {"an empty folder in place of the work folder",
       [](const std::string& c) { VuotaAlPosto(c + "/dati", c + "/dati.fuori"); },
       [](const std::string& c) { RimettiAlPosto(c + "/dati", c + "/dati.fuori"); },
       {"- la cartella di lavoro non contiene più il database che questo programma aggiorna (@/dati" + montato}},
      {"an empty folder in place of the work folder, a run cut short waiting to be undone",
       [&](const std::string& c) {
         // A run killed halfway through applying the new day (a power cut), then the disk not
         // mounted at the next start: the journal of the file cut short waits.
         const long long n = Momenti(c);
         ASSERT_GT(n, 4);
         Esegui(c, n / 2);
         ASSERT_TRUE(fs::exists(c + "/" + nome_ + ".giornale"));
         VuotaAlPosto(c + "/dati", c + "/dati.fuori");
       },
       [](const std::string& c) { RimettiAlPosto(c + "/dati", c + "/dati.fuori"); },
       {"- la cartella di lavoro non contiene più il database che questo programma aggiorna (@/dati" + montato}},
      {"the work folder on a disk of its own, not mounted",
       [&](const std::string& c) {
         // The database moved onto the disk, mounted in the work folder's place; then unplugged.
         fs::rename(c + "/dati", c + "/dati.copia");
         fs::create_directory(c + "/dati");
         ASSERT_EQ(Sistema("truncate -s 64M '" + immagine + "' && mkfs.ext4 -q -F '" + immagine + "'"), 0);
         ASSERT_TRUE(Monta(immagine, c + "/dati"));
         fs::remove(c + "/dati/lost+found");
         ASSERT_EQ(Sistema("cp -a '" + c + "/dati.copia/.' '" + c + "/dati/'"), 0);
         ASSERT_EQ(Sistema("umount '" + c + "/dati'"), 0);
       },
       [&](const std::string& c) { ASSERT_TRUE(Monta(immagine, c + "/dati")); },
       {"- la cartella di lavoro non contiene più il database che questo programma aggiorna (@/dati" + montato},
       true},
      {"a group folder on a disk of its own, not mounted",
       [](const std::string& c) { VuotaAlPosto(c + "/dati/AZIONI", c + "/AZIONI.fuori"); },
       [](const std::string& c) { RimettiAlPosto(c + "/dati/AZIONI", c + "/AZIONI.fuori"); },
       {"- la cartella di lavoro non contiene più il database che questo programma aggiorna (@/dati/AZIONI" + montato}},
      {"the work folder moved away", [](const std::string& c) { fs::rename(c + "/dati", c + "/dati.fuori"); },
       [](const std::string& c) { RimettiAlPosto(c + "/dati", c + "/dati.fuori"); },
       {"- la cartella di lavoro non esiste (\"@/dati" + assente}},
      {"blanks around the =",
       Riscrivi([](const std::string& t) { return SostituisciRiga(t, "RAvaduvad=", "RAvaduvad = "); }), Rimetti,
       {"- la cartella di lavoro non esiste (\" @/dati" + assente}},
      {"the folder between quotes",
       Riscrivi([](const std::string& t) {
         const size_t v = t.find("RAvaduvad=") + 10, fine = t.find("\r\n", v);
         return t.substr(0, v) + "\"" + t.substr(v, fine - v) + "\"" + t.substr(fine);
       }),
       Rimetti, {"- la cartella di lavoro non esiste (\"\"@/dati\"" + assente}},
      {"a blank after the folder",
       Riscrivi([](const std::string& t) { return SostituisciRiga(t, "/dati\r\n", "/dati \r\n"); }), Rimetti,
       {"- la cartella di lavoro non esiste (\"@/dati " + assente}},
      {"the settings' tail zeroed from the end of RAvaduvad's value", Riscrivi(CodaAZeri), Rimetti,
       {nonTesto + "@/" + nome_ + ".ini, riga 2 non leggibile: \"RAvaduvad=@/dati??",
        "; cartella di lavoro registrata: @/dati): correggere la riga indicata, o rimettere il file da una copia, e "
        "riavviare: nulla è stato scaricato né cambiato."}},
      {"a folder named with bytes that are not text",
       Riscrivi([](const std::string& t) {
         const size_t v = t.find("RAvaduvad=") + 10, fine = t.find("\r\n", v);
         return t.substr(0, v) + std::string("\xff\xfe\0bad", 6) + t.substr(fine);
       }),
       Rimetti, {nonTesto + "@/" + nome_ + ".ini, riga 2 non leggibile: \"RAvaduvad=ÿþ?bad\""}},
      {"the settings file removed",
       [&](const std::string& c) {
         ini = LeggiTutto(Impostazioni(c));
         fs::remove(Impostazioni(c));
       },
       Rimetti,
       {senzaImpostazioni + "@/" + nome_ + ".ini; cartella di lavoro registrata: @/dati; ultime chiavi registrate: " +
            chiavi + "): rimettere il file da una copia",
        "per iniziare invece un nuovo database, scriverlo con le sole righe [GEN] e RAvaduvad=<una cartella vuota>."}},
      {"the settings file removed, the program folder not yet remembering its database",
       [&](const std::string& c) {
         // A program folder a version before this one updated: the registry's WKD alone names it.
         ini = LeggiTutto(Impostazioni(c));
         fs::remove(Impostazioni(c));
         fs::remove(c + "/DatabaseAggiornato.txt");
       },
       Rimetti, {senzaImpostazioni + "@/" + nome_ + ".ini; cartella di lavoro registrata: @/dati): rimettere"}},
      {"the settings file a link to nothing",
       [&](const std::string& c) {
         ini = LeggiTutto(Impostazioni(c));
         fs::remove(Impostazioni(c));
         fs::create_symlink(c + "/disco-non-montato/" + nome_ + ".ini", Impostazioni(c));
       },
       Rimetti, {senzaImpostazioni + "@/" + nome_ + ".ini; cartella di lavoro registrata: @/dati"}},
      {"[MODULI] without its ]",
       Riscrivi([](const std::string& t) { return SostituisciRiga(t, "[MODULI]", "[MODULI"); }),
       Rimetti,
       {chiaviPerse + "@/" + nome_ + ".ini, riga ",
        " non leggibile: \"[MODULI\"; [MODULI] eod, int non si leggono; ultime chiavi registrate: " + chiavi +
            "): correggere la riga indicata, o rimettere nella sezione [MODULI] la chiave di ogni modulo nominato"}},
      {"the section [MODULI] deleted",
       Riscrivi([](const std::string& t) {
         const size_t a = t.find("[MODULI]\r\n"), b = t.find("\r\n[", a + 1);
         return t.substr(0, a) + (b == std::string::npos ? "" : t.substr(b + 2));
       }),
       Rimetti,
       {chiaviPerse + "@/" + nome_ + ".ini: [MODULI] eod, int non si leggono; ultime chiavi registrate: " + chiavi +
        ")"}},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.cosa);
    if (caso.disco && !radice) continue;
    const std::string c = Copia(base_c_, "caso" + std::to_string(++n));
    // A disk of the case is unmounted whatever the case meets.
    struct Smonta {
      std::string punto;
      ~Smonta() {
        if (!punto.empty()) Sistema("umount '" + punto + "'");
      }
    } smonta{caso.disco ? c + "/dati" : ""};
    ASSERT_NO_FATAL_FAILURE(caso.guasta(c));
    const auto prima = Fotografia(c);
    const std::string storeprima = Stores(c).at("[MODULI]");
    const size_t archivi = Archivi(), log = Log(c).size();
    const int esito = Cron(c);
    EXPECT_EQ(esito, 1) << Log(c).substr(log);
    const std::string errori = Errori(c);
    const bool intestata = errori.rfind(Intestazione(c), 0) == 0;
    EXPECT_TRUE(intestata) << errori;
    const std::string riga = intestata ? errori.substr(Intestazione(c).size()) : errori;
    EXPECT_EQ(std::count(riga.begin(), riga.end(), '\n'), 1) << riga;
    for (std::string atteso : caso.detto) {
      for (size_t p; (p = atteso.find('@')) != std::string::npos;) atteso.replace(p, 1, c);
      EXPECT_NE(riga.find(atteso), std::string::npos) << "expected: " << atteso << "\nstandard error: " << riga;
    }
    // Nothing asked of the service, nothing changed or made in the program folder or in the work
    // folder's place, the module keys where they were.
    EXPECT_EQ(Archivi(), archivi);
    const std::string questo = DaWindows1252(Log(c).substr(log));
    EXPECT_EQ(questo.find("Download Modulo"), std::string::npos) << questo;
    EXPECT_EQ(Differenze(prima, Fotografia(c)), "");
    EXPECT_EQ(Stores(c).at("[MODULI]"), storeprima);
    // Undone, the next run goes on as one that met no fault.
    ASSERT_NO_FATAL_FAILURE(caso.ripara(c));
    EXPECT_EQ(Cron(c), 0) << Errori(c) << Log(c);
    EXPECT_EQ(Errori(c).find(nome_ + ": esecuzione non riuscita"), std::string::npos) << Errori(c);
    EXPECT_EQ(Differenze(atteso_, Stores(c)), "");
  }
}

// The starts that must go on as ever: a first install on an account whose registry names another
// program folder's database, a new database started as a refused run told (the settings written
// again naming an empty folder; the database taken away on purpose, then what the program folder
// remembers removed), and a new work folder named in the settings, then the old one again. Each
// run ends 0, the new database grows where it is named, and the database it did not name is left
// as it was. Settings written again naming a folder that holds the database below it, without the
// module keys, stop as keys lost do.
TEST_F(Dintorni, UnNuovoInizioVolutoOUnaPrimaInstallazioneVannoComeSempre) {
  ASSERT_NO_FATAL_FAILURE(Prepara());
  const auto Ini = [&](const std::string& c) { return c + "/" + nome_ + ".ini"; };
  const auto Riuscita = [&](const std::string& c) {
    EXPECT_EQ(Cron(c), 0) << Errori(c) << Log(c);
    EXPECT_EQ(Errori(c).find(nome_ + ": esecuzione non riuscita"), std::string::npos) << Errori(c);
  };
  const auto Rifiutata = [&](const std::string& c) {
    EXPECT_EQ(Cron(c), 1) << Log(c);
    EXPECT_EQ(Errori(c).rfind(Intestazione(c), 0), 0u) << Errori(c);
  };
  // A database: the group folder of the days' securities, with what it holds.
  const auto ConDatabase = [](const std::string& d) {
    return fs::is_directory(d + "/AZIONI") && !fs::is_empty(d + "/AZIONI");
  };
  // The end-of-day database of the run that met no fault.
  std::map<std::string, std::string> dati;
  for (const auto& [n, b] : atteso_)
    if (n.rfind("dati/", 0) == 0) dati[n.substr(5)] = b;
  struct Caso {
    const char* cosa;
    std::function<void(const std::string& c)> corse;  // the runs and their checks, on a copy of the folder
  } casi[] = {
      {"a first install, the account's registry naming another database",
       [&](const std::string& c) {
         // What the installer leaves: the program and its installation values, no settings.
         for (const char* n : {"DatabaseAggiornato.txt", "Manutenzioni.txt", "Split.spl"}) fs::remove(c + "/" + n);
         fs::remove(Ini(c));
         fs::remove(c + "/" + nome_ + ".log");
         fs::remove_all(c + "/dati");
         fs::remove_all(c + "/config");
         // The registry the account's other program folder wrote, WKD naming its database.
         ScriviTutto(c + "/home/.config/QRVA/registry", LeggiTutto(base_c_ + "/home/.config/QRVA/registry"));
         const auto altro = Albero(base_c_ + "/dati");
         Riuscita(c);
         EXPECT_TRUE(ConDatabase(c));
         EXPECT_EQ(Differenze(altro, Albero(base_c_ + "/dati")), "");
       }},
      {"the settings gone, a new database started in an empty folder as told",
       [&](const std::string& c) {
         const auto prima = Albero(c + "/dati");
         fs::remove(Ini(c));
         Rifiutata(c);
         EXPECT_NE(Errori(c).find("RAvaduvad=<una cartella vuota>"), std::string::npos) << Errori(c);
         fs::create_directory(c + "/nuovo");
         ScriviTutto(Ini(c), "[GEN]\r\nRAvaduvad=" + c + "/nuovo\r\n");
         Riuscita(c);
         EXPECT_TRUE(ConDatabase(c + "/nuovo"));
         EXPECT_EQ(Differenze(prima, Albero(c + "/dati")), "");
       }},
      {"the settings gone, then written naming the program folder that holds the database below it",
       [&](const std::string& c) {
         // Without the module keys the database below would take the last five days again.
         const auto prima = Albero(c + "/dati");
         fs::remove(Ini(c));
         Rifiutata(c);
         ScriviTutto(Ini(c), "[GEN]\r\nRAvaduvad=" + c + "\r\n");
         Rifiutata(c);
         EXPECT_NE(Errori(c).find("non dà più la chiave di un modulo"), std::string::npos) << Errori(c);
         EXPECT_EQ(Differenze(prima, Albero(c + "/dati")), "");
       }},
      {"the database taken away on purpose, then the program folder's memory of it",
       [&](const std::string& c) {
         fs::remove_all(c + "/dati");
         fs::create_directory(c + "/dati");
         Rifiutata(c);
         EXPECT_NE(Errori(c).find(c + "/DatabaseAggiornato.txt"), std::string::npos) << Errori(c);
         fs::remove(c + "/DatabaseAggiornato.txt");
         // The module keys too, so that the new database takes the last five days.
         ScriviTutto(Ini(c), SostituisciRiga(LeggiTutto(Ini(c)), "[MODULI]", "[ALTRO]"));
         Riuscita(c);
         EXPECT_TRUE(ConDatabase(c + "/dati"));
       }},
      {"a new work folder named in the settings, then the old one again",
       [&](const std::string& c) {
         fs::create_directory(c + "/nuova");
         const auto prima = Albero(c + "/dati");
         // Without the module keys, so that the new database takes the last five days.
         const std::string buono = LeggiTutto(Ini(c));
         const std::string nuova = SostituisciRiga(buono, "RAvaduvad=" + c + "/dati", "RAvaduvad=" + c + "/nuova");
         ScriviTutto(Ini(c), SostituisciRiga(nuova, "[MODULI]", "[ALTRO]"));
         Riuscita(c);
         EXPECT_TRUE(ConDatabase(c + "/nuova"));
         EXPECT_EQ(Differenze(prima, Albero(c + "/dati")), "");
         // Back to the old one, which takes the day it missed as a run that met no fault.
         ScriviTutto(Ini(c), buono);
         Riuscita(c);
         EXPECT_EQ(Differenze(dati, Albero(c + "/dati")), "");
       }},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.cosa);
    caso.corse(Copia(base_c_, "nuovo" + std::to_string(++n)));
  }
}
