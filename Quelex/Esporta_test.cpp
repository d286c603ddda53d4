// The export engine: whole exports of a small database (every record layout, nested folders)
// against golden files for several option sets; the number, date and name formats as tables;
// the bar ranges; the checks and their messages; appending, repeated rows, names that are no
// file names, short data files, failures and the end of a run.
#include "Quelex/Esporta.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

#include "Quelex/EOD_Master.h"
#include "Quelex/Temporanei.h"
#include "platform/Codifica.h"
#include "services/Stato.h"
#include "tests/support/CartellaDatabase.h"
#include "tests/support/Spazzata.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace Quelex;

namespace {

// Records what a run shows.
class MessaggiRegistrati : public IMessaggiEsportazione {
 public:
  void Errore(const std::string& testo) override { mostrati.push_back("Errore: " + testo); }
  void Messaggio(const std::string& titolo, const std::string& testo) override {
    mostrati.push_back(titolo + ": " + testo);
    if (duranteMessaggio) duranteMessaggio();
  }
  void Stato(const std::string& testo) override {
    stato = testo;
    if (duranteStato) duranteStato();
  }
  std::vector<std::string> mostrati;
  std::string stato = "(iniziale)";
  std::function<void()> duranteStato;
  std::function<void()> duranteMessaggio;
};

const year_month_day kOggi = year{2004} / January / 31;

const char* kDatabase = R"(
cartella A
titolo ENI nome="ENI SPA"
barra 20150102 10 11 9 10.5 1000 5
barra 20150105 10.5 12 10 11.25 2000 6
barra 20150106 11.25 11.5 10.75 11.0001 3000 7
barra 20150107 11 11.5 10.5 1234.5678 12345678 0
titolo OLD24 nome="Vecchio 24" lung=24
barra 19991229 1 2 0.5 0 10
barra 19991230 1 2 0.5 1.5 10
barra 19991231 1.5 2.5 1 2 20
titolo OLD20 nome="Vecchio 20" lung=20
barra 20000103 1 2 0.5 1.25 100
titolo INTRA per=I lung=32
barra 20150102 0930 1 2 0.5 1.5 100 7
cartella A/B
titolo MI.XYZ nome="XYZ: A/B*"
barra 20150105 0.00005 123456789 0.1 -0.00001 250 0
)";

const std::vector<RigaLista> kRighe = {
    {"ENI", "ENI SPA", "A"},       {"OLD24", "Vecchio 24", "A"}, {"INTRA", "Intraday", "A"},
    {"OLD20", "Vecchio 20", "A"},  {"MI.XYZ", "XYZ: A/B*", "A\\B"}, {"ENI", "ENI altrove", "Z"},
};

class Esportare : public CartellaDatabase {
 protected:
  void SetUp() override {
    CartellaDatabase::SetUp();
    Stato().NomeLog = "Quelex.log";
    uscita_ = P("out");
    fs::create_directories(uscita_);
  }
  void Carica(const std::string& descrizione) {
    CreaFixtureMS(radice_, descrizione);
    AlberoCartelle albero;
    ProgressoScansione progresso;
    ASSERT_TRUE(LeggiTuttiMasters(radice_, albero, progresso));
  }
  EsitoEsportazione Esegui(const ExportOptions& o, const std::vector<RigaLista>& righe, bool automatica = true) {
    return motore.Esporta(o, righe, automatica);
  }
  // A single-file export into out/uno.csv: its bytes.
  std::string Singolo(ExportOptions o, const std::vector<RigaLista>& righe) {
    o.OSingolo = true, o.OMulti = false, o.TOutput = uscita_ + "/uno.csv";
    fs::remove(o.TOutput);
    Esegui(o, righe);
    return LeggiTutto(o.TOutput);
  }
  // Every file below out/, by relative name.
  std::map<std::string, std::string> FileUscita() const {
    std::map<std::string, std::string> f;
    for (auto& e : fs::recursive_directory_iterator(uscita_))
      if (e.is_regular_file()) f[fs::relative(e.path(), uscita_).string()] = LeggiTutto(e.path().string());
    return f;
  }
  std::string QuelexLog() const { return DaWindows1252(LeggiTutto(P("Quelex.log"))); }

  MessaggiRegistrati messaggi;
  Esportazione motore{messaggi, [] { return kOggi; }};
  std::string uscita_;
};

// ---- golden exports ----

struct CasoGolden {
  const char* nome;  // folder of the expected files in Quelex/esportazioni_attese
  void (*imposta)(ExportOptions& o, const std::string& uscita);
};

const CasoGolden kGolden[] = {
    {"predefinito",
     [](ExportOptions& o, const std::string& u) {
       o.OCosaEx = 2;
       o.TOutput = u + "/tutto.csv";
     }},
    {"singolo_completo",
     [](ExportOptions& o, const std::string& u) {
       o.CSimbolo = o.COi = o.CDescrizione = true;
       o.CFIntestazioni = o.CFQualificatore = true;
       o.TFQualificatore = "'";
       o.OCampi = 1, o.ODecimali = 1, o.DecimaliAbilitati = true;
       o.CFData = 0, o.OCosaEx = 2, o.CFTaglia = true;
       o.TOutput = u + "/esporta[_aaaammgg].txt";
     }},
    {"multi_ultime",
     [](ExportOptions& o, const std::string& u) {
       o.OSingolo = false, o.OMulti = true;
       o.OCampi = 2, o.DecimaliAbilitati = true, o.CFData = 6;
       o.OCosaEx = 1, o.TPBarre = "2", o.CFIntestazioni = true;
       o.TCOutput = u, o.TEstensione = ".txt";
     }},
    {"multi_periodo",
     [](ExportOptions& o, const std::string& u) {
       o.OSingolo = false, o.OMulti = true, o.OTicker = false, o.ODescri = true;
       o.OCampi = 3, o.TCampiAltro = "||", o.DecimaliAbilitati = true, o.CFData = 7;
       o.CSimbolo = o.CDescrizione = o.CFQualificatore = true;
       o.OCosaEx = 0, o.TPDa = "05/01/2015", o.TPA = "06/01/2015";
       o.TCOutput = u + "/";
     }},
};

TEST_F(Esportare, GoldenDiOgniInsiemeDiOpzioni) {
  Carica(kDatabase);
  std::map<std::string, std::string> prima;
  for (auto& e : fs::recursive_directory_iterator(radice_)) prima[e.path().string()] = LeggiTutto(e.path().string());
  const bool rigenera = std::getenv("QUELEX_RIGENERA_ATTESI") != nullptr;
  for (const CasoGolden& c : kGolden) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(uscita_);
    fs::create_directories(uscita_);
    ExportOptions o;
    c.imposta(o, uscita_);
    messaggi.mostrati.clear();
    EXPECT_EQ(Esegui(o, kRighe, false), EsitoEsportazione::Completata);
    // The intraday entry and the folder that is not there are not exported.
    EXPECT_EQ(messaggi.mostrati, std::vector<std::string>{
                                     "Messaggio: Esportazione incompleta: 4 titoli esportati, 2 non esportati (elencati in Quelex.log)"});
    EXPECT_EQ(motore.TitoliNonTrovati(), 2);
    EXPECT_EQ(motore.RigheNonEsportate(), 2u);
    const fs::path attesi = fs::path(CARTELLA_SORGENTI) / "Quelex/esportazioni_attese" / c.nome;
    if (rigenera) {
      fs::remove_all(attesi);
      fs::create_directories(attesi);
      for (const auto& [nome, byte] : FileUscita()) ScriviTutto((attesi / nome).string(), byte);
    }
    std::map<std::string, std::string> golden;
    for (auto& e : fs::directory_iterator(attesi)) golden[e.path().filename().string()] = LeggiTutto(e.path().string());
    EXPECT_EQ(FileUscita(), golden);
  }
  // Nothing of the database changed: the old layouts were converted in memory only.
  std::map<std::string, std::string> dopo;
  for (auto& e : fs::recursive_directory_iterator(radice_)) dopo[e.path().string()] = LeggiTutto(e.path().string());
  EXPECT_EQ(dopo, prima);
  // The run's log: the count, one line per row, and the rows that were not found, each with why.
  std::string log = QuelexLog();
  EXPECT_NE(log.find("6 elementi da esportare\r\nA - 1 [ENI] ENI SPA\r\nA - 2 [OLD24] Vecchio 24\r\n"
                     "A - 3 [INTRA] Intraday\r\nTitolo non trovato\r\nA - 4 [OLD20] Vecchio 20\r\n"
                     "A\\B - 5 [MI.XYZ] XYZ: A/B*\r\nZ - 6 [ENI] ENI altrove\r\nTitolo non trovato\r\n"
                     "Non esportato: A - 3 [INTRA] Intraday: il titolo INTRA di A non è giornaliero: è intraday, e "
                     "si esportano solo i titoli giornalieri\r\n"
                     "Non esportato: Z - 6 [ENI] ENI altrove: titolo non trovato: la cartella Z non è nel database\r\n"
                     "Esportazione incompleta: 4 titoli esportati, 2 non esportati (elencati in Quelex.log)\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(messaggi.stato, "");
}

// ---- formats ----

TEST(Formati, FormattaNumero) {
  struct Caso {
    float valore;
    const char* punto;
  } casi[] = {
      {1.5f, "1.5"},          {1027.4993f, "1027.4993"}, {30123.87f, "30123.87"},   {1234566.5f, "1234566.5"},
      {12345678.0f, "12345678"}, {16777217.0f, "16777216"}, {9999.99902f, "9999.999"},
      {0.0f, "0"},            {-0.0f, "0"},             {-0.00004f, "0"},           {-0.00001f, "0"},
      {0.00004f, "0"},        {0.00004999f, "0"},       {1e-30f, "0"},              {0.00005f, "0.0001"},
      {-0.00005f, "-0.0001"}, {250.0f, "250"},          {12.5f, "12.5"},            {-12.5f, "-12.5"},
      {0.1f, "0.1"},          {11.0001f, "11.0001"},    {99.99f, "99.99"},          {99999.99f, "99999.99"},
      // Every float from 2^24 up is whole: written as that whole number, every digit, as the bar
      // list shows it (the shortest text that reads back, 2147483600 for 2147483648, would name
      // another number). Below 2^24, and down to 2^23, every float is whole and its own shortest
      // text; below 2^23 the halves begin.
      {16777215.0f, "16777215"}, {16777216.0f, "16777216"}, {16777218.0f, "16777218"}, {16777220.0f, "16777220"},
      {33554436.0f, "33554436"}, {123456789.0f, "123456792"}, {123456792.0f, "123456792"}, {123456800.0f, "123456800"},
      {2147483520.0f, "2147483520"}, {2147483648.0f, "2147483648"}, {2147483904.0f, "2147483904"},
      {4294967040.0f, "4294967040"}, {4294967296.0f, "4294967296"}, {4294967808.0f, "4294967808"},
      {-16777218.0f, "-16777218"}, {-2147483648.0f, "-2147483648"}, {-4294967296.0f, "-4294967296"},
      {8388607.5f, "8388607.5"}, {-8388607.5f, "-8388607.5"}, {8388608.0f, "8388608"}, {4194303.75f, "4194303.8"},
      {1e10f, "10000000000"}, {1e15f, "999999986991104"}, {1099511627776.0f, "1099511627776"},
      {18446742974197923840.0f, "18446742974197923840"}, {18446744073709551616.0f, "18446744073709551616"},
      {3.4e38f, "339999995214436424907732413799364296704"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
      // Rounded on the shortest text, half away from zero: 0.12345 is stored as 0.123450004 and
      // 0.00015 as 0.000149999996, 1.00005 as 1.00004995.
      {0.12345f, "0.1235"},   {0.00015f, "0.0002"},     {1.00005f, "1.0001"},       {0.99999994f, "1"},
      {-9.99995f, "-10"},     {16777215.0f, "16777215"}, {-7.0f, "-7"},             {0.0001f, "0.0001"},
      // Two texts as close, the even one taken; the fewest decimals where floats are far apart.
      {1048576.25f, "1048576.2"}, {1048576.75f, "1048576.8"}, {100000.0078125f, "100000.01"}, {1023.99994f, "1023.9999"},
  };
  for (const Caso& c : casi) {
    EXPECT_EQ(FormattaNumero(c.valore, '.'), c.punto) << c.valore;
    std::string virgola = c.punto;
    for (char& ch : virgola)
      if (ch == '.') ch = ',';
    EXPECT_EQ(FormattaNumero(c.valore, ','), virgola) << c.valore;
  }
}

// The same rule worked out with the C library: the fewest significant digits that strtof reads
// back as the same float, then rounded to four decimals digit by digit.
// Every float from 2^24 up is whole, and is written as that whole number: the C library prints
// it exactly.
std::string NumeroDiRiferimento(float v) {
  if (v == 0 || !std::isfinite(v)) return "0";
  const float a = std::fabs(v);
  char b[64];
  if (a >= 16777216.0f) {
    std::snprintf(b, sizeof b, "%.0f", static_cast<double>(v));
    return b;
  }
  for (int cifre = 1; cifre <= 9; ++cifre) {
    std::snprintf(b, sizeof b, "%.*e", cifre - 1, static_cast<double>(a));
    if (std::strtof(b, nullptr) == a) break;
  }
  std::string t(b);
  const size_t e = t.find('e');
  std::string cifre = t.substr(0, 1) + (e > 1 ? t.substr(2, e - 2) : "");
  int interi = std::atoi(t.c_str() + e + 1) + 1;
  if (interi <= 0) {
    cifre.insert(0, static_cast<size_t>(1 - interi), '0');
    interi = 1;
  }
  if (static_cast<int>(cifre.size()) < interi) cifre.resize(static_cast<size_t>(interi), '0');
  // Keeps the digits before position k, rounding half away from zero on the digit at k.
  const int k = interi + 4;
  if (k < static_cast<int>(cifre.size())) {
    bool su = cifre[static_cast<size_t>(k)] >= '5';
    cifre.resize(static_cast<size_t>(k));
    for (int i = k - 1; su && i >= 0; --i) {
      if (cifre[static_cast<size_t>(i)] == '9') {
        cifre[static_cast<size_t>(i)] = '0';
      } else {
        ++cifre[static_cast<size_t>(i)];
        su = false;
      }
    }
    if (su) {
      cifre.insert(cifre.begin(), '1');
      ++interi;
    }
  }
  std::string intera = cifre.substr(0, static_cast<size_t>(interi));
  std::string frazione = cifre.substr(static_cast<size_t>(interi));
  intera.erase(0, std::min(intera.find_first_not_of('0'), intera.size()));
  while (!frazione.empty() && frazione.back() == '0') frazione.pop_back();
  if (intera.empty() && frazione.empty()) return "0";
  return std::string(v < 0 ? "-" : "") + (intera.empty() ? "0" : intera) + (frazione.empty() ? "" : "." + frazione);
}

TEST(Formati, FormattaNumeroComeLaLibreriaC) {
  std::mt19937 caso(7);
  std::uniform_int_distribution<uint32_t> bit;
  std::uniform_int_distribution<int> millesimi(0, 100000000);
  for (int i = 0; i < 200000; ++i) {
    float v = i % 2 ? std::bit_cast<float>(bit(caso)) : millesimi(caso) / (i % 4 ? 1000.0f : 7.0f);
    if (i % 8 == 2) v = -v;
    if (!std::isfinite(v)) continue;
    ASSERT_EQ(FormattaNumero(v, '.'), NumeroDiRiferimento(v)) << std::hexfloat << v;
  }
  // Floats around the four-decimal boundary.
  for (uint32_t b = std::bit_cast<uint32_t>(0.00003f); b < std::bit_cast<uint32_t>(0.00013f); b += 97)
    ASSERT_EQ(FormattaNumero(std::bit_cast<float>(b), '.'), NumeroDiRiferimento(std::bit_cast<float>(b))) << b;
  // Every float around 1024, where the gap between floats passes 0.0001, around 2^20, where two
  // texts of one decimal can be as close, and around 2^24, where whole values stop being their
  // own shortest text.
  for (auto [da, a] : {std::pair{1023.0f, 1025.0f}, {1048000.0f, 1049000.0f}, {16777000.0f, 16787216.0f}})
    for (uint32_t b = std::bit_cast<uint32_t>(da); b < std::bit_cast<uint32_t>(a); ++b)
      ASSERT_EQ(FormattaNumero(std::bit_cast<float>(b), '.'), NumeroDiRiferimento(std::bit_cast<float>(b))) << b;
}

// Every float from 2^24 up is whole, and each is written as that whole number, of either sign,
// whatever the decimal separator: every float from 2^24 to 2^32 (every volume that a 32-bit count
// holds), and in each binade above it up to the largest float its first and last 200 floats and
// a stride through the rest. Of those below 2^32, a sample that moves with the commit
// besides the ends; all of them with QRVA_SPAZZATA=intera.
TEST(Formati, OgniValoreDa2Alla24SiScriveIntero) {
  auto Scritto = [](uint64_t b) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(b));
    char atteso[64];
    std::snprintf(atteso, sizeof atteso, "%.0f", static_cast<double>(v));
    const std::string virgola = FormattaNumero(v, ','), negativo = FormattaNumero(-v, '.');
    EXPECT_EQ(virgola, atteso) << DescriviCampione();
    EXPECT_EQ(negativo, std::string("-") + atteso) << DescriviCampione();
    return virgola == atteso && negativo == std::string("-") + atteso;
  };
  // The floors from 2^24 to 2^32: the first and last thousand, and one in passo of the rest as
  // NelCampione picks them.
  const uint64_t da = std::bit_cast<uint32_t>(16777216.0f), a = std::bit_cast<uint32_t>(4294967296.0f);
  const uint64_t passo = SpazzataIntera() ? 1 : 211;
  for (uint64_t b = da; b < da + 1000; ++b)
    if (!Scritto(b)) return;
  for (uint64_t b = da + (passo - ScartoSpazzata() % passo) % passo; b <= a; b += passo)
    if (!Scritto(b)) return;
  for (uint64_t b = a - 999; b <= a; ++b)
    if (!Scritto(b)) return;
  // Each binade above, up to the largest float.
  const uint64_t ultimo = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
  for (uint64_t inizio = a; inizio <= ultimo; inizio += 1u << 23) {
    const uint64_t n = 1u << 23;
    for (uint64_t k = 0; k < n; k = k < 200 || k >= n - 200 ? k + 1 : std::min(k + 8191, n - 200))
      if (!Scritto(inizio + k)) return;
  }
}

// A value of Microsoft's binary format (single precision) as the data files store it, decoded
// here on its own: three bytes of mantissa (the sign in the top bit of the third), then the
// exponent with bias 129 against 127 for IEEE 754.
float DaMBFDiProva(const std::string& b, size_t da) {
  const auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b.at(da + i))); };
  if (u(3) == 0) return 0.0f;
  return std::bit_cast<float>(((u(2) & 0x80) << 24) | ((u(3) - 2) << 23) | ((u(2) & 0x7F) << 16) | (u(1) << 8) | u(0));
}

std::string NumeroDiRiferimentoVirgola(float v) {
  std::string t = NumeroDiRiferimento(v);
  for (char& c : t)
    if (c == '.') c = ',';
  return t;
}

// The decimals of the shortest text that reads back as v.
int DecimaliMinimi(float v) {
  char b[64];
  for (int cifre = 1; cifre <= 9; ++cifre) {
    std::snprintf(b, sizeof b, "%.*e", cifre - 1, static_cast<double>(v));
    if (std::strtof(b, nullptr) == v) break;
  }
  return std::max(0, static_cast<int>(std::string(b).find('e')) - (std::string(b).find('.') == std::string::npos ? 1 : 2) -
                         std::atoi(std::strchr(b, 'e') + 1));
}

// Random prices, volumes and open interests of every kind: each exported line is checked
// against the data files' own bytes, decoded by the test, and every value whose shortest text
// has at most four decimals reads back from the export as the very value stored.
TEST_F(Esportare, INumeriSonoQuelliMemorizzati) {
  std::mt19937 caso(11);
  auto Valore = [&](int tipo) -> float {
    std::uniform_int_distribution<int> cifre(0, 4);
    switch (tipo % 5) {
      case 0: return static_cast<float>(std::uniform_int_distribution<int64_t>(0, 4000000000)(caso));
      case 1: return std::uniform_int_distribution<int>(0, 99999999)(caso) / std::pow(10.0f, static_cast<float>(cifre(caso)));
      case 2: return std::uniform_int_distribution<int>(1, 99999)(caso) / 10000.0f;
      case 3: return std::ldexp(std::uniform_real_distribution<float>(1, 2)(caso), std::uniform_int_distribution<int>(-20, 36)(caso));
      default: return -std::uniform_int_distribution<int>(0, 9999999)(caso) / 1000.0f;
    }
  };
  std::string descrizione;
  std::vector<RigaLista> righe;
  for (int c = 0; c < 2; ++c) {
    descrizione += "cartella C" + std::to_string(c) + "\n";
    for (int t = 1; t <= 3; ++t) {
      const std::string simbolo = "S" + std::to_string(c) + std::to_string(t);
      descrizione += "titolo " + simbolo + " file=" + std::to_string(t) + "\n";
      righe.push_back({simbolo, simbolo, "C" + std::to_string(c)});
      for (int b = 0; b < 300; ++b) {
        char riga[256];
        std::snprintf(riga, sizeof riga, "barra %d %.9g %.9g %.9g %.9g %.9g %.9g\n", 19900101 + b % 28 + 100 * (b / 28 % 12) + 10000 * (b / 336),
                      Valore(b), Valore(b + 1), Valore(b + 2), Valore(b + 3), Valore(b + 4), Valore(b * 7 + t));
        descrizione += riga;
      }
    }
  }
  Carica(descrizione);
  ExportOptions o;
  o.CSimbolo = o.COi = true;
  o.OCampi = 1, o.ODecimali = 1, o.DecimaliAbilitati = true, o.CFData = 6, o.OCosaEx = 2;
  const std::string esportato = Singolo(o, righe);
  // The expected lines from the data files' bytes.
  std::string atteso;
  int esatti = 0;
  for (const RigaLista& r : righe) {
    const std::string dati = LeggiTutto(R(r.Cartella + "/F" + r.Simbolo.substr(2, 1) + ".DAT"));
    ASSERT_EQ(dati.size(), 28u * 301);
    for (size_t p = 28; p < dati.size(); p += 28) {
      const long data = std::lround(DaMBFDiProva(dati, p));
      char d[48];
      std::snprintf(d, sizeof d, "%04ld%02ld%02ld", data / 10000 + 1900, data / 100 % 100, data % 100);
      atteso += r.Simbolo + ";" + d;
      for (size_t campo = 1; campo < 7; ++campo) {
        const float v = DaMBFDiProva(dati, p + 4 * campo);
        const std::string testo = NumeroDiRiferimentoVirgola(v);
        atteso += ";" + testo;
        if (DecimaliMinimi(v) <= 4) {
          std::string punto = testo;
          for (char& ch : punto)
            if (ch == ',') ch = '.';
          ASSERT_EQ(std::strtof(punto.c_str(), nullptr), v) << testo;
          ++esatti;
        }
      }
      atteso += "\r\n";
    }
  }
  EXPECT_GT(esatti, 6 * 300 * 6 / 2);
  EXPECT_EQ(esportato, atteso);
}

// Whole values from 2^24 up, beside values just below, negative and fractional ones, in every
// field that holds a number (open, high, low, close, volume, open interest), in each record
// layout (28 bytes; 24 without the open interest; 20 without the open either, both written 0),
// exported in every output layout: one file with "," and decimals with ".", one file with ";",
// decimals with ",", a qualifier and a header, one file per security with a tab, and with a
// separator of two characters and the last bar only. Each is written as the number stored, the
// whole ones every digit: 2147483648, never 2147483600.
TEST_F(Esportare, IValoriInteriDa2Alla24InOgniCampoEFormato) {
  Carica(R"(
cartella G
titolo GRANDI
barra 20150102 2147483648 4294967296 123456792 16777217 2147483648 4294967296
barra 20150105 16777215 16777218 -2147483648 8388607.5 123456789 -123456792
barra 20150106 1.5 -4294967296 0.12345 4294967040 16777216 2147483520
titolo G24 lung=24
barra 20150102 2147483648 4294967296 123456792 16777217 2147483648
titolo G20 lung=20
barra 20150102 2147483648 4294967296 123456792 16777217 2147483648
)");
  const std::vector<RigaLista> righe = {{"GRANDI", "Grandi", "G"}, {"G24", "Vecchio 24", "G"}, {"G20", "Vecchio 20", "G"}};
  // The numbers of each bar as stored (16777217 and 123456789 are stored as 16777216 and
  // 123456792), with "." for the decimal separator.
  const std::map<std::string, std::vector<std::pair<std::string, std::string>>> barre = {
      {"GRANDI",
       {{"2015-01-02", "2147483648|4294967296|123456792|16777216|2147483648|4294967296"},
        {"2015-01-05", "16777215|16777218|-2147483648|8388607.5|123456792|-123456792"},
        {"2015-01-06", "1.5|-4294967296|0.1235|4294967040|16777216|2147483520"}}},
      {"G24", {{"2015-01-02", "2147483648|4294967296|123456792|16777216|2147483648|0"}}},
      {"G20", {{"2015-01-02", "0|4294967296|123456792|16777216|2147483648|0"}}},
  };
  auto Righe = [&](const std::string& simbolo, const std::string& sep, char decimale, const std::string& q, bool ultima) {
    std::string t;
    const auto& b = barre.at(simbolo);
    for (size_t i = ultima ? b.size() - 1 : 0; i < b.size(); ++i) {
      std::string numeri = b[i].second;
      for (char& c : numeri)
        if (c == '.') c = decimale;
      std::string campi;
      for (size_t da = 0;;) {
        const size_t fine = numeri.find('|', da);
        campi += sep + numeri.substr(da, fine - da);
        if (fine == std::string::npos) break;
        da = fine + 1;
      }
      t += q + simbolo + q + sep + b[i].first + campi + "\r\n";
    }
    return t;
  };
  ExportOptions base;
  base.CSimbolo = base.COi = true;
  base.CFData = 5, base.OCosaEx = 2;
  // One file, "," and ".".
  {
    ExportOptions o = base;
    o.OCampi = 0;
    EXPECT_EQ(Singolo(o, righe), Righe("GRANDI", ",", '.', "", false) + Righe("G24", ",", '.', "", false) +
                                     Righe("G20", ",", '.', "", false));
  }
  // One file, ";" and ",", qualified, with a header.
  {
    ExportOptions o = base;
    o.OCampi = 1, o.ODecimali = 1, o.DecimaliAbilitati = true;
    o.CFQualificatore = true, o.TFQualificatore = "'", o.CFIntestazioni = true;
    EXPECT_EQ(Singolo(o, righe), "'Simbolo';'Data';'Open';'High';'Low';'Close';'Volume';'Open int.'\r\n" +
                                     Righe("GRANDI", ";", ',', "'", false) + Righe("G24", ";", ',', "'", false) +
                                     Righe("G20", ";", ',', "'", false));
  }
  // One file per security: a tab and "."; two characters and the last bar.
  for (const bool ultima : {false, true}) {
    SCOPED_TRACE(ultima ? "||, ultima barra" : "tabulazione");
    fs::remove_all(uscita_);
    fs::create_directories(uscita_);
    ExportOptions o = base;
    o.OSingolo = false, o.OMulti = true, o.TCOutput = uscita_ + "/", o.TEstensione = ".txt";
    o.OCampi = ultima ? 3 : 2, o.TCampiAltro = "||", o.DecimaliAbilitati = true;
    if (ultima) o.OCosaEx = 1, o.TPBarre = "1";
    EXPECT_EQ(Esegui(o, righe), EsitoEsportazione::Completata);
    const std::string sep = ultima ? "||" : "\t";
    EXPECT_EQ(FileUscita(), (std::map<std::string, std::string>{{"GRANDI.txt", Righe("GRANDI", sep, '.', "", ultima)},
                                                                {"G24.txt", Righe("G24", sep, '.', "", ultima)},
                                                                {"G20.txt", Righe("G20", sep, '.', "", ultima)}}));
  }
}

// The short way of four decimals at most, where its interval checks matter: every float near
// each power of two (where the gap below is half the gap above), and prices of four decimals
// around 1024 and 2^20, where the gap between floats passes 10^-4 and 10^-1.
TEST(Formati, FormattaNumeroAiConfiniDellaViaBreve) {
  for (int e = -14; e <= 23; ++e) {
    const uint32_t centro = std::bit_cast<uint32_t>(std::ldexp(1.0f, e));
    for (uint32_t b = centro - 300; b < centro + 300; ++b) {
      const float v = std::bit_cast<float>(b);
      ASSERT_EQ(FormattaNumero(v, '.'), NumeroDiRiferimento(v)) << std::hexfloat << v;
      ASSERT_EQ(FormattaNumero(-v, '.'), NumeroDiRiferimento(-v)) << std::hexfloat << -v;
    }
  }
  for (double centro : {1024.0, 1048576.0})
    for (int i = -30000; i <= 30000; ++i) {
      const float v = static_cast<float>(centro + i / 10000.0);
      ASSERT_EQ(FormattaNumero(v, '.'), NumeroDiRiferimento(v)) << std::hexfloat << v;
    }
  EXPECT_EQ(FormattaNumero(1234.5f, ','), "1234,5");
  EXPECT_EQ(FormattaNumero(-0.0625f, ','), "-0,0625");
  EXPECT_EQ(FormattaNumero(0.05f, '.'), "0.05");
}

// Prices at full precision: floats below 1024 that no text of four decimals reads back as, swept
// at a fine step, and those nearest to every halfway point between two texts of four decimals in
// a few ranges, are written as their shortest text rounded, of either sign.
TEST(Formati, FormattaNumeroAPienaPrecisione) {
  auto Prova = [](float v) {
    ASSERT_EQ(FormattaNumero(v, '.'), NumeroDiRiferimento(v)) << std::hexfloat << v;
    ASSERT_EQ(FormattaNumero(-v, '.'), NumeroDiRiferimento(-v)) << std::hexfloat << -v;
  };
  for (uint32_t b = std::bit_cast<uint32_t>(0.00002f); b < std::bit_cast<uint32_t>(1024.0f); b += 1543)
    Prova(std::bit_cast<float>(b));
  for (double base : {0.0, 1.0, 37.0, 511.5, 1020.0})
    for (int k = 0; k < 1000; ++k) {
      const uint32_t vicino = std::bit_cast<uint32_t>(static_cast<float>(base + (k + 0.5) / 10000.0));
      for (uint32_t b = vicino - 3; b <= vicino + 3; ++b) Prova(std::bit_cast<float>(b));
    }
}

TEST(Formati, FormattaData) {
  const float data = DataMSDa(2004, 1, 31);
  const char* attese[] = {"31/01/2004", "31-01-2004", "01/31/2004", "01-31-2004",
                          "2004/01/31", "2004-01-31", "20040131",   "040131"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FormattaData(data, i), attese[i]) << i;
  EXPECT_EQ(FormattaData(data, 8), "");
  EXPECT_EQ(FormattaData(data, -1), "");
  EXPECT_EQ(FormattaData(DataMSDa(1999, 12, 5), 7), "991205");
}

TEST(Formati, EspandiNomeFile) {
  struct Caso {
    const char* nome;
    year_month_day oggi;
    const char* atteso;
  } casi[] = {
      {"dati[aaaammgg].txt", year{2004} / January / 31, "dati20040131.txt"},
      {"exp[_aaaa-mm-gg]_x.csv", year{2004} / January / 31, "exp_2004-01-31_x.csv"},
      {"[w]", year{2004} / February / 1, "7"},
      {"[w]", year{2004} / February / 2, "1"},
      {"[yyyyyy]", year{2004} / February / 2, "040130"},
      {"[yyyyyy]", year{2004} / February / 1, "040131"},
      {"[yyyyyy]", year{2004} / March / 1, "040227"},
      {"[mm-mm]", year{2004} / January / 31, "01-mm"},
      {"]x[", year{2004} / January / 31, "]x["},
      {"senza.csv", year{2004} / January / 31, "senza.csv"},
      {"[programma_aaaa]", year{2004} / January / 31, "progra01a_2004"},
      {"[AAAA][GG]", year{2004} / January / 31, "2004][31"},
      {"gg[aa]gg", year{2004} / January / 31, "gg04gg"},
      {"x[]y", year{2004} / January / 31, "xy"},
      {"a[mmm]aaaa", year{2004} / January / 31, "a01maaaa"},
  };
  for (const Caso& c : casi) EXPECT_EQ(EspandiNomeFile(c.nome, c.oggi), c.atteso) << c.nome;
}

TEST(Formati, NomiEDate) {
  EXPECT_EQ(NomeFileValido("A/B: C*"), "AB C");
  EXPECT_EQ(NomeFileValido("a\\b|c<d>e?f\"g"), "abcdefg");
  struct Caso {
    const char* testo;
    bool valida;
  } casi[] = {
      {"31/01/2004", true},  {"29/02/2004", true},  {"29/02/2003", false}, {"1/2/2004", false},
      {"31-01-2004", false}, {"00/01/2004", false}, {"01/13/2004", false}, {"", false},
      {"31/01/04", false},   {"3a/01/2004", false},
  };
  for (const Caso& c : casi) EXPECT_EQ(DataValida(c.testo), c.valida) << c.testo;
}

// ---- ranges and lines ----

const char* kTre = R"(
cartella X
titolo ENI nome="ENI SPA"
barra 20150102 1 2 0.5 1.5 100 0
barra 20150105 2 3 1.5 2.5 200 0
barra 20150106 3 4 2.5 3.5 300 0
titolo MI.ENI nome="ENI MI"
barra 20150102 1 2 0.5 1.5 100 0
titolo AB
barra 20150102 1 2 0.5 1.5 100 0
)";

TEST_F(Esportare, Intervalli) {
  Carica(kTre);
  const std::vector<RigaLista> eni = {{"ENI", "ENI SPA", "X"}};
  using D = std::vector<std::string>;
  struct Caso {
    int cosa;
    const char* barre;
    const char* da;
    const char* a;
    D date;  // the dates written, in line order
    EsitoEsportazione esito;
    const char* messaggio;
  } casi[] = {
      {2, "", "", "", {"150102", "150105", "150106"}, EsitoEsportazione::Completata, nullptr},
      {1, "1", "", "", {"150106"}, EsitoEsportazione::Completata, nullptr},
      {1, "3", "", "", {"150102", "150105", "150106"}, EsitoEsportazione::Completata, nullptr},
      {1, "5", "", "", {"150102", "150105", "150106"}, EsitoEsportazione::Completata, nullptr},
      {1, "2.7", "", "", {"150105", "150106"}, EsitoEsportazione::Completata, nullptr},
      {0, "", "05/01/2015", "05/01/2015", {"150105"}, EsitoEsportazione::Completata, nullptr},
      {0, "", "01/01/2015", "05/01/2015", {"150102", "150105"}, EsitoEsportazione::Completata, nullptr},
      {0, "", "01/01/2016", "31/12/2016", {}, EsitoEsportazione::Completata, nullptr},
      {0, "", "06/01/2015", "02/01/2015", {}, EsitoEsportazione::Completata, nullptr},
      {0, "", "1/5/2015", "06/01/2015", {}, EsitoEsportazione::IntervalloRifiutato, "Errore: Inserire un periodo valido"},
      {0, "", "05/01/2015", "32/01/2015", {}, EsitoEsportazione::IntervalloRifiutato, "Errore: Inserire un periodo valido"},
      {1, "0", "", "", {}, EsitoEsportazione::IntervalloRifiutato, "Errore: Inserire un numero di barre maggiore di 0"},
      {1, "abc", "", "", {}, EsitoEsportazione::IntervalloRifiutato, "Errore: Inserire un numero di barre maggiore di 0"},
      {1, "0.5", "", "", {}, EsitoEsportazione::IntervalloRifiutato, "Errore: Inserire un numero di barre maggiore di 0"},
      {-1, "", "", "", {}, EsitoEsportazione::IntervalloRifiutato, nullptr},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(std::to_string(c.cosa) + " " + c.barre + " " + c.da + " " + c.a);
    ExportOptions o;
    o.COpen = o.CHigh = o.CLow = o.CClose = o.CVolume = false;
    o.CFData = 7, o.CFIntestazioni = true;
    o.OCosaEx = c.cosa, o.TPBarre = c.barre, o.TPDa = c.da, o.TPA = c.a;
    o.TOutput = uscita_ + "/uno.csv";
    messaggi.mostrati.clear();
    EXPECT_EQ(Esegui(o, eni, false), c.esito);
    std::string atteso = "Data\r\n";
    for (const std::string& d : c.date) atteso += d + "\r\n";
    EXPECT_EQ(LeggiTutto(o.TOutput), atteso);
    std::vector<std::string> mostrati;
    if (c.messaggio) mostrati.push_back(c.messaggio);
    if (c.esito == EsitoEsportazione::Completata) mostrati.push_back("Messaggio: Fine esportazione");
    EXPECT_EQ(messaggi.mostrati, mostrati);
  }
}

TEST_F(Esportare, RigheDiEsempio) {
  Carica(kTre);
  ExportOptions base;
  base.CSimbolo = base.CData = base.CClose = true;
  base.COpen = base.CHigh = base.CLow = base.CVolume = false;
  base.OCampi = 1, base.CFQualificatore = true, base.TFQualificatore = "'";
  base.ODecimali = 1, base.DecimaliAbilitati = true, base.CFData = 0, base.OCosaEx = 2;
  const std::vector<RigaLista> mi = {{"MI.ENI", "ENI MI", "X"}};
  struct Caso {
    const char* nome;
    void (*cambia)(ExportOptions&);
    std::vector<RigaLista> righe;
    const char* atteso;
  } casi[] = {
      {"esempio", [](ExportOptions&) {}, {{"ENI", "ENI SPA", "X"}}, "'ENI';02/01/2015;1,5\r\n'ENI';05/01/2015;2,5\r\n'ENI';06/01/2015;3,5\r\n"},
      {"taglia", [](ExportOptions& o) { o.CFTaglia = true; }, mi, "'ENI';02/01/2015;1,5\r\n"},
      {"intestazione con qualificatore",
       [](ExportOptions& o) {
         o.CSimbolo = o.CData = o.CClose = false;
         o.COpen = o.CVolume = o.CFIntestazioni = true;
         o.OCampi = 0, o.DecimaliAbilitati = false, o.OCosaEx = 1;
       },
       mi, "'Open','Volume'\r\n1,100\r\n"},
      {"intestazione senza qualificatore",
       [](ExportOptions& o) {
         o.CSimbolo = o.CData = o.CClose = false;
         o.COpen = o.CVolume = o.CFIntestazioni = true;
         o.OCampi = 0, o.DecimaliAbilitati = false, o.CFQualificatore = false, o.OCosaEx = 1;
       },
       mi, "Open,Volume\r\n1,100\r\n"},
      {"altro di due caratteri",
       [](ExportOptions& o) {
         o.OCampi = 3, o.TCampiAltro = "<>", o.CFQualificatore = false, o.CDescrizione = true;
       },
       mi, "MI.ENI<>02/01/2015<>1,5<>ENI MI\r\n"},
      {"nessun campo",
       [](ExportOptions& o) { o.CSimbolo = o.CData = o.CClose = false; },
       {{"ENI", "ENI SPA", "X"}}, "\r\n\r\n\r\n"},
      {"virgola: decimali col punto",
       [](ExportOptions& o) { o.OCampi = 0, o.DecimaliAbilitati = false, o.CFQualificatore = false; },
       mi, "MI.ENI,02/01/2015,1.5\r\n"},
      {"stessa riga due volte in un file singolo", [](ExportOptions& o) { o.CSimbolo = false; },
       {{"AB", "AB", "X"}, {"AB", "AB", "X"}}, "02/01/2015;1,5\r\n02/01/2015;1,5\r\n"},
  };
  for (const Caso& c : casi) {
    ExportOptions o = base;
    c.cambia(o);
    EXPECT_EQ(Singolo(o, c.righe), c.atteso) << c.nome;
  }
}

// ---- checks ----

TEST_F(Esportare, Controlli) {
  Carica(kTre);
  const std::string kSep = "Errore: Impostare il carattere di separazione tra i campi";
  const std::string kQual = "Errore: Impostare un qualificatore di stringa corretto, diverso dal separatore di campo e dal separatore decimale";
  struct Caso {
    const char* nome;
    void (*cambia)(ExportOptions&);
    std::vector<std::string> messaggi;  // empty: the run goes through
  } casi[] = {
      {"formato data", [](ExportOptions& o) { o.CFData = -1; }, {"Errore: Impostare un formato di data corretto"}},
      {"formato data senza data", [](ExportOptions& o) { o.CFData = -1, o.CData = false; }, {}},
      {"altro vuoto", [](ExportOptions& o) { o.OCampi = 3; }, {kSep}},
      {"altro uguale al decimale virgola", [](ExportOptions& o) { o.OCampi = 3, o.TCampiAltro = ",", o.ODecimali = 1; }, {}},
      {"altro uguale al decimale punto", [](ExportOptions& o) { o.OCampi = 3, o.TCampiAltro = "."; }, {}},
      {"altro virgola col punto", [](ExportOptions& o) { o.OCampi = 3, o.TCampiAltro = ","; }, {}},
      {"qualificatore vuoto", [](ExportOptions& o) { o.CFQualificatore = true, o.TFQualificatore = ""; }, {kQual}},
      {"qualificatore virgola", [](ExportOptions& o) { o.CFQualificatore = true, o.TFQualificatore = ","; }, {kQual}},
      {"qualificatore punto", [](ExportOptions& o) { o.CFQualificatore = true, o.TFQualificatore = "."; }, {kQual}},
      {"qualificatore punto e virgola", [](ExportOptions& o) { o.OCampi = 1, o.CFQualificatore = true, o.TFQualificatore = ";"; }, {kQual}},
      {"qualificatore spento", [](ExportOptions& o) { o.TFQualificatore = ","; }, {}},
      {"nome vuoto", [](ExportOptions& o) { o.TOutput = ""; }, {"Errore: Impostare il nome del file da creare"}},
      {"estensione vuota", [](ExportOptions& o) { o.OSingolo = false, o.OMulti = true, o.TEstensione = ""; },
       {"Errore: Impostare l'estensione corretta del file da creare"}},
      {"nessuna uscita", [](ExportOptions& o) { o.OSingolo = false; }, {"(nessun messaggio)"}},
      {"tutti e quattro",
       [](ExportOptions& o) { o.CFData = -1, o.OCampi = 3, o.CFQualificatore = true, o.TFQualificatore = "", o.TOutput = ""; },
       {"Errore: Impostare un formato di data corretto", kSep, kQual, "Errore: Impostare il nome del file da creare"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    ExportOptions o;
    o.DecimaliAbilitati = false;
    o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv", o.TCOutput = uscita_;
    c.cambia(o);
    o.DecimaliAbilitati = o.OCampi != 0;
    fs::remove(P("Quelex.log"));
    fs::remove(uscita_ + "/uno.csv");
    messaggi.mostrati.clear();
    EsitoEsportazione esito = Esegui(o, {{"ENI", "ENI SPA", "X"}});
    std::vector<std::string> attesi = c.messaggi;
    if (attesi == std::vector<std::string>{"(nessun messaggio)"}) attesi.clear();
    EXPECT_EQ(messaggi.mostrati, attesi);
    if (c.messaggi.empty()) {
      EXPECT_EQ(esito, EsitoEsportazione::Completata);
      continue;
    }
    EXPECT_EQ(esito, EsitoEsportazione::ControlliFalliti);
    EXPECT_FALSE(fs::exists(uscita_ + "/uno.csv"));
    std::string log = QuelexLog();
    std::string righe;
    for (const std::string& m : attesi) righe += m + "\r\n";
    EXPECT_EQ(log, righe + "Errore subito\r\n");
  }
}

// ---- files per security ----

TEST_F(Esportare, AppendimentoSuDueEsecuzioni) {
  Carica(kTre);
  ExportOptions o;
  o.OSingolo = false, o.OMulti = true, o.OCosaEx = 1, o.TPBarre = "1", o.CFIntestazioni = true;
  o.CAppendimento = true, o.TCOutput = uscita_;
  ApplicaAbilitazioni(o);
  ASSERT_TRUE(o.AppendimentoAbilitato);
  const std::vector<RigaLista> eni = {{"ENI", "ENI SPA", "X"}};
  const std::string una = "Data,Open,High,Low,Close,Volume\r\n2015-01-06,3,4,2.5,3.5,300\r\n";
  EXPECT_EQ(Esegui(o, eni), EsitoEsportazione::Completata);
  EXPECT_EQ(Esegui(o, eni), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(uscita_ + "/ENI.csv"), una + una);
  // Ticked but disabled (two bars): the file is rewritten.
  o.TPBarre = "2";
  ApplicaAbilitazioni(o);
  EXPECT_EQ(Esegui(o, eni), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(uscita_ + "/ENI.csv"),
            "Data,Open,High,Low,Close,Volume\r\n2015-01-05,2,3,1.5,2.5,200\r\n2015-01-06,3,4,2.5,3.5,300\r\n");
  // An old file whose last line has no end: the appended lines start on a line of their own.
  o.TPBarre = "1";
  ApplicaAbilitazioni(o);
  ScriviTutto(uscita_ + "/ENI.csv", "vecchia");
  EXPECT_EQ(Esegui(o, eni), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(uscita_ + "/ENI.csv"), "vecchia\r\n" + una);
  // A row that fails appends nothing: the file stays as it was.
  o.CSimbolo = o.CFTaglia = true;
  fs::rename(uscita_ + "/ENI.csv", uscita_ + "/AB.csv");
  EXPECT_EQ(Esegui(o, {{"AB", "AB", "X"}}), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(uscita_ + "/AB.csv"), "vecchia\r\n" + una);
  EXPECT_EQ(motore.RigheNonEsportate(), 1u);
  EXPECT_EQ(FileUscita().size(), 1u);
}

TEST_F(Esportare, UnFileGiaScrittoDaUnaRigaPrecedenteNonSiMescola) {
  Carica(R"(
cartella X
titolo ENI nome="ENI SPA"
barra 20150102 1 2 0.5 1.5 100 0
barra 20150105 2 3 1.5 2.5 200 0
titolo MI.ENI nome="ENI"
barra 20150102 1 2 0.5 1.5 100 0
cartella Y
titolo ENI nome="ENI Estero"
barra 20150106 7 8 6 7.5 700 0
)");
  ExportOptions o;
  o.OSingolo = false, o.OMulti = true, o.OCosaEx = 2, o.TCOutput = uscita_;
  o.COpen = o.CHigh = o.CLow = o.CVolume = false;
  struct Caso {
    const char* nome;
    bool perDescrizione;
    std::vector<RigaLista> righe;
    const char* file;
    const char* atteso;  // the file after each of two runs
  } casi[] = {
      {"lo stesso simbolo in due cartelle", false, {{"ENI", "ENI SPA", "X"}, {"ENI", "ENI Estero", "Y"}}, "ENI.csv",
       "2015-01-02,1.5\r\n2015-01-05,2.5\r\n"},
      {"due descrizioni che danno un nome", true, {{"MI.ENI", "ENI", "X"}, {"ENI", "ENI", "Y"}}, "ENI.csv",
       "2015-01-02,1.5\r\n"},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    o.OTicker = !c.perDescrizione, o.ODescri = c.perDescrizione;
    fs::remove_all(uscita_);
    fs::create_directories(uscita_);
    ScriviTutto(uscita_ + "/" + c.file, "vecchio\r\n");
    for (int run = 0; run < 2; ++run) {
      fs::remove(P("Quelex.log"));
      messaggi.mostrati.clear();
      EXPECT_EQ(Esegui(o, c.righe), EsitoEsportazione::Completata);
      // The first row replaces the old file; the second neither replaces nor appends to it.
      EXPECT_EQ(LeggiTutto(uscita_ + "/" + c.file), c.atteso);
      EXPECT_EQ(motore.RigheEsportate(), 1u);
      EXPECT_EQ(motore.RigheNonEsportate(), 1u);
      EXPECT_TRUE(messaggi.mostrati.empty());
      const std::string log = QuelexLog();
      const std::string riga = c.righe[1].Cartella + " - 2 [" + c.righe[1].Simbolo + "] " + c.righe[1].Descrizione;
      EXPECT_NE(log.find("Il file " + uscita_ + "/" + c.file + " è già stato scritto da una riga precedente: riga non esportata\r\n"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("Non esportato: " + riga + ": il file " + uscita_ + "/" + c.file +
                         " è già stato scritto da una riga precedente\r\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(FileUscita().size(), 1u);  // no temporary file left
    }
  }
}

TEST_F(Esportare, CartellaDiUscitaENomi) {
  Carica(R"(
cartella X
titolo ENI
barra 20150102 1 2 0.5 1.5 100 0
titolo A/B
barra 20150102 1 2 0.5 1.5 100 0
titolo C\D
barra 20150102 1 2 0.5 1.5 100 0
titolo FIAT
barra 20150102 2 2 2 2.5 100 0
)");
  ExportOptions o;
  o.OSingolo = false, o.OMulti = true, o.OCosaEx = 2;
  o.COpen = o.CHigh = o.CLow = o.CVolume = false;
  const std::string kNonEsiste = "Errore: La cartella di destinazione " + uscita_ + "/pre_ non esiste";
  struct Caso {
    std::string cartella;  // TCOutput
    std::string simbolo;   // of the first row; the second is FIAT
    std::vector<std::string> file;  // the files written
    EsitoEsportazione esito;
    std::vector<std::string> mostrati;
  } casi[] = {
      {uscita_, "ENI", {uscita_ + "/ENI.csv", uscita_ + "/FIAT.csv"}, EsitoEsportazione::Completata, {}},
      {uscita_ + "/", "ENI", {uscita_ + "/ENI.csv", uscita_ + "/FIAT.csv"}, EsitoEsportazione::Completata, {}},
      {"", "ENI", {P("ENI.csv"), P("FIAT.csv")}, EsitoEsportazione::Completata, {}},
      // A folder that does not exist is no prefix of the names.
      {uscita_ + "/pre_", "ENI", {}, EsitoEsportazione::ControlliFalliti, {kNonEsiste}},
      {uscita_ + "/A/file", "ENI", {}, EsitoEsportazione::ControlliFalliti,
       {"Errore: La cartella di destinazione " + uscita_ + "/A/file non esiste"}},
      // A symbol that is no file name fails its own row; the run goes on.
      {uscita_ + "/", "A/B", {uscita_ + "/FIAT.csv"}, EsitoEsportazione::Completata,
       {"Errore: Nome di file non valido: A/B"}},
      {uscita_ + "/", "C\\D", {uscita_ + "/FIAT.csv"}, EsitoEsportazione::Completata,
       {"Errore: Nome di file non valido: C\\D"}},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.cartella + " " + c.simbolo);
    fs::remove_all(uscita_);
    fs::create_directories(uscita_ + "/A");
    ScriviTutto(uscita_ + "/A/file", "un file");
    fs::remove(P("ENI.csv"));
    fs::remove(P("FIAT.csv"));
    o.TCOutput = c.cartella;
    messaggi.mostrati.clear();
    EXPECT_EQ(Esegui(o, {{c.simbolo, "x", "X"}, {"FIAT", "dopo", "X"}}), c.esito);
    EXPECT_EQ(messaggi.mostrati, c.mostrati);
    std::vector<std::string> scritti;
    for (const std::string& f : {uscita_ + "/ENI.csv", uscita_ + "/FIAT.csv", P("ENI.csv"), P("FIAT.csv")})
      if (fs::exists(f)) scritti.push_back(f);
    EXPECT_EQ(scritti, c.file);
    if (!c.file.empty()) {
      EXPECT_EQ(LeggiTutto(c.file.back()), "2015-01-02,2.5\r\n");
    }
    EXPECT_EQ(motore.RigheNonEsportate(), 2 - c.file.size());
  }
}

TEST_F(Esportare, IntervalloRifiutatoLasciaIFileDiPrima) {
  Carica(kTre);
  ExportOptions o;
  o.OSingolo = false, o.OMulti = true, o.OCosaEx = 1, o.TPBarre = "0", o.CFIntestazioni = true;
  o.TCOutput = uscita_;
  ScriviTutto(uscita_ + "/ENI.csv", "vecchio\r\n");
  EXPECT_EQ(Esegui(o, {{"XX", "assente", "X"}, {"ENI", "ENI SPA", "X"}, {"AB", "AB", "X"}}, false),
            EsitoEsportazione::IntervalloRifiutato);
  EXPECT_EQ(messaggi.mostrati, std::vector<std::string>{"Errore: Inserire un numero di barre maggiore di 0"});
  EXPECT_EQ(FileUscita(), (std::map<std::string, std::string>{{"ENI.csv", "vecchio\r\n"}}));
  EXPECT_EQ(motore.RigheNonEsportate(), 3u);
  const std::string log = QuelexLog();
  EXPECT_NE(log.find("Non esportato: X - 1 [XX] assente: titolo non trovato\r\n"
                     "Non esportato: X - 2 [ENI] ENI SPA: intervallo di barre rifiutato\r\n"
                     "Non esportate le righe da 3 a 3: esportazione interrotta\r\n"
                     "Esportazione incompleta: 0 titoli esportati, 3 non esportati (elencati in Quelex.log)\r\n"),
            std::string::npos)
      << log;
}

// ---- damaged data and failures ----

TEST_F(Esportare, DatiDanneggiatiEFileMancanti) {
  Carica(R"(
cartella X
titolo CORTO nome="Corto"
ultimo 10
barra 20150102 1 2 0.5 1.5 100 0
barra 20150105 2 3 1.5 2.5 200 0
titolo PERSO nome="Perso"
barra 20150102 1 2 0.5 1.5 100 0
titolo AB
barra 20150102 1 2 0.5 1.5 100 0
titolo ULTIMO
barra 20150106 3 4 2.5 3.5 300 0
)");
  fs::remove(R("X/F2.DAT"));
  ExportOptions o;
  o.CSimbolo = o.CFTaglia = true;
  o.COpen = o.CHigh = o.CLow = o.CVolume = false;
  o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv";
  EXPECT_EQ(Esegui(o, {{"CORTO", "Corto", "X"}, {"PERSO", "Perso", "X"}, {"AB", "AB", "X"}, {"ULTIMO", "U", "X"}}, false),
            EsitoEsportazione::Completata);
  // The short file gives the bars it holds, and its row counts as exported in part; the missing
  // one is reported and the run goes on; the symbol too short to cut stops only its own security.
  EXPECT_EQ(LeggiTutto(uscita_ + "/uno.csv"), "TO,2015-01-02,1.5\r\nTO,2015-01-05,2.5\r\nIMO,2015-01-06,3.5\r\n");
  EXPECT_EQ(motore.RigheEsportate(), 1u);
  EXPECT_EQ(motore.RigheInParte(), 1u);
  EXPECT_EQ(motore.RigheNonEsportate(), 2u);  // the missing file and the symbol too short
  const std::string mancanti = "mancano le barre da 3 a 9 (il file dati " + R("X/F1.DAT") + " ne contiene 2 delle 9 dichiarate)";
  EXPECT_EQ(motore.TestoFine(), "Esportazione incompleta: 1 titolo esportato, 1 esportato in parte, 2 non esportati "
                                "(elencati in Quelex.log)\nIn parte: X - 1 [CORTO] Corto: " + mancanti);
  ASSERT_EQ(messaggi.mostrati.size(), 2u);
  // Each cause in words: the file and what is wrong with it.
  EXPECT_EQ(messaggi.mostrati[0],
            "Errore: Errore durante l'elaborazione dati: Perso - Impossibile leggere il file " + R("X/F2.DAT") +
                ": il file non esiste");
  EXPECT_EQ(messaggi.mostrati[1], "Messaggio: " + motore.TestoFine());
  const std::string log = QuelexLog();
  for (const std::string& riga : std::vector<std::string>{
           "Il file dati " + R("X/F1.DAT") + " dichiara 9 barre e ne contiene 2: esportate quelle presenti, mancano le "
           "barre da 3 a 9\r\n",
           // One line for the error of a range routine.
           std::string("Errore (EXP_TuttoStorico) numero 5: il simbolo AB ha meno di 3 caratteri, e \"Taglia primi 3 "
                       "caratteri del simbolo\" non si può applicare\r\n"),
           "Non esportato: X - 3 [AB] AB: il simbolo AB ha meno di 3 caratteri, e \"Taglia primi 3 caratteri del "
           "simbolo\" non si può applicare\r\n",
           "Esportato in parte: X - 1 [CORTO] Corto: " + mancanti + "\r\n",
           std::string("Esportazione incompleta: 1 titolo esportato, 1 esportato in parte, 2 non esportati (elencati in "
                       "Quelex.log)\r\n")})
    EXPECT_NE(log.find(riga), std::string::npos) << riga << "\n" << log;
  EXPECT_EQ(log.find("Invalid procedure"), std::string::npos) << log;
  EXPECT_EQ(log.find("File not found"), std::string::npos) << log;
}

// Where the count of a data file's header and the bars it holds disagree, in every range and in
// both kinds of output: a file holding fewer bars than it declares gives those it holds and its
// row is exported in part, its own file kept; one holding as many or more is exported whole,
// the bars past the count left out.
TEST_F(Esportare, UnFileDatiCortoEsportaInParte) {
  struct Caso {
    int ultimo;       // the header's last record number: bars declared + 1
    bool inParte;
    const char* righe;  // the lines of the whole history
  } casi[] = {
      {11, true, "2015-01-02,1.5\r\n2015-01-05,2.5\r\n2015-01-06,3.5\r\n"},
      {5, true, "2015-01-02,1.5\r\n2015-01-05,2.5\r\n2015-01-06,3.5\r\n"},
      {4, false, "2015-01-02,1.5\r\n2015-01-05,2.5\r\n2015-01-06,3.5\r\n"},
      {3, false, "2015-01-02,1.5\r\n2015-01-05,2.5\r\n"},
  };
  for (const Caso& c : casi) {
    for (int intervallo : {0, 1, 2}) {
      for (bool multi : {false, true}) {
        SCOPED_TRACE(std::to_string(c.ultimo) + " " + std::to_string(intervallo) + (multi ? " multi" : " singolo"));
        fs::remove_all(radice_);
        fs::remove_all(uscita_);
        fs::create_directories(uscita_);
        Carica("cartella X\ntitolo T nome=\"Tre\"\nultimo " + std::to_string(c.ultimo) +
               "\nbarra 20150102 1 2 0.5 1.5 1 0\nbarra 20150105 1 2 0.5 2.5 1 0\nbarra 20150106 1 2 0.5 3.5 1 0\n");
        ExportOptions o;
        o.COpen = o.CHigh = o.CLow = o.CVolume = false;
        o.OCosaEx = intervallo, o.TPDa = "01/01/2015", o.TPA = "31/12/2015", o.TPBarre = "2";
        o.OSingolo = !multi, o.OMulti = multi, o.TOutput = uscita_ + "/T.csv", o.TCOutput = uscita_;
        EXPECT_EQ(Esegui(o, {{"T", "Tre", "X"}}), EsitoEsportazione::Completata);
        EXPECT_EQ(motore.RigheInParte(), c.inParte ? 1u : 0u);
        EXPECT_EQ(motore.RigheEsportate(), c.inParte ? 0u : 1u);
        EXPECT_EQ(motore.TestoFine().rfind(c.inParte ? "Esportazione incompleta: 0 titoli esportati, 1 esportato in parte"
                                                     : "Fine esportazione",
                                           0),
                  0u)
            << motore.TestoFine();
        std::string attese = c.righe;
        if (intervallo == 1) attese = attese.substr(attese.size() - 2 * std::string("2015-01-06,3.5\r\n").size());
        if (intervallo == 1 && c.ultimo == 3) attese = c.righe;
        EXPECT_EQ(LeggiTutto(uscita_ + "/T.csv"), attese);
      }
    }
  }
}

// A data file cut short, in each record layout: the header declares more records than the file
// holds whole (a file cut at a record's end, or in the middle of one). The bars it holds are
// exported, the row counts as exported in part and names the bars it lost; a file that holds
// all it declares is exported whole.
TEST_F(Esportare, UnFileDatiCortoDiOgniTracciatoEsportaInParte) {
  struct Caso {
    int lunghezza;  // the record length of the entry: 28, or an old layout
    int ultimo;     // the header's last record number: bars declared + 1
    int taglio;     // bytes cut from the end of the file
    int presenti;   // whole records left; -1: whole, as declared
  } casi[] = {
      {28, 10, 0, 3},  {28, 4, 0, -1}, {28, 4, 1, 2},  {28, 4, 27, 2},
      {24, 10, 0, 3},  {24, 4, 0, -1}, {24, 4, 1, 2},  {24, 4, 23, 2},
      {20, 10, 0, 3},  {20, 4, 0, -1}, {20, 4, 1, 2},  {20, 4, 19, 2},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE("lunghezza " + std::to_string(c.lunghezza) + ", ultimo " + std::to_string(c.ultimo) + ", taglio " +
                 std::to_string(c.taglio));
    fs::remove_all(radice_);
    fs::remove(P("Quelex.log"));
    Carica("cartella X\ntitolo T nome=\"Tre\" lung=" + std::to_string(c.lunghezza) + "\nultimo " + std::to_string(c.ultimo) +
           "\nbarra 20150102 1 2 0.5 1.5 1 0\nbarra 20150105 1 2 0.5 2.5 1 0\nbarra 20150106 1 2 0.5 3.5 1 0\n");
    if (c.taglio) fs::resize_file(R("X/F1.DAT"), fs::file_size(R("X/F1.DAT")) - static_cast<uintmax_t>(c.taglio));
    ExportOptions o;
    o.COpen = o.CHigh = o.CLow = o.CVolume = false;
    o.OCosaEx = 2;
    const std::string righe = "2015-01-02,1.5\r\n2015-01-05,2.5\r\n2015-01-06,3.5\r\n";
    const int n = c.presenti < 0 ? 3 : c.presenti;
    EXPECT_EQ(Singolo(o, {{"T", "Tre", "X"}}), righe.substr(0, static_cast<size_t>(n) * 16));
    EXPECT_EQ(motore.RigheInParte(), c.presenti < 0 ? 0u : 1u);
    EXPECT_EQ(motore.RigheEsportate(), c.presenti < 0 ? 1u : 0u);
    if (c.presenti < 0) {
      EXPECT_EQ(motore.TestoFine(), "Fine esportazione");
      continue;
    }
    const std::string perse = "X - 1 [T] Tre: mancano le barre da " + std::to_string(c.presenti + 1) + " a " +
                              std::to_string(c.ultimo - 1) + " (il file dati " + R("X/F1.DAT") + " ne contiene " +
                              std::to_string(c.presenti) + " delle " + std::to_string(c.ultimo - 1) + " dichiarate)";
    EXPECT_EQ(motore.TestoFine(), "Esportazione incompleta: 0 titoli esportati, 1 esportato in parte, 0 non esportati "
                                  "(elencati in Quelex.log)\nIn parte: " + perse);
    EXPECT_NE(QuelexLog().find("Esportato in parte: " + perse + "\r\n"), std::string::npos) << QuelexLog();
  }
}

// A row whose security is not in the index says why: its symbol is an entry of its folder that is
// not daily (intraday, or another periodicity), its folder's MASTER is damaged (an entry count
// no MASTER can have, fewer entries than it declares, shorter than its header), or its folder is
// not in the database. The log names the MASTER when it is read.
TEST_F(Esportare, UnTitoloNonTrovatoDiceIlPerche) {
  struct Caso {
    const char* nome;
    const char* db;
    void (*guasta)(const std::string& master);
    RigaLista riga;
    const char* motivo;         // after "Non esportato: <row>: "
    const char* rigaCaricamento;  // in the log of the load, "" for none
  } casi[] = {
      {"intraday", "cartella X\ntitolo I5 per=I base=5\nbarra 20150102 0930 1 2 0.5 1.5 100 0\n", nullptr,
       {"I5", "Intra", "X"},
       "il titolo I5 di X non è giornaliero: è intraday, a 5 minuti, e si esportano solo i titoli giornalieri", ""},
      {"settimanale", "cartella X\ntitolo W nome=Sett\nbarra 20150102 1 2 0.5 1.5 100 0\n",
       [](const std::string& m) {
         std::string b = LeggiTutto(m);
         b[53 + 33] = 'W';
         ScriviTutto(m, b);
       },
       {"W", "Sett", "X"}, "il titolo W di X non è giornaliero: ha la periodicità 'W', e si esportano solo i titoli giornalieri",
       ""},
      // A count no MASTER can have loads the entries the file holds: ENI would be exported.
      {"conta 0xFFFF", "cartella X\ntitolo ENI\nbarra 20150102 1 2 0.5 1.5 100 0\ntestata conta=65535 max=1\n", nullptr,
       {"ALTRO", "Altro", "X"}, "titolo non trovato, il MASTER di %X/ è danneggiato: dichiara 65535 voci e ne contiene 1",
       "LEGGITUTTIMASTERS: file %X/MASTER con 1 voci su 65535 dichiarate"},
      {"conta 0x8000", "cartella X\ntitolo ENI\nbarra 20150102 1 2 0.5 1.5 100 0\ntestata conta=32768 max=1\n", nullptr,
       {"ALTRO", "Altro", "X"}, "il MASTER di %X/ è danneggiato: dichiara 32768 voci e ne contiene 1", ""},
      {"voci mancanti", "cartella X\ntitolo ENI\nbarra 20150102 1 2 0.5 1.5 100 0\ntitolo ALTRO\nbarra 20150102 1 2 0.5 1.5 100 0\n",
       [](const std::string& m) { fs::resize_file(m, 53 * 2); },
       {"ALTRO", "Altro", "X"}, "titolo non trovato, il MASTER di %X/ è danneggiato: dichiara 2 voci e ne contiene 1",
       "LEGGITUTTIMASTERS: file %X/MASTER con 1 voci su 2 dichiarate"},
      {"MASTER troppo corto", "cartella X\ntitolo ENI\nbarra 20150102 1 2 0.5 1.5 100 0\n",
       [](const std::string& m) { fs::resize_file(m, 20); },
       {"ENI", "ENI", "X"}, "titolo non trovato, il MASTER di %X/ è danneggiato: è di 20 byte, meno della sua testata", ""},
      {"cartella sconosciuta", "cartella X\ntitolo ENI\nbarra 20150102 1 2 0.5 1.5 100 0\n", nullptr,
       {"ENI", "ENI", "Y"}, "titolo non trovato: la cartella Y non è nel database", ""},
      {"simbolo sconosciuto", "cartella X\ntitolo ENI\nbarra 20150102 1 2 0.5 1.5 100 0\n", nullptr,
       {"ENEL", "Enel", "X"}, "titolo non trovato\r\n", ""},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(radice_);
    fs::remove(P("Quelex.log"));
    CreaFixtureMS(radice_, c.db);
    if (c.guasta) c.guasta(R("X/MASTER"));
    AlberoCartelle albero;
    ProgressoScansione progresso;
    ASSERT_TRUE(LeggiTuttiMasters(radice_, albero, progresso));
    ExportOptions o;
    o.OCosaEx = 2;
    Singolo(o, {c.riga});
    EXPECT_EQ(motore.TitoliNonTrovati(), 1);
    auto Sostituisci = [&](std::string t) {
      for (size_t p; (p = t.find("%X")) != std::string::npos;) t.replace(p, 2, R("X"));
      return t;
    };
    const std::string log = QuelexLog();
    EXPECT_NE(log.find("Titolo non trovato\r\n"), std::string::npos) << log;
    const std::string inizio = "Non esportato: " + c.riga.Cartella + " - 1 [" + c.riga.Simbolo + "] " + c.riga.Descrizione + ": ";
    const size_t p = log.find(inizio);
    ASSERT_NE(p, std::string::npos) << log;
    EXPECT_NE(log.find(Sostituisci(c.motivo), p), std::string::npos) << log;
    if (*c.rigaCaricamento) {
      EXPECT_NE(log.find(Sostituisci(c.rigaCaricamento) + "\r\n"), std::string::npos) << log;
    }
  }
}

// Every way a row can fail: the row is not exported, the next one is, the end text counts both
// and the log names the row with its reason.
TEST_F(Esportare, OgniModoDiFallireUnaRiga) {
  const char* kDb = R"(
cartella X
titolo BUONO
barra 20150102 1 2 0.5 1.5 100 0
titolo PERSO nome="Perso"
barra 20150102 1 2 0.5 1.5 100 0
titolo AB
barra 20150102 1 2 0.5 1.5 100 0
titolo A/B
barra 20150102 1 2 0.5 1.5 100 0
)";
  struct Caso {
    const char* nome;
    bool multi;
    RigaLista riga;  // the row that fails; BUONO follows it
    void (*prepara)(const std::string& db, const std::string& uscita, ExportOptions& o);
    const char* motivo;  // in the row's "Non esportato" line
    size_t mostrati;     // boxes
  } casi[] = {
      {"non trovato", false, {"NO", "Manca", "X"}, [](const std::string&, const std::string&, ExportOptions&) {},
       "titolo non trovato", 0},
      {"cartella sconosciuta", true, {"PERSO", "Perso", "Z"}, [](const std::string&, const std::string&, ExportOptions&) {},
       "titolo non trovato", 0},
      {"file dati mancante", false, {"PERSO", "Perso", "X"},
       [](const std::string& db, const std::string&, ExportOptions&) { fs::remove(db + "/X/F2.DAT"); },
       "Errore durante l'elaborazione dati: Perso - Impossibile leggere il file ", 1},
      {"file dati vuoto", true, {"PERSO", "Perso", "X"},
       [](const std::string& db, const std::string&, ExportOptions&) { fs::resize_file(db + "/X/F2.DAT", 0); },
       "è danneggiato: 0 byte, meno della sua testata", 1},
      {"file dati senza testata intera", false, {"PERSO", "Perso", "X"},
       [](const std::string& db, const std::string&, ExportOptions&) { fs::resize_file(db + "/X/F2.DAT", 27); },
       "è danneggiato: 27 byte", 1},
      {"simbolo troppo corto da tagliare", false, {"AB", "AB", "X"},
       [](const std::string&, const std::string&, ExportOptions& o) { o.CSimbolo = o.CFTaglia = true; },
       "il simbolo AB ha meno di 3 caratteri", 0},
      {"simbolo troppo corto, un file per titolo", true, {"AB", "AB", "X"},
       [](const std::string&, const std::string&, ExportOptions& o) { o.CSimbolo = o.CFTaglia = true; },
       "il simbolo AB ha meno di 3 caratteri", 0},
      {"nome di file non valido", true, {"A/B", "A/B", "X"}, [](const std::string&, const std::string&, ExportOptions&) {},
       "nome di file non valido: A/B", 1},
      {"file che non si può creare", true, {"PERSO", "Perso", "X"},
       [](const std::string&, const std::string& u, ExportOptions&) { fs::create_directories(u + "/PERSO.csv"); },
       "PERSO.csv: è una cartella", 1},
      {"file già scritto", true, {"PERSO", "Perso", "X"},
       [](const std::string&, const std::string&, ExportOptions& o) { o.OTicker = false, o.ODescri = true; },
       "è già stato scritto da una riga precedente", 0},
  };
  for (const Caso& c : casi) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(radice_);
    fs::remove_all(uscita_);
    fs::create_directories(uscita_);
    fs::remove(P("Quelex.log"));
    Carica(kDb);
    ExportOptions o;
    o.COpen = o.CHigh = o.CLow = o.CVolume = false;
    o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv", o.TCOutput = uscita_;
    o.OSingolo = !c.multi, o.OMulti = c.multi;
    c.prepara(radice_, uscita_, o);
    // "file già scritto": the good row comes first and names the same file by its description.
    std::vector<RigaLista> righe = {c.riga, {"BUONO", "Perso", "X"}};
    if (std::string(c.nome) == "file già scritto") std::swap(righe[0], righe[1]);
    messaggi.mostrati.clear();
    EXPECT_EQ(Esegui(o, righe, false), EsitoEsportazione::Completata);
    EXPECT_EQ(motore.RigheEsportate(), 1u);
    EXPECT_EQ(motore.RigheNonEsportate(), 1u);
    const std::string fine = "Esportazione incompleta: 1 titolo esportato, 1 non esportato (elencati in Quelex.log)";
    EXPECT_EQ(motore.TestoFine(), fine);
    ASSERT_EQ(messaggi.mostrati.size(), c.mostrati + 1);
    EXPECT_EQ(messaggi.mostrati.back(), "Messaggio: " + fine);
    // Only the good row's line was written, in its own file or the single one.
    const std::string buona = std::string(o.CSimbolo ? "NO," : "") + "2015-01-02,1.5\r\n";
    auto f = FileUscita();
    if (c.multi) {
      const std::string nome = o.ODescri ? "Perso.csv" : "BUONO.csv";
      EXPECT_EQ(f, (std::map<std::string, std::string>{{nome, buona}}));
    } else {
      EXPECT_EQ(f, (std::map<std::string, std::string>{{"uno.csv", buona}}));
    }
    const std::string log = QuelexLog();
    const RigaLista& fallita = righe[std::string(c.nome) == "file già scritto" ? 1 : 0];
    const size_t n = std::string(c.nome) == "file già scritto" ? 2 : 1;
    const std::string riga = "Non esportato: " + fallita.Cartella + " - " + std::to_string(n) + " [" + fallita.Simbolo +
                             "] " + fallita.Descrizione + ": ";
    const size_t p = log.find(riga);
    ASSERT_NE(p, std::string::npos) << log;
    EXPECT_NE(log.substr(p, log.find("\r\n", p) - p).find(c.motivo), std::string::npos) << log;
    EXPECT_NE(log.find(fine + "\r\n"), std::string::npos) << log;
  }
}

// A list far longer than the rows formatted ahead, with failing rows among the good ones: the
// lines come in list order, and each row's log lines and boxes come in its own turn, between its
// line and the next row's.
TEST_F(Esportare, UnaListaLungaRestaInOrdine) {
  std::string db = "cartella X\ntitolo CORTO nome=\"Corto\"\nultimo 5\nbarra 20150102 1 2 0.5 7.5 100 0\n"
                   "titolo PERSO nome=\"Perso\"\nbarra 20150102 1 2 0.5 1.5 100 0\n";
  for (int k = 0; k < 30; ++k)
    db += "titolo T" + std::to_string(k) + "\nbarra 20150102 1 2 0.5 " + std::to_string(k) +
          ".25 100 0\nbarra 20150105 1 2 0.5 " + std::to_string(k) + ".5 100 0\n";
  Carica(db);
  fs::remove(R("X/F2.DAT"));
  std::vector<RigaLista> righe;
  std::string attesa;
  for (int j = 0; j < 200; ++j) {
    if (j % 7 == 3) {
      righe.push_back({"PERSO", "Perso", "X"});
    } else if (j % 11 == 5) {
      righe.push_back({"CORTO", "Corto", "X"});
      attesa += "2015-01-02,7.5\r\n";
    } else if (j % 13 == 8) {
      righe.push_back({"NO", "Manca", "X"});
    } else {
      const std::string k = std::to_string(j % 30);
      righe.push_back({"T" + k, "Titolo " + k, "X"});
      attesa += "2015-01-02," + k + ".25\r\n2015-01-05," + k + ".5\r\n";
    }
  }
  ExportOptions o;
  o.COpen = o.CHigh = o.CLow = o.CVolume = false;
  o.OCosaEx = 2, o.OSingolo = true, o.OMulti = false, o.TOutput = uscita_ + "/uno.csv";
  std::vector<std::string> stati;
  messaggi.duranteStato = [&] { stati.push_back(messaggi.stato); };
  EXPECT_EQ(Esegui(o, righe), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(uscita_ + "/uno.csv"), attesa);
  ASSERT_EQ(stati.size(), righe.size() + 1);
  for (size_t j = 0; j < righe.size(); ++j) EXPECT_EQ(stati[j], righe[j].Descrizione);
  const std::string log = QuelexLog();
  size_t errori = 0;
  for (size_t j = 0; j < righe.size(); ++j) {
    SCOPED_TRACE(j);
    const RigaLista& r = righe[j];
    const size_t da = log.find("X - " + std::to_string(j + 1) + " [" + r.Simbolo + "] " + r.Descrizione + "\r\n");
    ASSERT_NE(da, std::string::npos) << log;
    const size_t a = j + 1 < righe.size() ? log.find("X - " + std::to_string(j + 2) + " [", da) : log.find("Non esportato: ", da);
    ASSERT_NE(a, std::string::npos);
    const std::string turno = log.substr(da, a - da);
    EXPECT_EQ(turno.find("dichiara 4 barre e ne contiene 1") != std::string::npos, r.Simbolo == "CORTO") << turno;
    EXPECT_EQ(turno.find("Errore durante l'elaborazione dati: Perso - ") != std::string::npos, r.Simbolo == "PERSO") << turno;
    EXPECT_EQ(turno.find("Titolo non trovato") != std::string::npos, r.Simbolo == "NO") << turno;
    if (r.Simbolo == "PERSO") {
      ASSERT_LT(errori, messaggi.mostrati.size());
      EXPECT_EQ(messaggi.mostrati[errori++].rfind("Errore: Errore durante l'elaborazione dati: Perso - ", 0), 0u);
    }
  }
  EXPECT_EQ(messaggi.mostrati.size(), errori);

  // A period refused at the first security found ends a run with rows still being formatted
  // ahead, and keeps the old file.
  ScriviTutto(o.TOutput, "vecchio\r\n");
  messaggi.mostrati.clear();
  o.OCosaEx = 1, o.TPBarre = "0";
  EXPECT_EQ(Esegui(o, righe), EsitoEsportazione::IntervalloRifiutato);
  EXPECT_EQ(messaggi.mostrati, std::vector<std::string>{"Errore: Inserire un numero di barre maggiore di 0"});
  EXPECT_EQ(LeggiTutto(o.TOutput), "vecchio\r\n");
  EXPECT_EQ(motore.RigheNonEsportate(), righe.size());
}

TEST_F(Esportare, SoloSeOgniRigaEEsportataLaFineEFineEsportazione) {
  Carica(kTre);
  ExportOptions o;
  o.OCosaEx = 0, o.TPDa = "01/01/2016", o.TPA = "31/12/2016", o.TOutput = uscita_ + "/uno.csv";
  // No bar in the period: both rows are exported, with no line.
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}, {"AB", "AB", "X"}}, false), EsitoEsportazione::Completata);
  EXPECT_EQ(messaggi.mostrati, std::vector<std::string>{"Messaggio: Fine esportazione"});
  EXPECT_EQ(motore.RigheNonEsportate(), 0u);
  EXPECT_EQ(LeggiTutto(uscita_ + "/uno.csv"), "");
  EXPECT_NE(QuelexLog().find("AB\r\nFine esportazione\r\n"), std::string::npos) << QuelexLog();
}

// A single file for which no row was exported, or whose run failed, is not replaced: the
// previous export stays whole, and no temporary file is left.
TEST_F(Esportare, UnEsportazioneSenzaTitoliOFallitaLasciaIlFileDiPrima) {
  Carica(kTre);
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv";
  ScriviTutto(o.TOutput, "vecchio\r\n");
  EXPECT_EQ(Esegui(o, {{"NO", "Manca", "X"}, {"ENI", "ENI", "Altrove"}}), EsitoEsportazione::Completata);
  EXPECT_EQ(FileUscita(), (std::map<std::string, std::string>{{"uno.csv", "vecchio\r\n"}}));
  EXPECT_NE(QuelexLog().find("Nessun titolo esportato: " + o.TOutput + " resta com'era\r\n"), std::string::npos);
  EXPECT_EQ(motore.RigheNonEsportate(), 2u);
  // The single file cannot take the old one's place (a folder stands where its temporary copy
  // would go): the old file stays.
  fs::create_directory(o.TOutput + ".~tmp");
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}}), EsitoEsportazione::Errore);
  EXPECT_EQ(LeggiTutto(o.TOutput), "vecchio\r\n");
  EXPECT_EQ(motore.RigheNonEsportate(), 1u);
  fs::remove(o.TOutput + ".~tmp");
  // A link to the file: the target is replaced and the link stays.
  fs::create_symlink(o.TOutput, uscita_ + "/link.csv");
  o.TOutput = uscita_ + "/link.csv";
  EXPECT_EQ(Esegui(o, {{"AB", "AB", "X"}}), EsitoEsportazione::Completata);
  EXPECT_TRUE(fs::is_symlink(o.TOutput));
  EXPECT_EQ(LeggiTutto(uscita_ + "/uno.csv"), "2015-01-02,1,2,0.5,1.5,100\r\n");
  EXPECT_FALSE(fs::exists(uscita_ + "/uno.csv.~tmp"));
  EXPECT_FALSE(fs::exists(uscita_ + "/link.csv.~tmp"));
}

// Runs corpo as an ordinary user, for whom a folder's permissions count: in a child process
// that drops to "nobody" when the tests run as root (and the folders it needs are then opened
// to it), or in a child as it is otherwise. The child's exit status.
int ComeUtenteComune(const std::string& cartellaProva, const std::function<int()>& corpo) {
  const pid_t figlio = fork();
  if (figlio == 0) {
    if (geteuid() == 0) {
      ::chmod(cartellaProva.c_str(), 0777);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    }
    _exit(corpo());
  }
  int stato = 0;
  waitpid(figlio, &stato, 0);
  return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

// A file the user may write in a folder that refuses new files (a shared drop folder): no
// temporary can go beside it, so the file is rewritten in place, appended to in place, and the
// log says that a failure would leave it written in part. A new file there, or a file the user
// may not write, is refused with its cause.
TEST_F(Esportare, UnFileScrivibileInUnaCartellaChiusaSiRiscriveSulPosto) {
  Carica(kTre);
  const std::string chiusa = P("chiusa");
  fs::create_directories(chiusa);
  ScriviTutto(chiusa + "/comune.csv", "vecchio\r\n");
  ScriviTutto(chiusa + "/ENI.csv", "riga senza fine");
  ScriviTutto(chiusa + "/bloccato.csv", "suo\r\n");
  ::chmod((chiusa + "/comune.csv").c_str(), 0666);
  ::chmod((chiusa + "/ENI.csv").c_str(), 0666);
  ::chmod((chiusa + "/bloccato.csv").c_str(), 0444);
  ::chmod(chiusa.c_str(), geteuid() == 0 ? 0755 : 0555);
  const auto esporta = [&](ExportOptions o, std::vector<RigaLista> righe) {
    return ComeUtenteComune(cartella_, [&] {
      MessaggiRegistrati m;
      Esportazione e(m, [] { return kOggi; });
      return e.Esporta(o, righe, true) == EsitoEsportazione::Completata && e.RigheNonEsportate() == 0 ? 0 : 1;
    });
  };
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = chiusa + "/comune.csv";
  EXPECT_EQ(esporta(o, {{"ENI", "ENI SPA", "X"}}), 0) << QuelexLog();
  EXPECT_EQ(LeggiTutto(chiusa + "/comune.csv"),
            "2015-01-02,1,2,0.5,1.5,100\r\n2015-01-05,2,3,1.5,2.5,200\r\n2015-01-06,3,4,2.5,3.5,300\r\n");
  const std::string log = QuelexLog();
  EXPECT_NE(log.find("Impossibile creare il file temporaneo " + chiusa + "/comune.csv.~tmp (permesso negato): il file " +
                     chiusa + "/comune.csv viene riscritto direttamente, e un errore o un'interruzione durante la "
                              "scrittura lo lascerebbero scritto in parte\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Fine esportazione\r\n"), std::string::npos) << log;
  // One file per security, the newest bar appended: the old last line is ended first. A
  // security whose file would be new there, and one whose file the user may not write, fail
  // with their causes; the others go on.
  o.OSingolo = false, o.OMulti = true, o.TCOutput = chiusa, o.OCosaEx = 1, o.TPBarre = "1";
  o.CAppendimento = o.AppendimentoAbilitato = true;
  EXPECT_EQ(esporta(o, {{"AB", "AB", "X"}, {"ENI", "ENI SPA", "X"}}), 1);
  EXPECT_EQ(LeggiTutto(chiusa + "/ENI.csv"), "riga senza fine\r\n2015-01-06,3,4,2.5,3.5,300\r\n");
  EXPECT_FALSE(fs::exists(chiusa + "/AB.csv"));
  EXPECT_NE(QuelexLog().find("Non esportato: X - 1 [AB] AB: Impossibile creare il file " + chiusa +
                             "/AB.csv: permesso negato\r\n"),
            std::string::npos)
      << QuelexLog();
  o.OSingolo = true, o.OMulti = false, o.TOutput = chiusa + "/bloccato.csv";
  EXPECT_EQ(esporta(o, {{"ENI", "ENI SPA", "X"}}), 1);
  EXPECT_EQ(LeggiTutto(chiusa + "/bloccato.csv"), "suo\r\n");
  EXPECT_NE(QuelexLog().find("Errore: Impossibile scrivere il file " + chiusa + "/bloccato.csv: permesso negato\r\n"),
            std::string::npos)
      << QuelexLog();
  for (const auto& f : fs::directory_iterator(chiusa)) EXPECT_NE(f.path().extension(), ".~tmp") << f.path();
  ::chmod(chiusa.c_str(), 0755);
}

// A single file that fails part way (it grows past what the system lets a file of this process
// be: EFBIG): written through its temporary, the old file stays; written in place, it is left
// written in part. Either way no row counts as exported, and the log names every row: those
// written before the error with the file that does not hold them whole, the one that met the
// error with its cause, and those after it as not reached.
TEST_F(Esportare, UnFileSingoloFallitoAMetaNominaOgniRiga) {
  std::string db = "cartella X\n";
  for (int t = 1; t <= 5; ++t) {
    db += "titolo T" + std::to_string(t) + "\n";
    for (int b = 0; b < 3000; ++b) db += "barra 20150102 1 2 0.5 1.5 100 0\n";
  }
  Carica(db);
  const std::string chiusa = P("chiusa");
  fs::create_directories(chiusa);
  for (bool inPosto : {false, true}) {
    SCOPED_TRACE(inPosto ? "sul posto" : "con il temporaneo");
    const std::string cartella = inPosto ? chiusa : uscita_, file = cartella + "/uno.csv";
    ::chmod(chiusa.c_str(), 0777);
    ScriviTutto(file, "vecchio\r\n");
    ::chmod(file.c_str(), 0666);
    ::chmod(cartella.c_str(), inPosto ? (geteuid() == 0 ? 0755 : 0555) : 0777);
    fs::remove(P("Quelex.log"));
    ExportOptions o;
    o.OCosaEx = 2, o.TOutput = file;
    const int esito = ComeUtenteComune(cartella_, [&] {
      // Two rows fit (84,000 bytes each), the third does not.
      std::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limite = {200000, 200000};
      if (setrlimit(RLIMIT_FSIZE, &limite) != 0) return 99;
      MessaggiRegistrati m;
      Esportazione e(m, [] { return kOggi; });
      const EsitoEsportazione r = e.Esporta(o, {{"T1", "T1", "X"}, {"T2", "T2", "X"}, {"T3", "T3", "X"},
                                                {"T4", "T4", "X"}, {"T5", "T5", "X"}}, true);
      return r == EsitoEsportazione::Errore && e.RigheEsportate() == 0 && e.RigheNonEsportate() == 5 ? 0 : 1;
    });
    ::chmod(chiusa.c_str(), 0777);
    EXPECT_EQ(esito, 0) << QuelexLog();
    if (inPosto) {
      EXPECT_EQ(fs::file_size(file), 200000u);
    } else {
      EXPECT_EQ(LeggiTutto(file), "vecchio\r\n");
    }
    const std::string perche = inPosto ? "scritto nel file " + file + ", che l'errore ha lasciato scritto in parte"
                                       : "scritto nel file " + file + ", che per l'errore non ha preso il posto di quello di prima";
    const std::string atteso = "Non esportato: X - 1 [T1] T1: " + perche + "\r\nNon esportato: X - 2 [T2] T2: " + perche +
                               "\r\nNon esportato: X - 3 [T3] T3: Impossibile scrivere il file " + file +
                               ": il file è troppo grande\r\nNon esportate le righe da 4 a 5: esportazione interrotta da "
                               "un errore\r\nEsportazione incompleta: 0 titoli esportati, 5 non esportati (elencati in "
                               "Quelex.log)\r\n";
    EXPECT_NE(QuelexLog().find(atteso), std::string::npos) << QuelexLog();
  }
}

// What a killed run leaves: its temporaries, named in the register. The next run that writes
// into a folder removes those of that folder that no run is writing, and nothing else: not a
// temporary of another folder, not a file of the same name that the register does not name,
// not the temporary of a run still going, whose output it then refuses to write over.
TEST_F(Esportare, ITemporaneiLasciatiDaUnEsecuzioneUccisaSiRimuovono) {
  Carica(kTre);
  const std::string u = fs::canonical(uscita_).string();
  const std::string altrove = fs::canonical(P("")).string() + "/altrove";
  fs::create_directories(altrove);
  const std::string lasciato = u + "/exp20240101.csv.~tmp", estraneo = u + "/appunti.csv.~tmp",
                    vivo = u + "/vivo.csv.~tmp", lontano = altrove + "/exp20240101.csv.~tmp";
  for (const std::string& f : {lasciato, estraneo, lontano}) ScriviTutto(f, "mezza esportazione");
  const int fdVivo = ApriTemporaneoBloccato(vivo);  // a run that is writing it
  ASSERT_GE(fdVivo, 0);
  ASSERT_EQ(::write(fdVivo, "mezza", 5), 5);
  ScriviTutto(P("Quelex.temporanei"), lasciato + "\n" + vivo + "\n" + lontano + "\n" + u + "/sparito.csv.~tmp\n");
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = uscita_ + "/exp[aaaammgg].csv";
  EXPECT_EQ(Esegui(o, {{"AB", "AB", "X"}}), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(uscita_ + "/exp20040131.csv"), "2015-01-02,1,2,0.5,1.5,100\r\n");
  EXPECT_FALSE(fs::exists(lasciato));
  EXPECT_TRUE(fs::exists(estraneo));
  EXPECT_TRUE(fs::exists(vivo));
  EXPECT_TRUE(fs::exists(lontano));
  EXPECT_FALSE(fs::exists(u + "/exp20040131.csv.~tmp"));
  EXPECT_EQ(LeggiTutto(P("Quelex.temporanei")), vivo + "\n" + lontano + "\n");
  EXPECT_NE(QuelexLog().find("Rimosso il file temporaneo " + lasciato + ", lasciato da un'esportazione interrotta\r\n"),
            std::string::npos)
      << QuelexLog();
  // The output of the run still going is not written over.
  ScriviTutto(u + "/vivo.csv", "suo\r\n");
  o.TOutput = uscita_ + "/vivo.csv";
  EXPECT_EQ(Esegui(o, {{"AB", "AB", "X"}}), EsitoEsportazione::Errore);
  EXPECT_EQ(LeggiTutto(u + "/vivo.csv"), "suo\r\n");
  EXPECT_NE(QuelexLog().find("Impossibile creare il file " + o.TOutput +
                             ": è in scrittura da un'altra esportazione in corso\r\n"),
            std::string::npos)
      << QuelexLog();
  // Once that run has gone without a trace, its temporary is a leftover like any other.
  ::close(fdVivo);
  o.TOutput = uscita_ + "/altro.csv";
  EXPECT_EQ(Esegui(o, {{"AB", "AB", "X"}}), EsitoEsportazione::Completata);
  EXPECT_FALSE(fs::exists(vivo));
  EXPECT_EQ(LeggiTutto(P("Quelex.temporanei")), lontano + "\n");
}

TEST_F(Esportare, UnaScritturaFallitaNonEUnEsportazioneFinita) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Carica(kTre);
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = "/dev/full";
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}}, false), EsitoEsportazione::Errore);
  ASSERT_EQ(messaggi.mostrati.size(), 1u);
  EXPECT_NE(messaggi.mostrati[0].find("/dev/full"), std::string::npos) << messaggi.mostrati[0];
  // A folder that cannot be created as a file ends the run too.
  messaggi.mostrati.clear();
  o.TOutput = uscita_;
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}}, false), EsitoEsportazione::Errore);
  EXPECT_EQ(messaggi.mostrati.size(), 1u);
}

TEST_F(Esportare, UnaSecondaEsecuzioneNonParteSopraLaPrima) {
  Carica(kTre);
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv";
  std::vector<EsitoEsportazione> annidate;
  messaggi.duranteStato = [&] {
    if (annidate.empty()) annidate.push_back(motore.Esporta(o, {{"ENI", "ENI SPA", "X"}}, true));
  };
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}}), EsitoEsportazione::Completata);
  EXPECT_EQ(annidate, std::vector<EsitoEsportazione>{EsitoEsportazione::GiaInCorso});
  EXPECT_FALSE(motore.InCorso());
  EXPECT_EQ(LeggiTutto(o.TOutput).size(), 3u * std::string("2015-01-02,1,2,0.5,1.5,100\r\n").size());
}

// The export's turn is a lock of its own, on Quelex.turno of the program folder: the program
// folder locked by another (as the version trial locks it) keeps no export waiting; while a run
// goes on, the program folder can be locked and its turn cannot be taken; the turn is let go
// before the end box shows, so a user reading it keeps no other export waiting.
TEST_F(Esportare, IlTurnoDellEsportazioneNonBloccaLaCartellaDelProgramma) {
  Carica(kTre);
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv";
  int cartella = ::open(P("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(cartella, 0);
  ASSERT_EQ(::flock(cartella, LOCK_EX | LOCK_NB), 0);
  std::vector<std::string> attese;
  std::vector<StatoBlocco> cartellaLibera, turnoLibero;
  messaggi.duranteStato = [&] {
    if (messaggi.stato.rfind("In attesa", 0) == 0) {
      attese.push_back(messaggi.stato);
      ::close(cartella);  // or the run would wait for ever
      cartella = -1;
    } else if (!messaggi.stato.empty()) {
      // The run is past its turn: the folder is let go, to be asked for as another would.
      if (cartella >= 0) ::close(cartella);
      cartella = -1;
      cartellaLibera.push_back(BloccoDelFile(P("")));
      turnoLibero.push_back(BloccoDelFile(P("Quelex.turno")));
    }
  };
  std::vector<StatoBlocco> turnoAllaFine;
  messaggi.duranteMessaggio = [&] { turnoAllaFine.push_back(BloccoDelFile(P("Quelex.turno"))); };
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}, {"MI.ENI", "ENI MI", "X"}}, false), EsitoEsportazione::Completata);
  if (cartella >= 0) ::close(cartella);
  EXPECT_EQ(cartella, -1);  // the run got as far as its first row
  EXPECT_EQ(attese, std::vector<std::string>{});
  EXPECT_EQ(QuelexLog().find("Attesa di "), std::string::npos) << QuelexLog();
  EXPECT_EQ(cartellaLibera, (std::vector<StatoBlocco>{StatoBlocco::Libero, StatoBlocco::Libero}));
  EXPECT_EQ(turnoLibero, (std::vector<StatoBlocco>{StatoBlocco::Preso, StatoBlocco::Preso}));
  EXPECT_EQ(messaggi.mostrati, std::vector<std::string>{"Messaggio: Fine esportazione"});
  EXPECT_EQ(turnoAllaFine, std::vector<StatoBlocco>{StatoBlocco::Libero});
}

// A run whose wait for its turn ends by an error (here the dialog that says why it waits) is no
// run in progress: the next one starts, and exports.
TEST_F(Esportare, UnErroreNellAttesaDelTurnoNonLasciaLEsecuzioneInCorso) {
  Carica(kTre);
  ExportOptions o;
  o.OCosaEx = 2, o.TOutput = uscita_ + "/uno.csv";
  const int turno = ::open(P("Quelex.turno").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(turno, 0);
  ASSERT_EQ(::flock(turno, LOCK_EX | LOCK_NB), 0);
  messaggi.duranteStato = [&] {
    if (messaggi.stato.rfind("In attesa", 0) == 0) throw std::runtime_error("finestra chiusa");
  };
  EXPECT_THROW(Esegui(o, {{"ENI", "ENI SPA", "X"}}), std::runtime_error);
  EXPECT_FALSE(motore.InCorso());
  ::close(turno);
  // Nor is the turn kept by the run that failed.
  EXPECT_EQ(BloccoDelFile(P("Quelex.turno")), StatoBlocco::Libero);
  messaggi.duranteStato = nullptr;
  EXPECT_EQ(Esegui(o, {{"ENI", "ENI SPA", "X"}}), EsitoEsportazione::Completata);
  EXPECT_EQ(LeggiTutto(o.TOutput).size(), 3u * std::string("2015-01-02,1,2,0.5,1.5,100\r\n").size());
}

}  // namespace
