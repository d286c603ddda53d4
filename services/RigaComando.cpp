/*
 * Turns a list of arguments into one command line and back. UnisciArgomenti quotes only the
 * arguments that need it, and DividiArgomenti undoes that quoting. Opzione and ChiedeAiuto compare
 * arguments as options.
 */
#include "services/RigaComando.h"

#include "platform/FileSystem.h"

namespace {

bool DaCitare(const std::string& a) { return a.empty() || a.find_first_of(" \t\"") != std::string::npos; }

}  // namespace

std::string UnisciArgomenti(const std::vector<std::string>& argomenti) {
  std::string riga;
  for (size_t i = 0; i < argomenti.size(); ++i) {
    const std::string& a = argomenti[i];
    if (i > 0) riga += ' ';
    if (!DaCitare(a)) {
      riga += a;
      continue;
    }
    riga += '"';
    for (char c : a) {
      // Each inner quote is doubled, so -exe="/opt/x" is written "-exe=""/opt/x""" and a lone
      // quote inside the quoted part can only close it.
      if (c == '"') riga += '"';
      riga += c;
    }
    riga += '"';
  }
  return riga;
}

std::vector<std::string> DividiArgomenti(const std::string& riga) {
  std::vector<std::string> argomenti;
  std::string corrente;
  bool presente = false;  // an argument has begun (it may be empty: "")
  bool citato = false;
  for (size_t i = 0; i < riga.size(); ++i) {
    const char c = riga[i];
    if (citato) {
      if (c != '"') {
        corrente += c;
      } else if (i + 1 < riga.size() && riga[i + 1] == '"') {
        corrente += '"';
        ++i;
      } else {
        citato = false;
      }
    } else if (c == ' ' || c == '\t') {
      if (presente) argomenti.push_back(corrente);
      corrente.clear();
      presente = false;
    } else {
      // A quote outside quotes also begins an argument, so "" alone gives one empty argument.
      presente = true;
      if (c == '"') citato = true;
      else corrente += c;
    }
  }
  if (presente) argomenti.push_back(corrente);
  return argomenti;
}

std::string Opzione(const std::string& argomento) {
  std::string a = Minuscole(argomento);
  // A lone quote is a single character, so it is kept as it is.
  if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
  return a;
}

bool ChiedeAiuto(const std::vector<std::string>& argomenti) {
  for (const std::string& argomento : argomenti) {
    const std::string a = Opzione(argomento);
    if (a == "--help" || a == "-h" || a == "-?") return true;
  }
  return false;
}
