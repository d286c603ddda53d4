// The export tool's load of the database: folder numbering and relative names, the tree's folder
// and security nodes with their keys and order, the pruning of folders that lead nowhere, the
// progress box and the label, what a failed or damaged load leaves, and a database of more
// folders than three-digit keys hold.
#include "Quelex/EOD_Master.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Quelex/Albero.h"
#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;
using namespace Quelex;

namespace {

// Records the label and the progress box as a window would show them.
class ProgressoRegistrato : public ProgressoScansione {
 public:
  void LInfo(const std::string& testo) override {
    info = testo;
    ++righeInfo;
  }
  void LInfoVisibile(bool v) override { infoVisibile = v; }

  std::string info = "(vuota)";
  int righeInfo = 0;
  bool infoVisibile = false;
  bool barraVisibile = false;
  double scala = 0;
  double riempita = 0;                 // the right edge of the filled area
  std::vector<double> riempitaPerPasso;  // after each step
  std::function<void(size_t passo)> primaDelPasso;  // runs before a folder's MASTER is read

 protected:
  void MostraBarra(double s) override {
    barraVisibile = true;
    scala = s;
    riempita = 0;
  }
  void RiempiBarra(double da, double a) override {
    if (primaDelPasso) primaDelPasso(riempitaPerPasso.size() + 1);
    EXPECT_LE(da, a);
    if (da <= riempita) riempita = std::max(riempita, a);
    riempitaPerPasso.push_back(riempita);
  }
  void NascondiBarra() override {
    barraVisibile = false;
    riempita = 0;
  }
};

class Scansione : public CartellaDatabase {
 protected:
  void SetUp() override {
    CartellaDatabase::SetUp();
    Stato().NomeLog = "Quelex.log";
  }
  bool Carica() {
    bool ok = LeggiTuttiMasters(radice_, albero, progresso);
    if (ok) AggiungiTitoli(albero, albero.PrimoNodo());
    return ok;
  }
  // The tree, one line per node top to bottom: indent, key, text, picture.
  std::vector<std::string> Righe() const {
    std::vector<std::string> r;
    for (const NodoAlbero* n : albero.InOrdine()) {
      int livello = 0;
      for (const NodoAlbero* g = n->Genitore; g; g = g->Genitore) ++livello;
      r.push_back(std::string(2 * livello, ' ') + n->Chiave + " | " + n->Testo + " | " + std::to_string(n->Immagine));
    }
    return r;
  }
  std::string QuelexLog() const { return LeggiTutto(P("Quelex.log")); }

  AlberoCartelle albero;
  ProgressoRegistrato progresso;
};

TEST_F(Scansione, NumeraLeCartelleECostruisceLAlbero) {
  CreaFixtureMS(radice_, R"(
cartella A
titolo ENI nome="  ENI SPA  "
titolo ID per=I lung=32
titolo ABC nome="ABC"
cartella A/B
titolo XYZ nome="XYZ"
cartella C/Solo
titolo ID2 per=I lung=32
cartella Dvuota
testata conta=0
cartella e
titolo UNO
)");
  // A MASTER in the work folder itself is never read; a folder leading to no MASTER is not shown.
  ScriviTutto(R("MASTER"), std::string(53, '\0'));
  fs::create_directories(R("Niente/Sotto"));
  ScriviTutto(R("Niente/Sotto/F1.DAT"), "x");
  ASSERT_TRUE(Carica());

  // Numbered depth first, a folder before its subfolders, subfolders by name ignoring case.
  std::vector<std::pair<std::string, std::string>> cartelle;
  for (int32_t m = 1; m <= NumCartelle(); ++m)
    cartelle.emplace_back(Cartelle()[static_cast<size_t>(m)].Nome, Cartelle()[static_cast<size_t>(m)].Percorso);
  std::vector<std::pair<std::string, std::string>> attese = {
      {"A", R("A/")}, {"A\\B", R("A/B/")}, {"C\\Solo", R("C/Solo/")}, {"Dvuota", R("Dvuota/")}, {"e", R("e/")}};
  EXPECT_EQ(cartelle, attese);

  // Under A come B (with its securities) and then A's own daily securities in MASTER order; a
  // folder with only intraday entries or none keeps its node; C is kept as the way to C\Solo.
  std::vector<std::string> righe = {
      "A | A | 1",
      "  A\\B | B | 1",
      "    t002001 | XYZ | 3",
      "  t001001 | ENI SPA | 3",
      "  t001003 | ABC | 3",
      "C | C | 1",
      "  C\\Solo | Solo | 1",
      "Dvuota | Dvuota | 1",
      "e | e | 1",
      "  t005001 | UNO | 3",
  };
  EXPECT_EQ(Righe(), righe);
  for (const NodoAlbero* n : albero.InOrdine())
    EXPECT_EQ(n->ImmagineEspansa, n->Titolo() ? 0 : ImmagineCartellaAperta) << n->Chiave;

  // Only daily entries are indexed, under their trimmed symbols; the dates are converted.
  ASSERT_EQ(Lista().size() > 1 ? Lista()[1].size() : 0u, 2u);
  EXPECT_EQ(Lista()[1][0].Simbolo, "ABC");
  EXPECT_EQ(Lista()[1][1].Simbolo, "ENI");
  EXPECT_EQ(progresso.info, "");
  EXPECT_TRUE(progresso.infoVisibile);
}

// A group folder moved elsewhere and linked back is loaded where it is, under the link's name,
// with its node, as the updater's load of the same database finds it; the links that load
// refuses are refused here too, each with the same log line; a link inside a group folder is not
// searched. A load again lists the refused links once.
TEST_F(Scansione, ICollegamentiSonoQuelliDelCaricamentoDellAggiornamento) {
  CreaFixtureMS(radice_, "cartella A\ntitolo AAA\ncartella Gruppi/B\ntitolo BBB\n");
  CreaFixtureMS(P("altrove"), "cartella G\ntitolo GGG nome=Gi\ncartella H\ntitolo HHH nome=Acca\n");
  fs::copy(P("altrove/G"), P("Vicino"));
  fs::create_directory_symlink(P("altrove/G"), R("Linked"));
  fs::create_directory_symlink(P("altrove/H"), R("Gruppi/L"));
  fs::create_directory_symlink(P("altrove/H"), R("A/Dentro"));
  fs::create_directory_symlink(P("manca"), R("Nulla"));
  fs::create_directory_symlink(P("altrove"), R("Tutti"));
  fs::create_directory_symlink(P("Vicino"), R("Vicino"));
  ASSERT_TRUE(Carica());
  const std::string g = fs::canonical(P("altrove/G")).string() + "/", h = fs::canonical(P("altrove/H")).string() + "/";
  auto elenco = [] {
    std::vector<std::pair<std::string, std::string>> cartelle;
    for (int32_t m = 1; m <= NumCartelle(); ++m)
      cartelle.emplace_back(Cartelle()[static_cast<size_t>(m)].Nome, Cartelle()[static_cast<size_t>(m)].Percorso);
    return cartelle;
  };
  const std::vector<std::pair<std::string, std::string>> attese = {
      {"A", R("A/")}, {"Gruppi\\B", R("Gruppi/B/")}, {"Gruppi\\L", h}, {"Linked", g}};
  EXPECT_EQ(elenco(), attese);
  EXPECT_EQ(Righe(), (std::vector<std::string>{
                         "A | A | 1",
                         "  t001001 | AAA | 3",
                         "Gruppi | Gruppi | 1",
                         "  Gruppi\\B | B | 1",
                         "    t002001 | BBB | 3",
                         "  Gruppi\\L | L | 1",
                         "    t003001 | Acca | 3",
                         "Linked | Linked | 1",
                         "  t004001 | Gi | 3",
                     }));
  const std::vector<std::string> rifiutati = CollegamentiRifiutati();
  ASSERT_EQ(rifiutati.size(), 3u);
  EXPECT_EQ(rifiutati[0].rfind(R("Nulla") + ": non porta a nulla", 0), 0u) << rifiutati[0];
  EXPECT_EQ(rifiutati[1].rfind(R("Tutti") + ": porta a cartelle di titoli", 0), 0u) << rifiutati[1];
  EXPECT_EQ(rifiutati[2].rfind(R("Vicino") + ": la cartella a cui porta", 0), 0u) << rifiutati[2];
  const std::string log = DaWindows1252(QuelexLog());
  for (const std::string& r : rifiutati)
    EXPECT_NE(log.find("ScannaCartella: collegamento simbolico rifiutato: " + r + "\r\n"), std::string::npos) << log;
  ASSERT_TRUE(Carica());
  EXPECT_EQ(CollegamentiRifiutati(), rifiutati);
  // The updater's load: the same folders, the same refusals.
  ASSERT_TRUE(::LeggiTuttiMasters());
  EXPECT_EQ(elenco(), attese);
  EXPECT_EQ(CollegamentiRifiutati(), rifiutati);
}

// The ticker lists are Windows-1252 text: a folder whose name they can hold (accented letters, the
// euro sign, the bytes 0x80 to 0x9F that it defines and the five it leaves undefined) is shown as
// any other; one whose name holds other characters (日本, U+0085), or bytes that are no text, is
// not shown with anything below it, since its rows would be saved under another folder name and
// never be found again. Each that leads to a database, a group folder or a link to one, is
// logged once with why, and the label says at the end which were left out; one that leads to no
// database is left out in silence, as any such folder.
TEST_F(Scansione, UnaCartellaIlCuiNomeLeListeNonConservanoNonSiMostra) {
  CreaFixtureMS(radice_, "cartella Borsa\ntitolo ENI\ncartella dati_\xC2\x8D" "\ntitolo UNO\ncartella dati_\xE2\x82\xAC\xC5\x92\xC3\xA8"
                         "\ntitolo DUE\ncartella dati_\xE6\x97\xA5\xE6\x9C\xAC/AZ1\ntitolo JP\n");
  fs::create_directories(R("foto_\xE6\x97\xA5\xE6\x9C\xAC/Sotto"));
  const std::vector<std::string> righe = {
      "Borsa | Borsa | 1",
      "  t001001 | ENI | 3",
      "dati_\xC2\x8D | dati_\xC2\x8D | 1",
      "  t002001 | UNO | 3",
      "dati_\xE2\x82\xAC\xC5\x92\xC3\xA8 | dati_\xE2\x82\xAC\xC5\x92\xC3\xA8 | 1",
      "  t003001 | DUE | 3",
  };
  ASSERT_TRUE(Carica());
  EXPECT_EQ(Righe(), righe);
  EXPECT_EQ(NumCartelle(), 3);
  EXPECT_EQ(DaWindows1252(QuelexLog()),
            "LEGGITUTTIMASTERS: cartella " + R("dati_??") +
                " non mostrata: il suo nome contiene caratteri (?" "?) che le liste dei titoli non possono conservare, e i "
                "suoi titoli non si ritroverebbero; rinominarla per esportarli\r\n");
  EXPECT_EQ(progresso.info, "Cartella dati_\xE6\x97\xA5\xE6\x9C\xAC non mostrata: le liste dei titoli non possono conservare "
                            "il suo nome (\xE6\x97\xA5\xE6\x9C\xAC); rinominarla");
  // More of them: a character that Windows-1252 has no byte for, bytes that are no text, a link
  // to a group folder.
  CreaFixtureMS(radice_, "cartella dati_\xC2\x85\ntitolo NEL\n");
  CreaFixtureMS(P("altrove"), "cartella G\ntitolo GGG\n");
  fs::create_directory_symlink(P("altrove/G"), R("link_\xE6\x97\xA5"));
  fs::create_directories(R("grezzo_\x8D"));
  fs::copy(P("altrove/G"), R("grezzo_\x8D/G"));
  fs::remove(P("Quelex.log"));
  ASSERT_TRUE(Carica());
  EXPECT_EQ(Righe(), righe);
  const std::string log = DaWindows1252(QuelexLog());
  for (const char* nome : {"dati_?", "dati_??", "grezzo_?", "link_?"})
    EXPECT_NE(log.find("LEGGITUTTIMASTERS: cartella " + R(nome) + " non mostrata: il suo nome contiene caratteri ("),
              std::string::npos)
        << nome << "\n" << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  EXPECT_EQ(progresso.info, "4 cartelle non mostrate (dati_\xC2\x85, ...): le liste dei titoli non possono conservare i loro "
                            "nomi; rinominarle (elencate in Quelex.log)");
  // Nothing else in the work folder: nothing to load, and the label still says why.
  for (const char* nome : {"Borsa", "dati_\xC2\x8D", "dati_\xE2\x82\xAC\xC5\x92\xC3\xA8", "dati_\xC2\x85", "grezzo_\x8D", "link_\xE6\x97\xA5"})
    fs::remove_all(R(nome));
  EXPECT_FALSE(Carica());
  EXPECT_EQ(progresso.info, "Cartella dati_\xE6\x97\xA5\xE6\x9C\xAC non mostrata: le liste dei titoli non possono conservare "
                            "il suo nome (\xE6\x97\xA5\xE6\x9C\xAC); rinominarla");
}

TEST_F(Scansione, BarraDiAvanzamento) {
  struct Caso {
    int cartelle;
    double scala;
    std::vector<double> passi;
  } casi[] = {
      {1, 1, {1}},
      {3, 2, {1, 1, 2}},
      {5, 4, {1, 1, 2, 3, 4}},
  };
  for (const Caso& c : casi) {
    fs::remove_all(radice_);
    std::string d;
    for (int i = 1; i <= c.cartelle; ++i) d += "cartella F" + std::to_string(i) + "\ntitolo T\n";
    CreaFixtureMS(radice_, d);
    progresso = ProgressoRegistrato{};
    ASSERT_TRUE(Carica());
    EXPECT_EQ(progresso.scala, c.scala) << c.cartelle;
    EXPECT_EQ(progresso.riempitaPerPasso, c.passi) << c.cartelle;
    EXPECT_FALSE(progresso.barraVisibile);
  }
}

// Records the boxes.
class BoxRegistrati : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string&, const std::string&) override { return false; }
  void Messaggio(const std::string& titolo, const std::string& testo, IconaMessaggio icona) override {
    box.push_back(titolo + ": " + testo + (icona == IconaMessaggio::Critico ? " (critico)" : ""));
  }
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::vector<std::string> box;
};

TEST_F(Scansione, NienteDaCaricare) {
  struct Caso {
    const char* nome;
    bool crea;
    bool conMasterSoloNellaRadice;
  } casi[] = {{"cartella mancante", false, false}, {"vuota", true, false}, {"MASTER solo nella radice", true, true}};
  BoxRegistrati box;
  ImpostaDomande(&box);
  for (const Caso& c : casi) {
    fs::remove_all(radice_);
    fs::remove(P("Quelex.log"));
    box.box.clear();
    if (c.crea) fs::create_directories(radice_ + "/Vuota");
    if (c.conMasterSoloNellaRadice) ScriviTutto(R("MASTER"), std::string(53, '\0'));
    progresso = ProgressoRegistrato{};
    albero.Aggiungi(nullptr, "vecchio", "vecchio", 1);
    EXPECT_FALSE(Carica()) << c.nome;
    EXPECT_TRUE(albero.Radici().empty()) << c.nome;
    EXPECT_EQ(NumCartelle(), 0) << c.nome;
    // A work folder that is a database folder itself says so.
    const std::string avviso = "La cartella di lavoro " + radice_ +
                               " è una cartella di dati MetaStock: scegliere come cartella di lavoro la cartella che la contiene";
    EXPECT_EQ(DaWindows1252(QuelexLog()), "LEGGITUTTIMASTERS: Cartella " + radice_ + " non trovata\r\n" +
                                              (c.conMasterSoloNellaRadice ? "Errore: " + avviso + "\r\n" : ""))
        << c.nome;
    EXPECT_EQ(box.box, c.conMasterSoloNellaRadice ? std::vector<std::string>{"Errore: " + avviso + " (critico)"}
                                                   : std::vector<std::string>{})
        << c.nome;
    // The label keeps the last folder the walk visited; the box was never shown.
    EXPECT_NE(progresso.info, "") << c.nome;
    EXPECT_EQ(progresso.scala, 0) << c.nome;
  }
}

TEST_F(Scansione, MasterIlleggibileOCortoNonFermaIlCaricamento) {
  CreaFixtureMS(radice_, R"(
cartella A
titolo ENI
cartella B
titolo UNO
titolo DUE
testata conta=3
cartella C
titolo TRE
)");
  // Between the walk and the read, A's MASTER becomes a file whose reading fails (this process's
  // memory file fails at offset 0 whoever reads it).
  if (LeggiFileIntero("/proc/self/mem")) GTEST_SKIP() << "/proc/self/mem reads here";
  progresso.primaDelPasso = [&](size_t passo) {
    if (passo != 1) return;
    fs::remove(R("A/MASTER"));
    fs::create_symlink("/proc/self/mem", R("A/MASTER"));
  };
  ASSERT_TRUE(Carica());
  std::vector<std::string> righe = {"A | A | 1", "B | B | 1", "  t002001 | UNO | 3", "  t002002 | DUE | 3",
                                    "C | C | 1", "  t003001 | TRE | 3"};
  EXPECT_EQ(Righe(), righe);
  std::string log = QuelexLog();
  EXPECT_NE(log.find("LEGGITUTTIMASTERS: impossibile leggere il MASTER di " + R("A/")), std::string::npos) << log;
  EXPECT_NE(log.find("con 2 voci su 3 dichiarate"), std::string::npos) << log;
}

TEST_F(Scansione, UnErroreInattesoFinisceInUnBox) {
  CreaFixtureMS(radice_, "cartella A\ntitolo ENI\ncartella B\ntitolo UNO\n");
  BoxRegistrati box;
  ImpostaDomande(&box);
  progresso.primaDelPasso = [&](size_t passo) {
    if (passo == 2) throw Errore(61, "prova", "Disk full");
  };
  EXPECT_FALSE(Carica());
  EXPECT_EQ(box.box, std::vector<std::string>{"Errore n. 61: Disk full (critico)"});
  EXPECT_EQ(QuelexLog(), "Errore (LeggiTuttiMasters) numero 61: Disk full\r\n");  // one line
  EXPECT_TRUE(albero.Radici().empty());
  EXPECT_EQ(NumCartelle(), 0);
  EXPECT_FALSE(progresso.barraVisibile);
}

TEST_F(Scansione, UnCaricamentoChiestoDuranteUnAltroERifiutato) {
  CreaFixtureMS(radice_, "cartella A\ntitolo ENI\ncartella B\ntitolo UNO\n");
  std::vector<bool> annidati;
  AlberoCartelle altro;
  ProgressoScansione senzaFinestra;
  progresso.primaDelPasso = [&](size_t) { annidati.push_back(LeggiTuttiMasters(radice_, altro, senzaFinestra)); };
  ASSERT_TRUE(Carica());
  EXPECT_EQ(annidati, (std::vector<bool>{false, false}));
  EXPECT_EQ(Righe(), (std::vector<std::string>{"A | A | 1", "  t001001 | ENI | 3", "B | B | 1", "  t002001 | UNO | 3"}));
  EXPECT_NE(QuelexLog().find(AWindows1252("LEGGITUTTIMASTERS: caricamento di " + radice_ + " rifiutato, un altro è in corso")),
            std::string::npos);
  // Once it has ended, the next load runs; a work folder written with a final "/" names the same
  // folders.
  progresso.primaDelPasso = nullptr;
  ASSERT_TRUE(LeggiTuttiMasters(radice_ + "/", albero, progresso));
  EXPECT_EQ(Cartelle()[1].Nome, "A");
  EXPECT_EQ(Cartelle()[2].Nome, "B");
}

TEST_F(Scansione, OltreSettecentoventiEMilleCartelle) {
  std::string d;
  for (int i = 1; i <= 1001; ++i) {
    char nome[16];
    std::snprintf(nome, sizeof nome, "C%04d", i);
    d += std::string("cartella ") + nome + "\ntitolo S" + std::to_string(i) + "\n";
  }
  CreaFixtureMS(radice_, d);
  ASSERT_TRUE(Carica());
  ASSERT_EQ(NumCartelle(), 1001);
  ASSERT_EQ(albero.Radici().size(), 1001u);
  const NodoAlbero& n721 = *albero.Radici()[720];
  ASSERT_EQ(n721.Figli.size(), 1u);
  EXPECT_EQ(n721.Figli[0]->Chiave, "t721001");
  const NodoAlbero& n1000 = *albero.Radici()[999];
  EXPECT_EQ(n1000.Chiave, "C1000");
  EXPECT_EQ(n1000.Figli[0]->Chiave, "t1000001");
  EXPECT_EQ(Lista()[1001][0].Simbolo, "S1001");
}

TEST(ChiaviTitolo, LetturaEScrittura) {
  EXPECT_EQ(ChiaveTitolo(1, 2), "t001002");
  EXPECT_EQ(ChiaveTitolo(1234, 255), "t1234255");
  struct Caso {
    std::string chiave;
    bool valida;
    int32_t cartella, voce;
  } casi[] = {
      {"t001002", true, 1, 2},   {"t1234255", true, 1234, 255}, {"t01002", false, 0, 0},
      {"A\\B", false, 0, 0},     {"t00a002", false, 0, 0},      {"x001002", false, 0, 0},
  };
  for (const Caso& c : casi) {
    int32_t k = 0, j = 0;
    EXPECT_EQ(LeggiChiaveTitolo(c.chiave, k, j), c.valida) << c.chiave;
    if (c.valida) {
      EXPECT_EQ(k, c.cartella) << c.chiave;
      EXPECT_EQ(j, c.voce) << c.chiave;
    }
  }
}

}  // namespace
