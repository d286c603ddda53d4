// The download cycle and the version check of the main window against the local data service:
// update archives made by the zip command with the account code as password, listings given by
// the service's control files so that their order and sizes can be chosen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/Processi.h"
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Riepilogo.h"
#include "services/mHTTP.h"
#include "services/Stato.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "ui/Form1.h"
#include "ui/mDownload.h"
#include "services/mRegistro.h"
#include "platform/qt/InterfacciaQt.h"

namespace fs = std::filesystem;

namespace {

const std::string kCodice = "AB12345";

bool Contiene(const std::vector<std::string>& righe, const std::string& riga) {
  return std::find(righe.begin(), righe.end(), riga) != righe.end();
}

class DomandeRegistrate : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string& titolo, const std::string&) override {
    domande.push_back(titolo);
    return si;
  }
  void Messaggio(const std::string&, const std::string& testo, IconaMessaggio) override { messaggi.push_back(testo); }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> domande, messaggi;
  bool si = false;
};

bool Contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

class CicloDownload : public CartellaProva {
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
    s.ElencoModuli = {"ABC"};
    s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
    s.DestinatarioNotifiche = "prova@localhost";
    s.ProgrammaAggiornato = true;
    ImpostaDomande(&domande);
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([this](int e) { esito = e; });
    // An automatic run becomes Updater: here the updater is started beside the test instead.
    form->ImpostaSostituzione([this](const std::string& programma, const std::vector<std::string>& argomenti) {
      sostituito = true;
      return AvviaStaccato(programma, argomenti);
    });
    ScriviValoreINI(s.NomeIni, "MODULI", "abc", "20240101A");
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    ImpostaAttesa(nullptr);
    ImpostaOrologio(nullptr);
    form.reset();
    servizio.reset();
    CartellaProva::TearDown();
  }

  // Publishes the module archive <chiave>.zip holding <chiave>.STT, zipped with the password; the
  // size it returns is the archive's.
  uint64_t Pubblica(const std::string& chiave) {
    const std::string src = P("src-" + chiave);
    fs::create_directories(src);
    ScriviFileAggiornamento(src + "/" + chiave + ".STT", {"** dati " + chiave});
    const std::string zip = servizio->radice + "/abc/" + chiave + ".zip";
    fs::create_directories(servizio->radice + "/abc");
    const std::string comando = "cd '" + src + "' && zip -q -P '" + kCodice + "' '" + zip + "' " + chiave + ".STT";
    EXPECT_EQ(std::system(comando.c_str()), 0);
    return fs::file_size(zip);
  }
  // The listing of the module as the service gives it, in this order; extra bytes added to a size.
  void Elenca(const std::vector<std::pair<std::string, int64_t>>& voci) {
    std::string t;
    for (const auto& [nome, dim] : voci) t += nome + ":" + std::to_string(dim) + "\r\n";
    servizio->Controllo("dirfiles_abc.txt", t);
  }
  // The archives requested, in order.
  std::vector<std::string> ArchiviRichiesti() const {
    std::vector<std::string> r;
    for (const std::string& riga : servizio->Richieste()) {
      size_t p = riga.find("/abc/");
      if (p == std::string::npos) continue;
      std::string nome = riga.substr(p + 5, 13);
      if (riga.find("Range") == std::string::npos) r.push_back(nome);
    }
    return r;
  }
  std::string Chiave() const { return LeggiValoreINI(Stato().NomeIni, "MODULI", "abc", ""); }

  std::unique_ptr<ServizioLocale> servizio;
  DomandeRegistrate domande;
  std::unique_ptr<Form1> form;
  std::optional<int> esito;
  bool sostituito = false;  // the automatic run became the updater
};

}  // namespace

TEST(ChiaveModulo, FormaEPredefinita) {
  struct {
    const char* chiave;
    bool valida;
  } casi[] = {{"20150302A", true}, {"20150302b", true}, {"2015030A1", false}, {"20150302", false},
              {"20150302AB", false}, {"20150302_", false}, {"2015.302A", false}};
  for (const auto& c : casi) EXPECT_EQ(ChiaveModuloValida(c.chiave), c.valida) << c.chiave;
  EXPECT_EQ(ChiaveModuloPredefinita(2015, 3, 5), "20150228M");
  EXPECT_EQ(ChiaveModuloPredefinita(2016, 1, 3), "20151229M");
}

TEST_F(CicloDownload, ArchiviInOrdineDiChiaveEUnSecondoCicloNonTrovaNulla) {
  uint64_t a = Pubblica("20240102A"), b = Pubblica("20240102a"), c = Pubblica("20240103A");
  Pubblica("20231231Z");  // older than the key
  Elenca({{"20240103A.zip", static_cast<int64_t>(c)}, {"20240102a.zip", static_cast<int64_t>(b)},
          {"20231231Z.zip", 1}, {"20240102A.zip", static_cast<int64_t>(a)}, {"20240103A.zip", static_cast<int64_t>(c)},
          {"20240104A.ZIP", 5}, {"x20240105A.zip", 5}, {"2024010XA.zip", 5}});
  form->E_PRicAgg_Click();
  EXPECT_EQ(ArchiviRichiesti(), (std::vector<std::string>{"20240102A.zip", "20240102a.zip", "20240103A.zip"}));
  for (const char* f : {"20240102A.STT", "20240102a.STT", "20240103A.STT"}) EXPECT_TRUE(fs::exists(P(f))) << f;
  EXPECT_FALSE(fs::exists(P("20240103A.zip")));
  EXPECT_EQ(Chiave(), "20240103A");
  EXPECT_FALSE(Stato().CicloFallito);
  EXPECT_EQ(form->ucDownloadDati->Caption(), "Download Dati");
  EXPECT_NE(Log().find("Download Modulo ABC: 20240101A"), std::string::npos);

  const size_t prima = ArchiviRichiesti().size();
  form->E_PRicAgg_Click();
  EXPECT_EQ(ArchiviRichiesti().size(), prima);
  EXPECT_EQ(Chiave(), "20240103A");

  // A stored key of another form counts as missing and the next archive replaces it, so the
  // archive is not taken again by the cycle after.
  ScriviValoreINI(Stato().NomeIni, "MODULI", "abc", "zzz");
  uint64_t d = Pubblica("20990101A");
  Elenca({{"20990101A.zip", static_cast<int64_t>(d)}});
  form->E_PRicAgg_Click();
  EXPECT_EQ(Chiave(), "20990101A");
  form->E_PRicAgg_Click();
  std::vector<std::string> richiesti = ArchiviRichiesti();
  EXPECT_EQ(std::count(richiesti.begin(), richiesti.end(), "20990101A.zip"), 1);
}

TEST_F(CicloDownload, ArchivioTroncatoFermaIlModuloConLaChiave) {
  uint64_t a = Pubblica("20240102A"), b = Pubblica("20240103A"), c = Pubblica("20240104A");
  Elenca({{"20240104A.zip", static_cast<int64_t>(c)}, {"20240103A.zip", static_cast<int64_t>(b)},
          {"20240102A.zip", static_cast<int64_t>(a)}});
  servizio->Guasti("*20240103A.zip taglia 20\n");
  // The transfer's pauses between its retries pass at once.
  uint32_t avanti = 0;
  ImpostaOrologio([&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count()) + avanti;
  });
  ImpostaAttesa([&](uint32_t ms) { avanti += ms; });
  form->E_PRicAgg_Click();
  EXPECT_EQ(Chiave(), "20240102A");
  EXPECT_TRUE(fs::exists(P("20240102A.STT")));
  EXPECT_FALSE(fs::exists(P("20240103A.STT")));
  for (const std::string& n : ArchiviRichiesti()) EXPECT_NE(n, "20240104A.zip");
  EXPECT_TRUE(Stato().CicloFallito);

  // The fault gone, the next cycle takes the rest in order.
  servizio->Guasti("");
  Stato().CicloFallito = false;
  form->E_PRicAgg_Click();
  EXPECT_EQ(Chiave(), "20240104A");
  EXPECT_TRUE(fs::exists(P("20240103A.STT")));
  EXPECT_FALSE(Stato().CicloFallito);
}

// A module key that does not reach the settings keeps the archive's files out of the run: else the
// next run would fetch the archive again and apply them twice.
TEST_F(CicloDownload, UnaChiaveCheNonSiScriveTieneFuoriIFileDellArchivio) {
  const uint64_t a = Pubblica("20240102A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  // The settings' temporary copy cannot be made: every write of the settings fails.
  const std::string tmp = NomeTemporaneoINI(PercorsoCompleto(Stato().NomeIni));
  fs::create_directories(tmp + "/occupato");
  form->E_PRicAgg_Click();
  EXPECT_EQ(Chiave(), "20240101A");
  EXPECT_FALSE(fs::exists(P("20240102A.STT")));
  EXPECT_TRUE(Stato().CicloFallito);
  EXPECT_NE(Log().find("Chiave del modulo ABC non scritta"), std::string::npos) << Log();

  fs::remove_all(tmp);
  Stato().CicloFallito = false;
  form->E_PRicAgg_Click();
  EXPECT_EQ(Chiave(), "20240102A");
  EXPECT_TRUE(fs::exists(P("20240102A.STT")));
  EXPECT_FALSE(Stato().CicloFallito);
}

TEST_F(CicloDownload, ArchivioDiAltraDimensioneEstrattoDallaPuliziaNonSiRiscarica) {
  uint64_t a = Pubblica("20240102A"), b = Pubblica("20240103A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a) + 7}, {"20240103A.zip", static_cast<int64_t>(b)}});
  form->E_PRicAgg_Click();
  // The whole file arrived with another size than listed: the sweep extracted it and moved the key.
  EXPECT_TRUE(fs::exists(P("20240102A.STT")));
  EXPECT_EQ(Chiave(), "20240102A");
  std::vector<std::string> richiesti = ArchiviRichiesti();
  EXPECT_EQ(std::count(richiesti.begin(), richiesti.end(), "20240103A.zip"), 0);
  form->E_PRicAgg_Click();
  std::vector<std::string> dopo = ArchiviRichiesti();
  EXPECT_EQ(std::count(dopo.begin(), dopo.end(), "20240102A.zip"), std::count(richiesti.begin(), richiesti.end(), "20240102A.zip"));
  EXPECT_EQ(std::count(dopo.begin(), dopo.end(), "20240103A.zip"), 1);
  EXPECT_EQ(Chiave(), "20240103A");
}

// The program killed between a download and its extraction leaves the archive and its record:
// the sweep at the next start extracts it and advances its module's key, so that a manual update
// and then a download apply it once.
TEST_F(CicloDownload, ArchivioLasciatoDaUnArrestoNonSiRiscarica) {
  uint64_t a = Pubblica("20240102A"), b = Pubblica("20240103A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}, {"20240103A.zip", static_cast<int64_t>(b)}});
  ASSERT_TRUE(RegistraArchivioScaricato("20240102A.zip", "abc"));
  fs::copy_file(servizio->radice + "/abc/20240102A.zip", P("20240102A.zip"));
  form.reset();
  form = std::make_unique<Form1>();  // the program started again
  form->UnzippaTutto();              // as its start-up does
  EXPECT_EQ(Chiave(), "20240102A");
  EXPECT_TRUE(fs::exists(P("20240102A.STT")));
  EXPECT_FALSE(fs::exists(P("ArchiviScaricati.txt")));
  form->E_PBAggiorna_Click();
  EXPECT_FALSE(fs::exists(P("20240102A.STT")));  // applied
  form->E_PRicAgg_Click();
  EXPECT_EQ(ArchiviRichiesti(), std::vector<std::string>{"20240103A.zip"});
  EXPECT_EQ(Chiave(), "20240103A");
  EXPECT_FALSE(fs::exists(P("ArchiviScaricati.txt")));
  // An archive found without a record is extracted and moves no key.
  fs::copy_file(servizio->radice + "/abc/20240102A.zip", P("20240102A.zip"));
  ScriviValoreINI(Stato().NomeIni, "MODULI", "abc", "20240101A");
  form->UnzippaTutto();
  EXPECT_TRUE(fs::exists(P("20240102A.STT")));
  EXPECT_EQ(Chiave(), "20240101A");
}

// The program killed after an archive's key was written and before the archive was deleted: the
// sweep deletes it without extracting it again, so its files are not applied a second time.
TEST_F(CicloDownload, ArchivioGiaRegistratoConLaChiaveNonSiEstraeDiNuovo) {
  uint64_t a = Pubblica("20240102A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  form->E_PRicAgg_Click();
  ASSERT_EQ(Chiave(), "20240102A");
  ASSERT_FALSE(fs::exists(P("20240102A.zip")));
  form->E_PBAggiorna_Click();
  ASSERT_FALSE(fs::exists(P("20240102A.STT")));  // applied
  // What a kill between the key and the deletion would have left.
  ASSERT_TRUE(RegistraArchivioScaricato("20240102A.zip", "abc"));
  fs::copy_file(servizio->radice + "/abc/20240102A.zip", P("20240102A.zip"));
  form.reset();
  form = std::make_unique<Form1>();
  form->UnzippaTutto();
  EXPECT_FALSE(fs::exists(P("20240102A.STT")));
  EXPECT_FALSE(fs::exists(P("20240102A.zip")));
  EXPECT_FALSE(fs::exists(P("ArchiviScaricati.txt")));
  EXPECT_EQ(Chiave(), "20240102A");
  EXPECT_NE(Log().find("Archivio 20240102A.zip gi"), std::string::npos);
}

TEST_F(CicloDownload, SecondaPressioneDuranteIlControlloVersioneNonAvviaUnAltroCiclo) {
  uint64_t a = Pubblica("20240102A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  servizio->Guasti("version.php stallo 400\n");
  bool premuto = false;
  ImpostaCedi([&] {
    if (!premuto && Log().find("Controllo esistenza") != std::string::npos) {
      premuto = true;
      form->E_PRicAgg_Click();
    }
  });
  form->E_PRicAgg_Click();
  EXPECT_TRUE(premuto);
  EXPECT_TRUE(ArchiviRichiesti().empty());
  EXPECT_NE(Log().find("Stop ricerca aggiornamenti!"), std::string::npos);
  EXPECT_EQ(Chiave(), "20240101A");
  EXPECT_EQ(form->ucDownloadDati->Caption(), "Download Dati");
  EXPECT_FALSE(Stato().ProcessoInCorso);
}

// Esc answered Yes while an archive is about to come in, or while it comes in: the cycle ends
// there. The other server is not asked, no later archive is fetched, nothing is extracted and no
// update run follows, so the module's key stays before the archive for the next cycle.
TEST_F(CicloDownload, StopConfermatoDuranteUnDownloadNonPassaAllAltroServer) {
  uint64_t a = Pubblica("20240102A"), b = Pubblica("20240103A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}, {"20240103A.zip", static_cast<int64_t>(b)}});
  for (bool trasferimentoAvviato : {false, true}) {
    SCOPED_TRACE(trasferimentoAvviato ? "during the transfer" : "before the transfer");
    ScriviValoreINI(Stato().NomeIni, "MODULI", "abc", "20240101A");
    fs::remove(P("Programma.log"));
    servizio->Guasti("*20240102A.zip stallo 1500 dopo=20\n");
    const size_t richiestePrima = ArchiviRichiesti().size();
    form->Spunta("MG_ADR", true);  // a finished cycle would go on with the update run
    domande.domande.clear();
    domande.si = true;
    // The server holds the archive back after its first bytes: 300 ms after the download's log
    // line the transfer is under way.
    bool premuto = false;
    std::optional<std::chrono::steady_clock::time_point> visto;
    ImpostaCedi([&] {
      if (premuto || Log().find("__Downloading 20240102A.zip") == std::string::npos) return;
      if (!visto) visto = std::chrono::steady_clock::now();
      if (trasferimentoAvviato && std::chrono::steady_clock::now() - *visto < std::chrono::milliseconds(300)) return;
      premuto = true;
      form->Form_KeyUp(27, 0);
    });
    form->E_PRicAgg_Click();
    ImpostaCedi(nullptr);
    ASSERT_TRUE(premuto);
    EXPECT_EQ(domande.domande, std::vector<std::string>{"Programma"});
    const std::vector<std::string> richieste = ArchiviRichiesti();
    EXPECT_EQ(std::vector<std::string>(richieste.begin() + richiestePrima, richieste.end()),
              trasferimentoAvviato ? std::vector<std::string>{"20240102A.zip"} : std::vector<std::string>{});
    const std::string log = Log();
    size_t moduli = 0;
    for (size_t p = log.find("Download Modulo ABC"); p != std::string::npos; p = log.find("Download Modulo ABC", p + 1))
      ++moduli;
    EXPECT_EQ(moduli, 1u);
    EXPECT_NE(log.find("Stop ricerca aggiornamenti!"), std::string::npos);
    EXPECT_EQ(log.find("Inizio processo di aggiornamento"), std::string::npos);
    EXPECT_EQ(Chiave(), "20240101A");
    for (const char* f : {"20240102A.STT", "20240103A.STT", "20240102A.zip"}) EXPECT_FALSE(fs::exists(P(f))) << f;
    EXPECT_FALSE(Stato().ProcessoInCorso);
    EXPECT_FALSE(Stato().DownloadAttivo);
    EXPECT_EQ(form->ucDownloadDati->Caption(), "Download Dati");
  }

  // The next cycle takes both archives in order.
  servizio->Guasti("");
  form->Spunta("MG_ADR", false);
  form->E_PRicAgg_Click();
  EXPECT_EQ(Chiave(), "20240103A");
  EXPECT_TRUE(fs::exists(P("20240102A.STT")));
  EXPECT_TRUE(fs::exists(P("20240103A.STT")));
}

TEST_F(CicloDownload, UnElencoNonRicevutoFallisceIlCicloSoloSeNessunServerLoDa) {
  uint64_t a = Pubblica("20240102A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  struct Caso {
    const char* cosa;
    std::string guasti;
    bool vuoto;  // the module's listing holds nothing
    bool fallito;
    std::string chiave;
  } casi[] = {{"the first server fails, the other lists", "dirfiles.php stato 500 volte=1\n", false, false, "20240102A"},
              {"both fail", "dirfiles.php stato 500\n", false, true, "20240101A"},
              {"an empty listing is nothing new", "", true, false, "20240101A"}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    ScriviValoreINI(Stato().NomeIni, "MODULI", "abc", "20240101A");
    if (c.vuoto) Elenca({});
    servizio->Guasti(c.guasti);
    Stato().CicloFallito = false;
    form->E_PRicAgg_Click();
    EXPECT_EQ(Stato().CicloFallito, c.fallito);
    EXPECT_EQ(Chiave(), c.chiave);
    EXPECT_EQ(Log().find("Elenco degli archivi non ricevuto per i moduli: ABC") != std::string::npos, c.fallito);
    fs::remove(P("Programma.log"));
  }
}

TEST_F(CicloDownload, SenzaServerIlCicloFinisceFallito) {
  const int chiusa = PortaChiusa();
  Stato().HTTPUrlServer1 = "http://127.0.0.1:" + std::to_string(chiusa) + "/risorse/sito/";
  Stato().HTTPUrlServer2 = "http://127.0.0.1:" + std::to_string(chiusa) + "/sito/";
  Stato().ModalitaAutomatica = true;
  form->E_PRicAgg_Click();
  EXPECT_TRUE(Stato().CicloFallito);
  EXPECT_TRUE(domande.messaggi.empty());
  EXPECT_FALSE(fs::exists(P("config/QRVA/registry")));
  EXPECT_NE(Log().find("Fine ricerca aggiornamenti: "), std::string::npos);
}

// Server 1 down, server 2 answering, nothing new: the switch to server 1 finds it down and the
// cycle stays with server 2, which the log names; the access counter reaches server 2, and the
// run ends well. Whichever server the random order asks first, the outcome is the same.
TEST_F(CicloDownload, ConIlServer1SpentoIlCicloRestaSulServer2) {
  Stato().HTTPUrlServer1 = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/risorse/sito/";
  Elenca({});
  for (int giro = 0; giro < 4; ++giro) {
    SCOPED_TRACE(giro);
    Stato().HTTPUrlBase.clear();
    Stato().HTTPServer = 0;
    Stato().CicloFallito = false;
    fs::remove(P("Programma.log"));
    const auto prima = servizio->Richieste();
    emit form->ucDownloadDati->Click();  // the user presses "Download Dati"
    const auto tutte = servizio->Richieste();
    const std::vector<std::string> nuove(tutte.begin() + static_cast<std::ptrdiff_t>(prima.size()), tutte.end());
    auto richieste = [&](const std::string& script) {
      return std::count_if(nuove.begin(), nuove.end(),
                           [&](const std::string& r) { return r.find("/sito/" + script) != std::string::npos; });
    };
    EXPECT_FALSE(Stato().CicloFallito);
    EXPECT_EQ(Stato().HTTPServer, 2);
    const auto r = RigheLog();
    EXPECT_FALSE(Contiene(r, "Nessun server HTTP disponibile")) << testing::PrintToString(r);
    EXPECT_FALSE(Contiene(r, "Errore: HTTPRead hUrl = 0 --> accessiinc.php"));
    // The run went well: the expected failure of server 1's probe is no error line.
    for (const std::string& l : r) EXPECT_EQ(l.find("Errore"), std::string::npos) << l;
    EXPECT_TRUE(Contiene(r, "HTTP Protocol detected: Connect to server 2"));
    EXPECT_EQ(std::count_if(r.begin(), r.end(),
                            [](const std::string& l) {
                              return l.rfind("Passaggio al server 1 non riuscito, resta il server 2: server 1 (", 0) == 0;
                            }),
              1);
    // Server 2 is asked for the listing once (it already said nothing is new) and counts the access.
    EXPECT_EQ(richieste("dirfiles.php"), 1);
    EXPECT_EQ(richieste("accessiinc.php"), 1);
  }
}

// Every way the cycle fails records its cause, with the detail the summary of the run shows.
TEST_F(CicloDownload, OgniFallimentoDelCicloDiceLaSuaCausa) {
  uint64_t a = Pubblica("20240102A");
  const int chiusa = PortaChiusa();
  struct Caso {
    const char* cosa;
    std::function<void()> prepara;
    CausaFallimento causa;
    std::string dettaglio;
  } casi[] = {
      {"no server answers",
       [&] {
         Stato().HTTPUrlServer1 = "http://127.0.0.1:" + std::to_string(chiusa) + "/risorse/sito/";
         Stato().HTTPUrlServer2 = "http://127.0.0.1:" + std::to_string(chiusa) + "/sito/";
       },
       CausaFallimento::NessunServer, ""},
      {"no server bases in the installation",
       [&] { Stato().HTTPUrlServer1 = Stato().HTTPUrlServer2 = ""; },
       CausaFallimento::Installazione, "HTTPUrlServer1, HTTPUrlServer2"},
      {"no modules in the installation", [&] { Stato().ElencoModuli.clear(); }, CausaFallimento::Installazione,
       "ElencoModuli"},
      {"a wrong account code", [&] { Stato().CodiceUtente = "ZZ99999"; }, CausaFallimento::PasswordArchivio,
       "ABC: 20240102A.zip"},
      // Each missing value as itself, all of them at once, the notification address with them.
      {"no account code", [&] { Stato().CodiceUtente = ""; }, CausaFallimento::Installazione, "CodiceUtente"},
      {"no cipher key", [&] { Stato().ChiaveCodifica = ""; }, CausaFallimento::Installazione, "ChiaveCodifica"},
      {"all of them",
       [&] {
         StatoProgramma& s = Stato();
         s.CodiceUtente = s.HTTPUrlServer1 = s.HTTPUrlServer2 = s.DestinatarioNotifiche = s.ChiaveCodifica = "";
         s.ElencoModuli.clear();
       },
       CausaFallimento::Installazione,
       "CodiceUtente, ElencoModuli, HTTPUrlServer1, HTTPUrlServer2, DestinatarioNotifiche, ChiaveCodifica"},
      {"an archive that is not a zip",
       [&] { ScriviTutto(servizio->radice + "/abc/20240102A.zip", std::string(a, 'x')); },
       CausaFallimento::ArchivioNonRicevuto, "ABC: 20240102A.zip"},
      {"an archive not received whole", [&] { servizio->Guasti("*20240102A.zip stato 404\n"); },
       CausaFallimento::ArchivioNonRicevuto, "ABC: 20240102A.zip"},
      {"the listing fails on both servers", [&] { servizio->Guasti("dirfiles.php stato 500\n"); },
       CausaFallimento::ElencoNonRicevuto, "ABC"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    Stato().ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
    fs::remove(servizio->radice + "/abc/20240102A.zip");
    Pubblica("20240102A");
    Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
    servizio->Guasti("");
    StatoProgramma& s = Stato();
    s.HTTPUrlServer1 = servizio->Server1();
    s.HTTPUrlServer2 = servizio->Server2();
    s.HTTPUrlBase.clear();
    s.HTTPDisponibile = false;
    s.CodiceUtente = kCodice;
    s.ElencoModuli = {"ABC"};
    s.DestinatarioNotifiche = "prova@localhost";
    s.ModalitaAutomatica = true;
    s.CicloFallito = false;
    AzzeraFallimenti();
    RicordaSondeServer(false);  // each case a run of its own
    ScriviValoreINI(s.NomeIni, "MODULI", "abc", "20240101A");
    c.prepara();
    form->E_PRicAgg_Click();
    EXPECT_TRUE(s.CicloFallito);
    const std::vector<FallimentoRegistrato> f = FallimentiRegistrati();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].causa, c.causa);
    EXPECT_EQ(f[0].dettaglio, c.dettaglio);
    EXPECT_EQ(Chiave(), "20240101A");
    fs::remove(P("20240102A.zip"));
  }
}

// An automatic run's "-exe=" program starts after the update run that follows the download only
// when nothing in the download failed: an archive that the service refuses keeps it from starting,
// although the archive before it is applied, and the log says why; the next run, the service
// mended, takes that archive and starts the program.
TEST_F(CicloDownload, IlProgrammaFinaleNonParteDopoUnDownloadFallito) {
  const std::string fine = P("alla fine.sh");
  ScriviTutto(fine, "#!/bin/sh\ntouch '" + P("avviato") + "'\n");
  fs::permissions(fine, fs::perms::owner_all);
  const uint64_t a = Pubblica("20240102A"), b = Pubblica("20240103A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}, {"20240103A.zip", static_cast<int64_t>(b)}});
  const std::string nonAvviato =
      "Programma " + fine + " non avviato: l'esecuzione non è riuscita, i dati non sono aggiornati per intero";
  for (const bool guasto : {true, false}) {
    SCOPED_TRACE(guasto ? "the second archive refused" : "the next run, the service mended");
    fs::remove(P("avviato"));
    fs::remove(P("Programma.log"));
    servizio->Guasti(guasto ? "*20240103A.zip stato 404\n" : "");
    StatoProgramma& s = Stato();
    s.HTTPUrlBase.clear();
    s.HTTPDisponibile = false;
    s.ModalitaAutomatica = true;
    s.CicloFallito = false;
    s.ProgrammaDaAvviare = fine;
    AzzeraFallimenti();
    RicordaSondeServer(false);  // each run of its own
    form->E_PRicAgg_Click();
    EXPECT_EQ(s.CicloFallito, guasto);
    EXPECT_EQ(Chiave(), guasto ? "20240102A" : "20240103A");
    // Started detached: what should come is waited for, what should not is given time.
    for (int i = 0; i < 100 && !guasto && !fs::exists(P("avviato")); ++i) Attendi(20);
    if (guasto) Attendi(300);
    EXPECT_EQ(fs::exists(P("avviato")), !guasto);
    EXPECT_EQ(Contiene(DaWindows1252(Log()), nonAvviato), guasto) << DaWindows1252(Log());
  }
}

// The program folder on a small disk (a tmpfs of its own, which needs the super-user): an archive
// that leaves less than the 64 MiB the data update needs free is not downloaded, one whose files
// would not leave them free is not extracted, and either is named as a shortage of disk space with
// what it needs, what is free and which leftovers of the program's updates may be removed; with
// room the archive is applied. The module's key stays before an archive that did not fit.
TEST_F(CicloDownload, UnDiscoSenzaSpazioPerLArchivioSiNominaConLeSueCifre) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a tmpfs of its own)";
  struct Caso {
    const char* dimensione;  // of the tmpfs
    size_t byte;             // of the archive's update file
    bool scaricato;          // the archive is requested
    bool corto;
  } casi[] = {{"40m", 100, false, true}, {"72m", 10u << 20, true, true}, {"100m", 10u << 20, true, false}};
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.dimensione);
    const std::string c = P(std::string("disco") + caso.dimensione);
    DiscoPiccolo disco(c, caso.dimensione);
    ASSERT_TRUE(disco.Montato());
    ImpostaCartellaProgramma(c);
    ScriviTutto(c + "/Programma.old", std::string(1 << 20, 'v'));
    ScriviValoreINI(Stato().NomeIni, "MODULI", "abc", "20240101A");
    const std::string src = P(std::string("src") + caso.dimensione);
    fs::create_directories(src);
    ScriviTutto(src + "/20240102A.STT", std::string(caso.byte, 'x'));
    const std::string zip = servizio->radice + "/abc/20240102A.zip";
    fs::create_directories(servizio->radice + "/abc");
    fs::remove(zip);
    ASSERT_EQ(std::system(("cd '" + src + "' && zip -q -P '" + kCodice + "' '" + zip + "' 20240102A.STT").c_str()), 0);
    Elenca({{"20240102A.zip", static_cast<int64_t>(fs::file_size(zip))}});
    servizio->Controllo("richieste.log", "\n");
    Stato().ModalitaAutomatica = true;
    Stato().CicloFallito = false;
    AzzeraFallimenti();
    form->E_PRicAgg_Click();
    EXPECT_EQ(!ArchiviRichiesti().empty(), caso.scaricato);
    const std::vector<FallimentoRegistrato> f = FallimentiRegistrati();
    const std::string log = DaWindows1252(LeggiTutto(c + "/Programma.log"));
    EXPECT_EQ(Contiene(log, "Spazio su disco insufficiente per l'archivio 20240102A.zip: servono "), caso.corto) << log;
    if (!caso.corto) {
      // The update file is no real one: the update run after the cycle sets it aside.
      for (const FallimentoRegistrato& r : f) EXPECT_NE(r.causa, CausaFallimento::SpazioDisco) << r.dettaglio;
      EXPECT_EQ(Chiave(), "20240102A");
      ImpostaCartellaProgramma(cartella_);
      continue;
    }
    EXPECT_EQ(Chiave(), "20240101A");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].causa, CausaFallimento::SpazioDisco);
    EXPECT_EQ(f[0].dettaglio, "ABC: 20240102A.zip");
    ASSERT_TRUE(f[0].spazio.has_value());
    EXPECT_EQ(f[0].spazio->cartella, c);
    EXPECT_EQ(f[0].spazio->servono, (caso.scaricato ? caso.byte : fs::file_size(zip)) + (64u << 20));
    EXPECT_LT(f[0].spazio->liberi, f[0].spazio->servono);
    EXPECT_EQ(f[0].spazio->rimovibili, std::vector<std::string>{"Programma.old"});
    const std::vector<std::string> righe = RigheRiepilogoFallimenti("Programma", "Programma.log", 1);
    ASSERT_EQ(righe.size(), 2u);
    // Refused before it was written: the disk is short of the room to be left free, not full.
    EXPECT_TRUE(righe[1].starts_with("- spazio su disco insufficiente (ABC: 20240102A.zip)")) << righe[1];
    EXPECT_TRUE(Contiene(righe[1], ": servono " + std::string(caso.scaricato ? "74 MB" : "64 MB") + " in " + c +
                                       ", compresi 64 MB da lasciare liberi per l'aggiornamento dei dati, e ne "
                                       "restano liberi "))
        << righe[1];
    EXPECT_TRUE(Contiene(righe[1], "; si possono togliere da " + c + " Programma.old (1 MB), lasciati dagli "
                                   "aggiornamenti del programma; liberare spazio: "))
        << righe[1];
    ImpostaCartellaProgramma(cartella_);
  }
}

// A download whose file the system refuses to let grow (a limit on the size of a file, as a full
// disk does) is named as a shortage of space with what the archive needs, not as an archive not
// received whole.
TEST_F(CicloDownload, UnDownloadCheIlDiscoNonPrendeNominaLoSpazio) {
  const uint64_t a = Pubblica("20240102A");
  ASSERT_GT(a, 150u);
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  Stato().ModalitaAutomatica = true;
  rlimit prima{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
  const auto segnale = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limite = prima;
  limite.rlim_cur = 150;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
  form->E_PRicAgg_Click();
  ::setrlimit(RLIMIT_FSIZE, &prima);
  std::signal(SIGXFSZ, segnale);
  const std::vector<FallimentoRegistrato> f = FallimentiRegistrati();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].causa, CausaFallimento::SpazioDisco);
  EXPECT_EQ(f[0].dettaglio, "ABC: 20240102A.zip");
  ASSERT_TRUE(f[0].spazio.has_value());
  EXPECT_EQ(f[0].spazio->cartella, cartella_);
  EXPECT_EQ(f[0].spazio->servono, a + (64u << 20));
  EXPECT_FALSE(f[0].spazio->rifiutato);  // the write found no room: that disk is full
  for (const FallimentoRegistrato& r : f) EXPECT_NE(r.causa, CausaFallimento::ArchivioNonRicevuto) << r.dettaglio;
  EXPECT_EQ(Chiave(), "20240101A");
  EXPECT_FALSE(fs::exists(P("20240102A.zip")));
}

// With the window open, a cycle whose servers stop answering after the probe says that the
// servers could not be reached, before the update run that follows says that nothing is waiting;
// a module left unlisted beside others that were listed is named. An automatic run shows no box.
TEST_F(CicloDownload, NellaFinestraServerCheNonRispondonoLoDiconoInUnMessaggio) {
  uint64_t a = Pubblica("20240102A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  struct Caso {
    const char* cosa;
    std::vector<std::string> moduli;
    bool automatico;
    std::string primo;  // the first box; none when empty
  } casi[] = {
      {"no listing at all", {"ABC"}, false, "Impossibile collegarsi ai server.\r\n\r\nControllare la connessione e riprovare più tardi"},
      {"one module of two unlisted", {"XYZ", "ABC"}, false, "Elenco degli archivi non ricevuto per i moduli: XYZ"},
      {"an automatic run", {"ABC"}, true, ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    StatoProgramma& s = Stato();
    s.ElencoModuli = c.moduli;
    s.ModalitaAutomatica = c.automatico;
    s.Interattivo = true;
    domande.messaggi.clear();
    ScriviValoreINI(s.NomeIni, "MODULI", "abc", "20240101A");
    // The probe finds the server; then every listing fails, or in the second case the first one
    // (XYZ's), ABC then bringing its archive, so the other server is not asked.
    servizio->Guasti(c.moduli.size() == 1 ? "dirfiles.php stato 500\n" : "dirfiles.php stato 500 volte=1\n");
    form->E_PRicAgg_Click();
    if (c.primo.empty()) {
      EXPECT_TRUE(domande.messaggi.empty());
    } else {
      ASSERT_FALSE(domande.messaggi.empty());
      EXPECT_EQ(domande.messaggi.front(), c.primo);
    }
  }
}

// The first cycle of a work folder in the window asks "Download storici" in its box; the user's
// No is no error: no error box follows, the log holds no error line, the cycle does not fail, the
// histories are not offered to the folder again, and the day's archive is applied as after a Yes.
TEST_F(CicloDownload, UnNoAgliStoriciNonEUnErrore) {
  const uint64_t a = Pubblica("20240102A");
  Elenca({{"20240102A.zip", static_cast<int64_t>(a)}});
  servizio->Controllo("versionUpdater.txt", "4.0.39");
  StatoProgramma& s = Stato();
  s.PrimaInstallazione = true;
  s.Interattivo = true;
  s.AttivaMW = false;
  DomandeQt boxes;
  ImpostaDomande(&boxes);
  form->Spunta("MG_ADR", true);
  form->show();
  // Each box as it comes: its title, icon and text; No to the question, OK to any other.
  struct Box {
    std::string titolo, testo;
    QMessageBox::Icon icona;
  };
  std::vector<Box> visti;
  QTimer guarda;
  guarda.setInterval(20);
  QObject::connect(&guarda, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    visti.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
    const bool domanda = visti.back().titolo == "Download storici";
    for (QAbstractButton* b : box->buttons())
      if (!domanda || box->buttonRole(b) == QMessageBox::NoRole) {
        b->click();
        break;
      }
  });
  guarda.start();
  emit form->ucDownloadDati->Click();  // the user presses "Download Dati"
  guarda.stop();
  ImpostaDomande(&domande);
  ASSERT_FALSE(visti.empty());
  EXPECT_EQ(visti[0].titolo, "Download storici");
  for (const Box& b : visti) EXPECT_NE(b.icona, QMessageBox::Critical) << b.titolo << ": " << b.testo;
  EXPECT_EQ(visti.size(), 1u);
  const std::string log = DaWindows1252(Log());
  EXPECT_EQ(log.find("ERRORE:"), std::string::npos) << log;
  EXPECT_NE(log.find("Storici di prima installazione non scaricati: risposto No a \"Download storici\""),
            std::string::npos)
      << log;
  EXPECT_FALSE(s.CicloFallito);
  EXPECT_TRUE(StoriciPrimaOffertiA(s.TCartella));
  EXPECT_EQ(Chiave(), "20240102A");
  EXPECT_FALSE(fs::exists(P("20240102A.STT")));
}

TEST_F(CicloDownload, ControlloVersioneEUpdaterIni) {
  struct {
    const char* versione;
    bool updater;
    bool atteso;      // the program counts as current
    bool ini;         // Updater.ini written
    bool passaggio;   // the updater started and the program ended
    std::string prima = "";  // lines of [DEFAULT] in Updater.ini before the check
    const char* riga = "";   // a line the log must hold
  } casi[] = {{"4.0.39", true, true, true, false},
              {"4.0.39", false, true, false, false},
              {"4.0", true, true, false, false},
              {"4.0.40", true, false, true, true},
              // A label whose update failed, or that was installed and still reads as newer, is not
              // handed over again, and the program goes on as current; another label is.
              {"4.0.40", true, true, true, false, "FALLITA=v4.0.40\r\n",
               "Aggiornamento alla versione v4.0.40 non riuscito in precedenza: si prosegue con la versione "},
              {"4.0.40", true, true, true, false, "INSTALLATA=v4.0.40\r\n",
               "Versione v4.0.40 già installata: si prosegue con la versione "},
              {"4.0.41", true, false, true, true, "FALLITA=v4.0.40\r\nINSTALLATA=v4.0.40\r\n"}};
  Stato().RigaComando = "-agg";
  Stato().ModalitaAutomatica = true;
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.versione) + (c.updater ? " con Updater" : ""));
    fs::remove(P("Updater"));
    fs::remove(P("Updater.ini"));
    fs::remove(P("avviato"));
    esito.reset();
    fs::remove(P("Programma.log"));
    if (!c.prima.empty()) ScriviTutto(P("Updater.ini"), "[DEFAULT]\r\n" + c.prima);
    if (c.updater) {
      ScriviTutto(P("Updater"), "#!/bin/sh\ntouch '" + P("avviato") + "'\n");
      fs::permissions(P("Updater"), fs::perms::owner_all);
    }
    servizio->Controllo("versionUpdater.txt", c.versione);
    EXPECT_EQ(form->CheckNewVersion(), c.atteso);
    EXPECT_EQ(fs::exists(P("Updater.ini")), c.ini);
    if (c.ini) {
      const std::string base = Stato().HTTPUrlBase;
      EXPECT_EQ(LeggiTutto(P("Updater.ini")), "[DEFAULT]\r\n" + c.prima + "DOWN=" + base + "setup/Programma\r\nSOFT=Programma\r\nVER=v" +
                                                  c.versione + "\r\nEXE=Programma\r\nPARAM=-agg\r\n");
    }
    EXPECT_EQ(esito.has_value(), c.passaggio);
    EXPECT_NE(DaWindows1252(Log()).find(c.riga), std::string::npos) << DaWindows1252(Log());
    if (c.passaggio) {
      for (int i = 0; i < 100 && !fs::exists(P("avviato")); ++i) Attendi(20);
      EXPECT_TRUE(fs::exists(P("avviato")));
    }
  }
}

// The hand-off when it must not or cannot happen: a run the updater started never hands over
// again (it goes on as current); an answer ended by a lone LF is the same version; an updater that
// cannot be started, or a hand-off file that cannot be written (a full disk), is told: a box in
// the window, a failure of an automatic run.
TEST_F(CicloDownload, PassaggioAUpdaterEscluso) {
  struct Caso {
    const char* nome;
    const char* versione;
    bool automatica;
    bool daUpdater = false;
    bool updaterAvviabile = true;
    bool iniScrivibile = true;
    bool atteso = false;    // the program counts as current
    bool passaggio = false; // the updater started and the program ended
    const char* riga = "";  // a line the log must hold
    const char* box = "";   // a part of the box ("": none)
  } casi[] = {
      {"avviato da Updater", "4.0.40", true, true, true, true, true, false,
       "Avviato da Updater: nessun nuovo aggiornamento alla versione v4.0.40 in questa esecuzione: si prosegue con "
       "la versione "},
      {"risposta con LF", "4.0.40\n", true, false, true, true, false, true, "Aggiornamento automatico versione: v4.0.40"},
      {"Updater non avviabile", "4.0.40", true, false, false, true, false, false,
       "Aggiornamento alla versione v4.0.40 non avviato: Updater non avviato ("},
      {"Updater non avviabile, finestra", "4.0.40", false, false, false, true, false, false,
       "ERRORE: Impossibile effettuare l'aggiornamento", "Impossibile effettuare l'aggiornamento alla versione v4.0.40:"},
      {"Updater.ini non scrivibile", "4.0.40", true, false, true, false, false, false,
       "Aggiornamento alla versione v4.0.40 non avviato: "},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove(P("Updater.ini"));
    fs::remove_all(P("Updater.tmp.~tmp"));
    fs::remove(P("Programma.log"));
    esito.reset();
    AzzeraFallimenti();
    domande.messaggi.clear();
    domande.si = true;
    Stato().RigaComando = c.automatica ? "-agg" : "";
    Stato().ModalitaAutomatica = c.automatica;
    Stato().Interattivo = !c.automatica;
    ImpostaAvviatoDaUpdater(c.daUpdater);
    ScriviTutto(P("Updater"), "#!/bin/sh\ntouch '" + P("avviato") + "'\n");
    fs::permissions(P("Updater"), c.updaterAvviabile ? fs::perms::owner_all : fs::perms::owner_read);
    if (!c.iniScrivibile) fs::create_directories(P("Updater.tmp.~tmp/x"));
    servizio->Controllo("versionUpdater.txt", c.versione);
    EXPECT_EQ(form->CheckNewVersion(), c.atteso);
    ImpostaAvviatoDaUpdater(false);
    EXPECT_EQ(esito.has_value(), c.passaggio);
    // An automatic run hands over by becoming the updater.
    EXPECT_EQ(sostituito, c.automatica && !c.daUpdater && c.iniScrivibile);
    sostituito = false;
    const std::string log = DaWindows1252(Log());
    EXPECT_NE(log.find(c.riga), std::string::npos) << log;
    EXPECT_EQ(log.find("Type mismatch"), std::string::npos) << log;
    if (c.iniScrivibile) {
      EXPECT_NE(LeggiTutto(P("Updater.ini")).find("\r\nVER=v4.0.40\r\nEXE=Programma\r\n"), std::string::npos);
    }
    // Told: a failure of the automatic run, or a box in the window.
    const bool fallito = !c.updaterAvviabile || !c.iniScrivibile;
    const auto cause = FallimentiRegistrati();
    EXPECT_EQ(!cause.empty() && cause[0].causa == CausaFallimento::AggiornamentoProgramma, fallito && c.automatica);
    if (*c.box) {
      ASSERT_EQ(domande.messaggi.size(), 1u);
      EXPECT_NE(domande.messaggi[0].find(c.box), std::string::npos) << domande.messaggi[0];
    } else {
      EXPECT_TRUE(domande.messaggi.empty());
    }
  }
  fs::remove_all(P("Updater.tmp.~tmp"));
  AzzeraFallimenti();
}

// A hand-off file that cannot be written on a full program disk (a tmpfs of its own, which needs
// the super-user) names the disk with what the update needs there and what may be removed; one
// that cannot be written on a disk with room says nothing of space.
TEST_F(CicloDownload, UnPassaggioCheIlDiscoPienoNonPrendeNominaLoSpazio) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a tmpfs of its own)";
  for (const bool pieno : {true, false}) {
    SCOPED_TRACE(pieno ? "pieno" : "con spazio");
    const std::string c = P(pieno ? "pieno" : "spazio");
    DiscoPiccolo disco(c, pieno ? "8m" : "200m");
    ASSERT_TRUE(disco.Montato());
    ImpostaCartellaProgramma(c);
    ScriviTutto(c + "/Programma", std::string(1 << 20, 'p'));
    ScriviTutto(c + "/Updater", "#!/bin/sh\nexit 0\n");
    fs::permissions(c + "/Updater", fs::perms::owner_all);
    if (pieno) {
      std::system(("cat /dev/zero > '" + c + "/Programma_20240101' 2>/dev/null").c_str());
    } else {
      fs::create_directories(c + "/Updater.tmp.~tmp/x");  // the settings' temporary copy cannot be made
    }
    AzzeraFallimenti();
    Stato().RigaComando = "-agg";
    Stato().ModalitaAutomatica = true;
    servizio->Controllo("versionUpdater.txt", "4.0.40");
    form->CheckNewVersion();
    EXPECT_FALSE(sostituito);
    const auto cause = FallimentiRegistrati();
    ASSERT_FALSE(cause.empty());
    EXPECT_EQ(cause[0].causa, CausaFallimento::AggiornamentoProgramma);
    EXPECT_TRUE(Contiene(cause[0].dettaglio, "Updater.ini non scritto")) << cause[0].dettaglio;
    EXPECT_EQ(Contiene(cause[0].dettaglio, "; servono 65 MB in " + c + " e ne restano liberi 0 MB; si possono togliere "
                                           "da " + c + " Programma_20240101 ("),
              pieno)
        << cause[0].dettaglio;
    EXPECT_EQ(Contiene(cause[0].dettaglio, "servono"), pieno) << cause[0].dettaglio;
    ImpostaCartellaProgramma(cartella_);
  }
  AzzeraFallimenti();
}

// A newer setup on the service: the question, then on Yes the download of "Agg" + the program's
// name from "setup" and its start, after which the program ends; the starter is a fake that
// records what it was asked to start.
TEST_F(CicloDownload, NuovoSetupDomandaScaricamentoEAvvio) {
  const std::string eseguibile = LeggiTutto("/proc/self/exe").substr(0, 200000);  // an ELF of this machine
  const std::string script = "#!/bin/sh\n" + std::string(60000, '#');
  struct Caso {
    const char* nome;
    bool si;
    std::string setup;  // the bytes of setup/AggProgramma on the service
    bool avvioRiesce;
    bool avviato, finito;
    const char* riga;   // a line the log must hold ("" for none)
  } casi[] = {
      {"si", true, eseguibile, true, true, true,
       "Al termine dell'installazione della nuova versione rieseguire nuovamente il programma"},
      {"no", false, eseguibile, true, false, false, ""},
      {"non eseguibile", true, script, true, false, false,
       "ERRORE: Il programma di installazione scaricato non è un eseguibile valido: "},
      {"avvio fallito", true, eseguibile, false, true, false, "ERRORE: Impossibile avviare "},
  };
  servizio->Controllo("version.txt", "401");  // 4.01, newer than this program's 4.00
  servizio->Controllo("versionUpdater.txt", "4.0.40");
  ScriviTutto(P("Updater"), "#!/bin/sh\n");
  fs::permissions(P("Updater"), fs::perms::owner_all);
  Stato().ModalitaAutomatica = true;  // the setup question is asked all the same
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ScriviTutto(servizio->radice + "/setup/AggProgramma", c.setup);
    ScriviTutto(servizio->radice + "/setup/Programma", "il nuovo programma, per Updater");
    fs::remove(P("AggProgramma"));
    fs::remove(P("Programma.log"));
    esito.reset();
    domande.domande.clear();
    domande.si = c.si;
    form = std::make_unique<Form1>();
    form->ImpostaTerminazione([this](int e) { esito = e; });
    std::vector<std::string> avviati;
    form->ImpostaAvvio([&](const std::string& programma, const std::vector<std::string>& argomenti) {
      avviati.push_back(programma);
      EXPECT_TRUE(argomenti.empty());
      EXPECT_TRUE(fs::status(programma).permissions() == (fs::status(programma).permissions() | fs::perms::owner_exec));
      return c.avvioRiesce ? EsitoSistema{} : DaErrno(ENOEXEC);
    });
    EXPECT_FALSE(form->CheckNewVersion());
    EXPECT_EQ(domande.domande, std::vector<std::string>{TestoLingua(31)});  // only the setup question
    EXPECT_EQ(avviati, c.avviato ? std::vector<std::string>{P("AggProgramma")} : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(P("AggProgramma")), c.si);
    if (c.si) {
      EXPECT_EQ(LeggiTutto(P("AggProgramma")), c.setup);
    }
    EXPECT_EQ(esito.has_value(), c.finito);  // the exit sequence after a started setup
    if (c.finito) {
      EXPECT_EQ(*esito, 0);
      EXPECT_NE(Log().find("  -->  End session"), std::string::npos);
    }
    if (*c.riga) {
      EXPECT_NE(DaWindows1252(Log()).find(c.riga), std::string::npos) << DaWindows1252(Log());
    }
    EXPECT_FALSE(fs::exists(P("Updater.ini")));  // a newer setup comes before the updater
    EXPECT_FALSE(Stato().ProcessoInCorso);
  }
}

TEST(EseguibileScaricato, SoloUnEseguibileDiQuestaMacchinaGrandeAbbastanza) {
  const std::string dir = (fs::temp_directory_path() / ("eseguibile-" + std::to_string(::getpid()))).string();
  fs::create_directories(dir);
  auto copia = [&](const std::string& nome, size_t taglia) {
    std::string b = LeggiTutto("/proc/self/exe");
    if (taglia) b.resize(taglia);
    ScriviTutto(dir + "/" + nome, b);
    return dir + "/" + nome;
  };
  EXPECT_TRUE(EseguibileDiQuestaPiattaforma(copia("intero", 0)));
  EXPECT_FALSE(EseguibileDiQuestaPiattaforma(copia("corto", 4000)));
  ScriviTutto(dir + "/script", "#!/bin/sh\n" + std::string(60000, '#'));
  EXPECT_FALSE(EseguibileDiQuestaPiattaforma(dir + "/script"));
  std::string altro = LeggiTutto("/proc/self/exe");
  altro[18] = 0x28;  // another machine
  altro[19] = 0;
  ScriviTutto(dir + "/altro", altro);
  EXPECT_FALSE(EseguibileDiQuestaPiattaforma(dir + "/altro"));
  fs::remove_all(dir);
}
