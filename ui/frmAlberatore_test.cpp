// The instrument tree: its build on small databases (numbering, nodes, keys, order, the folder list
// and index it leaves), a build stopped by its yield hook, refused during a process, and the window
// with its pick, its charts, Esc and the openers of the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "database/EOD_Master.h"
#include "platform/Codifica.h"
#include "platform/Eventi.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "ui/Form1.h"
#include "ui/frmAlberatore.h"
#include "ui/frmGrafico.h"

namespace fs = std::filesystem;

namespace {

// Folders A and A\B with daily securities, an intraday-only folder below Intra, a folder without
// MASTER (X) leading to one with (X\Y), an empty folder, and a MASTER in the work folder itself.
const char* const kDatabase =
    "cartella A\n"
    "titolo AZ nome=Zeta\nbarra 20200102 1 1 1 1 1\n"
    "titolo AA nome=Alfa\nbarra 20200102 1 1 1 2 1\n"
    "cartella A/B\n"
    "titolo BB nome=Bi\nbarra 20200102 1 1 1 3 1\n"
    "cartella Intra/5\n"
    "titolo I5 lung=32\n"
    "cartella X/Y\n"
    "titolo YY nome=Ypsilon\nbarra 20200102 1 1 1 4 1\n";

// Each node as "key|text|picture", top to bottom.
std::vector<std::string> Nodi(const AlberoStrumenti& a) {
  std::vector<std::string> r;
  for (const Quelex::NodoAlbero* n : a.Nodi.InOrdine())
    r.push_back(n->Chiave + "|" + n->Testo + "|" + std::to_string(n->Immagine));
  return r;
}

const Quelex::NodoAlbero* NodoDi(const AlberoStrumenti& a, const std::string& testo) {
  for (const Quelex::NodoAlbero* n : a.Nodi.InOrdine())
    if (n->Testo == testo) return n;
  return nullptr;
}

QTreeWidgetItem* VoceDi(QTreeWidget* albero, const QString& testo) {
  auto trovate = albero->findItems(testo, Qt::MatchExactly | Qt::MatchRecursive);
  return trovate.isEmpty() ? nullptr : trovate.front();
}

int Grafici() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<frmGrafico*>(w) && w->isVisible()) ++n;
  return n;
}

void ChiudiGrafici() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<frmGrafico*>(w)) w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Albero : public CartellaDatabase {
 protected:
  void SetUp() override {
    CartellaDatabase::SetUp();
    ImpostaFinestra(&finestra);
    ImpostaBip([this] { ++beep; });
  }
  void TearDown() override {
    ImpostaCedi(nullptr);
    ImpostaBip(nullptr);
    delete &Alberatore();
    ChiudiGrafici();
    SvuotaDatabase();
    CartellaDatabase::TearDown();
  }
  void Database() {
    CreaFixtureMS(radice_, kDatabase);
    CreaFixtureMS(P("altro"), "cartella R\ntitolo ROOT\nbarra 20200102 1 1 1 1 1\n");
    fs::copy_file(P("altro/R/MASTER"), R("MASTER"));
    fs::create_directories(R("Niente/Vuota"));
  }
  // Shows the window without blocking and lets its build run.
  frmAlberatore& Aperto() {
    frmAlberatore& w = Alberatore();
    w.MostraSenzaBlocco();
    QCoreApplication::processEvents();
    return w;
  }
  bool NelLog(const std::string& testo) const { return DaWindows1252(Log()).find(testo) != std::string::npos; }

  FinestraRegistrata finestra;
  int beep = 0;
};

}  // namespace

// B (below A) is numbered first; the tree shows A with B under it, B's securities under B and
// then A's securities sorted by name; the intraday-only folder is registered without a node, X
// leads to X\Y, the empty folder and the work folder's own MASTER give nothing.
TEST_F(Albero, CartelleNumerateFigliPrimaENodiOrdinati) {
  Database();
  AlberoStrumenti a;
  a.bEla = true;
  ASSERT_TRUE(a.CostruisciAlbero());
  a.AggiungiTitoli(a.Nodi.PrimoNodo());

  ASSERT_EQ(NumCartelle(), 4);
  const std::vector<std::pair<std::string, std::string>> cartelle = {
      {"A\\B", radice_ + "/A/B/"}, {"A", radice_ + "/A/"}, {"Intra\\5", radice_ + "/Intra/5/"}, {"X\\Y", radice_ + "/X/Y/"}};
  for (int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(Cartelle()[k].Nome, cartelle[k - 1].first);
    EXPECT_EQ(Cartelle()[k].Percorso, cartelle[k - 1].second);
  }
  EXPECT_EQ(Nodi(a), (std::vector<std::string>{"A|A|1", "A\\B|B|1", "t001001|Bi|3", "t002002|Alfa|3",
                                                "t002001|Zeta|3", "X|X|1", "X\\Y|Y|1", "t004001|Ypsilon|3"}));
  // The index: one row per folder number, ascending symbols; intraday entries are not in it.
  auto riga = [](int32_t k) {
    std::vector<std::string> r;
    for (const VoceLista& v : Lista().at(k)) r.push_back(v.Simbolo + "#" + std::to_string(v.Voce));
    return r;
  };
  EXPECT_EQ(riga(1), (std::vector<std::string>{"BB#1"}));
  EXPECT_EQ(riga(2), (std::vector<std::string>{"AA#2", "AZ#1"}));
  EXPECT_TRUE(Lista().size() <= 3 || Lista()[3].empty());
  EXPECT_EQ(Cartelle()[3].Testata.NumeroVoci, 1);
  EXPECT_EQ(EOD_RicercaTit(4, "YY", false), 1);
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(EOD_RicercaTit(k, "ROOT", false), -1);

  auto t = a.Titolo(NodoDi(a, "Alfa"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Cartella, radice_ + "/A/");
  EXPECT_EQ(t->Simbolo, "AA");
  EXPECT_FALSE(a.Titolo(NodoDi(a, "B")));
}

// A group folder moved elsewhere and linked back shows with its securities, as the update follows
// it; a link that leads nowhere gives no node and is logged as refused.
TEST_F(Albero, UnaCartellaDiGruppoCollegataSiVede) {
  CreaFixtureMS(radice_, "cartella A\ntitolo AA nome=Alfa\nbarra 20200102 1 1 1 2 1\n");
  CreaFixtureMS(P("altrove"), "cartella Estero\ntitolo EE nome=Esteri\nbarra 20200102 1 1 1 5 1\n");
  fs::create_directory_symlink(P("altrove/Estero"), R("Estero"));
  fs::create_directory_symlink(P("nessuna"), R("Perso"));
  AlberoStrumenti a;
  a.bEla = true;
  ASSERT_TRUE(a.CostruisciAlbero());
  a.AggiungiTitoli(a.Nodi.PrimoNodo());
  EXPECT_EQ(Nodi(a), (std::vector<std::string>{"A|A|1", "t001001|Alfa|3", "Estero|Estero|1", "t002001|Esteri|3"}));
  auto t = a.Titolo(NodoDi(a, "Esteri"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Cartella, radice_ + "/Estero/");
  EXPECT_EQ(t->Simbolo, "EE");
  EXPECT_TRUE(NelLog("collegamento simbolico rifiutato: " + radice_ + "/Perso: non porta a nulla")) << Log();
  EXPECT_EQ(CollegamentiRifiutati().size(), 1u);
}

// Alike names sort by the text of their entry numbers ("10" before "9"), and a longer name
// before its shorter start, since a space sorts before "#".
TEST_F(Albero, NomiUgualiSeguonoIlTestoDelNumeroDiVoce) {
  std::string d = "cartella Borsa\n";
  for (int i = 1; i <= 8; ++i) d += "titolo S" + std::to_string(i) + " nome=Titolo" + std::to_string(i) + "\n";
  d += "titolo S9 nome=Uguale\ntitolo S10 nome=Uguale\ntitolo S11 \"nome=Uguale piu\"\n";
  CreaFixtureMS(radice_, d);
  AlberoStrumenti a;
  a.bEla = true;
  ASSERT_TRUE(a.CostruisciAlbero());
  a.AggiungiTitoli(a.Nodi.PrimoNodo());
  const std::vector<std::string> nodi = Nodi(a);
  ASSERT_EQ(nodi.size(), 12u);
  EXPECT_EQ(nodi[1], "t001001|Titolo1|3");
  EXPECT_EQ(std::vector<std::string>(nodi.begin() + 9, nodi.end()),
            (std::vector<std::string>{"t001011|Uguale piu|3", "t001010|Uguale|3", "t001009|Uguale|3"}));
}

// Folder number 1000 takes four digits in its security keys; the entry keeps the last three, and
// the index has a row for it.
TEST_F(Albero, CartellaOltre999) {
  std::string d;
  char nome[16];
  for (int i = 1; i <= 1000; ++i) {
    std::snprintf(nome, sizeof nome, "C%04d", i);
    d += std::string("cartella ") + nome + "\ntitolo T" + std::to_string(i) + "\n";
  }
  CreaFixtureMS(radice_, d);
  AlberoStrumenti a;
  a.bEla = true;
  ASSERT_TRUE(a.CostruisciAlbero());
  a.AggiungiTitoli(a.Nodi.PrimoNodo());
  ASSERT_EQ(NumCartelle(), 1000);
  const Quelex::NodoAlbero* n = NodoDi(a, "T1000");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Chiave, "t1000001");
  EXPECT_EQ(NodoDi(a, "T999")->Chiave, "t999001");
  EXPECT_EQ(EOD_RicercaTit(1000, "T1000", false), 1);
  EXPECT_EQ(a.Titolo(n)->Cartella, radice_ + "/C1000/");
}

// Clearing bEla from the yield hook stops the build at its next folder: the folder list keeps
// the folders registered before the stop, and a stop before the first daily security is logged
// like an empty work folder.
TEST_F(Albero, StopDalPuntoDiCessione) {
  CreaFixtureMS(radice_, "cartella C1\ntitolo A1\ncartella C2\ntitolo A2\ncartella C3\ntitolo A3\n");
  struct Caso {
    int cessione;  // the yield at which bEla is cleared; 0 never
    bool esito;
    int32_t cartelle;
    size_t nodi;
  } casi[] = {{1, false, 0, 0}, {3, true, 1, 2}, {5, true, 2, 4}, {0, true, 3, 6}};
  for (const Caso& c : casi) {
    fs::remove(P("Programma.log"));
    AlberoStrumenti a;
    a.bEla = true;
    int cessioni = 0;
    ImpostaCedi([&] {
      if (++cessioni == c.cessione) a.bEla = false;
    });
    EXPECT_EQ(a.CostruisciAlbero(), c.esito) << c.cessione;
    if (c.esito) a.AggiungiTitoli(a.Nodi.PrimoNodo());
    EXPECT_EQ(NumCartelle(), c.cartelle) << c.cessione;
    EXPECT_EQ(Nodi(a).size(), c.nodi) << c.cessione;
    EXPECT_EQ(NelLog("LEGGITUTTIMASTERS: Cartella " + radice_ + " non trovata"), !c.esito) << c.cessione;
  }
}

// While a process runs the build is refused with a status text and the loaded folder list stays;
// the window is not shown then.
TEST_F(Albero, RifiutataDuranteUnProcesso) {
  Database();
  ASSERT_TRUE(LeggiTuttiMasters());
  const int32_t caricate = NumCartelle();
  Stato().ProcessoInCorso = true;
  AlberoStrumenti a;
  a.bEla = true;
  EXPECT_FALSE(a.CostruisciAlbero());
  EXPECT_EQ(NumCartelle(), caricate);
  EXPECT_EQ(finestra.stato, "Visualizza Dati non disponibile: processo in corso");
  EXPECT_TRUE(NelLog("Visualizza Dati non disponibile: processo in corso"));
  EXPECT_FALSE(Alberatore().MostraModale());
  Alberatore().MostraSenzaBlocco();
  EXPECT_FALSE(Alberatore().isVisible());
}

// During a build neither a download nor an update run starts; afterwards they do.
TEST_F(Albero, NessunDownloadNeAggiornamentoDuranteLaCostruzione) {
  Database();
  ImpostaFinestra(nullptr);
  DomandeRegistrate domande;
  ImpostaDomande(&domande);
  Stato().ProgrammaAggiornato = true;
  Form1 form;
  form.ImpostaTerminazione([](int) {});
  bool provato = false;
  ImpostaCedi([&] {
    if (provato || !CostruzioneAlberoInCorso()) return;
    provato = true;
    form.E_PRicAgg_Click();
    form.E_PBAggiorna_Click();
    form.MDownloadSACQ_Click();
  });
  AlberoStrumenti a;
  a.bEla = true;
  EXPECT_TRUE(a.CostruisciAlbero());
  EXPECT_TRUE(provato);
  EXPECT_EQ(NumCartelle(), 4);
  EXPECT_TRUE(NelLog("Download Dati non disponibile: albero degli strumenti in costruzione"));
  EXPECT_TRUE(NelLog("Aggiornamento manuale non disponibile: albero degli strumenti in costruzione"));
  EXPECT_TRUE(NelLog("Storici Intraday non disponibile: albero degli strumenti in costruzione"));
  EXPECT_FALSE(NelLog("Inizio ricerca aggiornamenti"));
  EXPECT_FALSE(NelLog("Inizio processo di aggiornamento"));
  EXPECT_FALSE(CostruzioneAlberoInCorso());
  ImpostaCedi(nullptr);
  form.E_PBAggiorna_Click();
  EXPECT_TRUE(NelLog("Inizio processo di aggiornamento"));
}

// A security without a data file or without a whole bar opens no chart, and the status text says
// which; a truncated file opens on the bars it holds whole.
TEST_F(Albero, TitoloSenzaBarreOSenzaFileLoDiceNelloStato) {
  CreaFixtureMS(radice_,
                "cartella A\ntitolo VUO nome=Vuoto\ntitolo MANCA nome=Manca\nbarra 20200102 1 1 1 1 1\n"
                "titolo TRONCO nome=Tronco\nbarra 20200102 1 1 1 1 1\nbarra 20200103 1 1 1 2 1\n");
  fs::remove(R("A/F2.DAT"));
  fs::resize_file(R("A/F3.DAT"), 28 * 3 - 1);
  frmAlberatore& w = Alberatore();
  w.SelectMode = false;
  w.MostraSenzaBlocco();
  QCoreApplication::processEvents();
  struct Caso {
    const char* nome;
    std::string stato;
    int grafici;
  } casi[] = {{"Vuoto", "VUO: nessuna barra in " + R("A/F1.DAT"), 0},
              {"Manca", "MANCA: file dati " + R("A/F2.DAT") + " mancante", 0},
              {"Tronco", "", 1}};
  for (const Caso& c : casi) {
    finestra.stato.clear();
    QTreeWidgetItem* v = VoceDi(w.TV1, c.nome);
    ASSERT_TRUE(v) << c.nome;
    w.TV1->setCurrentItem(v);
    w.TV1_DblClick();
    EXPECT_EQ(finestra.stato, c.stato) << c.nome;
    EXPECT_EQ(Grafici(), c.grafici) << c.nome;
  }
  EXPECT_TRUE(NelLog("troncato: 1 barre intere su 2"));
  w.close();
}

// The window shows the tree as built, folders collapsed with their pictures; Enter or a double
// click on a security opens one more chart each time, on a folder or on nothing (a beep) none.
TEST_F(Albero, FinestraApreIGraficiDeiTitoli) {
  Database();
  frmAlberatore& w = Aperto();
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Visualizza Dati EOD");
  EXPECT_EQ(w.pbRicercaStrumenti->text(), "Ricerca Strumenti");
  ASSERT_EQ(w.TV1->topLevelItemCount(), 2);
  QTreeWidgetItem* a = w.TV1->topLevelItem(0);
  EXPECT_EQ(a->text(0), "A");
  EXPECT_FALSE(a->isExpanded());
  ASSERT_EQ(a->childCount(), 3);
  EXPECT_EQ(a->child(0)->text(0), "B");
  EXPECT_EQ(a->child(1)->text(0), "Alfa");
  EXPECT_EQ(a->child(0)->child(0)->text(0), "Bi");
  a->setExpanded(true);
  EXPECT_EQ(a->icon(0).cacheKey(), w.ImageList1[2].cacheKey());
  EXPECT_EQ(a->child(1)->icon(0).cacheKey(), w.ImageList1[3].cacheKey());

  w.TV1->setCurrentItem(a);
  w.TV1_DblClick();
  EXPECT_EQ(Grafici(), 0);
  w.TV1->setCurrentItem(a->child(1));
  w.TV1_DblClick();
  // Enter acts only when its press came to the tree: a release whose press opened this window
  // from a menu, and Esc released likewise, do nothing.
  QTest::keyRelease(w.TV1, Qt::Key_Return);
  QTest::keyRelease(w.TV1, Qt::Key_Escape);
  EXPECT_EQ(Grafici(), 1);
  EXPECT_TRUE(w.isVisible());
  QTest::keyClick(w.TV1, Qt::Key_Return);
  EXPECT_EQ(Grafici(), 2);
  const int prima = beep;  // a chart beeps as it opens
  w.TV1->clearSelection();
  w.TV1->setCurrentItem(nullptr);
  w.TV1_DblClick();
  EXPECT_EQ(beep, prima + 1);
  EXPECT_EQ(Grafici(), 2);
}

// A security node keeps its folder and symbol: after the update run's loader numbered the folders
// anew, its double click still charts that security; once its folder is gone, nothing opens.
TEST_F(Albero, IlNodoTrovaIlTitoloDopoUnNuovoCaricamento) {
  Database();
  frmAlberatore& w = Aperto();
  SvuotaDatabase();
  ASSERT_TRUE(LeggiTuttiMasters());  // parents first: A is now folder 1
  QTreeWidgetItem* bi = VoceDi(w.TV1, "Bi");
  ASSERT_NE(bi, nullptr);
  w.TV1->setCurrentItem(bi);
  w.TV1_DblClick();
  ASSERT_EQ(Grafici(), 1);
  for (QWidget* g : QApplication::topLevelWidgets()) {
    if (qobject_cast<frmGrafico*>(g)) {
      EXPECT_EQ(g->windowTitle(), "Bi");
    }
  }
  fs::remove_all(R("A/B"));
  w.TV1_DblClick();
  EXPECT_EQ(Grafici(), 1);
}

// In select mode a double click on a security puts its symbol in Selezionato and hides the
// window, which ends the modal showing; no chart opens and the tree is kept.
TEST_F(Albero, SceltaInModalitaSelezione) {
  Database();
  frmAlberatore& w = Alberatore();
  w.SelectMode = true;
  w.Selezionato = "vecchio";
  QTimer::singleShot(0, &w, [&] {
    // After the build, which runs on the window's first activation.
    QTimer::singleShot(0, &w, [&] {
      w.TV1->setCurrentItem(VoceDi(w.TV1, "Ypsilon"));
      const QRect r = w.TV1->visualItemRect(VoceDi(w.TV1, "X"));
      w.TV1->setCurrentItem(VoceDi(w.TV1, "X"));
      QTest::mouseDClick(w.TV1->viewport(), Qt::LeftButton, {}, r.center());  // a folder: no pick
      w.TV1->setCurrentItem(VoceDi(w.TV1, "Ypsilon"));
      w.TV1_DblClick();
    });
  });
  EXPECT_TRUE(w.MostraModale());
  EXPECT_EQ(w.Selezionato, "YY");
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(Grafici(), 0);
  EXPECT_GT(w.TV1->topLevelItemCount(), 0);
}

// Esc, or the close box, during the build stops it at its next folder and the window closes once
// the build has returned; the next showing builds the whole tree again. Esc after the build closes
// the window at once. A modal showing asked for while the window is open without blocking only
// beeps.
TEST_F(Albero, EscDuranteLaCostruzioneChiudeLaFinestra) {
  Database();
  frmAlberatore& w = Alberatore();
  for (bool chiusura : {false, true}) {
    int cessioni = 0;
    ImpostaCedi([&] {
      if (++cessioni != 3) return;
      if (chiusura) w.close();
      else QTest::keyClick(w.TV1, Qt::Key_Escape);
    });
    w.MostraSenzaBlocco();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible()) << chiusura;
    EXPECT_EQ(w.TV1->topLevelItemCount(), 0) << chiusura;
    EXPECT_LT(NumCartelle(), 4) << chiusura;
  }
  ImpostaCedi(nullptr);
  w.MostraSenzaBlocco();
  QCoreApplication::processEvents();
  EXPECT_EQ(NumCartelle(), 4);
  EXPECT_EQ(w.TV1->topLevelItemCount(), 2);
  EXPECT_FALSE(w.MostraModale());
  EXPECT_EQ(beep, 1);
  QTest::keyClick(w.TV1, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

// The main window's entry and button show the tree without blocking and out of select mode; the
// button of the tree opens the search page of the fund-data server, disabled without it.
// The search button's caption shows whole in every language, within the window.
TEST_F(Albero, IlPulsanteDiRicercaMostraTuttaLaDidascalia) {
  for (const int lingua : {1, 2, 3, 4}) {
    SCOPED_TRACE(lingua);
    Stato().LinguaCorrente = lingua;
    frmAlberatore& w = Aperto();
    QPushButton* b = w.pbRicercaStrumenti;
    EXPECT_EQ(b->text().toStdString(), TestoLingua(89));
    EXPECT_GE(b->width(), b->sizeHint().width());
    EXPECT_GE(b->width(), Twip(1785));
    EXPECT_LE(b->geometry().right(), w.width());
    delete &w;
  }
  Stato().LinguaCorrente = 1;
}

TEST_F(Albero, AperturaDallaFinestraPrincipaleERicercaStrumenti) {
  Database();
  ImpostaFinestra(nullptr);
  const std::string aperti = P("aperti");
  ScriviTutto(P("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + aperti + "'\n");
  fs::permissions(P("bin/xdg-open"), fs::perms::owner_all);
  const std::string percorso = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (P("bin") + ":" + percorso).c_str(), 1);
  {
    Form1 form;
    form.ImpostaTerminazione([](int) {});
    Alberatore().SelectMode = true;
    form.Voce("M_VISUALIZZA_DATI")->trigger();
    QCoreApplication::processEvents();
    frmAlberatore& w = Alberatore();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isModal());
    EXPECT_FALSE(w.SelectMode);
    EXPECT_EQ(w.parentWidget(), &form);
    EXPECT_FALSE(w.pbRicercaStrumenti->isEnabled());
    w.close();
    Stato().Installazione["UrlServerFondi"] = "http://127.0.0.1:9/fondi/";
    form.ucVisualizzaDati_Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(w.pbRicercaStrumenti->isEnabled());
    QTest::mouseClick(w.pbRicercaStrumenti, Qt::LeftButton);
    for (int i = 0; i < 100 && LeggiTutto(aperti).empty(); ++i) AttendiEventi(20);
    EXPECT_EQ(LeggiTutto(aperti), "http://127.0.0.1:9/fondi/info/default.html\n");
  }
  ::setenv("PATH", percorso.c_str(), 1);
}
