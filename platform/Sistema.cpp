/*
 * Answers system queries from kernel interfaces: uname, /proc/cpuinfo, sysinfo, statvfs, statfs
 * with /proc/self/mounts, the environment and the user database. The two helpers in the anonymous
 * namespace serve LeggiVolume only: TipoMontaggio scans the mount table, and DecodificaMontaggio
 * undoes the octal escapes of each mount point before it is compared. Each query gives nullopt or
 * an empty string when its source fails.
 */
#include "platform/Sistema.h"

#include <pwd.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A mount-table field with its octal escapes ("\040" for a blank) decoded.
std::string DecodificaMontaggio(const std::string& campo) {
  std::string r;
  for (size_t i = 0; i < campo.size(); ++i) {
    // Three octal digits must follow the backslash, each checked against the field's end;
    // otherwise the backslash is kept as it is.
    auto ottale = [&](size_t k) { return i + k < campo.size() && campo[i + k] >= '0' && campo[i + k] <= '7'; };
    if (campo[i] == '\\' && ottale(1) && ottale(2) && ottale(3)) {
      // Example: "\040" gives 0*64 + 4*8 + 0 = 32, a blank, and i then skips the three digits.
      r += static_cast<char>((campo[i + 1] - '0') * 64 + (campo[i + 2] - '0') * 8 + (campo[i + 3] - '0'));
      i += 3;
    } else {
      r += campo[i];
    }
  }
  return r;
}

// The type and the mount point of the mount whose mount point is the longest prefix of the path.
std::pair<std::string, std::string> TipoMontaggio(const std::string& percorso) {
  std::ifstream f("/proc/self/mounts");
  std::string riga, tipo, montaggio;
  size_t migliore = 0;
  while (std::getline(f, riga)) {
    std::istringstream s(riga);
    std::string dispositivo, punto, t;
    if (!(s >> dispositivo >> punto >> t)) continue;
    punto = DecodificaMontaggio(punto);
    // The mount point must end at a path separator: "/home" matches "/home/a" but not "/homework",
    // and "/" matches every path.
    bool prefisso = punto == "/" || percorso == punto ||
                    (percorso.size() > punto.size() && percorso.compare(0, punto.size(), punto) == 0 &&
                     percorso[punto.size()] == '/');
    // With >=, a later line with a mount point of equal length replaces an earlier one.
    if (prefisso && punto.size() >= migliore) {
      migliore = punto.size();
      tipo = t;
      montaggio = punto;
    }
  }
  return {tipo, montaggio};
}

}  // namespace

std::optional<NomiSistema> LeggiNomiSistema() {
  struct utsname u;
  if (::uname(&u) != 0) return std::nullopt;
  return NomiSistema{u.sysname, u.release, u.version, u.machine};
}

std::optional<std::string> ModelloProcessore(const std::string& cpuinfo) {
  std::ifstream f(cpuinfo);
  std::string riga;
  while (std::getline(f, riga)) {
    if (riga.rfind("model name", 0) != 0) continue;
    size_t due = riga.find(':');
    if (due == std::string::npos) continue;
    std::string v = riga.substr(due + 1);
    size_t a = v.find_first_not_of(" \t");
    size_t b = v.find_last_not_of(" \t\r");
    // Only the first "model name" line counts; a blank value gives nothing rather than the next
    // processor's.
    if (a == std::string::npos) return std::nullopt;
    return v.substr(a, b - a + 1);
  }
  return std::nullopt;
}

std::optional<Memoria> LeggiMemoria() {
  struct sysinfo si;
  if (::sysinfo(&si) != 0) return std::nullopt;
  // sysinfo counts memory in units of mem_unit bytes; a zero unit is taken as 1.
  uint64_t u = si.mem_unit ? si.mem_unit : 1;
  Memoria m;
  m.fisicaTotale = static_cast<uint64_t>(si.totalram) * u;
  m.fisicaLibera = static_cast<uint64_t>(si.freeram) * u;
  m.virtualeTotale = (static_cast<uint64_t>(si.totalram) + si.totalswap) * u;
  m.virtualeLibera = (static_cast<uint64_t>(si.freeram) + si.freeswap) * u;
  return m;
}

std::optional<Volume> LeggiVolume(const std::string& cartella) {
  struct statvfs sv;
  if (cartella.empty() || ::statvfs(cartella.c_str(), &sv) != 0) return std::nullopt;
  Volume v;
  v.liberi = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  v.totali = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
  struct statfs sf;
  if (::statfs(cartella.c_str(), &sf) == 0) {
    int parti[2];
    // The file-system id is two ints, folded into 32 bits by XOR.
    static_assert(sizeof sf.f_fsid == sizeof parti);
    std::memcpy(parti, &sf.f_fsid, sizeof parti);
    v.seriale = static_cast<uint32_t>(parti[0]) ^ static_cast<uint32_t>(parti[1]);
  }
  std::error_code ec;
  // Symbolic links are resolved so the path compares with mount points as the table lists them; on
  // error the path is used as given.
  auto assoluto = std::filesystem::weakly_canonical(cartella, ec);
  std::tie(v.tipo, v.montaggio) = TipoMontaggio(ec ? cartella : assoluto.string());
  return v;
}

std::string CartellaConfigurazione() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over, and so is a relative HOME.
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string casa = home && home[0] == '/' ? home : "";
  if (casa.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) casa = pw->pw_dir;
  }
  return casa.empty() ? "" : casa + "/.config";
}

std::string NomeAccount(uint32_t uid) {
  // A fixed 16384-byte buffer: an entry that does not fit also makes getpwuid_r fail, giving "".
  std::vector<char> spazio(16384);
  passwd voce{};
  passwd* trovata = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &voce, spazio.data(), spazio.size(), &trovata) != 0 || !trovata ||
      !trovata->pw_name)
    return "";
  return trovata->pw_name;
}
