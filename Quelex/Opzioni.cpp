// The enabling rules of the export options. See the header.
#include "Quelex/Opzioni.h"

#include "database/mFormati.h"

namespace Quelex {

bool AbilitaAppendimento(const ExportOptions& o) {
  return o.OCosaEx == 1 && ValoreTesto(o.TPBarre) == 1.0 && o.OMulti;
}

bool AbilitaDecimali(const ExportOptions& o) { return o.OCampi != 0; }

void ApplicaAbilitazioni(ExportOptions& o) {
  o.DecimaliAbilitati = AbilitaDecimali(o);
  o.AppendimentoAbilitato = AbilitaAppendimento(o);
}

char SeparatoreDecimale(const ExportOptions& o) {
  return !o.DecimaliAbilitati || o.ODecimali == 0 ? '.' : ',';
}

}  // namespace Quelex
