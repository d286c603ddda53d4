// The export options: every value of the export dialog that a run reads, held in one record so
// that the settings, the dialog, the unattended run and the tests all drive the engine the same
// way. The dialog fills it from its controls when OK is pressed; the engine takes a copy at the
// start of a run, so nothing that happens in the window meanwhile changes a run under way.
//
// Fields carry the names of the dialog's controls. Option groups hold the index of the chosen
// button, -1 when none is chosen; the pairs of single option buttons (OSingolo with OMulti,
// OTicker with ODescri) are plain flags, of which at most one is set by the dialog.
#pragma once
#include <string>

namespace Quelex {

struct ExportOptions {
  // Fields written per bar, in this order in every line.
  bool CSimbolo = false;
  bool CData = true;
  bool COpen = true;
  bool CHigh = true;
  bool CLow = true;
  bool CClose = true;
  bool CVolume = true;
  bool COi = false;
  bool CDescrizione = false;

  int OCampi = 0;           // field separator: 0 ",", 1 ";", 2 tab, 3 the text of TCampiAltro
  std::string TCampiAltro;  // the "Altro" separator, possibly longer than one character

  bool OSingolo = true;     // one file for the whole list, named by TOutput
  std::string TOutput;      // its name, a template with date tokens between brackets
  bool OMulti = false;      // one file per security
  bool OTicker = true;      // named after the symbol
  bool ODescri = false;     // named after the description
  std::string TEstensione = ".csv";
  std::string TCOutput;     // folder of the per-security files (empty: the program folder)

  bool CFQualificatore = false;
  std::string TFQualificatore = "\"";
  bool CFIntestazioni = false;
  int CFData = 5;           // date format 0 to 7, -1 for none
  int ODecimali = 0;        // decimal separator: 0 ".", 1 ","
  int OCosaEx = 0;          // 0 the period TPDa to TPA, 1 the last TPBarre bars, 2 every bar
  std::string TPBarre = "1";
  bool CAppendimento = false;
  bool CFTaglia = false;    // the symbol field without its first three characters

  // Not stored in the settings: the dialog sets the period at every opening.
  std::string TPDa;         // first day of the period, dd/mm/yyyy
  std::string TPA;          // last day of the period, dd/mm/yyyy
  // The enabled state of the decimal options and of CAppendimento, as the dialog shows them
  // (ApplicaAbilitazioni sets them by the dialog's rules).
  bool DecimaliAbilitati = false;
  bool AppendimentoAbilitato = false;
};

// Which controls of the export dialog are enabled, by the dialog's rules.
struct ControlliAbilitati {
  bool TCampiAltro = false;     // "Altro" chosen
  bool ODecimali = false;       // both decimal options: every field separator but the comma
  bool TPDa = false, TPA = false;  // the period chosen
  bool TPBarre = false;         // "Ultime" chosen
  // One file per security chosen: its folder, extension and naming; otherwise the single file.
  bool LOutput = false, TOutput = false, PBSelectFile = false;
  bool LCOutput = false, TCOutput = false, PBSelectDir = false, LEstensione = false, TEstensione = false;
  bool OTicker = false, ODescri = false;
  bool TFQualificatore = false;  // the qualifier box ticked
  bool CAppendimento = false;    // AbilitaAppendimento

  bool operator==(const ControlliAbilitati&) const = default;
};

// Every enabling rule of the dialog as one function of the options: what the dialog shows after
// any change and after its options are loaded. With neither "File singolo" nor "Un file per ogni
// simbolo" chosen the single file's controls stay enabled, as the dialog opens.
ControlliAbilitati RegoleAbilitazione(const ExportOptions& o);

// The enabling rule of CAppendimento: "Ultime" chosen, a bar count whose leading number is 1
// ("1", "01", "1.0" and " 1" count), and one file per security.
bool AbilitaAppendimento(const ExportOptions& o);
// The enabling rule of the decimal options: every field separator but the comma.
bool AbilitaDecimali(const ExportOptions& o);
// Sets the two enabled states from the rules, as the dialog does after its options are loaded.
void ApplicaAbilitazioni(ExportOptions& o);
// The decimal separator of a run: "." while the decimal options are disabled or "." is chosen,
// "," otherwise.
char SeparatoreDecimale(const ExportOptions& o);

}  // namespace Quelex
