// History downloads, first-install and pending, against a fake of the data service that records
// its state: files below the base URL, the account's pending list, puts, kills and mails.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/mRegistro.h"
#include "tests/support/Supporto.h"
#include "update/mPrimoStorico.h"
#include "update/TrasportoStorici.h"
#include "update/mStorici.h"

namespace fs = std::filesystem;

namespace {

// Every full URL the code under test builds starts with this base, because SetUp stores it as
// HTTPUrlBase; the fake cuts exactly kBase.size() characters off each URL to find its key in file.
const std::string kBase = "http://127.0.0.1:9/";

class ServizioFinto : public ITrasportoStorici {
 public:
  bool HTTPGetValidUrl() override { return true; }
  bool HTTPEsisteFile(const std::string& r) override { return file.count(r) > 0; }
  std::string HTTPRead(const std::string& u) override {
    auto it = file.find(u.substr(kBase.size()));
    return it == file.end() ? "" : it->second;
  }
  // A missing file reports size 0, the neutral value of the interface.
  int32_t HTTPFileSize(const std::string& r) override {
    auto it = file.find(r);
    return it == file.end() ? 0 : static_cast<int32_t>(it->second.size());
  }
  // Each attempt is recorded before anything else, cancelled ones too. Hitting annullaSu clears
  // ProcessoInCorso, as a user's cancel would, and writes nothing. Otherwise it writes the stored
  // content and succeeds only when its length equals the size asked for.
  bool HTTPCopyToFile(const std::string& u, const std::string& p, int32_t d) override {
    scaricati.push_back(u.substr(kBase.size()));
    if (annullaSu == scaricati.back()) {
      Stato().ProcessoInCorso = false;
      return false;
    }
    std::string contenuto = HTTPRead(u);
    ScriviTutto(p, contenuto);
    return static_cast<int32_t>(contenuto.size()) == d;
  }
  // Stores subject and body as "subject|body", so a test can match the subject's beginning and
  // search the body.
  bool HTTPInviaMail(const std::string& o, std::string& c, const std::string& d) override {
    mail.push_back(o + "|" + c);
    return true;
  }
  // The account code and base are ignored. An inactive script answers with empty text; otherwise
  // "OK" comes alone or followed by the list, e.g. elenco "ABCFREE\r\n" gives "OK\r\nABCFREE\r\n".
  std::string HTTPStoricoGet(const std::string&, const std::string&) override {
    if (!attivo) return "";
    std::string risposta = elenco.empty() ? "OK" : "OK\r\n" + elenco;
    if (soloLF)
      for (size_t p; (p = risposta.find("\r\n")) != std::string::npos;) risposta.erase(p, 1);
    return risposta;
  }
  // Killing empties the list, so a test sees "" afterwards, and counts how many times the list was
  // cleared.
  bool HTTPStoricoKill(const std::string&, const std::string&) override {
    elenco.clear();
    ++uccisioni;
    return true;
  }
  // A put replaces the list whole, and each put is kept in order in messi.
  bool HTTPStoricoPut(const std::string&, const std::string& nomi) override {
    elenco = nomi;
    messi.push_back(nomi);
    return true;
  }

  std::map<std::string, std::string> file;
  bool attivo = true;  // the script answers
  bool soloLF = false; // its lines end with a lone LF
  std::string elenco;  // pending names, each followed by CR LF
  // The key (path below the base) of the download during which the user cancels.
  std::string annullaSu;
  std::vector<std::string> scaricati, mail, messi;
  int uccisioni = 0;
};

// Answers every question with risposta and keeps each question's title, so a test can count how
// often the user was asked.
class DomandeFinte : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string&) override {
    domande.push_back(titolo);
    return risposta;
  }
  void Messaggio(const std::string&, const std::string&, IconaMessaggio) override {}
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool risposta = true;
  std::vector<std::string> domande;
};

// Each test starts as a first install of the account AB12345, with the work folder "lavoro"
// already made and both fakes installed. AB12345 is also Archivio's default password.
class StoriciProva : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().CodiceUtente = "AB12345";
    Stato().HTTPUrlBase = kBase;
    Stato().TCartella = P("lavoro");
    Stato().PrimaInstallazione = true;
    fs::create_directories(P("lavoro"));
    ImpostaTrasportoStorici(&servizio);
    ImpostaDomande(&domande);
  }
  // Passing nullptr puts the program's HTTP transport back, so no later test talks to this
  // fixture's destroyed fake.
  void TearDown() override {
    ImpostaTrasportoStorici(nullptr);
    CartellaProva::TearDown();
  }
  // A history archive holding folder/MASTER with the given text, zipped with the password.
  std::string Archivio(const std::string& cartella, const std::string& testo,
                       const std::string& password = "AB12345") {
    // The folder name joins module and text, so each distinct archive is built in a folder of its
    // own. Because zip runs from inside that folder, the entries are named relative to it, as
    // "ABC/" and "ABC/MASTER".
    std::string src = P("src-" + cartella + testo);
    ScriviTutto(src + "/" + cartella + "/MASTER", testo);
    std::string zip = src + ".zip";
    std::string comando = "cd '" + src + "' && zip -q -r -P '" + password + "' '" + zip + "' .";
    // EXPECT rather than ASSERT: when the zip tool fails the test goes on and reads whatever file
    // exists.
    EXPECT_EQ(std::system(comando.c_str()), 0);
    return LeggiTutto(zip);
  }
  // Publishes a history as its key file (.txt) and its archive (.zip). The default key ends in CR
  // LF, while Ini expects it stored without one.
  void Pubblica(const std::string& cartella, const std::string& nome, const std::string& modulo,
                const std::string& chiave = "20240105A\r\n") {
    servizio.file[cartella + nome + ".txt"] = chiave;
    servizio.file[cartella + nome + ".zip"] = Archivio(modulo, "nuovo " + nome);
  }
  // The key stored under [MODULI] for the module, under its lower-case code ("-" when none); the
  // log line tells the same key.
  std::string Ini(const std::string& modulo) {
    std::string chiave = modulo;
    // Lower-cases through unsigned char, so bytes above 127 do not reach tolower as negative
    // values; "ABC" becomes "abc".
    for (char& c : chiave) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string valore = LeggiValoreINI(Stato().NomeIni, "MODULI", chiave, "-");
    std::string dalLog = "-";
    std::string inizio = "Ultimo aggiornamento per modulo " + modulo + ": ";
    // The loop keeps overwriting, so the last matching log line is the one compared.
    for (const auto& r : RigheLog())
      if (r.rfind(inizio, 0) == 0) dalLog = r.substr(inizio.size());
    EXPECT_EQ(dalLog, valore) << modulo;
    // The key must be stored only under the lower-case code; looking it up under the upper-case
    // code must find nothing.
    EXPECT_EQ(LeggiValoreINI(Stato().NomeIni, "MODULI", modulo, "-"), "-") << "upper-case key " << modulo;
    return valore;
  }
  bool LogHa(const std::string& riga) {
    // Log lines are converted from Windows-1252 before comparing, so expected texts with "è" or
    // "°" written in this source match.
    for (const auto& r : RigheLog())
      if (DaWindows1252(r) == riga) return true;
    return false;
  }

  ServizioFinto servizio;
  DomandeFinte domande;
};

// The work folder is the program folder by default: a history is installed there as anywhere.
TEST_F(StoriciProva, UnoStoricoNellaCartellaDelProgramma) {
  // The work folder is the program folder itself, so old files there must not block the install.
  Stato().TCartella = cartella_;
  Stato().ElencoModuli = {"abc"};
  Pubblica("StoriciNew/", "ABCFREE", "ABC");
  EXPECT_TRUE(ScaricaStoriciHTTP()) << Log();
  EXPECT_EQ(LeggiTutto(P("ABC/MASTER")), "nuovo ABCFREE");
  EXPECT_EQ(Ini("ABC"), "20240105A");
  EXPECT_TRUE(StoriciPrimaOffertiA(cartella_));
}

TEST_F(StoriciProva, PrimaInstallazione) {
  struct Caso {
    const char* descrizione;
    std::vector<std::string> moduli;
    std::string eseguibile;
    bool risposta;
    bool atteso;
    std::string messaggio;  // the ERRORE line, empty when none
    bool offerti;           // the work folder's first-run marker is written
  };
  // Expected when every module's key was refused and nothing was downloaded.
  const std::string nessuno = "ERRORE: Non è stato scaricato alcuno storico...";
  // The marker is written once the histories were offered to the work folder: declined, or every
  // one there; not when nothing could be offered (no module) or one did not arrive, so that the
  // next run offers them again.
  for (const Caso& c : {Caso{"nessun modulo", {}, "Programma", true, true, "", false},
                        // The user's No is no error.
                        Caso{"rifiutato", {"abc"}, "Programma", false, false, "", true},
                        Caso{"uno senza storico", {"abc", "xyz"}, "Programma", true, true, "", true},
                        Caso{"foi", {"foi"}, "Programma", true, true, "", true},
                        Caso{"loader", {"abc"}, "VorbixLoader", true, true, "", true},
                        Caso{"chiave corta", {"kk8"}, "Programma", true, false, nessuno, false},
                        Caso{"chiave di lettere", {"kkl"}, "Programma", true, false, nessuno, false},
                        Caso{"uno su due", {"abc", "kk8"}, "Programma", true, false,
                             "ERRORE: Il download degli storici è avvenuto solo parzialmente", false}}) {
    SCOPED_TRACE(c.descrizione);
    // Each case starts clean: configuration, work folder and INI removed, and the log emptied. Old
    // VECCHIO files are seeded so the test can see whether a module folder was replaced whole.
    fs::remove_all(P("config"));
    fs::remove_all(P("lavoro"));
    fs::remove(P("Programma.ini"));
    ScriviTutto(P("Programma.log"), "");
    ScriviTutto(P("lavoro/ABC/VECCHIO"), "x");
    ScriviTutto(P("lavoro/FOISGR/VECCHIO"), "x");
    // Assigning into the same objects keeps valid the addresses SetUp registered as transport and
    // questions.
    servizio = ServizioFinto{};
    domande = DomandeFinte{};
    domande.risposta = c.risposta;
    Pubblica("StoriciNew/", "ABCFREE", "ABC");
    Pubblica("StoriciNew/", "ABCCOMP", "ABC");
    Pubblica("StoriciNew/", "FOIFREE", "FOISGR");
    // This key is one character shorter than the others.
    Pubblica("StoriciNew/", "KK8FREE", "KK8", "20240105\r\n");
    Pubblica("StoriciNew/", "KKLFREE", "KKL", "2024010AB");
    // With the loader executable the test expects ABCCOMP to be downloaded in place of ABCFREE.
    ImpostaNomeEseguibile(c.eseguibile);
    Stato().ElencoModuli = c.moduli;
    Stato().PrimaInstallazione = true;

    EXPECT_EQ(ScaricaStoriciHTTP(), c.atteso);
    EXPECT_EQ(StoriciPrimaOffertiA(P("lavoro")), c.offerti);
    EXPECT_FALSE(StoriciPrimaOffertiA(P("altra")));
    // One question is asked for the whole set, and none when there is no module.
    EXPECT_EQ(domande.domande.size(), c.moduli.empty() ? 0u : 1u);
    // The flag stays set only when nothing was offered or the user declined. For example, "foi"
    // clears it and "rifiutato" keeps it.
    EXPECT_EQ(Stato().PrimaInstallazione, c.moduli.empty() || !c.risposta);
    // Any "ERRORE: " line counts, so the cases with an empty message must log none at all.
    bool errore = Log().find("ERRORE: ") != std::string::npos;
    EXPECT_EQ(errore, !c.messaggio.empty());
    if (!c.messaggio.empty()) {
      EXPECT_TRUE(LogHa(c.messaggio));
    }
    std::string d(c.descrizione);
    if (d == "rifiutato") {
      EXPECT_TRUE(servizio.scaricati.empty());
      EXPECT_TRUE(LogHa("Storici di prima installazione non scaricati: risposto No a \"Download storici\""));
    }
    // In these three cases only ABC's archive can arrive: XYZ has nothing published and KK8's key
    // is refused. So exactly one download, one mail listing it, and no backup folder left behind
    // are expected.
    if (d == "uno senza storico" || d == "uno su due" || d == "loader") {
      std::string nome = d == "loader" ? "ABCCOMP" : "ABCFREE";
      EXPECT_EQ(servizio.scaricati, std::vector<std::string>{"StoriciNew/" + nome + ".zip"});
      EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), "nuovo " + nome);
      EXPECT_FALSE(fs::exists(P("lavoro/ABC/VECCHIO")));
      EXPECT_FALSE(fs::exists(P("lavoro/~ABC.old")));
      EXPECT_EQ(Ini("ABC"), "20240105A");
      ASSERT_EQ(servizio.mail.size(), 1u);
      EXPECT_EQ(servizio.mail[0].rfind("AB12345: download storici 1° installazione alle ore ", 0), 0u);
      EXPECT_NE(servizio.mail[0].find("|StoriciNew/" + nome + ".zip\r\n"), std::string::npos);
      EXPECT_FALSE(fs::exists(P(nome + ".zip")));
    }
    if (d == "uno senza storico") {
      EXPECT_TRUE(LogHa("Data Storico del modulo XYZ non trovata (FREE)"));
    }
    // Module code "foi" is expected to fill folder FOISGR while storing its key under FOI.
    if (d == "foi") {
      EXPECT_EQ(LeggiTutto(P("lavoro/FOISGR/MASTER")), "nuovo FOIFREE");
      EXPECT_FALSE(fs::exists(P("lavoro/FOISGR/VECCHIO")));
      EXPECT_EQ(Ini("FOI"), "20240105A");
    }
    if (d.rfind("chiave", 0) == 0) {
      EXPECT_TRUE(servizio.scaricati.empty());
      EXPECT_EQ(Ini("KK8"), "-");
      EXPECT_EQ(Ini("KKL"), "-");
      EXPECT_NE(Log().find("Chiave dello storico del modulo "), std::string::npos);
    }
  }
}

TEST_F(StoriciProva, EstrazioneFallitaLasciaLaCartellaDelModulo) {
  struct Caso {
    const char* descrizione;
    std::string archivio;
  };
  for (const Caso& c : {Caso{"password errata", Archivio("ABC", "nuovo", "ALTRA")},
                        Caso{"archivio rovinato", "PK\x03\x04 troncato"}}) {
    SCOPED_TRACE(c.descrizione);
    fs::remove_all(P("lavoro"));
    fs::remove(P("ABCFREE.old"));
    ScriviTutto(P("lavoro/ABC/MASTER"), "vecchio");
    ScriviTutto(P("lavoro/ABC/F1.DAT"), "dati");
    // A key with no line end at all is accepted too.
    servizio.file["StoriciNew/ABCFREE.txt"] = "20240105A";
    servizio.file["StoriciNew/ABCFREE.zip"] = c.archivio;
    Stato().ElencoModuli = {"abc"};
    // Failure must leave the module folder as it was, keep the key unset, and keep the downloaded
    // archive as ABCFREE.old.
    EXPECT_FALSE(ScaricaStoriciHTTP());
    EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), "vecchio");
    EXPECT_EQ(LeggiTutto(P("lavoro/ABC/F1.DAT")), "dati");
    EXPECT_FALSE(fs::exists(P("lavoro/~ABC.old")));
    EXPECT_TRUE(fs::exists(P("ABCFREE.old")));
    EXPECT_EQ(Ini("ABC"), "-");
    EXPECT_TRUE(LogHa("L'estrazione dello storico relativo al modulo ABC non è andata a buon fine"));
  }
}

TEST_F(StoriciProva, PulisciCartellaModuloTogliIndiciEBlocchi) {
  struct Caso {
    std::string nome;
    bool tolto;
  };
  // Expected rule: EMASTER in any case, and files starting with "~" and ending in .inx, .lck, .sec
  // or .usr in any case, go. A "~" name with another ending, the same endings without "~", and
  // other names stay.
  const std::vector<Caso> casi = {{"EMASTER", true}, {"emaster", true}, {"~dati.inx", true},
                                  {"~A.LCK", true},   {"~x.sec", true},  {"~utenti.USR", true},
                                  {"MASTER", false},  {"F1.DAT", false}, {"~A.DAT", false},
                                  {"A.INX", false},   {"XMASTER", false}};
  for (const auto& c : casi) {
    ScriviTutto(P("lavoro/ABC/" + c.nome), "x");
    // Every name also goes into a subfolder, to show the cleaning reaches below the top.
    ScriviTutto(P("lavoro/ABC/SUB/" + c.nome), "x");
  }
  ::chmod(P("lavoro/ABC/EMASTER").c_str(), 0444);
  PulisciCartellaModulo(P("lavoro/ABC"));
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(fs::exists(P("lavoro/ABC/" + c.nome)), !c.tolto);
    EXPECT_EQ(fs::exists(P("lavoro/ABC/SUB/" + c.nome)), !c.tolto);
  }
  // A missing folder must not raise; an uncaught exception would fail the test.
  PulisciCartellaModulo(P("lavoro/MANCA"));
}

TEST_F(StoriciProva, StoriciInAttesa) {
  struct Caso {
    const char* descrizione;
    std::string elenco;      // the service's pending list
    std::string annullaSu;   // the download during which the user cancels
    bool risposta;
    std::string elencoDopo;  // the service's list afterwards
    int uccisioni;
    std::vector<std::string> messi;
    std::string mail;        // beginning of the only mail, empty when none
  };
  for (const Caso& c : {
           // Nothing listed: nothing asked, installed, cleared or sent.
           Caso{"solo OK", "", "", true, "", 0, {}, ""},
           Caso{"solo OK con LF", "\r\n", "", true, "\r\n", 0, {}, ""},
           Caso{"righe con LF", "ABCFREE\r\nPERSONALE_1\r\n", "", true, "", 1, {},
                "AB12345: Storici downloaddati alle ore "},
           // A module outside the account's list is installed like any other.
           Caso{"modulo fuori elenco", "QQQFREE\r\n", "", true, "", 1, {}, "AB12345: Storici downloaddati alle ore "},
           Caso{"rinviato", "ABCFREE\r\n", "", false, "ABCFREE\r\n", 0, {}, ""},
           Caso{"riga vuota finale", "ABCFREE\r\nPERSONALE_1\r\n", "", true, "", 1, {},
                "AB12345: Storici downloaddati alle ore "},
           Caso{"il secondo fallisce", "ABC_PRIV\r\nZZZFREE\r\nPERSONALE_1\r\n", "", true, "ZZZFREE\r\n", 0,
                {"ZZZFREE\r\n"}, "AB12345: Storici downloaddati parzialmente (2 su 3)|Restano da scaricare:\r\nZZZFREE\r\n"},
           Caso{"annullato nel primo", "ABCFREE\r\nABC_PRIV\r\nPERSONALE_1\r\n", "StoriciNew/ABCFREE.zip", true,
                "ABCFREE\r\nABC_PRIV\r\nPERSONALE_1\r\n", 0, {}, ""},
           Caso{"annullato nel secondo", "ABCFREE\r\nABC_PRIV\r\nPERSONALE_1\r\n", "StoriciPersonal/ABC_PRIV.zip",
                true, "ABC_PRIV\r\nPERSONALE_1\r\n", 0, {"ABC_PRIV\r\nPERSONALE_1\r\n"},
                "AB12345: Storici downloaddati parzialmente (1 su 3)"},
           Caso{"nomi ostili", "ABCFREE\r\n../ABCFR\r\nXYZFREE\r\n", "", true, "../ABCFR\r\nXYZFREE\r\n", 0,
                {"../ABCFR\r\nXYZFREE\r\n"}, "AB12345: Storici downloaddati parzialmente (1 su 3)"}}) {
    SCOPED_TRACE(c.descrizione);
    fs::remove_all(P("lavoro"));
    fs::remove(P("Programma.ini"));
    ScriviTutto(P("lavoro/ABC/VECCHIO"), "x");
    ScriviTutto(P("lavoro/ABC/EMASTER"), "x");
    servizio = ServizioFinto{};
    servizio.elenco = c.elenco;
    servizio.annullaSu = c.annullaSu;
    std::string d(c.descrizione);
    // Cases whose description contains "LF" get the service's answer with lone LF line ends.
    servizio.soloLF = d.find("LF") != std::string::npos;
    domande = DomandeFinte{};
    domande.risposta = c.risposta;
    // QQQ is outside this list, and ZZZFREE and XYZFREE are never published, so they are the
    // histories that cannot be found.
    Stato().ElencoModuli = {"abc", "per", "zzz"};
    Stato().PrimaInstallazione = true;
    Pubblica("StoriciNew/", "ABCFREE", "ABC");
    Pubblica("StoriciPersonal/", "ABC_PRIV", "ABC");
    Pubblica("StoriciPersonal/", "PERSONALE_1", "PER");
    Pubblica("StoriciNew/", "QQQFREE", "QQQ");
    VSHTTP();
    // Only the two "solo OK" cases offer nothing. "OK\n\n" with no names counts as empty: no
    // question, and the list is left as it was.
    const bool vuoto = d.rfind("solo OK", 0) == 0;
    // Unlike the first-install path, the flag is cleared whenever a list was offered, even when
    // the user postpones ("rinviato").
    EXPECT_EQ(Stato().PrimaInstallazione, vuoto);
    EXPECT_EQ(domande.domande.size(), vuoto ? 0u : 1u);
    // After a partial run the list holds what is left and is put back once, instead of killed. For
    // example, "annullato nel secondo" keeps the cancelled history and the one after it.
    EXPECT_EQ(servizio.elenco, c.elencoDopo);
    EXPECT_EQ(servizio.uccisioni, c.uccisioni);
    EXPECT_EQ(servizio.messi, c.messi);
    if (c.mail.empty()) {
      EXPECT_TRUE(servizio.mail.empty());
    } else {
      ASSERT_EQ(servizio.mail.size(), 1u);
      EXPECT_EQ(servizio.mail[0].rfind(c.mail, 0), 0u) << servizio.mail[0];
    }
    if (d == "riga vuota finale" || d == "righe con LF") {
      EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), "nuovo ABCFREE");
      EXPECT_FALSE(fs::exists(P("lavoro/ABC/VECCHIO")));
      EXPECT_EQ(LeggiTutto(P("lavoro/PER/MASTER")), "nuovo PERSONALE_1");
      EXPECT_EQ(Ini("ABC"), "20240105A");
      EXPECT_EQ(Ini("PER"), "20240105A");
    }
    if (d == "il secondo fallisce") {
      // The personal history keeps the folder but for its index files.
      EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), "nuovo ABC_PRIV");
      EXPECT_TRUE(fs::exists(P("lavoro/ABC/VECCHIO")));
      EXPECT_FALSE(fs::exists(P("lavoro/ABC/EMASTER")));
      EXPECT_TRUE(LogHa("Data Storico del modulo ZZZ non trovata (ZZZFREE)"));
    }
    if (d == "nomi ostili") {
      EXPECT_TRUE(LogHa("Nome di storico non valido, ignorato: ../ABCFR"));
      EXPECT_TRUE(LogHa("Data Storico del modulo XYZ non trovata (XYZFREE)"));
      // The invalid name is skipped without a download and stays in the remaining list; XYZFREE is
      // tried but has no key file.
      EXPECT_EQ(servizio.scaricati, std::vector<std::string>{"StoriciNew/ABCFREE.zip"});
    }
    if (d == "modulo fuori elenco") {
      EXPECT_EQ(LeggiTutto(P("lavoro/QQQ/MASTER")), "nuovo QQQFREE");
      EXPECT_EQ(Ini("QQQ"), "20240105A");
    }
    if (d == "rinviato") {
      EXPECT_TRUE(servizio.scaricati.empty());
    }
  }
}

// A personal history keeps the module's folder, and what later archives brought to it: it never
// moves the module's key back. A module history replaces the folder whole and stores its own key.
// A key file ending in a lone LF is read too.
TEST_F(StoriciProva, LaChiaveTornaIndietroSoloConLaCartellaSostituita) {
  // Case 1: a personal history whose key sorts below the stored one leaves the stored key. Case 2:
  // a higher key is taken, CR LF stripped. Case 3: a module history stores its own key even though
  // it is lower.
  struct Caso {
    const char* elenco;
    std::string chiaveStorico, chiavePrima, chiaveDopo;
  } casi[] = {
      {"ABC_PRIV\r\n", "20240105A\n", "20240110A", "20240110A"},
      {"ABC_PRIV\r\n", "20240115A\r\n", "20240110A", "20240115A"},
      {"ABCFREE\r\n", "20240105A\n", "20240110A", "20240105A"},
  };
  Stato().ElencoModuli = {"abc"};
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::string(c.elenco) + c.chiaveStorico);
    servizio = ServizioFinto{};
    servizio.elenco = c.elenco;
    Pubblica("StoriciNew/", "ABCFREE", "ABC", c.chiaveStorico);
    Pubblica("StoriciPersonal/", "ABC_PRIV", "ABC", c.chiaveStorico);
    ScriviValoreINI(Stato().NomeIni, "MODULI", "abc", c.chiavePrima);
    VSHTTP();
    // Every history arrived, so the pending list is cleared once and never put.
    EXPECT_EQ(servizio.uccisioni, 1);
    // The fourth character tells "ABC_PRIV" from "ABCFREE".
    EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), std::string("nuovo ") + (c.elenco[3] == '_' ? "ABC_PRIV" : "ABCFREE"));
    EXPECT_EQ(LeggiValoreINI(Stato().NomeIni, "MODULI", "abc", "-"), c.chiaveDopo);
  }
}

}  // namespace
