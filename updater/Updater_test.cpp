// The updater against the local data service, which serves a new executable (programma_nuovo)
// with its faults: one table of outcomes run by LogicaForm1 in program folders of their own with
// a fixed date, a recorded window and a fake starter, each case checked by the files it leaves,
// the log, the record in Updater.ini and what it printed on standard error; the window's side
// (how the program comes back, the box); then the real Updater executable without a display,
// with broken new versions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/RigaComando.h"
#include "services/Stato.h"
#include "services/mWindows.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"
#include "services/ProvaVersione.h"
#include "updater/LogicaForm1.h"

namespace fs = std::filesystem;

namespace {

const std::string kVecchio = "vecchio eseguibile";
const std::string kPrecedente = "eseguibile di un aggiornamento precedente";
const std::vector<std::string> kArgomenti = {"-agg", "-exe=/opt/my tools/run", "-x=\"q\""};

class FinestraFinta : public IFinestraUpdater {
 public:
  void ImpostaDidascalia(const std::string& t) override { didascalia = t; }
  void ImpostaSoft(const std::string& t) override { soft = t; }
  void ImpostaVersione(const std::string& t) override { versione = t; }
  void ImpostaDownload(const std::string& t) override {
    download = t;
    if (suByte && t.ends_with(" bytes letti...")) std::exchange(suByte, nullptr)();
  }
  std::string Download() const override { return download; }
  void FermaTimer() override { timerFermato = true; }
  void MostraEsito(const std::string& t) override {
    timerFermato = true;
    esitoMostrato = t;
  }
  void Chiudi(int e) override { esito = e; }

  std::string didascalia, soft, versione, download, esitoMostrato;
  bool timerFermato = false;
  int esito = -1;                  // -1: the window was not closed
  std::function<void()> suByte;    // called once, at the first byte count shown
};

// Records every start with the bytes and mode of what it was asked to start and how; the trial
// of the new version passes when riesce is set, the start of the version in use always works.
class AvvioFinto : public IAvvioProgramma {
 public:
  struct Avvio {
    std::string programma, avviato;
    std::vector<std::string> argomenti;
    unsigned modo = 0;
    ModoFinestra finestra;
    bool prova;
  };
  EsitoAvvioSorvegliato AvviaInProva(const std::string& p, const std::vector<std::string>& a, ModoFinestra f,
                                     const std::function<void(int)>& alAvvio) override {
    Registra(p, a, f, true);
    // While the version is on trial the record names it, tried under its own name, and the
    // program's name still holds the version in use.
    alAvvio(ProcessoCorrente());
    const std::optional<ProvaVersione> prova = LeggiProva();
    provaRegistrata = prova && !prova->scambiata && prova->programma.pid == ProcessoCorrente() &&
                      prova->nuovo == fs::path(p).filename().string() && prova->nuovo == NomeInProva(prova->exe) &&
                      prova->vecchio == prova->exe + ".old";
    if (prova) programmaInProva = LeggiTutto(fs::path(p).parent_path().string() + "/" + prova->exe);
    EsitoAvvioSorvegliato e;
    e.verdetto = riesce ? VerdettoProva::Riuscita : VerdettoProva::Guasta;
    e.guasto = riesce ? GuastoProva::Nessuno : GuastoProva::Avvio;
    e.codiceUscita = riesce ? 0 : 1;
    if (!riesce) e.descrizione = "terminato subito con stato 1";
    return e;
  }
  EsitoSistema AvviaDiNuovo(const std::string& p, const std::vector<std::string>& a, ModoFinestra f,
                            int* codice) override {
    Registra(p, a, f, false);
    attesa.push_back(codice != nullptr);
    if (codice) *codice = 0;
    return {};
  }
  bool provaRegistrata = false;
  std::string programmaInProva;  // what the program's name held during the trial
  std::vector<bool> attesa;  // for each start of the version in use: waited for
  bool riesce = true;
  std::vector<Avvio> avvii;

 private:
  void Registra(const std::string& p, const std::vector<std::string>& a, ModoFinestra f, bool prova) {
    struct stat st;
    avvii.push_back({p, LeggiTutto(p), a, ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0, f, prova});
  }
};

// 31 January 2024, 10:00:00.250 local time.
class OrologioFisso : public IOrologioUpdater {
 public:
  std::chrono::system_clock::time_point Adesso() override {
    std::tm g{};
    g.tm_year = 124;
    g.tm_mon = 0;
    g.tm_mday = 31;
    g.tm_hour = 10;
    g.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&g)) + std::chrono::milliseconds(250);
  }
  void Attendi(uint32_t ms) override { attese.push_back(ms); }
  std::vector<uint32_t> attese;
};

bool Contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

class Updater : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    servizio = std::make_unique<ServizioLocale>(P("servizio"));
    ASSERT_GT(servizio->Porta(), 0);
    nuovo = LeggiTutto(PROGRAMMA_NUOVO);
    ASSERT_GE(nuovo.size(), 50000u);
    exe = "Borsa" + std::to_string(::getpid());  // no other process runs a program of this name
  }
  void TearDown() override {
    ImpostaCartellaProgramma(cartella_);
    StatoU() = StatoUpdater{};
    servizio.reset();
    CartellaProva::TearDown();
  }

  // A program folder with the old executable, the installation values and the hand-off file.
  std::string Cartella(const std::string& nome, const std::string& voceExe) {
    const std::string c = P(nome);
    fs::create_directories(c);
    ScriviTutto(c + "/" + exe, kVecchio);
    ::chmod((c + "/" + exe).c_str(), 0750);
    ScriviTutto(c + "/Installazione.ini",
                "[INSTALLAZIONE]\r\nCodiceUtente=UPD123\r\nElencoModuli=eod\r\nHTTPUrlServer1=" + servizio->Server1() +
                    "\r\nHTTPUrlServer2=" + servizio->Server2() + "\r\nDestinatarioNotifiche=x@localhost\r\n"
                    "ChiaveCodifica=k\r\nUrlVerificaConnessione=" + servizio->Server2() + "http.php\r\n");
    ScriviTutto(c + "/Updater.ini", "[DEFAULT]\r\nDOWN=" + servizio->Server1() + "setup/" + exe +
                                        "\r\nSOFT=Borsa\r\nVER=v4.0.40\r\n" + voceExe +
                                        "PARAM=" + UnisciArgomenti(kArgomenti) + "\r\n");
    return c;
  }
  void Offri(const std::string& guasto) const {
    servizio->Controllo("eseguibile.txt", "nome=" + exe + "\nfile=" + std::string(PROGRAMMA_NUOVO) + "\nguasto=" +
                                              guasto + "\n");
  }
  // One run of LogicaForm1 in the folder with the recorded window, the fake starter (whose trial
  // passes when prova is set) and the fixed clock: loaded and activated, Esc pressed at the first
  // byte count when asked, standard error captured.
  struct Esecuzione {
    FinestraFinta finestra;
    AvvioFinto avvio;
    OrologioFisso orologio;
    std::unique_ptr<LogicaForm1> logica;
    std::string errori;
  };
  static std::unique_ptr<Esecuzione> Attiva(const std::string& c, bool prova, bool esc, bool conSchermo) {
    Stato() = StatoProgramma{};
    StatoU() = StatoUpdater{};
    ImpostaCartellaProgramma(c);
    ImpostaNomeEseguibile("Updater");
    auto e = std::make_unique<Esecuzione>();
    e->avvio.riesce = prova;
    e->logica = std::make_unique<LogicaForm1>(e->finestra, e->avvio, e->orologio, conSchermo);
    if (esc) e->finestra.suByte = [l = e->logica.get()] { l->Form_KeyUp(27, 0); };
    e->logica->Form_Load();
    testing::internal::CaptureStderr();
    e->logica->Form_Activate();
    e->errori = testing::internal::GetCapturedStderr();
    return e;
  }
  // The names in the folder with their bytes.
  static std::map<std::string, std::string> File(const std::string& c) {
    std::map<std::string, std::string> r;
    for (const auto& v : fs::directory_iterator(c)) r[v.path().filename().string()] = LeggiTutto(v.path().string());
    r.erase("Installazione.ini");
    r.erase("Updater.ini");
    r.erase("Updater.log");
    return r;
  }


 public:
  std::unique_ptr<ServizioLocale> servizio;
  std::string nuovo;
  std::string exe;
};

TEST_F(Updater, TabellaDegliEsiti) {
  const std::string copia = "_20240131";
  enum class Resta { Vecchio, Nuovo };
  enum class Registra { Nulla, Installata, Fallita };
  struct Caso {
    std::string nome;
    std::string guasto;                    // of the served executable
    std::function<void(Updater&, const std::string&)> prepara;
    bool prova = true;                     // the new version passes its trial
    bool esc = false;                      // Esc at the first byte count
    bool aggiorna = true;                  // the update itself runs (and stops the timer)
    int esito;                             // exit status the window closes with
    std::string stato;                     // the end of the status line at the end ("": empty)
    Resta resta;                           // what EXE holds afterwards
    std::vector<std::string> altri;        // further names left: ".old", backup
    std::vector<std::string> righe;        // parts of the log
    Registra registra;                     // what Updater.ini records for the label
    std::string errori;                    // a part of standard error ("": nothing printed)
  };
  auto ini = [](const std::string& voci) {
    return [voci](Updater&, const std::string& c) { ScriviTutto(c + "/Updater.ini", "[DEFAULT]\r\n" + voci); };
  };
  const std::string fallitoDownload = "Impossibile effettuare il download della nuova versione";
  const std::string fallitoAggiornamento = "Impossibile effettuare l'aggiornamento alla nuova versione";
  const std::string riprova = "l'aggiornamento sarà riprovato al prossimo avvio di Borsa";
  std::vector<Caso> casi = {
      {"successo", "", nullptr, true, false, true, 0, "Verifica della nuova versione in corso...", Resta::Nuovo,
       {".old", copia}, {"Connesso: LAN", "Download completato", "Nuova versione in prova: ", "Nuova versione avviata: "},
       Registra::Installata, ""},
      {"49999 byte", "corto", nullptr, true, false, true, 1, fallitoDownload, Resta::Vecchio, {},
       {"File scaricato troppo corto: 49999 byte", "Aggiornamento non eseguito: File scaricato troppo corto"},
       Registra::Nulla, "non riuscito: File scaricato troppo corto: 49999 byte."},
      {"404 con 60 KB", "404", nullptr, true, false, true, 1, "Download non riuscito: risposta HTTP 404", Resta::Vecchio,
       {}, {"Download non riuscito: risposta HTTP 404 --> ", "Aggiornamento non eseguito: Download non riuscito"},
       Registra::Nulla, "non riuscito: Download non riuscito: risposta HTTP 404."},
      {"corpo tagliato", "tagliato", nullptr, true, false, true, 1, "Download non riuscito: ricevuti ", Resta::Vecchio,
       {}, {"Download non riuscito: ricevuti "}, Registra::Nulla, riprova},
      {"non eseguibile", "nonelf", nullptr, true, false, true, 1, fallitoDownload, Resta::Vecchio, {},
       {"Il file scaricato non è un eseguibile per questo sistema: "}, Registra::Nulla, riprova},
      {"Esc durante il download", "", nullptr, true, true, true, 1, "Download interrotto", Resta::Vecchio, {},
       {"Download interrotto dopo 4096 byte", "Aggiornamento non eseguito: Download interrotto"}, Registra::Nulla,
       riprova},
      {"la nuova versione non si avvia", "", nullptr, false, false, true, 1, fallitoAggiornamento, Resta::Vecchio,
       {copia},
       {"Nuova versione in prova: ", "Ripristinata la versione precedente di ",
        "Aggiornamento non eseguito: la nuova versione non si avvia su questo sistema (terminato subito con stato 1)"},
       Registra::Fallita, "la versione v4.0.40 non si avvia su questo sistema e non verrà installata di nuovo"},
      {"copia del giorno presente", "",
       [](Updater& u, const std::string& c) { ScriviTutto(c + "/" + u.exe + "_20240131", "copia del mattino"); },
       true, false, true, 0, "", Resta::Nuovo, {".old", copia},
       {"Copia di sicurezza del giorno già presente, resta quella: "}, Registra::Installata, ""},
      {"scambio fermato: .old non è un file", "",
       [](Updater& u, const std::string& c) { ScriviTutto(c + "/" + u.exe + ".old/dentro", "x"); },
       true, false, true, 1, fallitoAggiornamento, Resta::Vecchio, {".old"}, {".old non è un file"},
       Registra::Nulla, riprova},
      {"sito di prova irraggiungibile", "",
       [](Updater& u, const std::string& c) {
         std::string i = LeggiTutto(c + "/Installazione.ini");
         i.replace(i.find("UrlVerificaConnessione="), std::string::npos,
                   "UrlVerificaConnessione=http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/\r\n");
         ScriviTutto(c + "/Installazione.ini", i);
       },
       true, false, true, 1, "Impossibile raggiungere il sito...", Resta::Vecchio, {},
       {"Impossibile raggiungere il sito..."}, Registra::Nulla, riprova},
      {"senza EXE", "", ini("VER=v4.0.40\r\n"), true, false, false, 0, "", Resta::Vecchio, {}, {}, Registra::Nulla, ""},
      {"EXE ../x", "", ini("EXE=../x\r\n"), true, false, false, 1, "", Resta::Vecchio, {},
       {"Programma da aggiornare non valido in Updater.ini: EXE=../x"}, Registra::Nulla,
       "Updater: Programma da aggiornare non valido in Updater.ini: EXE=../x"},
      {"EXE Updater", "", ini("EXE=updater\r\n"), true, false, false, 1, "", Resta::Vecchio, {},
       {"Programma da aggiornare non valido in Updater.ini: EXE=updater (è il programma di aggiornamento)"},
       Registra::Nulla, "Controllare "},
      {"programma ancora attivo", "", nullptr, true, false, false, 1, "", Resta::Vecchio, {},
       {"ERRORE: Per effettuare l'aggiornamento bisogna chiudere tutte le istanze del programma Borsa ("},
       Registra::Nulla, "è ancora in esecuzione."},
  };
  for (size_t i = 0; i < casi.size(); ++i) {
    const Caso& caso = casi[i];
    SCOPED_TRACE(caso.nome);
    const std::string c = Cartella("c" + std::to_string(i), "EXE=" + exe + "\r\n");
    if (caso.prepara) caso.prepara(*this, c);
    const std::string copiaPrima = LeggiTutto(c + "/" + exe + copia);
    Offri(caso.guasto);
    servizio->Controllo("richieste.log", "\n");
    // A process of EXE, run from another folder.
    pid_t attivo = -1;
    if (caso.nome == "programma ancora attivo") {
      fs::create_directories(c + "/altrove");
      fs::copy_file("/bin/sleep", c + "/altrove/" + exe);
      attivo = ::fork();
      if (attivo == 0) {
        ::execl((c + "/altrove/" + exe).c_str(), exe.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int n = 0; n < 200 && ContaIstanze(exe) == 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    auto esecuzione = Attiva(c, caso.prova, caso.esc, false);
    const FinestraFinta& finestra = esecuzione->finestra;
    const AvvioFinto& avvio = esecuzione->avvio;
    const OrologioFisso& orologio = esecuzione->orologio;
    const std::string& errori = esecuzione->errori;
    if (attivo > 0) {
      ::kill(attivo, SIGKILL);
      ::waitpid(attivo, nullptr, 0);
      fs::remove_all(c + "/altrove");
    }

    EXPECT_EQ(finestra.didascalia, "Updater v1.0");
    EXPECT_EQ(orologio.attese, std::vector<uint32_t>{1750});
    EXPECT_EQ(finestra.esito, caso.esito);
    if (caso.stato.empty()) {
      EXPECT_TRUE(finestra.download == "" || caso.resta == Resta::Nuovo) << finestra.download;
    } else {
      EXPECT_NE(finestra.download.find(caso.stato), std::string::npos) << finestra.download;
    }
    auto file = File(c);
    EXPECT_EQ(file[exe] == nuovo, caso.resta == Resta::Nuovo);
    EXPECT_EQ(file[exe] == kVecchio, caso.resta == Resta::Vecchio);
    std::vector<std::string> attesi = {exe};
    for (const std::string& a : caso.altri) attesi.push_back(exe + a);
    std::sort(attesi.begin(), attesi.end());
    std::vector<std::string> trovati;
    for (const auto& [nome, byte] : file) trovati.push_back(nome);
    EXPECT_EQ(trovati, attesi);
    if (file.count(exe + ".old") && fs::is_regular_file(c + "/" + exe + ".old")) {
      EXPECT_EQ(file[exe + ".old"], kVecchio);
    }
    if (file.count(exe + copia)) {
      EXPECT_EQ(file[exe + copia], copiaPrima.empty() ? kVecchio : copiaPrima);
      // A backup made by the update keeps the program's mode.
      struct stat sc;
      ASSERT_EQ(::stat((c + "/" + exe + copia).c_str(), &sc), 0);
      if (copiaPrima.empty()) {
        EXPECT_EQ(sc.st_mode & 0777, 0750u);
      }
    }
    // No trial is left open: the record goes with every verdict and with every update that stops.
    EXPECT_FALSE(fs::exists(c + "/ProvaVersione.ini"));
    EXPECT_EQ(avvio.provaRegistrata, caso.resta == Resta::Nuovo || !caso.prova);
    if (avvio.provaRegistrata) {
      EXPECT_EQ(avvio.programmaInProva, kVecchio);
    }
    // The old executable under ".old" and the backup the update made are one file on the disk.
    struct stat sv, sc;
    if (copiaPrima.empty() && ::stat((c + "/" + exe + ".old").c_str(), &sv) == 0 &&
        ::stat((c + "/" + exe + copia).c_str(), &sc) == 0) {
      EXPECT_EQ(sv.st_ino, sc.st_ino);
      EXPECT_EQ(sv.st_nlink, 2u);
    }
    // The automatic run waits for the version in use started again: its status is the run's.
    for (bool a : avvio.attesa) EXPECT_TRUE(a);
    struct stat st;
    ASSERT_EQ(::stat((c + "/" + exe).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    const std::string log = DaWindows1252(LeggiTutto(c + "/Updater.log"));
    for (const std::string& r : caso.righe) EXPECT_TRUE(Contiene(log, r)) << r << "\n" << log;
    if (caso.righe.empty()) {
      EXPECT_EQ(log, "");
    }
    EXPECT_FALSE(Contiene(log, "UPD123"));
    const bool sitoIrraggiungibile = caso.nome == "sito di prova irraggiungibile";
    EXPECT_EQ(servizio->Richieste().empty(), !caso.aggiorna || sitoIrraggiungibile);
    // The new executable, when one was installed, was put on trial under its own name, with the old
    // one's mode and the program's own arguments, hidden for the automatic run they name; after
    // any failed update the program in use was started again with them, not on trial.
    std::vector<std::pair<std::string, bool>> attesiAvvii;  // bytes, on trial
    if (caso.resta == Resta::Nuovo || !caso.prova) attesiAvvii.push_back({nuovo, true});
    if (caso.aggiorna && caso.resta == Resta::Vecchio) attesiAvvii.push_back({kVecchio, false});
    ASSERT_EQ(avvio.avvii.size(), attesiAvvii.size());
    for (size_t a = 0; a < attesiAvvii.size(); ++a) {
      EXPECT_EQ(avvio.avvii[a].programma, c + "/" + exe + (attesiAvvii[a].second ? ".nuovo" : ""));
      EXPECT_EQ(avvio.avvii[a].argomenti, kArgomenti);
      EXPECT_TRUE(avvio.avvii[a].avviato == attesiAvvii[a].first) << a;
      EXPECT_EQ(avvio.avvii[a].prova, attesiAvvii[a].second) << a;
      EXPECT_EQ(avvio.avvii[a].modo, 0750u);
      EXPECT_EQ(avvio.avvii[a].finestra, ModoFinestra::Nascosta);
    }
    EXPECT_EQ(Contiene(log, "Avviata di nuovo la versione in uso: " + c + "/" + exe + " -agg"),
              caso.aggiorna && caso.resta == Resta::Vecchio);
    // Only a version that was installed and did not run is recorded as failed; any other failure
    // records nothing, so that the next run tries the version again.
    const std::string handoff = LeggiTutto(c + "/Updater.ini");
    EXPECT_EQ(Contiene(handoff, "\r\nINSTALLATA=v4.0.40\r\n"), caso.registra == Registra::Installata) << handoff;
    EXPECT_EQ(Contiene(handoff, "FALLITA="), caso.registra == Registra::Fallita) << handoff;
    EXPECT_EQ(finestra.timerFermato, caso.aggiorna && caso.esito == 1);
    // Without a display a failure is told on standard error in two lines: what failed and what
    // goes on; a success or a hand-off file naming no program prints nothing.
    if (caso.errori.empty()) {
      EXPECT_EQ(errori, "");
    } else {
      EXPECT_TRUE(Contiene(errori, caso.errori)) << errori;
      EXPECT_EQ(std::count(errori.begin(), errori.end(), '\n'), 2) << errori;
    }
    if (caso.aggiorna && caso.resta == Resta::Vecchio) {
      EXPECT_TRUE(errori.starts_with("Updater: aggiornamento di Borsa alla versione v4.0.40 non riuscito: ")) << errori;
      EXPECT_TRUE(Contiene(errori, "Si prosegue con la versione in uso, avviata di nuovo; ")) << errori;
      EXPECT_TRUE(Contiene(errori, "(dettagli in " + c + "/Updater.log).")) << errori;
    }
  }
}

// The old executable's two names are one file on the disk, and no later update changes what they
// hold: a second update the same day removes the ".old" name and gives it to the executable it
// replaces, while the day's backup keeps the first one's bytes and mode.
TEST_F(Updater, LeDueCopieDelVecchioSonoUnFileCheNessunAggiornamentoRiscrive) {
  const std::string c = Cartella("due", "EXE=" + exe + "\r\n");
  const std::string copia = c + "/" + exe + "_20240131", vecchio = c + "/" + exe + ".old";
  Offri("");
  ASSERT_EQ(Attiva(c, true, false, false)->finestra.esito, 0);
  struct stat sv, sc, sp;
  ASSERT_EQ(::stat(vecchio.c_str(), &sv), 0);
  ASSERT_EQ(::stat(copia.c_str(), &sc), 0);
  ASSERT_EQ(::stat((c + "/" + exe).c_str(), &sp), 0);
  EXPECT_EQ(sv.st_ino, sc.st_ino);
  EXPECT_NE(sp.st_ino, sc.st_ino);
  EXPECT_EQ(sc.st_nlink, 2u);

  ASSERT_EQ(Attiva(c, true, false, false)->finestra.esito, 0);
  EXPECT_EQ(LeggiTutto(copia), kVecchio);
  ASSERT_EQ(::stat(copia.c_str(), &sc), 0);
  EXPECT_EQ(sc.st_mode & 0777, 0750u);
  EXPECT_EQ(sc.st_nlink, 1u);
  EXPECT_TRUE(LeggiTutto(vecchio) == nuovo);
  EXPECT_TRUE(LeggiTutto(c + "/" + exe) == nuovo);
  EXPECT_TRUE(Contiene(DaWindows1252(LeggiTutto(c + "/Updater.log")),
                       "Copia di sicurezza del giorno già presente, resta quella: " + copia));
}

// A trial another updater still watches is left as it is: its record and its kept executable
// are the way back to the version in use, so this update stops before the swap and says so.
TEST_F(Updater, UnaProvaAncoraApertaNonVieneToccata) {
  const std::string c = Cartella("aperta", "EXE=" + exe + "\r\n");
  Offri("");
  ScriviTutto(c + "/" + exe + ".old", kVecchio);
  const pid_t altro = ::fork();
  if (altro == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ImpostaCartellaProgramma(c);
  ProvaVersione prova;
  prova.ver = "v4.0.39";
  prova.exe = exe;
  prova.vecchio = exe + ".old";
  prova.updater = IdentitaDi(altro);
  prova.scadenza = std::time(nullptr) + 3600;
  ASSERT_TRUE(ScriviProva(prova));
  const std::string record = LeggiTutto(PercorsoProva());

  auto esecuzione = Attiva(c, true, false, false);
  ::kill(altro, SIGKILL);
  ::waitpid(altro, nullptr, 0);

  EXPECT_EQ(esecuzione->finestra.esito, 1);
  EXPECT_EQ(LeggiTutto(c + "/" + exe), kVecchio);
  EXPECT_EQ(LeggiTutto(c + "/" + exe + ".old"), kVecchio);
  EXPECT_EQ(LeggiTutto(c + "/ProvaVersione.ini"), record);
  EXPECT_FALSE(fs::exists(c + "/" + exe + ".nuovo"));
  EXPECT_FALSE(esecuzione->avvio.provaRegistrata);
  const std::string log = DaWindows1252(LeggiTutto(c + "/Updater.log"));
  EXPECT_TRUE(Contiene(log, "la prova della versione v4.0.39 non è conclusa")) << log;
  EXPECT_TRUE(Contiene(esecuzione->errori, "l'aggiornamento sarà riprovato al prossimo avvio di Borsa"))
      << esecuzione->errori;
}

// With a display: the program comes back the way it ran before the hand-off (in its window
// without "-agg", hidden with it), the window says what failed and that the version in use goes
// on, a box gives the cause (not after the user's own Esc), the window stays open and nothing
// goes to standard error.
class DomandeRegistrate : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string&, const std::string&) override { return false; }
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio) override {
    messaggi.push_back(titolo + ": " + testo);
  }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> messaggi;
};

TEST_F(Updater, ConLoSchermoLaFinestraDiceComeProsegue) {
  struct Caso {
    const char* nome;
    std::string param;
    std::string guasto;
    bool prova;
    bool esc;
    ModoFinestra modo;
    std::string box;  // a part of the box ("": no box)
  } casi[] = {
      {"nella sua finestra, 404", "", "404", true, false, ModoFinestra::Normale,
       "Errore: Aggiornamento di Borsa alla versione v4.0.40 non riuscito:\r\nDownload non riuscito: risposta HTTP "
       "404.\r\n\r\nSi prosegue con la versione in uso, avviata di nuovo.\r\nL'aggiornamento sarà riprovato al "
       "prossimo avvio di Borsa."},
      {"automatico, non si avvia", "-AGG", "", false, false, ModoFinestra::Nascosta,
       "La versione v4.0.40 non si avvia su questo sistema e non verrà installata di nuovo."},
      {"Esc", "", "", true, true, ModoFinestra::Normale, ""},
      {"installata nella sua finestra", "-exe=x", "", true, false, ModoFinestra::Normale, ""},
  };
  int n = 0;
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const std::string c = Cartella("schermo" + std::to_string(++n), "EXE=" + exe + "\r\n");
    ScriviTutto(c + "/Updater.ini", LeggiTutto(c + "/Updater.ini").substr(0, LeggiTutto(c + "/Updater.ini").find("PARAM=")) +
                                        "PARAM=" + caso.param + "\r\n");
    Offri(caso.guasto);
    DomandeRegistrate domande;
    ImpostaDomande(&domande);
    auto esecuzione = Attiva(c, caso.prova, caso.esc, true);
    FinestraFinta& finestra = esecuzione->finestra;
    const AvvioFinto& avvio = esecuzione->avvio;
    LogicaForm1& logica = *esecuzione->logica;
    EXPECT_EQ(esecuzione->errori, "");
    ImpostaDomande(nullptr);
    ASSERT_FALSE(avvio.avvii.empty());
    for (const auto& a : avvio.avvii) EXPECT_EQ(a.finestra, caso.modo);
    const bool installata = caso.nome == std::string("installata nella sua finestra");
    // A window stays open after a failure for the user to read it; an automatic run ends.
    const bool automatico = !caso.param.empty() && caso.param != "-exe=x";
    EXPECT_EQ(finestra.esito, installata ? 0 : automatico ? 1 : -1);
    EXPECT_EQ(finestra.esitoMostrato, installata ? "" : "Si prosegue con la versione in uso");
    if (caso.box.empty()) {
      EXPECT_TRUE(domande.messaggi.empty()) << domande.messaggi[0];
    } else {
      ASSERT_EQ(domande.messaggi.size(), 1u);
      EXPECT_TRUE(Contiene(domande.messaggi[0], caso.box)) << domande.messaggi[0];
    }
    // Esc and Close during the trial wait for its verdict.
    StatoU().InProva = true;
    StatoU().DownloadInterrotto = false;
    finestra.esito = -1;
    logica.Form_KeyUp(27, 0);
    logica.Form_KeyUp(27, 0);
    EXPECT_EQ(finestra.esito, -1);
    EXPECT_FALSE(StatoU().DownloadInterrotto);
  }
}

TEST_F(Updater, IlLogSiAccorciaSoloOltre20000Byte) {
  for (size_t lunghezza : {20000u, 20001u}) {
    const std::string c = Cartella("log" + std::to_string(lunghezza), "EXE=" + exe + "\r\n");
    ScriviTutto(c + "/Updater.log", std::string(lunghezza, 'x'));
    Stato() = StatoProgramma{};
    ImpostaCartellaProgramma(c);
    ImpostaNomeEseguibile("Updater");
    FinestraFinta finestra;
    AvvioFinto avvio;
    OrologioFisso orologio;
    LogicaForm1 logica(finestra, avvio, orologio, false);
    logica.Form_Load();
    // A log over the limit is deleted before anything is written; a later line starts a new one.
    const std::string dopo = fs::exists(c + "/Updater.log") ? LeggiTutto(c + "/Updater.log") : "";
    EXPECT_EQ(dopo.rfind(std::string(lunghezza, 'x'), 0) == 0, lunghezza == 20000u) << lunghezza;
    EXPECT_EQ(finestra.soft, "Borsa");
    EXPECT_EQ(finestra.versione, "v4.0.40");
    EXPECT_EQ(logica.EXE, exe);
    EXPECT_EQ(DividiArgomenti(logica.PARAM), kArgomenti);
  }
}

// The free space is asked before the download: the new version (as large as the one in use), the
// backup of the day and the 64 MiB left free for the data update after it. A program folder on a
// small disk (a tmpfs of its own, which needs the super-user) is told apart from a large one: short
// of space, nothing is downloaded or recorded, the version in use runs again, and the log, the
// status line and standard error say what is needed, what is free, where, and which leftovers may
// be removed; with room the update goes on as ever.
TEST_F(Updater, SenzaSpazioSulDiscoNonScaricaEDiceCosaTogliere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user (a tmpfs of its own)";
  struct Caso {
    const char* dimensione;  // of the tmpfs
    bool corto;
  } casi[] = {{"40m", true}, {"100m", false}};
  for (const Caso& caso : casi) {
    SCOPED_TRACE(caso.dimensione);
    const std::string c = P(std::string("disco") + caso.dimensione);
    DiscoPiccolo disco(c, caso.dimensione);
    ASSERT_TRUE(disco.Montato());
    Cartella(fs::path(c).filename().string(), "EXE=" + exe + "\r\n");
    ScriviTutto(c + "/" + exe + "_20240101", std::string(1 << 20, 'b'));  // an earlier day's backup
    Offri("");
    servizio->Controllo("richieste.log", "\n");
    auto esecuzione = Attiva(c, true, false, false);
    const std::string log = DaWindows1252(LeggiTutto(c + "/Updater.log"));
    const std::string& errori = esecuzione->errori;
    const std::string riga = "spazio su disco insufficiente per la nuova versione: servono 64 MB in " + c +
                             " e ne restano liberi ";
    bool scaricato = false;
    for (const std::string& r : servizio->Richieste()) scaricato = scaricato || Contiene(r, "setup/" + exe);
    EXPECT_EQ(scaricato, !caso.corto);
    EXPECT_EQ(Contiene(log, "Download non eseguito: " + riga), caso.corto) << log;
    EXPECT_EQ(Contiene(errori, riga), caso.corto) << errori;
    EXPECT_EQ(LeggiTutto(c + "/" + exe) == kVecchio, caso.corto);
    EXPECT_EQ(esecuzione->finestra.esito, caso.corto ? 1 : 0);
    if (!caso.corto) continue;
    EXPECT_TRUE(Contiene(errori, "; si possono togliere da " + c + " " + exe + "_20240101 (1 MB), lasciati dagli "
                                 "aggiornamenti del programma.\n"))
        << errori;
    EXPECT_TRUE(Contiene(errori, "l'aggiornamento sarà riprovato al prossimo avvio di Borsa")) << errori;
    EXPECT_EQ(std::count(errori.begin(), errori.end(), '\n'), 2) << errori;
    EXPECT_EQ(esecuzione->finestra.download, "Spazio su disco insufficiente");
    EXPECT_FALSE(Contiene(LeggiTutto(c + "/Updater.ini"), "FALLITA"));
    EXPECT_FALSE(fs::exists(c + "/" + exe + ".nuovo"));
    EXPECT_FALSE(fs::exists(c + "/ProvaVersione.ini"));
    ASSERT_EQ(esecuzione->avvio.avvii.size(), 1u);
    EXPECT_FALSE(esecuzione->avvio.avvii[0].prova);
  }
}

// ---- The real executable ----

class UpdaterVero : public Updater {
 protected:
  // Runs a copy of Updater in the folder without a display, with the argument when one is given,
  // its standard output into uscita.txt and its standard error into errori.txt; its exit status,
  // -1 after 120 s.
  static int Esegui(const std::string& c, const char* argomento = nullptr) {
    fs::copy_file(UPDATER_ESEGUIBILE, c + "/Updater", fs::copy_options::overwrite_existing);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("QT_QPA_PLATFORM");
      if (::chdir("/") != 0) ::_exit(126);
      if (!std::freopen((c + "/errori.txt").c_str(), "w", stderr)) ::_exit(125);
      if (!std::freopen((c + "/uscita.txt").c_str(), "w", stdout)) ::_exit(125);
      ::execl((c + "/Updater").c_str(), "Updater", argomento, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int stato = 0;
    for (int i = 0; i < 12000 && ::waitpid(pid, &stato, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid, &stato, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &stato, 0);
      return -1;
    }
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
  }
  // What the stand-in wrote when it was started: hidden, with the updater's mark, with kArgomenti.
  static std::string AvvioAtteso() {
    std::string atteso = "finestra=nascosta\nupdater=si\n";
    for (const std::string& a : kArgomenti) atteso += a + "\n";
    return atteso;
  }
  // Today's date as the day's backup names it.
  static std::string Oggi() {
    std::time_t t = std::time(nullptr);
    std::tm g{};
    localtime_r(&t, &g);
    char oggi[16];
    std::strftime(oggi, sizeof oggi, "%Y%m%d", &g);
    return oggi;
  }
  static std::string AttendiAvvio(const std::string& c) {
    for (int i = 0; i < 500 && LeggiTutto(c + "/avvio.txt").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return LeggiTutto(c + "/avvio.txt");
  }
};

// The new version, a stand-in that speaks as Programma does, starts at once or after 5 s (a start
// slower than a few seconds is no failure): it is installed after its first cycle, hidden for the
// automatic run, with the same arguments and the updater's mark, and nothing goes to standard error.
TEST_F(UpdaterVero, SostituisceERiavviaNascostoConGliStessiArgomenti) {
  for (const std::string& programma : {std::string(PROGRAMMA_NUOVO), std::string(PROGRAMMA_LENTO)}) {
    SCOPED_TRACE(programma);
    const std::string c = Cartella(fs::path(programma).filename().string(), "EXE=" + exe + "\r\n");
    ScriviTutto(c + "/" + exe + ".old", kPrecedente);
    servizio->Controllo("eseguibile.txt", "nome=" + exe + "\nfile=" + programma + "\n");
    ASSERT_EQ(Esegui(c), 0) << LeggiTutto(c + "/Updater.log");
    EXPECT_EQ(LeggiTutto(c + "/avvio.txt"), AvvioAtteso());
    EXPECT_TRUE(LeggiTutto(c + "/" + exe) == LeggiTutto(programma));
    // The program the installation replaced takes the place of the one an earlier update kept.
    EXPECT_EQ(LeggiTutto(c + "/" + exe + ".old"), kVecchio);
    EXPECT_FALSE(fs::exists(c + "/" + exe + ".old.~tmp"));
    EXPECT_EQ(LeggiTutto(c + "/" + exe + "_" + Oggi()), kVecchio);
    EXPECT_FALSE(fs::exists(c + "/" + exe + ".nuovo"));
    EXPECT_NE(LeggiTutto(c + "/Updater.ini").find("\r\nINSTALLATA=v4.0.40\r\n"), std::string::npos);
    EXPECT_EQ(LeggiTutto(c + "/errori.txt"), "");
  }
}

// "--help" tells what the updater does, on standard output, and changes nothing; any other
// argument is refused before anything changes, with that text on standard error and a log line.
// Both are Italian whatever language the program is set to.
TEST_F(UpdaterVero, AiutoERifiutoInItalianoQualunqueLinguaDelProgramma) {
  for (int lingua : {0, 2, 4}) {
    SCOPED_TRACE(lingua);
    const std::string c = Cartella("lingua" + std::to_string(lingua), "EXE=" + exe + "\r\n");
    if (lingua) ScriviTutto(c + "/" + exe + ".ini", "[GEN]\r\nLingua=" + std::to_string(lingua) + "\r\n");
    const std::string ini = LeggiTutto(c + "/Updater.ini");
    ASSERT_EQ(Esegui(c, "--help"), 0);
    const std::string uso = LeggiTutto(c + "/uscita.txt");
    EXPECT_EQ(uso.rfind("Uso: Updater\n  (nessuna opzione)  installa la nuova versione del programma", 0), 0u) << uso;
    EXPECT_TRUE(Contiene(uso, "  --help, -h, -?     questo aiuto\nIl log: " + c + "/Updater.log\n")) << uso;
    EXPECT_EQ(LeggiTutto(c + "/errori.txt"), "");
    EXPECT_FALSE(fs::exists(c + "/Updater.log"));
    ASSERT_EQ(Esegui(c, "--bogus"), 1);
    EXPECT_EQ(LeggiTutto(c + "/errori.txt"), "Argomento sconosciuto: --bogus\n" + uso);
    EXPECT_EQ(LeggiTutto(c + "/uscita.txt"), "");
    EXPECT_TRUE(Contiene(LeggiTutto(c + "/Updater.log"), "Argomento sconosciuto: --bogus")) << LeggiTutto(c + "/Updater.log");
    EXPECT_EQ(LeggiTutto(c + "/Updater.ini"), ini);
    EXPECT_EQ(LeggiTutto(c + "/" + exe), kVecchio);
    EXPECT_TRUE(servizio->Richieste().empty());
  }
}

// A download that fails is no verdict on the version: nothing is recorded, the version in use is
// started again (here it cannot be: it is no program, and the lines say to start it by hand), and
// standard error tells what failed and that the next run tries again.
TEST_F(UpdaterVero, SenzaSchermoDopoUnGuastoScriveLoStatoEFinisce) {
  const std::string c = Cartella("guasto", "EXE=" + exe + "\r\n");
  Offri("404");
  EXPECT_EQ(Esegui(c), 1);
  const std::string log = LeggiTutto(c + "/Updater.log");
  EXPECT_TRUE(Contiene(log, "Download non riuscito: risposta HTTP 404")) << log;
  EXPECT_TRUE(Contiene(log, "Aggiornamento non eseguito")) << log;
  EXPECT_EQ(LeggiTutto(c + "/" + exe), kVecchio);
  EXPECT_FALSE(fs::exists(c + "/avvio.txt"));
  EXPECT_EQ(LeggiTutto(c + "/Updater.ini").find("FALLITA"), std::string::npos);
  EXPECT_EQ(LeggiTutto(c + "/errori.txt"),
            "Updater: aggiornamento di Borsa alla versione v4.0.40 non riuscito: Download non riuscito: risposta HTTP "
            "404.\nLa versione in uso non è stata avviata di nuovo: avviare Borsa a mano; l'aggiornamento sarà "
            "riprovato al prossimo avvio di Borsa (dettagli in " + c + "/Updater.log).\n");
}

// New executables of this machine that do not run here: one that ends at once with status 1 or 0,
// one that needs a library the loader cannot find, the first megabyte of Programma, one that
// crashes a second after its start word, one that crashes after 4 s, before its cycle ends. The
// real Updater installs each, sees it fail, puts the old program back byte for byte with its mode,
// keeps the program an earlier update replaced under ".old", logs why (and which file is which),
// records the label as failed, starts the program in use again, hidden, with its arguments and
// the updater's mark, tells it on standard error and ends with status 1.
class UpdaterGuasti : public UpdaterVero {
 protected:
  void Prova(const std::string& nome, const std::string& file, const std::string& motivo,
             const std::string& guasto = "non si avvia su questo sistema") {
    SCOPED_TRACE(nome);
    const std::string c = Cartella(nome, "EXE=" + exe + "\r\n");
    fs::copy_file(PROGRAMMA_NUOVO, c + "/" + exe, fs::copy_options::overwrite_existing);
    ::chmod((c + "/" + exe).c_str(), 0750);
    // The program the last update replaced, the way back by hand.
    ScriviTutto(c + "/" + exe + ".old", kPrecedente);
    servizio->Controllo("eseguibile.txt", "nome=" + exe + "\nfile=" + file + "\n");
    EXPECT_EQ(Esegui(c), 1);
    const std::string log = DaWindows1252(LeggiTutto(c + "/Updater.log"));
    SCOPED_TRACE(log);
    EXPECT_TRUE(Contiene(log, "Download completato"));
    EXPECT_TRUE(Contiene(log, "Prova di " + c + "/" + exe + ".nuovo non superata: " + motivo));
    EXPECT_TRUE(Contiene(log, "Impossibile effettuare l'aggiornamento alla nuova versione"));
    EXPECT_TRUE(Contiene(log, "Ripristinata la versione precedente di " + c + "/" + exe));
    EXPECT_TRUE(LeggiTutto(c + "/" + exe) == LeggiTutto(PROGRAMMA_NUOVO));
    struct stat st;
    ASSERT_EQ(::stat((c + "/" + exe).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    // The failed trial costs nothing of the way back; the day's backup it made is the program in
    // use, and the log says which is which.
    EXPECT_EQ(LeggiTutto(c + "/" + exe + ".old"), kPrecedente);
    EXPECT_TRUE(Contiene(log, "Copia di sicurezza del giorno " + c + "/" + exe + "_" + Oggi() +
                                  ": è la versione in uso; la versione sostituita dall'ultimo aggiornamento resta " +
                                  c + "/" + exe + ".old"));
    struct stat sc;
    ASSERT_EQ(::stat((c + "/" + exe + "_" + Oggi()).c_str(), &sc), 0);
    EXPECT_EQ(sc.st_ino, st.st_ino);
    EXPECT_FALSE(fs::exists(c + "/" + exe + ".nuovo"));
    EXPECT_NE(LeggiTutto(c + "/Updater.ini").find("\r\nFALLITA=v4.0.40\r\n"), std::string::npos);
    EXPECT_EQ(AttendiAvvio(c), AvvioAtteso());
    const std::string errori = LeggiTutto(c + "/errori.txt");
    // (The loader's own line about a missing library may come first.)
    EXPECT_TRUE(Contiene(errori, "Updater: aggiornamento di Borsa alla versione v4.0.40 non riuscito: la nuova "
                                 "versione " + guasto + " (" + motivo)) << errori;
    EXPECT_TRUE(Contiene(errori, "\nSi prosegue con la versione in uso, avviata di nuovo; la versione v4.0.40 " +
                                     guasto + " e non verrà installata di nuovo")) << errori;
    EXPECT_FALSE(fs::exists(c + "/ProvaVersione.ini"));
    // The failed program was stopped or ended and reaped: no process of it is left.
    for (const auto& v : fs::directory_iterator("/proc")) {
      std::error_code ec;
      EXPECT_NE(fs::read_symlink(v.path() / "exe", ec).string(), c + "/" + exe + ".nuovo (deleted)");
    }
  }
};

TEST_F(UpdaterGuasti, UnNuovoEseguibileCheNonSiAvviaPerdeIlPostoEIlProgrammaRiparte) {
  const std::string troncato = P("troncato");
  ScriviTutto(troncato, LeggiTutto(PROGRAMMA_ESEGUIBILE).substr(0, 1024 * 1024));
  Prova("esce con 1", PROGRAMMA_ESCE1, "terminato subito con stato 1");
  Prova("esce con 0", PROGRAMMA_ESCE0, "terminato subito con stato 0");
  Prova("libreria mancante", PROGRAMMA_SENZA_LIBRERIA, "terminato subito con stato 127");
  Prova("copia troncata", troncato, "terminato subito");
  const std::string crash = "si interrompe per un errore su questo sistema";
  Prova("crash dopo la parola", PROGRAMMA_PAROLA_CRASH, "terminato dal segnale 11 prima della fine del ciclo", crash);
  Prova("crash dopo 4 s", PROGRAMMA_CRASH_4S, "terminato dal segnale 11 prima della fine del ciclo", crash);
}

// One that never gets through its start-up hangs: it is stopped when the limit for its start word
// has passed, and the program in use comes back.
TEST_F(UpdaterGuasti, UnNuovoEseguibileCheNonDiceDiEssereAvviatoVieneFermato) {
  ::setenv("QRVA_LIMITI_PROVA", "3000,60000,60000,5000", 1);
  Prova("senza parola", PROGRAMMA_SENZA_FINESTRA, "nessun segnale di avvio entro 3 secondi: fermato",
        "si blocca su questo sistema");
  ::unsetenv("QRVA_LIMITI_PROVA");
}

}  // namespace
