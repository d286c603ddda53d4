// The export tool's start-up timed on a database written to disk, each figure beside its target:
//
// - the load of the work folder by the window (folder walk, MASTER files, symbol index, tree
//   nodes and the tree view's items), offscreen, beside reading and decoding every MASTER once
//   (target: 2 times);
// - a drop of the folder that holds every security on the empty list (target: 1 s);
// - the real executable's unattended run ("Quelex -agg", no display) exporting one security:
//   its wall time, and its peak memory (target: 150 MB).
//
// The database: 40 folders of 255 daily securities below one folder "Borse" of the work folder;
// the data files are hard links to one file of a few bars, so the fixture takes little space.
// The two sides of the load are timed in turns on files already in the page cache; the best run
// of each and the medians are printed.
//
//   bench_quelex [--cartella <folder>] [--giri <n>] [--quelex <executable>]
//   bench_quelex --help
// The folder (default "bench-quelex" in the current folder) is created and removed again.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMimeData>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Quelex/finestre/Form1.h"
#include "Quelex/finestre/Layout.h"
#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "platform/qt/InterfacciaQt.h"
#include "services/Stato.h"
#include "tools/UsoStrumento.h"

namespace fs = std::filesystem;

namespace {

constexpr int NumeroCartelle = 40, TitoliPerCartella = 255, Barre = 5;

void Scrivi(const std::string& percorso, const std::string& byte) {
  const EsitoSistema e = ScriviFileSostituendo(percorso, byte);
  if (!e) {
    std::fprintf(stderr, "impossibile scrivere %s\n", percorso.c_str());
    std::exit(2);
  }
}

void CreaDatabase(const std::string& lavoro) {
  const std::string dati = lavoro + "/dati.DAT";
  TestataDat t;
  t.UltimoRecord = Barre + 1;
  std::string d = CodificaTestataDat(t, LunghezzaBarra);
  for (int b = 0; b < Barre; ++b)
    d += CodificaRecordBarra(RecordBarra{DataMSDa(2020, 1, 2 + b), 10.5f, 11.25f, 9.75f, 10 + b * 0.125f, 1000, 0});
  fs::create_directories(lavoro);
  Scrivi(dati, d);
  for (int k = 1; k <= NumeroCartelle; ++k) {
    const std::string cartella = lavoro + "/Borse/Borsa" + std::to_string(k);
    fs::create_directories(cartella);
    TestataMaster tm;
    tm.NumeroVoci = TitoliPerCartella;
    tm.MassimoFile = TitoliPerCartella;
    std::string m = CodificaTestataMaster(tm);
    for (int j = 1; j <= TitoliPerCartella; ++j) {
      RecordMaster r;
      r.NumeroFile = static_cast<uint8_t>(j);
      r.Simbolo = TestoLargo("S" + std::to_string(k) + "_" + std::to_string(j), 14);
      r.Nome = TestoLargo("Titolo " + std::to_string(k) + " " + std::to_string(j), 16);
      r.PrimaData = DataMSDa(2020, 1, 2);
      r.UltimaData = DataMSDa(2020, 1, 2 + Barre - 1);
      m += CodificaRecordMaster(r);
      fs::create_hard_link(dati, cartella + "/F" + std::to_string(j) + ".DAT");
    }
    Scrivi(cartella + "/MASTER", m);
  }
  fs::remove(dati);
}

template <typename F>
double Millisecondi(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the executable with the arguments, without a display; its wall time in ms and its peak
// resident memory in MiB, or a negative time when it did not end with status 0.
std::pair<double, double> Esegui(const std::string& eseguibile, const char* argomento) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(eseguibile.c_str(), eseguibile.c_str(), argomento, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int stato = 0;
  struct rusage uso {};
  ::wait4(pid, &stato, 0, &uso);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const bool ok = WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
  return {ok ? ms : -1, static_cast<double>(uso.ru_maxrss) / 1024.0};
}

}  // namespace

const char* const kUso =
    "uso: bench_quelex [--cartella <cartella>] [--giri <n>] [--quelex <eseguibile>]\n"
    "  --cartella: dove creare il database, poi rimosso; nuova o vuota (predefinita: bench-quelex nella\n"
    "              cartella corrente)\n"
    "  --giri:     quante volte misurare il caricamento (predefinito: 5)\n"
    "  --quelex:   l'eseguibile Quelex da misurare (predefinito: quello costruito)\n";

int main(int argc, char** argv) {
  std::string base = "bench-quelex", quelex = QUELEX_ESEGUIBILE;
  bool data = false;
  int giri = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (ChiedeAiutoStrumento(a)) {
      std::fputs(kUso, stdout);
      return 0;
    }
    if ((a == "--cartella" || a == "--giri" || a == "--quelex") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--cartella") base = v, data = true;
      else if (a == "--quelex") quelex = v;
      else giri = std::max(1, std::atoi(v.c_str()));
    } else {
      std::fprintf(stderr, "bench_quelex: argomento non valido: %s\n%s", a.c_str(), kUso);
      return 1;
    }
  }
  base = fs::absolute(base).string();
  // A folder given is the user's: taken only new or empty. The default one is the tool's own.
  bool cera = false;
  if (data) cera = PreparaCartellaStrumento(base, "bench_quelex");
  else fs::remove_all(base);
  const std::string lavoro = base + "/db", programma = base + "/programma";
  fs::create_directories(programma);
  ImpostaCartellaProgramma(programma);
  std::printf("Scrittura del database in %s...\n", lavoro.c_str());
  std::fflush(stdout);
  CreaDatabase(lavoro);

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The load yields to the message loop as in the program, through its own pacing.
  InstallaEventiQt();

  // ---- The load ----
  std::vector<std::string> master;
  for (const auto& v : fs::recursive_directory_iterator(lavoro))
    if (v.is_regular_file() && v.path().filename() == "MASTER") master.push_back(v.path().string());
  std::sort(master.begin(), master.end());
  size_t decodificate = 0;
  auto pavimento = [&] {
    std::vector<std::vector<RecordMaster>> letti(master.size());
    for (size_t i = 0; i < master.size(); ++i) {
      auto dati = LeggiFileIntero(master[i]);
      const TestataMaster t = DecodificaTestataMaster(*dati);
      letti[i].assign(1, RecordMaster{});
      for (int e = 1; e <= t.NumeroVoci; ++e)
        letti[i].push_back(DecodificaRecordMaster(std::string_view(*dati).substr(LunghezzaMaster * e, LunghezzaMaster)));
      decodificate += letti[i].size() - 1;
    }
  };
  // Each load goes into a new window, as at start-up: what an earlier load left is put away
  // before the clock starts.
  std::unique_ptr<Quelex::Form1> finestra;
  auto nuovaFinestra = [&] {
    finestra.reset();
    SvuotaDatabase();
    finestra = std::make_unique<Quelex::Form1>();
    Quelex::ImpostaTesto(finestra->TCartella, lavoro);
    finestra->show();
    QCoreApplication::processEvents();
  };
  auto carica = [&] {
    if (!finestra->CaricaDatabase()) std::exit(3);
  };
  nuovaFinestra();
  carica();
  pavimento();
  std::vector<double> nostro, base_;
  for (int g = 0; g < giri; ++g) {
    base_.push_back(Millisecondi(pavimento));
    nuovaFinestra();
    nostro.push_back(Millisecondi(carica));
  }
  Quelex::Form1& f = *finestra;
  int elementi = 0;
  for (QTreeWidgetItemIterator it(f.TV1); *it; ++it) ++elementi;
  std::printf("Database: %d cartelle di %d titoli, %d cartelle nell'elenco, %d elementi dell'albero costruiti\n",
              NumeroCartelle, TitoliPerCartella, NumCartelle(), elementi);
  const double n = *std::min_element(nostro.begin(), nostro.end());
  const double p = *std::min_element(base_.begin(), base_.end());
  std::printf("Caricamento della cartella di lavoro nella finestra / lettura e decodifica di ogni MASTER\n"
              "  nostro %.2f ms (mediana %.2f), pavimento %.2f ms (mediana %.2f)\n"
              "  rapporto %.2f, delle mediane %.2f (obiettivo: al massimo 2)\n",
              n, Mediana(nostro), p, Mediana(base_), n / p, Mediana(nostro) / Mediana(base_));

  // ---- The drop ----
  QTreeWidgetItem* borse = f.TV1->topLevelItemCount() ? f.TV1->topLevelItem(0) : nullptr;
  if (!borse) return 4;
  std::vector<double> rilascio;
  int righe = 0;
  for (int g = 0; g < std::min(giri, 3); ++g) {
    f.ListView1->clear();
    f.TV1->setCurrentItem(borse);
    QMimeData dati;
    dati.setText(borse->text(0));
    rilascio.push_back(Millisecondi([&] { f.ListView1_OLEDragDrop(&dati); }));
    righe = f.ListView1->topLevelItemCount();
  }
  const double r = *std::min_element(rilascio.begin(), rilascio.end());
  std::printf("Rilascio della cartella %s sulla lista vuota: %d righe\n  %.1f ms, rapporto %.3f all'obiettivo di 1 s\n",
              Quelex::S(borse->text(0)).c_str(), righe, r, r / 1000.0);

  // ---- The real unattended run ----
  const std::string copia = programma + "/Quelex";
  fs::copy_file(quelex, copia, fs::copy_options::overwrite_existing);
  Scrivi(programma + "/Quelex.ini", "[GEN]\r\nDIR=" + lavoro + "\r\nLISTA=Uno\r\n[EXP]\r\nOCosaEx=2\r\nTOutput=" +
                                        base + "/uscita.csv\r\n");
  Scrivi(programma + "/Uno.lst", "Lista Ticker\r\nS1_1,Titolo 1 1,Borse\\Borsa1\r\n");
  std::vector<double> tempi, memoria;
  for (int g = 0; g < 3; ++g) {
    auto [ms, mib] = Esegui(copia, "-agg");
    if (ms < 0) {
      std::fprintf(stderr, "Quelex -agg non è finito con stato 0 (vedi %s/Quelex.log)\n", programma.c_str());
      return 5;
    }
    tempi.push_back(ms);
    memoria.push_back(mib);
  }
  const double mem = *std::max_element(memoria.begin(), memoria.end());
  std::printf("Quelex -agg senza schermo (carica %d titoli, esporta 1 titolo)\n"
              "  %.0f ms (mediana %.0f), memoria di picco %.1f MiB, rapporto %.2f all'obiettivo di 150 MB\n",
              NumeroCartelle * TitoliPerCartella, *std::min_element(tempi.begin(), tempi.end()), Mediana(tempi), mem,
              mem * 1048576.0 / 150e6);
  f.close();
  RimuoviCartellaStrumento(base, cera);
  return righe == NumeroCartelle * TitoliPerCartella ? 0 : 6;
}
