// The remote file list: the answer of "dirfiles.php" parsed into CFtpFiles as HTTPDirFiles does
// (ElencoDaRisposta), in memory.
//
// Checked: the entries follow the answer's non-empty lines in order, each named by the text before
// its line's first ":"; a line refused is one whose name would not stay in the program folder, and
// no entry's name would leave it; a size of plain digits that fits 32 bits reads exactly, and any
// other size reads as a number or as 0 without failing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/CFtpFiles.h"
#include "tests/fuzz/Recinto.h"

namespace {

Recinto& R() {
  static Recinto r("elenco");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  Recinto& r = R();
  PreparaStato(r.Lavoro(), r.Lavoro() + "/dati");
  const std::string risposta(reinterpret_cast<const char*>(dati), n);
  CFtpFiles elenco = ElencoDaRisposta(risposta, "EOD");

  // The lines as the listing cuts them: at LF, without CR, empty ones skipped.
  std::vector<std::string> righe;
  size_t inizio = 0;
  while (inizio < risposta.size()) {
    size_t fine = risposta.find('\n', inizio);
    if (fine == std::string::npos) fine = risposta.size();
    std::string riga;
    for (size_t i = inizio; i < fine; ++i)
      if (risposta[i] != '\r') riga += risposta[i];
    if (!riga.empty()) righe.push_back(riga);
    inizio = fine + 1;
  }

  int32_t k = 1;
  for (const std::string& riga : righe) {
    const size_t due = riga.find(':');
    const std::string nome = riga.substr(0, due);
    if (!PercorsoConfinato(CartellaProgramma(), nome)) continue;
    VERIFICA(k <= elenco.count(), "riga senza voce: " + riga);
    const CFtpFiles::Voce v = elenco.Item(k++);
    VERIFICA(v->FileName() == nome, "nome diverso dalla riga: " + riga);
    if (due != std::string::npos) {
      const size_t secondo = riga.find(':', due + 1);
      const std::string dimensione = riga.substr(due + 1, secondo == std::string::npos ? secondo : secondo - due - 1);
      if (!dimensione.empty() && dimensione.size() <= 9 &&
          dimensione.find_first_not_of("0123456789") == std::string::npos)
        VERIFICA(v->FileSize() == std::stoi(dimensione), "dimensione letta male: " + riga);
    } else {
      VERIFICA(v->FileSize() == 0, "dimensione senza ':' non nulla: " + riga);
    }
  }
  VERIFICA(k - 1 == elenco.count(), "voci in piu' delle righe");
  r.ControllaFuori();
  return 0;
}
