// The judgement of the text update files of a run: the line classifier, the judging pass over one
// file and the verdict on the key over all files.
//
// Behaviour worth knowing:
// - The classifier is strict where the readers of the apply pass are lenient, because a wrong key
//   letter turns a byte of a field into another one and those readers would read a wrong value
//   without a word: a number has blanks only around it (the readers skip a blank anywhere, so a
//   "0" turned into a blank makes 10.00 read as 1.00), one "-" only in front (a decimal point
//   turned into "-" would make a negative number), a date is exactly dd/mm/yyyy (the readers read
//   it by position), a command keyword one byte away from a known one is damaged, not a note.
// - Fields that the run reads and that have no effect (the D/I field, field 2 of a bar line) only
//   have to be free of control bytes: a change there loses nothing.
// - The search of GiudicaChiave tries, for every key letter, only the 25 other lower-case letters,
//   since the key of the service is made of them: the XOR between the letter in use and a
//   lower-case letter. That keeps a case slip (an upper-case letter typed) in reach and the number
//   of trials small. Two neighbouring letters swapped are one more trial per letter: one XOR at
//   two columns, which no single correction may mend when both fall on one keyword.
// - A correction is taken only when it makes at least two bad sample lines good and no good sample
//   line bad; the good lines are many and spread over the files, so a correction that merely
//   happens to mend two damaged lines of a genuine file breaks some of them and is refused.
#include "update/GiudizioFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>

#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "services/Conversioni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "update/EOD_ElabStoric.h"

namespace {

// Good lines a judgement keeps from the start of its file; the rest of its good sample is drawn
// from the whole file after them.
constexpr size_t PrimeBuone = 200;
// Bytes of a line shown in a log text.
constexpr size_t MostraMassimo = 160;

bool Stampabile(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// The bytes as a text for the log: control bytes as \xNN, Windows-1252 read, cut to a length.
std::string Mostra(std::string_view byte, size_t massimo = MostraMassimo) {
  std::string t;
  for (size_t i = 0; i < byte.size() && t.size() < massimo + 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(byte[i]);
    if (Stampabile(c)) {
      t.push_back(static_cast<char>(c));
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      t += b;
    }
  }
  std::string u = DaWindows1252(t.size() > massimo ? std::string_view(t).substr(0, massimo) : std::string_view(t));
  if (t.size() > massimo || byte.size() > massimo) u += " ... (" + std::to_string(byte.size()) + " byte)";
  return u;
}

std::string Virgolette(std::string_view byte) { return "\"" + Mostra(byte, 40) + "\""; }

std::string_view SenzaBlank(std::string_view t) {
  const size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

EsitoRiga NonValida(std::string motivo) {
  EsitoRiga e;
  e.Classe = ClasseRiga::NonValida;
  e.Motivo = std::move(motivo);
  return e;
}

// The first control byte of the line (TAB allowed when it separates fields); "" when none.
std::string ControlloDiByte(std::string_view riga, bool tabAmmesso) {
  for (size_t i = 0; i < riga.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(riga[i]);
    if (Stampabile(c) || (tabAmmesso && c == '\t')) continue;
    char b[80];
    std::snprintf(b, sizeof b, "carattere di controllo 0x%02X in colonna %zu", c, i + 1);
    return b;
  }
  return "";
}

enum class Data { Malformata, Impossibile, Valida };

// A date as the run reads it, by position: exactly dd/mm/yyyy. Impossibile when well formed but
// no calendar day the run takes (DataBarraLeggibile).
Data ValutaData(std::string_view t, int* anno = nullptr) {
  if (t.size() != 10 || t[2] != '/' || t[5] != '/') return Data::Malformata;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (t[i] < '0' || t[i] > '9') return Data::Malformata;
  if (!DataBarraLeggibile(DataMSDaTesto(t))) return Data::Impossibile;
  if (anno) *anno = (t[6] - '0') * 1000 + (t[7] - '0') * 100 + (t[8] - '0') * 10 + (t[9] - '0');
  return Data::Valida;
}

enum class Numero { Vuoto, Valido, Malformato };

// A number field: blanks around it, then an optional "-", digits with at most one "." and at
// least one digit. Vuoto when only blanks.
Numero ValutaNumero(std::string_view t, double* valore = nullptr) {
  t = SenzaBlank(t);
  if (t.empty()) return Numero::Vuoto;
  size_t i = t[0] == '-' ? 1 : 0;
  bool cifra = false, punto = false;
  for (size_t j = i; j < t.size(); ++j) {
    if (t[j] >= '0' && t[j] <= '9') cifra = true;
    else if (t[j] == '.' && !punto) punto = true;
    else return Numero::Malformato;
  }
  if (!cifra) return Numero::Malformato;
  if (valore) {
    double v = 0;
    std::from_chars(t.data() + i, t.data() + t.size(), v, std::chars_format::fixed);
    *valore = i ? -v : v;
  }
  return Numero::Valido;
}

// ---- bar lines ----

// Tickers known besides those of the context: the search's, from the lines it corrects.
using TickerUlteriori = std::unordered_set<std::string>;

EsitoRiga ClassificaBarra(std::string_view riga, const ContestoGiudizio* contesto, int annoMassimo,
                          const TickerUlteriori* ulteriori) {
  if (std::string c = ControlloDiByte(riga, false); !c.empty()) return NonValida(c);
  std::string_view f[15];
  size_t campi = 0;
  for (size_t inizio = 0;;) {
    const size_t fine = riga.find(',', inizio);
    if (campi < 15) f[campi] = riga.substr(inizio, fine == std::string_view::npos ? std::string_view::npos : fine - inizio);
    ++campi;
    if (fine == std::string_view::npos) break;
    inizio = fine + 1;
  }
  if (campi < 11 || campi > 15)
    return NonValida(std::to_string(campi) + (campi == 1 ? " campo" : " campi") +
                     " separati da virgole (una riga dati ne ha da 11 a 15)");
  const std::string_view ticker = SenzaBlank(f[0]);
  if (ticker.empty()) return NonValida("ticker vuoto");
  int anno = 0;
  const Data data = ValutaData(f[2], &anno);
  if (data == Data::Malformata) return NonValida("campo 3 " + Virgolette(f[2]) + " non è una data gg/mm/aaaa");
  double v[11] = {};
  for (size_t k = 3; k <= 10; ++k)
    if (ValutaNumero(f[k], k == 7 || k == 8 ? nullptr : &v[k]) == Numero::Malformato)
      return NonValida("campo " + std::to_string(k + 1) + " " + Virgolette(f[k]) + " non è un numero");
  EsitoRiga e;
  if (data == Data::Impossibile) {
    e.DataImpossibile = true;
    e.Motivo = "data " + Virgolette(f[2]) + " inesistente";
    return e;
  }
  e.Classe = ClasseRiga::Barra;
  e.Ticker = std::string(ticker);
  std::string motivo;
  if (anno > annoMassimo) {
    e.Incoerente = true;
    motivo = "anno " + std::to_string(anno) + " successivo al " + std::to_string(annoMassimo);
  } else {
    const double apertura = v[3], massimo = v[4], minimo = v[5];
    if (apertura > 0 && massimo > 0 && minimo > 0) {
      auto fuori = [&](double x) { return x > 0 && (x < minimo || x > massimo); };
      if (minimo > massimo) motivo = "minimo maggiore del massimo";
      else if (fuori(apertura)) motivo = "apertura fuori dall'intervallo minimo-massimo";
      else if (fuori(v[6]) || fuori(v[9]) || fuori(v[10])) motivo = "chiusura fuori dall'intervallo minimo-massimo";
      e.Incoerente = !motivo.empty();
    }
  }
  if (contesto && !contesto->TickerConosciuto(e.Ticker) && !(ulteriori && ulteriori->count(e.Ticker))) {
    e.TickerSconosciuto = true;
    motivo += (motivo.empty() ? "" : "; ") + std::string("ticker ") + Virgolette(ticker) +
              " non presente nel database né inserito prima";
  }
  e.Motivo = std::move(motivo);
  return e;
}

// ---- command lines ----

// What each field of a command must hold, by position from the first operand on:
//   T ticker, not empty      F folder, not empty     f folder, may be empty
//   N name, may be empty     n name, not empty       S new ticker, not empty
//   D date                   P number above 0        Z number, 0 or more      R any number
//   M a MODFY field keyword  V a version of 5 to 15 digits
//   - anything (an operand the command ignores, the D/I field, extra text)
// Fields after the pattern, up to the command's table, may hold anything but control bytes.
struct SchemaComando {
  const char* parola;
  const char* campi;
};
constexpr SchemaComando Schemi[] = {
    {"*/VERSI/*", "V"},    {"*/CREAT/*", "-F"},     {"*/CHECK/*", "-F"},  {"*/RINOM/*", "-FF"},
    {"*/INSER/*", "TN-DFf"}, {"*/DELET/*", "T-F"},  {"*/MODFY/*", "T-DMR"}, {"*/SPLIT/*", "T-DPZ-"},
    {"*/TOGLI/*", "TD"},   {"*/TOLGO/*", "TDD"},    {"*/CNOME/*", "Tn"},  {"*/CTICK/*", "TS"},
    {"*/PRUNE/*", "F"},    {"*/IMPIA/*", "TN-DF"},
};

const char* SchemaDi(const char* parola) {
  for (const SchemaComando& s : Schemi)
    if (std::string_view(s.parola) == parola) return s.campi;
  return "";
}

bool ParolaModifica(std::string_view t) {
  for (const char* p : {"OPEN", "HIGH", "LOW", "CLOSE", "CLOSELAS", "CLOSEUFF", "VOL", "OPENINT"})
    if (t == p) return true;
  return false;
}

// Why field n (1 = the first operand) of kind k is not sound; "" when it is.
std::string ControllaCampo(char k, std::string_view t, size_t n) {
  const std::string quale = n == 1 ? std::string("primo operando") : "campo " + std::to_string(n);
  const bool vuoto = SenzaBlank(t).empty();
  switch (k) {
    case 'T': return vuoto ? quale + ": ticker vuoto" : "";
    case 'S': return vuoto ? quale + ": nuovo ticker vuoto" : "";
    case 'F': return vuoto ? quale + ": cartella vuota" : "";
    case 'n': return vuoto ? quale + ": nome vuoto" : "";
    case 'D': {
      const Data d = ValutaData(t);
      if (d == Data::Malformata) return quale + " " + Virgolette(t) + " non è una data gg/mm/aaaa";
      if (d == Data::Impossibile) return quale + ": data " + Virgolette(t) + " inesistente";
      return "";
    }
    case 'P':
    case 'Z':
    case 'R': {
      double v = 0;
      if (ValutaNumero(t, &v) != Numero::Valido) return quale + " " + Virgolette(t) + " non è un numero";
      if (k == 'P' && !(v > 0)) return quale + " " + Virgolette(t) + ": serve un numero maggiore di 0";
      if (k == 'Z' && v < 0) return quale + " " + Virgolette(t) + ": serve un numero non negativo";
      return "";
    }
    case 'M': return ParolaModifica(t) ? "" : quale + " " + Virgolette(t) + " non è un campo di MODFY";
    case 'V': {
      bool cifre = t.size() >= 5 && t.size() <= 15;
      for (char c : t) cifre = cifre && c >= '0' && c <= '9';
      return cifre ? "" : quale + " " + Virgolette(t) + " non è una versione di 5 cifre o più";
    }
    default: return "";
  }
}

EsitoRiga ClassificaComando(std::string_view riga, const ComandoAggiornamento& comando, int annoMassimo) {
  // A control byte in a security's name (as the service may send one) is applied all the same:
  // the stores replace it by a blank. There it is evidence only, since a key that slips into upper
  // case turns blanks and commas into such bytes; in any other field it makes the line invalid.
  std::string controllo;
  // The fields as ElaboraCampo makes them: a TAB or "," starts the next one, and separators
  // beyond the table are harmless while nothing follows them.
  const size_t n = static_cast<size_t>(comando.campi);
  std::vector<std::string_view> campi(n + 1);
  size_t f = 1, inizio = 0, separatori = 0;
  for (size_t i = 0; i <= riga.size(); ++i) {
    if (i < riga.size() && riga[i] != '\t' && riga[i] != ',') {
      if (f > n) {
        for (char c : riga) separatori += c == '\t' || c == ',';
        return NonValida(std::to_string(separatori + 1) + " campi per " + comando.parola + " (al massimo " +
                         std::to_string(n) + ")");
      }
      continue;
    }
    if (f <= n) campi[f] = riga.substr(inizio, i - inizio);
    ++f;
    inizio = i + 1;
  }
  const std::string_view operando = campi[1].substr(std::min<size_t>(9, campi[1].size()));
  const char* schema = SchemaDi(comando.parola);
  for (size_t k = 0; k < n; ++k) {
    const std::string_view campo = k == 0 ? campi[1] : campi[k + 1];
    std::string c = ControlloDiByte(campo, false);
    if (c.empty()) continue;
    if (k >= std::strlen(schema) || (schema[k] != 'n' && schema[k] != 'N')) return NonValida(c);
    if (controllo.empty()) controllo = std::move(c);
  }
  for (size_t k = 0; schema[k]; ++k) {
    const std::string_view campo = k == 0 ? operando : (k + 1 <= n ? campi[k + 1] : std::string_view());
    if (std::string m = ControllaCampo(schema[k], campo, k + 1); !m.empty())
      return NonValida(std::string(comando.parola) + " " + m);
  }
  EsitoRiga e;
  e.Classe = ClasseRiga::Comando;
  e.Comando = &comando;
  if (!controllo.empty()) {
    e.Incoerente = true;
    e.Motivo = controllo;
  }
  for (size_t k = 0; schema[k]; ++k) {
    int anno = 0;
    if (schema[k] == 'D' && k + 1 <= n && ValutaData(campi[k + 1], &anno) == Data::Valida && anno > annoMassimo) {
      e.Incoerente = true;
      e.Motivo = "anno " + std::to_string(anno) + " successivo al " + std::to_string(annoMassimo);
    }
  }
  const std::string_view parola(comando.parola);
  if (parola == "*/INSER/*" || parola == "*/IMPIA/*") e.Ticker = Maiuscole(std::string(SenzaBlank(operando)));
  else if (parola == "*/CTICK/*") e.Ticker = std::string(SenzaBlank(campi[2]));
  return e;
}

// In how many of its nine bytes the head of the line differs from the keyword (a byte missing
// differs), counted up to limite.
int Diversi(std::string_view riga, const char* parola, int limite) {
  int diversi = 0;
  for (size_t i = 0; i < 9 && diversi < limite; ++i) diversi += i >= riga.size() || riga[i] != parola[i];
  return diversi;
}

// The keyword of the table that the first nine bytes miss by exactly one byte; nullptr when none.
const char* ParolaAlterata(std::string_view riga) {
  // Every keyword begins "*/": a head one byte away keeps at least one of the two.
  if (riga.size() < 8 || (riga[0] != '*' && riga[1] != '/')) return nullptr;
  for (const ComandoAggiornamento& c : TabellaComandi())
    if (Diversi(riga, c.parola, 2) == 1) return c.parola;
  return nullptr;
}

int AnnoProssimo() {
  const auto oggi = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(oggi).year()) + 1;
}

// ClassificaRiga, with the tickers the search knows besides the context's.
EsitoRiga Classifica(const std::string& decifrata, const ContestoGiudizio* contesto, const TickerUlteriori* ulteriori) {
  if (decifrata.size() > LunghezzaMassimaRiga)
    return NonValida("riga troppo lunga (" + std::to_string(decifrata.size()) + " byte)");
  if (decifrata.empty()) return EsitoRiga{};
  static const int annoProssimo = AnnoProssimo();
  const int annoMassimo = contesto ? contesto->AnnoMassimo() : annoProssimo;
  if (decifrata[0] == '*') {
    if (const ComandoAggiornamento* c = CercaComando(decifrata)) return ClassificaComando(decifrata, *c, annoMassimo);
  }
  if (const char* parola = ParolaAlterata(decifrata))
    return NonValida("parola chiave " + Virgolette(std::string_view(decifrata).substr(0, 9)) +
                     " alterata (differisce di un carattere da " + parola + ")");
  if (decifrata.compare(0, 2, "**") == 0 || decifrata.compare(0, 2, "*/") == 0) return EsitoRiga{};
  return ClassificaBarra(decifrata, contesto, annoMassimo, ulteriori);
}

// ---- the judging pass ----

size_t CampiBarra(const std::string& testo) { return static_cast<size_t>(std::count(testo.begin(), testo.end(), ',')) + 1; }

RigaCampione Campione(int64_t numero, const std::string& testo, const EsitoRiga& e) {
  RigaCampione r;
  r.Numero = numero;
  r.Motivo = e.Motivo;
  if (testo.size() > LunghezzaMassimaRiga) {
    r.Testo = testo.substr(0, MostraMassimo);
    r.Intera = false;
  } else {
    r.Testo = testo;
  }
  return r;
}

void Aggiungi(std::vector<RigaCampione>& campione, int64_t numero, const std::string& testo, const EsitoRiga& e) {
  if (campione.size() < MassimoCampioneDifettose) campione.push_back(Campione(numero, testo, e));
}

// ---- the verdict ----

// A sample line under the search: its text with the corrections taken so far, and its state.
enum class StatoVoce {
  Sana,        // a command or a bar without evidence: it says something, and says it right
  Ignorabile,  // a comment, a note, an unknown "*/" command
  Difettosa,
};

struct Voce {
  std::string testo;
  const ContestoGiudizio* contesto;
  StatoVoce stato;
  bool aggiunge;  // PuoAggiungereTicker
  // A bad line whose fault is no oddity of the data: invalid, or a bar of a ticker nobody holds.
  // Values outside their bar's range, impossible dates and late years can be those of a genuine
  // file: they count as evidence only where enough good lines vouch for the column.
  bool forte = false;
};

// How many good sample lines a correction must reach, and leave sound, to be taken on evidence of
// odd values alone.
constexpr int MinimoBuoneRaggiunte = 10;

StatoVoce StatoDi(const EsitoRiga& e) {
  if (e.Difettosa()) return StatoVoce::Difettosa;
  return e.Classe == ClasseRiga::Ignorabile ? StatoVoce::Ignorabile : StatoVoce::Sana;
}

// True when the line may add a ticker under a correction: its first nine bytes are within two
// bytes of INSER, IMPIA or CTICK.
bool PuoAggiungereTicker(std::string_view riga) {
  for (const char* parola : {"*/INSER/*", "*/IMPIA/*", "*/CTICK/*"})
    if (Diversi(riga, parola, 3) <= 2) return true;
  return false;
}

// One hypothesis on the key: the XOR d at one column, or at two neighbouring ones (two letters
// swapped change both columns by the same XOR).
struct Candidata {
  size_t colonna = 0;
  bool scambio = false;
  unsigned char d = 0;
  int sanate = 0;
  bool ambigua = false;  // another XOR at the same column makes as many lines sound
};

void Correggi(std::string& testo, const Candidata& c, size_t periodo) {
  for (size_t k = 0; k < (c.scambio ? 2u : 1u); ++k)
    for (size_t i = c.colonna + k; i < testo.size(); i += periodo)
      testo[i] = static_cast<char>(static_cast<unsigned char>(testo[i]) ^ c.d);
}

// The search for the corrections of the key on the sample lines of a run.
//
// The bar lines of a run have one field count, or a few (11 as a rule). A correction that changes
// the count of a bar line to one that few of them have does not mend the line but shifts its
// fields (a digit turned into a comma pushes a broken last field into the ignored ones, or makes
// numbers of the halves of one), so it neither mends a bad line nor leaves a good line as it was.
// A wrong key letter changes one column, so most bar lines of a run keep the usual count, and the
// counts are taken over whole files, not over the samples, which hold the bad lines first.
class Ricerca {
 public:
  explicit Ricerca(std::string chiave) : chiave_(std::move(chiave)), corretta_(chiave_.size(), false) {}

  void Aggiungi(const std::string& testo, const ContestoGiudizio* contesto) {
    const EsitoRiga e = Classifica(testo, contesto, &noti_);
    const StatoVoce s = StatoDi(e);
    if (s == StatoVoce::Ignorabile && testo.empty()) return;
    (s == StatoVoce::Difettosa ? difettose_ : buone_)
        .push_back({testo, contesto, s, PuoAggiungereTicker(testo),
                    e.Classe == ClasseRiga::NonValida || e.TickerSconosciuto});
  }
  void ContaCampi(const std::array<int64_t, 5>& campi) {
    for (size_t i = 0; i < campi.size(); ++i) campi_[i] += campi[i];
  }

  // Looks for up to three corrections, each taken for the searches after it.
  std::vector<CorrezioneChiave> Cerca() {
    std::vector<CorrezioneChiave> trovate;
    for (int giro = 0; giro < 3 && difettose_.size() >= 2; ++giro) {
      const Candidata c = Migliore();
      if (c.sanate == 0) break;
      for (size_t k = 0; k < (c.scambio ? 2u : 1u); ++k) {
        corretta_[c.colonna + k] = true;
        const char lettera = c.ambigua ? 0 : static_cast<char>(chiave_[c.colonna + k] ^ c.d);
        trovate.push_back({static_cast<int>(c.colonna + k), lettera, c.sanate});
      }
      Prendi(c);
    }
    return trovate;
  }

 private:
  bool Raggiunge(const std::string& testo, const Candidata& c) const { return testo.size() > c.colonna; }

  // True when the correction from prima to dopo leaves the line's field count, or gives it 11
  // fields (what the run reads of a bar line, with none of the ignored ones), or a count that at
  // least a quarter of the run's bar lines of 11 to 15 fields have, or the commonest one (any
  // count when there are none).
  bool CampiAmmessi(const std::string& prima, const std::string& dopo) const {
    const size_t n = CampiBarra(dopo);
    if (n == CampiBarra(prima) || n == 11) return true;
    if (n < 11 || n > 15) return false;
    int64_t tutte = 0;
    for (int64_t c : campi_) tutte += c;
    const auto piu = std::max_element(campi_.begin(), campi_.end());
    return tutte == 0 || campi_[n - 11] * 4 >= tutte || static_cast<size_t>(piu - campi_.begin()) == n - 11;
  }

  // The tickers that the lines able to add one add under the correction.
  TickerUlteriori Aggiunti(const Candidata& c, std::string& prova) const {
    TickerUlteriori t;
    for (const std::vector<Voce>* elenco : {&difettose_, &buone_})
      for (const Voce& v : *elenco) {
        if (!v.aggiunge || !Raggiunge(v.testo, c)) continue;
        prova = v.testo;
        Correggi(prova, c, chiave_.size());
        const EsitoRiga e = Classifica(prova, v.contesto, nullptr);
        if (e.Classe == ClasseRiga::Comando && !e.Ticker.empty()) t.insert(e.Ticker);
      }
    return t;
  }

  // How many bad lines the correction makes sound (stopping once fewer than bisogno can be), and
  // whether it leaves every good line as good as it was.
  int Sanate(const Candidata& c, int bisogno, std::string& prova) {
    TickerUlteriori aggiunti = Aggiunti(c, prova);
    aggiunti.insert(noti_.begin(), noti_.end());
    int sanate = 0;
    bool forte = false;
    for (size_t i = 0; i < difettose_.size() && sanate + static_cast<int>(difettose_.size() - i) >= bisogno; ++i) {
      const Voce& v = difettose_[i];
      const bool raggiunta = Raggiunge(v.testo, c);
      if (!raggiunta && aggiunti.size() == noti_.size()) continue;  // nothing changes for it
      prova = v.testo;
      if (raggiunta) Correggi(prova, c, chiave_.size());
      const EsitoRiga e = Classifica(prova, v.contesto, &aggiunti);
      const bool sanata = StatoDi(e) == StatoVoce::Sana && (e.Classe != ClasseRiga::Barra || CampiAmmessi(v.testo, prova));
      sanate += sanata;
      forte = forte || (sanata && v.forte);
    }
    if (sanate < bisogno) return 0;
    // More known tickers never spoil a line, so only the lines the correction reaches can break.
    int raggiunte = 0;
    for (const Voce& v : buone_) {
      if (!Raggiunge(v.testo, c)) continue;
      ++raggiunte;
      prova = v.testo;
      Correggi(prova, c, chiave_.size());
      const EsitoRiga e = Classifica(prova, v.contesto, &aggiunti);
      const StatoVoce s = StatoDi(e);
      if (s == StatoVoce::Difettosa || (v.stato == StatoVoce::Sana && s != StatoVoce::Sana)) return 0;
      if (e.Classe == ClasseRiga::Barra && !CampiAmmessi(v.testo, prova)) return 0;
    }
    // Odd values alone, where few good lines could say otherwise, are no proof of a wrong key.
    if (!forte && raggiunte < MinimoBuoneRaggiunte) return 0;
    return sanate;
  }

  // The correction of letters not yet corrected that makes the most bad lines sound, at least two.
  Candidata Migliore() {
    Candidata migliore;
    std::string prova;
    const size_t n = chiave_.size();
    for (size_t colonna = 0; colonna < n; ++colonna) {
      if (corretta_[colonna]) continue;
      std::vector<Candidata> candidate;
      for (char lettera = 'a'; lettera <= 'z'; ++lettera) {
        const unsigned char d = static_cast<unsigned char>(chiave_[colonna]) ^ static_cast<unsigned char>(lettera);
        if (d != 0) candidate.push_back({colonna, false, d, 0});
      }
      const unsigned char scambio = static_cast<unsigned char>(chiave_[colonna]) ^
                                    static_cast<unsigned char>(chiave_[(colonna + 1) % n]);
      if (colonna + 1 < n && !corretta_[colonna + 1] && scambio != 0) candidate.push_back({colonna, true, scambio, 0});
      for (Candidata& c : candidate) {
        c.sanate = Sanate(c, std::max(2, migliore.sanate + 1), prova);
        if (c.sanate > migliore.sanate) migliore = c;
      }
    }
    // The letter is given only when no other one at that column reads the lines as well (on bar
    // lines all of one shape several may).
    for (char lettera = 'a'; migliore.sanate > 0 && !migliore.scambio && lettera <= 'z'; ++lettera) {
      Candidata altra = migliore;
      altra.d = static_cast<unsigned char>(chiave_[migliore.colonna]) ^ static_cast<unsigned char>(lettera);
      if (altra.d != 0 && altra.d != migliore.d && Sanate(altra, migliore.sanate, prova) >= migliore.sanate)
        migliore.ambigua = true;
    }
    return migliore;
  }

  // Takes the correction: every line is read under it from now on, and the bad lines it makes
  // sound join the good ones.
  void Prendi(const Candidata& c) {
    std::string prova;
    TickerUlteriori aggiunti = Aggiunti(c, prova);
    noti_.insert(aggiunti.begin(), aggiunti.end());
    std::vector<Voce> ancora;
    for (std::vector<Voce>* elenco : {&buone_, &difettose_})
      for (Voce& v : *elenco) {
        Correggi(v.testo, c, chiave_.size());
        v.stato = StatoDi(Classifica(v.testo, v.contesto, &noti_));
      }
    for (Voce& v : difettose_) (v.stato == StatoVoce::Sana ? buone_ : ancora).push_back(std::move(v));
    difettose_ = std::move(ancora);
  }

  std::string chiave_;
  std::vector<bool> corretta_;
  std::vector<Voce> difettose_, buone_;
  TickerUlteriori noti_;
  // How many bar lines of the run's files have 11, 12, ... 15 fields.
  std::array<int64_t, 5> campi_{};
};

std::string DescriviRiga(const RigaCampione& r) {
  return "riga " + std::to_string(r.Numero) + " (" + r.Motivo + "): \"" + Mostra(r.Testo) + "\"";
}

std::string Lettere(const std::vector<CorrezioneChiave>& correzioni) {
  std::vector<int> colonne;
  for (const CorrezioneChiave& c : correzioni) colonne.push_back(c.Colonna + 1);
  std::sort(colonne.begin(), colonne.end());
  std::string t = colonne.size() == 1 ? "nella lettera " : "nelle lettere ";
  for (size_t i = 0; i < colonne.size(); ++i)
    t += (i == 0 ? "" : i + 1 == colonne.size() ? " e " : ", ") + std::to_string(colonne[i]);
  if (colonne.size() == 2 && colonne[1] == colonne[0] + 1) t += " (forse scambiate tra loro)";
  return t;
}

}  // namespace

ContestoGiudizio::ContestoGiudizio(TickerNelDatabase nelDatabase, int annoMassimo)
    : nelDatabase_(std::move(nelDatabase)), annoMassimo_(annoMassimo > 0 ? annoMassimo : AnnoProssimo()) {}

bool ContestoGiudizio::TickerConosciuto(const std::string& ticker) const {
  return !nelDatabase_ || aggiunti_.count(ticker) > 0 || nelDatabase_(ticker);
}

void ContestoGiudizio::AggiungiTicker(const std::string& ticker) {
  if (!ticker.empty()) aggiunti_.insert(ticker);
}

EsitoRiga ClassificaRiga(const std::string& decifrata, const ContestoGiudizio* contesto) {
  return Classifica(decifrata, contesto, nullptr);
}

bool RigaNonValida(const std::string& decifrata, std::string* motivo) {
  EsitoRiga e = ClassificaRiga(decifrata);
  if (e.Classe != ClasseRiga::NonValida) return false;
  if (motivo) *motivo = std::move(e.Motivo);
  return true;
}

GiudizioFile GiudicaFileTesto(const std::string& percorso, std::shared_ptr<ContestoGiudizio> contesto) {
  GiudizioFile g;
  g.Percorso = percorso;
  g.Chiave = Stato().ChiaveCodifica;
  g.Contesto = contesto;
  std::unordered_set<std::string> sconosciuti;
  // The good sample: the first PrimeBuone good lines, then a uniform sample of the good lines
  // after them (reservoir sampling, with a fixed seed so a judgement can be repeated).
  std::mt19937_64 caso(0x5EED);
  int64_t buoneDopo = 0;
  LettoreRighe lettore(percorso);
  std::string cifrata;
  while (lettore.Leggi(cifrata)) {
    const int64_t numero = ++g.Righe;
    const std::string chiara = DecodeF(cifrata);
    const EsitoRiga e = ClassificaRiga(chiara, contesto.get());
    if (!chiara.empty() && chiara[0] != '*') {
      const size_t campi = CampiBarra(chiara);
      if (campi >= 11 && campi <= 15) ++g.CampiBarre[campi - 11];
    }
    switch (e.Classe) {
      case ClasseRiga::Ignorabile: ++g.Ignorabili; break;
      case ClasseRiga::Comando: ++g.Comandi; break;
      case ClasseRiga::Barra: ++g.Barre; break;
      case ClasseRiga::NonValida: ++g.NonValide; break;
    }
    if (e.Classe == ClasseRiga::Comando && contesto) contesto->AggiungiTicker(e.Ticker);
    g.TickerSconosciuti += e.TickerSconosciuto;
    g.Incoerenti += e.Incoerente;
    g.DateImpossibili += e.DataImpossibile;
    if (e.Difettosa()) {
      if (g.PrimaDifettosa.Numero == 0) g.PrimaDifettosa = Campione(numero, chiara, e);
      if (e.Classe == ClasseRiga::NonValida) {
        if (g.PrimaNonValida.Numero == 0) g.PrimaNonValida = Campione(numero, chiara, e);
        Aggiungi(g.CampioneNonValide, numero, chiara, e);
      } else if (e.TickerSconosciuto && sconosciuti.size() < MassimoCampioneDifettose &&
                 sconosciuti.insert(e.Ticker).second) {
        Aggiungi(g.CampioneSconosciute, numero, chiara, e);
      } else if (e.Incoerente) {
        Aggiungi(g.CampioneIncoerenti, numero, chiara, e);
      } else if (e.DataImpossibile) {
        Aggiungi(g.CampioneDateImpossibili, numero, chiara, e);
      }
    } else if (!chiara.empty()) {
      if (g.CampioneBuone.size() < PrimeBuone) {
        g.CampioneBuone.push_back(Campione(numero, chiara, e));
      } else {
        ++buoneDopo;
        if (g.CampioneBuone.size() < MassimoCampioneBuone) {
          g.CampioneBuone.push_back(Campione(numero, chiara, e));
        } else {
          const auto j = static_cast<size_t>(caso() % static_cast<uint64_t>(buoneDopo));
          if (j < MassimoCampioneBuone - PrimeBuone) g.CampioneBuone[PrimeBuone + j] = Campione(numero, chiara, e);
        }
      }
    }
  }
  return g;
}

VerdettoChiave GiudicaChiave(const std::vector<GiudizioFile>& giudizi) {
  VerdettoChiave v;
  std::string chiave;
  for (const GiudizioFile& g : giudizi) {
    if (chiave.empty()) chiave = g.Chiave;
    if (v.RigaDifettosa.Numero == 0 && g.PrimaDifettosa.Numero != 0) {
      v.FileDifettoso = g.Percorso;
      v.RigaDifettosa = g.PrimaDifettosa;
    }
  }

  // The search, on the samples of every file, each line classified again in its run's context.
  if (v.RigaDifettosa.Numero != 0 && !chiave.empty()) {
    Ricerca ricerca(chiave);
    for (const GiudizioFile& g : giudizi) ricerca.ContaCampi(g.CampiBarre);
    for (const GiudizioFile& g : giudizi)
      for (const auto* campione : {&g.CampioneNonValide, &g.CampioneSconosciute, &g.CampioneIncoerenti,
                                   &g.CampioneDateImpossibili, &g.CampioneBuone})
        for (const RigaCampione& r : *campione)
          if (r.Intera) ricerca.Aggiungi(r.Testo, g.Contesto.get());
    v.Correzioni = ricerca.Cerca();
  }

  v.ChiaveErrata = !v.Correzioni.empty();
  if (v.ChiaveErrata) {
    v.RigaLog = "ChiaveCodifica non decifra i file di aggiornamento: probabile errore di battitura " +
                Lettere(v.Correzioni) + " della chiave. Prima riga che non si decifra: " + v.FileDifettoso +
                ", " + DescriviRiga(v.RigaDifettosa) + ". Nessun file è stato applicato e restano tutti per il prossimo aggiornamento: correggere "
                "ChiaveCodifica in Installazione.ini";
  }
  for (const GiudizioFile& g : giudizi) {
    EsitoFile f;
    f.Percorso = g.Percorso;
    f.RigheNonValide = g.NonValide;
    const int64_t ammesse = std::max<int64_t>(3, g.Righe / 1000);
    if (v.ChiaveErrata) {
      f.Decisione = DecisioneFile::Trattieni;
      f.Motivo = "ChiaveCodifica errata, probabile errore di battitura " + Lettere(v.Correzioni) +
                 ": il file non viene applicato e resta per il prossimo aggiornamento";
    } else if (g.NonValide == 0) {
      f.Decisione = DecisioneFile::Applica;
    } else if (g.NonValide <= ammesse) {
      f.Decisione = DecisioneFile::ApplicaSaltandoRighe;
      const std::string su = " su " + std::to_string(g.Righe);
      f.Motivo = g.NonValide == 1 ? "1 riga danneggiata" + su + " non viene applicata: "
                                  : std::to_string(g.NonValide) + " righe danneggiate" + su +
                                        " non vengono applicate; la prima è la ";
      f.Motivo += DescriviRiga(g.PrimaNonValida);
    } else {
      f.Decisione = DecisioneFile::Trattieni;
      f.Motivo = std::to_string(g.NonValide) + " righe non valide su " + std::to_string(g.Righe) +
                 ": ChiaveCodifica errata o file gravemente danneggiato; il file non viene applicato e resta "
                 "per il prossimo aggiornamento; la prima è la " + DescriviRiga(g.PrimaNonValida);
    }
    v.File.push_back(std::move(f));
  }
  return v;
}
