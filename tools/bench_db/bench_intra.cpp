// Times the merge of a block of 400 one-minute bars into a security of 20,000 bars, for the
// intraday MetaStock store and the text store, beside a plain read and rewrite of the same file.
// Prints milliseconds per block and the ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/ID_Aggio.h"
#include "database/ID_Ascii.h"
#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
#include "platform/FileSystem.h"
#include "services/Stato.h"

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

// Four hundred bars share each Data value: i = 19800 gives Data 1150101 + 49 = 1150150, and k = i
// % 400 = 200 gives Ora (900 + 3 × 100 + 20) × 100 = 122000.
i_d_d Barra(int i, float c) {
  i_d_d r;
  r.Data = static_cast<float>(1150101 + i / 400);
  r.Ora = static_cast<float>((900 + (i % 400) / 60 * 100 + (i % 400) % 60) * 100);
  r.Apertura = r.Massimo = r.Minimo = r.Chiusura = c;
  r.Volume = 100;
  return r;
}

// Each call overwrites B.HEX with bars da to da + n - 1 and sets FileHEXCorrente and
// RecTitoloHH_Old().Conta to match; the callers then open the file.
std::string Hex(const std::string& radice, int da, int n, float c) {
  std::string b;
  for (int i = da; i < da + n; ++i) b += CodificaBarraHH(Barra(i, c));
  std::string p = radice + "/B.HEX";
  std::ofstream(p, std::ios::binary) << b;
  FileHEXCorrente() = p;
  RecTitoloHH_Old().Conta = n;
  return p;
}

// This is the floor: the whole file is read and written back through a temporary file, for the
// MetaStock file and the text file alike.
double Riscrivi(const std::string& percorso) {
  auto t0 = Orologio::now();
  std::string b = *LeggiFileIntero(percorso);
  ScriviFileSostituendo(percorso, b, percorso + ".tmp");
  return std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
}

}  // namespace

int main() {
  std::string radice = (fs::temp_directory_path() / ("bench_intra_" + std::to_string(Orologio::now().time_since_epoch().count()))).string();
  fs::create_directories(radice + "/Intra");
  fs::create_directories(radice + "/IntraTXT/1");
  Stato().CartellaIntra = radice + "/Intra";
  Stato().MasterCaricato = "*";
  Stato().AggiornamentoInCorso = true;
  const int giri = 20;
  double ms = 0, base = 0, txt = 0, baseTxt = 0;
  for (int g = 0; g < giri; ++g) {
    std::string s = "B" + std::to_string(g);
    RicercaTickerMaster(s, 1);
    int32_t e = ID_TIT_Aggiungi(s, "T" + std::to_string(g), 1);
    {
      // This loads 20,000 bars with close 1 and is not timed; the block scope closes both streams
      // before the timed block replaces B.HEX.
      std::ifstream f(Hex(radice, 0, 20000, 1), std::ios::binary);
      ID_ElaboraDati(f, e);
      std::ifstream t(FileHEXCorrente(), std::ios::binary);
      ElaboraDatiAscii(t, radice + "/IntraTXT/1/", "T" + std::to_string(g));
    }
    // An overlapping block: 400 bars from the middle of the stored ones on.
    std::ifstream f(Hex(radice, 19800, 400, 2), std::ios::binary);
    // The block holds bars 19800 to 20199 with close 2: its first 200 repeat stored times, its
    // last 200 lie past the end, and only ID_ElaboraDati is timed.
    auto t0 = Orologio::now();
    ID_ElaboraDati(f, e);
    ms += std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    base += Riscrivi(PercorsoDatID(e));
    // The text store reads the same B.HEX again through a fresh stream.
    std::ifstream t(FileHEXCorrente(), std::ios::binary);
    std::string txtPath = radice + "/IntraTXT/1/T" + std::to_string(g) + ".txt";
    t0 = Orologio::now();
    ElaboraDatiAscii(t, radice + "/IntraTXT/1/", "T" + std::to_string(g));
    txt += std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
    baseTxt += Riscrivi(txtPath);
  }
  // The ratio divides the totals, which equals the ratio of the per-block averages because both
  // are divided by giri.
  std::printf("MetaStock: %.3f ms per block, read+rewrite %.3f ms, ratio %.2f\n", ms / giri, base / giri, ms / base);
  std::printf("Text:      %.3f ms per block, read+rewrite %.3f ms, ratio %.2f\n", txt / giri, baseTxt / giri,
              txt / baseTxt);
  fs::remove_all(radice);
}
