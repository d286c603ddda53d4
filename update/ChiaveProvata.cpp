// What the use of a cipher key has shown of it, and its record in the settings. See the header.
#include "update/ChiaveProvata.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/Impronta.h"
#include "services/FileIni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

// The proven letters as a hexadecimal number, bit k for letter k, and back.
std::string Esadecimale(const std::vector<bool>& bit) {
  // Builds digits from the most significant nibble down. For example, six letters with letters 0,
  // 1 and 5 proven give two digits: bit 5 makes the high digit 2 and bits 0 and 1 make the low
  // digit 3, so the result is "23".
  std::string t;
  for (size_t cifra = (bit.size() + 3) / 4; cifra-- > 0;) {
    int v = 0;
    for (size_t b = 0; b < 4; ++b)
      if (4 * cifra + b < bit.size() && bit[4 * cifra + b]) v |= 1 << b;
    t.push_back("0123456789abcdef"[v]);
  }
  // Only an empty vector leaves t empty, and it is written as "0".
  return t.empty() ? "0" : t;
}

// Reads the rightmost character as the lowest nibble. Upper-case or non-hexadecimal characters
// make it fail. A set bit at or beyond n also makes it fail, but leading zeros are accepted. An
// empty string returns true with all n entries false.
bool DaEsadecimale(const std::string& t, size_t n, std::vector<bool>& bit) {
  bit.assign(n, false);
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[t.size() - 1 - i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else return false;
    for (size_t b = 0; b < 4; ++b)
      if (v >> b & 1) {
        if (4 * i + b >= n) return false;
        bit[4 * i + b] = true;
      }
  }
  return true;
}

}  // namespace

const std::string& ProvaChiave::Sostituti() {
  // There are 62 characters, one bit each in a mostrati_ entry, so the mask 2^62 - 1 still fits in
  // uint64_t.
  static const std::string s = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return s;
}

ProvaChiave::ProvaChiave(std::string chiave) : chiave_(std::move(chiave)), mostrati_(chiave_.size(), 0) {
  // Every key letter found in Sostituti is passed to Mostra with its index there; other characters
  // are skipped.
  for (size_t k = 0; k < chiave_.size(); ++k) {
    const size_t s = Sostituti().find(chiave_[k]);
    if (s != std::string::npos) Mostra(k, s);
  }
}

bool ProvaChiave::Provata(size_t k) const {
  // A letter counts as proven only when all 62 bits are set; partly shown letters and any k past
  // the key are not proven.
  const uint64_t tutti = (uint64_t{1} << Sostituti().size()) - 1;
  return k < mostrati_.size() && (mostrati_[k] & tutti) == tutti;
}

// An empty key is never fully proven, although ProvataFino would return true for it.
bool ProvaChiave::TuttaProvata() const { return !chiave_.empty() && ProvataFino(chiave_.size()); }

bool ProvaChiave::ProvataFino(size_t n) const {
  // An n past the key length is clamped, and n of 0 returns true.
  for (size_t k = 0; k < std::min(n, chiave_.size()); ++k)
    if (!Provata(k)) return false;
  return true;
}

std::vector<size_t> ProvaChiave::NonProvate() const {
  std::vector<size_t> r;
  for (size_t k = 0; k < chiave_.size(); ++k)
    if (!Provata(k)) r.push_back(k);
  return r;
}

void ProvaChiave::ProvaTutta() {
  for (uint64_t& m : mostrati_) m = (uint64_t{1} << Sostituti().size()) - 1;
}

void ProvaChiave::Unisci(const ProvaChiave& altra) {
  // Merging happens only for the identical key, so both mostrati_ vectors have the same length and
  // the indexing below stays in range.
  if (altra.chiave_ != chiave_) return;
  for (size_t k = 0; k < mostrati_.size(); ++k) mostrati_[k] |= altra.mostrati_[k];
}

std::string ProvaChiave::Valore() const {
  std::vector<bool> provate(chiave_.size());
  for (size_t k = 0; k < chiave_.size(); ++k) provate[k] = Provata(k);
  // The stored form is "fingerprint:hex". Only fully proven letters are kept, so partly shown
  // letters are lost after a round trip.
  return ImprontaChiave(chiave_) + ":" + Esadecimale(provate);
}

ProvaChiave ProvaChiave::DaValore(const std::string& chiave, const std::string& valore) {
  ProvaChiave p(chiave);
  const size_t due = valore.find(':');
  std::vector<bool> provate;
  // A missing colon, a fingerprint of another key or a bad hex part leaves the fresh proof from
  // the constructor, dropping the stored record without error.
  if (chiave.empty() || due == std::string::npos || valore.substr(0, due) != ImprontaChiave(chiave) ||
      !DaEsadecimale(valore.substr(due + 1), chiave.size(), provate))
    return p;
  for (size_t k = 0; k < provate.size(); ++k)
    if (provate[k]) p.mostrati_[k] = (uint64_t{1} << Sostituti().size()) - 1;
  return p;
}

std::string DifettoChiaveCodifica(const std::string& chiave, int32_t lingua) {
  // Italian, English, French; the few Spanish texts there are fall back on Italian.
  if (lingua == 0) lingua = Stato().LinguaCorrente;
  // 2 selects English, 4 selects French, and every other value selects Italian.
  const int l = lingua == 2 ? 1 : lingua == 4 ? 2 : 0;
  static const char* const Lettere[3] = {"%d lettere invece di %n", "%d letters instead of %n",
                                         "%d lettres au lieu de %n"};
  static const char* const Caratteri[3] = {"%d caratteri invece di %n", "%d characters instead of %n",
                                           "%d caractères au lieu de %n"};
  static const char* const UnoFine[3] = {"uno spazio alla fine", "a blank at the end", "un espace à la fin"};
  static const char* const PiuFine[3] = {"%d spazi alla fine", "%d blanks at the end", "%d espaces à la fin"};
  static const char* const UnoInizio[3] = {"uno spazio all'inizio", "a blank at the start", "un espace au début"};
  static const char* const PiuInizio[3] = {"%d spazi all'inizio", "%d blanks at the start", "%d espaces au début"};
  static const char* const Maiuscola[3] = {"una maiuscola nella posizione %d", "an upper-case letter at position %d",
                                           "une majuscule à la position %d"};
  static const char* const Cifra[3] = {"una cifra nella posizione %d", "a digit at position %d",
                                       "un chiffre à la position %d"};
  static const char* const Spazio[3] = {"uno spazio nella posizione %d", "a blank at position %d",
                                        "un espace à la position %d"};
  static const char* const Altro[3] = {"nella posizione %d un carattere che non è una lettera da a a z",
                                       "at position %d a character that is not a letter from a to z",
                                       "à la position %d un caractère qui n'est pas une lettre de a à z"};
  static const char* const Ancora[3] = {"e altri %d caratteri che non sono lettere da a a z",
                                        "and %d more characters that are not letters from a to z",
                                        "et %d autres caractères qui ne sont pas des lettres de a à z"};
  // Only the first %d and the first %n of a template are replaced.
  auto testo = [](const char* modello, size_t d) {
    std::string t = modello;
    if (size_t p = t.find("%d"); p != std::string::npos) t.replace(p, 2, std::to_string(d));
    if (size_t p = t.find("%n"); p != std::string::npos) t.replace(p, 2, std::to_string(LunghezzaChiaveCodifica));
    return t;
  };
  const size_t inizio = std::min(chiave.find_first_not_of(' '), chiave.size());
  // For an all-blank key find_last_not_of gives npos, npos + 1 wraps to 0, and max brings fine
  // back to inizio.
  const size_t fine = chiave.empty() ? 0 : std::max(inizio, chiave.find_last_not_of(' ') + 1);
  const size_t spaziFine = inizio == chiave.size() ? 0 : chiave.size() - fine;
  std::vector<std::string> difetti;
  std::vector<size_t> estranei;
  for (size_t i = inizio; i < fine; ++i)
    if (chiave[i] < 'a' || chiave[i] > 'z') estranei.push_back(i);
  const size_t nucleo = fine - inizio;
  // The message says "letters" when the core holds only a to z, and "characters" otherwise.
  if (nucleo != LunghezzaChiaveCodifica) difetti.push_back(testo(estranei.empty() ? Lettere[l] : Caratteri[l], nucleo));
  // At most three odd characters are named, with 1-based positions. For example, "ab3" gives "a
  // digit at position 3".
  for (size_t j = 0; j < estranei.size() && j < 3; ++j) {
    const char c = chiave[estranei[j]];
    const char* modello = c >= 'A' && c <= 'Z' ? Maiuscola[l] : c >= '0' && c <= '9' ? Cifra[l] : c == ' ' ? Spazio[l] : Altro[l];
    difetti.push_back(testo(modello, estranei[j] + 1));
  }
  if (estranei.size() > 3) difetti.push_back(testo(Ancora[l], estranei.size() - 3));
  // An all-blank key reaches here with inizio equal to its size, so it reports only "0 letters"
  // and no blanks.
  if (inizio > 0 && inizio < chiave.size()) difetti.push_back(inizio == 1 ? UnoInizio[l] : testo(PiuInizio[l], inizio));
  if (spaziFine > 0) difetti.push_back(spaziFine == 1 ? UnoFine[l] : testo(PiuFine[l], spaziFine));
  std::string r;
  // An empty result means the key has the right length, only a to z, and no blanks.
  for (const std::string& d : difetti) r += (r.empty() ? "" : "; ") + d;
  return r;
}

// The prefix makes the stored fingerprint differ from a hash of the bare key.
std::string ImprontaChiave(const std::string& chiave) { return ImprontaEsadecimale("ChiaveCodifica\n" + chiave); }

ProvaChiave LeggiProvaChiave() {
  const StatoProgramma& s = Stato();
  return ProvaChiave::DaValore(s.ChiaveCodifica, LeggiValoreINI(s.NomeIni, "EOD", "ChiaveProvata", ""));
}

void RegistraProvaChiave(const ProvaChiave& prova) {
  try {
    if (prova.Chiave().empty()) return;
    const std::string memorizzato = LeggiValoreINI(Stato().NomeIni, "EOD", "ChiaveProvata", "");
    // Merging with the stored record lets proofs build up across runs. A record for another key
    // reads as empty, so it is overwritten.
    ProvaChiave unita = ProvaChiave::DaValore(prova.Chiave(), memorizzato);
    unita.Unisci(prova);
    // With nothing proven the function returns without writing, and any record for a former key
    // stays in place.
    if (unita.NonProvate().size() == unita.Lunghezza()) return;  // nothing proven: nothing to keep
    const std::string valore = unita.Valore();
    // Writes only when the value changed; any exception goes to GestioneErrore.
    if (valore != memorizzato) ScriviValoreINI(Stato().NomeIni, "EOD", "ChiaveProvata", valore);
  } catch (...) {
    GestioneErrore("RegistraProvaChiave");
  }
}

bool ChiaveConfermata() {
  const StatoProgramma& s = Stato();
  return !s.ChiaveCodifica.empty() &&
         LeggiValoreINI(s.NomeIni, "EOD", "ChiaveConfermata", "") == ImprontaChiave(s.ChiaveCodifica);
}

bool RegistraConfermaChiave() {
  try {
    const StatoProgramma& s = Stato();
    if (s.ChiaveCodifica.empty()) return false;
    if (!ChiaveConfermata()) ScriviValoreINI(s.NomeIni, "EOD", "ChiaveConfermata", ImprontaChiave(s.ChiaveCodifica));
  } catch (...) {
    GestioneErrore("RegistraConfermaChiave");
  }
  // The function re-reads the settings, so a failed write returns false.
  return ChiaveConfermata();
}
