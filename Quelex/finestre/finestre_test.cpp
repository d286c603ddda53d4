// The export tool's windows on the offscreen platform: the main window's layout and start-up,
// the ticker list filled by drops from the tree, moved, pruned, saved and loaded, the work-folder
// button, the closing steps; the export dialog's rules, its opening, OK and Cancel, its state
// while an export runs and its unattended OK; the pickers on Qt's file dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QPushButton>
#include <algorithm>
#include <QTreeView>
#include <QTreeWidgetItemIterator>
#include <map>
#include <filesystem>
#include <functional>

#include "Quelex/EOD_Master.h"
#include "Quelex/Messaggi.h"
#include "Quelex/finestre/FileSelectQt.h"
#include "Quelex/finestre/Form1.h"
#include "Quelex/finestre/Layout.h"
#include "Quelex/finestre/Lingua.h"
#include "Quelex/finestre/dlgExportASCII.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "tests/support/CartellaDatabase.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace Quelex;

namespace {

const char* kDatabase = R"(
cartella Borsa
titolo ENI nome="ENI SPA"
barra 20150102 10 11 9 10.5 1000
titolo INTRA per=I lung=32
barra 20150102 0930 1 2 0.5 1.5 100 7
titolo FIAT nome="FIAT"
barra 20150102 5 6 4 5.5 500
cartella Borsa/Azioni
titolo MI.XYZ nome="XYZ SPA"
barra 20150105 1 2 0.5 1.5 250
cartella Vuota
)";

const year_month_day kOggi = year{2015} / January / 12;

class Finestra : public CartellaDatabase {
 protected:
  void SetUp() override {
    CartellaDatabase::SetUp();
    Stato().NomeLog = "Quelex.log";
    domande.si = true;
    ImpostaDomande(&domande);
    ImpostaBip([this] { ++bip; });
    CreaFixtureMS(radice_, kDatabase);
  }
  void TearDown() override {
    form.reset();
    ImpostaBip(nullptr);
    CartellaDatabase::TearDown();
  }
  // A window whose work folder is the database, loaded.
  void Apri() {
    form = std::make_unique<Form1>([] { return kOggi; });
    ImpostaTesto(form->TCartella, radice_);
    ASSERT_TRUE(form->CaricaDatabase());
  }
  // The item shown with that text, every folder's securities made first.
  QTreeWidgetItem* Elemento(const std::string& testo) const {
    std::function<void(QTreeWidgetItem*)> completa = [&](QTreeWidgetItem* e) {
      form->CompletaElemento(e);
      for (int i = 0; i < e->childCount(); ++i) completa(e->child(i));
    };
    for (int i = 0; i < form->TV1->topLevelItemCount(); ++i) completa(form->TV1->topLevelItem(i));
    for (QTreeWidgetItemIterator it(form->TV1); *it; ++it)
      if (S((*it)->text(0)) == testo) return *it;
    return nullptr;
  }
  // Drops the node shown with that text, as a drag from the tree does.
  void Rilascia(const std::string& testo) {
    QTreeWidgetItem* e = Elemento(testo);
    ASSERT_NE(e, nullptr) << testo;
    form->TV1->setCurrentItem(e);
    std::unique_ptr<QMimeData> dati(form->TV1->mimeData({e}));
    form->ListView1_OLEDragDrop(dati.get());
  }
  // Drags the item shown with that text onto the list as a user does: the mouse button goes
  // down on it in the tree, which selects it, and the data of the tree's drag reach the list's
  // viewport in the events of a drag that enters, moves and is dropped there. (Qt's offscreen
  // platform runs no drag of its own, so the events are delivered here as the platform would.)
  void Trascina(const std::string& testo) {
    QTreeWidgetItem* e = Elemento(testo);
    ASSERT_NE(e, nullptr) << testo;
    form->show();
    form->TV1->scrollToItem(e);
    const QPoint dove = form->TV1->visualItemRect(e).center();
    QTest::mousePress(form->TV1->viewport(), Qt::LeftButton, {}, dove);
    ASSERT_EQ(form->TV1->currentItem(), e);
    std::unique_ptr<QMimeData> dati(form->TV1->mimeData(form->TV1->selectedItems()));
    ASSERT_NE(dati, nullptr);
    QWidget* lista = form->ListView1->viewport();
    const QPointF centro = QRectF(lista->rect()).center();
    QDragEnterEvent entra(centro.toPoint(), Qt::CopyAction, dati.get(), Qt::LeftButton, {});
    QApplication::sendEvent(lista, &entra);
    QDragMoveEvent muove(centro.toPoint(), Qt::CopyAction, dati.get(), Qt::LeftButton, {});
    QApplication::sendEvent(lista, &muove);
    ASSERT_TRUE(muove.isAccepted());
    QDropEvent rilascia(centro, Qt::CopyAction, dati.get(), Qt::LeftButton, {});
    QApplication::sendEvent(lista, &rilascia);
    EXPECT_EQ(rilascia.dropAction(), Qt::CopyAction);
    QTest::mouseRelease(form->TV1->viewport(), Qt::LeftButton, {}, dove);
  }
  std::string Righe() const {
    std::string t;
    for (const RigaLista& r : form->Righe()) t += "[" + r.Simbolo + "|" + r.Descrizione + "|" + r.Cartella + "]";
    return t;
  }
  std::vector<std::string> Selezionate() const {
    std::vector<std::string> s;
    for (int i = 0; i < form->ListView1->topLevelItemCount(); ++i)
      if (form->ListView1->topLevelItem(i)->isSelected()) s.push_back(S(form->ListView1->topLevelItem(i)->text(0)));
    return s;
  }
  std::string QuelexLog() const { return LeggiTutto(P("Quelex.log")); }

  DomandeRegistrate domande;
  int bip = 0;
  std::unique_ptr<Form1> form;
};

// ---- the main window ----

TEST_F(Finestra, ControlliDelLayout) {
  Form1 f;
  struct Posto {
    QWidget* w;
    int x, y, l, a;
  } posti[] = {
      {f.TCartella, 1515, 120, 4080, 285}, {f.PBSelectDir, 5640, 120, 315, 315}, {f.TV1, 60, 540, 4035, 7155},
      {f.PBSu, 4260, 1440, 255, 255},      {f.PBGiu, 4260, 1740, 255, 255},       {f.PBRem, 4260, 2160, 255, 255},
      {f.PBRemAll, 4260, 2580, 255, 255},  {f.ListView1, 4680, 540, 5475, 6255},  {f.TSalva, 5580, 6840, 2580, 285},
      {f.PBSalva, 8520, 6840, 1575, 315},  {f.CListe, 5580, 7260, 2595, 315},     {f.LInfo, 60, 7740, 10095, 315},
  };
  for (const Posto& p : posti)
    EXPECT_EQ(p.w->geometry(), QRect(Twip(p.x), Twip(p.y), Twip(p.l), Twip(p.a))) << S(p.w->objectName());
  // Right-aligned captions keep their right edge.
  EXPECT_EQ(f.LCartella->geometry().right(), Twip(120) + Twip(1275) - 1);
  EXPECT_EQ(f.Label1->geometry().right(), Twip(4680) + Twip(855) - 1);
  EXPECT_EQ(f.centralWidget()->size(), QSize(Twip(10200), Twip(8400)));
  EXPECT_FALSE(f.TCartella->isEnabled());
  EXPECT_EQ(f.TCartella->toolTip(), "Work directory");
  EXPECT_EQ(f.PBSelectDir->toolTip(), "Seleziona cartella di lavoro...");
  EXPECT_EQ(f.PBRemAll->text(), "N");
  EXPECT_EQ(f.ListView1->headerItem()->text(2), "CARTELLA");
  EXPECT_EQ(f.ListView1->header()->sectionSize(1), Twip(1800));
  EXPECT_EQ(f.M_Export->title(), "&Export");
  EXPECT_EQ(f.M_ASCII->text(), "&Create ASCII file(s)");
  EXPECT_FALSE(f.M_Export->menuAction()->isVisible());
}

TEST_F(Finestra, AvvioCaricaCartellaAlberoEListaSalvata) {
  ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=" + radice_ + "\r\nLISTA=Mia\r\n");
  ScriviTutto(P("Mia.lst"), "Lista Ticker\r\nFIAT,FIAT,Borsa\r\nENI,ENI SPA,Borsa\r\n");
  ScriviTutto(P("Altra.lst"), "Lista Ticker\r\n");
  ScriviTutto(P("Quelex.log"), std::string(10001, 'x'));
  form = std::make_unique<Form1>();
  form->Form_Load("");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(S(form->windowTitle()).rfind("Esporta Dati v", 0), 0u);
  EXPECT_EQ(Testo(form->TCartella), radice_);
  EXPECT_FALSE(Stato().ModalitaAutomatica);
  ASSERT_EQ(form->TV1->topLevelItemCount(), 2);
  EXPECT_EQ(form->TV1->topLevelItem(0)->text(0), "Borsa");
  EXPECT_EQ(form->TV1->topLevelItem(1)->text(0), "Vuota");
  // Under Borsa: the subfolder first, then, once the folder opens, its own daily securities in
  // MASTER order; every item of one kind shares one picture.
  QTreeWidgetItem* borsa = form->TV1->topLevelItem(0);
  ASSERT_EQ(borsa->childCount(), 1);
  EXPECT_EQ(borsa->child(0)->text(0), "Azioni");
  EXPECT_EQ(borsa->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(form->TV1->topLevelItem(1)->childCount(), 0);
  EXPECT_EQ(form->TV1->topLevelItem(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  borsa->setExpanded(true);
  ASSERT_EQ(borsa->childCount(), 3);
  EXPECT_EQ(borsa->child(0)->text(0), "Azioni");
  EXPECT_EQ(borsa->child(1)->text(0), "ENI SPA");
  EXPECT_EQ(borsa->child(2)->text(0), "FIAT");
  EXPECT_EQ(form->Nodo(borsa->child(2))->Testo, "FIAT");
  EXPECT_EQ(borsa->child(1)->icon(0).cacheKey(), borsa->child(2)->icon(0).cacheKey());
  EXPECT_FALSE(borsa->child(1)->icon(0).isNull());
  EXPECT_EQ(borsa->child(0)->icon(0).cacheKey(), form->TV1->topLevelItem(1)->icon(0).cacheKey());
  EXPECT_NE(borsa->child(0)->icon(0).cacheKey(), borsa->child(1)->icon(0).cacheKey());
  EXPECT_NE(borsa->icon(0).cacheKey(), borsa->child(0)->icon(0).cacheKey());  // the open folder
  borsa->setExpanded(false);
  borsa->setExpanded(true);
  EXPECT_EQ(borsa->childCount(), 3);
  borsa->child(0)->setExpanded(true);
  ASSERT_EQ(borsa->child(0)->childCount(), 1);
  EXPECT_EQ(borsa->child(0)->child(0)->text(0), "XYZ SPA");
  EXPECT_EQ(Righe(), "[FIAT|FIAT|Borsa][ENI|ENI SPA|Borsa]");
  EXPECT_EQ(Testo(form->TSalva), "Mia");
  ASSERT_EQ(form->CListe->count(), 2);
  EXPECT_EQ(form->CListe->itemText(0), "Altra");
  EXPECT_EQ(form->CListe->currentText(), "Mia");
  EXPECT_TRUE(form->M_Export->menuAction()->isVisible());
  EXPECT_TRUE(form->LInfo->isVisible());
  EXPECT_EQ(form->LInfo->text(), "");
  EXPECT_FALSE(form->Bar->isVisible());
  EXPECT_TRUE(domande.messaggi.empty());
  // The log was over its limit at start.
  EXPECT_EQ(QuelexLog().find('x'), std::string::npos);
}

TEST_F(Finestra, AvvioSenzaCartellaNeListaLasciaTuttoVuoto) {
  form = std::make_unique<Form1>();
  form->Form_Load("");
  EXPECT_EQ(Testo(form->TCartella), "");
  EXPECT_EQ(form->TV1->topLevelItemCount(), 0);
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
  EXPECT_NE(QuelexLog().find("LEGGITUTTIMASTERS: Cartella  non trovata"), std::string::npos);
  EXPECT_TRUE(form->M_Export->menuAction()->isVisible());
  form->M_ASCII_Click();
  EXPECT_EQ(domande.messaggi, std::vector<std::string>{"Errore|Inserire almeno un simbolo da esportare"});
}

TEST_F(Finestra, IlTrascinamentoPortaIlTestoDelNodoEAggiungeITitoliGiornalieri) {
  Apri();
  // The drag carries the node's text; a mouse button going down selects the node under it.
  QTreeWidgetItem* eni = Elemento("ENI SPA");
  std::unique_ptr<QMimeData> dati(form->TV1->mimeData({eni}));
  EXPECT_EQ(S(dati->text()), "ENI SPA");
  form->TV1->expandAll();
  form->show();
  QTest::mousePress(form->TV1->viewport(), Qt::LeftButton, {}, form->TV1->visualItemRect(eni).center());
  EXPECT_EQ(form->TV1->currentItem(), eni);
  QTest::mouseRelease(form->TV1->viewport(), Qt::LeftButton, {}, form->TV1->visualItemRect(eni).center());

  Rilascia("ENI SPA");
  EXPECT_EQ(Righe(), "[ENI|ENI SPA|Borsa]");
  Rilascia("ENI SPA");  // already listed
  // A folder adds the securities of its subfolders first, then its own, skipping listed ones.
  Rilascia("Borsa");
  EXPECT_EQ(Righe(), "[ENI|ENI SPA|Borsa][MI.XYZ|XYZ SPA|Borsa\\Azioni][FIAT|FIAT|Borsa]");
  Rilascia("Vuota");
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 3);
  EXPECT_EQ(bip, 0);
  EXPECT_TRUE(domande.messaggi.empty());

  // A listed symbol in other letters blocks the drop of the same symbol.
  form->ListView1->clear();
  form->AddaRiga("  fiat ", " Altra descrizione ", " X ", false);
  EXPECT_EQ(Righe(), "[fiat|Altra descrizione|X]");
  Rilascia("Borsa");
  EXPECT_EQ(Righe(), "[fiat|Altra descrizione|X][MI.XYZ|XYZ SPA|Borsa\\Azioni][ENI|ENI SPA|Borsa]");

  // A drop that is not the selected node's text, or holds no text, only beeps.
  form->TV1->setCurrentItem(Elemento("FIAT"));
  QMimeData altro;
  altro.setText("ENI SPA");
  form->ListView1_OLEDragDrop(&altro);
  QMimeData vuoto;
  vuoto.setData("application/octet-stream", "x");
  form->ListView1_OLEDragDrop(&vuoto);
  EXPECT_EQ(bip, 2);
  // The first line of a dragged text is what counts.
  QMimeData righe;
  righe.setText("FIAT\r\naltro");
  form->ListView1_OLEDragDrop(&righe);
  EXPECT_EQ(bip, 2);
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 3);
}

// Securities whose MASTER symbols hold bytes that Windows-1252 leaves undefined (0x8D; 0x81,
// 0x8F, 0x90 and 0x9D), dragged from the tree into the list, keep them byte for byte: in the list
// saved under a name and in the AutoSave list of the closing window; at the next start the window
// loads that list and its export finds both securities and writes their symbols and names as the
// MASTER holds them.
TEST_F(Finestra, ISimboliConByteNonDefinitiSiSalvanoESiEsportanoByteAByte) {
  CreaFixtureMS(radice_, "cartella Strani\ntitolo \"A\xC2\x8D" "B\" nome=\"Strano \xC2\x8D\"\nbarra 20150102 1 2 0.5 1.5 250\n"
                         "titolo \"X\xC2\x81\xC2\x8F\xC2\x90\xC2\x9D\" nome=Cinque\nbarra 20150105 3 4 2 3.5 300\n");
  ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=" + radice_ + "\r\nLISTA=\r\n[EXP]\r\nCSimbolo=1\r\nCDescrizione=1\r\nOCampi=1\r\n"
                                "OCosaEx=2\r\nTOutput=" + P("uscita.csv") + "\r\n");
  form = std::make_unique<Form1>([] { return kOggi; });
  form->Form_Load("");
  Trascina("Strani");
  const std::string righe = "[A\xC2\x8D" "B|Strano \xC2\x8D|Strani][X\xC2\x81\xC2\x8F\xC2\x90\xC2\x9D|Cinque|Strani]";
  EXPECT_EQ(Righe(), righe);
  ImpostaTesto(form->TSalva, "Strani");
  form->PBSalva->click();
  const std::string lista = "Lista Ticker\r\nA\x8D" "B,Strano \x8D,Strani\r\nX\x81\x8F\x90\x9D,Cinque,Strani\r\n";
  EXPECT_EQ(LeggiTutto(P("Strani.lst")), lista);
  form->close();
  EXPECT_EQ(LeggiTutto(P("AutoSave.lst")), lista);

  form = std::make_unique<Form1>([] { return kOggi; });
  form->Form_Load("");
  EXPECT_EQ(Righe(), righe);
  // "Create ASCII file(s)", then OK in the dialog and, once the export has ended, Cancel.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<dlgExportASCII*>(QApplication::activeModalWidget());
    if (!d) return;
    d->Form_Activate();
    d->OKButton->click();
    d->CancelButton->click();
  });
  form->M_ASCII->trigger();
  EXPECT_EQ(LeggiTutto(P("uscita.csv")),
            "A\x8D" "B;2015-01-02;1;2;0.5;1.5;250;Strano \x8D\r\nX\x81\x8F\x90\x9D;2015-01-05;3;4;2;3.5;300;Cinque\r\n");
  EXPECT_EQ(domande.messaggi, std::vector<std::string>{"Messaggio|Fine esportazione"}) << QuelexLog();
}

// A group folder whose name the lists cannot hold is not offered in the tree; the line below the
// tree says which and why.
TEST_F(Finestra, UnaCartellaIlCuiNomeLeListeNonConservanoNonSiOffre) {
  CreaFixtureMS(radice_, "cartella dati_日本/AZ1\ntitolo JP nome=Giappone\nbarra 20150102 5 6 4 5.5 100\n");
  Apri();
  std::vector<std::string> cartelle;
  for (int i = 0; i < form->TV1->topLevelItemCount(); ++i) cartelle.push_back(S(form->TV1->topLevelItem(i)->text(0)));
  EXPECT_EQ(cartelle, (std::vector<std::string>{"Borsa", "Vuota"}));
  EXPECT_EQ(Elemento("Giappone"), nullptr);
  EXPECT_TRUE(form->LInfo->isVisibleTo(form.get()));
  EXPECT_EQ(S(form->LInfo->text()),
            "Cartella dati_日本 non mostrata: le liste dei titoli non possono conservare il suo nome (日本); rinominarla");
}

TEST_F(Finestra, SpostamentiERimozioni) {
  Apri();
  for (const char* s : {"A", "B", "C"}) form->AddaRiga(s, std::string("d") + s, "F", true);
  auto seleziona = [&](std::initializer_list<int> righe, int corrente) {
    form->ListView1->clearSelection();
    for (int r : righe) form->ListView1->topLevelItem(r)->setSelected(true);
    form->ListView1->selectionModel()->setCurrentIndex(
        form->ListView1->indexFromItem(form->ListView1->topLevelItem(corrente)), QItemSelectionModel::NoUpdate);
  };
  // The first row cannot go up, the last cannot go down.
  seleziona({0}, 0);
  form->PBSu_Click();
  EXPECT_EQ(bip, 1);
  form->PBGiu_Click();
  EXPECT_EQ(Righe(), "[B|dB|F][A|dA|F][C|dC|F]");
  EXPECT_EQ(Selezionate(), std::vector<std::string>{"A"});
  form->PBGiu_Click();
  form->PBGiu_Click();
  EXPECT_EQ(bip, 2);
  EXPECT_EQ(Righe(), "[B|dB|F][C|dC|F][A|dA|F]");
  form->ScambiaRighe(1, -1);
  form->ScambiaRighe(0, 1);
  form->ScambiaRighe(4, -1);
  EXPECT_EQ(bip, 5);
  // With several rows selected the current one moves.
  seleziona({0, 2}, 2);
  form->PBSu_Click();
  EXPECT_EQ(Righe(), "[B|dB|F][A|dA|F][C|dC|F]");
  EXPECT_EQ(Selezionate(), (std::vector<std::string>{"B", "A"}));
  // Nothing selected: nothing moves, nothing beeps.
  form->ListView1->clearSelection();
  form->PBGiu_Click();
  EXPECT_EQ(bip, 5);

  // Delete removes every selected row; "N" empties the list after a Yes.
  seleziona({0, 2}, 0);
  QTest::keyRelease(form->ListView1, Qt::Key_Delete);
  EXPECT_EQ(Righe(), "[A|dA|F]");
  ImpostaTesto(form->TSalva, "Mia");
  domande.si = false;
  form->PBRemAll_Click();
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 1);
  domande.si = true;
  form->PBRemAll_Click();
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(domande.domande, std::vector<std::string>(2, "New list|Cancellare la lista esistente ?"));
  EXPECT_EQ(Testo(form->TSalva), "Mia");
}

TEST_F(Finestra, SalvareECaricareListe) {
  Apri();
  // No name, and an empty list.
  form->PBSalva_Click();
  ImpostaTesto(form->TSalva, "Mia");
  form->PBSalva_Click();
  ScriviTutto(P("AutoSave.lst"), "Lista Ticker\r\nOLD,old,X\r\n");
  EXPECT_FALSE(form->SalvaLista("AutoSave"));
  EXPECT_EQ(domande.messaggi, (std::vector<std::string>{"Errore|Inserire il nome della lista da salvare",
                                                        "Errore|Impossibile salvare una lista vuota"}));
  EXPECT_EQ(LeggiTutto(P("AutoSave.lst")), "Lista Ticker\r\nOLD,old,X\r\n");
  EXPECT_NE(QuelexLog().find("Errore: Impossibile salvare una lista vuota"), std::string::npos);

  // A first save, then a reload gives the same rows back.
  Rilascia("Borsa");
  const std::string righe = Righe();
  form->PBSalva_Click();
  EXPECT_EQ(LeggiTutto(P("Mia.lst")),
            "Lista Ticker\r\nMI.XYZ,XYZ SPA,Borsa\\Azioni\r\nENI,ENI SPA,Borsa\r\nFIAT,FIAT,Borsa\r\n");
  EXPECT_EQ(form->CListe->currentText(), "Mia");
  form->ListView1->clear();
  form->CListe_Click();
  EXPECT_EQ(Righe(), righe);

  // An existing list is overwritten only after a Yes.
  domande.si = false;
  form->ScambiaRighe(1, 1);
  EXPECT_FALSE(form->SalvaLista("Mia"));
  EXPECT_EQ(domande.domande.back(), "Salvataggio di Mia|La lista 'Mia' esiste già. Sovrascrivere?");
  EXPECT_EQ(LeggiTutto(P("Mia.lst")).substr(14, 6), "MI.XYZ");
  domande.si = true;
  ASSERT_TRUE(form->SalvaLista("Mia"));
  EXPECT_EQ(LeggiTutto(P("Mia.lst")).substr(14, 3), "ENI");

  // A save under a new name with no current name makes it the current one.
  ImpostaTesto(form->TSalva, "");
  const size_t domandePrima = domande.domande.size();
  ASSERT_TRUE(form->SalvaLista("Seconda"));
  EXPECT_EQ(domande.domande.size(), domandePrima);
  EXPECT_EQ(Testo(form->TSalva), "Seconda");
  EXPECT_EQ(form->CListe->count(), 3);
}

TEST_F(Finestra, ListeCheNonSiCaricano) {
  Apri();
  form->AddaRiga("A", "a", "F", true);
  domande.messaggi.clear();
  ScriviTutto(P("Rotta.lst"), "Lista ticker\r\nB,b,G\r\n");
  ScriviTutto(P("Corta.lst"), "Lista Ticker\r\nB,b,G\r\nC,c\r\nD,d,H\r\n");
  ScriviTutto(P("Vuota.lst"), "");
  EXPECT_FALSE(form->LoadLista("Manca"));
  EXPECT_FALSE(form->LoadLista("Rotta"));
  EXPECT_FALSE(form->LoadLista("Vuota"));
  EXPECT_EQ(Righe(), "[A|a|F]");
  // A line of two fields stops the load after the rows before it.
  EXPECT_FALSE(form->LoadLista("Corta"));
  EXPECT_EQ(Righe(), "[B|b|G]");
  EXPECT_EQ(domande.messaggi,
            (std::vector<std::string>{"Errore|La lista Manca non esiste", "Errore|La lista Rotta non è valida",
                                      "Errore|Errore durante la lettura della lista Vuota: il file è vuoto",
                                      "Errore|Errore durante la lettura della lista Corta: la riga 3 ha meno di tre campi"}));
  // A current name whose file is not a list selects nothing and loads nothing.
  ImpostaTesto(form->TSalva, "Rotta");
  form->CaricaListe();
  EXPECT_EQ(form->CListe->currentIndex(), -1);
  EXPECT_EQ(form->CListe->count(), 1);
  EXPECT_EQ(Righe(), "[B|b|G]");
}

TEST_F(Finestra, UnaListaConVirgoleEVirgoletteSiSalvaESiRicarica) {
  Apri();
  form->AddaRiga("ABC", "Il \"Sole\", 24", "Mercato, Estero", false);
  form->AddaRiga("ENI", "ENI SPA", "Borsa", false);
  ImpostaTesto(form->TSalva, "Virgole");
  ASSERT_TRUE(form->SalvaLista(""));
  EXPECT_EQ(LeggiTutto(P("Virgole.lst")),
            "Lista Ticker\r\nABC,\"Il \"\"Sole\"\", 24\",\"Mercato, Estero\"\r\nENI,ENI SPA,Borsa\r\n");
  form->ListView1->clear();
  EXPECT_TRUE(form->LoadLista("Virgole"));
  EXPECT_EQ(Righe(), "[ABC|Il \"Sole\", 24|Mercato, Estero][ENI|ENI SPA|Borsa]");
}

TEST_F(Finestra, CartellaDiLavoroScelta) {
  Apri();
  Rilascia("Borsa");
  std::string scelta;
  form->SceltaCartella = [&](QWidget*, const std::string& titolo, const std::string& iniziale) {
    EXPECT_EQ(titolo, "Selezione della cartella di lavoro");
    EXPECT_EQ(iniziale, Testo(form->TCartella));  // it opens at the current work folder
    return scelta;
  };
  const QTreeWidgetItem* primo = form->TV1->topLevelItem(0);
  // Cancelled, or the same folder again: nothing changes, the tree is not rebuilt.
  for (const std::string& s : {std::string(), radice_ + "/"}) {
    scelta = s;
    form->PBSelectDir_Click();
    EXPECT_EQ(form->TV1->topLevelItem(0), primo);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 3);
  }
  // A folder without a database empties the tree and keeps the list.
  fs::create_directories(P("vuota"));
  scelta = P("vuota") + "/";
  form->PBSelectDir_Click();
  EXPECT_EQ(Testo(form->TCartella), P("vuota"));
  EXPECT_EQ(form->TV1->topLevelItemCount(), 0);
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 3);
  // A database folder rebuilds the tree and empties the list.
  CreaFixtureMS(P("altro"), "cartella Estero\ntitolo XX nome=\"XX\"\nbarra 20150102 1 1 1 1 1\n");
  scelta = P("altro") + "/";
  form->PBSelectDir_Click();
  EXPECT_EQ(form->TV1->topLevelItemCount(), 1);
  EXPECT_EQ(form->TV1->topLevelItem(0)->text(0), "Estero");
  EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
  // A folder whose name Quelex.ini cannot keep is refused, saying why: the folder and the tree stay.
  CreaFixtureMS(P("dati_ü€_日本"), "cartella Asia\ntitolo YY nome=\"YY\"\nbarra 20150102 1 1 1 1 1\n");
  scelta = P("dati_ü€_日本") + "/";
  domande.messaggi.clear();
  form->PBSelectDir->click();
  EXPECT_EQ(Testo(form->TCartella), P("altro"));
  EXPECT_EQ(form->TV1->topLevelItem(0)->text(0), "Estero");
  ASSERT_EQ(domande.messaggi.size(), 1u);
  EXPECT_NE(domande.messaggi[0].find("non possono conservare (日本)"), std::string::npos) << domande.messaggi[0];
}

// "Create ASCII file(s)" while a new work folder is being read is refused with a message: the
// export would look its securities up in what the scan is rebuilding. Once read, it works.
TEST_F(Finestra, LEsportazioneAttendeLaLetturaDellaCartella) {
  Apri();
  CreaFixtureMS(P("altro"), "cartella Estero\ntitolo XX nome=\"XX\"\nbarra 20150102 1 1 1 1 1\n");
  form->SceltaCartella = [&](QWidget*, const std::string&, const std::string&) { return P("altro") + "/"; };
  bool premuto = false;
  ImpostaCedi([&] {
    if (premuto) return;
    premuto = true;
    form->M_ASCII->trigger();
  });
  form->PBSelectDir_Click();
  ImpostaCedi(nullptr);
  ASSERT_TRUE(premuto);
  EXPECT_EQ(domande.messaggi,
            std::vector<std::string>{"Errore|Attendere la fine della lettura della cartella di lavoro, poi ripetere "
                                     "l'esportazione"});
  EXPECT_EQ(form->TV1->topLevelItemCount(), 1);
  domande.messaggi.clear();
  form->M_ASCII->trigger();
  EXPECT_EQ(domande.messaggi, std::vector<std::string>{"Errore|Inserire almeno un simbolo da esportare"});
}

TEST_F(Finestra, LaChiusuraSalvaAutoSaveELaSezioneGen) {
  Apri();
  ScriviTutto(P("AutoSave.lst"), "Lista Ticker\r\nOLD,old,X\r\n");
  form->Form_Unload();
  // An empty list leaves the AutoSave list as it was; DIR and LISTA are written all the same.
  EXPECT_EQ(LeggiTutto(P("AutoSave.lst")), "Lista Ticker\r\nOLD,old,X\r\n");
  EXPECT_EQ(LeggiTutto(P("Quelex.ini")), "[GEN]\r\nDIR=" + radice_ + "\r\nLISTA=\r\n");

  Apri();
  Rilascia("ENI SPA");
  form->close();
  EXPECT_EQ(LeggiTutto(P("AutoSave.lst")), "Lista Ticker\r\nENI,ENI SPA,Borsa\r\n");
  EXPECT_EQ(Testo(form->TSalva), "AutoSave");
  EXPECT_EQ(LeggiTutto(P("Quelex.ini")), "[GEN]\r\nDIR=" + radice_ + "\r\nLISTA=AutoSave\r\n");
  EXPECT_TRUE(domande.messaggi.empty());
}

// ---- the export dialog ----

class Dialogo : public Finestra {
 protected:
  void SetUp() override {
    Finestra::SetUp();
    AlberoCartelle albero;
    ProgressoScansione progresso;
    ASSERT_TRUE(LeggiTuttiMasters(radice_, albero, progresso));
  }
  std::unique_ptr<dlgExportASCII> Nuovo() {
    auto d = std::make_unique<dlgExportASCII>(nullptr, [this] { return righe; }, [] { return kOggi; });
    return d;
  }
  std::string Ini() const { return LeggiTutto(P("Quelex.ini")); }
  std::vector<RigaLista> righe = {{"ENI", "ENI SPA", "Borsa"}, {"MI.XYZ", "XYZ SPA", "Borsa\\Azioni"}};
};

// The enabled states of the dialog's controls, one letter each: TCampiAltro, ODecimali, TPDa,
// TPBarre, TOutput, TCOutput, TEstensione, OTicker, TFQualificatore, CAppendimento.
std::string Abilitati(const dlgExportASCII& d) {
  std::string s;
  for (QWidget* w : std::initializer_list<QWidget*>{d.TCampiAltro, d.ODecimali[0], d.TPDa, d.TPBarre, d.TOutput,
                                                    d.TCOutput, d.TEstensione, d.OTicker, d.TFQualificatore,
                                                    d.CAppendimento})
    s += w->isEnabled() ? '1' : '0';
  return s;
}

TEST_F(Dialogo, AperturaConLePredefiniteEIlPeriodo) {
  auto d = Nuovo();
  EXPECT_EQ(d->windowTitle(), "Esporta Dati");
  EXPECT_EQ(d->size(), QSize(Twip(7935), Twip(8595)));
  EXPECT_EQ(d->OKButton->geometry(), QRect(Twip(60), Twip(8100), Twip(1215), Twip(375)));
  EXPECT_EQ(d->CFData->count(), 8);
  EXPECT_EQ(d->CFData->itemText(3), "mm-gg-aaaa (01-31/2004)");
  ImpostaTesto(d->TPDa, "01/01/2000");
  d->Form_Activate();
  EXPECT_EQ(Testo(d->TPA), "12/01/2015");
  EXPECT_EQ(Testo(d->TPDa), "02/01/2015");
  EXPECT_TRUE(d->CData->isChecked() && d->CVolume->isChecked() && !d->CSimbolo->isChecked() && !d->COi->isChecked());
  EXPECT_TRUE(d->OCampi[0]->isChecked() && d->OSingolo->isChecked() && d->OTicker->isChecked());
  EXPECT_TRUE(d->OCosaEx[0]->isChecked() && d->ODecimali[0]->isChecked());
  EXPECT_EQ(d->CFData->currentIndex(), 5);
  EXPECT_EQ(Testo(d->TEstensione), ".csv");
  EXPECT_EQ(Testo(d->TFQualificatore), "\"");
  EXPECT_EQ(Testo(d->TPBarre), "1");
  EXPECT_EQ(Abilitati(*d), "0010100000");
  EXPECT_FALSE(fs::exists(P("Quelex.ini")));
}

TEST_F(Dialogo, RegoleDiAbilitazioneAlleScelte) {
  auto d = Nuovo();
  d->Form_Activate();
  struct Passo {
    std::function<void()> azione;
    const char* abilitati;
  } passi[] = {
      {[&] { d->OCampi[3]->click(); }, "1110100000"},
      {[&] { d->OCampi[0]->click(); }, "0010100000"},
      {[&] { d->OCampi[1]->click(); }, "0110100000"},
      {[&] { d->OCosaEx[1]->click(); }, "0101100000"},
      {[&] { d->OMulti->click(); }, "0101011101"},
      {[&] {
         ImpostaTesto(d->TPBarre, "2");
         QFocusEvent uscita(QEvent::FocusOut, Qt::TabFocusReason);
         QApplication::sendEvent(d->TPBarre, &uscita);
       },
       "0101011100"},
      {[&] {
         ImpostaTesto(d->TPBarre, "1.0");
         d->TPBarre_Validate();
       },
       "0101011101"},
      {[&] { d->OSingolo->click(); }, "0101100000"},
      {[&] { d->CFQualificatore->click(); }, "0101100010"},
      {[&] { d->OCosaEx[2]->click(); }, "0100100010"},
  };
  for (size_t i = 0; i < std::size(passi); ++i) {
    passi[i].azione();
    EXPECT_EQ(Abilitati(*d), passi[i].abilitati) << "step " << i;
  }
  // The groups stay exclusive; leaving "Altro" keeps its text; leaving the comma brings the
  // decimal choice back as it was.
  EXPECT_FALSE(d->OMulti->isChecked());
  d->OCampi[3]->click();
  ImpostaTesto(d->TCampiAltro, "|");
  d->ODecimali[1]->click();
  d->OCampi[0]->click();
  EXPECT_EQ(Testo(d->TCampiAltro), "|");
  EXPECT_FALSE(d->ODecimali[1]->isEnabled());
  d->OCampi[2]->click();
  EXPECT_TRUE(d->ODecimali[1]->isChecked() && d->ODecimali[1]->isEnabled());
  d->OMulti->click();
  d->ODescri->click();
  EXPECT_FALSE(d->OTicker->isChecked());
  // An extension typed without its point gets one when the box is left.
  ImpostaTesto(d->TEstensione, "txt");
  QFocusEvent uscita(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(d->TEstensione, &uscita);
  EXPECT_EQ(Testo(d->TEstensione), ".txt");
  ImpostaTesto(d->TEstensione, "");
  d->TEstensione_Validate();
  EXPECT_EQ(Testo(d->TEstensione), ".");
}

TEST_F(Dialogo, OpzioniCaricateConLeLoroRegole) {
  ScriviTutto(P("Quelex.ini"),
              "[EXP]\r\nOCampi=3\r\nTCampiAltro= \r\nOSingolo=Falso\r\nOMulti=Vero\r\nOCosaEx=1\r\nTPBarre=01\r\n"
              "CAppendimento=1\r\nCFQualificatore=0\r\nTFQualiticatore='\r\nCFData=-1\r\nODescri=Vero\r\n");
  auto d = Nuovo();
  d->Form_Activate();
  EXPECT_EQ(Abilitati(*d), "1101011101");
  EXPECT_EQ(Testo(d->TCampiAltro), " ");
  EXPECT_TRUE(d->CAppendimento->isChecked());
  EXPECT_EQ(d->CFData->currentIndex(), -1);
  EXPECT_TRUE(d->ODescri->isChecked() && !d->OTicker->isChecked());
  EXPECT_EQ(Testo(d->TFQualificatore), "'");
  const ExportOptions o = d->Opzioni();
  EXPECT_TRUE(o.OMulti && !o.OSingolo && o.AppendimentoAbilitato && o.DecimaliAbilitati);
  // A group can show no choice: neither output option chosen.
  ExportOptions nessuna = o;
  nessuna.OMulti = nessuna.OSingolo = false;
  d->ImpostaOpzioni(nessuna);
  EXPECT_FALSE(d->OMulti->isChecked() || d->OSingolo->isChecked());
}

TEST_F(Dialogo, CancelNonSalvaOKSalvaAncheDopoUnRifiuto) {
  const std::string ini = "[GEN]\r\nDIR=x\r\n[EXP]\r\nCSimbolo=1\r\n";
  ScriviTutto(P("Quelex.ini"), ini);
  auto d = Nuovo();
  d->show();
  d->Form_Activate();
  EXPECT_TRUE(d->CSimbolo->isChecked());
  d->COi->click();
  d->CancelButton_Click();
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(Ini(), ini);

  // The next opening shows the saved options; an OK refused by the export's checks saves them.
  d = Nuovo();
  d->Form_Activate();
  EXPECT_FALSE(d->COi->isChecked());
  d->OCampi[3]->click();
  d->OKButton_Click();
  EXPECT_EQ(d->UltimoEsito(), EsitoEsportazione::ControlliFalliti);
  EXPECT_EQ(domande.messaggi, (std::vector<std::string>{"Errore|Impostare il carattere di separazione tra i campi",
                                                        "Errore|Impostare il nome del file da creare"}));
  EXPECT_NE(Ini().find("[EXP]\r\nCSimbolo=1\r\nCData=1\r\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("OCampi=3\r\n"), std::string::npos);
  EXPECT_NE(Ini().find("[GEN]\r\nDIR=x\r\n"), std::string::npos);
  // The dialog stays open in an interactive run.
  EXPECT_FALSE(d->result() == QDialog::Accepted);
}

TEST_F(Dialogo, OKEsportaEDuranteLEsportazioneNienteSiChiude) {
  // Records the buttons while the export shows its rows, and tries to close and export again.
  class Registrato : public dlgExportASCII {
   public:
    using dlgExportASCII::dlgExportASCII;
    void Stato(const std::string& testo) override {
      dlgExportASCII::Stato(testo);
      if (testo.empty()) return;
      stati.push_back(std::string(OKButton->isEnabled() ? "OK" : "-") + (CancelButton->isEnabled() ? "C" : "-") +
                      " " + testo);
      CancelButton_Click();
      close();
      reject();
      OKButton_Click();
      chiuso = chiuso || !isVisible();
    }
    std::vector<std::string> stati;
    bool chiuso = false;
  };
  Registrato d(nullptr, [this] { return righe; }, [] { return kOggi; });
  d.show();
  d.Form_Activate();
  d.OCosaEx[2]->click();
  d.CSimbolo->click();
  ImpostaTesto(d.TOutput, P("uscita.csv"));
  d.OKButton->click();
  EXPECT_EQ(d.UltimoEsito(), EsitoEsportazione::Completata);
  EXPECT_EQ(d.stati, (std::vector<std::string>{"-- ENI SPA", "-- XYZ SPA"}));
  EXPECT_FALSE(d.chiuso);
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.OKButton->isEnabled() && d.CancelButton->isEnabled());
  EXPECT_EQ(LeggiTutto(P("uscita.csv")), "ENI,2015-01-02,10,11,9,10.5,1000\r\nMI.XYZ,2015-01-05,1,2,0.5,1.5,250\r\n");
  EXPECT_EQ(domande.messaggi, std::vector<std::string>{"Messaggio|Fine esportazione"});
  EXPECT_EQ(d.LStatus->text(), "");
  EXPECT_NE(Ini().find("TOutput=" + P("uscita.csv") + "\r\n"), std::string::npos);
}

TEST_F(Dialogo, LaFineDiceQuantiTitoliNonSonoStatiEsportati) {
  righe.push_back({"NO", "Assente", "Borsa"});
  auto d = Nuovo();
  d->Form_Activate();
  d->OCosaEx[2]->click();
  ImpostaTesto(d->TOutput, P("uscita.csv"));
  d->OKButton->click();
  EXPECT_EQ(d->UltimoEsito(), EsitoEsportazione::Completata);
  EXPECT_EQ(d->RigheNonEsportate(), 1u);
  EXPECT_EQ(domande.messaggi, std::vector<std::string>{
                                  "Messaggio|Esportazione incompleta: 2 titoli esportati, 1 non esportato (elencati in Quelex.log)"});
}

TEST_F(Dialogo, INomiDaiSelettori) {
  auto d = Nuovo();
  d->Form_Activate();
  ImpostaTesto(d->TOutput, "/srv/Dati/vecchio.csv");
  std::string nomeIniziale;
  std::string risposta = "/srv/Dati/nuovo.csv";
  d->SceltaFile = [&](QWidget*, const std::string& nome) {
    nomeIniziale = nome;
    return risposta;
  };
  std::string cartellaIniziale;
  d->SceltaCartella = [&](QWidget*, const std::string& titolo, const std::string& iniziale) {
    EXPECT_EQ(titolo, "Selezionare una cartella valida");
    cartellaIniziale = iniziale;
    return risposta;
  };
  ImpostaTesto(d->TCOutput, "");
  d->PBSelectFile_Click();
  EXPECT_EQ(nomeIniziale, "/srv/Dati/vecchio.csv");
  EXPECT_EQ(Testo(d->TOutput), "/srv/Dati/nuovo.csv");
  risposta = "/srv/Uscita/";
  d->PBSelectDir_Click();
  EXPECT_EQ(cartellaIniziale, CartellaProgramma());  // no output folder yet: where the files go
  EXPECT_EQ(Testo(d->TCOutput), "/srv/Uscita/");
  risposta = "";
  d->PBSelectFile_Click();
  d->PBSelectDir_Click();
  EXPECT_EQ(cartellaIniziale, "/srv/Uscita/");  // the current output folder
  EXPECT_EQ(Testo(d->TOutput), "/srv/Dati/nuovo.csv");
  EXPECT_EQ(Testo(d->TCOutput), "/srv/Uscita/");
}

TEST_F(Dialogo, NellEsecuzioneAutomaticaLAperturaPremeOKESiChiude) {
  ScriviTutto(P("Quelex.ini"), "[EXP]\r\nOCosaEx=2\r\nTOutput=" + P("auto.csv") + "\r\n");
  Stato().ModalitaAutomatica = true;
  auto d = Nuovo();
  EXPECT_EQ(d->exec(), QDialog::Accepted);
  EXPECT_EQ(d->UltimoEsito(), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(P("auto.csv")), "2015-01-02,10,11,9,10.5,1000\r\n2015-01-05,1,2,0.5,1.5,250\r\n");
  EXPECT_TRUE(domande.messaggi.empty());  // no end notice in an unattended run
  EXPECT_NE(Ini().find("OCosaEx=2\r\n"), std::string::npos);
}

// ---- the pickers ----

// Runs azione on the file dialog that opens next.
void SulProssimoDialogo(std::function<void(QFileDialog*)> azione) {
  QTimer::singleShot(50, [azione] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return azione(d);
    ADD_FAILURE() << "no file dialog open";
  });
}

TEST_F(Finestra, SelettoriSuiDialoghiDiQt) {
  SulProssimoDialogo([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(ScegliCartella(nullptr, "Titolo"), "");
  fs::create_directories(P("scelta"));
  SulProssimoDialogo([this](QFileDialog* d) {
    EXPECT_EQ(S(d->windowTitle()), "Titolo");
    d->setDirectory(Q(P("scelta")));
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(ScegliCartella(nullptr, "Titolo"), P("scelta") + "/");
  // It opens at the folder given, when there is one.
  SulProssimoDialogo([this](QFileDialog* d) {
    EXPECT_EQ(S(d->directory().absolutePath()), P("scelta"));
    d->reject();
  });
  EXPECT_EQ(ScegliCartella(nullptr, "Titolo", P("scelta")), "");

  // The initial name's folder is where the save dialog opens, its name the one offered.
  SulProssimoDialogo([this](QFileDialog* d) {
    EXPECT_EQ(S(d->directory().absolutePath()), P("scelta"));
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(d->nameFilters(), QStringList{"All Files (*)"});
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(ScegliFile(nullptr, "All Files (*.*)|*.*", "", 2, "Salva", P("scelta") + "/prova.csv", "", 0),
            P("scelta") + "/prova.csv");
  SulProssimoDialogo([](QFileDialog* d) { d->reject(); });
  EXPECT_EQ(ScegliFile(nullptr, "All Files (*.*)|*.*", "", 3, "Salva", "prova.csv", "", 0), "");
  EXPECT_EQ(ScegliFile(nullptr, "", "", 4, "Nessuno", "", "", 0), "");
}

// The pickers' columns in the program's language and regional settings, whatever the machine's:
// a folder's type in Italian, sizes in KB with a decimal comma, times as dd/mm/yyyy hh:mm.
TEST_F(Finestra, LeColonneDeiSelettoriInItaliano) {
  const std::pair<uint64_t, const char*> dimensioni[] = {
      {0, "0 byte"},         {1023, "1023 byte"},        {1024, "1,0 KB"},      {1536, "1,5 KB"},
      {102400, "100 KB"},    {1048576, "1,0 MB"},        {5368709120, "5,0 GB"},
  };
  for (const auto& [byte, testo] : dimensioni) EXPECT_EQ(TestoDimensione(byte), testo) << byte;
  fs::create_directories(P("scelta/sotto"));
  ScriviTutto(P("scelta/dati.csv"), std::string(1536, 'x'));
  std::map<std::string, std::vector<std::string>> righe;
  int attese = 2;  // the rows the picker shows once its folder is read
  auto Leggi = [&](QFileDialog* d) {
    auto* vista = d->findChild<QTreeView*>("treeView");
    ASSERT_NE(vista, nullptr);
    QAbstractItemModel* m = vista->model();
    const QModelIndex radice = vista->rootIndex();
    for (int i = 0; i < 200 && m->rowCount(radice) < attese; ++i) QTest::qWait(10);
    for (int r = 0; r < m->rowCount(radice); ++r) {
      std::vector<std::string> colonne;
      for (int c = 0; c < 4; ++c) colonne.push_back(S(m->index(r, c, radice).data().toString()));
      righe[colonne[0]] = colonne;
      // The time shows whole, its year included.
      EXPECT_LE(vista->sizeHintForIndex(m->index(r, 3, radice)).width(), vista->header()->sectionSize(3)) << colonne[3];
    }
    // and the columns fit the view: nothing hides behind its edge.
    EXPECT_LE(vista->header()->length(), vista->viewport()->width());
    d->reject();
  };
  SulProssimoDialogo(Leggi);
  ScegliFile(nullptr, "All Files (*.*)|*.*", "", 2, "Salva", P("scelta") + "/prova.csv", "", 0);
  ASSERT_EQ(righe.count("sotto"), 1u);
  ASSERT_EQ(righe.count("dati.csv"), 1u);
  EXPECT_EQ(righe["sotto"][1], "");
  EXPECT_EQ(righe["sotto"][2], "Cartella");
  EXPECT_EQ(righe["dati.csv"][1], "1,5 KB");
  const std::string ora = S(QFileInfo(Q(P("scelta/dati.csv"))).lastModified().toString("dd/MM/yyyy HH:mm"));
  EXPECT_EQ(righe["dati.csv"][3], ora);
  EXPECT_EQ(righe["sotto"][3].size(), 16u) << righe["sotto"][3];
  // The folder picker too.
  righe.clear();
  attese = 1;
  SulProssimoDialogo(Leggi);
  ScegliCartella(nullptr, "Titolo", P("scelta"));
  ASSERT_EQ(righe.count("sotto"), 1u);
  EXPECT_EQ(righe["sotto"][2], "Cartella");
}

// The toolkit's texts in the program's language: the file picker's labels and buttons in
// Italian once the toolkit's translations are loaded, as Quelex loads them at start-up.
TEST_F(Finestra, IDialoghiDeiFileNellaLinguaDelProgramma) {
  struct Caso {
    int32_t lingua;
    const char* codice;
  } casi[] = {{1, "it"}, {2, "en"}, {3, "es"}, {4, "fr"}, {0, "it"}, {9, "it"}};
  for (const Caso& c : casi) EXPECT_EQ(CodiceLingua(c.lingua), c.codice) << c.lingua;
  QTranslator* traduzioni = CaricaTraduzioniQt(LinguaQuelex);
  ASSERT_NE(traduzioni, nullptr) << "qtbase_it.qm non trovato (pacchetto qt6-translations-l10n)";
  std::vector<std::string> testi;
  QStringList filtri;
  SulProssimoDialogo([&](QFileDialog* d) {
    filtri = d->nameFilters();
    for (const char* nome : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
      if (auto* e = d->findChild<QLabel*>(nome)) testi.push_back(S(e->text()));
    for (QPushButton* b : d->findChildren<QPushButton*>()) testi.push_back(S(b->text()));
    d->reject();
  });
  ScegliFile(nullptr, "All Files (*.*)|*.*", "", 2, "Salva", "prova.csv", P(""), 0);
  QStringList altri;
  SulProssimoDialogo([&](QFileDialog* d) {
    altri = d->nameFilters();
    d->reject();
  });
  ScegliFile(nullptr, "Testo (*.txt)|*.txt|All Files (*.*)|*.*", "", 2, "Salva", "prova.csv", P(""), 0);
  QCoreApplication::removeTranslator(traduzioni);
  delete traduzioni;
  for (const char* inglese : {"Look in:", "File name:", "Files of type:", "Cancel", "&Save", "Save"})
    EXPECT_EQ(std::find(testi.begin(), testi.end(), inglese), testi.end()) << inglese;
  for (const char* italiano : {"Cerca in:", "Annulla"})
    EXPECT_NE(std::find(testi.begin(), testi.end(), italiano), testi.end()) << italiano;
  // The filter of all files too; one the toolkit does not know stays as the caller wrote it.
  EXPECT_EQ(filtri, QStringList{"Tutti i file (*)"});
  EXPECT_EQ(altri, (QStringList{"Testo (*.txt)", "Tutti i file (*)"}));
  std::string tutti;
  for (const std::string& t : testi) tutti += "[" + t + "]";
  EXPECT_EQ(testi.size(), 5u) << tutti;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
