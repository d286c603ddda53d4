// Quelex: the export tool. "--help", "-h" or "-?" prints the options and ends with status 0;
// any other argument than the one "-agg" is refused with status 1, the argument and the options
// on standard error, with or without a display. Without a display only the unattended run
// ("-agg") can work: its
// boxes are then written to the log instead of waiting (an error once, as its own log line),
// and any other start ends at once with a log line, since nobody could use or close its window.
// The unattended run writes the messages of the window system to the log too, so that standard
// error stays empty when it succeeds; its exit status (0 every row exported whole, 1 otherwise)
// says how it ended, and when it did not succeed a few lines on standard error say what went
// wrong and where the log is. The toolkit's own texts (the pickers' labels and buttons) are in
// the program's language.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "Quelex/Avvio.h"
#include "Quelex/Messaggi.h"
#include "Quelex/finestre/Form1.h"
#include "Quelex/finestre/Lingua.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/qt/InterfacciaQt.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/ProvaVersione.h"
#include "services/RigaComando.h"
#include "services/Stato.h"
#include "services/mLog.h"

int main(int argc, char** argv) {
  Stato().NomeLog = Quelex::NomeLogQuelex;
  const std::vector<std::string> elenco(argv + 1, argv + argc);
  // Before anything else, with or without a display: the options, or the refusal of an argument
  // that is none, since a scheduled run started without it would open a window nobody sees.
  if (ChiedeAiuto(elenco)) {
    std::fputs(Quelex::TestoUso(CartellaProgramma()).c_str(), stdout);
    return 0;
  }
  if (const std::vector<std::string> ignoti = Quelex::ArgomentiSconosciuti(elenco); !ignoti.empty()) {
    for (const std::string& a : ignoti) {
      ScriviLog("Argomento sconosciuto: " + a);
      std::fprintf(stderr, "Argomento sconosciuto: %s\n", a.c_str());
    }
    std::fputs(Quelex::TestoUso(CartellaProgramma()).c_str(), stderr);
    return 1;
  }
  // A trial of a new Programma that a killed updater or a stopped machine left open is ended first.
  if (const EsitoRipristino r = RipristinaProvaInterrotta(); !r.riga.empty()) ScriviLog(r.riga);
  const std::string argomenti = Quelex::TestoArgomenti(elenco);
  if (Quelex::ParametroAgg(argomenti))
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& testo) {
      ScriviLog("Qt: " + testo.toStdString());
    });
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  ImpostaBip([] { QApplication::beep(); });
  const bool schermo = SchermoDisponibile();
  DomandeQt domandeQt([] { return Quelex::LinguaQuelex; });
  Quelex::DomandeSenzaSchermoQuelex domandeMute([](const std::string& riga) { ScriviLog(riga); });
  ImpostaDomande(schermo ? static_cast<IDomande*>(&domandeQt) : &domandeMute);

  if (!schermo && !Quelex::ParametroAgg(argomenti)) {
    ScriviLog("Quelex: nessuno schermo disponibile, solo l'esportazione automatica (-agg) è possibile");
    return 1;
  }
  // Only a window on a display shows the toolkit's texts.
  if (schermo) Quelex::CaricaTraduzioniQt(Quelex::LinguaQuelex);
  Quelex::Form1 form;
  QTimer::singleShot(0, &form, [&form, &argomenti] {
    form.Form_Load(argomenti);
    // The unattended run ends as soon as its export returns, without the closing steps.
    if (!Stato().ModalitaAutomatica) return;
    const int esito = form.EsitoAutomatico();
    if (esito != 0)
      std::fprintf(stderr, "Quelex -agg: %s\nVedere %s per ogni riga non esportata e il suo motivo.\n",
                   form.TestoEsitoAutomatico().c_str(), PercorsoCompleto(Quelex::NomeLogQuelex).c_str());
    QCoreApplication::exit(esito);
  });
  return app.exec();
}
