// The judgement of the text update files of a run: the line classifier, the judging pass over one
// file, what a file shows of the key, and the verdict over all files.
//
// Behaviour worth knowing:
// - The classifier reads a line as the apply pass does (EOD_Elab.h, EOD_ElabStoric.h): a number of
//   a bar line may hold blanks anywhere, one sign in front and one decimal point; a number of a
//   command the same without "+"; a date is read by position, so its separators may be any of
//   "/", "-", "." or a digit; an empty field is 0. Only what no genuine value holds is damage: a
//   letter or another sign inside a number (a "-" only in front), two decimal points, a letter
//   inside a date, a control byte in a ticker, a folder or a date. A SPLIT whose factor is not above
//   0, or whose close is below 0, would wipe or turn the security's history: it is damaged too, and
//   so is an INSER or IMPIA that would add an empty ticker, a CTICK to an empty ticker and a CNOME
//   that would empty a name.
// - The strict forms (Anomala) are those of the service's own lines: numbers without blanks
//   inside, dates dd/mm/yyyy, keywords exact, the operands a command needs. They, and lines that
//   name a ticker or folder nobody has, are evidence on the key only through a correction that
//   mends two of them; values never are.
// - A letter is shown for a substitute when a line of a file without damage, deciphered with the
//   substitute at that letter, is no longer a sound line of the service's forms (it is damaged or
//   anomalous), or names a ticker or folder nobody has (ChiaveProvata.h). A substitute that turns
//   a line into another sound one (a command into a comment) is one a key could hold: it shows
//   nothing, so a mistyped letter, whose right letter deciphers every line well, is never proven.
//   The search of GiudicaChiave only corrects letters not proven, so a genuine file whose odd bytes
//   happen to look mended by some correction is never taken for a typo where the run's files prove
//   the key.
// - The search tries, for every letter not proven, the 25 other lower-case letters (the service's
//   keys are made of them: the XOR between the letter in use and a lower-case letter keeps a case
//   slip in reach), and two neighbouring letters swapped (one XOR at two columns). A correction is
//   taken when it makes at least two bad sample lines good and no good sample line bad; it is
//   tried on a bounded part of the samples, ranked first on a few bad lines. Of corrections that
//   make as many lines good, one letter is taken before two swapped; one letter at another column
//   that does as well is named with it, since the lines cannot tell them apart (a letter may
//   rename the folder that a line creates to the one the lines at the typo name, or move a comma
//   to another byte of the same number).
#include "update/GiudizioFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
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
// How many good lines of a file the proof of the key tries the substitutes on, and after how many
// in a row that show nothing new it stops (lines of one shape show what the first ones showed).
constexpr size_t RigheDellaProva = 128, RigheSenzaNovita = 32;
// How many bad lines rank the corrections before the search tries them on all of its lines.
constexpr size_t Anteprime = 16;
// About how many good sample lines of all the run's files the search tries a correction on.
constexpr size_t BuoneDellaRicerca = 600;

bool Stampabile(unsigned char c) { return c >= 0x20 && c != 0x7F; }
bool Cifra(char c) { return c >= '0' && c <= '9'; }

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

bool HaControllo(std::string_view t) {
  for (char c : t)
    if (!Stampabile(static_cast<unsigned char>(c))) return true;
  return false;
}

// How a field reads: sound, sound but of a form the service never writes, or damaged.
enum class Lettura { Sana, Anomala, Danneggiata };

// A number of a bar line, as the bar reader reads it: blanks anywhere, one "-" or "+" in front,
// digits with at most one ".". A blank inside, a "+" or a field of a sign or a point alone is
// anomalous; any other character damages it.
Lettura NumeroBarra(std::string_view t) {
  bool iniziato = false, cifra = false, punto = false, blank = false, anomalo = false;
  for (char c : t) {
    if (c == ' ') {
      blank = iniziato;
      continue;
    }
    anomalo = anomalo || blank;
    if (!iniziato && (c == '-' || c == '+')) {
      anomalo = anomalo || c == '+';
    } else if (Cifra(c)) {
      cifra = true;
    } else if (c == '.' && !punto) {
      punto = true;
    } else {
      return Lettura::Danneggiata;
    }
    iniziato = true;
  }
  return anomalo || (iniziato && !cifra) ? Lettura::Anomala : Lettura::Sana;
}

// A number of a command, as CvtNum reads it (blanks skipped, one "-", one "."), with a "-" only in
// front; its value when sound.
Lettura NumeroComando(std::string_view t, double* valore) {
  std::string cifre;
  bool iniziato = false, punto = false, blank = false, anomalo = false, meno = false;
  for (char c : t) {
    if (c == ' ') {
      blank = iniziato;
      continue;
    }
    anomalo = anomalo || blank;
    if (!iniziato && c == '-') {
      meno = true;
    } else if (Cifra(c)) {
      cifre.push_back(c);
    } else if (c == '.' && !punto) {
      punto = true;
      cifre.push_back(c);
    } else {
      return Lettura::Danneggiata;
    }
    iniziato = true;
  }
  double v = 0;
  if (cifre.find_first_of("0123456789") != std::string::npos) {
    const auto r = std::from_chars(cifre.data(), cifre.data() + cifre.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || !std::isfinite(v)) return Lettura::Danneggiata;
  } else if (iniziato) {
    anomalo = true;
  }
  if (valore) *valore = meno ? -v : v;
  return anomalo ? Lettura::Anomala : Lettura::Sana;
}

// A date, read by position as the run reads it: a letter or any other character than digits,
// blanks, "/", "-" and "." damages it; anything but dd/mm/yyyy is anomalous. impossibile says
// whether it is no calenday day the run takes.
Lettura DataCampo(std::string_view t, bool* impossibile) {
  for (char c : t)
    if (!Cifra(c) && c != ' ' && c != '/' && c != '-' && c != '.') return Lettura::Danneggiata;
  bool forma = t.size() == 10 && t[2] == '/' && t[5] == '/';
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) forma = forma && Cifra(t[i]);
  if (impossibile) {
    // The service's own form read at once, as DataMSDaTesto reads it.
    auto n = [&](size_t i) { return t[i] - '0'; };
    const float data = forma ? static_cast<float>(n(0) * 10 + n(1) + 100 * (n(3) * 10 + n(4)) +
                                                  10000 * (n(6) * 1000 + n(7) * 100 + n(8) * 10 + n(9) - 1900))
                             : DataMSDaTesto(t);
    *impossibile = !DataBarraLeggibile(data);
  }
  return forma ? Lettura::Sana : Lettura::Anomala;
}

// Collects the verdict of one line: the first damage ends it, the first anomaly is remembered.
class Esame {
 public:
  explicit Esame(bool motivo) : motivo_(motivo) {}
  bool Danneggiata() const { return danneggiata_; }
  // f builds the reason; it is called only when reasons are asked for.
  template <class F>
  void Danno(F f) {
    if (danneggiata_) return;
    danneggiata_ = true;
    if (motivo_) e.Motivo = f();
  }
  template <class F>
  void Anomalia(F f) {
    if (e.Anomala || danneggiata_) return;
    e.Anomala = true;
    if (motivo_) e.Motivo = f();
  }
  EsitoRiga Fine(ClasseRiga classe) {
    e.Classe = danneggiata_ ? ClasseRiga::NonValida : classe;
    if (danneggiata_) e.Anomala = false;
    return std::move(e);
  }
  EsitoRiga e;

 private:
  bool motivo_;
  bool danneggiata_ = false;
};

// ---- bar lines ----

EsitoRiga ClassificaBarra(std::string_view riga, bool motivo) {
  Esame x(motivo);
  // The fields as views of the line, split at every ",".
  size_t inizi[16] = {0};
  size_t campi = 1;
  for (size_t i = 0; i < riga.size(); ++i)
    if (riga[i] == ',') {
      if (campi < 16) inizi[campi] = i + 1;
      ++campi;
    }
  std::string_view f[15];
  for (size_t k = 0; k < std::min<size_t>(campi, 15); ++k)
    f[k] = riga.substr(inizi[k], (k + 1 < campi && k + 1 < 16 ? inizi[k + 1] - 1 : riga.size()) - inizi[k]);
  if (campi < 11 || campi > 15) {
    x.Danno([&] {
      return std::to_string(campi) + (campi == 1 ? " campo" : " campi") +
             " separati da virgole (una riga dati ne ha da 11 a 15)";
    });
    return x.Fine(ClasseRiga::Barra);
  }
  const std::string_view ticker = SenzaBlank(f[0]);
  if (ticker.empty()) x.Danno([] { return std::string("ticker vuoto"); });
  if (HaControllo(f[0])) x.Danno([&] { return "carattere di controllo nel ticker " + Virgolette(f[0]); });
  bool impossibile = false;
  switch (DataCampo(f[2], &impossibile)) {
    case Lettura::Danneggiata: x.Danno([&] { return "campo 3 " + Virgolette(f[2]) + " non è una data gg/mm/aaaa"; }); break;
    case Lettura::Anomala: x.Anomalia([&] { return "campo 3 " + Virgolette(f[2]) + " non scritto gg/mm/aaaa"; }); break;
    case Lettura::Sana: break;
  }
  for (size_t k = 3; k <= 10 && !x.Danneggiata(); ++k) {
    switch (NumeroBarra(f[k])) {
      case Lettura::Danneggiata: x.Danno([&] { return "campo " + std::to_string(k + 1) + " " + Virgolette(f[k]) + " non è un numero"; }); break;
      case Lettura::Anomala: x.Anomalia([&] { return "campo " + std::to_string(k + 1) + " " + Virgolette(f[k]) + " non scritto come un numero"; }); break;
      case Lettura::Sana: break;
    }
  }
  for (size_t k : {size_t{1}, size_t{11}, size_t{12}, size_t{13}, size_t{14}})
    if (k < campi && HaControllo(f[k]))
      x.Anomalia([&] { return "carattere di controllo nel campo " + std::to_string(k + 1); });
  if (x.Danneggiata()) return x.Fine(ClasseRiga::Barra);
  x.e.Ticker = std::string(ticker);
  if (impossibile) {
    x.e.DataImpossibile = true;
    if (motivo && !x.e.Anomala) x.e.Motivo = "data " + Virgolette(f[2]) + " inesistente";
    return x.Fine(ClasseRiga::Ignorabile);
  }
  return x.Fine(ClasseRiga::Barra);
}

// ---- command lines ----

// What each field of a command must hold, by position from the first operand on:
//   A ticker the command adds, not empty      T ticker looked up (empty: anomalous)
//   S new ticker, not empty                    F folder (empty: anomalous)     f folder, may be empty
//   N name, may be empty                       n new name, not empty
//   D date          P number above 0           Z number, 0 or more             R any number
//   M a MODFY field keyword (another: anomalous)   V a version of 5 to 15 digits (else anomalous)
//   - anything (an operand the command ignores, the D/I field, extra text)
// Fields after the pattern, up to the command's table, may hold anything. A control byte makes
// the line damaged in a ticker, folder, date or number; in a name it is an odd value (the stores
// replace it by a blank); in a field the run ignores it is anomalous.
struct SchemaComando {
  const char* parola;
  const char* campi;
};
constexpr SchemaComando Schemi[] = {
    {"*/VERSI/*", "V"},      {"*/CREAT/*", "-F"},    {"*/CHECK/*", "-F"},    {"*/RINOM/*", "-FF"},
    {"*/INSER/*", "AN-DFf"}, {"*/DELET/*", "T-F"},   {"*/MODFY/*", "T-DMR"}, {"*/SPLIT/*", "T-DPZ-"},
    {"*/TOGLI/*", "TD"},     {"*/TOLGO/*", "TDD"},   {"*/CNOME/*", "Tn"},    {"*/CTICK/*", "TS"},
    {"*/PRUNE/*", "F"},      {"*/IMPIA/*", "AN-DF"},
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

// Examines field n (1 = the first operand) of kind k.
void EsaminaCampo(Esame& x, char k, std::string_view t, size_t n, const char* parola) {
  auto quale = [&] { return std::string(parola) + " " + (n == 1 ? std::string("primo operando") : "campo " + std::to_string(n)); };
  const bool vuoto = SenzaBlank(t).empty();
  const bool controllo = HaControllo(t);
  if (controllo) {
    if (k == 'N' || k == 'n') {
      // an odd value of a name
    } else if (k == '-' || k == 'V' || k == 'M' || k == 0) {
      x.Anomalia([&] { return quale() + ": carattere di controllo"; });
    } else {
      x.Danno([&] { return quale() + " " + Virgolette(t) + ": carattere di controllo"; });
      return;
    }
  }
  switch (k) {
    case 'A': if (vuoto) x.Danno([&] { return quale() + ": ticker vuoto"; }); break;
    case 'S': if (vuoto) x.Danno([&] { return quale() + ": nuovo ticker vuoto"; }); break;
    case 'n': if (vuoto) x.Danno([&] { return quale() + ": nome vuoto"; }); break;
    case 'T': if (vuoto) x.Anomalia([&] { return quale() + ": ticker vuoto"; }); break;
    case 'F': if (vuoto) x.Anomalia([&] { return quale() + ": cartella vuota"; }); break;
    case 'D':
      switch (DataCampo(t, nullptr)) {
        case Lettura::Danneggiata: x.Danno([&] { return quale() + " " + Virgolette(t) + " non è una data gg/mm/aaaa"; }); break;
        case Lettura::Anomala: x.Anomalia([&] { return quale() + " " + Virgolette(t) + " non scritto gg/mm/aaaa"; }); break;
        case Lettura::Sana: break;
      }
      break;
    case 'P':
    case 'Z':
    case 'R': {
      double v = 0;
      const Lettura l = NumeroComando(t, &v);
      if (l == Lettura::Danneggiata) {
        x.Danno([&] { return quale() + " " + Virgolette(t) + " non è un numero"; });
      } else if (k == 'P' && !(v > 0)) {
        x.Danno([&] { return quale() + " " + Virgolette(t) + ": serve un numero maggiore di 0"; });
      } else if (k == 'Z' && v < 0) {
        x.Danno([&] { return quale() + " " + Virgolette(t) + ": serve un numero non negativo"; });
      } else if (l == Lettura::Anomala || (k == 'R' && vuoto)) {
        x.Anomalia([&] { return quale() + " " + Virgolette(t) + " non scritto come un numero"; });
      }
      break;
    }
    case 'M':
      if (!ParolaModifica(t)) x.Anomalia([&] { return quale() + " " + Virgolette(t) + " non è un campo di MODFY"; });
      break;
    case 'V': {
      bool cifre = t.size() >= 5 && t.size() <= 15;
      for (char c : t) cifre = cifre && Cifra(c);
      if (!cifre) x.Anomalia([&] { return quale() + " " + Virgolette(t) + " non è una versione di 5 cifre o più"; });
      break;
    }
    default: break;
  }
}

EsitoRiga ClassificaComando(std::string_view riga, const ComandoAggiornamento& comando, bool motivo) {
  Esame x(motivo);
  // The fields as ElaboraCampo makes them: a TAB or "," starts the next one, and separators
  // beyond the table are harmless while nothing follows them.
  const size_t n = static_cast<size_t>(comando.campi);
  std::string_view campi[16];
  size_t f = 1, inizio = 0;
  for (size_t i = 0; i <= riga.size(); ++i) {
    if (i < riga.size() && riga[i] != '\t' && riga[i] != ',') {
      if (f > n) {
        size_t separatori = 0;
        for (char c : riga) separatori += c == '\t' || c == ',';
        x.Danno([&] {
          return std::to_string(separatori + 1) + " campi per " + comando.parola + " (al massimo " + std::to_string(n) + ")";
        });
        x.e.CampiRifiutati = true;
        return x.Fine(ClasseRiga::Comando);
      }
      continue;
    }
    if (f <= n) campi[f] = riga.substr(inizio, i - inizio);
    ++f;
    inizio = i + 1;
  }
  const std::string_view operando = campi[1].substr(std::min<size_t>(9, campi[1].size()));
  const char* schema = SchemaDi(comando.parola);
  const size_t lunghezza = std::strlen(schema);
  // A line that ends before a field the command cannot do without (its new name, new ticker or
  // split factor) is refused as one with too many fields is.
  const size_t presenti = f - 1;
  size_t servono = 0;
  for (size_t k = 0; k < lunghezza; ++k)
    if (std::strchr("ASnP", schema[k])) servono = k + 1;
  if (presenti < servono) {
    x.Danno([&] {
      return std::to_string(presenti) + (presenti == 1 ? " campo" : " campi") + " per " + comando.parola +
             " (almeno " + std::to_string(servono) + ")";
    });
    x.e.CampiRifiutati = true;
    return x.Fine(ClasseRiga::Comando);
  }
  for (size_t k = 0; k < n && !x.Danneggiata(); ++k)
    EsaminaCampo(x, k < lunghezza ? schema[k] : 0, k == 0 ? operando : campi[k + 1], k + 1, comando.parola);
  x.e.Comando = &comando;
  // What the command adds and what it looks for.
  auto campo = [&](size_t k) { return std::string(SenzaBlank(k == 1 ? operando : campi[k])); };
  const std::string_view parola(comando.parola);
  EsitoRiga& e = x.e;
  if (parola == "*/INSER/*") {
    e.Ticker = Maiuscole(campo(1));
    e.CartellaCercata = Maiuscole(campo(5));
  } else if (parola == "*/IMPIA/*") {
    e.TickerCercato = campo(1);
    e.CartellaCercata = Maiuscole(campo(5));
  } else if (parola == "*/CTICK/*") {
    e.TickerCercato = campo(1);
    e.Ticker = campo(2);
  } else if (parola == "*/DELET/*") {
    e.TickerCercato = campo(1);
    e.CartellaCercata = Maiuscole(campo(3));
  } else if (parola == "*/MODFY/*" || parola == "*/SPLIT/*" || parola == "*/TOGLI/*" || parola == "*/TOLGO/*" ||
             parola == "*/CNOME/*") {
    e.TickerCercato = campo(1);
  } else if (parola == "*/CREAT/*") {
    e.Cartella = Maiuscole(campo(2));
  } else if (parola == "*/RINOM/*") {
    e.CartellaCercata = Maiuscole(campo(2));
    e.Cartella = Maiuscole(campo(3));
  } else if (parola == "*/PRUNE/*") {
    e.CartellaCercata = Maiuscole(campo(1));
  } else if (parola == "*/CHECK/*") {
    e.CartellaCercata = Maiuscole(campo(2));
  }
  return x.Fine(ClasseRiga::Comando);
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
  if (riga.size() < 8) return nullptr;
  for (const ComandoAggiornamento& c : TabellaComandi())
    if (Diversi(riga, c.parola, 2) == 1) return c.parola;
  return nullptr;
}

EsitoRiga Classifica(std::string_view riga, bool motivo) {
  if (riga.size() > LunghezzaMassimaRiga) {
    EsitoRiga e;
    e.Classe = ClasseRiga::NonValida;
    if (motivo) e.Motivo = "riga troppo lunga (" + std::to_string(riga.size()) + " byte)";
    return e;
  }
  if (riga.empty()) return EsitoRiga{};
  if (riga[0] != '*') return ClassificaBarra(riga, motivo);
  if (const ComandoAggiornamento* c = CercaComando(riga)) return ClassificaComando(riga, *c, motivo);
  if (riga.size() < 2 || (riga[1] != '*' && riga[1] != '/')) return ClassificaBarra(riga, motivo);
  EsitoRiga e;
  if (riga[1] == '/') {
    if (const char* parola = ParolaAlterata(riga)) {
      e.Anomala = true;
      if (motivo) e.Motivo = "parola chiave " + Virgolette(riga.substr(0, 9)) + " a un carattere da " + parola;
    }
  }
  return e;
}

// ---- the judging pass ----

size_t CampiBarra(std::string_view testo) { return static_cast<size_t>(std::count(testo.begin(), testo.end(), ',')) + 1; }

RigaCampione Campione(int64_t numero, std::string_view testo, std::string motivo) {
  RigaCampione r;
  r.Numero = numero;
  r.Motivo = std::move(motivo);
  if (testo.size() > LunghezzaMassimaRiga) {
    r.Testo = std::string(testo.substr(0, MostraMassimo));
    r.Intera = false;
  } else {
    r.Testo = std::string(testo);
  }
  return r;
}

// ---- the verdict ----

// Tickers and folders known besides those of the context: the search's, from the lines it
// corrects.
struct Ulteriori {
  std::unordered_set<std::string> ticker, cartelle;
  size_t Quanti() const { return ticker.size() + cartelle.size(); }
  void Unisci(const Ulteriori& u) {
    ticker.insert(u.ticker.begin(), u.ticker.end());
    cartelle.insert(u.cartelle.begin(), u.cartelle.end());
  }
};

bool AggiungeIn(const EsitoRiga& e) { return e.Comando && std::string_view(e.Comando->parola) == "*/INSER/*"; }

// True when a sound line names what the run does not know: a bar of a ticker nobody holds, a
// command looking for a ticker or a folder nobody has.
bool Sconosciuto(const EsitoRiga& e, const ContestoGiudizio* c, const Ulteriori* u, const Ulteriori* w = nullptr) {
  if (!c || e.Classe == ClasseRiga::NonValida) return false;
  auto ticker = [&](const std::string& t) {
    return c->TickerConosciuto(t) || (u && u->ticker.count(t)) || (w && w->ticker.count(t));
  };
  auto cartella = [&](const std::string& t) {
    return c->CartellaConosciuta(t) || (u && u->cartelle.count(t)) || (w && w->cartelle.count(t));
  };
  if ((e.Classe == ClasseRiga::Barra || e.DataImpossibile) && !e.Ticker.empty() && !ticker(e.Ticker)) return true;
  if (e.Classe != ClasseRiga::Comando) return false;
  return (!e.TickerCercato.empty() && !ticker(e.TickerCercato)) ||
         (!e.CartellaCercata.empty() && !cartella(e.CartellaCercata));
}

// What a sound line adds to what the run knows.
void Impara(const EsitoRiga& e, ContestoGiudizio& c) {
  if (e.Classe != ClasseRiga::Comando || e.Anomala) return;
  if (!e.Cartella.empty()) c.AggiungiCartella(e.Cartella);
  if (AggiungeIn(e) ? c.CartellaConosciuta(e.CartellaCercata) : !e.TickerCercato.empty()) c.AggiungiTicker(e.Ticker);
}

// A sample line under the search: its text with the corrections taken so far, and its state.
enum class StatoVoce {
  Sana,        // a command or a bar of a known ticker, of the service's own forms
  Ignorabile,  // a comment, a note, an unknown "*/" command
  Difettosa,   // damaged, anomalous, or naming a ticker or folder nobody has
};

struct Voce {
  std::string testo;
  const ContestoGiudizio* contesto;
  StatoVoce stato;
  bool aggiunge;  // PuoAggiungereTicker
  // Of a line that may add a ticker or a folder: the byte ranges a correction must touch to make
  // it add one it does not add now (Tratti).
  std::vector<std::pair<size_t, size_t>> tratti;
  // Of an INSER line: the folder it adds to, which another line's correction may make known.
  std::string cartella;
  // A bad line only for naming a ticker or folder the run does not know.
  bool sconosciuta = false;
};

// The ranges of Voce::tratti for a line: its first nine bytes when they are no keyword (a
// correction must make them one), else the rest of the line (a correction of the keyword unmakes
// it, one of the rest may change what it adds).
std::vector<std::pair<size_t, size_t>> Tratti(std::string_view riga) {
  if (!CercaComando(riga)) return {{0, 9}};
  return {{9, riga.size()}};
}

StatoVoce StatoDi(const EsitoRiga& e, const ContestoGiudizio* contesto, const Ulteriori* ulteriori,
                  const Ulteriori* altri = nullptr) {
  if (e.Classe == ClasseRiga::NonValida || e.Anomala || Sconosciuto(e, contesto, ulteriori, altri))
    return StatoVoce::Difettosa;
  return e.Classe == ClasseRiga::Ignorabile ? StatoVoce::Ignorabile : StatoVoce::Sana;
}

// True when the line may add a ticker or a folder under a correction: its first nine bytes are
// within two bytes of INSER, IMPIA, CTICK, CREAT or RINOM.
bool PuoAggiungereTicker(std::string_view riga) {
  for (const char* parola : {"*/INSER/*", "*/IMPIA/*", "*/CTICK/*", "*/CREAT/*", "*/RINOM/*"})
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
  std::vector<int> alternative;  // other columns where one letter makes as many lines sound
};

// True when correction a is to be taken before b: it makes more lines sound, or as many with one
// letter where b swaps two.
bool Preferita(const Candidata& a, const Candidata& b) {
  if (a.sanate != b.sanate) return a.sanate > b.sanate;
  return a.sanate > 0 && b.scambio && !a.scambio;
}

void Correggi(std::string& testo, size_t colonna, unsigned char d, size_t periodo) {
  for (size_t i = colonna; i < testo.size(); i += periodo)
    testo[i] = static_cast<char>(static_cast<unsigned char>(testo[i]) ^ d);
}

void Correggi(std::string& testo, const Candidata& c, size_t periodo) {
  for (size_t k = 0; k < (c.scambio ? 2u : 1u); ++k) Correggi(testo, c.colonna + k, c.d, periodo);
}

// The search for the corrections of the key on the sample lines of a run, at the letters not
// proven.
//
// The bar lines of a run have one field count, or a few (11 as a rule). A correction that changes
// the count of a bar line to one that few of them have does not mend the line but shifts its
// fields (a digit turned into a comma pushes a broken last field into the ignored ones, or makes
// numbers of the halves of one), so it neither mends a bad line nor leaves a good line as it was.
// A wrong key letter changes one column, so most bar lines of a run keep the usual count, and the
// counts are taken over whole files, not over the samples, which hold the bad lines first.
class Ricerca {
 public:
  Ricerca(std::string chiave, std::vector<size_t> colonne)
      : chiave_(std::move(chiave)), colonne_(std::move(colonne)), corretta_(chiave_.size(), false) {}

  void Aggiungi(const std::string& testo, const ContestoGiudizio* contesto) {
    if (contesto) contesto_ = contesto;
    const EsitoRiga e = ClassificaRiga(testo, false);
    const StatoVoce s = StatoDi(e, contesto, &noti_);
    if (s == StatoVoce::Ignorabile && testo.empty()) return;
    const bool aggiunge = PuoAggiungereTicker(testo);
    (s == StatoVoce::Difettosa ? difettose_ : buone_)
        .push_back({testo, contesto, s, aggiunge,
                    aggiunge ? Tratti(testo) : std::vector<std::pair<size_t, size_t>>{},
                    AggiungeIn(e) && !e.Anomala ? e.CartellaCercata : std::string(),
                    e.Classe != ClasseRiga::NonValida && !e.Anomala && s == StatoVoce::Difettosa});
  }
  void ContaCampi(const std::array<int64_t, 5>& campi) {
    for (size_t i = 0; i < campi.size(); ++i) campi_[i] += campi[i];
  }

  // Looks for up to three corrections, each taken for the searches after it.
  std::vector<CorrezioneChiave> Cerca() {
    std::vector<CorrezioneChiave> trovate;
    for (int giro = 0; giro < 3 && !difettose_.empty(); ++giro) {
      const Candidata c = Migliore();
      if (c.sanate == 0) break;
      for (size_t k = 0; k < (c.scambio ? 2u : 1u); ++k) {
        corretta_[c.colonna + k] = true;
        const char lettera = c.ambigua ? 0 : static_cast<char>(chiave_[c.colonna + k] ^ c.d);
        trovate.push_back({static_cast<int>(c.colonna + k), lettera, c.sanate, c.scambio, c.alternative});
      }
      Prendi(c);
    }
    return trovate;
  }

 private:
  bool Raggiunge(const std::string& testo, const Candidata& c) const { return testo.size() > c.colonna; }
  // True when the correction changes a byte in one of the line's Voce::tratti.
  bool Tocca(const Voce& v, const Candidata& c) const {
    for (const auto& [a, b] : v.tratti)
      for (size_t k = 0; k < (c.scambio ? 2u : 1u); ++k) {
        const size_t colonna = c.colonna + k;
        // The first byte at or after a of the column's bytes colonna, colonna + n, ...
        const size_t n = chiave_.size();
        const size_t primo = a <= colonna ? colonna : colonna + (a - colonna + n - 1) / n * n;
        if (primo < b && primo < v.testo.size()) return true;
      }
    return false;
  }

  // True when the correction from prima to dopo leaves the line's field count, or gives it 11
  // fields (what the run reads of a bar line, with none of the ignored ones), or a count that at
  // least a quarter of the run's bar lines of 11 to 15 fields have, or the commonest one (any
  // count when there are none).
  bool CampiAmmessi(const std::string& prima, const std::string& dopo) const {
    const size_t n = CampiBarra(dopo);
    if (n == CampiBarra(prima) || n == 11) return true;
    // A change among the fields the run ignores (after the eleventh) moves no field it reads: the
    // separators of the eleven stand where they stood.
    auto separatori = [](const std::string& t) {
      std::vector<size_t> p;
      for (size_t i = 0; i < t.size() && p.size() < 11; ++i)
        if (t[i] == ',') p.push_back(i);
      return p;
    };
    if (n > 11 && CampiBarra(prima) > 11 && separatori(prima) == separatori(dopo)) return true;
    if (n < 11 || n > 15) return false;
    int64_t tutte = 0;
    for (int64_t c : campi_) tutte += c;
    const auto piu = std::max_element(campi_.begin(), campi_.end());
    return tutte == 0 || campi_[n - 11] * 4 >= tutte || static_cast<size_t>(piu - campi_.begin()) == n - 11;
  }

  // The tickers and folders that the lines able to add one add under the correction: the folders
  // first, then the tickers of the INSER and IMPIA lines whose folder is known with them.
  Ulteriori Aggiunti(const Candidata& c, std::string& prova) const {
    Ulteriori t;
    std::vector<std::pair<std::string, std::string>> inserimenti;  // ticker, folder
    for (const std::vector<Voce>* elenco : {&difettose_, &buone_})
      for (const Voce& v : *elenco) {
        if (!v.aggiunge) continue;
        const bool toccata = Tocca(v, c);
        if (!toccata && (v.cartella.empty() || !v.contesto || v.contesto->CartellaConosciuta(v.cartella))) continue;
        EsitoRiga e;
        if (toccata) {
          prova = v.testo;
          Correggi(prova, c, chiave_.size());
          e = ClassificaRiga(prova, false);
        } else {
          e = ClassificaRiga(v.testo, false);
        }
        if (e.Classe != ClasseRiga::Comando || e.Anomala) continue;
        if (!e.Cartella.empty()) t.cartelle.insert(e.Cartella);
        if (AggiungeIn(e)) {
          if (!e.Ticker.empty()) inserimenti.emplace_back(e.Ticker, e.CartellaCercata);
        } else if (toccata && !e.Ticker.empty()) {
          t.ticker.insert(e.Ticker);
        }
      }
    for (auto& [ticker, cartella] : inserimenti)
      if (t.cartelle.count(cartella) || noti_.cartelle.count(cartella) || !contesto_ || contesto_->CartellaConosciuta(cartella))
        t.ticker.insert(ticker);
    return t;
  }

  // What a correction adds to the known tickers and folders, worked out only when a line needs it.
  struct Pigri {
    const Ricerca* ricerca;
    const Candidata* candidata;
    std::optional<Ulteriori> valore;
    std::string prova;
    const Ulteriori& Valore() {
      if (!valore) valore = ricerca->Aggiunti(*candidata, prova);
      return *valore;
    }
  };
  // The state of a corrected line: by what the search knows, and, when that leaves it unknown
  // only, by what the correction adds too.
  StatoVoce Stato(const EsitoRiga& e, Pigri& aggiunti) const {
    const StatoVoce s = StatoDi(e, contesto_, &noti_);
    if (s != StatoVoce::Difettosa || e.Classe == ClasseRiga::NonValida || e.Anomala) return s;
    return StatoDi(e, contesto_, &noti_, &aggiunti.Valore());
  }

  // How many bad lines the correction makes sound (stopping once fewer than bisogno can be), and
  // whether it leaves every good line as good as it was; 0 when it is not taken.
  int Sanate(const Candidata& c, int bisogno, std::string& prova) {
    Pigri aggiunti{this, &c, std::nullopt, {}};
    int sanate = 0;
    for (size_t i = 0; i < difettose_.size() && sanate + static_cast<int>(difettose_.size() - i) >= bisogno; ++i) {
      const Voce& v = difettose_[i];
      const bool raggiunta = Raggiunge(v.testo, c);
      // A line the correction does not reach changes only when the correction adds what it names.
      if (!raggiunta && !v.sconosciuta) continue;
      prova = v.testo;
      if (raggiunta) Correggi(prova, c, chiave_.size());
      const EsitoRiga e = ClassificaRiga(prova, false);
      const bool sanata =
          Stato(e, aggiunti) == StatoVoce::Sana && (e.Classe != ClasseRiga::Barra || CampiAmmessi(v.testo, prova));
      sanate += sanata;
    }
    // One line mended proves nothing: a damaged line may be mended by chance.
    if (sanate < std::max(2, bisogno)) return 0;
    // More known tickers never spoil a line, so only the lines the correction reaches can break.
    for (const Voce& v : buone_) {
      if (!Raggiunge(v.testo, c)) continue;
      prova = v.testo;
      Correggi(prova, c, chiave_.size());
      const EsitoRiga e = ClassificaRiga(prova, false);
      const StatoVoce s = Stato(e, aggiunti);
      if (s == StatoVoce::Difettosa || (v.stato == StatoVoce::Sana && s != StatoVoce::Sana)) return 0;
      if (e.Classe == ClasseRiga::Barra && !CampiAmmessi(v.testo, prova)) return 0;
    }
    return sanate;
  }

  // How many of a spread part of the bad lines (all of them when they are few) the correction
  // makes sound: a first ranking of the corrections, for the order in which they are tried.
  int Anteprima(const Candidata& c, std::string& prova) const {
    Pigri aggiunti{this, &c, std::nullopt, {}};
    const size_t passo = std::max<size_t>(1, difettose_.size() / Anteprime);
    int sanate = 0;
    for (size_t i = 0; i < difettose_.size(); i += passo) {
      const Voce& v = difettose_[i];
      const bool raggiunta = Raggiunge(v.testo, c);
      if (!raggiunta && !v.sconosciuta) continue;
      prova = v.testo;
      if (raggiunta) Correggi(prova, c, chiave_.size());
      sanate += Stato(ClassificaRiga(prova, false), aggiunti) == StatoVoce::Sana;
    }
    return sanate;
  }

  // The correction of letters not yet corrected that makes the most bad lines sound. The
  // corrections are tried in the order of their first ranking, so that once the best is known the
  // others stop as soon as they cannot do better.
  Candidata Migliore() {
    Candidata migliore;
    std::string prova;
    const size_t n = chiave_.size();
    std::vector<bool> dubbia(n, false);
    for (size_t k : colonne_) dubbia[k] = true;
    std::vector<Candidata> candidate;
    for (size_t colonna : colonne_) {
      if (corretta_[colonna]) continue;
      for (char lettera = 'a'; lettera <= 'z'; ++lettera) {
        const unsigned char d = static_cast<unsigned char>(chiave_[colonna]) ^ static_cast<unsigned char>(lettera);
        if (d != 0) candidate.push_back({colonna, false, d, 0, false, {}});
      }
      if (colonna + 1 < n && dubbia[colonna + 1] && !corretta_[colonna + 1]) {
        const unsigned char scambio =
            static_cast<unsigned char>(chiave_[colonna]) ^ static_cast<unsigned char>(chiave_[colonna + 1]);
        if (scambio != 0) candidate.push_back({colonna, true, scambio, 0, false, {}});
      }
    }
    for (Candidata& c : candidate) c.sanate = Anteprima(c, prova);
    std::stable_sort(candidate.begin(), candidate.end(),
                     [](const Candidata& a, const Candidata& b) { return a.sanate > b.sanate; });
    int primaMigliore = 0;  // the first ranking of the best correction so far
    std::vector<int> pari;  // the columns of single letters that do as well as the best so far
    for (Candidata& c : candidate) {
      // Of many bad lines, a spread part is enough to pass over a correction that mends none, or
      // far fewer than the best one.
      if (difettose_.size() > Anteprime && (c.sanate == 0 || c.sanate * 2 < primaMigliore)) break;
      const int prima = c.sanate;
      c.sanate = Sanate(c, std::max(1, migliore.sanate), prova);
      if (Preferita(c, migliore)) {
        if (c.sanate > migliore.sanate) pari.clear();
        migliore = c;
        primaMigliore = prima;
      } else if (c.sanate > 0 && c.sanate == migliore.sanate && !c.scambio) {
        pari.push_back(static_cast<int>(c.colonna));
      }
    }
    if (!migliore.scambio)
      for (int colonna : pari)
        if (colonna != static_cast<int>(migliore.colonna) &&
            std::find(migliore.alternative.begin(), migliore.alternative.end(), colonna) == migliore.alternative.end())
          migliore.alternative.push_back(colonna);
    std::sort(migliore.alternative.begin(), migliore.alternative.end());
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
  // sound join the good ones. A line left bad only for naming a ticker or folder nobody has is no
  // evidence of a further typo: the names the run's files add under the corrected key are known
  // here only from the sample lines, and the line that adds it may be none of them.
  void Prendi(const Candidata& c) {
    std::string prova;
    noti_.Unisci(Aggiunti(c, prova));
    std::vector<Voce> ancora;
    std::vector<bool> soloNomi;
    for (std::vector<Voce>* elenco : {&buone_, &difettose_})
      for (Voce& v : *elenco) {
        Correggi(v.testo, c, chiave_.size());
        const EsitoRiga e = ClassificaRiga(v.testo, false);
        v.stato = StatoDi(e, v.contesto, &noti_);
        if (elenco == &difettose_) soloNomi.push_back(e.Classe != ClasseRiga::NonValida && !e.Anomala);
      }
    for (size_t i = 0; i < difettose_.size(); ++i) {
      Voce& v = difettose_[i];
      if (v.stato == StatoVoce::Sana) buone_.push_back(std::move(v));
      else if (!soloNomi[i]) ancora.push_back(std::move(v));
    }
    difettose_ = std::move(ancora);
  }

  std::string chiave_;
  std::vector<size_t> colonne_;
  std::vector<bool> corretta_;
  std::vector<Voce> difettose_, buone_;
  Ulteriori noti_;
  // The run's context (one for all its files).
  const ContestoGiudizio* contesto_ = nullptr;
  // How many bar lines of the run's files have 11, 12, ... 15 fields.
  std::array<int64_t, 5> campi_{};
};

std::string DescriviRiga(const RigaCampione& r) {
  return "riga " + std::to_string(r.Numero) + " (" + r.Motivo + "): \"" + Mostra(r.Testo) + "\"";
}

std::string Lettere(const std::vector<CorrezioneChiave>& correzioni) {
  std::vector<CorrezioneChiave> ordinate = correzioni;
  std::sort(ordinate.begin(), ordinate.end(),
            [](const CorrezioneChiave& a, const CorrezioneChiave& b) { return a.Colonna < b.Colonna; });
  std::string t = ordinate.size() == 1 ? "nella lettera " : "nelle lettere ";
  for (size_t i = 0; i < ordinate.size(); ++i)
    t += (i == 0 ? "" : i + 1 == ordinate.size() ? " e " : ", ") + LetteraConAlternative(ordinate[i], " o ");
  const bool scambio = ordinate.size() == 2 && ordinate[0].Scambio && ordinate[1].Scambio;
  if (scambio) t += " (forse scambiate tra loro)";
  return t;
}

// The decisions on the files of a run that is not held, under the proof given.
void DecidiFile(const std::vector<GiudizioFile>& giudizi, VerdettoChiave& v) {
  for (const GiudizioFile& g : giudizi) {
    EsitoFile f;
    f.Percorso = g.Percorso;
    f.RigheNonValide = g.NonValide;
    f.Portata = g.PortataApplicate;
    const std::string su = " su " + std::to_string(g.Righe);
    if (g.NonValide == 0) {
      f.Decisione = DecisioneFile::Applica;
    } else if (g.NonValide * 2 > g.Righe) {
      f.Decisione = DecisioneFile::MettiDaParte;
      f.Motivo = std::to_string(g.NonValide) + " righe danneggiate" + su + "; la prima è la " +
                 DescriviRiga(g.PrimaNonValida);
    } else {
      f.Decisione = DecisioneFile::ApplicaSaltandoRighe;
      f.Motivo = g.NonValide == 1 ? "1 riga danneggiata" + su + " non viene applicata: "
                                  : std::to_string(g.NonValide) + " righe danneggiate" + su +
                                        " non vengono applicate; la prima è la ";
      f.Motivo += DescriviRiga(g.PrimaNonValida);
    }
    v.File.push_back(std::move(f));
  }
}

}  // namespace

ContestoGiudizio::ContestoGiudizio(NelDatabase tickerNelDatabase, NelDatabase cartellaNelDatabase)
    : nelDatabase_(std::move(tickerNelDatabase)), cartellaNelDatabase_(std::move(cartellaNelDatabase)) {}

bool ContestoGiudizio::CartellaConosciuta(const std::string& cartella) const {
  return !cartellaNelDatabase_ || cartelle_.count(cartella) > 0 || cartellaNelDatabase_(cartella);
}

void ContestoGiudizio::AggiungiCartella(const std::string& cartella) {
  if (!cartella.empty()) cartelle_.insert(cartella);
}

bool ContestoGiudizio::TickerConosciuto(const std::string& ticker) const {
  if (!nelDatabase_) return true;
  if (aggiunti_.count(ticker) > 0) return true;
  if (ticker != ultimo_) {
    ultimo_ = ticker;
    ultimoNoto_ = nelDatabase_(ticker);
  }
  return ultimoNoto_;
}

void ContestoGiudizio::AggiungiTicker(const std::string& ticker) {
  if (!ticker.empty()) aggiunti_.insert(ticker);
}

EsitoRiga ClassificaRiga(std::string_view decifrata, bool motivo) { return Classifica(decifrata, motivo); }

bool RigaNonValida(const std::string& decifrata, std::string* motivo) {
  EsitoRiga e = Classifica(decifrata, motivo != nullptr);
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
  size_t anomaleTenute = 0;
  // The good sample: the first PrimeBuone good lines, then a uniform sample of the good lines
  // after them (reservoir sampling, with a fixed seed so a judgement can be repeated).
  std::mt19937_64 caso(0x5EED);
  int64_t buoneDopo = 0;
  LettoreRighe lettore(percorso);
  std::string cifrata;
  while (lettore.Leggi(cifrata)) {
    const int64_t numero = ++g.Righe;
    const std::string chiara = DecodeF(cifrata);
    const EsitoRiga e = Classifica(chiara, false);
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
    if (e.Classe == ClasseRiga::NonValida) {
      // A command with too many fields, or too few, is refused however it came: no evidence on
      // the key of its own, it joins the anomalous lines, which hold the run only through a
      // correction that mends two of them.
      const bool rifiutata = e.CampiRifiutati;
      if (rifiutata) ++g.Rifiutate;
      else g.PortataNonValide = std::max(g.PortataNonValide, chiara.size());
      const bool tenuta = rifiutata ? anomaleTenute < MassimoCampioneDifettose
                                    : g.CampioneNonValide.size() < MassimoCampioneDifettose;
      if (g.PrimaNonValida.Numero == 0 || (!rifiutata && g.PrimaDanneggiata.Numero == 0) || tenuta) {
        RigaCampione r = Campione(numero, chiara, Classifica(chiara, true).Motivo);
        if (g.PrimaNonValida.Numero == 0) g.PrimaNonValida = r;
        if (!rifiutata && g.PrimaDanneggiata.Numero == 0) g.PrimaDanneggiata = r;
        if (tenuta && rifiutata) {
          ++anomaleTenute;
          g.CampioneDeboli.push_back(std::move(r));
        } else if (tenuta) {
          g.CampioneNonValide.push_back(std::move(r));
        }
      }
      continue;
    }
    if (e.Classe == ClasseRiga::Comando || e.Classe == ClasseRiga::Barra)
      g.PortataApplicate = std::max(g.PortataApplicate, chiara.size());
    const bool sconosciuto = Sconosciuto(e, contesto.get(), nullptr);
    if (contesto) Impara(e, *contesto);
    g.Anomale += e.Anomala;
    if (e.Anomala) {
      if (anomaleTenute < MassimoCampioneDifettose) {
        ++anomaleTenute;
        g.CampioneDeboli.push_back(Campione(numero, chiara, Classifica(chiara, true).Motivo));
      }
    } else if (sconosciuto && e.Classe == ClasseRiga::Comando) {
      ++g.ComandiSconosciuti;
      if (sconosciuti.size() < 2 * MassimoCampioneDifettose && sconosciuti.insert(chiara).second)
        g.CampioneDeboli.push_back(
            Campione(numero, chiara, "ticker o cartella non presenti nel database né aggiunti prima"));
    } else if (sconosciuto) {
      ++g.TickerSconosciuti;
      if (e.Classe == ClasseRiga::Barra && sconosciuti.size() < 2 * MassimoCampioneDifettose &&
          sconosciuti.insert(e.Ticker).second)
        g.CampioneDeboli.push_back(Campione(numero, chiara, "ticker " + Virgolette(e.Ticker) +
                                                                " non presente nel database né inserito prima"));
    } else if (!chiara.empty()) {
      if (g.CampioneBuone.size() < PrimeBuone) {
        g.CampioneBuone.push_back(Campione(numero, chiara, {}));
      } else {
        ++buoneDopo;
        if (g.CampioneBuone.size() < MassimoCampioneBuone) {
          g.CampioneBuone.push_back(Campione(numero, chiara, {}));
        } else {
          const auto j = static_cast<size_t>(caso() % static_cast<uint64_t>(buoneDopo));
          if (j < MassimoCampioneBuone - PrimeBuone) g.CampioneBuone[PrimeBuone + j] = Campione(numero, chiara, {});
        }
      }
    }
  }
  return g;
}

void MostraSostituti(const GiudizioFile& g, ProvaChiave& prova) {
  const std::string& chiave = prova.Chiave();
  if (chiave.empty() || prova.TuttaProvata()) return;
  const std::string& sostituti = ProvaChiave::Sostituti();
  const size_t n = chiave.size();
  std::string alterata;
  // A spread part of the good sample: a substitute that many lines of a file leave unspoilt is
  // one that lines of its shape cannot show.
  const size_t passo = std::max<size_t>(1, g.CampioneBuone.size() / RigheDellaProva);
  size_t senzaNovita = 0;  // lines tried since one last showed a substitute
  ClasseRiga classePrima = ClasseRiga::Ignorabile;
  const ComandoAggiornamento* comandoPrima = nullptr;
  for (size_t i = 0; i < g.CampioneBuone.size() && senzaNovita < RigheSenzaNovita; i += passo, ++senzaNovita) {
    const RigaCampione& r = g.CampioneBuone[i];
    if (!r.Intera) continue;
    const EsitoRiga base = Classifica(r.Testo, false);
    // A line of another kind than the one before may show what those did not.
    if (base.Classe != classePrima || base.Comando != comandoPrima) senzaNovita = 0;
    classePrima = base.Classe;
    comandoPrima = base.Comando;
    const bool nomina = base.Classe == ClasseRiga::Comando || base.Classe == ClasseRiga::Barra || base.DataImpossibile;
    alterata = r.Testo;
    for (size_t k = 0; k < std::min(n, r.Testo.size()); ++k) {
      if (prova.Provata(k)) continue;
      for (size_t s = 0; s < sostituti.size(); ++s) {
        if (prova.Mostrato(k, s)) continue;
        const auto d = static_cast<unsigned char>(chiave[k] ^ sostituti[s]);
        Correggi(alterata, k, d, n);
        const EsitoRiga e = Classifica(alterata, false);
        Correggi(alterata, k, d, n);
        // Only a line that is no longer well formed refutes the substitute: one that reads as
        // another sound line (a command turned into a comment, a bar of an impossible date) is
        // what a key with that letter could have given, so it shows nothing. A name nobody has
        // refutes it only where the line names one under the key in use: the names the run knows
        // come from lines deciphered with that key, and a line that names nothing under it (a
        // comment) may name, under the substitute, what other lines would add under it too.
        const bool guastata = e.Classe == ClasseRiga::NonValida || e.Anomala ||
                              (nomina && Sconosciuto(e, g.Contesto.get(), nullptr));
        if (guastata) {
          prova.Mostra(k, s);
          senzaNovita = 0;
        }
      }
    }
  }
}

VerdettoChiave GiudicaChiave(const std::vector<GiudizioFile>& giudizi, const ProvaChiave& memorizzata, bool confermata) {
  VerdettoChiave v;
  std::string chiave = memorizzata.Chiave();
  for (const GiudizioFile& g : giudizi)
    if (chiave.empty()) chiave = g.Chiave;
  v.Prova = memorizzata.Chiave() == chiave ? memorizzata : ProvaChiave(chiave);
  // What the files without damage show of the key, file after file: each file's proof holds what
  // the stored one and those before it show.
  std::vector<ProvaChiave> cumulate;
  for (const GiudizioFile& g : giudizi) {
    if (g.NonValide == 0 && g.Chiave == chiave) MostraSostituti(g, v.Prova);
    cumulate.push_back(v.Prova);
  }
  // The first line that fails: damaged first, else anomalous or of an unknown ticker.
  for (const GiudizioFile& g : giudizi)
    if (v.RigaDifettosa.Numero == 0 && g.PrimaDanneggiata.Numero != 0) {
      v.FileDifettoso = g.Percorso;
      v.RigaDifettosa = g.PrimaDanneggiata;
    }
  bool danniNonProvati = false, deboli = false;
  int64_t righe = 0, danneggiate = 0;
  for (const GiudizioFile& g : giudizi) {
    danniNonProvati =
        danniNonProvati || (g.NonValide > g.Rifiutate && !v.Prova.ProvataFino(g.PortataNonValide));
    deboli = deboli || !g.CampioneDeboli.empty();
    righe += g.Righe;
    danneggiate += g.NonValide - g.Rifiutate;
  }
  // Under a confirmed key a few damaged lines are passed over; but when most lines of the run do
  // not decipher where no file proves the key, the key is what is wrong, whatever the user said.
  const bool nonSiDecifra = danniNonProvati && danneggiate * 2 > righe;
  const std::vector<size_t> colonne = v.Prova.NonProvate();


  if ((danniNonProvati || deboli) && !colonne.empty() && !chiave.empty()) {
    Ricerca ricerca(chiave, colonne);
    for (const GiudizioFile& g : giudizi) ricerca.ContaCampi(g.CampiBarre);
    // The search works on a part of the samples, spread over the files: enough lines to show a
    // typo and to refute a correction that is none, few enough to try every correction quickly.
    const size_t file = std::max<size_t>(1, giudizi.size());
    const size_t cattive = std::max<size_t>(8, BuoneDellaRicerca / 4 / file),
                 buone = std::max<size_t>(32, BuoneDellaRicerca / file);
    for (const GiudizioFile& g : giudizi) {
      auto aggiungi = [&](const std::vector<RigaCampione>& campione, size_t quante) {
        const size_t passo = std::max<size_t>(1, campione.size() / std::max<size_t>(1, quante));
        for (size_t i = 0; i < campione.size(); i += passo)
          if (campione[i].Intera) ricerca.Aggiungi(campione[i].Testo, g.Contesto.get());
      };
      if (danniNonProvati) aggiungi(g.CampioneNonValide, cattive);
      aggiungi(g.CampioneDeboli, cattive);
      aggiungi(g.CampioneBuone, buone);
    }
    v.Correzioni = ricerca.Cerca();

  }
  v.ChiaveErrata = !v.Correzioni.empty();
  v.Trattieni = confermata ? nonSiDecifra : v.ChiaveErrata || danniNonProvati;
  if (v.ChiaveErrata && v.RigaDifettosa.Numero == 0) {
    for (const GiudizioFile& g : giudizi)
      if (v.RigaDifettosa.Numero == 0 && !g.CampioneDeboli.empty()) {
        v.FileDifettoso = g.Percorso;
        v.RigaDifettosa = g.CampioneDeboli.front();
      }
  }
  if (!v.Trattieni) {
    DecidiFile(giudizi, v);
    for (size_t i = 0; i < v.File.size(); ++i) {
      if (giudizi[i].NonValide == 0) v.File[i].Prova = cumulate[i];
      v.File[i].ProvaCumulata = cumulate[i];
      v.File[i].PortataRighe = std::max(giudizi[i].PortataApplicate, giudizi[i].PortataNonValide);
      v.File[i].SenzaProva = !cumulate[i].ProvataFino(v.File[i].PortataRighe);
    }
    return v;
  }
  const std::string prima = v.FileDifettoso + ", " + DescriviRiga(v.RigaDifettosa);
  const std::string resta = "Nessun file di testo è stato applicato e restano tutti per il prossimo aggiornamento: ";
  std::string motivo;
  if (confermata) {
    v.ChiaveErrata = true;
    v.RigaLog = "ChiaveCodifica, confermata, non decifra i file di aggiornamento: più della metà delle righe non si "
                "decifra" + (v.Correzioni.empty() ? std::string() : ", probabile errore di battitura " + Lettere(v.Correzioni)) +
                ". Prima riga che non si decifra: " + prima + ". " + resta + "correggere ChiaveCodifica in Installazione.ini";
    motivo = "ChiaveCodifica errata: più della metà delle righe non si decifra";
  } else if (v.ChiaveErrata) {
    v.RigaLog = "ChiaveCodifica non decifra i file di aggiornamento: probabile errore di battitura " +
                Lettere(v.Correzioni) + " della chiave. Prima riga che non si decifra: " + prima + ". " + resta +
                "correggere ChiaveCodifica in Installazione.ini";
    motivo = "ChiaveCodifica errata, probabile errore di battitura " + Lettere(v.Correzioni);
  } else {
    v.RigaLog = "Righe che non si decifrano con ChiaveCodifica, non ancora confermata: la prima è " + prima + ". " +
                resta +
                "se ChiaveCodifica in Installazione.ini non è esattamente quella data dal fornitore, correggerla; "
                "se lo è, confermarla con il comando \"" + CartellaProgramma() + "/" + NomeEseguibile() +
                " -confermachiave\" (o nella finestra del programma)";
    motivo = "righe che non si decifrano con ChiaveCodifica, non ancora confermata";
  }
  for (const GiudizioFile& g : giudizi) {
    EsitoFile f;
    f.Percorso = g.Percorso;
    f.RigheNonValide = g.NonValide;
    f.Decisione = DecisioneFile::Trattieni;
    f.Motivo = motivo;
    v.File.push_back(std::move(f));
  }
  return v;
}

std::string LettereDaCorreggere(const VerdettoChiave& v) { return v.Correzioni.empty() ? "" : Lettere(v.Correzioni); }

std::string LetteraConAlternative(const CorrezioneChiave& c, const std::string& oppure) {
  std::vector<int> colonne = c.Alternative;
  colonne.push_back(c.Colonna);
  std::sort(colonne.begin(), colonne.end());
  std::string t;
  for (size_t i = 0; i < colonne.size(); ++i)
    t += (i == 0 ? "" : i + 1 == colonne.size() ? oppure : ", ") + std::to_string(colonne[i] + 1);
  return t;
}
