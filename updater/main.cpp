// Updater: replaces Programma by its new version and starts it again.
#include <QApplication>

#include "platform/Domande.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/mLog.h"
#include "updater/Form1.h"

int main(int argc, char** argv) {
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  // The window decides the exit status when it closes.
  app.setQuitOnLastWindowClosed(false);
  InstallaEventiQt();
  const bool schermo = SchermoDisponibile();
  DomandeQt domandeQt;
  DomandeSenzaSchermo domandeMute([](const std::string& riga) { ScriviLog(riga); });
  ImpostaDomande(schermo ? static_cast<IDomande*>(&domandeQt) : &domandeMute);
  AvvioDiSistema avvio;
  OrologioDiSistema orologio;
  Form1 form(avvio, orologio, schermo);
  form.Form_Load();
  form.show();
  return app.exec();
}
