// The command handlers. Every handler follows one skeleton (SchemaComando): it splits the line
// into its own table of fields, does its work, and on any error hands it to GestioneErrore with
// its name and raises 8762 with its name as source and the line as description. The work of the
// commands on the database is not in the program yet: each handler logs
// "Comando non eseguito (" + its name + "): " + the line and returns.
#include "update/EOD_Comandi.h"

#include <functional>
#include <vector>

#include "platform/Codifica.h"
#include "services/mErrori.h"
#include "services/mLog.h"
#include "update/EOD_Elab.h"

namespace {

using Campi = std::vector<std::string>;

void SchemaComando(const char* nome, int n, const std::string& riga,
                   const std::function<void(const Campi&)>& lavoro) {
  try {
    Campi campi(static_cast<size_t>(n) + 1);
    ElaboraCampo(riga, campi);
    lavoro(campi);
  } catch (...) {
    GestioneErrore(nome);
    Solleva(8762, nome, DaWindows1252(riga));
  }
}

void Saltato(const char* nome, int n, const std::string& riga) {
  SchemaComando(nome, n, riga, [&](const Campi&) {
    ScriviLog(std::string("Comando non eseguito (") + nome + "): " + DaWindows1252(riga));
  });
}

}  // namespace

void ElaboraVERSI(const std::string& riga) { Saltato("ElaboraVERSI", 15, riga); }
void ElaboraCREAT(const std::string& riga) { Saltato("ElaboraCREAT", 11, riga); }
void ElaboraCHECK(const std::string& riga) { Saltato("ElaboraCHECK", 5, riga); }
void ElaboraRINOM(const std::string& riga) { Saltato("ElaboraRINOM", 11, riga); }
void ElaboraINSER(const std::string& riga) { Saltato("ElaboraINSER", 15, riga); }
void ElaboraDELET(const std::string& riga) { Saltato("ElaboraDELET", 11, riga); }
void ElaboraMODFY(const std::string& riga) { Saltato("ElaboraMODFY", 11, riga); }
void ElaboraSPLIT(const std::string& riga) { Saltato("ElaboraSPLIT", 11, riga); }
void ElaboraTOGLI(const std::string& riga) { Saltato("ElaboraTOGLI", 11, riga); }
void ElaboraTOLGO(const std::string& riga) { Saltato("ElaboraTOLGO", 11, riga); }
void ElaboraCNOME(const std::string& riga) { Saltato("ElaboraCNOME", 11, riga); }
void ElaboraCTICK(const std::string& riga) { Saltato("ElaboraCTICK", 11, riga); }
void ElaboraPRUNE(const std::string& riga) { Saltato("ElaboraPRUNE", 4, riga); }
void ElaboraIMPIA(const std::string& riga) { Saltato("ElaboraIMPIA", 6, riga); }
