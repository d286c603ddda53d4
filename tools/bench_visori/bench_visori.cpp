// The two viewers timed on a database written to disk, each beside its floor, in one run, both in
// their windows (offscreen, yielding to the event loop as the program does):
//
// - the instrument tree window's build (folder list, symbol index, nodes and the tree widget
//   filled, securities sorted) over 999 folders of 255 daily securities, beside the same scan
//   without a window; every folder also lists its 255 data files, as a real database folder does
//   (they are hard links to one small file, so the fixture takes little space);
// - the market watch's reload of 100 rows of 65,534-bar securities with random-walk prices,
//   beside reading the records its returns need alone: per data file its header, its two newest
//   bars, its oldest bar and the bars that a binary search on the records visits for the four
//   reference dates, each read and decoded from MBF. The reload must also stay under 100 ms.
//
// The two sides of each pair are timed in turns, so both meet the same load of the machine; the
// files are read once before, so both find them in the page cache. Prints the best run of each,
// the medians, and the ratios of the best runs and of the medians.
//
//   bench_visori [--cartella <folder>] [--giri <n>]
// The folder (default "bench-visori" in the current folder) is created and removed again; a folder
// given with --cartella must be new or empty, and one that holds anything is refused and kept.
#include <malloc.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "platform/qt/InterfacciaQt.h"
#include "tools/UsoStrumento.h"
#include "ui/frmAlberatore.h"
#include "ui/frmMarketWatch.h"
#include "ui/mAlbero.h"

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int Cartelle999 = 999, TitoliPerCartella = 255, RigheMW = 100, BarreMW = 65534;

void Scrivi(const std::string& percorso, const std::string& byte) {
  const EsitoSistema e = ScriviFileSostituendo(percorso, byte);
  if (!e) {
    std::fprintf(stderr, "impossibile scrivere %s\n", percorso.c_str());
    std::exit(2);
  }
}

std::string Master(int voci, const std::vector<std::string>& nomi, const std::vector<std::string>& simboli,
                   int lunghezzaRecord) {
  TestataMaster t;
  t.NumeroVoci = static_cast<int16_t>(voci);
  t.MassimoFile = static_cast<int16_t>(voci);
  std::string b = CodificaTestataMaster(t);
  for (int j = 1; j <= voci; ++j) {
    RecordMaster r;
    r.NumeroFile = static_cast<uint8_t>(j);
    r.LunghezzaRecord = static_cast<uint8_t>(lunghezzaRecord);
    r.Nome = TestoLargo(nomi[static_cast<size_t>(j - 1)], 16);
    r.Simbolo = TestoLargo(simboli[static_cast<size_t>(j - 1)], 14);
    r.PrimaData = DataMSDa(1901, 1, 2);
    r.UltimaData = DataMSDa(2020, 1, 3);
    b += CodificaRecordMaster(r);
  }
  return b;
}

// 999 folders below Albero, in groups of 37 below 27 parent folders, each of 255 securities with
// random names. Their data files are links to one small file per group.
void CreaAlbero(const std::string& radice) {
  std::mt19937 g(2024);
  std::uniform_int_distribution<int> lettera('A', 'Z');
  for (int k = 0; k < Cartelle999; ++k) {
    const std::string gruppo = std::to_string(k / 37);
    const std::string cartella = radice + "/Albero/Gruppo" + gruppo + "/Borsa" + std::to_string(k);
    // One file per group: a file takes a limited number of links.
    const std::string dati = radice + "/dati" + gruppo + ".DAT";
    if (k % 37 == 0) Scrivi(dati, std::string(56, '\0'));
    fs::create_directories(cartella);
    std::vector<std::string> nomi, simboli;
    for (int j = 1; j <= TitoliPerCartella; ++j) {
      std::string nome;
      for (int c = 0; c < 12; ++c) nome += static_cast<char>(lettera(g));
      nomi.push_back(nome);
      simboli.push_back("S" + std::to_string(k) + "_" + std::to_string(j));
      fs::create_hard_link(dati, cartella + "/F" + std::to_string(j) + ".DAT");
    }
    Scrivi(cartella + "/MASTER", Master(TitoliPerCartella, nomi, simboli, 28));
  }
}

// One folder of 100 securities of 65,534 bars each, and the MW.ini that lists them.
void CreaWatch(const std::string& radice, const std::string& programma) {
  const std::string cartella = radice + "/Watch/Borsa";
  fs::create_directories(cartella);
  std::vector<std::string> nomi, simboli;
  for (int j = 1; j <= RigheMW; ++j) {
    nomi.push_back("Titolo " + std::to_string(j));
    simboli.push_back("W" + std::to_string(j));
    std::string b(28, '\0');
    ScriviU16(b, 2, static_cast<uint16_t>(BarreMW + 1));
    b.reserve(28 * static_cast<size_t>(BarreMW + 1));
    std::chrono::sys_days giorno = std::chrono::year{1840} / 1 / 2;
    float chiusura = 100;
    // A random walk, as real prices go: no two securities and few bars alike.
    std::mt19937 g(static_cast<unsigned>(j));
    std::normal_distribution<float> passo(0.0f, 0.01f);
    for (int i = 0; i < BarreMW; ++i, giorno += std::chrono::days{1}) {
      const std::chrono::year_month_day d(giorno);
      chiusura = std::clamp(chiusura * (1.0f + passo(g)), 0.01f, 1e6f);
      b += CodificaRecordBarra(RecordBarra{DataMSDa(static_cast<int>(d.year()), static_cast<int>(unsigned(d.month())),
                                                    static_cast<int>(unsigned(d.day()))),
                                           chiusura, chiusura * 1.01f, chiusura * 0.99f, chiusura, 1000, 0});
    }
    Scrivi(cartella + "/F" + std::to_string(j) + ".DAT", b);
  }
  Scrivi(cartella + "/MASTER", Master(RigheMW, nomi, simboli, 28));
  Scrivi(programma + "/MW.ini", TestoFileMW(simboli));
}

template <typename F>
double Millisecondi(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Tempi {
  std::vector<double> nostro, pavimento;
};

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Prints the pair; true when both ratios are within the limit.
bool Stampa(const char* cosa, const Tempi& t, double limite) {
  const double n = *std::min_element(t.nostro.begin(), t.nostro.end());
  const double p = *std::min_element(t.pavimento.begin(), t.pavimento.end());
  const double nm = Mediana(t.nostro), pm = Mediana(t.pavimento);
  std::printf("%s\n  nostro %.1f ms (mediana %.1f), pavimento %.1f ms (mediana %.1f)\n"
              "  rapporto %.2f, delle mediane %.2f (limite %.0f)\n",
              cosa, n, nm, p, pm, n / p, nm / pm, limite);
  return n / p <= limite && nm / pm <= limite;
}

// The newest record on or before the date key (y * 10000 + m * 100 + d) among records primo to
// ultimo of a sorted file, by a binary search that reads each record it visits.
// Reads and decodes record n; its date key.
int64_t LeggiRecord(int fd, int32_t n, double& somma) {
  char r[28];
  if (::pread(fd, r, 28, static_cast<off_t>(n) * 28) != 28) std::exit(5);
  const std::string_view b(r, 28);
  for (size_t c = 4; c < 28; c += 4) somma += IEEEDaMBF(LeggiU32(b, c));
  const auto d = DataDaMS(IEEEDaMBF(LeggiU32(b, 0)));
  return static_cast<int64_t>(static_cast<int>(d.year())) * 10000 + unsigned(d.month()) * 100 + unsigned(d.day());
}

int32_t Cerca(int fd, int32_t primo, int32_t ultimo, int64_t chiave, double& somma) {
  auto data = [&](int32_t n) { return LeggiRecord(fd, n, somma); };
  int32_t basso = primo, alto = ultimo;
  while (basso < alto) {
    const int32_t medio = basso + (alto - basso + 1) / 2;
    if (data(medio) <= chiave) basso = medio;
    else alto = medio - 1;
  }
  return basso;
}

}  // namespace

const char* const kUso =
    "uso: bench_visori [--cartella <cartella>] [--giri <n>]\n"
    "  --cartella: dove scrivere il database, poi rimosso; nuova o vuota (predefinita: bench-visori nella\n"
    "              cartella corrente)\n"
    "  --giri:     quante volte misurare ciascun lato (predefinito: 5)\n";

int main(int argc, char** argv) {
  // Freed memory stays with the process, so no round pays for pages that an earlier one gave
  // back: the rounds compare work, not the kernel's page faults.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  std::string base = "bench-visori";
  bool data = false;
  int giri = 5;
  RispondiAiuto(argc, argv, kUso);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a != "--cartella" && a != "--giri") || i + 1 == argc) RifiutaArgomento(a, "bench_visori", kUso);
    if (a == "--cartella") base = argv[++i], data = true;
    else giri = std::max(1, std::atoi(argv[++i]));
  }
  base = fs::absolute(base).string();
  // A folder given is the user's: taken only new or empty. The default one is the tool's own,
  // left by an earlier run that was stopped.
  bool cera = false;
  if (data) cera = PreparaCartellaStrumento(base, "bench_visori");
  else fs::remove_all(base);
  const std::string programma = base + "/programma";
  fs::create_directories(programma);
  ImpostaCartellaProgramma(programma);
  std::printf("Scrittura del database in %s...\n", base.c_str());
  std::fflush(stdout);
  CreaAlbero(base);
  CreaWatch(base, programma);

  // Offscreen unless a display is there (Xvfb measures the paint of a real window system).
  PreparaPiattaformaQt();
  QApplication app(argc, argv);
  InstallaEventiQt();
  bool entro = true;

  // ---- The tree ----
  Stato().TCartella = base + "/Albero";
  size_t nodi = 0;
  auto scansione = [&] {
    AlberoStrumenti a;
    a.bEla = true;
    if (!a.CostruisciAlbero()) std::exit(3);
    a.AggiungiTitoli(a.Nodi.PrimoNodo());
    nodi = a.Nodi.InOrdine().size();
  };
  frmAlberatore finestraAlbero;
  int voci = 0;
  auto albero = [&] {
    finestraAlbero.show();
    finestraAlbero.Form_Activate();
    QCoreApplication::processEvents();  // the tree painted as it is
  };
  auto contaVoci = [&] {
    voci = 0;
    for (int i = 0; i < finestraAlbero.TV1->topLevelItemCount(); ++i) {
      std::vector<QTreeWidgetItem*> pila{finestraAlbero.TV1->topLevelItem(i)};
      while (!pila.empty()) {
        QTreeWidgetItem* v = pila.back();
        pila.pop_back();
        ++voci;
        for (int c = 0; c < v->childCount(); ++c) pila.push_back(v->child(c));
      }
    }
  };
  // Closing empties the tree: that is the next showing's cost, not this one's, and is not timed.
  albero();
  contaVoci();
  finestraAlbero.close();
  scansione();
  Tempi a;
  for (int g = 0; g < giri; ++g) {
    a.pavimento.push_back(Millisecondi(scansione));
    a.nostro.push_back(Millisecondi(albero));
    finestraAlbero.close();
  }
  std::printf("Albero: %d cartelle di %d titoli, %zu nodi, %d voci nella finestra, %d cartelle nell'elenco\n",
              Cartelle999, TitoliPerCartella, nodi, voci, NumCartelle());
  entro &= Stampa("Finestra dell'albero (cartelle, indice, nodi e voci) / la stessa scansione senza finestra", a, 2);
  if (static_cast<size_t>(voci) != nodi) {
    std::fprintf(stderr, "la finestra mostra %d voci su %zu nodi\n", voci, nodi);
    return 4;
  }

  // ---- The market watch ----
  Stato().TCartella = base + "/Watch";
  SvuotaDatabase();
  frmMarketWatch w;
  w.Mostra();  // loads the folder list
  std::vector<std::string> file;
  for (int j = 1; j <= RigheMW; ++j) file.push_back(base + "/Watch/Borsa/F" + std::to_string(j) + ".DAT");
  double somma = 0;
  auto pavimentoWatch = [&] {
    for (const std::string& f : file) {
      const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      char testa[4];
      if (fd < 0 || ::pread(fd, testa, 4, 0) != 4) std::exit(5);
      const int32_t ultimo = LeggiU16(std::string_view(testa, 4), 2) - 1;
      const int32_t primo = std::max(1, ultimo - BarreMW + 1);
      // The two newest bars and the oldest.
      const int64_t k = LeggiRecord(fd, ultimo, somma);
      LeggiRecord(fd, ultimo - 1, somma);
      LeggiRecord(fd, primo, somma);
      // The four reference dates of the newest bar, each found by a binary search.
      const std::chrono::year_month_day d{std::chrono::year{static_cast<int>(k / 10000)},
                                          std::chrono::month{static_cast<unsigned>(k / 100 % 100)},
                                          std::chrono::day{static_cast<unsigned>(k % 100)}};
      for (const auto& t : DateRiferimentoMW(d))
        Cerca(fd, primo, ultimo,
              static_cast<int64_t>(static_cast<int>(t.year())) * 10000 + unsigned(t.month()) * 100 + unsigned(t.day()),
              somma);
      ::close(fd);
    }
  };
  auto watch = [&] { w.RicaricaElenco(); };
  // The list painted once it is full: a fixed cost of the window, whatever the files hold.
  std::vector<double> conDisegno;
  auto watchDisegnato = [&] {
    w.RicaricaElenco();
    QCoreApplication::processEvents();
  };
  watch();
  pavimentoWatch();
  Tempi m;
  for (int g = 0; g < giri; ++g) {
    m.pavimento.push_back(Millisecondi(pavimentoWatch));
    m.nostro.push_back(Millisecondi(watch));
    conDisegno.push_back(Millisecondi(watchDisegnato));
  }
  const std::vector<RigaMW> righe = w.Righe();
  std::printf("Market Watch: %zu righe di %d barre (prima: %s %s %s %s)\n", righe.size(), BarreMW,
              righe.empty() ? "" : righe[0].Ticker.c_str(), righe.empty() ? "" : righe[0].Data.c_str(),
              righe.empty() ? "" : righe[0].Ultimo.c_str(), righe.empty() ? "" : righe[0].Rendimenti[4].c_str());
  entro &= Stampa("Ricarica del Market Watch / lettura dei soli record che servono", m, 2);
  const double migliore = *std::min_element(conDisegno.begin(), conDisegno.end());
  std::printf("  ricarica con il disegno della lista %.1f ms (mediana %.1f; limite 100 ms)\n", migliore,
              Mediana(conDisegno));
  entro &= migliore < 100;
  if (somma == 0.5) std::printf(" ");
  w.close();
  RimuoviCartellaStrumento(base, cera);
  if (righe.size() != RigheMW) return 4;
  std::printf("%s\n", entro ? "Entro i limiti" : "FUORI DAI LIMITI");
  return entro ? 0 : 1;
}
