// Saves a picture of the main window as start-up lays it out ("FotografaFinestra <file.png>"),
// in a temporary program folder, with the window's own pictures. Used to check the layout by eye.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "platform/Percorsi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/Stato.h"
#include "ui/Form1.h"
#include "ui/Impostazioni.h"

int main(int argc, char** argv) {
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  std::string cartella = std::filesystem::temp_directory_path() / "foto-programma";
  std::filesystem::create_directories(cartella);
  ImpostaCartellaProgramma(cartella);
  ImpostaNomeEseguibile("Programma");
  Stato().NomeLog = "Programma.log";
  Stato().NomeIni = "Programma.ini";
  // The captions of the other services, as an installation names them.
  Stato().Installazione = {{"NomeServizio1", "Analisi tecnica"}, {"UrlServizio1", "http://127.0.0.1/1"},
                           {"NomeServizio2", "Notizie dai mercati"}, {"UrlServizio2", "http://127.0.0.1/2"},
                           {"UrlSitoFornitore", "http://127.0.0.1/"}};
  Form1 form;
  form.ImpostaTerminazione([](int) {});
  form.ImpostaServiziFornitore();
  LeggiINI(form);
  form.show();
  form.Form_Activate();
  form.AggiungiElencoFile("20240105M\tEOD");
  form.AggiungiElencoFile("20240105I\tID");
  form.ImpostaEtichettaFile("2 file da importare.");
  form.ImpostaProgresso(40);
  QTimer::singleShot(500, [&] {
    QPixmap foto = form.grab();
    bool ok = foto.save(argc > 1 ? argv[1] : "finestra.png");
    std::printf("%dx%d %s\n", foto.width(), foto.height(), ok ? "saved" : "not saved");
    QCoreApplication::exit(0);
  });
  return app.exec();
}
