// Opens a chart window on one security of a MetaStock folder, as the instrument tree and the
// market watch open one ("ProvaGrafico <folder> <symbol>"), and ends when the chart is closed.
// The log goes to a temporary program folder. Used to try the chart by hand.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <filesystem>

#include "platform/Percorsi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/Stato.h"
#include "ui/frmGrafico.h"

static void CaricaRisorse() { Q_INIT_RESOURCE(risorse); }

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: ProvaGrafico <cartella> <simbolo>\n");
    return 2;
  }
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  CaricaRisorse();
  QApplication::setWindowIcon(QIcon(":/risorse/icona.png"));
  const std::string cartella = std::filesystem::temp_directory_path() / "prova-grafico";
  std::filesystem::create_directories(cartella);
  ImpostaCartellaProgramma(cartella);
  ImpostaNomeEseguibile("ProvaGrafico");
  Stato().NomeLog = "ProvaGrafico.log";
  frmGrafico* grafico = ApriGrafico(argv[1], argv[2]);
  if (!grafico) {
    std::fprintf(stderr, "ProvaGrafico: %s not read in %s\n", argv[2], argv[1]);
    return 1;
  }
  QObject::connect(grafico, &QObject::destroyed, &app, &QCoreApplication::quit);
  return app.exec();
}
