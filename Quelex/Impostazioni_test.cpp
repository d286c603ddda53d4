// The export tool's settings: the defaults of a first start, the exact bytes of [EXP], round
// trips, both languages' Boolean words, bad values, the option pairs, a file that cannot be
// written, [GEN], the default work folder and the enabling rules the load applies.
#include "Quelex/Impostazioni.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "services/Stato.h"
#include "tests/support/Supporto.h"

namespace fs = std::filesystem;
using namespace Quelex;

namespace {

// Each test runs in the fixture's folder, where P names a file. The log goes to Quelex.log there,
// so QuelexLog can read what the settings code wrote.
class Impostazioni : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().NomeLog = "Quelex.log";
  }
  std::string Ini() const { return LeggiTutto(P("Quelex.ini")); }
  std::string QuelexLog() const { return LeggiTutto(P("Quelex.log")); }
};

// These are the exact bytes of [EXP] for a default ExportOptions: CRLF line ends, table order,
// flags as 0/1, the option pairs as Vero/Falso, a double quote as the text qualifier and 5 as the
// date format.
const char* kPredefinite =
    "[EXP]\r\n"
    "CSimbolo=0\r\nCData=1\r\nCOpen=1\r\nCHigh=1\r\nCLow=1\r\nCClose=1\r\nCVolume=1\r\nCOI=0\r\n"
    "CDescrizione=0\r\nOCampi=0\r\nTCampiAltro=\r\nOSingolo=Vero\r\nTOutput=\r\nOMulti=Falso\r\n"
    "OTicker=Vero\r\nODescri=Falso\r\nTEstensione=.csv\r\nTCOutput=\r\nCFQualificatore=0\r\n"
    "TFQualiticatore=\"\r\nCFIntestazioni=0\r\nCFData=5\r\nODecimali=0\r\nOCosaEx=0\r\nTPBarre=1\r\n"
    "CAppendimento=0\r\nCFTaglia=0\r\n";

// Compares the 27 stored settings and the two enabled states; the period bounds such as TPDa are
// not compared.
bool Uguali(const ExportOptions& a, const ExportOptions& b) {
  return a.CSimbolo == b.CSimbolo && a.CData == b.CData && a.COpen == b.COpen && a.CHigh == b.CHigh &&
         a.CLow == b.CLow && a.CClose == b.CClose && a.CVolume == b.CVolume && a.COi == b.COi &&
         a.CDescrizione == b.CDescrizione && a.OCampi == b.OCampi && a.TCampiAltro == b.TCampiAltro &&
         a.OSingolo == b.OSingolo && a.TOutput == b.TOutput && a.OMulti == b.OMulti && a.OTicker == b.OTicker &&
         a.ODescri == b.ODescri && a.TEstensione == b.TEstensione && a.TCOutput == b.TCOutput &&
         a.CFQualificatore == b.CFQualificatore && a.TFQualificatore == b.TFQualificatore &&
         a.CFIntestazioni == b.CFIntestazioni && a.CFData == b.CFData && a.ODecimali == b.ODecimali &&
         a.OCosaEx == b.OCosaEx && a.TPBarre == b.TPBarre && a.CAppendimento == b.CAppendimento &&
         a.CFTaglia == b.CFTaglia && a.DecimaliAbilitati == b.DecimaliAbilitati &&
         a.AppendimentoAbilitato == b.AppendimentoAbilitato;
}

TEST_F(Impostazioni, PrimoAvvioEScritturaDellePredefinite) {
  ExportOptions o;
  o.CSimbolo = true;
  o.OCampi = 2;
  o.TPDa = "01/01/2004";
  // With no file, every key takes its default, undoing CSimbolo and OCampi above.
  LeggiImpostazioni(o);
  EXPECT_TRUE(Uguali(o, ExportOptions{}));
  EXPECT_EQ(o.TPDa, "01/01/2004");  // the period is not a setting
  // Reading alone creates no file.
  EXPECT_FALSE(fs::exists(P("Quelex.ini")));

  ScriviImpostazioni(o);
  EXPECT_EQ(Ini(), kPredefinite);
  ScriviImpostazioniGen("/srv/Dati", "Mia lista");
  // [GEN] goes after the existing [EXP] section.
  EXPECT_EQ(Ini(), std::string(kPredefinite) + "[GEN]\r\nDIR=/srv/Dati\r\nLISTA=Mia lista\r\n");
  EXPECT_EQ(QuelexLog(), "");
}

TEST_F(Impostazioni, AndataERitorno) {
  ExportOptions o;
  o.CSimbolo = true, o.CData = false, o.COi = true, o.CDescrizione = true;
  o.OCampi = 3, o.TCampiAltro = " ";
  o.OSingolo = false, o.OMulti = true, o.OTicker = false, o.ODescri = true;
  o.TOutput = "dati[aaaammgg].txt", o.TEstensione = ".txt", o.TCOutput = "/srv/Uscita/";
  o.CFQualificatore = true, o.TFQualificatore = "'", o.CFIntestazioni = true, o.CFData = -1;
  // Every value differs from its default, so a key that failed to round trip would show.
  o.ODecimali = 1, o.OCosaEx = 1, o.TPBarre = "01", o.CAppendimento = true, o.CFTaglia = true;
  // Something else in the file stays where it is.
  ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=/x\r\n[EXP]\r\nAltro=1\r\n");
  ScriviImpostazioni(o);
  ExportOptions letto;
  LeggiImpostazioni(letto);
  // The load sets the enabled states, so o needs them too before the two can be compared.
  ApplicaAbilitazioni(o);
  EXPECT_TRUE(Uguali(letto, o));
  // A text of one space keeps its space.
  EXPECT_EQ(letto.TCampiAltro, " ");
  EXPECT_TRUE(letto.AppendimentoAbilitato);
  EXPECT_TRUE(letto.DecimaliAbilitati);
  std::string ini = Ini();
  // The foreign key Altro keeps its place, and the table's keys follow it in the existing [EXP].
  const std::string inizio = "[GEN]\r\nDIR=/x\r\n[EXP]\r\nAltro=1\r\nCSimbolo=1\r\n";
  EXPECT_EQ(ini.compare(0, inizio.size(), inizio), 0) << ini;
  EXPECT_NE(ini.find("OSingolo=Falso\r\n"), std::string::npos);
  EXPECT_NE(ini.find("TFQualiticatore='\r\n"), std::string::npos);
  EXPECT_NE(ini.find("COI=1\r\n"), std::string::npos);
}

TEST_F(Impostazioni, ParoleBooleaneEValoriNonValidi) {
  struct Caso {
    const char* righe;   // [EXP] lines
    bool singolo, multi, ticker, descri;
    const char* log;     // expected in the log ("" = nothing)
  } casi[] = {
      {"OSingolo=False\r\nOMulti=True\r\nOTicker=False\r\nODescri=True\r\n", false, true, false, true, ""},
      {"OSingolo=Falso\r\nOMulti=Vero\r\nOTicker=Falso\r\nODescri=Vero\r\n", false, true, false, true, ""},
      {"OSingolo=vero\r\nOMulti=FALSE\r\n", true, false, true, false, ""},
      // Both chosen: the later one wins, as a click on it would; neither: none is chosen.
      {"OSingolo=Vero\r\nOMulti=Vero\r\n", false, true, true, false, ""},
      {"OSingolo=Falso\r\nOMulti=Falso\r\nOTicker=Falso\r\nODescri=Falso\r\n", false, false, false, false, ""},
      {"OSingolo=1\r\n", true, false, true, false, "valore non valido in [EXP] OSingolo=1, usato Vero"},
  };
  // For each case the file holds only that case's lines and the log starts empty. Keys absent from
  // it take their defaults, with OTicker chosen and ODescri not.
  for (const Caso& c : casi) {
    ScriviTutto(P("Quelex.ini"), std::string("[EXP]\r\n") + c.righe);
    fs::remove(P("Quelex.log"));
    ExportOptions o;
    LeggiImpostazioni(o);
    EXPECT_EQ(o.OSingolo, c.singolo) << c.righe;
    EXPECT_EQ(o.OMulti, c.multi) << c.righe;
    EXPECT_EQ(o.OTicker, c.ticker) << c.righe;
    EXPECT_EQ(o.ODescri, c.descri) << c.righe;
    // An empty log text means the case must log nothing at all.
    if (*c.log) {
      EXPECT_NE(QuelexLog().find(c.log), std::string::npos) << QuelexLog();
    } else {
      EXPECT_EQ(QuelexLog(), "") << c.righe;
    }
  }

  // Every other kind of bad value gives the key's default, with a line naming it.
  ScriviTutto(P("Quelex.ini"),
              "[EXP]\r\nCData=x\r\nCOpen=3\r\nOCampi=4\r\nCFData=8\r\nODecimali=-1\r\nOCosaEx=2.5\r\nCClose=2\r\n"
              "CHigh= 0 \r\n");
  fs::remove(P("Quelex.log"));
  ExportOptions o;
  // All eight lines are read in one load. The six bad ones fall back and are logged, while
  // CClose=2 and CHigh= 0 are valid and read as false.
  LeggiImpostazioni(o);
  ExportOptions attese;
  attese.CClose = false;  // 2 is the grey state: a field that is not written
  attese.CHigh = false;
  EXPECT_TRUE(Uguali(o, attese));
  for (const char* k : {"CData=x", "COpen=3", "OCampi=4", "CFData=8", "ODecimali=-1", "OCosaEx=2.5"})
    EXPECT_NE(QuelexLog().find(std::string("[EXP] ") + k + ", usato "), std::string::npos) << k;
}

// A folder stands where the temporary Quelex.tmp would go, so both writes fail. The file keeps its
// old bytes, and each failure is logged under its caller's name.
TEST_F(Impostazioni, FileNonScrivibile) {
  ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=/x\r\n");
  // The temporary copy cannot take its name: a folder with something in it stands there.
  ScriviTutto(P("Quelex.tmp/dentro"), "x");
  ExportOptions o;
  ScriviImpostazioni(o);  // never raises
  ScriviImpostazioniGen("/y", "L");
  EXPECT_EQ(Ini(), "[GEN]\r\nDIR=/x\r\n");
  EXPECT_NE(QuelexLog().find("ScriviImpostazioni: impossibile scrivere Quelex.ini ("), std::string::npos);
  EXPECT_NE(QuelexLog().find("ScriviImpostazioniGen: impossibile scrivere Quelex.ini ("), std::string::npos);
}

TEST_F(Impostazioni, CartellaDefault) {
  // With no .ini file holding RAvaduvad, the result is "".
  EXPECT_EQ(CartellaDefault(), "");
  ScriviTutto(P("Quelex.ini"), "[GEN]\r\nDIR=/q\r\n");
  ScriviTutto(P("a.ini"), "[GEN]\r\nRAvaduvad=\r\n");
  ScriviTutto(P("B.INI"), "[GEN]\r\nRAvaduvad=/srv/Dati/\r\n");
  ScriviTutto(P("c.ini"), "[GEN]\r\nRAvaduvad=/srv/Altro\r\n");
  ScriviTutto(P("d.txt"), "[GEN]\r\nRAvaduvad=/no\r\n");
  // a.ini's empty value is skipped, and B.INI comes next in the case-blind name order and loses
  // its slash. d.txt is never read.
  EXPECT_EQ(CartellaDefault(), "/srv/Dati");
  fs::remove(P("B.INI"));
  // With B.INI gone, c.ini is the first file with a value.
  EXPECT_EQ(CartellaDefault(), "/srv/Altro");
}

TEST(Abilitazioni, AppendimentoEDecimali) {
  struct Caso {
    int cosa;
    const char* barre;
    bool multi;
    bool appendimento;
  } casi[] = {
      {1, "1", true, true},   {1, "01", true, true},  {1, "1.0", true, true}, {1, " 1", true, true},
      {1, "1x", true, true},  {1, "", true, false},   {1, "2", true, false},  {1, "1,0", true, true},
      {0, "1", true, false},  {2, "1", true, false},  {1, "1", false, false},
  };
  // Appending is enabled only with OCosaEx 1, several files and a bar text the table accepts: "1",
  // "01", "1.0", " 1", "1x" and "1,0" pass, while "" and "2" do not.
  for (const Caso& c : casi) {
    ExportOptions o;
    o.OCosaEx = c.cosa, o.TPBarre = c.barre, o.OMulti = c.multi, o.OSingolo = !c.multi;
    EXPECT_EQ(AbilitaAppendimento(o), c.appendimento) << c.cosa << " [" << c.barre << "] " << c.multi;
  }
  ExportOptions o;
  // ODecimali is 1 each time, yet OCampi 0 disables the decimal option and keeps the point as
  // separator. Any other OCampi enables it and gives a comma.
  for (int campi : {0, 1, 2, 3}) {
    o.OCampi = campi;
    o.ODecimali = 1;
    ApplicaAbilitazioni(o);
    EXPECT_EQ(o.DecimaliAbilitati, campi != 0);
    EXPECT_EQ(SeparatoreDecimale(o), campi == 0 ? '.' : ',');
  }
}

}  // namespace
