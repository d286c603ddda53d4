#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/GiornaleFormato.h"
#include "platform/GiornaleInterno.h"

// The names of the entries a transaction keeps aside (I2, I5; numbered in Giornale.h).

namespace giornale {

namespace {

// The longest name that every file system of ours takes whole, whatever its own limit; a name
// kept aside that would be longer is asked to the folder's file system.
constexpr size_t kNomeSempreAmmesso = 143;
// The part of a long name kept in the name it is kept aside as.
constexpr size_t kInizioTenuto = 64;

// FNV-1a of the name, 16 hex digits.
std::string Impronta(std::string_view nome) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : nome) h = (h ^ c) * 0x100000001b3ull;
  static const char* cifre = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) s[static_cast<size_t>(i)] = cifre[h & 15];
  return s;
}

}  // namespace

// The ending of the names of the entries a journal keeps aside: its token's (I5); a version-1
// journal's were plain.
std::string Suffisso(const Testata& t) {
  return t.versione >= 2 ? "~" + t.gettone + kSuffissoV1 : std::string(kSuffissoV1);
}

// The path the entry at p is kept aside as (I2, I5): p and the suffix, or, when that name would
// not fit in its file system's limit (a name within the suffix's length of it), the first bytes
// of the name (cut at a character), "~" and the name's hash, and the suffix. Both are found again
// from p alone, so a P record tells where its entry lies whatever file system it lies on now.
std::string Conservato(const std::string& p, const std::string& suffisso) {
  const size_t k = p.rfind('/');
  const std::string_view nome = std::string_view(p).substr(k + 1);
  if (nome.size() + suffisso.size() <= kNomeSempreAmmesso) return p + suffisso;
  const long limite = ::pathconf(Genitore(p).c_str(), _PC_NAME_MAX);
  const size_t massimo = limite > 0 && limite < NAME_MAX ? static_cast<size_t>(limite) : NAME_MAX;
  if (nome.size() + suffisso.size() <= massimo) return p + suffisso;
  size_t n = std::min(nome.size(), kInizioTenuto);
  while (n > 0 && (static_cast<unsigned char>(nome[n]) & 0xC0) == 0x80) --n;
  return p.substr(0, k + 1) + std::string(nome.substr(0, n)) + "~" + Impronta(nome) + suffisso;
}

// The names the entry at p may be kept aside as: Conservato's, and the plain one of a journal
// written where the limit was another.
std::vector<std::string> NomiConservati(const std::string& p, const std::string& suffisso) {
  std::vector<std::string> v{Conservato(p, suffisso)};
  if (v[0] != p + suffisso) v.push_back(p + suffisso);
  return v;
}

// Puts the entry kept aside from p back at p when it is there. A name too long to stand is not
// there: the keeping aside that would have made it failed.
EsitoSistema RimettiConservato(const std::string& p, const std::string& suffisso) {
  for (const std::string& c : NomiConservati(p, suffisso)) {
    struct stat sc;
    if (::lstat(c.c_str(), &sc) == 0) return Rimetti(c, sc, p);
    if (errno != ENOENT && errno != ENAMETOOLONG) return DaErrnoCorrente();
  }
  return {};
}

}  // namespace giornale
