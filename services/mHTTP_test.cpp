// The transport, the server choice, the script wrappers and the remote listings against the
// local data service (tests/support/ServizioLocale), with its faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "platform/Eventi.h"
#include "services/CFtpFiles.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mHTTP.h"
#include "services/mWindows.h"
#include "tests/support/ServerMuto.h"
#include "tests/support/ServizioLocale.h"
#include "tests/support/Supporto.h"

namespace {

std::string Casuale(size_t n, unsigned seme) {
  std::mt19937 g(seme);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g() & 0xFF);
  return s;
}

bool Contiene(const std::vector<std::string>& righe, const std::string& testo) {
  return std::any_of(righe.begin(), righe.end(), [&](const std::string& r) { return r.find(testo) != std::string::npos; });
}

class HTTP : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    servizio = std::make_unique<ServizioLocale>(P("servizio"));
    ASSERT_GT(servizio->Porta(), 0);
    Stato().HTTPUrlServer1 = servizio->Server1();
    Stato().HTTPUrlServer2 = servizio->Server2();
    Stato().HTTPUrlBase = servizio->Server2();
    Stato().HTTPServer = 2;
    Stato().ConnTimeout = 2000;
    // The reconnection waits (5 s and 2.5 s) pass a thousand times faster.
    auto inizio = std::chrono::steady_clock::now();
    ImpostaOrologio([inizio] {
      auto t = std::chrono::steady_clock::now() - inizio;
      return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
    });
    dati = Casuale(3000, 7);
    ScriviTutto(servizio->radice + "/mod/a.zip", dati);
  }
  void TearDown() override {
    ImpostaOrologio(nullptr);
    ImpostaCedi(nullptr);
    servizio.reset();
    CartellaProva::TearDown();
  }
  std::string Url(const std::string& rel) const { return servizio->Server2() + rel; }

  std::unique_ptr<ServizioLocale> servizio;
  std::string dati;
};

TEST_F(HTTP, UnTrasferimentoInterrottoRiprendeDalByteRicevuto) {
  servizio->Guasti("mod/a.zip taglia 1000 volte=1\n");
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 3000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
  auto log = RigheLog();
  for (const char* riga : {"HTTP_CTF: Fallito tentativo di lettura 1, letti 1000 bytes su 3000, ne mancano ancora 2000",
                           "Apertura Internet", "Apertura URLO", "Posizionamento cursore", "Posizionato al byte: 1000"})
    EXPECT_TRUE(Contiene(log, riga)) << riga;
  // In the order the reconnection takes its steps.
  std::vector<std::string> passi;
  for (const std::string& r : log)
    if (r == "Apertura Internet" || r == "Apertura URLO" || r == "Posizionamento cursore" ||
        r.rfind("Posizionato al byte", 0) == 0)
      passi.push_back(r);
  EXPECT_EQ(passi, (std::vector<std::string>{"Apertura Internet", "Apertura URLO", "Posizionamento cursore",
                                             "Posizionato al byte: 1000"}));
  auto richieste = servizio->Richieste();
  ASSERT_EQ(richieste.size(), 2u);
  EXPECT_TRUE(Contiene({richieste[1]}, "[Range: bytes=1000-]"));
}

TEST_F(HTTP, UnServerCheIgnoraRangeDaUnFileCorretto) {
  servizio->Guasti("mod/a.zip taglia 1000 volte=1\nmod/a.zip ignorarange\n");
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 3000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
  EXPECT_TRUE(Contiene(RigheLog(), "si ricomincia dal byte 0"));
  // Without an expected size the announced length decides, and the restart too.
  servizio->Guasti("mod/a.zip taglia 1000 volte=1\nmod/a.zip ignorarange\n");
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("b.zip"), 0));
  EXPECT_TRUE(LeggiTutto(P("b.zip")) == dati);
}

TEST_F(HTTP, UnoStalloFinisceEntroIlTempoLimite) {
  Stato().ConnTimeout = 1000;
  servizio->Guasti("version.php stallo 8000\nmod/a.zip stallo 8000 dopo=1000 volte=1\n");
  auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(HTTPRead(Url("version.php")), "");
  auto durata = std::chrono::steady_clock::now() - inizio;
  EXPECT_LT(durata, std::chrono::milliseconds(2000));
  // A download that stalls once resumes after the inactivity limit.
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 3000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
}

// A server that stalls at every try after sending little stopped sending: the download is given
// up after two such tries, saying so, and not resumed four more times; tries that each bring more
// than 64 KiB before they stall are a connection that drops now and then, resumed to the end.
TEST_F(HTTP, UnServerCheSiFermaAOgniRipresaNonSiRiprendeAncora) {
  Stato().ConnTimeout = 300;
  const std::string grande = Casuale(150000, 9);
  ScriviTutto(servizio->radice + "/mod/b.zip", grande);
  struct Caso {
    const char* cosa;
    std::string guasti, file;
    size_t byte;
    bool riuscito;
    size_t richieste;
  } casi[] = {
      {"100 bytes at every try", "mod/a.zip stallo 3000 dopo=100\n", "mod/a.zip", 3000, false, 2},
      {"once, after 100 bytes", "mod/a.zip stallo 3000 dopo=100 volte=1\n", "mod/a.zip", 3000, true, 2},
      {"70000 bytes at every try", "mod/b.zip stallo 3000 dopo=70000\n", "mod/b.zip", grande.size(), true, 3},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    std::filesystem::remove(P("Programma.log"));
    std::filesystem::remove(P("x.zip"));
    servizio->Guasti(c.guasti);
    const size_t prima = servizio->Richieste().size();
    EXPECT_EQ(HTTPCopyToFile(Url(c.file), P("x.zip"), static_cast<int32_t>(c.byte)), c.riuscito);
    EXPECT_EQ(CopiaFermataDalServer(), !c.riuscito);
    EXPECT_EQ(servizio->Richieste().size() - prima, c.richieste);
    EXPECT_EQ(Contiene(RigheLog(), "HTTPCopyToFile: il server ha smesso di inviare: ricevuti 200 byte su 3000, gli "
                                   "ultimi 2 tentativi fermi dopo meno di 64 KB ciascuno: nessuna nuova ripresa --> " +
                                       Url(c.file)),
              !c.riuscito)
        << testing::PrintToString(RigheLog());
  }
}

TEST_F(HTTP, RiconnessioniSecondoQuelloCheAccade) {
  // The service goes away after the first break: every reconnection fails to open the address,
  // and no line tells of an address opened or a position reached.
  servizio->Guasti("mod/a.zip taglia 1000 volte=1\n");
  size_t dopo = std::string::npos;
  ImpostaCedi([&] {
    if (dopo == std::string::npos && Log().find("Fallito tentativo di lettura 1") != std::string::npos) {
      servizio->Ferma();
      dopo = RigheLog().size();
    }
  });
  EXPECT_FALSE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 3000));
  ImpostaCedi(nullptr);
  ASSERT_NE(dopo, std::string::npos);
  auto log = RigheLog();
  const std::vector<std::string> seguito(log.begin() + static_cast<std::ptrdiff_t>(dopo), log.end());
  EXPECT_EQ(std::count(seguito.begin(), seguito.end(), "Apertura Internet"), 5);
  EXPECT_EQ(std::count(seguito.begin(), seguito.end(), "Errore, impossibile aprire l'URLO"), 5);
  // Each reconnection says it opens the address before it finds that it could not.
  EXPECT_EQ(std::count(seguito.begin(), seguito.end(), "Apertura URLO"), 5);
  for (size_t i = 0; i < seguito.size(); ++i)
    if (seguito[i] == "Errore, impossibile aprire l'URLO") {
      ASSERT_GE(i, 2u);
      EXPECT_EQ(seguito[i - 1], "Apertura URLO");
      EXPECT_EQ(seguito[i - 2], "Apertura Internet");
    }
  for (const char* riga : {"Posizionamento cursore", "Posizionato al byte"})
    EXPECT_FALSE(Contiene(seguito, riga)) << riga;
  // With no size expected, the line of a failed read names only what arrived.
  servizio = std::make_unique<ServizioLocale>(servizio->radice);
  servizio->Guasti("mod/a.zip taglia 1000 volte=1\nmod/a.zip ignorarange\n");
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("b.zip"), 0));
  EXPECT_TRUE(Contiene(RigheLog(), "HTTP_CTF: Fallito tentativo di lettura 1, letti 1000 bytes"));
  EXPECT_FALSE(Contiene(RigheLog(), "ne mancano ancora -"));
  // The reconnection to a server that restarts from byte 0 says it could not position.
  EXPECT_TRUE(Contiene(RigheLog(), "Errore in fase di posizionamento"));
}

TEST_F(HTTP, SenzaLunghezzaSiLeggeFinoInFondoSenzaRiprendere) {
  servizio->Guasti("mod/a.zip senzalunghezza\n");
  EXPECT_FALSE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 4000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
  EXPECT_TRUE(Contiene(RigheLog(), "Downloaded File size error [" + P("a.zip") + "]: 3000 vs 4000"));
  auto richieste = servizio->Richieste();
  ASSERT_EQ(richieste.size(), 1u);
  EXPECT_FALSE(Contiene(richieste, "Range"));
}

TEST_F(HTTP, ColoreDellaBarraNonValidoNonFermaLoScaricamento) {
  ScriviTutto(P("Programma.ini"), "[COOR]\r\nbac=azzurro\r\n");
  Stato().ProcessoInCorso = false;
  EXPECT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 3000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
  EXPECT_FALSE(Stato().ProcessoInCorso);
  EXPECT_TRUE(Contiene(RigheLog(), "Valore di [COOR] bac non valido, colore predefinito: azzurro"));
}

TEST_F(HTTP, RisposteSenzaFineEGocceSonoRichiesteFallite) {
  Stato().ConnTimeout = 1000;  // a low-speed window of 3 s
  servizio->Controllo("version.txt", std::string(100, '4'));
  struct Caso {
    const char* nome;
    std::string guasto;
    std::string riga;  // of the log
  } casi[] = {{"senza fine", "version.php infinito\n", "HTTPRead: risposta oltre 4194304 byte, scartata"},
              {"a gocce", "version.php goccia 300\n", "HTTPRead: risposta incompleta"}};
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    servizio->Guasti(c.guasto);
    const auto inizio = std::chrono::steady_clock::now();
    bool riuscita = true;
    EXPECT_EQ(HTTPRead(Url("version.php"), &riuscita), "");
    EXPECT_FALSE(riuscita);
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(8));
    EXPECT_TRUE(Contiene(RigheLog(), c.riga));
  }
  // A download that crawls at first ends that attempt and resumes where it stopped.
  servizio->Guasti("mod/a.zip goccia 300 volte=1\n");
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/a.zip"), P("a.zip"), 3000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
  EXPECT_TRUE(Contiene(servizio->Richieste(), "[Range: bytes="));
  // An empty answer is a request that worked.
  servizio->Guasti("");
  servizio->Controllo("version.txt", "");
  bool vuota = false;
  EXPECT_EQ(HTTPRead(Url("version.php"), &vuota), "");
  EXPECT_TRUE(vuota);
}

TEST_F(HTTP, RinviiSoloVersoLoStessoServer) {
  ServizioLocale altro(P("altro"));
  ASSERT_GT(altro.Porta(), 0);
  ScriviTutto(altro.radice + "/mod/a.zip", "dell'altro server");
  altro.Controllo("version.txt", "999");
  servizio->Controllo("version.txt", "400");
  // To a path of the same server: followed.
  servizio->Guasti("mod/vecchio.zip rinvia /sito/mod/a.zip\nvecchio.php rinvia " + servizio->Server1() +
                   "version.php\n");
  ASSERT_TRUE(HTTPCopyToFile(Url("mod/vecchio.zip"), P("a.zip"), 3000));
  EXPECT_TRUE(LeggiTutto(P("a.zip")) == dati);
  EXPECT_EQ(HTTPRead(Url("vecchio.php")), "400");
  // To another port, that is another server: refused, the log names where it pointed.
  const std::string fuori = altro.Server2() + "mod/a.zip";
  servizio->Guasti("mod/vecchio.zip rinvia " + fuori + "\nvecchio.php rinvia " + altro.Server2() +
                   "version.php\n");
  EXPECT_FALSE(HTTPCopyToFile(Url("mod/vecchio.zip"), P("b.zip"), 17));
  EXPECT_FALSE(std::filesystem::exists(P("b.zip")));
  bool riuscita = true;
  EXPECT_EQ(HTTPRead(Url("vecchio.php"), &riuscita), "");
  EXPECT_FALSE(riuscita);
  EXPECT_TRUE(Contiene(RigheLog(), "HTTP: rinvio verso un altro server rifiutato: " + fuori));
  EXPECT_TRUE(altro.Richieste().empty());
  // A loop of redirects ends.
  servizio->Guasti("giro.php rinvia /sito/giro.php\n");
  EXPECT_EQ(HTTPRead(Url("giro.php")), "");
  EXPECT_TRUE(Contiene(RigheLog(), "HTTP: troppi rinvii"));
}

TEST_F(HTTP, EsitiDelloScaricamentoEFlagRipristinati) {
  struct Caso {
    const char* nome;
    std::string indirizzo, guasti;
    int32_t attesa;
    bool inCorsoPrima, ferma, risultato;
    std::string fileDopo;  // "-" when no file must be left
  };
  const std::string vecchio = "contenuto precedente";
  const std::string url = Url("mod/a.zip");
  const Caso casi[] = {
      {"intero", url, "", 3000, false, false, true, dati},
      {"intero senza dimensione", url, "", 0, true, false, true, dati},
      {"senza Content-Length", url, "mod/a.zip senzalunghezza\n", 0, false, false, true, dati},
      {"corto: resta il file", url, "", 4000, false, false, false, dati},
      {"lungo: file rimosso", url, "", 1000, false, false, false, "-"},
      {"tagliato ogni volta, senza riprendere", url, "mod/a.zip taglia 1000\nmod/a.zip ignorarange\n", 0, false, false,
       false, dati.substr(0, 1000)},
      {"fermato", url, "mod/a.zip stallo 3000 dopo=1000\n", 3000, true, true, false, "-"},
      {"stato 404: nulla toccato", url, "mod/a.zip stato 404\n", 3000, false, false, false, vecchio},
      {"stato 500 senza dimensione", url, "mod/a.zip stato 500\n", 0, true, false, false, vecchio},
      {"porta chiusa", "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/sito/mod/a.zip", "", 3000, true,
       false, false, vecchio},
      {"indirizzo vuoto", "", "", 3000, true, false, false, vecchio},
      {"dimensione negativa", url, "", -1, false, false, false, vecchio},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    servizio->Guasti(c.guasti);
    ScriviTutto(P("x.zip"), vecchio);
    Stato().ProcessoInCorso = c.inCorsoPrima;
    // The stop request comes while the service holds back the rest of the file.
    auto inizio = std::chrono::steady_clock::now();
    ImpostaCedi([&] {
      if (c.ferma && std::chrono::steady_clock::now() - inizio > std::chrono::milliseconds(500))
        Stato().ProcessoInCorso = false;
    });
    EXPECT_EQ(HTTPCopyToFile(c.indirizzo, P("x.zip"), c.attesa), c.risultato);
    ImpostaCedi(nullptr);
    EXPECT_EQ(Stato().ProcessoInCorso, c.ferma ? false : c.inCorsoPrima);
    if (c.fileDopo == "-") EXPECT_FALSE(std::filesystem::exists(P("x.zip")));
    else EXPECT_TRUE(LeggiTutto(P("x.zip")) == c.fileDopo) << LeggiTutto(P("x.zip")).size() << " byte";
  }
  EXPECT_FALSE(HTTPCopyToFile(Url("mod/a.zip"), "", 3000));
}

TEST_F(HTTP, UnaSolaRichiestaCompletaSoloSeIntera) {
  ScriviTutto(servizio->radice + "/mod/grande.bin", Casuale(200000, 3));
  struct Caso {
    const char* guasti;
    long stato;
    bool completa;
    int64_t ricevuti;  // -1: any
  } casi[] = {
      {"", 200, true, 3000},
      {"mod/a.zip senzalunghezza\n", 200, true, 3000},   // chunked, ended by its last chunk
      {"mod/a.zip taglia 1000\n", 200, false, 1000},      // cut short of its Content-Length
      {"mod/a.zip stato 404\n", 404, false, 0},           // the error page is no data
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.guasti);
    servizio->Guasti(c.guasti);
    std::string corpo;
    RispostaHTTP r = HTTPGet(Url("mod/a.zip"), [&](const char* b, size_t n) {
      corpo.append(b, n);
      return true;
    });
    EXPECT_EQ(r.stato, c.stato);
    EXPECT_EQ(r.Completa(), c.completa);
    EXPECT_EQ(r.ricevuti, c.ricevuti);
    EXPECT_EQ(static_cast<int64_t>(corpo.size()), r.ricevuti);
    if (c.completa) {
      EXPECT_TRUE(corpo == dati);
    }
  }
  // Stopped by the caller between blocks: neither whole nor more than asked for.
  servizio->Guasti("");
  int blocchi = 0;
  RispostaHTTP r = HTTPGet(Url("mod/grande.bin"), [&](const char*, size_t) { return ++blocchi < 2; });
  EXPECT_TRUE(r.fermata);
  EXPECT_FALSE(r.Completa());
  EXPECT_EQ(blocchi, 2);
  bool continua = false;
  r = HTTPGet(Url("mod/grande.bin"), [](const char*, size_t) { return true; }, [&] { return continua; });
  EXPECT_TRUE(r.fermata);
  EXPECT_FALSE(r.Completa());
  EXPECT_FALSE(HTTPGet("nessun-indirizzo", [](const char*, size_t) { return true; }).Completa());
}

TEST_F(HTTP, SceltaDelServer) {
  FinestraRegistrata finestra;
  ImpostaFinestra(&finestra);
  Stato().HTTPUrlServer1 = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/risorse/sito/";
  Stato().HTTPUrlBase.clear();
  Stato().HTTPServer = 0;
  // Whatever the order drawn, the server that answers is chosen.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(HTTPGetValidUrl(false, true, true), servizio->Server2());
    EXPECT_EQ(Stato().HTTPServer, 2);
    EXPECT_TRUE(Stato().HTTPDisponibile);
  }
  EXPECT_TRUE(Contiene(finestra.chiamate, "ImpostaLuce 3 7 Connect to server 2"));
  EXPECT_TRUE(Contiene(RigheLog(), "HTTP Protocol detected: Connect to server 2"));
  // Server 1, down while server 2 serves, is no error: the choice says so in a plain line, when
  // it asked server 1 first.
  for (const std::string& r : RigheLog()) {
    EXPECT_EQ(r.find("Errore"), std::string::npos) << r;
    if (r.rfind("Server 1", 0) == 0) {
      EXPECT_EQ(r, "Server 1 non disponibile, si usa il server 2: server 1 (" + Stato().HTTPUrlServer1 +
                       "http.php): connessione rifiutata");
    }
  }
  // The cached server: no request at all.
  size_t richieste = servizio->Richieste().size();
  EXPECT_EQ(HTTPGetValidUrl(false, true, false), servizio->Server2());
  EXPECT_EQ(servizio->Richieste().size(), richieste);
  // The cached server, taken by a choice with lights, is named in the log.
  std::filesystem::remove(P("Programma.log"));
  EXPECT_EQ(HTTPGetValidUrl(false, true, false), servizio->Server2());
  EXPECT_EQ(RigheLog(), std::vector<std::string>{"HTTP Protocol detected: Connect to server 2"});
  // Switching to server 1, which is down: no other server, and server 2, which answered, stays
  // in use, named in the log; no line says that no server is there.
  finestra.chiamate.clear();
  EXPECT_EQ(HTTPGetValidUrl(true, true, false), "");
  EXPECT_EQ(Stato().HTTPServer, 2);
  EXPECT_EQ(Stato().HTTPUrlBase, servizio->Server2());
  EXPECT_TRUE(Stato().HTTPDisponibile);
  EXPECT_FALSE(Contiene(RigheLog(), "Nessun server HTTP disponibile"));
  EXPECT_TRUE(Contiene(RigheLog(), "Passaggio al server 1 non riuscito, resta il server 2: server 1 (" +
                                       Stato().HTTPUrlServer1 + "http.php): connessione rifiutata"));
  EXPECT_EQ(finestra.chiamate.back(), "ImpostaLuce 3 7 Connect to server 2");
  // With no server in use, a switch that finds none says that no server is there.
  Stato().HTTPUrlBase.clear();
  EXPECT_EQ(HTTPGetValidUrl(true, true, false), "");
  EXPECT_FALSE(Stato().HTTPDisponibile);
  EXPECT_TRUE(Contiene(RigheLog(), "Nessun server HTTP disponibile"));
  EXPECT_TRUE(Contiene(finestra.chiamate, "ImpostaLuce 3 9 Unable to connect..."));
  // A switch while no server was ever chosen probes server 1.
  Stato().HTTPUrlServer1 = servizio->Server1();
  Stato().HTTPServer = 0;
  EXPECT_EQ(HTTPGetValidUrl(true, false, false), servizio->Server1());
  // Only exactly "OK" is an answer.
  for (const char* risposta : {"OK\r\n", "ok", " OK", "OKAY"}) {
    servizio->Controllo("http.txt", risposta);
    EXPECT_EQ(HTTPGetValidUrl(false, false, true), "") << risposta;
  }
  servizio->Controllo("http.txt", "OK");
  servizio->Guasti("http.php stato 500\n");
  EXPECT_EQ(HTTPGetValidUrl(false, false, true), "");
}

// A run's first choice, made without lights, that finds server 2 after server 1 was down says so
// through the cycle's choice with lights, which takes the cached server: one plain line, once,
// before the line that names the server; never an error line.
TEST_F(HTTP, IlServerGiuLoDiceUnaVoltaLaSceltaConLeLuci) {
  Stato().HTTPUrlServer1 = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/risorse/sito/";
  const std::string giu =
      "Server 1 non disponibile, si usa il server 2: server 1 (" + Stato().HTTPUrlServer1 + "http.php): connessione rifiutata";
  const std::vector<std::string> connesso = {"HTTP Protocol detected: Connect to server 2"};
  int detti = 0;
  // The order of the probes is drawn: enough rounds that server 1 is asked first in some.
  for (int giro = 0; giro < 24; ++giro) {
    SCOPED_TRACE(giro);
    Stato().HTTPUrlBase.clear();
    Stato().HTTPServer = 0;
    std::filesystem::remove(P("Programma.log"));
    EXPECT_EQ(HTTPGetValidUrl(false, false, true), servizio->Server2());
    EXPECT_EQ(RigheLog(), std::vector<std::string>{});
    EXPECT_EQ(HTTPGetValidUrl(false, true, false), servizio->Server2());
    const std::vector<std::string> righe = RigheLog();
    if (righe.size() == 2) {
      ++detti;
      EXPECT_EQ(righe[0], giu);
      EXPECT_EQ(righe[1], connesso[0]);
    } else {
      EXPECT_EQ(righe, connesso);
    }
    std::filesystem::remove(P("Programma.log"));
    EXPECT_EQ(HTTPGetValidUrl(false, true, false), servizio->Server2());
    EXPECT_EQ(RigheLog(), connesso);  // told once
  }
  EXPECT_GT(detti, 0);
}

// While the probes are remembered, each server is asked once, however often the run looks for a
// server (the first choice, the switch, the connection light), and the log says which way each
// one failed: refused, no answer in time, another answer than "OK", no address at all.
TEST_F(HTTP, OgniServerSondatoUnaVoltaEIlPerche) {
  Stato().ConnTimeout = 400;
  ServerMuto muto;
  ServizioLocale altro(P("altro"));
  ASSERT_GT(altro.Porta(), 0);
  const std::string chiusa = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/sito/";
  struct Caso {
    const char* cosa;
    std::string server1, server2;
    std::function<void()> prepara;
    std::string motivi;  // the line after "Errore in HTTPGetValidUrl:"
    int richieste;       // the probes a listener can count (a refused one reaches none)
    std::string errate;  // the servers that answered, but not "OK" (RisposteErrateDeiServer)
  } casi[] = {
      {"silent and refused", muto.Server1(), chiusa, [] {},
       "server 1 (" + muto.Server1() + "http.php): tempo scaduto: nessuna risposta entro 400 ms; server 2 (" + chiusa +
           "http.php): connessione rifiutata",
       1, ""},
      {"wrong answers", servizio->Server1(), altro.Server2(),
       [&] {
         servizio->Controllo("http.txt", "NO");
         altro.Guasti("http.php stato 404\n");
       },
       "server 1 (" + servizio->Server1() + "http.php): risposta inattesa: \"NO\"; server 2 (" + altro.Server2() +
           "http.php): risposta HTTP 404",
       2, "server 1: risposta inattesa: \"NO\"; server 2: risposta HTTP 404"},
      {"no address and an empty answer", "", servizio->Server2(), [&] { servizio->Controllo("http.txt", ""); },
       "server 1 (http.php): manca HTTPUrlServer1 in Installazione.ini; server 2 (" + servizio->Server2() +
           "http.php): risposta vuota",
       1, "server 2: risposta vuota"},
      {"refused and an error status", chiusa, altro.Server2(), [&] { altro.Guasti("* stato 503\n"); },
       "server 1 (" + chiusa + "http.php): connessione rifiutata; server 2 (" + altro.Server2() +
           "http.php): risposta HTTP 503",
       1, "server 2: risposta HTTP 503"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    c.prepara();
    std::filesystem::remove(P("Programma.log"));
    auto sonde = [&] {
      auto conta = [](const std::vector<std::string>& richieste) {
        return std::count_if(richieste.begin(), richieste.end(),
                             [](const std::string& r) { return r.find("http.php") != std::string::npos; });
      };
      return conta(servizio->Richieste()) + conta(altro.Richieste()) + muto.Connessioni();
    };
    const auto prima = sonde();
    StatoProgramma& s = Stato();
    s.HTTPUrlServer1 = c.server1;
    s.HTTPUrlServer2 = c.server2;
    s.HTTPUrlBase.clear();
    s.HTTPServer = 0;
    RicordaSondeServer(true);
    EXPECT_EQ(HTTPGetValidUrl(false, true, false), "");
    EXPECT_EQ(HTTPGetValidUrl(true, true, false), "");
    MostraStatoConnessione(true);
    EXPECT_EQ(HTTPGetValidUrl(false, false, true), "");
    EXPECT_FALSE(s.HTTPDisponibile);
    // One request a server, told once, with both the ways they failed.
    EXPECT_EQ(sonde() - prima, c.richieste);
    const auto r = RigheLog();
    const auto errore = std::find(r.begin(), r.end(), "Errore in HTTPGetValidUrl:");
    ASSERT_NE(errore, r.end());
    ASSERT_NE(errore + 1, r.end());
    EXPECT_EQ(*(errore + 1), c.motivi);
    EXPECT_EQ(std::count(r.begin(), r.end(), "Nessun server HTTP disponibile"), 1);
    EXPECT_EQ(RisposteErrateDeiServer(), c.errate);
    // Only the choice tells the failures: no request line of its own for a probe.
    for (const std::string& l : r) EXPECT_EQ(l.find("HTTPRead"), std::string::npos) << l;
    // Forgotten, the next probe asks again.
    RicordaSondeServer(false);
    const auto dopo = sonde();
    HTTPGetValidUrl(false, false, true);
    EXPECT_EQ(sonde() - dopo, c.richieste);
    servizio->Controllo("http.txt", "OK");
    altro.Guasti("");
  }
  // Remembered, a server that answered is taken without a request.
  Stato().HTTPUrlServer1 = servizio->Server1();
  Stato().HTTPUrlServer2 = muto.Server1();
  Stato().HTTPUrlBase.clear();
  RicordaSondeServer(true);
  EXPECT_EQ(HTTPGetValidUrl(true, true, false), servizio->Server1());  // HTTPServer was 0: server 1
  const size_t prima = servizio->Richieste().size();
  const int muteprima = muto.Connessioni();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(HTTPGetValidUrl(false, false, true), servizio->Server1());
  EXPECT_EQ(servizio->Richieste().size(), prima);
  EXPECT_EQ(muto.Connessioni(), muteprima);
  RicordaSondeServer(false);
}

TEST_F(HTTP, CodificaDeiValori) {
  const std::pair<std::string, std::string> casi[] = {
      {"abcXYZ019-._~/", "abcXYZ019-._~/"},
      {"a b", "a%20b"},
      {"&#%+=?", "%26%23%25%2B%3D%3F"},
      {"è€", "%E8%80"},
      {"x\ny", "x%0D%0Ay"},
      {"x\r\ny", "x%0D%0Ay"},
      {"x\ry", "x%0Dy"},
      {"", ""},
  };
  for (const auto& [valore, atteso] : casi) EXPECT_EQ(CodificaURL(valore), atteso) << valore;
  // Under a Latin-1 locale, which counts accented bytes as letters, they are still encoded.
  const std::string locali = P("locali");
  std::filesystem::create_directories(locali);
  const std::string comando = "localedef -i it_IT -f ISO-8859-1 '" + locali + "/it_IT.ISO-8859-1' >/dev/null 2>&1";
  ASSERT_EQ(std::system(comando.c_str()), 0) << comando;
  const std::string prima = std::setlocale(LC_CTYPE, nullptr);
  setenv("LOCPATH", locali.c_str(), 1);
  ASSERT_NE(std::setlocale(LC_CTYPE, "it_IT.ISO-8859-1"), nullptr);
  const bool accentoLettera = std::isalnum(0xE0) != 0;
  const std::string codificato = CodificaURL("àÈ1");
  std::setlocale(LC_CTYPE, prima.c_str());
  unsetenv("LOCPATH");
  EXPECT_TRUE(accentoLettera);
  EXPECT_EQ(codificato, "%E0%C81");
}

TEST_F(HTTP, ElencoRemoto) {
  struct Caso {
    std::string risposta;
    std::vector<std::pair<std::string, int32_t>> voci;
  };
  const Caso casi[] = {
      {"a.zip:100\nb.zip:200\n", {{"a.zip", 100}, {"b.zip", 200}}},
      {"a.zip:100\r\nb.zip: 200\r\n", {{"a.zip", 100}, {"b.zip", 200}}},
      {"senzaduepunti\n\nc.zip:12x:9\n", {{"senzaduepunti", 0}, {"c.zip", 12}}},
      {"g.zip\r\n\r\nh.zip:3\r\n\r\n", {{"g.zip", 0}, {"h.zip", 3}}},
      {"d.zip:100\nd.zip:5\n", {{"d.zip", 100}, {"d.zip", 5}}},
      {"e.zip:99999999999\nf.zip:abc\n", {{"e.zip", 0}, {"f.zip", 0}}},
      {"../fuori.zip:5\n/assoluto:5\nok.zip:7", {{"ok.zip", 7}}},
      {"", {}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.risposta);
    servizio->Controllo("dirfiles_mod.txt", c.risposta);
    CFtpFiles elenco = HTTPDirFiles("mod", "*.zip");
    std::vector<std::pair<std::string, int32_t>> voci;
    for (const auto& v : elenco) voci.emplace_back(v->FileName(), v->FileSize());
    EXPECT_EQ(voci, c.voci);
  }
  EXPECT_TRUE(Contiene(RigheLog(), "HTTPDirFiles: nome rifiutato [../fuori.zip]"));
  EXPECT_TRUE(Contiene(servizio->Richieste(), "dirfiles.php?dir=mod&filtro=%2A.zip%2A"));
  // The real folder listing of the service, and the listing's accessors.
  std::filesystem::remove(servizio->radice + "/_servizio/dirfiles_mod.txt");
  CFtpFiles elenco = HTTPDirFiles("mod", "*.zip");
  ASSERT_EQ(elenco.count(), 1);
  EXPECT_EQ(elenco.Item(1)->FileSize(), 3000);
  EXPECT_THROW(elenco.Item(2), Errore);
  elenco.Remove(1);
  EXPECT_EQ(elenco.count(), 0);
  Stato().HTTPUrlBase = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/sito/";
  EXPECT_EQ(HTTPDirFiles("mod", "*.zip").count(), 0);
}

TEST_F(HTTP, RisposteDegliScript) {
  struct Caso {
    const char* file;
    std::string contenuto;
    std::function<std::string()> chiamata;
    std::string atteso;
  };
  Stato().CodiceUtente = "ABC123";
  ScriviTutto(servizio->radice + "/StoriciNew/X.txt", std::string(2048, 'x'));
  const Caso casi[] = {
      {"version.txt", "123\r\n", HTTPVersione, "123"},
      {"version.txt", "12345", HTTPVersione, "0"},
      {"versionUpdater.txt", "1.2.3\r\n", HTTPVersioneUpdater, "1.2.3"},
      {"versionUpdater.txt", "12345678901", HTTPVersioneUpdater, "0"},
      {"versionUpdater_ABC123.txt", "2.0.1", HTTPVersionePersonale, "2.0.1"},
      {"versionUpdater_ABC123.txt", "12345678901", HTTPVersionePersonale, ""},
      {"", "", [] { return std::to_string(HTTPEsisteFile("StoriciNew/X.txt")); }, "1"},
      {"", "", [] { return std::to_string(HTTPEsisteFile("StoriciNew/Y.txt")); }, "0"},
      {"", "", [] { return std::to_string(HTTPFileSize("StoriciNew/X.txt")); }, "2048"},
      {"", "", [] { return std::to_string(HTTPFileSize("StoriciNew/Y.txt")); }, "0"},
  };
  for (const Caso& c : casi) {
    if (*c.file) servizio->Controllo(c.file, c.contenuto);
    EXPECT_EQ(c.chiamata(), c.atteso) << c.file << " " << c.contenuto;
  }
  // The account code never reaches the log in clear.
  servizio->Guasti("versionUpdater.php stato 404\n");
  EXPECT_EQ(HTTPVersionePersonale(), "");
  EXPECT_TRUE(Contiene(RigheLog(), "HTTPRead: risposta HTTP 404"));
  EXPECT_EQ(Log().find("ABC123"), std::string::npos);
  // Nothing reachable: neutral values.
  Stato().HTTPUrlBase = "http://127.0.0.1:" + std::to_string(PortaChiusa()) + "/sito/";
  EXPECT_EQ(HTTPVersione(), "");
  EXPECT_FALSE(HTTPEsisteFile("StoriciNew/X.txt"));
  EXPECT_EQ(HTTPFileSize("StoriciNew/X.txt"), 0);
  // A base without its scheme, or none at all, is no address: nothing is asked.
  servizio->Controllo("version.txt", "123");
  const size_t richieste = servizio->Richieste().size();
  Stato().HTTPUrlBase = servizio->Server1().substr(std::string("http://").size());
  EXPECT_EQ(HTTPVersione(), "");
  Stato().HTTPUrlBase.clear();
  HTTPContaAccesso();
  EXPECT_EQ(servizio->Richieste().size(), richieste);
  EXPECT_FALSE(Contiene(RigheLog(), "Errore: HTTPRead hUrl = 0 --> accessiinc.php"));
}

TEST_F(HTTP, PostaESegnalazioniDiErrore) {
  ImpostaOrologio(nullptr);  // the hold-back of reports counts real time
  Stato().CodiceUtente = "ABC123";
  std::string corpo = "riga 1\r\nriga & 2 #%";
  ASSERT_TRUE(HTTPInviaMail("Oggetto & #%", corpo, "dest@esempio"));
  std::string suffisso = "\rv" + VersioneProgramma();
  EXPECT_EQ(servizio->LeggiControllo("mail.txt"),
            "oggetto=Oggetto & #%\nbody=riga 1\r\nriga & 2 #%" + suffisso + "\nto=dest@esempio\n--\n");
  // Reports: none while no server is known, one for the same text sent twice.
  InstallaReporterHTTP();
  Stato().HTTPDisponibile = false;
  try {
    Solleva(53, "Prova", "File not found");
  } catch (...) {
    GestioneErrore("Procedura");
  }
  EXPECT_EQ(servizio->LeggiControllo("errori.txt"), "");
  Stato().HTTPDisponibile = true;
  for (int i = 0; i < 2; ++i) {
    try {
      Solleva(53, "Prova", "File not found");
    } catch (...) {
      GestioneErrore("Procedura");
    }
  }
  std::string errori = servizio->LeggiControllo("errori.txt");
  std::string riga = "Errore (53) in Procedura: File not found (generato da [Prova])" + suffisso;
  EXPECT_EQ(errori, "oggetto=" + riga + "\nbody=" + riga + "\nabi=ABC123\n--\n");
  // A dead server: after a report that got no answer the next ones are held back.
  servizio->Ferma();
  std::string a = "uno", b = "due";
  EXPECT_EQ(HTTPInviaErrore(a, a), std::optional<bool>(false));
  EXPECT_EQ(HTTPInviaErrore(b, b), std::nullopt);
}

TEST_F(HTTP, PagineDiNotizie) {
  Stato().CodiceUtente = "ABC123";
  std::vector<std::string> aperte;
  ImpostaApriPagina([&](const std::string& p) { aperte.push_back(p); });
  ScriviTutto(servizio->radice + "/z_Html/programmaHTML.txt", "  http://esempio/notizie \r\n");
  ScriviTutto(servizio->radice + "/z_Html/ABC123.txt", "javascript:alert(1)");
  HTTPPaginaNews();
  EXPECT_EQ(Stato().NewsUrl, "http://esempio/notizie");
  EXPECT_EQ(Stato().NewsUrlPersonale, "");
  ScriviTutto(servizio->radice + "/z_Html/ABC123.txt", "HTTPS://esempio/mia\r\n");
  HTTPPaginaNews();
  EXPECT_EQ(Stato().NewsUrlPersonale, "HTTPS://esempio/mia");
  EXPECT_EQ(aperte, (std::vector<std::string>{"http://esempio/notizie", "HTTPS://esempio/mia"}));
  ImpostaApriPagina(nullptr);
}

}  // namespace
