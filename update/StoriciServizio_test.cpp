// History downloads end to end: the program's HTTP transport against the local data service, with
// history archives made by the zip command with the account code as password. The service's own
// records (the account's pending list, every get, put and kill, every mail) tell what it was told.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "services/FileIni.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "update/TrasportoStorici.h"
#include "update/mPrimoStorico.h"
#include "update/mStorici.h"

namespace fs = std::filesystem;

namespace {

// The account code is the user code, the zip password of every published history, the file name of
// the account's pending list on the service, and the "abi" that Azioni expects on every record.
const std::string kCodice = "AB12345";
// Mail expects every mail received by the service to be addressed to this operator.
const std::string kDestinatario = "operatore@esempio.it";

// Answers yes to every question and records each question's title and each message's text, so that
// a test can compare them with what it expects; a request for text gets none.
class DomandeSi : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string&) override {
    domande.push_back(titolo);
    return true;
  }
  void Messaggio(const std::string&, const std::string& testo, IconaMessaggio) override { messaggi.push_back(testo); }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> domande, messaggi;
};

// One record of a control file of the service: its "key=value" lines up to "--".
using Record = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own local service under "servizio". SetUp points the state's two servers at
// it with a two-second timeout, sets the work folder "lavoro", and records the question and window
// hooks.
class StoriciServizio : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    servizio = std::make_unique<ServizioLocale>(P("servizio"));
    // A port of 0 means the service is not listening; the fatal assertion ends SetUp before any
    // test body runs.
    ASSERT_GT(servizio->Porta(), 0);
    Stato().HTTPUrlServer1 = servizio->Server1();
    Stato().HTTPUrlServer2 = servizio->Server2();
    Stato().ConnTimeout = 2000;
    Stato().CodiceUtente = kCodice;
    Stato().DestinatarioNotifiche = kDestinatario;
    Stato().TCartella = P("lavoro");
    Stato().PrimaInstallazione = true;
    Stato().Interattivo = true;
    fs::create_directories(P("lavoro"));
    ImpostaTrasportoStorici(nullptr);  // the real transport
    ImpostaDomande(&domande);
    ImpostaFinestra(&finestra);
  }
  void TearDown() override {
    // The yield hook is cleared before the service goes, so that no hook a test left behind
    // outlives it or the values it captured.
    ImpostaCedi(nullptr);
    servizio.reset();
    CartellaProva::TearDown();
  }

  // Publishes a history: <cartella><nome>.txt with the key and <cartella><nome>.zip holding
  // <modulo>/MASTER = "nuovo <nome>", zipped with the password.
  void Pubblica(const std::string& cartella, const std::string& nome, const std::string& modulo,
                const std::string& password = kCodice) {
    // cartella ends with "/", so the names join straight on: "StoriciNew/" and "ABCFREE" give
    // <radice>/StoriciNew/ABCFREE.txt and .zip.
    const std::string dest = servizio->radice + "/" + cartella;
    // This key is the value the tests later expect under [MODULI] for each installed module.
    ScriviTutto(dest + nome + ".txt", "20240105A\r\n");
    const std::string src = P("src-" + nome);
    // The source folder is rebuilt each time, so that only <modulo>/MASTER goes into the archive.
    fs::remove_all(src);
    ScriviTutto(src + "/" + modulo + "/MASTER", "nuovo " + nome);
    // Running in src makes the archive's paths begin at the module, e.g. "ABC/MASTER"; -P sets the
    // password the program must open it with.
    const std::string comando =
        "cd '" + src + "' && zip -q -r -P '" + password + "' '" + dest + nome + ".zip' " + modulo;
    // A fatal failure here returns only from Pubblica; the calling test goes on.
    ASSERT_EQ(std::system(comando.c_str()), 0);
  }

  // Parses a control file into records. Each "--" line closes the current record and opens a new
  // one. The last record is dropped, so a record counts only once its "--" is written. For
  // example, "azione=get\nabi=AB12345\n--\n" gives one record with two fields.
  std::vector<Record> Records(const std::string& file) const {
    std::vector<Record> records(1);
    std::string testo = servizio->LeggiControllo(file);
    size_t inizio = 0;
    Record* corrente = &records.back();
    while (inizio < testo.size()) {
      size_t fine = testo.find('\n', inizio);
      if (fine == std::string::npos) fine = testo.size();
      std::string riga = testo.substr(inizio, fine - inizio);
      inizio = fine + 1;
      size_t uguale = riga.find('=');
      if (riga == "--") {
        records.emplace_back();
        corrente = &records.back();
      } else if (uguale != std::string::npos && riga.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == uguale) {
        corrente->emplace_back(riga.substr(0, uguale), riga.substr(uguale + 1));
      } else if (!corrente->empty()) {
        // A continuation line before any field of its record is dropped.
        corrente->back().second += "\n" + riga;  // a value holding line breaks
      }
    }
    records.pop_back();
    return records;
  }
  // Returns the first value under chiave, or "" when the record has none.
  static std::string Campo(const Record& r, const std::string& chiave) {
    for (const auto& [k, v] : r)
      if (k == chiave) return v;
    return "";
  }
  // What the service was told about the pending list: "get", "kill", "put <names>".
  std::vector<std::string> Azioni() const {
    std::vector<std::string> azioni;
    for (const Record& r : Records("storici.txt")) {
      EXPECT_EQ(Campo(r, "abi"), kCodice);
      std::string a = Campo(r, "azione");
      // A put is shown with the list it sent, e.g. "put ZZZFREE\r\n", so a test sees both the
      // action and the list the service was given.
      azioni.push_back(a == "put" ? "put " + Campo(r, "data") : a);
    }
    return azioni;
  }
  // The mails received, as subject "|" body, in Windows-1252 decoded; every one to the operator.
  std::vector<std::string> Mail() const {
    std::vector<std::string> mail;
    for (const Record& r : Records("mail.txt")) {
      EXPECT_EQ(Campo(r, "to"), kDestinatario);
      // The subject is decoded because it can hold non-ASCII text such as "1°"; the body is
      // compared as it was stored.
      mail.push_back(DaWindows1252(Campo(r, "oggetto")) + "|" + Campo(r, "body"));
    }
    return mail;
  }
  std::string Lista() const {
    const std::string f = servizio->radice + "/_servizio/storici_" + kCodice + ".txt";
    // "-" marks a missing list, so that it differs from an empty one (the case "solo OK").
    return fs::exists(f) ? LeggiTutto(f) : "-";
  }
  // Gives the module's stored key from the ini file, or "-" when none is stored.
  std::string Moduli(const std::string& chiave) { return LeggiValoreINI(Stato().NomeIni, "MODULI", chiave, "-"); }
  bool Chiamata(const std::string& chiamata) const {
    return std::find(finestra.chiamate.begin(), finestra.chiamate.end(), chiamata) != finestra.chiamate.end();
  }

  std::unique_ptr<ServizioLocale> servizio;
  DomandeSi domande;
  FinestraRegistrata finestra;
};

// First installation: every case rebuilds the old ABC and FOISGR folders and clears the ini file,
// the ".old" copy and the mail record before publishing and downloading.
TEST_F(StoriciServizio, PrimaInstallazione) {
  struct Caso {
    const char* descrizione;
    std::string passwordAbc;
    std::string masterAbc;  // lavoro/ABC/MASTER afterwards
    std::string chiaveAbc;  // [MODULI] abc afterwards
    std::string mail;       // the mail body's list, empty when no mail
    std::string errore;     // the summary message, empty when none
  };
  // In "password errata" ABCFREE is zipped with a password other than the account code. Its
  // install fails: the old ABC folder and ABCFREE.old stay, abc gets no key, only FOIFREE is
  // mailed, and the user sees the partial-download message.
  const Caso casi[] = {
      {"tutti installati", kCodice, "nuovo ABCFREE", "20240105A", "StoriciNew/ABCFREE.zip\r\nStoriciNew/FOIFREE.zip\r\n",
       ""},
      {"password errata", "ALTRA", "vecchio", "-", "StoriciNew/FOIFREE.zip\r\n",
       "Il download degli storici è avvenuto solo parzialmente"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.descrizione);
    fs::remove_all(P("lavoro"));
    fs::remove(P("Programma.ini"));
    fs::remove(P("ABCFREE.old"));
    fs::remove(servizio->radice + "/_servizio/mail.txt");
    ScriviTutto(P("lavoro/ABC/MASTER"), "vecchio");
    ScriviTutto(P("lavoro/ABC/F1.DAT"), "dati");
    ScriviTutto(P("lavoro/FOISGR/VECCHIO"), "x");
    finestra = FinestraRegistrata{};
    domande = DomandeSi{};
    Stato().HTTPUrlBase.clear();
    Stato().PrimaInstallazione = true;
    // xyz has no published history, so its key stays "-", though its status text is still shown.
    Stato().ElencoModuli = {"abc", "xyz", "foi"};
    Pubblica("StoriciNew/", "ABCFREE", "ABC", c.passwordAbc);
    Pubblica("StoriciNew/", "FOIFREE", "FOISGR");

    AvviaDownloadStorici();

    EXPECT_EQ(domande.domande, std::vector<std::string>{"Download storici"});
    EXPECT_FALSE(Stato().PrimaInstallazione);
    EXPECT_TRUE(Stato().DownloadAttivo);
    EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), c.masterAbc);
    // F1.DAT survives only when the old ABC folder was not replaced, i.e. in the failed case.
    EXPECT_EQ(fs::exists(P("lavoro/ABC/F1.DAT")), c.masterAbc == "vecchio");
    EXPECT_EQ(fs::exists(P("ABCFREE.old")), c.masterAbc == "vecchio");
    EXPECT_EQ(Moduli("abc"), c.chiaveAbc);
    EXPECT_EQ(LeggiTutto(P("lavoro/FOISGR/MASTER")), "nuovo FOIFREE");
    EXPECT_FALSE(fs::exists(P("lavoro/FOISGR/VECCHIO")));
    EXPECT_EQ(Moduli("foi"), "20240105A");
    EXPECT_EQ(Moduli("xyz"), "-");
    // The downloaded archive must not be left in the program folder after its install.
    EXPECT_FALSE(fs::exists(P("FOIFREE.zip")));
    auto mail = Mail();
    ASSERT_EQ(mail.size(), 1u);
    const std::string oggetto = kCodice + ": download storici 1° installazione alle ore ";
    EXPECT_EQ(mail[0].rfind(oggetto, 0), 0u) << mail[0];
    // The mail body must carry the list of installed archives right after the subject separator.
    EXPECT_NE(mail[0].find("|" + c.mail + "\rv"), std::string::npos) << mail[0];
    EXPECT_EQ(domande.messaggi, c.errore.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.errore});
    // The hooks: commands hidden while the process runs, the download's bar, reset at the end.
    EXPECT_TRUE(Chiamata("ImpostaPulsanteVisibile ucDownloadDati 0"));
    EXPECT_TRUE(Chiamata("ImpostaTestoStato Modulo XYZ"));
    EXPECT_TRUE(Chiamata("ImpostaColoreBarra 200"));
    EXPECT_TRUE(Chiamata("ImpostaProgresso 100"));
    ASSERT_GE(finestra.chiamate.size(), 2u);
    // The last two window calls are the reset at the end of the process.
    EXPECT_EQ(finestra.chiamate.back(), "ImpostaTestoStato ");
    EXPECT_EQ(finestra.chiamate[finestra.chiamate.size() - 2], "ImpostaColoreSfondo 14737632");
  }
}

// Pending histories: VSHTTP reads the account's list on the service, downloads each entry, and
// reports to the service and by mail what is still left.
TEST_F(StoriciServizio, StoriciInAttesa) {
  struct Caso {
    const char* descrizione;
    std::string lista;      // the account's list on the service, "-" when there is none
    std::string guasti;
    std::string annullaSu;  // the local file whose download the user stops
    std::string listaDopo;
    std::vector<std::string> azioni;
    std::string mail;       // beginning of the only mail, empty when none
    std::vector<std::string> installati;  // modules whose key is stored
  };
  const std::string tutti = kCodice + ": Storici downloaddati alle ore ";
  // "il secondo fallisce": ZZZFREE is not published, so only it is put back (2 of 3). "rimessa
  // rifiutata": the service fails storicoput.php, so no put is recorded and the list stays whole,
  // with no mail. "annullato nel secondo": the user stops during ABC_PRIV, so it and PERSONALE_1
  // are put back (1 of 3).
  const Caso casi[] = {
      {"nessuna lista", "-", "", "", "-", {"get"}, "", {}},
      {"solo OK", "", "", "", "", {"get"}, "", {}},
      {"tutti", "ABCFREE\r\nPERSONALE_1\r\n", "", "", "-", {"get", "kill"}, tutti, {"abc", "per"}},
      {"righe con LF", "ABCFREE\nPERSONALE_1\n", "", "", "-", {"get", "kill"}, tutti, {"abc", "per"}},
      {"il secondo fallisce", "ABC_PRIV\r\nZZZFREE\r\nPERSONALE_1\r\n", "", "", "ZZZFREE\r\n",
       {"get", "put ZZZFREE\r\n"},
       kCodice + ": Storici downloaddati parzialmente (2 su 3)|Restano da scaricare:\r\nZZZFREE\r\n\rv",
       {"abc", "per"}},
      {"rimessa rifiutata", "ABC_PRIV\r\nZZZFREE\r\nPERSONALE_1\r\n", "storicoput.php stato 500\n", "",
       "ABC_PRIV\r\nZZZFREE\r\nPERSONALE_1\r\n", {"get"}, "", {"abc", "per"}},
      {"annullato nel secondo", "ABCFREE\r\nABC_PRIV\r\nPERSONALE_1\r\n",
       "StoriciPersonal/ABC_PRIV.zip stallo 3000 dopo=60\n", "ABC_PRIV.zip", "ABC_PRIV\r\nPERSONALE_1\r\n",
       {"get", "put ABC_PRIV\r\nPERSONALE_1\r\n"}, kCodice + ": Storici downloaddati parzialmente (1 su 3)", {"abc"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.descrizione);
    fs::remove_all(P("lavoro"));
    fs::remove(P("Programma.ini"));
    // Clearing both records lets Azioni and Mail see only this case.
    for (const char* f : {"mail.txt", "storici.txt"}) fs::remove(servizio->radice + "/_servizio/" + f);
    const std::string lista = servizio->radice + "/_servizio/storici_" + kCodice + ".txt";
    fs::remove(lista);
    // A "-" case leaves no list at all; an empty string still writes an empty list file.
    if (c.lista != "-") ScriviTutto(lista, c.lista);
    servizio->Guasti(c.guasti);
    // VECCHIO and EMASTER show which old files a personal history keeps in the module folder.
    ScriviTutto(P("lavoro/ABC/VECCHIO"), "x");
    ScriviTutto(P("lavoro/ABC/EMASTER"), "x");
    domande = DomandeSi{};
    Stato().ElencoModuli = {"abc", "per", "zzz"};
    Stato().PrimaInstallazione = true;
    Stato().HTTPUrlBase = servizio->Server1();
    Pubblica("StoriciNew/", "ABCFREE", "ABC");
    Pubblica("StoriciPersonal/", "ABC_PRIV", "ABC");
    Pubblica("StoriciPersonal/", "PERSONALE_1", "PER");
    // The hook captures c by reference and is cleared right after VSHTTP. It stops the process
    // once the partial archive appears in the program folder.
    ImpostaCedi([&] {
      if (!c.annullaSu.empty() && fs::exists(P(c.annullaSu))) Stato().ProcessoInCorso = false;
    });

    VSHTTP();
    ImpostaCedi(nullptr);

    // With no list, or an empty one, nothing is asked, and the first-installation flag stays set.
    const bool nessuno = c.lista == "-" || c.lista.empty();
    EXPECT_EQ(Stato().PrimaInstallazione, nessuno);
    EXPECT_EQ(domande.domande.size(), nessuno ? 0u : 1u);
    EXPECT_EQ(Lista(), c.listaDopo);
    EXPECT_EQ(Azioni(), c.azioni);
    auto mail = Mail();
    if (c.mail.empty()) {
      EXPECT_TRUE(mail.empty());
    } else {
      ASSERT_EQ(mail.size(), 1u);
      EXPECT_EQ(mail[0].rfind(c.mail, 0), 0u) << mail[0];
    }
    for (const char* m : {"abc", "per", "zzz"}) {
      bool installato = std::find(c.installati.begin(), c.installati.end(), m) != c.installati.end();
      // An installed module's key is the one from the published .txt.
      EXPECT_EQ(Moduli(m), installato ? "20240105A" : "-") << m;
    }
    if (!c.annullaSu.empty()) {
      // The download the user stopped must leave no partial archive, while the first history stays
      // installed.
      EXPECT_FALSE(fs::exists(P(c.annullaSu)));
      EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), "nuovo ABCFREE");
    }
    if (std::string(c.descrizione) == "il secondo fallisce") {
      // The personal history kept the module folder but for its index files.
      EXPECT_EQ(LeggiTutto(P("lavoro/ABC/MASTER")), "nuovo ABC_PRIV");
      EXPECT_TRUE(fs::exists(P("lavoro/ABC/VECCHIO")));
      EXPECT_FALSE(fs::exists(P("lavoro/ABC/EMASTER")));
    }
  }
}

}  // namespace
