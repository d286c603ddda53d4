// What the use of a cipher key has shown of it, and its record in the settings. See the header.
#include "update/ChiaveProvata.h"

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

std::string ImprontaChiave(const std::string& chiave) { return ImprontaEsadecimale("ChiaveCodifica\n" + chiave); }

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
