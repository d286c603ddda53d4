// The bar list: its rows over the chart's security, its captions, its minimum height and Esc.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "ui/Form1.h"
#include "ui/frmEsploraTITOLO.h"
#include "ui/frmGrafico.h"

namespace {

// n bars, one a day from 1 January 2021, newest first as the reader gives them; bar i (1 = the
// newest) has close i + 0.5.
std::shared_ptr<CMSTitolo> Titolo(int n, const std::string& ticker, const std::string& nome) {
  auto t = std::make_shared<CMSTitolo>();
  t->sTicker = ticker;
  t->sNome = nome;
  const std::chrono::sys_days primo = std::chrono::year{2021} / 1 / 1;
  for (int i = 1; i <= n; ++i) {  // AddBar appends the next older bar
    CMSData b;
    b.Data(std::chrono::year_month_day(primo + std::chrono::days{n - i}));
    b.pOpen = 2.25f;
    b.pHigh = 3;
    b.pLow = 1.5f;
    b.pClose = static_cast<float>(i) + 0.5f;
    b.pVolume = 1234.6f;
    t->AddBar(b);
  }
  return t;
}

std::string Cella(frmEsploraTITOLO& e, int riga, int colonna) {
  return e.Elenco->data(e.Elenco->index(riga, colonna)).toString().toStdString();
}

void Esc(QWidget* w, QEvent::Type tipo = QEvent::KeyRelease) {
  QKeyEvent e(tipo, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

class ElencoBarre : public ::testing::Test {
 protected:
  void SetUp() override { ImpostaBip([this] { ++beep; }); }
  void TearDown() override { ImpostaBip(nullptr); }
  int beep = 0;
};

TEST_F(ElencoBarre, ListsEveryBarNewestFirstWithCountAndCaption) {
  frmEsploraTITOLO e;
  e.CT = Titolo(250, "ACME", "Acme Spa");
  e.show();
  ASSERT_EQ(e.Elenco->rowCount(), 250);
  EXPECT_EQ(e.Elenco->columnCount(), 7);
  EXPECT_EQ(beep, 1);
  int32_t n = 1;
  const std::string nuova = DataBreve(e.CT->Bar(n).pData);
  n = 250;
  const std::string vecchia = DataBreve(e.CT->Bar(n).pData);
  EXPECT_EQ(vecchia, "01/01/2021");
  EXPECT_EQ(Cella(e, 0, 0), nuova);
  EXPECT_EQ(Cella(e, 249, 0), vecchia);
  EXPECT_EQ(Cella(e, 0, 4), "1,5");
  EXPECT_EQ(Cella(e, 249, 4), "250,5");
  EXPECT_EQ(e.TBarre->text(), "250");
  EXPECT_EQ(e.windowTitle().toStdString(), "ACME - Acme Spa   " + vecchia + " - " + nuova);
  const std::vector<std::string> intestazioni = {"Data", "Open", "High", "Low", "Close", "Vol", "O.I."};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(e.Elenco->headerData(c, Qt::Horizontal).toString().toStdString(), intestazioni[c]);
  // Later activations change nothing.
  e.Form_Activate();
  EXPECT_EQ(beep, 1);
}

TEST_F(ElencoBarre, RowTextsInItalianFormats) {
  frmEsploraTITOLO e;
  e.CT = Titolo(1, "X", "X");
  e.show();
  const std::vector<std::string> attesi = {"01/01/2021", "2,25", "3", "1,5", "1,5", "1235", "0"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(Cella(e, 0, c), attesi[c]) << c;
}

// A tab leaves the caption, spaces at its ends go, and an "&" shows once in both captions.
TEST_F(ElencoBarre, ANameWithATabAndAnAmpersand) {
  frmEsploraTITOLO e;
  e.CT = Titolo(3, "AB", "Alfa\t& Beta ");
  e.show();
  const std::string atteso = "AB - Alfa& Beta   01/01/2021 - 03/01/2021";
  EXPECT_EQ(e.windowTitle().toStdString(), atteso);
  ASSERT_NE(e.windowHandle(), nullptr);
  EXPECT_EQ(e.windowHandle()->title().toStdString(), atteso);
  EXPECT_EQ(e.LTit->text().toStdString(), atteso);
  EXPECT_EQ(e.LTit->textFormat(), Qt::PlainText);
  EXPECT_EQ(e.LTit->buddy(), nullptr);  // without a buddy an "&" is no mnemonic
}

TEST_F(ElencoBarre, ASecurityWithoutBars) {
  frmEsploraTITOLO e;
  e.CT = Titolo(0, "VUOTO", "Vuoto");
  e.show();
  EXPECT_EQ(e.Elenco->rowCount(), 0);
  EXPECT_EQ(e.TBarre->text(), "0");
  EXPECT_EQ(e.windowTitle().toStdString(), "VUOTO - Vuoto   30/12/1899 - 30/12/1899");
}

// Each column is as designed, or wider where a bar's text needs it: no cell shows cut, whichever
// bar holds the widest value (a long decimal, a tiny one written with an exponent, a volume or
// open interest beyond 32 bits).
TEST_F(ElencoBarre, EachColumnHoldsItsWidestText) {
  const int progettate[7] = {1300, 1000, 1000, 1000, 1000, 1000, 1000};
  frmEsploraTITOLO e;
  e.CT = Titolo(1, "X", "X");
  e.show();
  for (int c = 0; c < 7; ++c) EXPECT_EQ(e.LVElenco->columnWidth(c), Twip(progettate[c])) << c;
  e.Form_Unload();
  auto t = Titolo(300, "W", "Larghi");
  int32_t n = 150;
  CMSData& b = t->Bar(n);
  b.pOpen = 1.00612345f;
  b.pHigh = 12345.678f;
  b.pLow = 1.384e-7f;
  b.pClose = -0.000123456f;
  b.pVolume = 6.5e9f;
  b.pOI = 2147483648.0f;
  e.CT = t;
  e.RicaricaElenco();
  for (int c = 0; c < 7; ++c) {
    EXPECT_GE(e.LVElenco->columnWidth(c), Twip(progettate[c])) << c;
    for (int r = 0; r < e.Elenco->rowCount(); ++r) {
      const QModelIndex i = e.Elenco->index(r, c);
      ASSERT_LE(e.LVElenco->sizeHintForIndex(i).width(), e.LVElenco->columnWidth(c))
          << c << " " << i.data().toString().toStdString();
    }
  }
  EXPECT_EQ(Cella(e, 149, 5), "6499999744");
}

TEST_F(ElencoBarre, NeverLowerThan2000TwipsAndTheListFitsTheWindow) {
  frmEsploraTITOLO e;
  e.show();
  e.resize(e.width(), 40);
  EXPECT_EQ(e.height(), Twip(2000 - CorniceAltezza));
  e.resize(Twip(9000), Twip(7000));
  EXPECT_EQ(e.LVElenco->width(), Twip(9000) + Twip(CorniceLarghezza) - Twip(350));
  EXPECT_EQ(e.LVElenco->height(), Twip(7000) + Twip(CorniceAltezza) - Twip(390) - Twip(690));
}

// Esc released closes the list; shown again, it lists the security it is given then.
TEST_F(ElencoBarre, EscClosesAndTheNextShowingFillsAnew) {
  QWidget grafico;
  grafico.show();
  std::vector<int> righe;
  auto chiudi = [&] {
    auto* e = qobject_cast<frmEsploraTITOLO*>(QApplication::activeModalWidget());
    ASSERT_NE(e, nullptr);
    righe.push_back(e->Elenco->rowCount());
    Esc(e->LVElenco, QEvent::KeyPress);
    EXPECT_TRUE(e->isVisible());  // the press does not close it
    Esc(e->LVElenco);
  };
  QTimer::singleShot(0, chiudi);
  MostraEsploraTITOLO(&grafico, Titolo(3, "A", "A"));
  QTimer::singleShot(0, chiudi);
  MostraEsploraTITOLO(&grafico, Titolo(5, "B", "B"));
  EXPECT_EQ(righe, (std::vector<int>{3, 5}));
  EXPECT_EQ(beep, 2);
}

}  // namespace
