// Text to number and Boolean conversions with the run-time's rules on an Italian system (see the
// header). Numbers are parsed by hand, never through the machine's locale.
#include "services/Conversioni.h"

#include <algorithm>
#include <optional>

#include "platform/Percorsi.h"
#include "services/mErrori.h"

namespace {

// Both raise through Solleva and never return, so callers can use them as the failing branch of an
// if without an else.
[[noreturn]] void TipoErrato() { Solleva(13, NomeEseguibile(), "Type mismatch"); }
[[noreturn]] void Traboccamento() { Solleva(6, NomeEseguibile(), "Overflow"); }

// Only blanks and tabs are trimmed, so "1\n" keeps its LF and Analizza refuses it; an all-blank
// text gives "", which has no digits.
std::string Spunta(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The magnitude is kept apart from the sign, so rounding works on the magnitude and -2,5 rounds as
// 2,5 does, to -2.
struct Numero {
  bool negativo = false;
  long long intero = 0;    // saturated at Limite
  bool zero = true;        // the whole number, fraction included, is zero
};

// This is above INT32_MAX, so a saturated magnitude still fails the range check and raises 6
// instead of wrapping; "99999999999999999999" stops at 2^40.
constexpr long long Limite = 1LL << 40;

// Sign, digits and an optional comma with digits; the integer part rounded half to even. Nothing
// when the text is no number.
std::optional<Numero> Analizza(const std::string& grezzo) {
  std::string s = Spunta(grezzo);
  Numero n;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negativo = s[i++] == '-';
  size_t cifre = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++cifre) {
    n.intero = n.intero * 10 + (s[i] - '0');
    if (n.intero > Limite) n.intero = Limite;
  }
  if (n.intero != 0) n.zero = false;
  if (i < s.size() && s[i] == ',') {
    ++i;
    size_t inizio = i;
    // Fraction digits count in cifre too, so ",5" is read as 0,5, while "+" or "," alone has no
    // digits and is refused.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++cifre) {}
    std::string frazione = s.substr(inizio, i - inizio);
    // zero looks at every fraction digit before rounding, so "0,4" is not zero for TestoInBooleano
    // even though it rounds to 0.
    if (frazione.find_first_not_of('0') != std::string::npos) n.zero = false;
    if (!frazione.empty()) {
      int prima = frazione[0] - '0';
      bool resto = frazione.find_first_not_of('0', 1) != std::string::npos;
      // Only the first fraction digit, and whether any later digit is nonzero, decide. 1,5 has an
      // odd integer part and becomes 2, 2,5 stays 2, 2,51 becomes 3, and 3,49 stays 3.
      if (prima > 5 || (prima == 5 && (resto || n.intero % 2 == 1))) {
        if (n.intero < Limite) ++n.intero;
      }
    }
  }
  // Anything left after the digits, such as "12a", "1 2" or a dot, makes the whole text no number.
  if (cifre == 0 || i != s.size()) return std::nullopt;
  return n;
}

long long Converti(const std::string& testo, long long minimo, long long massimo) {
  auto n = Analizza(testo);
  if (!n) TipoErrato();
  long long v = n->negativo ? -n->intero : n->intero;
  if (v < minimo || v > massimo) Traboccamento();
  return v;
}

// Case is ignored for ASCII letters only, and the result is true only when both texts end
// together, so "veroo" is not "vero".
bool Uguale(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

int16_t TestoInIntero(const std::string& testo) {
  return static_cast<int16_t>(Converti(testo, INT16_MIN, INT16_MAX));
}

int32_t TestoInLungo(const std::string& testo) {
  return static_cast<int32_t>(Converti(testo, INT32_MIN, INT32_MAX));
}

bool TestoInBooleano(const std::string& testo) {
  std::string s = Spunta(testo);
  // The words are tried before the number, so the stored "Vero" and "Falso" never raise 13.
  if (Uguale(s, "true") || Uguale(s, "vero")) return true;
  if (Uguale(s, "false") || Uguale(s, "falso")) return false;
  auto n = Analizza(s);
  if (!n) TipoErrato();
  return !n->zero;
}

std::string BooleanoInTesto(bool valore) { return valore ? "Vero" : "Falso"; }

std::vector<std::string> DividiCampi(const std::string& testo, char separatore) {
  std::vector<std::string> campi;
  campi.reserve(static_cast<size_t>(std::count(testo.begin(), testo.end(), separatore)) + 1);
  for (size_t inizio = 0;;) {
    const size_t fine = testo.find(separatore, inizio);
    if (fine == std::string::npos) {
      campi.emplace_back(testo, inizio);
      return campi;
    }
    campi.emplace_back(testo, inizio, fine - inizio);
    inizio = fine + 1;
  }
}

bool FinisceCon(const std::string& testo, const std::string& coda) {
  return testo.size() >= coda.size() && testo.compare(testo.size() - coda.size(), coda.size(), coda) == 0;
}

std::vector<std::string> DividiRighe(const std::string& testo) {
  std::vector<std::string> righe;
  size_t i = 0;
  // The loop stops at the text's end, so a final LF adds no empty line, while "A\n\n" still gives
  // "A" and "".
  while (i < testo.size()) {
    size_t f = testo.find('\n', i);
    if (f == std::string::npos) f = testo.size();
    std::string riga = testo.substr(i, f - i);
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    righe.push_back(std::move(riga));
    i = f + 1;
  }
  return righe;
}

std::string TogliFineRiga(const std::string& testo) {
  if (FinisceCon(testo, "\r\n")) return testo.substr(0, testo.size() - 2);
  if (FinisceCon(testo, "\n")) return testo.substr(0, testo.size() - 1);
  return testo;
}

std::string SenzaACapo(std::string testo) {
  for (char& c : testo)
    if (c == '\r' || c == '\n') c = ' ';
  return testo;
}

std::string SenzaControlli(const std::string& testo, bool tabulazioni) {
  std::string r;
  r.reserve(testo.size());
  for (size_t i = 0; i < testo.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(testo[i]);
    if ((c < 0x20 && !(tabulazioni && c == '\t')) || c == 0x7F) {
      r += ' ';
    } else if (c == 0xC2 && i + 1 < testo.size() && static_cast<unsigned char>(testo[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(testo[i + 1]) <= 0x9F) {
      // In UTF-8, U+0080 to U+009F are C2 followed by 80..9F; both bytes become one blank, and a
      // byte in that range with no C2 before it is copied.
      r += ' ';  // U+0080 to U+009F
      ++i;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string TestoTagliato(const std::string& testo, size_t massimo) {
  if (testo.size() <= massimo) return testo;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a character's
  // first byte; testo[massimo] exists because the text is longer than massimo.
  size_t fine = massimo;
  while (fine > 0 && (static_cast<unsigned char>(testo[fine]) & 0xC0) == 0x80) --fine;
  return testo.substr(0, fine) + " ... (" + std::to_string(testo.size()) + " byte)";
}
