// The export dialog's enabling rules as one function of its options: which controls each choice
// enables.
#include "Quelex/Opzioni.h"

#include <gtest/gtest.h>

using namespace Quelex;

namespace {

// Each case starts from default options, changes a few fields, and sets the controls it expects
// enabled; every other control is expected false, as ControlliAbilitati's defaults are.
TEST(RegoleAbilitazione, OgniSceltaAbilitaISuoiControlli) {
  struct Caso {
    const char* nome;
    void (*imposta)(ExportOptions&);
    void (*attesi)(ControlliAbilitati&);
  } casi[] = {
      {"predefinite", [](ExportOptions&) {},
       [](ControlliAbilitati& a) { a.TPDa = a.TPA = a.LOutput = a.TOutput = a.PBSelectFile = true; }},
      {"altro separatore",
       [](ExportOptions& o) { o.OCampi = 3; },
       [](ControlliAbilitati& a) {
         // The "Altro" separator is not the comma, so it enables the decimal options as well as
         // its own text box; the period stays enabled because OCosaEx defaults to 0.
         a.TCampiAltro = a.ODecimali = true;
         a.TPDa = a.TPA = a.LOutput = a.TOutput = a.PBSelectFile = true;
       }},
      {"punto e virgola, ultime barre",
       [](ExportOptions& o) { o.OCampi = 1, o.OCosaEx = 1; },
       [](ControlliAbilitati& a) { a.ODecimali = a.TPBarre = a.LOutput = a.TOutput = a.PBSelectFile = true; }},
      {"un file per simbolo, tutto lo storico, qualificatore",
       [](ExportOptions& o) { o.OSingolo = false, o.OMulti = true, o.OCosaEx = 2, o.CFQualificatore = true; },
       [](ControlliAbilitati& a) {
         // OCosaEx 2 enables neither the period boxes nor TPBarre; the ticked qualifier box
         // enables its text.
         a.LCOutput = a.TCOutput = a.PBSelectDir = a.LEstensione = a.TEstensione = true;
         a.OTicker = a.ODescri = a.TFQualificatore = true;
       }},
      {"un file per simbolo, ultima barra: l'appendimento",
       [](ExportOptions& o) { o.OSingolo = false, o.OMulti = true, o.OCosaEx = 1, o.TPBarre = "01"; },
       [](ControlliAbilitati& a) {
         // "01" counts as a bar count of 1, so together with one file per security and "Ultime"
         // appending is enabled.
         a.LCOutput = a.TCOutput = a.PBSelectDir = a.LEstensione = a.TEstensione = true;
         a.OTicker = a.ODescri = a.TPBarre = a.CAppendimento = true;
       }},
      {"file singolo, ultima barra: niente appendimento",
       [](ExportOptions& o) { o.OCosaEx = 1, o.TPBarre = "1"; },
       [](ControlliAbilitati& a) { a.TPBarre = a.LOutput = a.TOutput = a.PBSelectFile = true; }},
      {"nessuna uscita scelta",
       [](ExportOptions& o) { o.OSingolo = false, o.OMulti = false, o.OCosaEx = -1, o.OCampi = -1; },
       [](ControlliAbilitati& a) { a.ODecimali = a.LOutput = a.TOutput = a.PBSelectFile = true; }},
  };
  for (const Caso& c : casi) {
    ExportOptions o;
    c.imposta(o);
    ControlliAbilitati attesi;
    c.attesi(attesi);
    // The defaulted operator== compares every field, and c.nome names the failing case.
    EXPECT_TRUE(RegoleAbilitazione(o) == attesi) << c.nome;
    // Checks that the two stored enabled states agree with the same rules on these options.
    ApplicaAbilitazioni(o);
    EXPECT_EQ(o.DecimaliAbilitati, attesi.ODecimali) << c.nome;
    EXPECT_EQ(o.AppendimentoAbilitato, attesi.CAppendimento) << c.nome;
  }
}

}  // namespace
