// Text update lines: plain lines enciphered as the service writes them, then applied to a scratch
// copy of a small end-of-day database the way the update run applies a text update file
// (LeggiTuttiMasters, ElaboraFile reading each line, DecodeF and ElaboraRiga, ScriviTuttiMaster).
//
// Input: plain lines (Windows-1252), each ended by LF (a CR before it is dropped): command lines,
// bar lines and anything else.
//
// Checked: DecodeF(CodificaRiga(x)) = x and the line keeps its length; the update file's reader
// gives back exactly the enciphered lines; after the file (applied, or refused with error 8762)
// the database loads again, every MASTER is exactly its header and entries, every data file of a
// 28-byte entry is exactly its header and the bars its header counts; nothing is made, changed or
// deleted outside the scratch folder.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "tests/fuzz/Recinto.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "update/EOD_Elab.h"
#include "update/GiudizioFile.h"

namespace fs = std::filesystem;

namespace {

const char* const kDatabase = R"(
cartella Azioni
titolo ENI nome="ENI SPA"
barra 20240102 10 11 9 10.5 1000
barra 20240103 10.5 12 10 11 1200
barra 20240104 11 12 10.5 11.5 900
titolo ISP nome=INTESA
barra 20240102 2 2.1 1.9 2.05 5000
titolo VECCHIO lung=24
barra 20240102 1 2 0.5 1.5 100
barra 20240103 1.5 2 1 1.8 100
titolo CORTO lung=20
barra 20240102 1 2 0.5 1.5 100
titolo VUOTO
cartella Borsa/Indici
titolo FTSEMIB nome="FTSE MIB"
barra 20240102 30000 30500 29900 30200 0
titolo ENI nome="ENI SPA"
barra 20240102 10 11 9 10.5 1000
cartella Intra/5
titolo ENI per=I lung=32 base=5
barra 20240102 0930 10 11 9 10.5 100 0
)";

Recinto& R() {
  static Recinto r("righe");
  return r;
}

const std::string& Modello() {
  static const std::string m = [] {
    const std::string db = R().Modelli() + "/db";
    CreaFixtureMS(db, kDatabase);
    R().Fotografa();
    return db;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  Recinto& r = R();
  const auto [programma, db] = r.Inizia(Modello());

  // The plain lines, and the update file the service would write of them.
  const std::string testo(reinterpret_cast<const char*>(dati), n);
  std::vector<std::string> cifrate;
  std::string file;
  size_t inizio = 0;
  while (inizio < testo.size()) {
    size_t fine = testo.find('\n', inizio);
    std::string riga = testo.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    inizio = fine == std::string::npos ? testo.size() : fine + 1;
    const std::string cifrata = CodificaRiga(riga);
    VERIFICA(cifrata.size() == riga.size(), "la cifratura cambia la lunghezza");
    VERIFICA(DecodeF(cifrata) == riga, "DecodeF(CodificaRiga(x)) diverso da x");
    if (cifrata.find("\r\n") != std::string::npos) continue;  // not storable: the writers refuse it
    cifrate.push_back(cifrata);
    file += cifrata + "\r\n";
  }
  const std::string percorso = programma + "/AGGIORNA.STT";
  ScriviByte(percorso, file);
  {
    LettoreRighe lettore(percorso);
    std::string riga;
    size_t k = 0;
    while (lettore.Leggi(riga)) {
      VERIFICA(k < cifrate.size() && riga == cifrate[k], "riga " + std::to_string(k) + " riletta diversa");
      ++k;
    }
    VERIFICA(k == cifrate.size(), "righe perse rileggendo il file");
  }

  VERIFICA(LeggiTuttiMasters(), "database di prova non caricato");
  // The judge of the run reads the same file, and its verdict on it never fails.
  {
    auto contesto = std::make_shared<ContestoGiudizio>([](const std::string& t) { return !CartelleConSimbolo(t).empty(); });
    const VerdettoChiave v = GiudicaChiave({GiudicaFileTesto(percorso, contesto)}, ProvaChiave());
    VERIFICA(v.File.size() == 1, "verdetto senza il file");
  }
  try {
    ElaboraFile(percorso);
  } catch (const Errore& e) {
    VERIFICA(e.Numero == 8762, "ElaboraFile ha sollevato " + std::to_string(e.Numero));
  }
  ScriviTuttiMaster();

  try {
    VERIFICA(LeggiTuttiMasters(), "database non piu' caricabile");
  } catch (const Errore& e) {
    VERIFICA(false, "database non piu' caricabile: " + e.Descrizione);
  }
  ControllaFileMetastock(db);
  r.ControllaFuori();
  return 0;
}
