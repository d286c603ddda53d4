// Quelex: the export tool. Without a display only the unattended run ("-agg") can work: its
// boxes are then written to the log instead of waiting, and any other start ends at once with a
// log line, since nobody could use or close its window. The unattended run writes the messages
// of the window system to the log too, so that standard error stays empty when it succeeds; its
// exit status (0 every row exported, 1 otherwise) says how it ended.
#include <QApplication>
#include <QTimer>

#include "Quelex/Avvio.h"
#include "Quelex/Messaggi.h"
#include "Quelex/finestre/Form1.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/Stato.h"
#include "services/mLog.h"

int main(int argc, char** argv) {
  Stato().NomeLog = Quelex::NomeLogQuelex;
  const std::string argomenti = Quelex::TestoArgomenti(std::vector<std::string>(argv + 1, argv + argc));
  if (Quelex::ParametroAgg(argomenti))
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& testo) {
      ScriviLog("Qt: " + testo.toStdString());
    });
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  ImpostaBip([] { QApplication::beep(); });
  const bool schermo = SchermoDisponibile();
  DomandeQt domandeQt;
  DomandeSenzaSchermo domandeMute([](const std::string& riga) { ScriviLog(riga); });
  ImpostaDomande(schermo ? static_cast<IDomande*>(&domandeQt) : &domandeMute);

  if (!schermo && !Quelex::ParametroAgg(argomenti)) {
    ScriviLog("Quelex: nessuno schermo disponibile, solo l'esportazione automatica (-agg) è possibile");
    return 1;
  }
  Quelex::Form1 form;
  QTimer::singleShot(0, &form, [&form, &argomenti] {
    form.Form_Load(argomenti);
    // The unattended run ends as soon as its export returns, without the closing steps.
    if (Stato().ModalitaAutomatica) QCoreApplication::exit(form.EsitoAutomatico());
  });
  return app.exec();
}
