// The purchased-history download of the main window: the lines of the account's list, and the
// command against the local data service with scripted answers, checked on what the service
// recorded (requests, mails, the clearing of the list) and what the program folder holds after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "ui/Form1.h"
#include "ui/mStoriciAcquistati.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "AB12345";
const std::string kBorsa = "ftm20150301Borsa 2014.zip";
const std::string kTitolo = "Download storici acquistati";

TEST(ElencoStoriciAcquistati, RigheTenuteEScartate) {
  const std::string cartella = (fs::temp_directory_path() / ("storici-elenco-" + std::to_string(::getpid()))).string();
  fs::create_directories(cartella);
  ImpostaCartellaProgramma(cartella);
  fs::create_symlink("/tmp", cartella + "/abc20150301link.zip");
  struct Caso {
    const char* riga;
    const char* modulo;       // empty when the line is skipped
    const char* chiave;
    const char* descrizione;
  } casi[] = {
      {"ftm20150301Borsa 2014.zip", "ftm", "20150301b", "Borsa 2014"},
      {"FTM20150301.zip", "ftm", "20150301b", "FTM20150301"},  // exactly 15 characters
      {"x1Z20991231 Caff\xe8.zip", "x1z", "20991231b", " Caffè"},
      {"ab20150301.zip", "", "", ""},                           // 14 characters
      {"f-m20150301Borsa.zip", "", "", ""},                     // module not letters or digits
      {"ftm2015030ABorsa.zip", "", "", ""},                     // date not eight digits
      {"ftm20150301/../../x.zip", "", "", ""},                  // a folder in the name
      {"ftm20150301..\\x.zip", "", "", ""},
      {"abc20150301link.zip", "", "", ""},                      // a link in the program folder
  };
  std::string contenuto;
  for (const Caso& c : casi) contenuto += std::string(c.riga) + "\r\n";
  contenuto += "ftm20150301Borsa.ZIP\r\n\r\nnota senza archivio\nabc20150302.zip";  // LF and no last end
  const std::vector<StoricoAcquistato> elenco = ElencoStoriciAcquistati(contenuto);
  ASSERT_EQ(elenco.size(), std::size(casi) + 1);
  for (size_t i = 0; i < std::size(casi); ++i) {
    const Caso& c = casi[i];
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(elenco[i].riga, DaWindows1252(c.riga));
    EXPECT_EQ(elenco[i].motivo.empty(), *c.modulo != 0) << elenco[i].motivo;
    EXPECT_EQ(elenco[i].modulo, c.modulo);
    EXPECT_EQ(elenco[i].chiave, c.chiave);
    EXPECT_EQ(elenco[i].descrizione, c.descrizione);
  }
  EXPECT_EQ(elenco.back().riga, "abc20150302.zip");
  EXPECT_TRUE(elenco.back().motivo.empty());

  // No limit on the number of archives.
  std::string lunga;
  for (int i = 0; i < 102; ++i) lunga += "ftm20150301Parte " + std::to_string(i) + ".zip\r\n";
  const std::vector<StoricoAcquistato> molte = ElencoStoriciAcquistati(lunga);
  ASSERT_EQ(molte.size(), 102u);
  EXPECT_EQ(molte[101].descrizione, "Parte 101");
  fs::remove_all(cartella);
}

// Answers the history questions from a script (No once it runs out) and Yes to the stop question.
class RisposteScritte : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string& testo) override {
    if (titolo != kTitolo) return testo == "Interrompere il processo?";
    domande.push_back(testo);
    if (risposte.empty()) return false;
    bool r = risposte.front();
    risposte.pop_front();
    return r;
  }
  void Messaggio(const std::string&, const std::string& testo, IconaMessaggio) override { messaggi.push_back(testo); }
  // The boxes that do not wait (the notice on the cipher key's letters not yet proven, once per
  // key), apart from those of the histories.
  void MessaggioSenzaAttesa(const std::string&, const std::string& testo, IconaMessaggio) override {
    senzaAttesa.push_back(testo);
  }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::deque<bool> risposte;
  std::vector<std::string> domande, messaggi, senzaAttesa;
};

class StoriciAcquistati : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    setenv("XDG_CONFIG_HOME", P("config").c_str(), 1);
    servizio = std::make_unique<ServizioLocale>(P("servizio"));
    ASSERT_GT(servizio->Porta(), 0);
    StatoProgramma& s = Stato();
    s.HTTPUrlServer1 = servizio->Server1();
    s.HTTPUrlServer2 = servizio->Server2();
    s.ConnTimeout = 2000;
    s.CodiceUtente = kCodice;
    s.DestinatarioNotifiche = "storici@127.0.0.1";
    s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
    s.TCartella = P("Dati");
    s.CartellaIntra = P("Dati/Intra");
    s.ProgrammaAggiornato = true;
    CreaFixtureMS(s.TCartella, "cartella Borsa\ntitolo A\nbarra 20150102 1 1 1 1 1\n");
    fs::create_directories(s.CartellaIntra);
    ImpostaDomande(&domande);
    form = std::make_unique<Form1>();
    form->Spunta("MI_CMeta", true);
    ScriviValoreINI(s.NomeIni, "MODULI", "ftm", "20150201A");
    ScriviValoreINI(s.NomeIni, "MODULI", "abc", "20150201A");
    ScriviTutto(P("Manutenzioni.txt"), "report\r\n");
    // The update run reports whether it ran in automatic mode.
    ImpostaCedi([this] {
      if (Stato().AggiornamentoInCorso) aggiornamentoAutomatico = Stato().ModalitaAutomatica;
    });
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    form.reset();
    servizio.reset();
    CartellaProva::TearDown();
  }

  // Publishes the history archive under storici/, holding the text update file <nome>.STT with a
  // bar of security A, zipped with the account code as password.
  void Pubblica(const std::string& archivio, const std::string& nome) {
    const std::string src = P("src-" + nome);
    fs::create_directories(src);
    ScriviFileAggiornamento(src + "/" + nome + ".STT", {"A,x,05/01/2015,1,2,0.5,7,100,0,7,7"});
    fs::create_directories(servizio->radice + "/storici");
    const std::string comando = "cd '" + src + "' && zip -q -P '" + kCodice + "' '" + servizio->radice + "/storici/" +
                                archivio + "' " + nome + ".STT";
    ASSERT_EQ(std::system(comando.c_str()), 0);
  }
  void Lista(const std::string& righe) { ScriviTutto(servizio->radice + "/storici/" + kCodice + ".txt", righe); }
  bool ListaPresente() const { return fs::exists(servizio->radice + "/storici/" + kCodice + ".txt"); }
  // The archive transfers of storici/ that the service received (the list file not included).
  int Trasferimenti() const {
    int n = 0;
    for (const std::string& r : servizio->Richieste())
      if (r.find("/storici/") != std::string::npos && r.find(".zip") != std::string::npos) ++n;
    return n;
  }
  std::string Chiave(const char* modulo) const { return LeggiValoreINI(Stato().NomeIni, "MODULI", modulo, ""); }
  bool NelLog(const std::string& t) const { return Log().find(t) != std::string::npos; }

  std::unique_ptr<ServizioLocale> servizio;
  RisposteScritte domande;
  std::unique_ptr<Form1> form;
  std::optional<bool> aggiornamentoAutomatico;
};

// One run of the command from the menu, the service's state prepared as the case says.
struct Caso {
  const char* nome;
  std::string lista;
  std::deque<bool> risposte;
  std::string guasti;
  bool esc;              // Esc answered Yes during the first transfer
  bool rotto;            // the first archive does not extract
  int trasferimenti;     // archive requests received by the service
  const char* chiave;    // [MODULI] ftm afterwards
  int mail;              // notification mails recorded
  bool cancellata;       // the list on the service cleared
  bool aggiornamento;    // the update run followed
  bool senzaFile = false;  // the first archive holds no update file
  bool fermo = false;      // the service stopped sending the first archive
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

const Caso kCasi[] = {
    {"TuttoRifiutato", kBorsa + "\r\nabc20150302Indici.zip\r\n", {false, false}, "", false, false, 0, "20150201A", 0, false, false},
    {"UnoPresoENotificato", kBorsa + "\r\n", {true}, "", false, false, 1, "20150301b", 1, true, true},
    {"UnaRigaCortaResta", kBorsa + "\r\nab2015.zip\r\n", {true}, "", false, false, 1, "20150301b", 1, false, true},
    {"TrasferimentoFallito", kBorsa + "\r\n", {true}, "storici/ftm* stato 404\n", false, false, 1, "20150201A", 0, false, false},
    {"MailRifiutata", kBorsa + "\r\n", {true}, "inviamail.asp stato 500\n", false, false, 1, "20150301b", 0, true, false},
    {"EscDuranteIlPrimo", kBorsa + "\r\nabc20150302Indici.zip\r\n", {true, true}, "storici/ftm* stallo 3000 dopo=100\n",
     true, false, 2, "20150201A", 1, false, true},
    {"EstrazioneFallita", kBorsa + "\r\n", {true}, "", false, true, 1, "20150201A", 0, false, false},
    {"SoloArchivioSenzaFile", kBorsa + "\r\n", {true}, "", false, false, 1, "20150201A", 0, false, false, true},
    {"IlServerSmetteDiInviare", kBorsa + "\r\n", {true}, "storici/ftm* stallo 8000 dopo=20\n", false, false, 2,
     "20150201A", 0, false, false, false, true},
};

class ComandoStorici : public StoriciAcquistati, public ::testing::WithParamInterface<Caso> {};

int Conta(const std::string& testo, const std::string& parte) {
  int n = 0;
  for (size_t p = testo.find(parte); p != std::string::npos; p = testo.find(parte, p + 1)) ++n;
  return n;
}

TEST_P(ComandoStorici, DalMenu) {
  const Caso& c = GetParam();
  Pubblica(kBorsa, "ftm20150301");
  Pubblica("abc20150302Indici.zip", "abc20150302");
  if (c.rotto) ScriviTutto(servizio->radice + "/storici/" + kBorsa, "PK\x03\x04 non un archivio");
  if (c.senzaFile) {
    ScriviTutto(P("src-vuoto/leggimi.txt"), "nessun file di aggiornamento\r\n");
    fs::remove(servizio->radice + "/storici/" + kBorsa);
    const std::string comando = "cd '" + P("src-vuoto") + "' && zip -q -P '" + kCodice + "' '" + servizio->radice +
                                "/storici/" + kBorsa + "' leggimi.txt";
    ASSERT_EQ(std::system(comando.c_str()), 0);
  }
  Lista(c.lista);
  servizio->Guasti(c.guasti);
  domande.risposte = c.risposte;
  bool premuto = false;
  if (c.esc)
    ImpostaCedi([&] {
      if (!premuto && Stato().ProcessoInCorso && fs::exists(P(kBorsa))) {
        premuto = true;
        form->Form_KeyUp(27, 0);
      }
      if (Stato().AggiornamentoInCorso) aggiornamentoAutomatico = Stato().ModalitaAutomatica;
    });

  form->Voce("MDownloadSACQ")->trigger();

  EXPECT_EQ(premuto, c.esc);
  ASSERT_FALSE(domande.domande.empty());
  EXPECT_EQ(domande.domande.front(), "Vuoi scaricare lo storico \"Borsa 2014\"?");
  EXPECT_EQ(Trasferimenti(), c.trasferimenti);
  EXPECT_EQ(Chiave("ftm"), c.chiave);
  const std::string mail = servizio->LeggiControllo("mail.txt");
  EXPECT_EQ(Conta(mail, "\n--\n"), c.mail) << mail;
  if (c.mail > 0) {
    EXPECT_NE(mail.find("to=storici@127.0.0.1\n"), std::string::npos);
    const std::string archivio = c.esc ? "abc20150302Indici.zip" : kBorsa;
    EXPECT_NE(mail.find("oggetto=" + kCodice + " ha scaricato lo storico " + archivio + ": "), std::string::npos);
  }
  EXPECT_EQ(!ListaPresente(), c.cancellata);
  EXPECT_EQ(Conta(servizio->LeggiControllo("storici_acquistati.txt"), "abi=" + kCodice + "\nrimosso=1\n"),
            c.cancellata ? 1 : 0);
  EXPECT_EQ(NelLog("Rimosso file di download storici"), c.cancellata);
  EXPECT_EQ(aggiornamentoAutomatico.has_value(), c.aggiornamento);
  if (c.aggiornamento) {
    EXPECT_TRUE(*aggiornamentoAutomatico);
  }
  EXPECT_EQ(!fs::exists(P("Manutenzioni.txt")), c.aggiornamento);
  if (c.esc) {
    EXPECT_EQ(Chiave("abc"), "20150302b");
  }
  // Nothing is left half-way: the list's local copy is gone, an archive only stays when it did not
  // extract or arrived short (a download removes its file only after an error or a stop), and
  // what was extracted but not applied waits for the next update run.
  EXPECT_FALSE(fs::exists(P(kCodice + ".txt")));
  EXPECT_EQ(fs::exists(P(kBorsa)), c.rotto || c.senzaFile || c.fermo);
  EXPECT_EQ(NelLog("Storico " + kBorsa + " senza file di aggiornamento: non installato"), c.senzaFile);
  // A service that keeps stalling is given up on, and said to have stopped sending.
  EXPECT_EQ(NelLog("Storico " + kBorsa + " non ricevuto per intero (il server ha smesso di inviare)"), c.fermo);
  // An archive not installed is a failed step of the cycle.
  if (c.rotto || c.senzaFile) {
    EXPECT_TRUE(Stato().CicloFallito);
  }
  EXPECT_EQ(fs::exists(P("ftm20150301.STT")), c.mail == 0 && c.chiave == std::string("20150301b"));
  EXPECT_FALSE(Stato().ModalitaAutomatica);
  EXPECT_FALSE(Stato().ProcessoInCorso);
  EXPECT_EQ(form->ucDownloadDati->Caption(), "Download Dati");
  EXPECT_TRUE(form->Voce("MDownloadSACQ")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Casi, ComandoStorici, ::testing::ValuesIn(kCasi),
                         [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

TEST_F(StoriciAcquistati, SenzaServerSenzaElencoOElencoSbagliato) {
  // No server: the connection message, nothing asked.
  Stato().HTTPUrlServer1 = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/risorse/sito/";
  Stato().HTTPUrlServer2 = Stato().HTTPUrlServer1;
  form->MDownloadSACQ_Click();
  EXPECT_TRUE(NelLog("ERRORE: Impossibile collegarsi ai server."));
  EXPECT_TRUE(domande.domande.empty());

  // No list on the service.
  Stato().HTTPUrlServer1 = servizio->Server1();
  Stato().HTTPUrlServer2 = servizio->Server2();
  form->MDownloadSACQ_Click();
  EXPECT_TRUE(NelLog(TestoLingua(28)));
  EXPECT_TRUE(domande.domande.empty());
  EXPECT_EQ(servizio->LeggiControllo("storici_acquistati.txt"), "");

  // A listing that names other files than the archive asked for: nothing is downloaded over
  // them and the list stays.
  Lista(kBorsa + "\r\n");
  ScriviTutto(P("Programma"), "programma");
  servizio->Controllo("dirfiles_storici.txt", "Programma:9\r\n" + kBorsa + ".sh:10\r\n../" + kBorsa + ":10\r\n");
  domande.risposte = {true};
  form->MDownloadSACQ_Click();
  EXPECT_EQ(domande.domande.size(), 1u);
  EXPECT_EQ(Trasferimenti(), 0);
  EXPECT_EQ(LeggiTutto(P("Programma")), "programma");
  EXPECT_TRUE(NelLog("Storico acquistato: archivio rifiutato [Programma]"));
  EXPECT_TRUE(ListaPresente());
  EXPECT_FALSE(aggiornamentoAutomatico.has_value());
}

// A list of an archive that holds no update file and of a good one: the good one is installed
// once; while the list stays for the other one, later runs neither ask for it nor download, apply
// or notify it again. The one that failed is told in a box with its cause, and offered again; once
// it installs, the list is cleared, and so is the record of what was installed.
TEST_F(StoriciAcquistati, UnoStoricoInstallatoNonSiScaricaDiNuovo) {
  const std::string vuoto = "abc20150302Vuoto.zip";
  ScriviTutto(P("src-vuoto/leggimi.txt"), "nessun file di aggiornamento\r\n");
  fs::create_directories(servizio->radice + "/storici");
  ASSERT_EQ(std::system(("cd '" + P("src-vuoto") + "' && zip -q -P '" + kCodice + "' '" + servizio->radice +
                         "/storici/" + vuoto + "' leggimi.txt").c_str()),
            0);
  Pubblica(kBorsa, "ftm20150301");
  Lista(vuoto + "\r\n" + kBorsa + "\r\n");
  Stato().Interattivo = true;
  const std::string box = "Storici non installati:\r\n" + vuoto +
                          ": l'archivio non contiene file di aggiornamento\r\n\r\nRestano nell'elenco degli storici "
                          "acquistati e saranno offerti di nuovo.";
  for (int giro = 1; giro <= 3; ++giro) {
    SCOPED_TRACE(giro);
    if (giro == 3) {
      fs::remove(servizio->radice + "/storici/" + vuoto);
      Pubblica(vuoto, "abc20150302");
    }
    domande.risposte = {true, true};
    domande.domande.clear();
    domande.messaggi.clear();
    servizio->Controllo("richieste.log", "\n");
    Stato().CicloFallito = false;
    form->MDownloadSACQ_Click();
    // The good one is asked for and downloaded in the first run only.
    std::vector<std::string> attese = {"Vuoi scaricare lo storico \"Vuoto\"?"};
    if (giro == 1) attese.push_back("Vuoi scaricare lo storico \"Borsa 2014\"?");
    EXPECT_EQ(domande.domande, attese);
    EXPECT_EQ(Trasferimenti(), giro == 1 ? 2 : 1);
    EXPECT_EQ(Conta(servizio->LeggiControllo("mail.txt"), "oggetto=" + kCodice + " ha scaricato lo storico " + kBorsa), 1);
    EXPECT_EQ(Chiave("ftm"), "20150301b");
    EXPECT_EQ(ListaPresente(), giro < 3);
    EXPECT_EQ(Stato().CicloFallito, giro < 3);
    if (giro < 3) {
      EXPECT_EQ(domande.messaggi, std::vector<std::string>{box});
      EXPECT_TRUE(fs::exists(P("StoriciInstallati.txt")));
    } else {
      EXPECT_TRUE(domande.messaggi.empty());
      EXPECT_EQ(Chiave("abc"), "20150302b");
      EXPECT_FALSE(fs::exists(P("StoriciInstallati.txt")));
    }
  }
  EXPECT_EQ(Conta(DaWindows1252(Log()), "Storico " + kBorsa + " già installato: non scaricato di nuovo"), 2);
}

TEST_F(StoriciAcquistati, LaChiaveDelModuloNonTornaIndietro) {
  // The module is already past the history's date: the history is installed and notified, but the
  // archives after its date, already applied, are not fetched again.
  ScriviValoreINI(Stato().NomeIni, "MODULI", "ftm", "20240101A");
  Pubblica(kBorsa, "ftm20150301");
  Lista(kBorsa + "\r\n");
  domande.risposte = {true};
  form->MDownloadSACQ_Click();
  EXPECT_EQ(Chiave("ftm"), "20240101A");
  EXPECT_TRUE(NelLog("Modulo FTM: la chiave 20240101A resta, successiva a 20150301b"));
  EXPECT_TRUE(aggiornamentoAutomatico.has_value());
  EXPECT_FALSE(ListaPresente());
}

}  // namespace
