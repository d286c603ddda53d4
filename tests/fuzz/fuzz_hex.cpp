// Binary intraday update files: Fai_Aggiornamento's walk over the records of a file made from the
// input, applied to a scratch copy of a small intraday store (MetaStock store and text store).
//
// Input: the update file's bytes.
//
// Checked: a file refused whole for a damaged record changes nothing in the stores; after any file
// every intraday MASTER is exactly its header and entries and every data file of a 32-byte entry
// exactly its header and the bars its header counts; nothing is made, changed or deleted outside
// the scratch folder.
#include <filesystem>
#include <string>

#include "database/ID_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "services/mInterfaccia.h"
#include "tests/fuzz/Recinto.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "update/ID_Elab.h"

namespace fs = std::filesystem;

namespace {

Recinto& R() {
  static Recinto r("hex");
  return r;
}

// Fai_Aggiornamento with the progress bar of the update run's intraday phase.
bool Applica(const std::string& percorso) {
  Stato().PBValore = 0;
  Stato().PBTotale = static_cast<float>(fs::file_size(percorso) + 1) + 100;
  PBInizializza(BarraPrincipale());
  return Fai_Aggiornamento(percorso);
}

// The store that every input starts from: three securities in two intervals, in both stores.
const std::string& Modello() {
  static const std::string m = [] {
    Recinto& r = R();
    const std::string prog = r.Modelli() + "/prog", db = r.Modelli() + "/db";
    PreparaStato(prog, db);
    fs::create_directories(prog);
    fs::create_directories(db + "/Intra");
    fs::create_directories(db + "/IntraTXT");
    ScriviFileHEX(prog + "/BASE.HEX", {"TITOLO;ENI;ENI SPA;5", "BARRA;20240102;0930;10;11;9;10.5;100",
                                       "BARRA;20240102;0935;10.5;11;10;10.8;120", "VECCHIO;ISP;INTESA;1",
                                       "BARRA;20240102;0901;2;2.1;1.9;2.05;500", "TITOLO;FTSE;FTSE MIB;5",
                                       "BARRA;20240103;0930;30000;30100;29900;30050;0"});
    if (!Applica(prog + "/BASE.HEX"))
      FallimentoVerifica(__FILE__, __LINE__, "archivio di prova non creato: " + LeggiByte(prog + "/Programma.log"));
    fs::remove_all(prog);
    r.Fotografa();
    return db;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  Recinto& r = R();
  const auto [programma, db] = r.Inizia(Modello());
  const auto prima = Albero(db);

  const std::string percorso = programma + "/DATI.HEX";
  ScriviByte(percorso, std::string_view(reinterpret_cast<const char*>(dati), n));
  const bool riuscito = Applica(percorso);

  const std::string log = LeggiByte(programma + "/Programma.log");
  if (!riuscito && log.find(", file non applicato\r\n") != std::string::npos)
    VERIFICA(Albero(db) == prima, "file rifiutato che ha cambiato l'archivio:\n" + Differenze(prima, Albero(db)));
  VERIFICA(fs::exists(percorso), "file di aggiornamento toccato");
  ControllaFileMetastock(db + "/Intra");
  r.ControllaFuori();
  return 0;
}
