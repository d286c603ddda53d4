// The export options dialog: which fields, which separators and formats, which bars and where
// the output goes. Its options live in its controls; Opzioni reads them into the record the
// engine and the settings take, ImpostaOpzioni shows a record. Every opening loads the options
// of the last OK from [EXP] and sets the period to the ten days up to today; OK exports, then
// saves the options whatever the export did; Cancel and the close box save nothing. In an
// unattended run the opening presses OK by itself and the dialog closes after it.
//
// While an export runs (it yields to the event loop at every row), OK, Cancel, Esc and the
// close box do nothing, so no run starts over another and none goes on in a closed dialog.
//
// Places and sizes are those of the layout in twips, 15 to a pixel.
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>
#include <optional>
#include <vector>

#include "Quelex/Esporta.h"
#include "Quelex/Opzioni.h"

namespace Quelex {

class dlgExportASCII : public QDialog, public IMessaggiEsportazione {
  Q_OBJECT
 public:
  // righe gives the ticker list's rows when OK is pressed; oggi is today's date.
  dlgExportASCII(QWidget* proprietario, std::function<std::vector<RigaLista>()> righe, Orologio oggi = OggiLocale);

  // The options as the controls hold them, with the enabled states of the decimal options and
  // of the append box.
  ExportOptions Opzioni() const;
  // Shows the options (the period included) and applies the enabling rules.
  void ImpostaOpzioni(const ExportOptions& o);

  // Event handlers.
  void Form_Activate();
  void OKButton_Click();
  void CancelButton_Click();
  void OCampi_Click(int n);
  void OCosaEx_Click(int n);
  void OSingolo_Click();
  void OMulti_Click();
  void OTicker_Click();
  void ODescri_Click();
  void CFQualificatore_Click();
  void PBSelectFile_Click();
  void PBSelectDir_Click();
  void TEstensione_Validate();
  void TPBarre_Validate();

  // How the last OK's export ended; nothing before the first OK.
  std::optional<EsitoEsportazione> UltimoEsito() const { return esito_; }
  bool InCorso() const { return motore_.InCorso(); }
  // The rows of the last export whose security was not found.
  int32_t TitoliNonTrovati() const { return motore_.TitoliNonTrovati(); }
  // The rows of the last export that were not exported, for any reason.
  size_t RigheNonEsportate() const { return motore_.RigheNonEsportate(); }
  // The rows of the last export exported in part, and its end text.
  size_t RigheInParte() const { return motore_.RigheInParte(); }
  std::string TestoFine() const { return motore_.TestoFine(); }

  // The pickers the two small buttons use, opening at the current output file and output folder
  // (the program folder when none is set); tests put stand-ins in their place.
  std::function<std::string(QWidget*, const std::string& nomeIniziale)> SceltaFile;
  std::function<std::string(QWidget*, const std::string& titolo, const std::string& iniziale)> SceltaCartella;

  // IMessaggiEsportazione
  void Errore(const std::string& testo) override;
  void Messaggio(const std::string& titolo, const std::string& testo) override;
  void Stato(const std::string& testo) override;

  QCheckBox *CSimbolo, *CData, *COpen, *CHigh, *CLow, *CClose, *CVolume, *COi, *CDescrizione;
  QRadioButton *OSingolo, *OMulti, *OTicker, *ODescri;
  QLabel *LOutput, *LCOutput, *LEstensione;
  QLineEdit *TOutput, *TCOutput, *TEstensione;
  QToolButton *PBSelectFile, *PBSelectDir;
  QCheckBox* CAppendimento;
  QCheckBox *CFQualificatore, *CFIntestazioni, *CFTaglia;
  QLineEdit* TFQualificatore;
  QLabel* Label1;
  QComboBox* CFData;
  QRadioButton* OCampi[4];
  QLineEdit* TCampiAltro;
  QRadioButton* ODecimali[2];
  QRadioButton* OCosaEx[3];
  QLineEdit *TPDa, *TPA, *TPBarre;
  QLabel *Label2, *Label3;
  QPushButton *OKButton, *CancelButton;
  QLabel* LStatus;

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* oggetto, QEvent* e) override;

 private:
  void CreaControlli();
  // The enabling rules, from the options the controls hold.
  void ApplicaRegole();

  std::function<std::vector<RigaLista>()> righe_;
  Orologio oggi_;
  Esportazione motore_;
  bool attivato_ = false;
  std::optional<EsitoEsportazione> esito_;
};

}  // namespace Quelex
