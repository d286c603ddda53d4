// STUB, see the header.
#include "update/GiudizioFile.h"

GiudizioFile GiudicaFileTesto(const std::string& percorso, const std::function<bool(const std::string&)>&) {
  GiudizioFile g;
  g.percorso = percorso;
  return g;
}
VerdettoChiave GiudicaChiave(const std::vector<GiudizioFile>&) { return {}; }
std::string MotivoRigaInvalida(const std::string&) { return ""; }
