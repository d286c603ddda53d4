// Tests of the maintenance commands of the text update files on a small database: AZIONI,
// AZIONI1 (its overflow folder), AZIONIESTERE (a folder whose name only begins the same way),
// CWIFONDI and PIENA, which holds 255 securities.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "services/Linguaggio.h"
#include "services/mErrori.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "update/EOD_Comandi.h"
#include "update/EOD_Elab.h"

namespace fs = std::filesystem;

namespace {

std::string Oggi() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
  return buf;
}

std::vector<std::string> Righe(const std::string& byte) {  // UTF-8 lines of CR LF text
  std::vector<std::string> r;
  size_t a = 0;
  for (size_t p; (p = byte.find("\r\n", a)) != std::string::npos; a = p + 2)
    r.push_back(DaWindows1252(byte.substr(a, p - a)));
  return r;
}

// "<d>" in an expected line stands for today's date.
std::vector<std::string> ConData(std::vector<std::string> righe) {
  for (std::string& r : righe)
    if (size_t p = r.find("<d>"); p != std::string::npos) r.replace(p, 3, Oggi());
  return righe;
}

const char* const Base = R"(
cartella AZIONI
titolo ENI nome="ENI SPA"
barra 20230102 10 11 9 10 1000
barra 20230103 10 11 9 10.5 1000
barra 20230104 10 11 9 11 1000
titolo ENEL nome=ENEL
barra 20230102 5 6 4 5 500
cartella AZIONI1
titolo TIT nome=TELECOM
barra 20230102 1 1 1 1 100
cartella AZIONIESTERE
titolo ENI nome="ENI ADR"
barra 20230102 20 22 18 20 10
barra 20230103 20 22 18 21 10
titolo AAPL nome=APPLE
barra 20230102 100 110 90 100 10
cartella CWIFONDI
titolo FONDO
)";

class Comandi : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    ImpostaFinestra(&finestra);
    std::string piena = "cartella PIENA\n";
    for (int i = 1; i <= 255; ++i) piena += "titolo P" + std::to_string(i) + "\n";
    CreaFixtureMS(cartella_, std::string(Base) + piena);
    ASSERT_TRUE(LeggiTuttiMasters());
  }
  void TearDown() override {
    ImpostaFinestra(nullptr);
    CartellaProva::TearDown();
  }
  std::vector<std::string> Report() const { return Righe(LeggiTutto(P("Manutenzioni.txt"))); }
  // The log lines (as UTF-8) that contain the text.
  std::vector<std::string> LogCon(const std::string& testo) const {
    std::vector<std::string> r;
    for (const std::string& l : RigheLog())
      if (l.find(testo) != std::string::npos) r.push_back(DaWindows1252(l));
    return r;
  }
  int32_t Cerca(const std::string& nome) const {
    for (int32_t m = 1; m <= NumCartelle(); ++m)
      if (Cartelle()[static_cast<size_t>(m)].Nome == nome) return m;
    return 0;
  }
  // The entry of the ticker in the named folder, -1 when it has none, 0 without the folder.
  int32_t Voce(const std::string& cartella, const std::string& ticker) const {
    int32_t m = Cerca(cartella);
    return m ? EOD_RicercaTit(m, ticker) : 0;
  }
  std::string NomeDi(const std::string& cartella, const std::string& ticker) const {
    int32_t m = Cerca(cartella);
    return Spazi(Cartelle()[static_cast<size_t>(m)].Voci[static_cast<size_t>(Voce(cartella, ticker))].Nome);
  }
  std::vector<float> Chiusure(const std::string& cartella, const std::string& ticker) const {
    int32_t m = Cerca(cartella);
    const RecordMaster& r = Cartelle()[static_cast<size_t>(m)].Voci[static_cast<size_t>(Voce(cartella, ticker))];
    std::string dati = LeggiTutto(Cartelle()[static_cast<size_t>(m)].Percorso + "F" + std::to_string(r.NumeroFile) + ".DAT");
    std::vector<float> c;
    for (size_t p = LunghezzaBarra; p + LunghezzaBarra <= dati.size(); p += LunghezzaBarra)
      c.push_back(DecodificaRecordBarra(std::string_view(dati).substr(p, LunghezzaBarra)).Chiusura);
    return c;
  }
  FinestraRegistrata finestra;
};

// Every command applied twice: the report lines and the log lines of its own kind each time.
TEST_F(Comandi, OgniComandoDueVolte) {
  const std::string radice = cartella_;
  struct Caso {
    std::string riga;
    std::vector<std::string> report1, report2;
    std::string filtro;  // the log lines that contain it
    std::vector<std::string> log1, log2;
  } casi[] = {
      {"*/CREAT/*,NUOVA\\SUB", {"<d>: Creata certella NUOVA\\SUB"}, {}, "", {}, {}},
      {"*/CHECK/*,MANCA", {}, {}, "ERORRE", {"ERORRE: " + radice + "/MANCA" + TestoLingua(55)},
       {"ERORRE: " + radice + "/MANCA" + TestoLingua(55)}},
      {"*/CHECK/*,AZIONI", {}, {}, "ERORRE", {}, {}},
      {"*/CNOME/*ENI,  ENI NUOVA ",
       {"<d>: Cambio di nome per ENI SPA (ENI) in AZIONI", "\t\tNuovo nome: ENI NUOVA",
        "<d>: Cambio di nome per ENI ADR (ENI) in AZIONIESTERE", "\t\tNuovo nome: ENI NUOVA"},
       {}, "CNOME", {}, {}},
      {"*/CNOME/*XXX,Y", {}, {}, "CNOME", {"CNOME EOD: XXX, symbol not found..."}, {"CNOME EOD: XXX, symbol not found..."}},
      {"*/CTICK/*TIT,TITX", {"<d>: Cambio di simbolo per TELECOM (TIT) in AZIONI1", "\t\tNuovo ticker: TITX"}, {},
       "CTICK", {}, {"CTICK EOD: TIT, symbol not found..."}},
      {"*/CTICK/*ENI, ", {}, {}, "CTICK", {"ERRORE: CTICK EOD: ENI, nuovo ticker vuoto"},
       {"ERRORE: CTICK EOD: ENI, nuovo ticker vuoto"}},
      {"*/CTICK/*ENI,AAPL", {}, {}, "CTICK",
       {"ERRORE: CTICK EOD: ENI in AZIONIESTERE, il ticker AAPL è già usato"},
       {"ERRORE: CTICK EOD: ENI in AZIONIESTERE, il ticker AAPL è già usato"}},
      {"*/RINOM/*,AZIONI1,AZIONI7", {"<d>: Rinominata certella AZIONI1 in AZIONI7"}, {}, "ertella",
       {}, {"Certella AZIONI1 inesistente o già rinominata in AZIONI7"}},
      {"*/TOGLI/*ENI,03/01/2023", {}, {}, "TOGLI",
       {"TOGLI EOD: Ok,ENI in AZIONI data: 1230103", "TOGLI EOD: Ok,ENI in AZIONIESTERE data: 1230103"},
       {"TOGLI EOD: ENI in AZIONI, non trovata data da togliere: 1230103",
        "TOGLI EOD: ENI in AZIONIESTERE, non trovata data da togliere: 1230103"}},
      {"*/TOLGO/*ENEL,01/01/2023,02/01/2023", {}, {}, "TOLGO", {"TOLGO EOD: Ok,ENEL in AZIONI data: 1230101 - 1230102"},
       {"TOLGO EOD: ENEL in AZIONI, non trovate date da togliere: 1230101 - 1230102"}},
      {"*/TOGLI/*XXX,03/01/2023", {}, {}, "TOGLI", {"TOGLI EOD: XXX, titolo non trovato..."},
       {"TOGLI EOD: XXX, titolo non trovato..."}},
      {"*/MODFY/*XXX,D,02/01/2023,CLOSE,3", {}, {}, "MODFY", {"MODFY XXX: No tickers found"},
       {"MODFY XXX: No tickers found"}},
      {"*/MODFY/*AAPL,D,02/01/2023,CLOSE,99", {}, {}, "MODFY", {"MODFY : APPLE value modified CLOSE: 100 --> 99"}, {}},
      // AZIONIESTERE is not in the family of AZIONI.
      {"*/DELET/*AAPL,D,AZIONI", {}, {}, "DELETE", {"DELETE AAPL in AZIONI: Ticker not found"},
       {"DELETE AAPL in AZIONI: Ticker not found"}},
      {"*/DELET/*TITX,D,azioni", {"<d>: Cancellato TELECOM (TITX) da AZIONI7"}, {}, "DELETE", {},
       {"DELETE TITX in AZIONI: Ticker not found"}},
      {"*/PRUNE/*NUOVA", {}, {}, "PRUNE", {"PRUNE: Eliminata cartella " + radice + "/NUOVA"}, {}},
  };
  for (const Caso& c : casi) {
    for (int volta = 1; volta <= 2; ++volta) {
      const size_t report = Report().size(), log = LogCon(c.filtro.empty() ? "\x01" : c.filtro).size();
      ElaboraRiga(c.riga);
      const auto tutte = Report();
      std::vector<std::string> nuove(tutte.begin() + static_cast<long>(report), tutte.end());
      auto righe = LogCon(c.filtro.empty() ? "\x01" : c.filtro);
      std::vector<std::string> nuoveLog(righe.begin() + static_cast<long>(log), righe.end());
      EXPECT_EQ(nuove, ConData(volta == 1 ? c.report1 : c.report2)) << c.riga << " #" << volta;
      EXPECT_EQ(nuoveLog, volta == 1 ? c.log1 : c.log2) << c.riga << " #" << volta;
    }
  }
  // What the commands left: the renamed folder kept the ticker changed before the rename, the
  // work folder and the other folders are there, the names changed survive a reload.
  EXPECT_TRUE(fs::is_directory(P("AZIONI7")));
  EXPECT_FALSE(fs::exists(P("AZIONI1")));
  EXPECT_FALSE(fs::exists(P("NUOVA")));
  ASSERT_TRUE(LeggiTuttiMasters());
  EXPECT_EQ(NomeDi("AZIONI", "ENI"), "ENI NUOVA");
  EXPECT_EQ(NomeDi("AZIONIESTERE", "ENI"), "ENI NUOVA");
  EXPECT_EQ(Voce("AZIONI7", "TITX"), -1);  // deleted afterwards
  EXPECT_EQ(Chiusure("AZIONI", "ENI"), (std::vector<float>{10, 11}));
  EXPECT_EQ(Chiusure("AZIONIESTERE", "AAPL"), (std::vector<float>{99}));
  EXPECT_EQ(Voce("AZIONI", "ENEL"), 2);
  EXPECT_TRUE(Chiusure("AZIONI", "ENEL").empty());
}

TEST_F(Comandi, RinomDopoCambiDiNomeETicker) {
  ElaboraRiga("*/CNOME/*TIT,TELECOM ITALIA");
  ElaboraRiga("*/CTICK/*TIT,TIM");
  ElaboraRiga("*/RINOM/*,AZIONI1,TLC");
  EXPECT_EQ(Voce("TLC", "TIM"), 1);
  EXPECT_EQ(NomeDi("TLC", "TIM"), "TELECOM ITALIA");
  ASSERT_TRUE(LeggiTuttiMasters());
  EXPECT_EQ(NomeDi("TLC", "TIM"), "TELECOM ITALIA");
  // A target that exists already is not overwritten: the command fails.
  fs::create_directory(P("ALTRA"));
  EXPECT_THROW(ElaboraRiga("*/RINOM/*,TLC,ALTRA"), Errore);
  EXPECT_TRUE(fs::is_directory(P("TLC")));
}

// Folder operands that do not stay below the work folder change nothing.
TEST_F(Comandi, CartelleConfinate) {
  const std::string fuori = cartella_ + "_fuori";
  fs::create_directories(fuori + "/AZIONI");
  ScriviTutto(fuori + "/AZIONI/MASTER", std::string(53, '\0'));
  fs::create_symlink(fuori, P("LINK"));
  auto stato = [&] {
    std::vector<std::string> v;
    for (const std::string& d : {fuori, cartella_})
      for (auto& e : fs::recursive_directory_iterator(d))
        if (e.path().filename() != "Programma.log") v.push_back(e.path().string());
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::string nomeFuori = fs::path(fuori).filename().string();
  const std::vector<std::string> nomi = {"",           ".",          "..",           "a/../..",      "AZIONI/../..",
                                         "AZIONI\\..", "\\AZIONI",   "/" + fuori,    fuori + "/AZIONI", "../" + nomeFuori,
                                         "LINK",       "LINK/AZIONI", "LINK\\NUOVA", "AZIONI//X",   "..\\" + nomeFuori};
  const auto prima = stato();
  const size_t voci = Cartelle().size();
  for (const std::string& n : nomi) {
    for (const std::string& riga : {"*/CREAT/*," + n, "*/PRUNE/*" + n, "*/RINOM/*," + n + ",ALTRO",
                                    "*/RINOM/*,AZIONI," + n, "*/INSER/*NEW,NUOVO,D,02/01/2023," + n}) {
      SCOPED_TRACE(riga);
      ElaboraRiga(riga);
      ASSERT_EQ(stato(), prima);
    }
    EXPECT_FALSE(VerificaCartella(n)) << n;
  }
  EXPECT_EQ(Cartelle().size(), voci);
  EXPECT_TRUE(LeggiTutto(P("Manutenzioni.txt")).empty());
  EXPECT_GE(LogCon("rifiutata").size(), nomi.size() * 4);
  fs::remove_all(fuori);
}

TEST_F(Comandi, InserConTroppoPienoESorgente) {
  // PIENA is full: the security goes to its overflow folder, which the placement creates.
  ElaboraRiga("*/INSER/*nuovo,NUOVO TITOLO,D,05/01/2023,piena,azioni");
  ElaboraRiga("*/INSER/*nuovo,NUOVO TITOLO,D,05/01/2023,piena,azioni");  // finds it in the family
  EXPECT_EQ(Report(), ConData({"<d>: Inserito NUOVO TITOLO (NUOVO) in PIENA1", "\t\tData inserimento: 05/01/2023"}));
  EXPECT_EQ(LogCon("Source ticker non found"), std::vector<std::string>{"INSERT nuovo in PIENA: Source ticker non found"});
  EXPECT_EQ(Voce("PIENA1", "NUOVO"), 1);

  // With a source: the history of ENI of AZIONI; AZIONIESTERE is no member of AZIONI's family.
  ElaboraRiga("*/INSER/*eni,ENI,D,02/01/2023,PIENA1,AZIONI");
  EXPECT_EQ(Report().size(), 5u);
  EXPECT_EQ(Report()[4], "\t\t      Copiato da: AZIONI");
  EXPECT_EQ(Chiusure("PIENA1", "ENI"), (std::vector<float>{10, 10.5, 11}));

  // The family of the target: a ticker held by AZIONI1 is there already; AZIONIESTERE does not count.
  const size_t n = Report().size();
  ElaboraRiga("*/INSER/*TIT,TELECOM,D,02/01/2023,AZIONI,");
  ElaboraRiga("*/INSER/*AAPL,APPLE,D,02/01/2023,AZIONI,AZIONIESTERE");
  EXPECT_EQ(Report().size(), n + 3);
  EXPECT_EQ(Voce("AZIONI", "TIT"), -1);
  EXPECT_EQ(Chiusure("AZIONI", "AAPL"), (std::vector<float>{100}));

  // Source that is the target itself: the new empty security is not its own source.
  ElaboraRiga("*/INSER/*ZZZ,ZETA,D,02/01/2023,AZIONI,AZIONI");
  EXPECT_EQ(LogCon("INSERT ZZZ"), std::vector<std::string>{"INSERT ZZZ in AZIONI: Source ticker non found"});
  // Missing source and missing target.
  ElaboraRiga("*/INSER/*YYY,YPS,D,02/01/2023,AZIONI,MANCA");
  ElaboraRiga("*/INSER/*WWW,W,D,02/01/2023,MANCA,");
  EXPECT_EQ(LogCon("INSERT YYY"), std::vector<std::string>{"INSERT YYY in AZIONI: Source path non found MANCA"});
  EXPECT_EQ(LogCon("INSERT WWW"), std::vector<std::string>{"INSERT WWW: Destination Path non found...MANCA"});

  // A CWI folder gets no report lines.
  const size_t m = Report().size();
  ElaboraRiga("*/INSER/*F2,FONDO DUE,D,02/01/2023,CWIFONDI,AZIONI");
  EXPECT_EQ(Report().size(), m);
  EXPECT_EQ(Voce("CWIFONDI", "F2"), 2);

  // A folder on disk without MASTER gets one, and the security.
  fs::create_directory(P("NUOVACART"));
  ElaboraRiga("*/INSER/*QQQ,Q,D,02/01/2023,nuovacart,");
  const auto tutte = Report();
  EXPECT_EQ(std::vector<std::string>(tutte.end() - 3, tutte.end()),
            ConData({"<d>: Creato master all'interno della cartella  NUOVACART", "<d>: Inserito Q (QQQ) in NUOVACART",
                     "\t\tData inserimento: 02/01/2023"}));
  EXPECT_EQ(Voce("NUOVACART", "QQQ"), 1);
}

// Folder operands are found ignoring letter case when the exact name does not exist; INSER, which
// upper-cases its target, reaches a folder "NuovaCart" so.
TEST_F(Comandi, CartelleTrovateIgnorandoLeMaiuscole) {
  fs::create_directories(P("Gruppo/NuovaCart"));
  ElaboraRiga("*/INSER/*QQQ,Q,D,02/01/2023,gruppo\\nuovacart,");
  EXPECT_EQ(Voce("Gruppo\\NuovaCart", "QQQ"), 1);
  EXPECT_EQ(Report(), ConData({"<d>: Creato master all'interno della cartella  GRUPPO\\NUOVACART",
                               "<d>: Inserito Q (QQQ) in Gruppo\\NuovaCart", "\t\tData inserimento: 02/01/2023"}));
  EXPECT_TRUE(VerificaCartella("GRUPPO/nuovacart"));
  ElaboraRiga("*/CREAT/*,gruppo/NUOVACART");  // there with its MASTER: nothing
  EXPECT_EQ(Report().size(), 3u);
  ElaboraRiga("*/RINOM/*,GRUPPO,Insieme");
  ElaboraRiga("*/RINOM/*,insieme,INSIEME");   // a change of case only
  EXPECT_TRUE(fs::is_directory(P("INSIEME/NuovaCart")));
  ElaboraRiga("*/PRUNE/*insieme");
  std::vector<std::string> rimaste;
  for (const auto& v : fs::directory_iterator(cartella_))
    if (v.is_directory()) rimaste.push_back(v.path().filename().string());
  std::sort(rimaste.begin(), rimaste.end());
  EXPECT_EQ(rimaste, (std::vector<std::string>{"AZIONI", "AZIONI1", "AZIONIESTERE", "CWIFONDI", "PIENA"}));
}

// INSER into a family without a member of the exact name asks the placement for folder 0, which
// refuses it with its own line; the file goes on.
TEST_F(Comandi, InserSenzaLaCartellaEsattaDellaFamiglia) {
  CreaFixtureMS(cartella_, "cartella SOLO1\ntitolo X\n");
  ASSERT_TRUE(LeggiTuttiMasters());
  ElaboraRiga("*/INSER/*ZZ9,ZETA,D,02/01/2023,SOLO,");
  EXPECT_EQ(LogCon("ZETA"), (std::vector<std::string>{"INSER (EOD_TIT_Aggiungi): Impossibile aggiungere ZETA (master=0, file=-1)",
                                                      "EOD_TIT_Aggiungi: ZETA [ZZ9] non aggiunto in SOLO"}));
  EXPECT_EQ(Voce("SOLO1", "ZZ9"), -1);
  EXPECT_TRUE(Report().empty());
}

TEST_F(Comandi, ImpiaAzzeraEIM2LaSecondaVolta) {
  ElaboraRiga("*/IMPIA/*eni,ENI,D,10/01/2023,AZIONI");
  ElaboraRiga("*/IMPIA/*eni,ENI,D,10/01/2023,AZIONI");
  EXPECT_EQ(LogCon("IMPIA EOD"), (std::vector<std::string>{"IMPIA EOD: eni in AZIONI, symbol impianted...",
                                                          "IMPIA EOD: eni in AZIONI, symbol already impianted..."}));
  EXPECT_TRUE(Chiusure("AZIONI", "ENI").empty());
  EXPECT_EQ(Chiusure("AZIONIESTERE", "ENI").size(), 2u);
  EXPECT_TRUE(Report().empty());
  Stato().AggiornamentoInCorso = true;
  // A line that fails is the line's own failure: the update run goes on with the next one.
  EXPECT_THROW(ElaboraRiga("*/IMPIA/*eni,ENI,D,10/01/2023,AZIONI,,X"), Errore);
  EXPECT_TRUE(Stato().AggiornamentoInCorso);
}

TEST_F(Comandi, SplitSuDueCartelleEListaSplit) {
  ElaboraRiga("*/SPLIT/*ENI,D,03/01/2023,0.5,12.3456,");
  ElaboraRiga("*/SPLIT/*ENI,D,03/01/2023,0.5,12.3456,");  // already applied
  EXPECT_EQ(Report(), ConData({"<d>: Rettificato ENI SPA (ENI) in AZIONI", "\t\tData rettifica: 03/01/2023",
                               "\t\t Fattore split: 0,5", "\t\t  Valore close: 12,3456",
                               "<d>: Rettificato ENI ADR (ENI) in AZIONIESTERE", "\t\tData rettifica: 03/01/2023",
                               "\t\t Fattore split: 0,5", "\t\t  Valore close: 12,3456"}));
  EXPECT_EQ(LeggiTutto(P("Split.spl")),
            "ENI,ENI SPA,03/01/2023,0.5,12.3456,0\r\nENI,ENI ADR,03/01/2023,0.5,12.3456,0\r\n");
  EXPECT_EQ(Chiusure("AZIONI", "ENI"), (std::vector<float>{5, 12.3456f, 11}));

  // Refused or not applicable: the data stay as they are.
  const auto prima = Chiusure("AZIONIESTERE", "AAPL");
  for (const char* riga : {"*/SPLIT/*AAPL,D,02/01/2023,0,50,", "*/SPLIT/*AAPL,D,02/01/2023,x,50,",
                           "*/SPLIT/*AAPL,D,02/01/2023,-2,50,", "*/SPLIT/*AAPL,D,02/01/2023,2,0,",
                           "*/SPLIT/*AAPL,D,09/01/2023,2,0,", "*/SPLIT/*AAPL,D,09/01/2023,2,50,",
                           "*/SPLIT/*XXX,D,09/01/2023,2,50,"})
    ElaboraRiga(riga);
  EXPECT_EQ(Chiusure("AZIONIESTERE", "AAPL"), prima);
  EXPECT_EQ(LogCon("SPLIT :"),
            (std::vector<std::string>{"ERRORE: SPLIT : AAPL, fattore di split non valido: 0",
                                      "ERRORE: SPLIT : AAPL, fattore di split non valido: x",
                                      "ERRORE: SPLIT : AAPL, fattore di split non valido: -2",
                                      "ERRORE: SPLIT : AAPL in AZIONIESTERE, valore close non valido: 0",
                                      "SPLIT : AAPL in AZIONIESTERE, non trovata data rif.",
                                      "SPLIT : XXX, titolo non trovato..."}));
  ElaboraRiga("*/SPLIT/*AAPL,D,02/01/2023,2,50,EX");
  EXPECT_EQ(Report().back(), "\t\t  Valore close: 50,");
  EXPECT_EQ(Report()[Report().size() - 2], "\t\t Fattore split: 2,");
  EXPECT_EQ(Righe(LeggiTutto(P("Split.spl"))).back(), "AAPL,APPLE,02/01/2023,2,50,EX");
}

TEST(NumeriEVersioni, Formati) {
  struct {
    float v;
    int dec;
    const char* testo;
  } numeri[] = {{2, 8, "2,"}, {0.5f, 8, "0,5"}, {12.3456f, 4, "12,3456"}, {12.34567f, 4, "12,3457"},
                {1.1f, 8, "1,1"}, {0.99996f, 4, "1,"}, {0.00001f, 4, "0,"}, {1234567.f, 4, "1234567,"}};
  for (const auto& n : numeri) EXPECT_EQ(FormattaDecimali(n.v, n.dec), n.testo) << n.v;
  EXPECT_EQ(VirgolaInPunto("2,"), "2");
  EXPECT_EQ(VirgolaInPunto("12,3456"), "12.3456");
  struct {
    const char* v;
    const char* testo;
    bool piuNuova;  // than 1.2.3
  } versioni[] = {{"10300", " v1.3", true},   {"10301", " v1.3 r.1", true}, {"10203", " v1.2 r.3", false},
                  {"10100", " v1.1", false},  {"10204", " v1.2 r.4", true}, {"100000", " v10.0", true},
                  {"1x300", " v1x300", false}, {"", " v", false}};
  for (const auto& c : versioni) {
    EXPECT_EQ(FormattaVersione(c.v), c.testo) << c.v;
    EXPECT_EQ(VersioneSuccessiva(c.v, 1, 2, 3), c.piuNuova) << c.v;
  }
  EXPECT_FALSE(VersioneSuccessiva("20000", 10, 0, 0));  // compared as numbers, not as texts
}

TEST_F(Comandi, VersiMostraLaVersioneUnaVolta) {
  const std::string base = finestra.etichettaVersione;
  ElaboraRiga("*/VERSI/*00900");  // older than this program
  EXPECT_EQ(finestra.etichettaVersione, base);
  ElaboraRiga("*/VERSI/*90100");
  ElaboraRiga("*/VERSI/*90100");
  ElaboraRiga("*/VERSI/*90001");  // older than the one shown
  EXPECT_EQ(finestra.etichettaVersione, base + " v9.1");
  ElaboraRiga("*/VERSI/*90102");
  EXPECT_EQ(finestra.etichettaVersione, base + " v9.1 r.2");
}

}  // namespace
