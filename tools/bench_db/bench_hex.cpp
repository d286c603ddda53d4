// Times the application of a binary update file of 2,000 blocks of 400 one-minute bars (200
// securities, ten days, every block appended) to the intraday MetaStock store and the text store,
// beside the bare floor: reading the same file and appending the same bars, as MBF records and as
// text lines, to the same data and text files. Prints both times and their ratio.
//
//   bench_hex [folder]   (default: a new folder below the system's temporary folder)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database/ID_Ascii.h"
#include "database/ID_Record.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"
#include "services/mInterfaccia.h"
#include "tools/UsoStrumento.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "update/ID_Elab.h"

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr int kTitoli = 200, kGiorni = 10, kBarre = 400;

class BarraMuta : public IBarraProgresso {
 public:
  void ImpostaValore(int) override {}
  void ImpostaColoreBarra(uint32_t) override {}
  void ImpostaColoreSfondo(uint32_t) override {}
};

std::string Simbolo(int t) { return "T" + std::to_string(t); }
std::string Nome(int t) { return "TITOLO " + std::to_string(t); }

std::string FileHEX() {
  std::string out;
  std::vector<i_d_d> barre(kBarre);
  for (int g = 0; g < kGiorni; ++g)
    for (int t = 0; t < kTitoli; ++t) {
      for (int k = 0; k < kBarre; ++k) {
        i_d_d& b = barre[static_cast<size_t>(k)];
        b.Data = static_cast<float>(1150102 + g);
        b.Ora = static_cast<float>(((9 + k / 60) * 100 + k % 60) * 100);
        b.Apertura = b.Massimo = b.Minimo = b.Chiusura = 10.0f + static_cast<float>(k % 97) / 8;
        b.Volume = static_cast<float>(100 + k);
      }
      out += BloccoHEX(Simbolo(t), Nome(t), 1, barre, g % 2 == 0);
    }
  return out;
}

// The floor: the file read block by block, each block's bars appended to its security's data file
// (MBF records, header count updated) and to its text file.
void Pavimento(const std::string& hex, const std::string& cartella) {
  fs::create_directories(cartella + "/ms");
  fs::create_directories(cartella + "/txt");
  std::ifstream f(hex, std::ios::binary);
  std::vector<int32_t> righe(kTitoli, 1);
  std::string b;
  for (int blocco = 0; blocco < kTitoli * kGiorni; ++blocco) {
    const int t = blocco % kTitoli;
    const bool vecchio = (blocco / kTitoli) % 2 == 0;
    b.resize(vecchio ? LunghezzaTitoloHH_Old : LunghezzaTestataHH + LunghezzaTitoloHH);
    f.read(b.data(), static_cast<std::streamsize>(b.size()));
    const std::string dat = cartella + "/ms/F" + std::to_string(t + 1) + ".DAT";
    std::fstream d(dat, std::ios::binary | std::ios::in | std::ios::out);
    if (!d) {
      std::ofstream(dat, std::ios::binary) << std::string(LunghezzaBarraID, '\0');
      d.open(dat, std::ios::binary | std::ios::in | std::ios::out);
    }
    std::ofstream txt(cartella + "/txt/" + Nome(t) + ".txt", std::ios::binary | std::ios::app);
    std::string mbf, testo;
    for (int k = 0; k < kBarre; ++k) {
      char barra[LunghezzaBarraID];
      f.read(barra, sizeof barra);
      i_d_d r = DecodificaBarraHH(std::string_view(barra, sizeof barra));
      mbf += CodificaIDD(r);
      testo += HexToString(r) + "\r\n";
    }
    righe[static_cast<size_t>(t)] += kBarre;
    std::string testata(4, '\0');
    ScriviU16(testata, 2, static_cast<uint16_t>(righe[static_cast<size_t>(t)]));
    d.seekp(0);
    d.write(testata.data(), 4);
    d.seekp(0, std::ios::end);
    d.write(mbf.data(), static_cast<std::streamsize>(mbf.size()));
    txt << testo;
  }
}

double Millisecondi(Orologio::time_point t0) {
  return std::chrono::duration<double, std::milli>(Orologio::now() - t0).count();
}

}  // namespace

const char* const kUso =
    "usage: bench_hex [FOLDER]\n"
    "  FOLDER: new or empty, used for the stores and emptied at the end (default: a new folder below the\n"
    "          system's temporary folder)\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) ControllaParolaStrumento(argv[i], "bench_hex", kUso);
  if (argc > 2) {
    std::fprintf(stderr, "bench_hex: one folder at most\n%s", kUso);
    return 1;
  }
  const std::string radice = argc > 1 ? argv[1] : (fs::temp_directory_path() / ("bench_hex-" + std::to_string(Orologio::now().time_since_epoch().count()))).string();
  const bool cera = PreparaCartellaStrumento(radice, "bench_hex");
  fs::create_directories(radice + "/Intra");
  ImpostaCartellaProgramma(radice);
  Stato().NomeLog = "bench.log";
  Stato().CartellaIntra = radice + "/Intra";
  Stato().CartellaIntraTXT = radice + "/IntraTXT";
  Stato().AggiornamentoInCorso = true;
  Stato().AggiornaFileMetastock = true;
  Stato().AggiornaFileASCII = true;
  BarraMuta barra;
  Stato().PBCorrente = &barra;

  const std::string hex = radice + "/B.HEX";
  {
    std::string byte = FileHEX();
    std::ofstream(hex, std::ios::binary) << byte;
    Stato().PBTotale = static_cast<float>(byte.size() + 1);
  }

  auto t0 = Orologio::now();
  const bool ok = Fai_Aggiornamento(hex);
  const double applicato = Millisecondi(t0);
  t0 = Orologio::now();
  Pavimento(hex, radice + "/pavimento");
  const double pavimento = Millisecondi(t0);

  std::printf("%d blocchi di %d barre, entrambi gli archivi: %s\n", kTitoli * kGiorni, kBarre, ok ? "applicato" : "FALLITO");
  std::printf("Fai_Aggiornamento %.0f ms, pavimento %.0f ms, rapporto %.2f\n", applicato, pavimento, applicato / pavimento);
  RimuoviCartellaStrumento(radice, cera);
  return ok ? 0 : 1;
}
