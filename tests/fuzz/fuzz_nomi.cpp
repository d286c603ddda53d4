// The confinement of outside names (PercorsoConfinato) below a folder holding a real subfolder, a
// file and a symbolic link to a folder outside it.
//
// Input: the name, bytes as an archive entry, a listing or an update file gives it.
//
// Checked: an accepted name gives a path strictly below the folder, made of the folder and the
// name's non-empty components (neither "." nor ".."), none of whose existing parts is a link, so
// that resolving it stays below the folder; a refused name gives its reason; nothing changes.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/fuzz/Recinto.h"

namespace fs = std::filesystem;

namespace {

Recinto& R() {
  static Recinto r("nomi");
  return r;
}

std::string Base() {
  static const std::string base = [] {
    const std::string b = R().Lavoro() + "/base";
    fs::create_directories(b + "/cartella/sotto");
    ScriviByte(b + "/file.txt", "x");
    fs::create_directory_symlink(R().Esterna(), b + "/collegamento");
    fs::create_directory_symlink(b + "/cartella", b + "/cartella/giro");
    return b;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string base = Base();
  static const auto prima = Albero(base);
  const std::string nome(reinterpret_cast<const char*>(dati), n);
  std::string motivo;
  auto percorso = PercorsoConfinato(base, nome, &motivo);
  if (!percorso) {
    VERIFICA(!motivo.empty(), "nome rifiutato senza motivo");
  } else {
    VERIFICA(motivo.empty(), "motivo per un nome accettato");
    VERIFICA(percorso->size() > base.size() + 1 && percorso->compare(0, base.size() + 1, base + "/") == 0,
             "percorso non sotto la cartella: " + *percorso);
    VERIFICA(nome.find('\0') == std::string::npos, "nome con NUL accettato");
    std::vector<std::string> parti;
    std::string parte;
    for (char c : nome) {
      if (c == '/' || c == '\\') parti.push_back(parte), parte.clear();
      else parte += c;
    }
    parti.push_back(parte);
    if (parti.size() > 1 && parti.back().empty()) parti.pop_back();
    std::string atteso = base;
    for (const std::string& p : parti) {
      VERIFICA(!p.empty() && p != "." && p != "..", "componente non ammessa accettata in: " + nome);
      atteso += "/" + p;
      std::error_code ec;
      VERIFICA(!fs::is_symlink(fs::symlink_status(atteso, ec)), "percorso attraverso un collegamento: " + atteso);
    }
    VERIFICA(*percorso == atteso, "percorso diverso dal nome: " + *percorso);
    std::error_code ec;
    const std::string risolto = fs::weakly_canonical(*percorso, ec).string();
    const std::string reale = fs::canonical(base).string() + "/";
    // A part longer than a name may be (ENAMETOOLONG) cannot be resolved, nor made.
    VERIFICA(ec || risolto.compare(0, reale.size(), reale) == 0, "percorso che si risolve fuori: " + risolto);
  }
  VERIFICA(Albero(base) == prima, "la cartella e' cambiata");
  R().ControllaFuori();
  return 0;
}
