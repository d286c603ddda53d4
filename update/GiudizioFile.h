// STUB while the judge is written in its own branch.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GiudizioFile {
  std::string percorso;
  bool inDubbio = false;
  std::string motivoDubbio;
};
GiudizioFile GiudicaFileTesto(const std::string& percorso, const std::function<bool(const std::string&)>& tickerNoto);
struct VerdettoChiave {
  bool errata = false;
  std::string rigaLog;
};
VerdettoChiave GiudicaChiave(const std::vector<GiudizioFile>& giudizi);
std::string MotivoRigaInvalida(const std::string& decifrata);
