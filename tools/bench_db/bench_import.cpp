// Times the end-of-day bar import against the bare work it cannot avoid, on a database of 20
// folders holding 5,000 securities (250 each, 100 stored bars each, field lists present):
//   1. an update file of 5,000 bar lines, one new day per security, applied with ElaboraFile,
//      beside the floor: for each security find its data file, append the bar, fix the header;
//   2. an update file of 50 days for 1,000 securities (the merging rewrite), beside the floor:
//      for each security read its data file and write it again with the 50 bars through a
//      temporary file and one rename.
// Every run starts from a fresh copy of the database. Prints seconds and ratios.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "tools/UsoStrumento.h"
#include "update/EOD_Elab.h"

namespace fs = std::filesystem;

namespace {

constexpr int Cartelle_ = 20, TitoliPerCartella = 250, BarreStoriche = 100;

std::string Simbolo(int c, int t) { return "S" + std::to_string(c * 1000 + t); }


void Modello(const std::string& radice) {
  if (fs::exists(radice + "/pronto")) return;
  fs::remove_all(radice);
  std::string d;
  for (int c = 1; c <= Cartelle_; ++c) {
    d += "cartella C" + std::to_string(100 + c) + "\n";
    for (int t = 1; t <= TitoliPerCartella; ++t) {
      d += "titolo " + Simbolo(c, t) + "\n";
      for (int g = 1; g <= BarreStoriche; ++g) d += "barra " + DataDiProvaAAAAMMGG(g) + " 1 2 0.5 1.5 100 0\n";
    }
  }
  CreaFixtureMS(radice, d);
  for (int c = 1; c <= Cartelle_; ++c)
    for (int t = 1; t <= TitoliPerCartella; ++t)
      ScriviFileSostituendo(radice + "/C" + std::to_string(100 + c) + "/F" + std::to_string(t) + ".DOP", TestoDOP(false));
  ScriviFileSostituendo(radice + "/pronto", "");
}

std::string Copia(const std::string& modello, const std::string& nome) {
  std::string d = fs::path(modello).parent_path() / nome;
  fs::remove_all(d);
  fs::copy(modello, d, fs::copy_options::recursive);
  fs::remove(d + "/pronto");
  return d;
}

std::string Riga(const std::string& ticker, int giorno) {
  return ticker + ",x," + DataDiProva(giorno) + ",1,2,0.5,1.75,100,0,1.75,1.75";
}

double Secondi(std::chrono::steady_clock::time_point da) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - da).count();
}

double Importa(const std::string& cartella, const std::vector<std::string>& righe) {
  Stato().TCartella = cartella;
  const std::string file = cartella + "/1.STT";
  ScriviFileAggiornamento(file, righe);
  auto t = std::chrono::steady_clock::now();
  LeggiTuttiMasters();
  ElaboraFile(file);
  ScriviTuttiMaster();
  return Secondi(t);
}

// For each security: find its data file, append the bars, fix the header.
double PavimentoAccoda(const std::string& cartella, int titoli, const std::vector<int>& giorni) {
  Stato().TCartella = cartella;
  auto t = std::chrono::steady_clock::now();
  LeggiTuttiMasters();
  int fatti = 0;
  for (int c = 1; c <= Cartelle_ && fatti < titoli; ++c)
    for (int k = 1; k <= TitoliPerCartella && fatti < titoli; ++k, ++fatti) {
      int32_t m = 0, e = 0;
      for (m = 1; m <= NumCartelle(); ++m)
        if ((e = EOD_RicercaTit(m, Simbolo(c, k))) > 0) break;
      const RecordMaster& v = Cartelle()[m].Voci[e];
      std::string p = Cartelle()[m].Percorso + "F" + std::to_string(v.NumeroFile) + ".DAT";
      std::FILE* f = std::fopen(p.c_str(), "r+b");
      char h[28];
      std::fread(h, 1, 28, f);
      std::string testa(h, 28);
      int32_t n = LongDaWord(LeggiI16(testa, 2));
      std::fseek(f, 0, SEEK_END);
      for (int g : giorni) {
        RecordBarra b;
        b.Data = DataMSDaAAAAMMGG(DataDiProvaAAAAMMGG(g));
        b.Chiusura = 1.75f;
        std::string r = CodificaRecordBarra(b);
        std::fwrite(r.data(), 1, 28, f);
        ++n;
      }
      ScriviI16(testa, 2, WordDaLong(n));
      std::fseek(f, 0, SEEK_SET);
      std::fwrite(testa.data(), 1, 28, f);
      std::fclose(f);
    }
  return Secondi(t);
}

// For each security: read its data file and write it whole with the bars by one rename.
double PavimentoRiscrivi(const std::string& cartella, int titoli, const std::vector<int>& giorni) {
  Stato().TCartella = cartella;
  auto t = std::chrono::steady_clock::now();
  LeggiTuttiMasters();
  int fatti = 0;
  for (int c = 1; c <= Cartelle_ && fatti < titoli; ++c)
    for (int k = 1; k <= TitoliPerCartella && fatti < titoli; ++k, ++fatti) {
      int32_t m = 0, e = 0;
      for (m = 1; m <= NumCartelle(); ++m)
        if ((e = EOD_RicercaTit(m, Simbolo(c, k))) > 0) break;
      const RecordMaster& v = Cartelle()[m].Voci[e];
      std::string p = Cartelle()[m].Percorso + "F" + std::to_string(v.NumeroFile) + ".DAT";
      std::string dati = *LeggiFileIntero(p);
      for (int g : giorni) {
        RecordBarra b;
        b.Data = DataMSDaAAAAMMGG(DataDiProvaAAAAMMGG(g));
        b.Chiusura = 1.75f;
        dati += CodificaRecordBarra(b);
      }
      ScriviI16(dati, 2, WordDaLong(static_cast<int32_t>(dati.size() / 28)));
      ScriviFileSostituendo(p, dati, Cartelle()[m].Percorso + "~FFF.tmp");
    }
  return Secondi(t);
}

}  // namespace

const char* const kUso =
    "usage: bench_import\n"
    "  times the import of two update files on a database it builds below the system's temporary folder\n"
    "  (bench-import), against the floor of each; no arguments\n";

int main(int argc, char** argv) {
  RispondiAiuto(argc, argv, kUso);
  if (argc > 1) RifiutaArgomento(argv[1], "bench_import", kUso);
  const std::string base = (fs::temp_directory_path() / "bench-import").string();
  fs::create_directories(base);
  ImpostaCartellaProgramma(base);
  ImpostaNomeEseguibile("Programma");
  Stato().NomeLog = "Programma.log";
  Stato().ChiaveCodifica = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
  Stato().AggiornamentoInCorso = true;
  Stato().ModalitaTalvini = true;
  const std::string modello = base + "/modello";
  std::printf("building the database...\n");
  Modello(modello);

  // 1. One new day for each of 5,000 securities.
  std::vector<std::string> righe;
  for (int c = 1; c <= Cartelle_; ++c)
    for (int t = 1; t <= TitoliPerCartella; ++t) righe.push_back(Riga(Simbolo(c, t), BarreStoriche + 1));
  double imp = Importa(Copia(modello, "a"), righe);
  double pav = PavimentoAccoda(Copia(modello, "b"), Cartelle_ * TitoliPerCartella, {BarreStoriche + 1});
  std::printf("5,000 securities, one new day: import %.3f s, floor %.3f s, ratio %.2f\n", imp, pav, imp / pav);

  // 2. 50 new days for 1,000 securities: merged.
  righe.clear();
  std::vector<int> giorni;
  for (int g = 1; g <= 50; ++g) giorni.push_back(BarreStoriche + g);
  for (int k = 0; k < 1000; ++k)
    for (int g : giorni) righe.push_back(Riga(Simbolo(k / TitoliPerCartella + 1, k % TitoliPerCartella + 1), g));
  imp = Importa(Copia(modello, "a"), righe);
  double pav2 = PavimentoRiscrivi(Copia(modello, "b"), 1000, giorni);
  double pav3 = PavimentoAccoda(Copia(modello, "c"), 1000, giorni);
  std::printf("1,000 securities, 50 days each: import %.3f s, rewrite floor %.3f s (ratio %.2f), "
              "append floor %.3f s (ratio %.2f)\n", imp, pav2, imp / pav2, pav3, imp / pav3);
  fs::remove_all(base + "/a");
  fs::remove_all(base + "/b");
  fs::remove_all(base + "/c");
  return 0;
}
