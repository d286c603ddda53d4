// Tests of the judgement of text update files: the line classifier, the judging pass and the
// verdict on the key, swept over every letter of the key.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "services/mErrori.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/GiudizioFile.h"

namespace {

const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";  // 49 letters

class Giudizio : public CartellaProva {
 protected:
  void SetUp() override {
    CartellaProva::SetUp();
    Stato().ChiaveCodifica = Chiave;
  }
  // Writes the plain lines enciphered with the right key, plus extra bytes at the end.
  std::string Scrivi(const std::string& nome, const std::vector<std::string>& righe, const std::string& coda = "",
                     bool ultimaSenzaFine = false) {
    Stato().ChiaveCodifica = Chiave;
    std::string b = CodificaFileAggiornamento(righe);
    if (ultimaSenzaFine && b.size() >= 2) b.resize(b.size() - 2);
    ScriviTutto(P(nome), b + coda);
    return P(nome);
  }
  // Judges the files, in order, deciphering with the given key, against a database holding the
  // tickers given.
  VerdettoChiave Giudica(const std::vector<std::string>& percorsi, const std::string& chiave,
                         const std::set<std::string>& database, std::vector<GiudizioFile>* giudizi = nullptr) {
    Stato().ChiaveCodifica = chiave;
    auto contesto = std::make_shared<ContestoGiudizio>(
        [database](const std::string& t) { return database.count(t) > 0; }, 2026);
    std::vector<GiudizioFile> g;
    for (const std::string& p : percorsi) g.push_back(GiudicaFileTesto(p, contesto));
    Stato().ChiaveCodifica = Chiave;
    VerdettoChiave v = GiudicaChiave(g);
    if (giudizi) *giudizi = std::move(g);
    return v;
  }
};

// ---- a realistic run: six days of a database of a few dozen securities ----

struct Titolo {
  std::string ticker, nome, cartella;
  double prezzo;
  int decimali;
  long volume;   // typical volume, 1 to 8 digits
  long interesse;  // open interest (futures), 0 for shares
};

std::vector<Titolo> Titoli() {
  return {
      {"A", "AGILENT", "ESTERO", 132.45, 2, 1234567, 0},     {"G", "GENERALI", "AZIONI", 19.875, 3, 4567890, 0},
      {"FB", "META", "ESTERO", 478.3, 1, 12345678, 0},        {"GE", "GE AEROSPACE", "ESTERO", 160.12, 2, 987654, 0},
      {"ENI", "ENI", "AZIONI", 14.562, 3, 23456789, 0},       {"ISP", "INTESA SANPAOLO", "AZIONI", 3.4125, 4, 98765432, 0},
      {"A2A", "A2A", "AZIONI", 1.8345, 4, 15678901, 0},       {"UCG", "UNICREDIT", "AZIONI", 36.75, 2, 8765432, 0},
      {"BRK.B", "BERKSHIRE B", "ESTERO", 412.5, 1, 3456789, 0}, {"STLAM", "STELLANTIS", "AZIONI", 18.954, 3, 11223344, 0},
      {"1COV", "COVESTRO", "ESTERO", 54.32, 2, 456789, 0},    {"MONC", "MONCLER", "AZIONI", 58.9, 1, 765432, 0},
      {"TIT", "TELECOM ITALIA", "AZIONI", 0.2745, 4, 76543210, 0}, {"ENEL", "ENEL", "AZIONI", 6.789, 3, 34567890, 0},
      {"RACE", "FERRARI", "AZIONI", 389.4, 1, 234567, 0},     {"PIRC", "PIRELLI", "AZIONI", 5.642, 3, 2345678, 0},
      {"LDO", "LEONARDO", "AZIONI", 22.15, 2, 3456780, 0},    {"SRG", "SNAM", "AZIONI", 4.3215, 4, 7654321, 0},
      {"BMED", "BANCA MEDIOLANUM", "AZIONI", 10.00, 2, 1987654, 0}, {"MB", "MEDIOBANCA", "AZIONI", 13.455, 3, 2876543, 0},
      {"BPE", "BPER BANCA", "AZIONI", 5.1234, 4, 9876543, 0}, {"AMP", "AMPLIFON", "AZIONI", 31.2, 1, 456123, 0},
      {"NEXI", "NEXI", "AZIONI", 6.543, 3, 5432109, 0},        {"TENARIS", "TENARIS", "AZIONI", 16.785, 3, 3210987, 0},
      {"MEDIOBAN", "MEDIOBANCA RISP", "AZIONI", 9.5, 1, 54321, 0}, {"FTSEMIB8", "FUT FTSE MIB", "DERIVATI", 33456.0, 0, 23456, 87654},
      {"US0378.X", "APPLE INC", "ESTERO", 189.98, 2, 45678901, 0}, {"PNY", "PENNY STOCK", "ESTERO", 0.0123, 4, 7, 0},
      {"X", "US STEEL", "ESTERO", 37.21, 2, 4567, 0},          {"IG", "ITALGAS", "AZIONI", 5.2, 1, 1234, 0},
      {"FBK", "FINECOBANK", "AZIONI", 14.08, 2, 2345678, 0},   {"DIA", "DIASORIN", "AZIONI", 96.54, 2, 98765, 0},
      {"HER", "HERA", "AZIONI", 3.256, 3, 3456789, 0},         {"IP", "INTERPUMP", "AZIONI", 44.1, 1, 123456, 0},
      {"PST", "POSTE ITALIANE", "AZIONI", 11.545, 3, 2109876, 0}, {"REC", "RECORDATI", "AZIONI", 50.12, 2, 345678, 0},
      {"SPM", "SAIPEM", "AZIONI", 1.9875, 4, 45678901, 0},     {"TRN", "TERNA", "AZIONI", 7.654, 3, 6543210, 0},
      {"BAMI", "BANCO BPM", "AZIONI", 6.2, 1, 19876543, 0},    {"FCE.Z4", "FUT CAC 40", "DERIVATI", 7432.5, 1, 12345, 5432},
      {"ES", "FUT S&P 500", "DERIVATI", 5234.25, 2, 1234567, 234567}, {"INW", "INWIT", "AZIONI", 10.6, 1, 1098765, 0},
  };
}

std::string Giorno(int g) {  // six trading days, from 05/02/2024
  char b[16];
  std::snprintf(b, sizeof b, "%02d/02/2024", 5 + g);
  return b;
}

std::string Prezzo(double v, int decimali) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", decimali, v);
  return b;
}

// A bar as the service writes it: ticker,x,date,open,high,low,close,volume,open interest,close,
// close; the prices move a little every day and stay coherent.
std::string RigaBarra(const Titolo& t, int g, int n) {
  const double passo = t.prezzo * 0.004 * ((n * 7 + g * 3) % 9 - 4);
  const double apertura = t.prezzo + passo, chiusura = t.prezzo + passo * 0.5 + t.prezzo * 0.001 * (g % 3);
  const double massimo = std::max(apertura, chiusura) * 1.006, minimo = std::min(apertura, chiusura) * 0.994;
  const long volume = std::max(1L, t.volume + (t.volume / 10) * ((n + g) % 5 - 2));
  const std::string c = Prezzo(chiusura, t.decimali);
  return t.ticker + ",x," + Giorno(g) + "," + Prezzo(apertura, t.decimali) + "," + Prezzo(massimo, t.decimali) + "," +
         Prezzo(minimo, t.decimali) + "," + c + "," + std::to_string(volume) + "," +
         std::to_string(t.interesse + g * 11 * (t.interesse > 0)) + "," + c + "," + c;
}

// The plain lines of day g (0 to 5): the folders and the securities on the first day; on later
// days the maintenance commands among the bars.
std::vector<std::string> RigheGiorno(int g) {
  std::vector<Titolo> titoli = Titoli();
  std::vector<std::string> r;
  if (g == 0) {
    r.push_back("*/VERSI/*40000");
    for (const char* c : {"AZIONI", "ESTERO", "DERIVATI"}) r.push_back(std::string("*/CREAT/*,") + c);
    for (const Titolo& t : titoli) r.push_back("*/INSER/*" + t.ticker + "," + t.nome + ",D," + Giorno(0) + "," + t.cartella);
  }
  if (g >= 3) titoli.push_back({"NEWCO", "NUOVA SOCIETA", "AZIONI", 2.5, 3, 345678, 0});
  if (g == 1) {
    r.push_back("*/CNOME/*ENI,ENI SPA");
    r.push_back("*/MODFY/*ISP,D," + Giorno(0) + ",CLOSE,3.4175");
  }
  if (g == 2) r.push_back("*/SPLIT/*UCG,D," + Giorno(1) + ",0.5,18.375,");
  if (g == 3) r.push_back("*/INSER/*NEWCO,NUOVA SOCIETA,D," + Giorno(3) + ",AZIONI");
  if (g == 4) {
    r.push_back("*/CTICK/*TIT,TIM");
    r.push_back("*/TOGLI/*ENEL," + Giorno(2));
  }
  if (g == 5) {
    r.push_back("*/TOLGO/*A2A," + Giorno(0) + "," + Giorno(1));
    r.push_back("*/DELET/*MB,D,AZIONI");
    r.push_back("*/VERSI/*40100");
  }
  int n = 0;
  for (Titolo t : titoli) {
    ++n;
    if (g >= 4 && t.ticker == "TIT") t.ticker = "TIM";
    if (g >= 5 && t.ticker == "MB") continue;
    r.push_back(RigaBarra(t, g, n));
  }
  return r;
}

std::set<std::string> TickerDopoIlPrimoGiorno() {
  std::set<std::string> s;
  for (const Titolo& t : Titoli()) s.insert(t.ticker);
  s.insert({"NEWCO", "TIM"});
  return s;
}

// The lines of day g of the local data service's sample module, as scripts/demo makes them: a
// folder and its securities T1 ... Tn on the first day, a rename on the third, one bar a security
// a day, every bar of one shape.
std::vector<std::string> RigheDemo(int g, int titoli) {
  std::vector<std::string> r;
  if (g == 0) {
    r.push_back("*/CREAT/*,AZIONI");
    for (int n = 1; n <= titoli; ++n)
      r.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + Giorno(0) + ",AZIONI");
  }
  if (g == 2) r.push_back("*/CNOME/*T1,PRIMO TITOLO");
  for (int n = 1; n <= titoli; ++n) {
    const std::string c = std::to_string(100 + n + g), piu = std::to_string(101 + n + g), meno = std::to_string(99 + n + g);
    r.push_back("T" + std::to_string(n) + ",x," + Giorno(g) + "," + c + "," + piu + "," + meno + "," + c + ",1000,0," + c +
                "," + c);
  }
  return r;
}

// The key with the letter at position k replaced.
std::string ConLettera(std::string chiave, size_t k, char c) {
  chiave[k] = c;
  return chiave;
}

char Successiva(char c) { return c == 'z' ? 'a' : static_cast<char>(c + 1); }

char Vicina(char c) {  // the key to its right on a QWERTY keyboard, the one to the left at a row's end
  static const std::map<char, char> vicine = {
      {'q', 'w'}, {'w', 'e'}, {'e', 'r'}, {'r', 't'}, {'t', 'y'}, {'y', 'u'}, {'u', 'i'}, {'i', 'o'}, {'o', 'p'},
      {'p', 'o'}, {'a', 's'}, {'s', 'd'}, {'d', 'f'}, {'f', 'g'}, {'g', 'h'}, {'h', 'j'}, {'j', 'k'}, {'k', 'l'},
      {'l', 'k'}, {'z', 'x'}, {'x', 'c'}, {'c', 'v'}, {'v', 'b'}, {'b', 'n'}, {'n', 'm'}, {'m', 'n'}};
  return vicine.at(c);
}

std::set<int> Colonne(const VerdettoChiave& v) {
  std::set<int> c;
  for (const CorrezioneChiave& x : v.Correzioni) c.insert(x.Colonna);
  return c;
}

// ---- the classifier ----

struct CasoRiga {
  std::string riga;
  ClasseRiga classe;
  bool sconosciuto = false, incoerente = false, dataImpossibile = false;
};

std::string Bar(const std::string& ticker, const std::string& data, const std::string& o, const std::string& h,
                const std::string& l, const std::string& c) {
  return ticker + ",x," + data + "," + o + "," + h + "," + l + "," + c + ",1000,0," + c + "," + c;
}

TEST_F(Giudizio, ClassificaRigheGenuineDiFormaInsolita) {
  const ClasseRiga I = ClasseRiga::Ignorabile, C = ClasseRiga::Comando, B = ClasseRiga::Barra;
  const CasoRiga casi[] = {
      {"", I},
      {"**commento del servizio", I},
      {"*/", I},
      {"*/ nota del servizio", I},
      {"*/NUOVO/*,AZIONI,altro", I},
      {"*/versi/*40000", I},  // a keyword counts only in upper case
      {Bar("ENI", "31/02/2024", "1", "2", "0.5", "1.5"), I, false, false, true},
      {Bar("ENI", "29/02/2024", "1", "2", "0.5", "1.5"), B},
      {Bar(" ENI  ", "05/02/2024", "1", "2", "0.5", "1.5"), B},
      {Bar("BRK.B", "05/02/2024", " 412.5 ", "413", "411.25", "412"), B},
      {Bar("ES", "05/02/2024", ".5", "1.", "0.25", "0.75"), B},
      {Bar("SPREAD", "05/02/2024", "-3.5", "-1", "-4.25", "-2"), B},  // negative prices are not checked
      {Bar("Z", "05/02/2024", "", "", "", "7"), B},
      {Bar("Z", "05/02/2024", "5", "5", "5", "5"), B},
      {Bar("Z", "01/01/1900", "5", "5", "5", "5"), B},
      {Bar("SOCIET\xC0", "05/02/2024", "5", "6", "4", "5"), B},
      {Bar("Z", "05/02/2024", "5", "6", "4", "5") + ",12,13,testo libero,", B},  // 15 fields
      {"*/VERSI/*40000", C},
      {"*/VERSI/*100000,altro", C},
      {"*/CREAT/*,AZIONI", C},
      {"*/CHECK/*,AZIONI\\SUB", C},
      {"*/RINOM/*,VECCHIA,NUOVA", C},
      {"*/INSER/*ENI,ENI,D,05/02/2024,AZIONI", C},
      {"*/INSER/*ENI\tENI\tD\t05/02/2024\tAZIONI\tALTRA", C},  // TAB separates fields too
      {"*/INSER/*ENI,,D,05/02/2024,AZIONI,", C},
      {"*/INSER/*SOC,SOCIET\xC0 \xC8 COS\xCC,D,05/02/2024,AZIONI", C},
      {"*/IMPIA/*ENI,ENI,D,05/02/2024,AZIONI", C},
      {"*/DELET/*ENI,D,AZIONI", C},
      {"*/MODFY/*ENI,D,05/02/2024,CLOSE,12.5", C},
      {"*/MODFY/*ENI,D,05/02/2024,OPENINT,0", C},
      {"*/SPLIT/*ENI,D,05/02/2024,0.5,12.3456,", C},
      {"*/SPLIT/*ENI,D,05/02/2024,2,0,EX", C},
      {"*/TOGLI/*ENI,05/02/2024", C},
      {"*/TOLGO/*ENI,05/02/2024,06/02/2024", C},
      {"*/CNOME/*ENI,ENI SPA", C},
      {"*/CNOME/*ENI,ENI SPA,,,,,,,,,,,,,", C},  // separators past the table with nothing after them
      {"*/CTICK/*TIT,TIM", C},
      {"*/PRUNE/*VECCHIA", C},
  };
  for (const CasoRiga& c : casi) {
    SCOPED_TRACE(c.riga);
    const EsitoRiga e = ClassificaRiga(c.riga);
    EXPECT_EQ(e.Classe, c.classe) << e.Motivo;
    EXPECT_EQ(e.DataImpossibile, c.dataImpossibile);
    EXPECT_FALSE(e.Incoerente) << e.Motivo;
    EXPECT_FALSE(RigaNonValida(c.riga));
  }
}

TEST_F(Giudizio, ClassificaRigheDanneggiateComeNonValide) {
  const std::string buona = Bar("ENI", "05/02/2024", "14.5", "14.75", "14.25", "14.6");
  const std::string lunga = buona + "," + std::string(LunghezzaMassimaRiga, '1');
  const char* righe[] = {
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6",                        // 10 fields
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6,1,2,3,4,5",         // 16 fields
      ",x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",                      // no ticker
      "ENI,x,1/13/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x,05.02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x,2024-02-05,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x,05/02/24,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x, 05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x,05/02/2024,1 .00,14.75,14.25,14.6,1000,0,14.6,14.6",                  // a blank inside
      "ENI,x,05/02/2024,14-5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x,05/02/2024,14.5,14.7.5,14.25,14.6,1000,0,14.6,14.6",
      "ENI,x,05/02/2024,14.5,14.75,-,14.6,1000,0,14.6,14.6",
      "ENI,x,05/02/2024,14.5,14.75,14.25,.,1000,0,14.6,14.6",
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,10O0,0,14.6,14.6",
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6x",
      "ENI,\x0C,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "E\tI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "*/INSFR/*ENI,ENI,D,05/02/2024,AZIONI",                                      // keyword one byte off
      "+/INSER/*ENI,ENI,D,05/02/2024,AZIONI",
      "*/VERSI/",
      "*/VERSI/*4000",
      "*/VERSI/*4O000",
      "*/CREAT/*,",
      "*/CHECK/*,A,B,C,D,E",                                                       // 6 fields, table 5
      "*/RINOM/*,VECCHIA,",
      "*/INSER/*,ENI,D,05/02/2024,AZIONI",
      "*/INSER/*ENI,ENI,D,31/02/2024,AZIONI",
      "*/INSER/*ENI,ENI,D,05/02/2024,",
      "*/INSER/*ENI,ENI,D,05/02/2024,AZ\x01IONI",
      "*/IMPIA/*ENI,ENI,D,05/02/2024,AZIONI,,X",                                   // 7 fields, table 6
      "*/DELET/*ENI,D,",
      "*/MODFY/*ENI,D,05/02/2024,CLOSEX,12.5",
      "*/MODFY/*ENI,D,05/02/2024,CLOSE,12 5",
      "*/SPLIT/*ENI,D,05/02/2024,2,x",
      "*/SPLIT/*ENI,D,05/02/2024,0,12",
      "*/SPLIT/*ENI,D,05/02/2024,-2,12",
      "*/SPLIT/*ENI,D,05/02/2024,2,-12",
      "*/SPLIT/*ENI,D,5/02/2024,2,12",
      "*/TOGLI/*ENI,",
      "*/TOLGO/*ENI,05/02/2024,06/02/202",
      "*/CNOME/*ENI,ENI SPA,a,b,c,d,e,f,g,h,i,j",                                  // 12 fields, table 11
      "*/CNOME/*ENI, ",
      "*/CTICK/*TIT,",
      "*/CTICK/*,TIM",
      "*/PRUNE/*",
      "*/PRUNE/*A,B,C,D,E",
  };
  for (const std::string riga : righe) {
    SCOPED_TRACE(riga);
    const EsitoRiga e = ClassificaRiga(riga);
    EXPECT_EQ(e.Classe, ClasseRiga::NonValida);
    EXPECT_FALSE(e.Motivo.empty());
    std::string motivo;
    EXPECT_TRUE(RigaNonValida(riga, &motivo));
    EXPECT_EQ(motivo, e.Motivo);
  }
  EXPECT_EQ(ClassificaRiga(buona).Classe, ClasseRiga::Barra);
  EXPECT_EQ(ClassificaRiga(lunga).Classe, ClasseRiga::NonValida);
}

TEST_F(Giudizio, IndiziSulleBarreChePureSiApplicano) {
  ContestoGiudizio contesto([](const std::string& t) { return t == "ENI"; }, 2025);
  const CasoRiga casi[] = {
      {Bar("ENI", "05/02/2024", "14.5", "14.25", "14.75", "14.6"), ClasseRiga::Barra, false, true},  // low above high
      {Bar("ENI", "05/02/2024", "15", "14.75", "14.25", "14.6"), ClasseRiga::Barra, false, true},
      {Bar("ENI", "05/02/2024", "14.5", "14.75", "14.25", "14.8"), ClasseRiga::Barra, false, true},
      {"ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,1.46", ClasseRiga::Barra, false, true},
      {Bar("ENI", "05/02/2026", "14.5", "14.75", "14.25", "14.6"), ClasseRiga::Barra, false, true},
      {Bar("ENI", "05/02/2025", "14.75", "14.75", "14.25", "14.25"), ClasseRiga::Barra},
      {Bar("ENI", "05/02/2024", "0", "14.75", "14.25", "99"), ClasseRiga::Barra},  // not all above 0
      {Bar("EMI", "05/02/2024", "14.5", "14.75", "14.25", "14.6"), ClasseRiga::Barra, true},
      {Bar("eni", "05/02/2024", "14.5", "14.75", "14.25", "14.6"), ClasseRiga::Barra, true},
      {Bar("NUOVA", "05/02/2024", "14.5", "14.25", "14.75", "14.6"), ClasseRiga::Barra, true, true},
      {"*/INSER/*ENI,ENI,D,05/02/2726,AZIONI", ClasseRiga::Comando, false, true},  // a command's year too
      {"*/TOLGO/*ENI,05/02/2024,05/02/2026", ClasseRiga::Comando, false, true},
      {"*/TOLGO/*ENI,05/02/2024,05/02/2025", ClasseRiga::Comando},
  };
  for (const CasoRiga& c : casi) {
    SCOPED_TRACE(c.riga);
    const EsitoRiga e = ClassificaRiga(c.riga, &contesto);
    EXPECT_EQ(e.Classe, c.classe);
    EXPECT_EQ(e.TickerSconosciuto, c.sconosciuto);
    EXPECT_EQ(e.Incoerente, c.incoerente);
    EXPECT_EQ(e.Difettosa(), c.sconosciuto || c.incoerente);
    EXPECT_EQ(e.Motivo.empty(), !e.Difettosa());
    EXPECT_FALSE(RigaNonValida(c.riga));  // evidence only: the apply pass takes the bar
  }
  // A ticker that an INSER, IMPIA or CTICK adds is known from then on, as stored (upper case).
  for (const char* riga : {"*/INSER/*nuova,NUOVA,D,05/02/2024,AZIONI", "*/CTICK/*ENI, ENX ",
                           "*/IMPIA/*IMP,IMPIANTO,D,05/02/2024,AZIONI"}) {
    const EsitoRiga e = ClassificaRiga(riga, &contesto);
    ASSERT_EQ(e.Classe, ClasseRiga::Comando) << riga;
    contesto.AggiungiTicker(e.Ticker);
  }
  for (const char* t : {"NUOVA", "ENX", "IMP"})
    EXPECT_FALSE(ClassificaRiga(Bar(t, "05/02/2024", "1", "2", "0.5", "1"), &contesto).TickerSconosciuto) << t;
  EXPECT_TRUE(ClassificaRiga(Bar("nuova", "05/02/2024", "1", "2", "0.5", "1"), &contesto).TickerSconosciuto);
  // Without a database to ask, no ticker is unknown.
  EXPECT_FALSE(ClassificaRiga(Bar("EMI", "05/02/2024", "1", "2", "0.5", "1")).TickerSconosciuto);
}

// ---- the reader and the judging pass ----

TEST_F(Giudizio, LeggeLeRigheSenzaIlFineFileDos) {
  const std::string a = CodificaRiga(Bar("ENI", "05/02/2024", "1", "2", "0.5", "1"));
  struct Caso {
    std::string byte;
    size_t righe;
  } casi[] = {
      {"", 0},
      {"\x1A", 0},
      {a + "\r\n\x1A", 1},
      {a + "\r\n" + a, 2},          // a last line without CR LF counts
      {a + "\r\n\x1A\r\n", 2},      // a 0x1A line with its CR LF is a line
      {"\x1A\r\n" + a + "\r\n", 2},  // and so is one that is not the last
      {a + "\x1A", 1},              // not after a CR LF: part of the line
      {a + "\r\n\x1A\x1A", 2},
  };
  for (const Caso& c : casi) {
    ScriviTutto(P("f.STT"), c.byte);
    LettoreRighe l(P("f.STT"));
    std::vector<std::string> lette;
    std::string r;
    while (l.Leggi(r)) lette.push_back(r);
    EXPECT_EQ(lette.size(), c.righe) << c.byte;
    if (!lette.empty() && c.righe == 1) {
      EXPECT_EQ(lette[0], c.byte.substr(0, lette[0].size()));
    }
  }
}

TEST_F(Giudizio, FileGenuiniDiFormaInsolitaSiApplicano) {
  const std::string barra = Bar("ENI", "05/02/2024", "14.5", "14.75", "14.25", "14.6");
  struct Caso {
    const char* cosa;
    std::vector<std::string> righe;
    std::string coda;
    bool senzaFine;
    int64_t attese;
  } casi[] = {
      {"last line without CR LF", {"*/CNOME/*ENI,ENI SPA", barra}, "", true, 2},
      {"a final Ctrl-Z", {"*/CNOME/*ENI,ENI SPA", barra}, "\x1A", false, 2},
      {"only an unknown */ command", {"*/NUOVO/*,AZIONI"}, "", false, 1},
      {"only a */ note", {"*/ aggiornamento del 05/02/2024"}, "", false, 1},
      {"only empty lines", {"", "", ""}, "", false, 3},
      {"only a bar of an impossible date", {Bar("ENI", "31/02/2024", "14.5", "14.75", "14.25", "14.6")}, "", false, 1},
      {"a single line", {barra}, "", false, 1},
      {"a single line without CR LF", {barra}, "", true, 1},
      {"an empty file", {}, "", false, 0},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    std::vector<GiudizioFile> g;
    const VerdettoChiave v = Giudica({Scrivi("1.STT", c.righe, c.coda, c.senzaFine)}, Chiave, {"ENI"}, &g);
    EXPECT_EQ(g[0].Righe, c.attese);
    EXPECT_EQ(g[0].NonValide, 0);
    EXPECT_FALSE(v.ChiaveErrata);
    ASSERT_EQ(v.File.size(), 1u);
    EXPECT_EQ(v.File[0].Decisione, DecisioneFile::Applica) << v.File[0].Motivo;
    EXPECT_TRUE(v.RigaLog.empty());
  }
}

TEST_F(Giudizio, ContaLeClassiEGliIndiziConIlNumeroDiRiga) {
  const std::vector<std::string> righe = {
      "*/CREAT/*,AZIONI",
      Bar("NUOVA", "05/02/2024", "1", "2", "0.5", "1"),  // 2: before its INSER: unknown
      "*/INSER/*NUOVA,NUOVA,D,05/02/2024,AZIONI",
      Bar("NUOVA", "06/02/2024", "1", "2", "0.5", "1"),
      "ENI,x,06/02/2024,1,2,0.5,1,1000,0,1",  // 5: 10 fields
      Bar("ENI", "30/02/2024", "1", "2", "0.5", "1"),
      Bar("ENI", "07/02/2024", "1", "0.5", "2", "1"),
      "**fine",
      "*/CHECK/*,AZIONI,B,C,D,E,F",  // 9: 6 fields
  };
  std::vector<GiudizioFile> g;
  const VerdettoChiave v = Giudica({Scrivi("1.STT", righe)}, Chiave, {"ENI"}, &g);
  const GiudizioFile& f = g[0];
  EXPECT_EQ(f.Righe, 9);
  EXPECT_EQ(f.Comandi, 2);
  EXPECT_EQ(f.Barre, 3);
  EXPECT_EQ(f.Ignorabili, 2);
  EXPECT_EQ(f.NonValide, 2);
  EXPECT_EQ(f.TickerSconosciuti, 1);
  EXPECT_EQ(f.Incoerenti, 1);
  EXPECT_EQ(f.DateImpossibili, 1);
  EXPECT_EQ(f.PrimaDifettosa.Numero, 2);
  EXPECT_EQ(f.PrimaNonValida.Numero, 5);
  EXPECT_EQ(f.PrimaNonValida.Testo, righe[4]);
  ASSERT_EQ(f.CampioneNonValide.size(), 2u);
  EXPECT_EQ(f.CampioneNonValide[1].Numero, 9);
  ASSERT_EQ(f.CampioneSconosciute.size(), 1u);
  EXPECT_EQ(f.CampioneSconosciute[0].Numero, 2);
  ASSERT_EQ(f.CampioneDateImpossibili.size(), 1u);
  EXPECT_EQ(f.CampioneDateImpossibili[0].Numero, 6);
  EXPECT_EQ(f.CampioneBuone.size(), 4u);  // the two commands, the known bar, the comment
  // Two damaged lines of nine: applied without them.
  EXPECT_FALSE(v.ChiaveErrata);
  EXPECT_EQ(v.File[0].Decisione, DecisioneFile::ApplicaSaltandoRighe);
  EXPECT_EQ(v.File[0].RigheNonValide, 2);
  EXPECT_NE(v.File[0].Motivo.find("riga 5 ("), std::string::npos) << v.File[0].Motivo;
}

// A file of tens of MB: the samples stay within their bounds, the counts are exact, and the good
// sample reaches the end of the file.
TEST_F(Giudizio, UnFileGrandeSiGiudicaInMemoriaLimitata) {
  std::FILE* f = std::fopen(P("grande.STT").c_str(), "wb");
  ASSERT_TRUE(f);
  const int64_t righe = 400000;
  int64_t nonValide = 0, sconosciute = 0, incoerenti = 0;
  for (int64_t i = 1; i <= righe; ++i) {
    std::string riga;
    const std::string t = "T" + std::to_string(i % 500);
    if (i % 97 == 0) {
      riga = t + ",x,05/02/2024,1,2,0.5,1,1000,0,1";  // 10 fields
      ++nonValide;
    } else if (i % 89 == 0) {
      riga = Bar("U" + std::to_string(i), "05/02/2024", "10.25", "11.5", "9.75", "10.5");
      ++sconosciute;
    } else if (i % 83 == 0) {
      riga = Bar(t, "05/02/2024", "10.25", "9.75", "11.5", "10.5");
      ++incoerenti;
    } else {
      riga = Bar(t, "05/02/2024", "10.25", "11.5", "9.75", "10.5") + ",campo extra di riempimento";
    }
    const std::string b = CodificaRiga(riga) + "\r\n";
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  }
  std::fclose(f);
  std::vector<GiudizioFile> g;
  const VerdettoChiave v = Giudica({P("grande.STT")}, Chiave, {}, &g);
  const GiudizioFile& x = g[0];
  EXPECT_EQ(x.Righe, righe);
  EXPECT_EQ(x.NonValide, nonValide);
  EXPECT_EQ(x.Incoerenti, incoerenti);
  EXPECT_EQ(x.TickerSconosciuti, righe - nonValide);  // an empty database knows no ticker
  EXPECT_EQ(x.CampioneNonValide.size(), MassimoCampioneDifettose);
  EXPECT_EQ(x.CampioneSconosciute.size(), MassimoCampioneDifettose);
  EXPECT_LE(x.CampioneIncoerenti.size(), MassimoCampioneDifettose);
  EXPECT_TRUE(x.CampioneBuone.empty());
  // With the tickers known, the good sample is full and spread over the whole file.
  std::set<std::string> database;
  for (int i = 0; i < 500; ++i) database.insert("T" + std::to_string(i));
  const VerdettoChiave w = Giudica({P("grande.STT")}, Chiave, database, &g);
  EXPECT_EQ(g[0].TickerSconosciuti, sconosciute);
  EXPECT_EQ(g[0].CampioneSconosciute.size(), MassimoCampioneDifettose);
  ASSERT_EQ(g[0].CampioneBuone.size(), MassimoCampioneBuone);
  int64_t ultimoQuarto = 0;
  for (const RigaCampione& r : g[0].CampioneBuone) ultimoQuarto += r.Numero > righe * 3 / 4;
  EXPECT_GT(ultimoQuarto, 100);
  // Thousands of damaged lines of one kind, not a typo: held in doubt.
  EXPECT_FALSE(w.ChiaveErrata);
  EXPECT_EQ(w.File[0].Decisione, DecisioneFile::Trattieni);
  EXPECT_EQ(v.File[0].Decisione, DecisioneFile::Trattieni);
}

// ---- the verdict ----

TEST_F(Giudizio, ConLaChiaveGiustaSiApplicaTutto) {
  std::vector<std::string> percorsi;
  for (int g = 0; g < 6; ++g) percorsi.push_back(Scrivi("2024020" + std::to_string(5 + g) + "A.STT", RigheGiorno(g)));
  std::vector<GiudizioFile> giudizi;
  const VerdettoChiave v = Giudica(percorsi, Chiave, {}, &giudizi);
  EXPECT_FALSE(v.ChiaveErrata);
  EXPECT_EQ(v.RigaDifettosa.Numero, 0) << v.RigaDifettosa.Motivo;
  for (const EsitoFile& f : v.File) EXPECT_EQ(f.Decisione, DecisioneFile::Applica) << f.Percorso << f.Motivo;
  for (const GiudizioFile& g : giudizi) EXPECT_EQ(g.Righe, g.Comandi + g.Barre) << g.Percorso;
  // The daily file alone, on the database the first days left.
  const VerdettoChiave d = Giudica({percorsi[5]}, Chiave, TickerDopoIlPrimoGiorno());
  EXPECT_FALSE(d.ChiaveErrata);
  EXPECT_EQ(d.RigaDifettosa.Numero, 0) << d.RigaDifettosa.Motivo;
}

// For every letter of the key, a wrong letter (the next one, a keyboard neighbour, the upper-case
// one) and for every two neighbouring letters swapped: judged with that key, files enciphered with
// the right one are found mistyped, at the letter(s) changed, with the right letter; so for a run
// from an empty database (six days with every command) and for one daily file on a database.
TEST_F(Giudizio, UnaLetteraSbagliataInQualunquePosizioneSiTrova) {
  std::vector<std::string> corsa;
  for (int g = 0; g < 6; ++g) corsa.push_back(Scrivi("2024020" + std::to_string(5 + g) + "A.STT", RigheGiorno(g)));
  struct Scenario {
    const char* cosa;
    std::vector<std::string> file;
    std::set<std::string> database;
  } scenari[] = {{"six days from an empty database", corsa, {}},
                 {"one daily file", {corsa[5]}, TickerDopoIlPrimoGiorno()}};
  for (const Scenario& s : scenari) {
    SCOPED_TRACE(s.cosa);
    for (size_t k = 0; k < Chiave.size(); ++k) {
      const char giusta = Chiave[k];
      for (char sbagliata : {Successiva(giusta), Vicina(giusta), static_cast<char>(giusta - 'a' + 'A')}) {
        SCOPED_TRACE("letter " + std::to_string(k) + " '" + std::string(1, sbagliata) + "' for '" + giusta + "'");
        const VerdettoChiave v = Giudica(s.file, ConLettera(Chiave, k, sbagliata), s.database);
        ASSERT_TRUE(v.ChiaveErrata);
        ASSERT_EQ(v.Correzioni.size(), 1u) << v.RigaLog;
        EXPECT_EQ(v.Correzioni[0].Colonna, static_cast<int>(k));
        EXPECT_EQ(v.Correzioni[0].Lettera, giusta);
        EXPECT_NE(v.RigaLog.find("ChiaveCodifica"), std::string::npos);
        EXPECT_NE(v.RigaLog.find("lettera " + std::to_string(k + 1) + " "), std::string::npos) << v.RigaLog;
        for (const EsitoFile& f : v.File) EXPECT_EQ(f.Decisione, DecisioneFile::Trattieni);
      }
    }
    for (size_t k = 0; k + 1 < Chiave.size(); ++k) {
      SCOPED_TRACE("letters " + std::to_string(k) + " and " + std::to_string(k + 1) + " swapped");
      std::string scambiata = Chiave;
      std::swap(scambiata[k], scambiata[k + 1]);
      const VerdettoChiave v = Giudica(s.file, scambiata, s.database);
      ASSERT_TRUE(v.ChiaveErrata);
      const std::set<int> colonne = Colonne(v);
      EXPECT_TRUE(colonne.count(static_cast<int>(k)) || colonne.count(static_cast<int>(k + 1)));
      for (const CorrezioneChiave& c : v.Correzioni) {
        EXPECT_TRUE(c.Colonna == static_cast<int>(k) || c.Colonna == static_cast<int>(k + 1)) << c.Colonna;
        EXPECT_EQ(c.Lettera, Chiave[static_cast<size_t>(c.Colonna)]);
      }
      for (const EsitoFile& f : v.File) EXPECT_EQ(f.Decisione, DecisioneFile::Trattieni);
    }
  }
}

// The sample module of the local data service, whose bars all have one shape: from an empty
// database, every wrong letter (the next one, a neighbour, the upper-case one) and every swap is
// found, except at a letter that no line is long enough to reach, which changes nothing and lets
// every file be applied.
TEST_F(Giudizio, UnaLetteraSbagliataSiTrovaAncheSulModuloDiProva) {
  std::vector<std::string> corsa;
  size_t lunghezza = 0;
  for (int g = 0; g < 3; ++g) {
    const std::vector<std::string> righe = RigheDemo(g, 120);
    for (const std::string& r : righe) lunghezza = std::max(lunghezza, r.size());
    corsa.push_back(Scrivi("2024020" + std::to_string(5 + g) + "A.STT", righe));
  }
  ASSERT_LT(lunghezza, Chiave.size());  // the last letters of the key reach no line
  auto verifica = [&](const std::string& chiave, size_t prima) {
    const VerdettoChiave v = Giudica(corsa, chiave, {});
    EXPECT_EQ(v.ChiaveErrata, prima < lunghezza) << v.RigaLog;
    for (const EsitoFile& f : v.File)
      EXPECT_EQ(f.Decisione, prima < lunghezza ? DecisioneFile::Trattieni : DecisioneFile::Applica) << f.Motivo;
  };
  for (size_t k = 0; k < Chiave.size(); ++k)
    for (char sbagliata : {Successiva(Chiave[k]), Vicina(Chiave[k]), static_cast<char>(Chiave[k] - 'a' + 'A')}) {
      SCOPED_TRACE("letter " + std::to_string(k) + " '" + std::string(1, sbagliata) + "'");
      verifica(ConLettera(Chiave, k, sbagliata), k);
    }
  for (size_t k = 0; k + 1 < Chiave.size(); ++k) {
    SCOPED_TRACE("letters " + std::to_string(k) + " and " + std::to_string(k + 1) + " swapped");
    std::string scambiata = Chiave;
    std::swap(scambiata[k], scambiata[k + 1]);
    verifica(scambiata, k);
  }
}

// The key is one value: a typo that only one file of the run shows holds every file, also one
// whose own lines are too short to reach the letter.
TEST_F(Giudizio, UnErroreMostratoDaUnFileTrattieneTuttaLaCorsa) {
  const std::string corti = Scrivi("1.STT", {"*/CHECK/*,AZIONI", Bar("G", "05/02/2024", "1", "2", "0.5", "1")});
  const std::string lunghi = Scrivi("2.STT", RigheGiorno(5));
  const std::string chiave = ConLettera(Chiave, 44, 'Q');
  const VerdettoChiave solo = Giudica({corti}, chiave, TickerDopoIlPrimoGiorno());
  EXPECT_FALSE(solo.ChiaveErrata);
  EXPECT_EQ(solo.File[0].Decisione, DecisioneFile::Applica);
  const VerdettoChiave v = Giudica({corti, lunghi}, chiave, TickerDopoIlPrimoGiorno());
  ASSERT_TRUE(v.ChiaveErrata);
  EXPECT_EQ(v.File[0].Decisione, DecisioneFile::Trattieni);
  EXPECT_EQ(v.File[1].Decisione, DecisioneFile::Trattieni);
  EXPECT_EQ(v.FileDifettoso, lunghi);
  EXPECT_NE(v.RigaLog.find(lunghi + ", riga " + std::to_string(v.RigaDifettosa.Numero) + " ("), std::string::npos)
      << v.RigaLog;
  EXPECT_NE(v.File[0].Motivo.find("ChiaveCodifica errata"), std::string::npos);
}

// Damaged lines in an otherwise good file are skipped, not taken for a typo; a wholly different
// key holds the file; beyond max(3, lines / 1000) damaged lines the file is held in doubt.
TEST_F(Giudizio, RigheDanneggiateEChiaveDiversa) {
  std::vector<std::string> giorno = RigheGiorno(5);
  auto conRiga = [&](const std::string& riga) {
    std::vector<std::string> r = giorno;
    r.insert(r.begin() + 10, riga);
    return r;
  };
  struct Caso {
    const char* cosa;
    std::vector<std::string> righe;
    std::string chiave;
    DecisioneFile decisione;
  } casi[] = {
      {"a CNOME with a field more than its table", conRiga("*/CNOME/*ENI,ENI SPA,a,b,c,d,e,f,g,h,i,j"), Chiave,
       DecisioneFile::ApplicaSaltandoRighe},
      {"a SPLIT with the factor 2,x", conRiga("*/SPLIT/*UCG,D," + Giorno(1) + ",2,x,"), Chiave,
       DecisioneFile::ApplicaSaltandoRighe},
      {"a bar with 10 fields", conRiga("ENI,x,10/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6"), Chiave,
       DecisioneFile::ApplicaSaltandoRighe},
      {"a bar with 16 fields", conRiga("ENI,x,10/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6,1,2,3,4,5"), Chiave,
       DecisioneFile::ApplicaSaltandoRighe},
      {"a date 1/13/2024", conRiga("ENI,x,1/13/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6"), Chiave,
       DecisioneFile::ApplicaSaltandoRighe},
      {"a wholly different key", giorno, "mnbvcxzlkjhgfdsapoiuytrewqmnbvcxzlkjhgfdsapoiuyt", DecisioneFile::Trattieni},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    const VerdettoChiave v = Giudica({Scrivi("1.STT", c.righe)}, c.chiave, TickerDopoIlPrimoGiorno());
    EXPECT_FALSE(v.ChiaveErrata) << v.RigaLog;
    EXPECT_EQ(v.File[0].Decisione, c.decisione) << v.File[0].Motivo;
    if (c.decisione == DecisioneFile::ApplicaSaltandoRighe) {
      EXPECT_EQ(v.File[0].RigheNonValide, 1);
      EXPECT_NE(v.File[0].Motivo.find("riga 11 ("), std::string::npos) << v.File[0].Motivo;
      EXPECT_TRUE(RigaNonValida(c.righe[10]));
    } else {
      EXPECT_NE(v.File[0].Motivo.find("ChiaveCodifica errata o file gravemente danneggiato"), std::string::npos);
    }
  }
  // The bound: three damaged lines pass in a small file, four do not; a file of 5000 lines takes five.
  const std::vector<std::string> danni = {"ENI,x,10/02/2024,14.5", "*/CNOME/*ENI,A,B,C,D,E,F,G,H,I,J,K",
                                          "ENI,x,10/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6,1,2,3,4,5",
                                          "*/SPLIT/*UCG,D,1/2/2024,2,1,", "ENI,x,10/02/2024,14.5,14.75"};
  struct Soglia {
    size_t danneggiate;
    size_t copie;  // copies of the daily file
    DecisioneFile decisione;
  } soglie[] = {{3, 1, DecisioneFile::ApplicaSaltandoRighe}, {4, 1, DecisioneFile::Trattieni},
                {5, 120, DecisioneFile::ApplicaSaltandoRighe}};
  for (const Soglia& s : soglie) {
    std::vector<std::string> righe;
    for (size_t i = 0; i < s.copie; ++i) righe.insert(righe.end(), giorno.begin(), giorno.end());
    for (size_t i = 0; i < s.danneggiate; ++i) righe.insert(righe.begin() + 5 + 7 * i, danni[i]);
    const VerdettoChiave v = Giudica({Scrivi("1.STT", righe)}, Chiave, TickerDopoIlPrimoGiorno());
    EXPECT_EQ(v.File[0].Decisione, s.decisione) << s.danneggiate << " in " << righe.size();
  }
}

// On bars all of one shape a digit turned into a comma makes a broken last field one of the
// ignored ones: two damaged last fields are not mended that way, the file is applied without them.
TEST_F(Giudizio, SpostareICampiNonSanaLeRighe) {
  std::vector<std::string> righe = RigheDemo(1, 300);
  righe[150] = "T151,x," + Giorno(1) + ",252,253,251,252,1000,0,252,25?";
  righe[250] = "T251,x," + Giorno(1) + ",352,353,351,352,1000,0,352,3=2";
  std::set<std::string> database;
  for (int n = 1; n <= 300; ++n) database.insert("T" + std::to_string(n));
  const VerdettoChiave v = Giudica({Scrivi("1.STT", righe)}, Chiave, database);
  EXPECT_FALSE(v.ChiaveErrata) << v.RigaLog;
  EXPECT_EQ(v.File[0].Decisione, DecisioneFile::ApplicaSaltandoRighe);
  EXPECT_EQ(v.File[0].RigheNonValide, 2);
}

// A damaged line is one line: whatever byte of a line is damaged, and also when the next line is
// damaged alike at the same column, the file is not taken for one of a mistyped key; it is
// applied, without the damaged lines when they are invalid. So too on a database that lacks some
// tickers of the file and with bars of odd values.
TEST_F(Giudizio, LeRigheDanneggiateNonSembranoUnaChiaveSbagliata) {
  std::vector<std::string> giorno = RigheGiorno(5);
  giorno.push_back(Bar("ENI", Giorno(5), "14.5", "14.25", "14.75", "14.6"));  // low above high
  giorno.push_back(Bar("ISP", Giorno(5), "3.5", "3.6", "3.4", "3.7"));
  std::set<std::string> database = TickerDopoIlPrimoGiorno();
  for (const char* t : {"G", "BRK.B", "TENARIS", "FTSEMIB8"}) database.erase(t);
  int provati = 0;
  for (bool due : {false, true}) {
    for (size_t i : {4u, 20u, 36u}) {
      for (size_t c = 0; c < giorno[i].size(); ++c) {
        for (unsigned char d : {1, 3, 0x10, 0x20}) {
          SCOPED_TRACE("line " + std::to_string(i + 1) + " column " + std::to_string(c) + " XOR " +
                       std::to_string(d) + (due ? ", and the next line" : ""));
          std::vector<std::string> righe = giorno;
          righe[i][c] = static_cast<char>(righe[i][c] ^ d);
          if (due && c < righe[i + 1].size()) righe[i + 1][c] = static_cast<char>(righe[i + 1][c] ^ d);
          try {
            Scrivi("1.STT", righe);
          } catch (const Errore&) {
            continue;  // enciphered, the damaged line would hold CR LF
          }
          ++provati;
          const int64_t nonValide = RigaNonValida(righe[i]) + (due && RigaNonValida(righe[i + 1]));
          const VerdettoChiave v = Giudica({P("1.STT")}, Chiave, database);
          ASSERT_FALSE(v.ChiaveErrata) << righe[i] << "\n" << v.RigaLog;
          EXPECT_EQ(v.File[0].RigheNonValide, nonValide);
          EXPECT_EQ(v.File[0].Decisione, nonValide ? DecisioneFile::ApplicaSaltandoRighe : DecisioneFile::Applica)
              << v.File[0].Motivo;
        }
      }
    }
  }
  EXPECT_GT(provati, 800);
}

}  // namespace
