// Updater: replaces Programma by its new version and starts it again.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Domande.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/ProvaVersione.h"
#include "services/RigaComando.h"
#include "services/mLog.h"
#include "updater/Form1.h"

namespace {

// What the updater does and its options: the answer to --help, and what follows an unknown one.
std::string TestoUso() {
  return "Uso: Updater\n"
         "  (nessuna opzione)  installa la nuova versione del programma indicata in Updater.ini\n"
         "                     (la scrive Programma quando il servizio ne annuncia una e poi avvia\n"
         "                     Updater): la scarica, la prova e la tiene solo se conclude un ciclo di\n"
         "                     download e aggiornamento, altrimenti rimette la versione precedente\n"
         "  --help, -h, -?     questo aiuto\n"
         "Il log: " + CartellaProgramma() + "/Updater.log\n";
}

}  // namespace

int main(int argc, char** argv) {
  // No option but the help: a mistyped one is refused before anything changes.
  const std::vector<std::string> argomenti(argv + 1, argv + argc);
  if (ChiedeAiuto(argomenti)) {
    std::fputs(TestoUso().c_str(), stdout);
    return 0;
  }
  if (!argomenti.empty()) {
    for (const std::string& a : argomenti) {
      ScriviLogUpdater("Argomento sconosciuto: " + a);
      std::fprintf(stderr, "Argomento sconosciuto: %s\n", a.c_str());
    }
    std::fputs(TestoUso().c_str(), stderr);
    return 1;
  }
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
