// The export options dialog. See the header.
#include "Quelex/finestre/dlgExportASCII.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <filesystem>

#include "Quelex/Impostazioni.h"
#include "Quelex/Messaggi.h"
#include "Quelex/finestre/FileSelectQt.h"
#include "Quelex/finestre/Layout.h"
#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/Stato.h"

using namespace std::chrono;

namespace Quelex {

namespace {

// dd/mm/yyyy.
std::string TestoData(year_month_day d) {
  // Gives the day, month and year with fixed widths and slashes between them; 12 January 2015
  // becomes "12/01/2015", which is the form the period boxes show.
  return RiempiZeri(static_cast<unsigned>(d.day()), 2) + "/" + RiempiZeri(static_cast<unsigned>(d.month()), 2) +
         "/" + RiempiZeri(static_cast<int>(d.year()), 4);
}

// Chooses or clears one option button. A chosen button of a group is cleared with the group's
// exclusivity off for a moment, so a group can also show no choice at all.
void Scegli(QRadioButton* b, bool scelto) {
  // When the button already holds the wanted state, nothing is touched, so the exclusivity is
  // never switched off without need.
  if (b->isChecked() == scelto) return;
  // Checking an auto-exclusive button unchecks its siblings, so choosing needs no extra step.
  if (scelto) {
    b->setChecked(true);
    return;
  }
  b->setAutoExclusive(false);
  b->setChecked(false);
  // Exclusivity comes back at once, so the user's clicks keep the group to one choice.
  b->setAutoExclusive(true);
}

// The index of the chosen button of the group, -1 for none.
template <size_t N>
int Scelto(QRadioButton* const (&gruppo)[N]) {
  // Reads the buttons in array order. With "Altro" chosen in OCampi the result is 3, and with
  // nothing chosen it is -1.
  for (size_t i = 0; i < N; ++i)
    if (gruppo[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

template <size_t N>
void ScegliIndice(QRadioButton* const (&gruppo)[N], int indice) {
  // Each button is chosen or cleared by its position. An index outside 0..N-1, such as -1 or 7,
  // clears the whole group.
  for (size_t i = 0; i < N; ++i) Scegli(gruppo[i], static_cast<int>(i) == indice);
}

}  // namespace

// The window flags give a fixed-size dialog with a title and a close box only. The two picker
// members start as wrappers of the shared file and folder pickers, which callers may replace.
dlgExportASCII::dlgExportASCII(QWidget* proprietario, std::function<std::vector<RigaLista>()> righe, Orologio oggi)
    : QDialog(proprietario, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                                Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      SceltaFile([](QWidget* w, const std::string& nome) {
        // With these arguments the picker opens a save dialog on every file, starting at the name
        // already in TOutput, as the pickers' test shows.
        return ScegliFile(w, "All Files (*.*)|*.*", "", 2, "Selezione del file da salvare...", nome, "", 0);
      }),
      SceltaCartella([](QWidget* w, const std::string& titolo, const std::string& iniziale) {
        return ScegliCartella(w, titolo, iniziale);
      }),
      righe_(std::move(righe)),
      oggi_(oggi),
      motore_(*this, std::move(oggi)) {
  setObjectName("dlgExportASCII");
  setWindowTitle("Esporta Dati");
  setModal(true);
  // Every control must exist before anything reads options, because the defaults and the enabling
  // rules go through all of them.
  CreaControlli();
}

void dlgExportASCII::CreaControlli() {
  // Sizes and places are in twips. 7935 by 8595 gives a window of 529 by 573 pixels at 15 twips to
  // a pixel.
  setFont(CarattereModulo(font()));
  setFixedSize(Twip(7935), Twip(8595));
  move(Twip(3885), Twip(1440));

  // Each helper gives its widget a parent, so Qt deletes every control with the dialog. The object
  // names set here are the keys the tests and the layout look up.
  auto cornice = [&](QWidget* genitore, const char* titolo, int x, int y, int l, int a) {
    auto* g = new QGroupBox(titolo, genitore);
    Posiziona(g, x, y, l, a);
    return g;
  };
  auto spunta = [&](QWidget* g, const char* nome, const char* testo, int x, int y, int l) {
    auto* c = new QCheckBox(testo, g);
    c->setObjectName(nome);
    Posiziona(c, x, y, l, 255);
    return c;
  };
  auto opzione = [&](QWidget* g, const char* nome, const char* testo, int x, int y, int l) {
    auto* o = new QRadioButton(testo, g);
    o->setObjectName(nome);
    Posiziona(o, x, y, l, 255);
    return o;
  };
  auto casella = [&](QWidget* g, const char* nome, int x, int y, int l, const char* testo = "") {
    auto* t = new QLineEdit(testo, g);
    t->setObjectName(nome);
    Posiziona(t, x, y, l, 285);
    return t;
  };
  auto etichetta = [&](QWidget* g, const char* nome, const char* testo, int x, int y, int l) {
    auto* e = new QLabel(testo, g);
    e->setObjectName(nome);
    Posiziona(e, x, y, l, 255);
    return e;
  };
  auto cartella = [&](QWidget* g, const char* nome, int x, int y) {
    auto* b = new QToolButton(g);
    b->setObjectName(nome);
    b->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    b->setToolTip("Select file...");
    b->setCursor(Qt::PointingHandCursor);
    Posiziona(b, x, y, 315, 315);
    return b;
  };

  QGroupBox* campi = cornice(this, "Campi da esportare", 180, 240, 2955, 4095);
  CSimbolo = spunta(campi, "CSimbolo", "Simbolo", 240, 540, 2595);
  CData = spunta(campi, "CData", "Data", 240, 900, 2595);
  COpen = spunta(campi, "COpen", "Open", 240, 1260, 2595);
  CHigh = spunta(campi, "CHigh", "High", 240, 1620, 2595);
  CLow = spunta(campi, "CLow", "Low", 240, 1980, 2595);
  CClose = spunta(campi, "CClose", "Close", 240, 2340, 2595);
  CVolume = spunta(campi, "CVolume", "Volume", 240, 2700, 2595);
  COi = spunta(campi, "COi", "Open interest (Futures)", 240, 3060, 2595);
  CDescrizione = spunta(campi, "CDescrizione", "Descrizione", 240, 3420, 2595);

  QGroupBox* uscita = cornice(this, "Output file(s)", 3240, 240, 4635, 2955);
  OSingolo = opzione(uscita, "OSingolo", "File singolo", 300, 360, 2400);
  LOutput = etichetta(uscita, "LOutput", "Nome file output", 120, 780, 1500);
  TOutput = casella(uscita, "TOutput", 1680, 780, 2520);
  PBSelectFile = cartella(uscita, "PBSelectFile", 4260, 720);
  OMulti = opzione(uscita, "OMulti", "Un file per ogni simbolo (selezionare nome file)", 300, 1320, 4260);
  LCOutput = etichetta(uscita, "LCOutput", "Cartella output", 120, 1620, 1500);
  TCOutput = casella(uscita, "TCOutput", 1680, 1620, 2520);
  PBSelectDir = cartella(uscita, "PBSelectDir", 4260, 1560);
  // A parent of their own makes OTicker and ODescri a separate exclusive group. Otherwise they
  // would share exclusivity with OSingolo and OMulti, their siblings in uscita.
  auto* nomi = new QWidget(uscita);  // the borderless frame of the two naming options
  Posiziona(nomi, 720, 1800, 1560, 780);
  OTicker = opzione(nomi, "OTicker", "Ticker", 120, 180, 1380);
  ODescri = opzione(nomi, "ODescri", "Descrizione", 120, 480, 1380);
  LEstensione = etichetta(uscita, "LEstensione", "Estensione", 2400, 2160, 975);
  LEstensione->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TEstensione = casella(uscita, "TEstensione", 3420, 2160, 1035, ".csv");
  CAppendimento = spunta(uscita, "CAppendimento", "Appendi i dati in coda ai files", 840, 2580, 3615);

  QGroupBox* formati = cornice(this, "Formati", 3240, 3360, 4335, 1935);
  CFQualificatore = spunta(formati, "CFQualificatore", "Inserisci qualificatore di testo", 180, 420, 2700);
  TFQualificatore = casella(formati, "TFQualificatore", 2940, 420, 495, "\"");
  TFQualificatore->setAlignment(Qt::AlignHCenter);
  CFIntestazioni = spunta(formati, "CFIntestazioni", "Inserisci intestazioni nella prima riga", 180, 720, 4000);
  CFTaglia = spunta(formati, "CFTaglia", "Taglia primi 3 caratteri del simbolo", 180, 1020, 4000);
  Label1 = etichetta(formati, "Label1", "Formato data", 120, 1440, 1335);
  CFData = new QComboBox(formati);
  CFData->setObjectName("CFData");
  Posiziona(CFData, 1500, 1380, 2655, 315);
  // The position of each entry is the number Opzioni stores in CFData. Reordering the list would
  // change what saved settings mean.
  for (const char* voce : {"gg/mm/aaaa (31/01/2004)", "gg-mm-aaaa (31-01-2004)", "mm/gg/aaaa (01/31/2004)",
                           "mm-gg-aaaa (01-31/2004)", "aaaa/mm/gg (2004/01/31)", "aaaa-mm-gg (2004-01-31)",
                           "aaaammgg (20040131)", "aammgg"})
    CFData->addItem(voce);

  QGroupBox* separatori = cornice(this, "Separatore campi", 180, 4440, 2955, 1875);
  // The index of each button is the OCampi value: 0 comma, 1 semicolon, 2 tab, 3 "Altro", whose
  // text comes from TCampiAltro.
  const char* testiCampi[4] = {", virgola", "; punto e virgola", "  tab", "Altro"};
  const int altiCampi[4] = {360, 660, 960, 1320};
  // The "Altro" button is narrower so that TCampiAltro, at x 1380, fits beside it.
  for (int i = 0; i < 4; ++i)
    OCampi[i] = opzione(separatori, ("OCampi" + std::to_string(i)).c_str(), testiCampi[i], 240, altiCampi[i],
                        i == 3 ? 1080 : 2595);
  TCampiAltro = casella(separatori, "TCampiAltro", 1380, 1320, 600);

  QGroupBox* decimali = cornice(this, "Separatore cifre decimali", 3240, 5460, 4335, 855);
  ODecimali[0] = opzione(decimali, "ODecimali0", ". Punto", 660, 360, 1500);
  ODecimali[1] = opzione(decimali, "ODecimali1", ", Virgola", 2520, 360, 1500);

  QGroupBox* cosa = cornice(this, "Cosa esportare", 1560, 6420, 4815, 1635);
  OCosaEx[0] = opzione(cosa, "OCosaEx0", "Periodo da ", 180, 360, 1400);
  TPDa = casella(cosa, "TPDa", 1620, 300, 1395);
  Label3 = etichetta(cosa, "Label3", "a", 3120, 360, 195);
  TPA = casella(cosa, "TPA", 3360, 300, 1395);
  for (QLineEdit* t : {TPDa, TPA}) t->setAlignment(Qt::AlignHCenter);
  OCosaEx[1] = opzione(cosa, "OCosaEx1", "Ultime", 180, 780, 1000);
  TPBarre = casella(cosa, "TPBarre", 1200, 720, 435, "1");
  Label2 = etichetta(cosa, "Label2", "barre", 1680, 780, 900);
  OCosaEx[2] = opzione(cosa, "OCosaEx2", "Tutto lo storico disponibile", 180, 1200, 3000);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  Posiziona(OKButton, 60, 8100, 1215, 375);
  OKButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  Posiziona(CancelButton, 6660, 8100, 1215, 375);
  LStatus = etichetta(this, "LStatus", "", 1560, 8220, 4815);

  // The layout's first state: the defaults of the options with their rules.
  ExportOptions predefinite;
  // The defaults are shown before any signal is connected. ImpostaOpzioni ends with the enabling
  // rules, so the first layout already has its enabled states.
  ImpostaOpzioni(predefinite);

  // clicked fires only on a user click or click(), never on setChecked, so ImpostaOpzioni can set
  // every button without running these handlers.
  for (int i = 0; i < 4; ++i) connect(OCampi[i], &QRadioButton::clicked, this, [this, i] { OCampi_Click(i); });
  for (int i = 0; i < 3; ++i) connect(OCosaEx[i], &QRadioButton::clicked, this, [this, i] { OCosaEx_Click(i); });
  connect(OSingolo, &QRadioButton::clicked, this, &dlgExportASCII::OSingolo_Click);
  connect(OMulti, &QRadioButton::clicked, this, &dlgExportASCII::OMulti_Click);
  connect(OTicker, &QRadioButton::clicked, this, &dlgExportASCII::OTicker_Click);
  connect(ODescri, &QRadioButton::clicked, this, &dlgExportASCII::ODescri_Click);
  connect(CFQualificatore, &QCheckBox::clicked, this, &dlgExportASCII::CFQualificatore_Click);
  connect(PBSelectFile, &QToolButton::clicked, this, &dlgExportASCII::PBSelectFile_Click);
  connect(PBSelectDir, &QToolButton::clicked, this, &dlgExportASCII::PBSelectDir_Click);
  connect(OKButton, &QPushButton::clicked, this, &dlgExportASCII::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &dlgExportASCII::CancelButton_Click);
  // The filter sees these two boxes lose focus, and that is where they are checked.
  TEstensione->installEventFilter(this);
  TPBarre->installEventFilter(this);
}

// Takes a snapshot of every control. ApplicaRegole, OK and the saved settings all work from this
// record rather than from the widgets.
ExportOptions dlgExportASCII::Opzioni() const {
  ExportOptions o;
  o.CSimbolo = CSimbolo->isChecked();
  o.CData = CData->isChecked();
  o.COpen = COpen->isChecked();
  o.CHigh = CHigh->isChecked();
  o.CLow = CLow->isChecked();
  o.CClose = CClose->isChecked();
  o.CVolume = CVolume->isChecked();
  o.COi = COi->isChecked();
  o.CDescrizione = CDescrizione->isChecked();
  // Scelto gives -1 when the group shows no choice. ImpostaOpzioni turns that value back into an
  // empty group.
  o.OCampi = Scelto(OCampi);
  o.TCampiAltro = Testo(TCampiAltro);
  o.OSingolo = OSingolo->isChecked();
  o.TOutput = Testo(TOutput);
  o.OMulti = OMulti->isChecked();
  o.OTicker = OTicker->isChecked();
  o.ODescri = ODescri->isChecked();
  o.TEstensione = Testo(TEstensione);
  o.TCOutput = Testo(TCOutput);
  o.CFQualificatore = CFQualificatore->isChecked();
  o.TFQualificatore = Testo(TFQualificatore);
  o.CFIntestazioni = CFIntestazioni->isChecked();
  o.CFData = CFData->currentIndex();
  o.ODecimali = Scelto(ODecimali);
  o.OCosaEx = Scelto(OCosaEx);
  o.TPBarre = Testo(TPBarre);
  o.CAppendimento = CAppendimento->isChecked();
  o.CFTaglia = CFTaglia->isChecked();
  o.TPDa = Testo(TPDa);
  o.TPA = Testo(TPA);
  // These two flags mirror the last ApplicaRegole, so a snapshot taken between a change and the
  // next rules pass reports the old enabled states.
  o.DecimaliAbilitati = ODecimali[0]->isEnabled();
  o.AppendimentoAbilitato = CAppendimento->isEnabled();
  return o;
}

void dlgExportASCII::ImpostaOpzioni(const ExportOptions& o) {
  CSimbolo->setChecked(o.CSimbolo);
  CData->setChecked(o.CData);
  COpen->setChecked(o.COpen);
  CHigh->setChecked(o.CHigh);
  CLow->setChecked(o.CLow);
  CClose->setChecked(o.CClose);
  CVolume->setChecked(o.CVolume);
  COi->setChecked(o.COi);
  CDescrizione->setChecked(o.CDescrizione);
  // An OCampi value read from the settings outside 0..3 leaves every separator unchosen.
  ScegliIndice(OCampi, o.OCampi);
  ImpostaTesto(TCampiAltro, o.TCampiAltro);
  // Both output options can be false here, so the dialog can show neither of them chosen.
  Scegli(OSingolo, o.OSingolo);
  ImpostaTesto(TOutput, o.TOutput);
  Scegli(OMulti, o.OMulti);
  Scegli(OTicker, o.OTicker);
  Scegli(ODescri, o.ODescri);
  ImpostaTesto(TEstensione, o.TEstensione);
  ImpostaTesto(TCOutput, o.TCOutput);
  CFQualificatore->setChecked(o.CFQualificatore);
  ImpostaTesto(TFQualificatore, o.TFQualificatore);
  CFIntestazioni->setChecked(o.CFIntestazioni);
  // An index outside the list, such as -1 or 8, gives -1, which shows an empty combo instead of a
  // wrong format.
  CFData->setCurrentIndex(o.CFData >= 0 && o.CFData < CFData->count() ? o.CFData : -1);
  ScegliIndice(ODecimali, o.ODecimali);
  ScegliIndice(OCosaEx, o.OCosaEx);
  ImpostaTesto(TPBarre, o.TPBarre);
  CAppendimento->setChecked(o.CAppendimento);
  CFTaglia->setChecked(o.CFTaglia);
  ImpostaTesto(TPDa, o.TPDa);
  ImpostaTesto(TPA, o.TPA);
  // The rules run last, after every value is in place, because they read the controls back through
  // Opzioni.
  ApplicaRegole();
}

void dlgExportASCII::ApplicaRegole() {
  // The rules are computed from a single snapshot, then each flag goes to its control. Neither
  // control nor snapshot changes in between.
  const ControlliAbilitati a = RegoleAbilitazione(Opzioni());
  TCampiAltro->setEnabled(a.TCampiAltro);
  // Both decimal buttons follow one flag. Disabling them keeps their choice, which comes back when
  // they are enabled again.
  for (QRadioButton* d : ODecimali) d->setEnabled(a.ODecimali);
  TPDa->setEnabled(a.TPDa);
  TPA->setEnabled(a.TPA);
  TPBarre->setEnabled(a.TPBarre);
  LOutput->setEnabled(a.LOutput);
  TOutput->setEnabled(a.TOutput);
  PBSelectFile->setEnabled(a.PBSelectFile);
  LCOutput->setEnabled(a.LCOutput);
  TCOutput->setEnabled(a.TCOutput);
  PBSelectDir->setEnabled(a.PBSelectDir);
  LEstensione->setEnabled(a.LEstensione);
  TEstensione->setEnabled(a.TEstensione);
  OTicker->setEnabled(a.OTicker);
  ODescri->setEnabled(a.ODescri);
  TFQualificatore->setEnabled(a.TFQualificatore);
  CAppendimento->setEnabled(a.CAppendimento);
}

// ---- events ----

void dlgExportASCII::OCampi_Click(int) { ApplicaRegole(); }
void dlgExportASCII::OCosaEx_Click(int) { ApplicaRegole(); }
// OMulti is cleared and the rules run again, which brings back the single-file controls and turns
// off the per-symbol ones.
void dlgExportASCII::OSingolo_Click() {
  Scegli(OMulti, false);
  ApplicaRegole();
}
// OMulti is chosen explicitly before OSingolo is cleared, so the group is never left empty between
// the two steps.
void dlgExportASCII::OMulti_Click() {
  Scegli(OMulti, true);
  Scegli(OSingolo, false);
  ApplicaRegole();
}
// The naming choice changes no enabled state, so the rules are not run again.
void dlgExportASCII::OTicker_Click() { Scegli(ODescri, false); }
void dlgExportASCII::ODescri_Click() { Scegli(OTicker, false); }
void dlgExportASCII::CFQualificatore_Click() { ApplicaRegole(); }
// The rules read the bar count as text. A change typed here takes effect only when the box is left
// or OK is pressed: "2" disables the append box, while "1.0" enables it again.
void dlgExportASCII::TPBarre_Validate() { ApplicaRegole(); }

void dlgExportASCII::TEstensione_Validate() {
  const std::string e = Testo(TEstensione);
  // A missing leading point is added: "txt" becomes ".txt", "" becomes "." and ".csv" stays as it
  // is.
  if (e.empty() || e.front() != '.') ImpostaTesto(TEstensione, "." + e);
}

void dlgExportASCII::PBSelectFile_Click() {
  std::error_code ec;
  // The working directory is read before the picker opens and put back afterwards, whatever the
  // picker did to it. It is only put back when that first read succeeded.
  const auto corrente = std::filesystem::current_path(ec);
  const std::string scelto = SceltaFile(this, Testo(TOutput));
  // An empty answer means the picker was cancelled, and the old name stays.
  if (!scelto.empty()) ImpostaTesto(TOutput, scelto);
  if (!ec) std::filesystem::current_path(corrente, ec);
}

void dlgExportASCII::PBSelectDir_Click() {
  const std::string corrente = Testo(TCOutput);
  // With no output folder set yet, the picker opens at the program folder.
  const std::string scelta =
      SceltaCartella(this, "Selezionare una cartella valida", corrente.empty() ? CartellaProgramma() : corrente);
  if (!scelta.empty()) ImpostaTesto(TCOutput, scelta);
}

// This runs once per dialog. It is reached from showEvent and is also called directly, and
// attivato_ keeps a second call from resetting what the user changed.
void dlgExportASCII::Form_Activate() {
  if (attivato_) return;
  attivato_ = true;
  const year_month_day oggi = oggi_();
  ImpostaTesto(TPA, TestoData(oggi));
  // The date arithmetic is done on days, so month and year ends carry over: 12 January 2015 gives
  // 02/01/2015, and 5 March 2015 gives 23/02/2015.
  ImpostaTesto(TPDa, TestoData(year_month_day{sys_days(oggi) - days{10}}));
  ExportOptions o = Opzioni();
  // The record starts from the controls, with defaults and today's period. The settings replace
  // what they hold, and then the whole record is shown again with its rules.
  LeggiImpostazioni(o);
  ImpostaOpzioni(o);
  // In an unattended run no user is there, so the opening itself presses OK. OK then accepts and
  // closes the dialog.
  if (::Stato().ModalitaAutomatica) OKButton_Click();
}

void dlgExportASCII::OKButton_Click() {
  // This stops a second export from starting while one is running. Status callbacks that run
  // inside the export can reach this handler.
  if (motore_.InCorso()) return;
  // The check of the box being left runs before the export, as when the focus moves to OK.
  QWidget* fuoco = focusWidget();
  // OK is the default button, so Enter starts it while the focus is still in a box. Running the
  // check here keeps the text from going unchecked.
  if (fuoco == TEstensione) TEstensione_Validate();
  if (fuoco == TPBarre) TPBarre_Validate();
  // Both buttons stay disabled for the whole run, which yields to the event loop. The status texts
  // therefore always see "--".
  OKButton->setEnabled(false);
  CancelButton->setEnabled(false);
  // The rows are fetched now, so the export takes the list as it is at this press.
  esito_ = motore_.Esporta(Opzioni(), righe_(), ::Stato().ModalitaAutomatica);
  OKButton->setEnabled(true);
  CancelButton->setEnabled(true);
  // The options are read again and saved whatever the outcome, even when the export's checks
  // refused the run.
  ScriviImpostazioni(Opzioni());
  // In an interactive run the dialog stays open for another export.
  if (::Stato().ModalitaAutomatica) accept();
}

void dlgExportASCII::CancelButton_Click() { reject(); }

// Cancel, Esc and the close box's default all end up here, so a single guard covers the three
// while a run is in progress.
void dlgExportASCII::reject() {
  if (motore_.InCorso()) return;
  QDialog::reject();
}

// The close event is ignored during a run, so the window stays open and the export never goes on
// in a closed dialog.
void dlgExportASCII::closeEvent(QCloseEvent* e) {
  if (motore_.InCorso()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void dlgExportASCII::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The zero-delay timer defers the first setup until the show has finished and the event loop
  // runs. Under exec() this is what lets an unattended run press OK and accept.
  if (!attivato_) QTimer::singleShot(0, this, &dlgExportASCII::Form_Activate);
}

bool dlgExportASCII::eventFilter(QObject* oggetto, QEvent* e) {
  if (e->type() == QEvent::FocusOut) {
    // Only the focus going to another control of this window counts as leaving the box.
    const auto motivo = static_cast<QFocusEvent*>(e)->reason();
    // Focus lost to another window or to a popup leaves the text as typed. Only a move to another
    // control of this dialog checks the box.
    if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
      if (oggetto == TEstensione) TEstensione_Validate();
      if (oggetto == TPBarre) TPBarre_Validate();
    }
  }
  // The event is never consumed, so the box still gets its own focus-out handling.
  return QDialog::eventFilter(oggetto, e);
}

// ---- what the export shows ----

void dlgExportASCII::Errore(const std::string& testo) { MostraBoxErrore(testo); }

// End notices appear as a plain message box without an icon.
void dlgExportASCII::Messaggio(const std::string& titolo, const std::string& testo) {
  Domande().Messaggio(titolo, testo, IconaMessaggio::Nessuna);
}

// Receives the engine's progress text, one description per row such as "ENI SPA". An empty text
// clears the line, which the test finds empty after the run.
void dlgExportASCII::Stato(const std::string& testo) {
  // Painted at the run's next yield, which comes at least every few hundredths of a second: a
  // paint per row would cost more than the rows of a small security.
  ImpostaTesto(LStatus, testo);
}

}  // namespace Quelex
