// The daily path of the bar import: one new bar appended to each of 1,000 securities through the
// readers, the classifier and the append writer, beside the bare floor on the same files (open,
// read the header and the last record, write the bar and the header, close). Prints both times
// and their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database/EOD_Aggio.h"
#include "database/EOD_Master.h"
#include "database/EOD_Tit.h"
#include "services/Stato.h"
#include "tools/fixture_ms/FixtureMS.h"

namespace fs = std::filesystem;

int main() {
  // Four folders of 250 securities make the 1,000 files; each lambda is timed giri times and only
  // its fastest run is kept.
  const int cartelle = 4, titoli = 250, giri = 5;
  const std::string radice = (fs::temp_directory_path() / "bench-accoda").string();
  fs::remove_all(radice);
  std::string d;
  for (int c = 1; c <= cartelle; ++c) {
    d += "cartella C" + std::to_string(c) + "\n";
    for (int t = 1; t <= titoli; ++t) {
      d += "titolo T" + std::to_string(t) + "\n";
      // Twenty bars per security; the ternary pads days below 10, so b = 5 gives 20150105 and b =
      // 12 gives 20150112.
      for (int b = 1; b <= 20; ++b) d += "barra 201501" + std::string(b < 10 ? "0" : "") + std::to_string(b) + " 1 2 0.5 1.5 100 0\n";
    }
  }
  CreaFixtureMS(radice, d);
  Stato().TCartella = radice;
  LeggiTuttiMasters();

  // Both lambdas share this value, and tempo raises it by one before every timed run, so the
  // floor's runs write 1150201 to 1150205 and the later sistema runs write 1150206 to 1150210.
  float data = 1150200;
  // The three shared bars are set before RicercaAggiornamento is called, and the bar is appended
  // through RecAppendEOD only when it returns 1.
  auto sistema = [&] {
    for (int m = 1; m <= NumCartelle(); ++m)
      for (int e = 1; e <= titoli; ++e) {
        const std::string p = Cartelle()[m].Percorso + "F" + std::to_string(Cartelle()[m].Voci[e].NumeroFile) + ".DAT";
        FileDati f(p);
        EOD_TIT_NumeroRecord(f);
        BarraUltima() = EOD_TIT_LeggiUltimoDato(f);
        BarraPrima() = EOD_TIT_LeggiPrimoDato(f);
        BarraEOD() = RecordBarra{data, 1, 2, 0.5f, 1.5f, 100, 0};
        if (RicercaAggiornamento() == 1) RecAppendEOD(f, m, e);
      }
  };
  auto pavimento = [&] {
    // The bar is encoded once per run, after tempo has raised data.
    const std::string barra = CodificaRecordBarra(RecordBarra{data, 1, 2, 0.5f, 1.5f, 100, 0});
    for (int m = 1; m <= NumCartelle(); ++m)
      for (int e = 1; e <= titoli; ++e) {
        const std::string p = Cartelle()[m].Percorso + "F" + std::to_string(Cartelle()[m].Voci[e].NumeroFile) + ".DAT";
        std::FILE* f = std::fopen(p.c_str(), "r+b");
        char t[28], u[28];
        std::fread(t, 1, 28, f);
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        // The last record begins 28 bytes before the end of the file.
        std::fseek(f, n - 28, SEEK_SET);
        std::fread(u, 1, 28, f);
        std::fseek(f, n, SEEK_SET);
        std::fwrite(barra.data(), 1, 28, f);
        // This is the record count after the append, header included: a 588-byte file (header plus
        // 20 bars) gives 588 / 28 + 1 = 22, stored low byte first in bytes 2 and 3.
        uint16_t c = static_cast<uint16_t>(n / 28 + 1);
        t[2] = static_cast<char>(c & 0xff);
        t[3] = static_cast<char>(c >> 8);
        std::fseek(f, 0, SEEK_SET);
        std::fwrite(t, 1, 28, f);
        std::fclose(f);
      }
  };
  auto tempo = [&](auto&& fai) {
    double migliore = 1e9;
    for (int g = 0; g < giri; ++g) {
      data += 1;
      auto t0 = std::chrono::steady_clock::now();
      fai();
      std::chrono::duration<double, std::milli> dt = std::chrono::steady_clock::now() - t0;
      migliore = std::min(migliore, dt.count());
    }
    return migliore;
  };
  // The floor runs first, so sistema works on files that already hold the floor's five extra bars.
  double a = tempo(pavimento), b = tempo(sistema);
  std::printf("1000 titoli, una barra ciascuno: pavimento %.2f ms, sistema %.2f ms, rapporto %.2f\n", a, b, b / a);
  fs::remove_all(radice);
  return 0;
}
