// What the use of a cipher key has shown of it, and its record in the settings. See the header.
#include "update/ChiaveProvata.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "services/FileIni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mLog.h"

namespace {

// SHA-256 (FIPS 180-4) of a byte string.
std::array<uint8_t, 32> Sha256(const std::string& dati) {
  static const uint32_t K[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m = dati;
  const uint64_t bit = static_cast<uint64_t>(dati.size()) * 8;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>(bit >> (8 * i)));
  auto ruota = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t blocco = 0; blocco < m.size(); blocco += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const unsigned char*>(m.data() + blocco + 4 * i);
      w[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = ruota(w[i - 15], 7) ^ ruota(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = ruota(w[i - 2], 17) ^ ruota(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = k + (ruota(e, 6) ^ ruota(e, 11) ^ ruota(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const uint32_t t2 = (ruota(a, 2) ^ ruota(a, 13) ^ ruota(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      k = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
  }
  std::array<uint8_t, 32> r;
  for (int i = 0; i < 32; ++i) r[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return r;
}

// The proven letters as a hexadecimal number, bit k for letter k, and back.
std::string Esadecimale(const std::vector<bool>& bit) {
  std::string t;
  for (size_t cifra = (bit.size() + 3) / 4; cifra-- > 0;) {
    int v = 0;
    for (size_t b = 0; b < 4; ++b)
      if (4 * cifra + b < bit.size() && bit[4 * cifra + b]) v |= 1 << b;
    t.push_back("0123456789abcdef"[v]);
  }
  return t.empty() ? "0" : t;
}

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
  static const std::string s = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return s;
}

ProvaChiave::ProvaChiave(std::string chiave) : chiave_(std::move(chiave)), mostrati_(chiave_.size(), 0) {
  for (size_t k = 0; k < chiave_.size(); ++k) {
    const size_t s = Sostituti().find(chiave_[k]);
    if (s != std::string::npos) Mostra(k, s);
  }
}

bool ProvaChiave::Provata(size_t k) const {
  const uint64_t tutti = (uint64_t{1} << Sostituti().size()) - 1;
  return k < mostrati_.size() && (mostrati_[k] & tutti) == tutti;
}

bool ProvaChiave::TuttaProvata() const { return !chiave_.empty() && ProvataFino(chiave_.size()); }

bool ProvaChiave::ProvataFino(size_t n) const {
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
  if (altra.chiave_ != chiave_) return;
  for (size_t k = 0; k < mostrati_.size(); ++k) mostrati_[k] |= altra.mostrati_[k];
}

std::string ProvaChiave::Valore() const {
  std::vector<bool> provate(chiave_.size());
  for (size_t k = 0; k < chiave_.size(); ++k) provate[k] = Provata(k);
  return ImprontaChiave(chiave_) + ":" + Esadecimale(provate);
}

ProvaChiave ProvaChiave::DaValore(const std::string& chiave, const std::string& valore) {
  ProvaChiave p(chiave);
  const size_t due = valore.find(':');
  std::vector<bool> provate;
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
  auto testo = [](const char* modello, size_t d) {
    std::string t = modello;
    if (size_t p = t.find("%d"); p != std::string::npos) t.replace(p, 2, std::to_string(d));
    if (size_t p = t.find("%n"); p != std::string::npos) t.replace(p, 2, std::to_string(LunghezzaChiaveCodifica));
    return t;
  };
  const size_t inizio = std::min(chiave.find_first_not_of(' '), chiave.size());
  const size_t fine = chiave.empty() ? 0 : std::max(inizio, chiave.find_last_not_of(' ') + 1);
  const size_t spaziFine = inizio == chiave.size() ? 0 : chiave.size() - fine;
  std::vector<std::string> difetti;
  std::vector<size_t> estranei;
  for (size_t i = inizio; i < fine; ++i)
    if (chiave[i] < 'a' || chiave[i] > 'z') estranei.push_back(i);
  const size_t nucleo = fine - inizio;
  if (nucleo != LunghezzaChiaveCodifica) difetti.push_back(testo(estranei.empty() ? Lettere[l] : Caratteri[l], nucleo));
  for (size_t j = 0; j < estranei.size() && j < 3; ++j) {
    const char c = chiave[estranei[j]];
    const char* modello = c >= 'A' && c <= 'Z' ? Maiuscola[l] : c >= '0' && c <= '9' ? Cifra[l] : c == ' ' ? Spazio[l] : Altro[l];
    difetti.push_back(testo(modello, estranei[j] + 1));
  }
  if (estranei.size() > 3) difetti.push_back(testo(Ancora[l], estranei.size() - 3));
  if (inizio > 0 && inizio < chiave.size()) difetti.push_back(inizio == 1 ? UnoInizio[l] : testo(PiuInizio[l], inizio));
  if (spaziFine > 0) difetti.push_back(spaziFine == 1 ? UnoFine[l] : testo(PiuFine[l], spaziFine));
  std::string r;
  for (const std::string& d : difetti) r += (r.empty() ? "" : "; ") + d;
  return r;
}

std::string ImprontaChiave(const std::string& chiave) {
  const std::array<uint8_t, 32> h = Sha256("ChiaveCodifica\n" + chiave);
  std::string t;
  for (uint8_t b : h) {
    char c[3];
    std::snprintf(c, sizeof c, "%02x", b);
    t += c;
  }
  return t;
}

ProvaChiave LeggiProvaChiave() {
  const StatoProgramma& s = Stato();
  return ProvaChiave::DaValore(s.ChiaveCodifica, LeggiValoreINI(s.NomeIni, "EOD", "ChiaveProvata", ""));
}

void RegistraProvaChiave(const ProvaChiave& prova) {
  try {
    if (prova.Chiave().empty()) return;
    const std::string memorizzato = LeggiValoreINI(Stato().NomeIni, "EOD", "ChiaveProvata", "");
    ProvaChiave unita = ProvaChiave::DaValore(prova.Chiave(), memorizzato);
    unita.Unisci(prova);
    if (unita.NonProvate().size() == unita.Lunghezza()) return;  // nothing proven: nothing to keep
    const std::string valore = unita.Valore();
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
  return ChiaveConfermata();
}
