// Times the update run of the main window shown on the screen against the same run with the
// window hidden, as an automatic run ("Programma -agg") makes it, and prints the ratio beside its
// target (at most 1.2).
//
// The update file is the first one of a new subscriber: the folder family AZIONI and N new
// securities (default 600) with one bar each. Every security adds three lines to the docked
// maintenance list, one status text and one step of the progress bar, and the run yields to the
// message loop as it goes, so the shown side pays for all that the window does while a run goes on.
// Both sides run the real update run (Form1::E_PBAggiorna_Click) on a fresh program folder and an
// empty work folder, in the same process, taking turns to go first, the disk flushed before each
// clock starts. The shown run's clock stops when it asks for its end notice (which is not shown:
// it waits for the person); the hidden run asks for none and its clock stops when it returns. Printed: each run with the lines
// of its docked maintenance list and the highest value its progress bar showed, the medians and
// the best runs, and their ratios; the ratio of the medians is the one held against the target.
//
//   bench_finestra [--titoli N] [--giri N] [--cartella DIR]
//
// The window is on the display of DISPLAY when one is set (run it under Xvfb with a window
// manager to have the frames of a real screen), else on Qt's offscreen platform. The folder
// (default "bench-finestra" in the current folder) is created and removed again.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/EOD_Master.h"
#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/Stato.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "ui/Form1.h"

namespace fs = std::filesystem;

namespace {

using Orologio = std::chrono::steady_clock;

// Every question answered No, every box only counted: nothing waits for a person.
class SenzaPersona : public IDomande {
 public:
  bool Chiedi(TipoDomanda, const std::string&, const std::string&) override { return false; }
  void Messaggio(const std::string&, const std::string&, IconaMessaggio) override {}
  std::optional<std::string> ChiediTesto(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

std::vector<std::string> RigheDelFile(int titoli) {
  const std::string data = DataDiProva(1);
  std::vector<std::string> righe = {"*/CREAT/*,AZIONI"};
  for (int n = 1; n <= titoli; ++n)
    righe.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + data + ",AZIONI");
  for (int n = 1; n <= titoli; ++n)
    righe.push_back("T" + std::to_string(n) + ",x," + data + ",1,2,0.5,1.75,100,0,1.75,1.75");
  return righe;
}

// The main window whose end notice only stops the clock: the notice waits for the person, which
// is no part of the run.
class FinestraMisurata : public Form1 {
 public:
  void MostraNotizia(const std::string&, const std::string&) override {
    if (fine == Orologio::time_point{}) fine = Orologio::now();
  }
  Orologio::time_point fine{};
};

struct Esito {
  double secondi = 0;
  int righeElenco = 0;    // lines of the docked maintenance list
  int progressoMassimo = 0;  // the highest value the progress bar showed
  bool applicato = false;    // the update file was applied and deleted
};

// One update run on a fresh program folder; the window shown or hidden.
Esito Corsa(const std::string& cartella, const std::vector<std::string>& righe, bool mostrata) {
  fs::remove_all(cartella);
  fs::create_directories(cartella + "/Dati");
  ImpostaCartellaProgramma(cartella);
  StatoProgramma& s = Stato();
  s = StatoProgramma{};
  s.NomeLog = "Programma.log";
  s.NomeIni = "Programma.ini";
  s.ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
  s.TCartella = cartella + "/Dati";
  s.CartellaIntra = cartella + "/Dati/Intra";
  s.CartellaIntraTXT = cartella + "/Dati/IntraTXT";
  s.ProgrammaAggiornato = true;
  ScriviFileAggiornamento(cartella + "/20150101A.STT", righe);
  SvuotaDatabase();

  Esito esito;
  {
    auto form = std::make_unique<FinestraMisurata>();
    form->ImpostaTerminazione([](int) {});
    if (mostrata) {
      s.Interattivo = true;
      form->show();
      // The window settles (framed, laid out, painted) before the clock starts.
      for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      s.Interattivo = false;
      s.ModalitaAutomatica = true;
    }
    // The progress bar is sampled while the run goes on.
    QTimer sonda;
    sonda.setInterval(20);
    QObject::connect(&sonda, &QTimer::timeout,
                     [&] { esito.progressoMassimo = std::max(esito.progressoMassimo, form->ProgressBar1->value()); });
    sonda.start();
    // The writes of the run before (and of this folder's making) reach the disk first, so neither
    // side pays for the other's.
    ::sync();
    const auto inizio = Orologio::now();
    form->E_PBAggiorna_Click();
    const Orologio::time_point fine = form->fine == Orologio::time_point{} ? Orologio::now() : form->fine;
    sonda.stop();
    esito.secondi = std::chrono::duration<double>(fine - inizio).count();
    if (form->Manutenzioni()) esito.righeElenco = form->Manutenzioni()->List1->count();
    esito.applicato = !fs::exists(cartella + "/20150101A.STT");
  }
  QApplication::processEvents();
  SvuotaDatabase();
  return esito;
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int titoli = 600, giri = 5;
  std::string radice = "bench-finestra";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--titoli" && i + 1 < argc) titoli = std::atoi(argv[++i]);
    else if (a == "--giri" && i + 1 < argc) giri = std::atoi(argv[++i]);
    else if (a == "--cartella" && i + 1 < argc) radice = argv[++i];
    else {
      std::fprintf(stderr, "uso: bench_finestra [--titoli N] [--giri N] [--cartella DIR]\n");
      return 2;
    }
  }
  if (titoli < 1 || giri < 1) return 2;
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  ImpostaNomeEseguibile("Programma");
  SenzaPersona domande;
  ImpostaDomande(&domande);
  radice = fs::absolute(radice).string();
  const std::vector<std::string> righe = RigheDelFile(titoli);

  std::printf("update run of one file creating %d securities, %d rounds, platform %s\n", titoli, giri,
              QGuiApplication::platformName().toUtf8().constData());
  std::vector<double> finestra, nascosta;
  bool corretto = true;
  for (int g = 0; g < giri; ++g) {
    for (int k = 0; k < 2; ++k) {
      const bool mostrata = (g + k) % 2 == 0;
      const std::string cartella = radice + (mostrata ? "/finestra" : "/agg") + std::to_string(g + 1);
      const Esito e = Corsa(cartella, righe, mostrata);
      fs::remove_all(cartella);
      (mostrata ? finestra : nascosta).push_back(e.secondi);
      std::printf("  round %d %-8s %8.3f s  list lines %5d  progress seen up to %3d%%%s\n", g + 1,
                  mostrata ? "window" : "-agg", e.secondi, e.righeElenco, e.progressoMassimo,
                  e.applicato ? "" : "  FILE NOT APPLIED");
      if (!e.applicato) corretto = false;
    }
  }
  fs::remove_all(radice);
  const double mf = Mediana(finestra), mn = Mediana(nascosta);
  const double bf = *std::min_element(finestra.begin(), finestra.end());
  const double bn = *std::min_element(nascosta.begin(), nascosta.end());
  std::printf("window  median %.3f s (best %.3f s)\n", mf, bf);
  std::printf("-agg    median %.3f s (best %.3f s)\n", mn, bn);
  std::printf("ratio window / -agg: %.2f of the medians (target at most 1.20), %.2f of the best\n", mf / mn, bf / bn);
  return corretto ? 0 : 1;
}
