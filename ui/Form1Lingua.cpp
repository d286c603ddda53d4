// The captions of the main window in the user's language (1 Italian, 2 English, 3 Spanish,
// 4 French), taken from the numbered language table; the chosen language is marked in the
// language menu and the pending-file list is rebuilt so that its counter speaks the same language.
//
// The tooltip of the About box's log-upload button is not set here: the About box gives it its
// own fixed text when it is built.
#include <QMenu>

#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "ui/Form1.h"
#include "update/EOD_Elab.h"

void Form1::ImpostaLingua() {
  const int32_t lingua = Stato().LinguaCorrente;
  Spunta("ML_Italiano", lingua == 1);
  Spunta("ML_Inglese", lingua == 2);
  Spunta("ML_Spagnolo", lingua == 3);
  Spunta("ML_Francese", lingua == 4);
  auto testo = [](int32_t numero) { return QString::fromStdString(TestoLingua(numero)); };
  Voce("M_VISUALIZZA_DATI")->setText(testo(88));
  ucVisualizzaDati->setCaption(Voce("M_VISUALIZZA_DATI")->text());
  Voce("M_RICERCA_STRUMENTI")->setText(testo(89));
  ucRicercaStrumenti->setCaption(Voce("M_RICERCA_STRUMENTI")->text());
  Menu("M_ALTRI_SERVIZI")->setTitle(testo(87));
  Menu("MGeneral")->setTitle(testo(86));
  Voce("M_WORK_DIR")->setText(testo(9));
  E_Elenco->setText(testo(8));
  E_UltimoAggiornamento->setText(testo(85));
  ucAggiornamentoManuale->setCaption(testo(7));
  ucDownloadDati->setCaption(testo(6));
  Menu("MLingua")->setTitle(testo(63));
  Voce("MI_CAscii")->setText(testo(75));
  Voce("MI_Split")->setText(testo(76));
  Voce("MI_Inserisci")->setText(testo(77));
  Voce("ME_Manutenzioni")->setText(testo(80));
  Voce("MG_ADR")->setText(testo(81));
  Voce("MDownloadSACQ")->setText(testo(27));
  CaricaListFile();
}
