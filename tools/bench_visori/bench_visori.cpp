// The two viewers timed on a database written to disk, each beside its floor, in one run:
//
// - the instrument tree's build without a window (folder list, symbol index and nodes, securities
//   sorted) over 999 folders of 255 daily securities, beside reading and decoding each MASTER
//   once; every folder also lists its 255 data files, as a real database folder does (they are
//   hard links to one small file, so the fixture takes little space);
// - the market watch's reload of 100 rows of 65,534-bar securities (the window offscreen), beside
//   a plain read of their data files with every field of every bar decoded from MBF.
//
// The two sides of each pair are timed in turns, so both meet the same load of the machine; the
// files are read once before, so both find them in the page cache. Prints the best run of each,
// the medians, and the ratios of the best runs and of the medians.
//
//   bench_visori [--cartella <folder>] [--giri <n>]
// The folder (default "bench-visori" in the current folder) is created and removed again.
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
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "ui/frmMarketWatch.h"
#include "ui/mAlbero.h"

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
    for (int i = 0; i < BarreMW; ++i, giorno += std::chrono::days{1}) {
      const std::chrono::year_month_day d(giorno);
      chiusura *= (i % 7 < 4) ? 1.001f : 0.9995f;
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

void Stampa(const char* cosa, const Tempi& t, double limite) {
  const double n = *std::min_element(t.nostro.begin(), t.nostro.end());
  const double p = *std::min_element(t.pavimento.begin(), t.pavimento.end());
  const double nm = Mediana(t.nostro), pm = Mediana(t.pavimento);
  std::printf("%s\n  nostro %.1f ms (mediana %.1f), pavimento %.1f ms (mediana %.1f)\n"
              "  rapporto %.2f, delle mediane %.2f (limite %.0f)\n",
              cosa, n, nm, p, pm, n / p, nm / pm, limite);
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process, so no round pays for pages that an earlier one gave
  // back: the rounds compare work, not the kernel's page faults.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  std::string base = "bench-visori";
  int giri = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--cartella") base = argv[i + 1];
    else if (std::string(argv[i]) == "--giri") giri = std::max(1, std::atoi(argv[i + 1]));
  }
  base = fs::absolute(base).string();
  fs::remove_all(base);
  const std::string programma = base + "/programma";
  fs::create_directories(programma);
  ImpostaCartellaProgramma(programma);
  std::printf("Scrittura del database in %s...\n", base.c_str());
  std::fflush(stdout);
  CreaAlbero(base);
  CreaWatch(base, programma);

  // ---- The tree ----
  Stato().TCartella = base + "/Albero";
  std::vector<std::string> master;
  for (const auto& v : fs::recursive_directory_iterator(Stato().TCartella))
    if (v.is_regular_file() && v.path().filename() == "MASTER") master.push_back(v.path().string());
  size_t nodi = 0;
  auto albero = [&] {
    AlberoStrumenti a;
    a.bEla = true;
    if (!a.CostruisciAlbero()) std::exit(3);
    a.AggiungiTitoli(a.Nodi.PrimoNodo());
    nodi = a.Nodi.InOrdine().size();
  };
  auto pavimentoAlbero = [&] {
    // Into a new list each time, as a load builds its list afresh.
    std::vector<std::vector<RecordMaster>> letti(master.size());
    for (size_t i = 0; i < master.size(); ++i) {
      auto dati = LeggiFileIntero(master[i]);
      const TestataMaster t = DecodificaTestataMaster(*dati);
      letti[i].assign(1, RecordMaster{});
      for (int e = 1; e <= t.NumeroVoci; ++e)
        letti[i].push_back(DecodificaRecordMaster(std::string_view(*dati).substr(LunghezzaMaster * e, LunghezzaMaster)));
    }
  };
  albero();
  pavimentoAlbero();
  Tempi a;
  for (int g = 0; g < giri; ++g) {
    a.pavimento.push_back(Millisecondi(pavimentoAlbero));
    a.nostro.push_back(Millisecondi(albero));
  }
  std::printf("Albero: %d cartelle di %d titoli, %zu nodi, %d cartelle nell'elenco\n", Cartelle999, TitoliPerCartella,
              nodi, NumCartelle());
  Stampa("Costruzione dell'albero (cartelle, indice e nodi) / lettura e decodifica di ogni MASTER", a, 3);

  // ---- The market watch ----
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  Stato().TCartella = base + "/Watch";
  SvuotaDatabase();
  frmMarketWatch w;
  w.Mostra();  // loads the folder list
  std::vector<std::string> file;
  for (int j = 1; j <= RigheMW; ++j) file.push_back(base + "/Watch/Borsa/F" + std::to_string(j) + ".DAT");
  double somma = 0;
  auto pavimentoWatch = [&] {
    std::vector<float> valori;
    for (const std::string& f : file) {
      auto dati = LeggiFileIntero(f);
      const std::string_view b(*dati);
      valori.resize(7 * (b.size() / 28));
      size_t k = 0;
      for (size_t r = 28; r + 28 <= b.size(); r += 28)
        for (size_t c = 0; c < 28; c += 4) valori[k++] = IEEEDaMBF(LeggiU32(b, r + c));
      somma += valori[k / 2];
    }
  };
  auto watch = [&] { w.RicaricaElenco(); };
  watch();
  pavimentoWatch();
  Tempi m;
  for (int g = 0; g < giri; ++g) {
    m.pavimento.push_back(Millisecondi(pavimentoWatch));
    m.nostro.push_back(Millisecondi(watch));
  }
  const std::vector<RigaMW> righe = w.Righe();
  std::printf("Market Watch: %zu righe di %d barre (prima: %s %s %s %s)\n", righe.size(), BarreMW,
              righe.empty() ? "" : righe[0].Ticker.c_str(), righe.empty() ? "" : righe[0].Data.c_str(),
              righe.empty() ? "" : righe[0].Ultimo.c_str(), righe.empty() ? "" : righe[0].Rendimenti[4].c_str());
  Stampa("Ricarica del Market Watch / lettura e decodifica dei file dati", m, 2);
  if (somma == 0.5) std::printf(" ");
  w.close();
  fs::remove_all(base);
  return righe.size() == RigheMW ? 0 : 4;
}
