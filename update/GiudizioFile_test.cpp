// Tests of the judgement of text update files: the line classifier (what the apply pass applies,
// what it passes over as damaged), the judging pass, what files prove of the key, and the verdict
// over a run's files, swept over every letter of the key.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "services/FileIni.h"
#include "services/mErrori.h"
#include "tests/support/Mercati.h"
#include "tests/support/Spazzata.h"
#include "tests/support/Supporto.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/GiudizioFile.h"

namespace {

const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";  // 49 letters

ProvaChiave Provata(const std::string& chiave = Chiave) {
  ProvaChiave p(chiave);
  p.ProvaTutta();
  return p;
}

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
  // tickers and the folders given, with the key's stored proof (none by default).
  VerdettoChiave Giudica(const std::vector<std::string>& percorsi, const std::string& chiave,
                         const std::set<std::string>& database, const ProvaChiave& prova = ProvaChiave(),
                         std::vector<GiudizioFile>* giudizi = nullptr,
                         const std::set<std::string>& cartelle = {"AZIONI", "ESTERO", "DERIVATI"}) {
    Stato().ChiaveCodifica = chiave;
    auto contesto = std::make_shared<ContestoGiudizio>([database](const std::string& t) { return database.count(t) > 0; },
                                                       [cartelle](const std::string& c) { return cartelle.count(c) > 0; });
    std::vector<GiudizioFile> g;
    for (const std::string& p : percorsi) g.push_back(GiudicaFileTesto(p, contesto));
    Stato().ChiaveCodifica = Chiave;
    VerdettoChiave v = GiudicaChiave(g, prova.Chiave().empty() ? ProvaChiave(chiave) : prova);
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

std::string Bar(const std::string& ticker, const std::string& data, const std::string& o, const std::string& h,
                const std::string& l, const std::string& c) {
  return ticker + ",x," + data + "," + o + "," + h + "," + l + "," + c + ",1000,0," + c + "," + c;
}

// ---- the classifier ----

struct CasoRiga {
  std::string riga;
  ClasseRiga classe;
  bool anomala = false, dataImpossibile = false;
};

// Every shape the readers of the apply pass give a meaning to is sound: applied as they read it.
// Those the service does not write itself are anomalous, which is no damage.
TEST_F(Giudizio, LeFormeCheILettoriLeggonoSonoSane) {
  const ClasseRiga I = ClasseRiga::Ignorabile, C = ClasseRiga::Comando, B = ClasseRiga::Barra;
  const CasoRiga casi[] = {
      {"", I},
      {"**commento del servizio", I},
      {"*/", I},
      {"*/ nota del servizio", I},
      {"*/NUOVO/*,AZIONI,altro", I},
      {"*/versi/*40000", I},                      // a keyword counts only in upper case
      {"*/CNOTE/*ENI,nota", I, true},             // one byte off CNOME: an unknown command all the same
      {"*/INSEX/*ENI,X,D,05/02/2024,AZIONI", I, true},
      {Bar("ENI", "31/02/2024", "1", "2", "0.5", "1.5"), I, false, true},
      {Bar("ENI", "31/06/2025", "114", "115", "113", "114"), I, false, true},
      {Bar("ENI", "29/02/2024", "1", "2", "0.5", "1.5"), B},
      {Bar(" ENI  ", "05/02/2024", "1", "2", "0.5", "1.5"), B},
      {Bar("BRK.B", "05/02/2024", " 412.5 ", "413", "411.25", "412"), B},
      {Bar("ES", "05/02/2024", ".5", "1.", "0.25", "0.75"), B},
      {Bar("SPREAD", "05/02/2024", "-3.5", "-1", "-4.25", "-2"), B},
      {Bar("Z", "05/02/2024", "", "", "", "7"), B},   // empty fields read 0
      {Bar("Z", "05/02/2024", "5", "5", "5", "5"), B},
      {Bar("Z", "01/01/1900", "5", "5", "5", "5"), B},
      {Bar("Z", "05/02/2031", "5", "5", "5", "5"), B},  // a late year is a value
      {Bar("Z", "05/02/2024", "14.5", "14.25", "14.75", "99"), B},  // so are values outside the range
      {Bar("SOCIET\xC0", "05/02/2024", "5", "6", "4", "5"), B},
      {Bar("M&A-1.X", "05/02/2024", "0.0003", "0.0004", "0.0003", "0.0003"), B},
      {Bar("Z", "05/02/2024", "5", "6", "4", "5") + ",12,13,testo libero,", B},  // 15 fields
      {"Z,x,05/02/2024,5,6,4,5,8 411,0,5,5", B, true},      // blanks inside a number are skipped
      {"Z,x,05/02/2024,1 0.5,11,10,10.5,100,0,10.5,10.5", B, true},
      {"Z,x,05/02/2024,+5,6,4,5,100,0,5,5", B, true},
      {"Z,x,05-02-2024,5,6,4,5,100,0,5,5", B, true},        // a date is read by position
      {"Z,x,05.02.2024,5,6,4,5,100,0,5,5", B, true},
      {"Z,\x0C,05/02/2024,5,6,4,5,100,0,5,5", B, true},     // field 2 is never read
      {"Z,x,05/02/2024,5,6,4,5,100,0,5,5,1,\x01", B, true},  // nor are fields 12 to 15
      {"Z,x,5/2/2024,5,6,4,5,100,0,5,5", I, true, true},    // read by position: no calendar day
      {"Z,x,,5,6,4,5,100,0,5,5", I, true, true},
      {"*/VERSI/*40000", C},
      {"*/VERSI/*100000,altro", C},
      {"*/VERSI/*4000", C, true},
      {"*/CREAT/*,AZIONI", C},
      {"*/CREAT/*,", C, true},                              // names no folder: does nothing
      {"*/CHECK/*,AZIONI\\SUB", C},
      {"*/RINOM/*,VECCHIA,NUOVA", C},
      {"*/INSER/*ENI,ENI,D,05/02/2024,AZIONI", C},
      {"*/INSER/*ENI\tENI\tD\t05/02/2024\tAZIONI\tALTRA", C},  // TAB separates fields too
      {"*/INSER/*ENI,,D,05/02/2024,AZIONI,", C},
      {"*/INSER/*SOC,SOCIET\xC0 \xC8 COS\xCC,D,05/02/2024,AZIONI", C},
      {"*/INSER/*SOC,SOCIET\x01,D,05/02/2024,AZIONI", C},    // a control byte in a name is a value
      {"*/INSER/*ENI,ENI,D,31/02/2024,AZIONI", C},            // as an impossible date is
      {"*/IMPIA/*ENI,ENI,D,05/02/2024,AZIONI", C},
      {"*/DELET/*ENI,D,AZIONI", C},
      {"*/DELET/*,D,AZIONI", C, true},
      {"*/MODFY/*ENI,D,05/02/2024,CLOSE,12.5", C},
      {"*/MODFY/*ENI,D,05/02/2024,OPENINT,0", C},
      {"*/MODFY/*ENI,D,05/02/2024,CLOSE,12 500", C, true},
      {"*/MODFY/*ENI,D,05/02/2024,CLOSEX,12.5", C, true},   // an unknown field keyword changes nothing
      {"*/SPLIT/*ENI,D,05/02/2024,0.5,12.3456,", C},
      {"*/SPLIT/*ENI,D,05/02/2024,2,0,EX", C},
      {"*/SPLIT/*ENI,D,5/02/2024,2,12", C, true},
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
    EXPECT_EQ(e.Anomala, c.anomala) << e.Motivo;
    EXPECT_EQ(e.DataImpossibile, c.dataImpossibile);
    EXPECT_EQ(e.Motivo.empty(), !c.anomala && !c.dataImpossibile) << e.Motivo;
    EXPECT_FALSE(RigaNonValida(c.riga));
  }
}

// A line that is no command, bar or note is damaged: a field holding what no genuine value holds,
// a wrong field count, a command the readers refuse or one that would wipe what it names. A
// command with more fields than its table, or that ends before a field it cannot do without, is
// refused for its field count.
TEST_F(Giudizio, LeRigheDanneggiateNonSiApplicano) {
  const std::string buona = Bar("ENI", "05/02/2024", "14.5", "14.75", "14.25", "14.6");
  const std::string lunga = buona + "," + std::string(LunghezzaMassimaRiga, '1');
  const char* righe[] = {
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6",                        // 10 fields
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6,1,2,3,4,5",         // 16 fields
      ",x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",                      // no ticker
      "  ,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",
      "E\tI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",                   // a control byte
      "ENI,x,05/02/2O24,14.5,14.75,14.25,14.6,1000,0,14.6,14.6",                   // a letter in a date
      "ENI,x,05/02/2024,14-5,14.75,14.25,14.6,1000,0,14.6,14.6",                   // a sign inside
      "ENI,x,05/02/2024,14.5,14.7.5,14.25,14.6,1000,0,14.6,14.6",                  // two points
      "ENI,x,05/02/2024,14.5,14.75,--1,14.6,1000,0,14.6,14.6",
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,10O0,0,14.6,14.6",                   // a letter
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6,14.6x",
      "ENI,x,05/02/2024,14.5,14.75,14.25,14.6,1000,0\x01,14.6,14.6",
      "*/CHECK/*,A,B,C,D,E",                                                       // 6 fields, table 5
      "*/IMPIA/*ENI,ENI,D,05/02/2024,AZIONI,,X",                                   // 7 fields, table 6
      "*/CNOME/*ENI,ENI SPA,a,b,c,d,e,f,g,h,i,j",                                  // 12 fields, table 11
      "*/PRUNE/*A,B,C,D,E",
      "*/CNOME/*ENI",                                                              // no new name
      "*/CTICK/*TIT",                                                              // no new ticker
      "*/SPLIT/*ENI,D,05/02/2024",                                                 // no factor
      "*/INSER/*,ENI,D,05/02/2024,AZIONI",                                         // adds no ticker
      "*/IMPIA/* ,ENI,D,05/02/2024,AZIONI",
      "*/CTICK/*TIT,",                                                             // empties a ticker
      "*/CNOME/*ENI, ",                                                            // empties a name
      "*/INSER/*ENI,ENI,D,05/02/2024,AZ\x01IONI",
      "*/TOGLI/*ENI,05/0x/2024",
      "*/MODFY/*ENI,D,05/02/2024,CLOSE,12.5.1",
      "*/MODFY/*ENI,D,05/02/2024,CLOSE,1-2",
      "*/SPLIT/*ENI,D,05/02/2024,2,x",
      "*/SPLIT/*ENI,D,05/02/2024,0,12",                                            // wipes the history
      "*/SPLIT/*ENI,D,05/02/2024,,12",
      "*/SPLIT/*ENI,D,05/02/2024,-2,12",
      "*/SPLIT/*ENI,D,05/02/2024,2,-12",
  };
  const std::set<std::string> campiRifiutati = {
      "*/CHECK/*,A,B,C,D,E", "*/IMPIA/*ENI,ENI,D,05/02/2024,AZIONI,,X", "*/CNOME/*ENI,ENI SPA,a,b,c,d,e,f,g,h,i,j",
      "*/PRUNE/*A,B,C,D,E", "*/CNOME/*ENI", "*/CTICK/*TIT", "*/SPLIT/*ENI,D,05/02/2024"};
  for (const std::string riga : righe) {
    SCOPED_TRACE(riga);
    const EsitoRiga e = ClassificaRiga(riga);
    EXPECT_EQ(e.Classe, ClasseRiga::NonValida);
    EXPECT_EQ(e.CampiRifiutati, campiRifiutati.count(riga) > 0) << e.Motivo;
    EXPECT_FALSE(e.Motivo.empty());
    std::string motivo;
    EXPECT_TRUE(RigaNonValida(riga, &motivo));
    EXPECT_EQ(motivo, e.Motivo);
  }
  EXPECT_EQ(ClassificaRiga(buona).Classe, ClasseRiga::Barra);
  EXPECT_EQ(ClassificaRiga(lunga).Classe, ClasseRiga::NonValida);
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
    const VerdettoChiave v = Giudica({Scrivi("1.STT", c.righe, c.coda, c.senzaFine)}, Chiave, {"ENI"}, ProvaChiave(), &g);
    EXPECT_EQ(g[0].Righe, c.attese);
    EXPECT_EQ(g[0].NonValide, 0);
    EXPECT_FALSE(v.Trattieni);
    ASSERT_EQ(v.File.size(), 1u);
    EXPECT_EQ(v.File[0].Decisione, DecisioneFile::Applica) << v.File[0].Motivo;
    EXPECT_TRUE(v.RigaLog.empty());
  }
}

TEST_F(Giudizio, ContaLeClassiConIlNumeroDiRiga) {
  const std::vector<std::string> righe = {
      "*/CREAT/*,AZIONI",
      Bar("NUOVA", "05/02/2024", "1", "2", "0.5", "1"),  // 2: before its INSER: unknown
      "*/INSER/*NUOVA,NUOVA,D,05/02/2024,AZIONI",
      Bar("NUOVA", "06/02/2024", "1", "2", "0.5", "1"),
      "ENI,x,06/02/2024,1,2,0.5,1,1000,0,1",  // 5: 10 fields
      Bar("ENI", "30/02/2024", "1", "2", "0.5", "1"),
      "ENI,x,07/02/2024,1,2,0.5,1,8 411,0,1,1",  // 7: anomalous
      "**fine",
      "*/CHECK/*,AZIONI,B,C,D,E,F",  // 9: 6 fields
      "*/INSER/*ALTRA,ALTRA,D,05/02/2024,NESSUNA",  // 10: a folder nobody has
  };
  std::vector<GiudizioFile> g;
  const VerdettoChiave v = Giudica({Scrivi("1.STT", righe)}, Chiave, {"ENI"}, Provata(), &g, {});
  const GiudizioFile& f = g[0];
  EXPECT_EQ(f.Righe, 10);
  EXPECT_EQ(f.Comandi, 3);
  EXPECT_EQ(f.Barre, 3);
  EXPECT_EQ(f.Ignorabili, 2);
  EXPECT_EQ(f.NonValide, 2);
  EXPECT_EQ(f.Anomale, 1);
  EXPECT_EQ(f.TickerSconosciuti, 1);
  EXPECT_EQ(f.ComandiSconosciuti, 1);
  // The CHECK of too many fields is damaged, but refused by the readers whatever the key: it
  // reaches no letter as damage does, and is kept with the anomalous lines.
  EXPECT_EQ(f.Rifiutate, 1);
  EXPECT_EQ(f.PortataNonValide, righe[4].size());
  EXPECT_EQ(f.PrimaNonValida.Numero, 5);
  EXPECT_EQ(f.PrimaNonValida.Testo, righe[4]);
  EXPECT_EQ(f.PrimaDanneggiata.Numero, 5);
  ASSERT_EQ(f.CampioneNonValide.size(), 1u);
  ASSERT_EQ(f.CampioneDeboli.size(), 4u);
  EXPECT_EQ(f.CampioneDeboli[0].Numero, 2);
  EXPECT_EQ(f.CampioneDeboli[1].Numero, 7);
  EXPECT_EQ(f.CampioneDeboli[2].Numero, 9);
  EXPECT_EQ(f.CampioneDeboli[3].Numero, 10);
  EXPECT_EQ(f.CampioneBuone.size(), 5u);  // the CREAT, the INSER, the bar after it, the impossible date, the comment
  // The key proven: two damaged lines of ten are passed over.
  EXPECT_FALSE(v.Trattieni);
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
  int64_t nonValide = 0, sconosciute = 0;
  for (int64_t i = 1; i <= righe; ++i) {
    std::string riga;
    const std::string t = "T" + std::to_string(i % 500);
    if (i % 97 == 0) {
      riga = t + ",x,05/02/2024,1,2,0.5,1,1000,0,1";  // 10 fields
      ++nonValide;
    } else if (i % 89 == 0) {
      riga = Bar("U" + std::to_string(i), "05/02/2024", "10.25", "11.5", "9.75", "10.5");
      ++sconosciute;
    } else {
      riga = Bar(t, "05/02/2024", "10.25", "11.5", "9.75", "10.5") + ",campo extra di riempimento";
    }
    const std::string b = CodificaRiga(riga) + "\r\n";
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  }
  std::fclose(f);
  std::vector<GiudizioFile> g;
  Giudica({P("grande.STT")}, Chiave, {}, ProvaChiave(), &g);
  const GiudizioFile& x = g[0];
  EXPECT_EQ(x.Righe, righe);
  EXPECT_EQ(x.NonValide, nonValide);
  EXPECT_EQ(x.TickerSconosciuti, righe - nonValide);  // an empty database knows no ticker
  EXPECT_EQ(x.CampioneNonValide.size(), MassimoCampioneDifettose);
  EXPECT_EQ(x.CampioneDeboli.size(), 2 * MassimoCampioneDifettose);
  EXPECT_TRUE(x.CampioneBuone.empty());
  // With the tickers known, the good sample is full and spread over the whole file.
  std::set<std::string> database;
  for (int i = 0; i < 500; ++i) database.insert("T" + std::to_string(i));
  const VerdettoChiave w = Giudica({P("grande.STT")}, Chiave, database, ProvaChiave(), &g);
  EXPECT_EQ(g[0].TickerSconosciuti, sconosciute);
  ASSERT_EQ(g[0].CampioneBuone.size(), MassimoCampioneBuone);
  int64_t ultimoQuarto = 0;
  for (const RigaCampione& r : g[0].CampioneBuone) ultimoQuarto += r.Numero > righe * 3 / 4;
  EXPECT_GT(ultimoQuarto, 100);
  // Thousands of damaged lines, and the key not proven at the letters they reach: held.
  EXPECT_TRUE(w.Trattieni);
  // Proven, the file is applied without them: they are fewer than half.
  const VerdettoChiave p = Giudica({P("grande.STT")}, Chiave, database, Provata(), &g);
  EXPECT_FALSE(p.Trattieni);
  EXPECT_EQ(p.File[0].Decisione, DecisioneFile::ApplicaSaltandoRighe);
  EXPECT_EQ(p.File[0].RigheNonValide, nonValide);
}

// ---- what files prove of the key ----

TEST_F(Giudizio, LaProvaSiConservaComeImprontaELettere) {
  ProvaChiave p(Chiave);
  EXPECT_FALSE(p.TuttaProvata());
  EXPECT_EQ(p.NonProvate().size(), Chiave.size());
  for (size_t k : {0, 1, 2, 3, 48})
    for (size_t s = 0; s < ProvaChiave::Sostituti().size(); ++s) p.Mostra(k, s);
  p.Mostra(4, 0);  // a letter partly shown is not proven
  EXPECT_TRUE(p.Provata(3));
  EXPECT_FALSE(p.Provata(4));
  EXPECT_TRUE(p.ProvataFino(4) && !p.ProvataFino(5));
  const std::string valore = p.Valore();
  EXPECT_EQ(valore, ImprontaChiave(Chiave) + ":100000000000f");
  EXPECT_EQ(valore.find(Chiave), std::string::npos);
  EXPECT_EQ(ImprontaChiave(Chiave).size(), 64u);
  EXPECT_NE(ImprontaChiave(Chiave), ImprontaChiave(Chiave.substr(1) + "q"));
  const ProvaChiave letta = ProvaChiave::DaValore(Chiave, valore);
  EXPECT_EQ(letta.NonProvate(), p.NonProvate());
  // Another key, or a value that is not one, proves nothing.
  std::string altra = Chiave;
  altra[5] = 'x';
  for (const std::string& v : {valore, std::string(""), std::string("abc"), ImprontaChiave(altra) + ":zz"})
    EXPECT_EQ(ProvaChiave::DaValore(altra, v).NonProvate().size(), Chiave.size()) << v;
  // Kept in the settings: only what adds to what is there, never the key.
  Stato().ChiaveCodifica = Chiave;
  RegistraProvaChiave(p);
  ProvaChiave q(Chiave);
  for (size_t s = 0; s < ProvaChiave::Sostituti().size(); ++s) q.Mostra(10, s);
  RegistraProvaChiave(q);
  const ProvaChiave memorizzata = LeggiProvaChiave();
  EXPECT_TRUE(memorizzata.Provata(3) && memorizzata.Provata(10) && memorizzata.Provata(48));
  EXPECT_EQ(memorizzata.NonProvate().size(), Chiave.size() - 6);
  EXPECT_EQ(LeggiTutto(P("Programma.ini")).find(Chiave), std::string::npos);
  // A changed key reads nothing of the old one's proof.
  Stato().ChiaveCodifica = altra;
  EXPECT_EQ(LeggiProvaChiave().NonProvate().size(), Chiave.size());
}

// A letter is proven where some line of a whole file would be spoilt by every substitute: a
// line proves only the letters it reaches, a column where every line holds digits that a
// substitute keeps digits is never proven, and neither is one where a substitute turns the lines
// into other sound lines.
TEST_F(Giudizio, UnFileProvaLeLettereCheLeSueRigheMostrano) {
  std::vector<GiudizioFile> g;
  // One short line: nothing beyond its length.
  Giudica({Scrivi("1.STT", {"*/CHECK/*,AZIONI"})}, Chiave, {}, ProvaChiave(), &g);
  ProvaChiave p(Chiave);
  MostraSostituti(g[0], p);
  for (size_t k = 16; k < Chiave.size(); ++k) EXPECT_FALSE(p.Provata(k)) << k;
  EXPECT_TRUE(p.Provata(0));  // "*": any other byte makes a bar of two fields of it
  // "/" of the keyword: a "*" there makes a comment of the command, a line as well formed, which
  // a key with that letter would have given: the letter is not proven.
  EXPECT_FALSE(p.Provata(1));
  // Comments under the key: a "/" there makes commands of them, the INSER naming a folder the run
  // does not know, but the CREAT so made would add it: that shows nothing either.
  Giudica({Scrivi("1b.STT", {"**CREAT/*,AZIONI", "**INSER/*T1,TITOLO 1,D,05/02/2024,AZIONI"})}, Chiave, {},
          ProvaChiave(), &g, {});
  ProvaChiave commenti(Chiave);
  MostraSostituti(g[0], commenti);
  EXPECT_TRUE(commenti.Provata(0));
  EXPECT_FALSE(commenti.Provata(1));
  // The six days of a varied market prove every letter.
  std::vector<std::string> corsa;
  for (int d = 0; d < 6; ++d) corsa.push_back(Scrivi("2024020" + std::to_string(5 + d) + "A.STT", RigheGiorno(d)));
  const VerdettoChiave v = Giudica(corsa, Chiave, {});
  EXPECT_TRUE(v.Prova.TuttaProvata()) << v.Prova.Valore();
  // The sample module's bars all of one shape leave unproven the columns that hold digits in
  // every line, and those no line reaches.
  std::vector<std::string> demo;
  for (int d = 0; d < 3; ++d) demo.push_back(Scrivi("2024020" + std::to_string(5 + d) + "A.STT", RigheDemo(d, 120)));
  const VerdettoChiave w = Giudica(demo, Chiave, {});
  EXPECT_FALSE(w.Prova.TuttaProvata());
  EXPECT_FALSE(w.Prova.Provata(Chiave.size() - 1));
  EXPECT_TRUE(w.Prova.Provata(0));
}

// ---- the verdict ----

TEST_F(Giudizio, ConLaChiaveGiustaSiApplicaTutto) {
  std::vector<std::string> percorsi;
  for (int g = 0; g < 6; ++g) percorsi.push_back(Scrivi("2024020" + std::to_string(5 + g) + "A.STT", RigheGiorno(g)));
  for (const ProvaChiave& prova : {ProvaChiave(Chiave), Provata()}) {
    std::vector<GiudizioFile> giudizi;
    const VerdettoChiave v = Giudica(percorsi, Chiave, {}, prova, &giudizi, {});
    EXPECT_FALSE(v.Trattieni);
    EXPECT_EQ(v.RigaDifettosa.Numero, 0) << v.RigaDifettosa.Motivo;
    for (const EsitoFile& f : v.File) EXPECT_EQ(f.Decisione, DecisioneFile::Applica) << f.Percorso << f.Motivo;
    for (const GiudizioFile& g : giudizi) EXPECT_EQ(g.Righe, g.Comandi + g.Barre) << g.Percorso;
    // The daily file alone, on the database the first days left.
    const VerdettoChiave d = Giudica({percorsi[5]}, Chiave, TickerDopoIlPrimoGiorno(), prova);
    EXPECT_FALSE(d.Trattieni);
    EXPECT_EQ(d.File[0].Decisione, DecisioneFile::Applica);
  }
}

// Odd values are values: with the key not proven they hold nothing, however they fall. So for
// the cases of genuine data that looked like typos: bars of impossible dates, settlements outside
// the range in a few days of three futures, closes a cent above the high in a module of one shape,
// a first file whose reference closes lie above the day's high, late years, control bytes in names.
TEST_F(Giudizio, IValoriInsolitiNonTrattengonoNulla) {
  auto giorno = [](int g) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/06/2025", 2 + g);
    return std::string(b);
  };
  struct Caso {
    const char* cosa;
    std::vector<std::vector<std::string>> file;
  };
  std::vector<Caso> casi;
  for (int posto = 0; posto < 20; ++posto) {
    std::vector<std::string> r = {"*/CREAT/*,AZIONI"};
    for (int n = 1; n <= 50; ++n) r.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + giorno(0) + ",AZIONI");
    for (int n = 1; n <= 50; ++n) {
      const std::string data = n == 3 + posto || n == 30 + posto % 20 ? "31/06/2025" : giorno(0);
      r.push_back("T" + std::to_string(n) + ",x," + data + ",114,115,113,114,1000,0,114,114");
    }
    casi.push_back({"two bars of 31/06", {r}});
  }
  {
    std::vector<std::vector<std::string>> f;
    for (int g = 0; g < 5; ++g) {
      std::vector<std::string> r;
      if (g == 0) {
        r.push_back("*/CREAT/*,DERIVATI");
        for (const char* t : {"FIB", "FDAX", "FESX"}) r.push_back(std::string("*/INSER/*") + t + ",FUT " + t + ",D," + giorno(0) + ",DERIVATI");
      }
      int n = 0;
      for (const char* t : {"FIB", "FDAX", "FESX"}) {
        const int c = 33000 + 100 * n++ + 10 * g;
        const bool fuori = (g == 1 && n == 2) || (g == 3 && n == 1);
        r.push_back(std::string(t) + ",x," + giorno(g) + "," + std::to_string(c) + "," + std::to_string(c + 50) + "," +
                    std::to_string(c - 50) + "," + std::to_string(c) + ",1500,22000," +
                    std::to_string(fuori ? c + 75 : c) + "," + std::to_string(c));
      }
      f.push_back(r);
    }
    casi.push_back({"settlements outside the range", f});
  }
  for (int posto = 0; posto < 40; posto += 7) {
    std::vector<std::string> r = {"*/CREAT/*,ISIN"};
    for (int n = 0; n < 300; ++n) {
      char t[16];
      std::snprintf(t, sizeof t, "IT%010d", 1000000 + n);
      r.push_back(std::string("*/INSER/*") + t + ",TITOLO,D," + giorno(0) + ",ISIN");
    }
    for (int n = 0; n < 300; ++n) {
      char t[16];
      std::snprintf(t, sizeof t, "IT%010d", 1000000 + n);
      const bool sopra = n == posto || n == posto + 150;
      r.push_back(std::string(t) + ",x," + giorno(0) + ",10.15,10.25,10.05," + (sopra ? "10.26" : "10.20") +
                  ",12345,0,10.20,10.20");
    }
    casi.push_back({"closes a cent above the high", {r}});
  }
  {
    std::vector<std::string> r = {"*/CREAT/*,NUOVI"};
    for (int n = 0; n < 200; ++n) r.push_back("*/INSER/*N" + std::to_string(n) + ",NUOVO,D," + giorno(0) + ",NUOVI");
    for (int n = 0; n < 200; ++n) {
      const int c = 200 + n;
      r.push_back("N" + std::to_string(n) + ",x," + giorno(0) + "," + std::to_string(c) + "," + std::to_string(c + 2) + "," +
                  std::to_string(c - 2) + "," + std::to_string(c) + ",900,0," + std::to_string(c + 3) + "," +
                  std::to_string(c + 4));
    }
    casi.push_back({"reference closes above the high", {r}});
  }
  casi.push_back({"late years and control bytes in names",
                  {{"*/CREAT/*,AZIONI", "*/INSER/*A1,NOME\x01" "A,D," + giorno(0) + ",AZIONI",
                    "*/INSER/*A2,NOME\x02" "B,D," + giorno(0) + ",AZIONI", "A1,x,02/06/2031,1,2,0.5,1,100,0,1,1",
                    "A2,x,02/06/2032,1,2,0.5,1,100,0,1,1", "*/CNOME/*A1,NUOVO\x1F" "NOME"}}});
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    std::vector<std::string> percorsi;
    for (size_t i = 0; i < c.file.size(); ++i) percorsi.push_back(Scrivi(std::to_string(i) + ".STT", c.file[i]));
    const VerdettoChiave v = Giudica(percorsi, Chiave, {}, ProvaChiave(), nullptr, {});
    EXPECT_FALSE(v.Trattieni) << v.RigaLog;
    for (const EsitoFile& f : v.File) EXPECT_EQ(f.Decisione, DecisioneFile::Applica) << f.Motivo;
  }
}

// For every letter of the key, a wrong letter (the next one, a keyboard neighbour, the upper-case
// one) and for every two neighbouring letters swapped: judged with that key, files enciphered with
// the right one are held, and the search names the letter(s) changed, with the right letter; so
// for a run from an empty database (six days with every command) and for one daily file on a
// database.
TEST_F(Giudizio, UnaLetteraSbagliataInQualunquePosizioneSiTrova) {
  std::vector<std::string> corsa;
  for (int g = 0; g < 6; ++g) corsa.push_back(Scrivi("2024020" + std::to_string(5 + g) + "A.STT", RigheGiorno(g)));
  struct Scenario {
    const char* cosa;
    std::vector<std::string> file;
    std::set<std::string> database, cartelle;
  } scenari[] = {{"six days from an empty database", corsa, {}, {}},
                 {"one daily file", {corsa[5]}, TickerDopoIlPrimoGiorno(), {"AZIONI", "ESTERO", "DERIVATI"}}};
  for (const Scenario& s : scenari) {
    SCOPED_TRACE(s.cosa);
    for (size_t k = 0; k < Chiave.size(); ++k) {
      const char giusta = Chiave[k];
      for (char sbagliata : {Successiva(giusta), Vicina(giusta), static_cast<char>(giusta - 'a' + 'A')}) {
        SCOPED_TRACE("letter " + std::to_string(k) + " '" + std::string(1, sbagliata) + "' for '" + giusta + "'");
        const VerdettoChiave v = Giudica(s.file, ConLettera(Chiave, k, sbagliata), s.database, ProvaChiave(), nullptr, s.cartelle);
        ASSERT_TRUE(v.Trattieni);
        ASSERT_TRUE(v.ChiaveErrata) << v.RigaLog;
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
      const VerdettoChiave v = Giudica(s.file, scambiata, s.database, ProvaChiave(), nullptr, s.cartelle);
      ASSERT_TRUE(v.Trattieni);
      const std::set<int> colonne = Colonne(v);
      EXPECT_TRUE(colonne.count(static_cast<int>(k)) || colonne.count(static_cast<int>(k + 1))) << v.RigaLog;
      for (const CorrezioneChiave& c : v.Correzioni) {
        EXPECT_TRUE(c.Colonna == static_cast<int>(k) || c.Colonna == static_cast<int>(k + 1)) << c.Colonna;
        EXPECT_EQ(c.Lettera, Chiave[static_cast<size_t>(c.Colonna)]);
      }
    }
  }
}

// On markets of one line shape (10 securities of 4-letter tickers; the sample module), from an
// empty database, every letter mistyped: where the verdict names letters, it names the typo's (alone,
// or with the others whose correction reads the lines as well: the lines cannot tell them apart),
// and it calls letters swapped only for two neighbours swapped, of which it names one or both.
// Every letter with the substitutes of the sample (the next letter, the upper-case one, a digit,
// and one that moves with the sweeps' offset; every other letter and digit in a whole sweep).
TEST_F(Giudizio, LaLetteraNominataEQuellaSbagliataSuMercatiDiUnaForma) {
  const bool intera = SpazzataIntera();
  SCOPED_TRACE(DescriviCampione());
  const std::pair<std::string, Mercato> mercati[] = {{"10 securities of 4-letter tickers", MercatoUniforme(1)},
                                                     {"the sample module", MercatoDimostrativo(300, 5)}};
  const std::string& tutti = ProvaChiave::Sostituti();
  for (const auto& [cosa, m] : mercati) {
    SCOPED_TRACE(cosa);
    std::vector<std::string> file;
    for (size_t g = 0; g < m.giorni.size(); ++g) file.push_back(Scrivi(m.NomeFile(g), m.giorni[g]));
    int nominate = 0;
    auto giudica = [&](const std::string& chiave, const std::set<int>& typo) {
      const VerdettoChiave v = Giudica(file, chiave, {}, ProvaChiave(), nullptr, {});
      if (!v.ChiaveErrata) return;
      ++nominate;
      std::set<int> nomi;
      for (const CorrezioneChiave& c : v.Correzioni) {
        nomi.insert(c.Colonna);
        nomi.insert(c.Alternative.begin(), c.Alternative.end());
      }
      const bool scambio = typo.size() == 2;
      bool trovata = false;
      for (int k : typo) trovata = trovata || nomi.count(k);
      EXPECT_TRUE(trovata) << v.RigaLog;
      if (!scambio) {
        EXPECT_EQ(v.RigaLog.find("scambiate"), std::string::npos) << v.RigaLog;
      }
    };
    for (size_t k = 0; k < Chiave.size(); ++k) {
      std::vector<char> sostituti = {Successiva(Chiave[k]), static_cast<char>(Chiave[k] - 'a' + 'A'),
                                     static_cast<char>('0' + k % 10), tutti[(ScartoSpazzata() + k) % tutti.size()]};
      if (intera) sostituti.assign(tutti.begin(), tutti.end());
      for (char s : sostituti) {
        if (s == Chiave[k]) continue;
        SCOPED_TRACE("letter " + std::to_string(k + 1) + " '" + std::string(1, s) + "'");
        giudica(ConLettera(Chiave, k, s), {static_cast<int>(k)});
      }
      if (k + 1 < Chiave.size() && Chiave[k] != Chiave[k + 1]) {
        SCOPED_TRACE("letters " + std::to_string(k + 1) + " and " + std::to_string(k + 2) + " swapped");
        std::string scambiata = Chiave;
        std::swap(scambiata[k], scambiata[k + 1]);
        giudica(scambiata, {static_cast<int>(k), static_cast<int>(k + 1)});
      }
    }
    RecordProperty(cosa, std::to_string(nominate) + " typos named");
    EXPECT_GT(nominate, 49);
  }
}

// The key is one value: a typo that only one file of the run shows holds every file, also one
// whose own lines are too short to reach the letter.
TEST_F(Giudizio, UnErroreMostratoDaUnFileTrattieneTuttaLaCorsa) {
  const std::string corti = Scrivi("1.STT", {"*/CHECK/*,AZIONI", Bar("G", "05/02/2024", "1", "2", "0.5", "1")});
  const std::string lunghi = Scrivi("2.STT", RigheGiorno(5));
  const std::string chiave = ConLettera(Chiave, 44, 'Q');
  const VerdettoChiave solo = Giudica({corti}, chiave, TickerDopoIlPrimoGiorno());
  EXPECT_FALSE(solo.Trattieni);
  EXPECT_EQ(solo.File[0].Decisione, DecisioneFile::Applica);
  const VerdettoChiave v = Giudica({corti, lunghi}, chiave, TickerDopoIlPrimoGiorno());
  ASSERT_TRUE(v.Trattieni);
  EXPECT_EQ(v.File[0].Decisione, DecisioneFile::Trattieni);
  EXPECT_EQ(v.File[1].Decisione, DecisioneFile::Trattieni);
  EXPECT_EQ(v.FileDifettoso, lunghi);
  EXPECT_NE(v.RigaLog.find(lunghi + ", riga " + std::to_string(v.RigaDifettosa.Numero) + " ("), std::string::npos)
      << v.RigaLog;
  EXPECT_NE(v.File[0].Motivo.find("ChiaveCodifica"), std::string::npos);
}

// Damaged lines: with the key proven they are passed over, however many, and a file more than
// half damaged is set aside; with the key not proven at the letters they reach they hold every
// file, saying so without naming a letter where no correction mends two lines; so does a wholly
// different key.
TEST_F(Giudizio, RigheDanneggiateConLaChiaveProvataONo) {
  std::vector<std::string> giorno = RigheGiorno(5);
  auto conRighe = [&](const std::vector<std::string>& danni) {
    std::vector<std::string> r = giorno;
    for (size_t i = 0; i < danni.size(); ++i) r.insert(r.begin() + 10 + 2 * i, danni[i]);
    return r;
  };
  const std::string cnome = "*/CNOME/*ENI,ENI SPA,a,b,c,d,e,f,g,h,i,j";
  const std::string dieci = "ENI,x,10/02/2024,14.5,14.75,14.25,14.6,1000,0,14.6";
  struct Caso {
    const char* cosa;
    std::vector<std::string> righe;
    std::string chiave;
    bool provata;
    DecisioneFile decisione;
    int64_t nonValide;
  } casi[] = {
      {"a CNOME with a field more than its table", conRighe({cnome}), Chiave, true, DecisioneFile::ApplicaSaltandoRighe, 1},
      {"a bar with 10 fields", conRighe({dieci}), Chiave, true, DecisioneFile::ApplicaSaltandoRighe, 1},
      {"twenty damaged lines", conRighe(std::vector<std::string>(20, dieci)), Chiave, true,
       DecisioneFile::ApplicaSaltandoRighe, 20},
      // A command refused for its field count is passed over whatever the key's proof.
      {"a CNOME, the key not proven", conRighe({cnome}), Chiave, false, DecisioneFile::ApplicaSaltandoRighe, 1},
      {"a CNOME without its new name, the key not proven", conRighe({"*/CNOME/*ENI"}), Chiave, false,
       DecisioneFile::ApplicaSaltandoRighe, 1},
      {"a bar with 10 fields, the key not proven", conRighe({dieci}), Chiave, false, DecisioneFile::Trattieni, 1},
      {"a wholly different key", giorno, "mnbvcxzlkjhgfdsapoiuytrewqmnbvcxzlkjhgfdsapoiuyt", false, DecisioneFile::Trattieni, 0},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cosa);
    const VerdettoChiave v = Giudica({Scrivi("1.STT", c.righe)}, c.chiave, TickerDopoIlPrimoGiorno(),
                                     c.provata ? Provata(c.chiave) : ProvaChiave());
    EXPECT_EQ(v.File[0].Decisione, c.decisione) << v.File[0].Motivo;
    if (c.nonValide) {
      EXPECT_EQ(v.File[0].RigheNonValide, c.nonValide);
    }
    if (c.decisione == DecisioneFile::ApplicaSaltandoRighe) {
      EXPECT_FALSE(v.Trattieni);
      EXPECT_NE(v.File[0].Motivo.find("riga 11 ("), std::string::npos) << v.File[0].Motivo;
    } else {
      EXPECT_TRUE(v.Trattieni);
      EXPECT_NE(v.RigaLog.find("ChiaveCodifica"), std::string::npos);
    }
  }
  const VerdettoChiave una = Giudica({Scrivi("1.STT", conRighe({dieci}))}, Chiave, TickerDopoIlPrimoGiorno());
  EXPECT_FALSE(una.ChiaveErrata) << una.RigaLog;
  EXPECT_NE(una.RigaLog.find("non ancora confermata"), std::string::npos) << una.RigaLog;
  // More than half of the lines damaged: set aside, the key proven.
  std::vector<std::string> rovinato = {giorno[0], giorno[1]};
  for (int i = 0; i < 3; ++i) rovinato.push_back(dieci);
  const VerdettoChiave v = Giudica({Scrivi("1.STT", rovinato)}, Chiave, TickerDopoIlPrimoGiorno(), Provata());
  EXPECT_FALSE(v.Trattieni);
  EXPECT_EQ(v.File[0].Decisione, DecisioneFile::MettiDaParte) << v.File[0].Motivo;
  rovinato.push_back(giorno[2]);
  EXPECT_EQ(Giudica({Scrivi("1.STT", rovinato)}, Chiave, TickerDopoIlPrimoGiorno(), Provata()).File[0].Decisione,
            DecisioneFile::ApplicaSaltandoRighe);
}

// With the key proven, whatever byte of a line is damaged, and also when the next line is damaged
// alike at the same column, the key is never judged mistyped: the file is applied, without the
// damaged lines. So too on a database that lacks some tickers of the file and with bars of odd
// values.
TEST_F(Giudizio, ConLaChiaveProvataNessunDannoLaFaDubitare) {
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
          const VerdettoChiave v = Giudica({P("1.STT")}, Chiave, database, Provata());
          ASSERT_FALSE(v.Trattieni) << righe[i] << "\n" << v.RigaLog;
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
