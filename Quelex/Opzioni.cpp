// The enabling rules of the export options. See the header.
#include "Quelex/Opzioni.h"

#include "database/mFormati.h"

namespace Quelex {

// All three conditions must hold. With OCosaEx 1 and TPBarre "1" but the default single file,
// appending stays disabled, as the test's "file singolo" case expects.
bool AbilitaAppendimento(const ExportOptions& o) {
  return o.OCosaEx == 1 && ValoreTesto(o.TPBarre) == 1.0 && o.OMulti;
}

bool AbilitaDecimali(const ExportOptions& o) { return o.OCampi != 0; }

// OSingolo is never read: the single file's controls follow only !OMulti. With both flags false
// they stay enabled, and OCosaEx -1 enables neither the period nor the bar count.
ControlliAbilitati RegoleAbilitazione(const ExportOptions& o) {
  ControlliAbilitati a;
  a.TCampiAltro = o.OCampi == 3;
  a.ODecimali = AbilitaDecimali(o);
  a.TPDa = a.TPA = o.OCosaEx == 0;
  a.TPBarre = o.OCosaEx == 1;
  const bool multi = o.OMulti;
  a.LOutput = a.TOutput = a.PBSelectFile = !multi;
  a.LCOutput = a.TCOutput = a.PBSelectDir = a.LEstensione = a.TEstensione = multi;
  a.OTicker = a.ODescri = multi;
  a.TFQualificatore = o.CFQualificatore;
  a.CAppendimento = AbilitaAppendimento(o);
  return a;
}

// Only these two states are kept in the options; the other controls' states exist only in
// ControlliAbilitati.
void ApplicaAbilitazioni(ExportOptions& o) {
  const ControlliAbilitati a = RegoleAbilitazione(o);
  o.DecimaliAbilitati = a.ODecimali;
  o.AppendimentoAbilitato = a.CAppendimento;
}

// Reads the stored DecimaliAbilitati rather than recomputing it, so ApplicaAbilitazioni must run
// first; with the comma separator, ODecimali 1 still yields '.'.
char SeparatoreDecimale(const ExportOptions& o) {
  return !o.DecimaliAbilitati || o.ODecimali == 0 ? '.' : ',';
}

}  // namespace Quelex
