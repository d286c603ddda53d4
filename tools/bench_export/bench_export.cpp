// Times the export of a whole database into one file against the bare floor, on the real disk:
// 4 folders of 255 securities of 8,000 bars each (8.16 million lines), exported with Esporta
// (date, open, high, low, close and volume, "," between them, the whole history); the floor reads
// each data file whole, decodes its bars and writes the same fields by a hand formatter (the
// value rounded to four decimals through a double) through a buffer of 1 MiB. Each is run three
// times, alternating, and the best time of each is printed with their ratio.
//
//   bench_export [folder]   the database and the two outputs go below the folder
//                           (default: the system's temporary folder); the database is built once
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Quelex/EOD_Master.h"
#include "Quelex/Esporta.h"
#include "database/EOD_Master.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Stato.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCartelle = 4, kTitoli = 255, kBarre = 8000;

void Scrivi(const std::string& percorso, const std::string& byte) {
  EsitoSistema e = ScriviFileSostituendo(percorso, byte);
  if (!e) {
    std::fprintf(stderr, "impossibile scrivere %s: %s\n", percorso.c_str(), e.descrizione.c_str());
    std::exit(1);
  }
}

// Prices on a random walk with two or three decimals, volumes up to a few million.
void CreaDatabase(const std::string& radice) {
  if (fs::exists(radice + "/pronto")) return;
  fs::remove_all(radice);
  std::mt19937 caso(42);
  std::uniform_real_distribution<double> passo(-0.02, 0.02);
  std::uniform_int_distribution<int> volume(100, 5000000);
  for (int c = 1; c <= kCartelle; ++c) {
    const std::string cartella = radice + "/C" + std::to_string(c);
    fs::create_directories(cartella);
    TestataMaster t;
    t.NumeroVoci = kTitoli;
    t.MassimoFile = kTitoli;
    std::string master = CodificaTestataMaster(t);
    for (int s = 1; s <= kTitoli; ++s) {
      RecordMaster r;
      r.NumeroFile = static_cast<uint8_t>(s);
      r.Simbolo = TestoLargo("S" + std::to_string(c * 1000 + s), 14);
      r.Nome = TestoLargo("Titolo " + std::to_string(c * 1000 + s), 16);
      TestataDat d;
      d.UltimoRecord = kBarre + 1;
      std::string dat = CodificaTestataDat(d, LunghezzaBarra);
      double prezzo = 1 + caso() % 200;
      auto giorno = std::chrono::sys_days(std::chrono::year{1990} / 1 / 1);
      for (int b = 0; b < kBarre; ++b, giorno += std::chrono::days{1}) {
        std::chrono::year_month_day g{giorno};
        prezzo = std::max(0.05, prezzo * (1 + passo(caso)));
        auto arrotonda = [&](double v) { return static_cast<float>(std::round(v * (prezzo < 10 ? 1000 : 100)) / (prezzo < 10 ? 1000 : 100)); };
        RecordBarra x{DataMSDa(static_cast<int>(g.year()), static_cast<int>(static_cast<unsigned>(g.month())),
                               static_cast<int>(static_cast<unsigned>(g.day()))),
                      arrotonda(prezzo), arrotonda(prezzo * 1.01), arrotonda(prezzo * 0.99), arrotonda(prezzo * 1.002),
                      static_cast<float>(volume(caso)), 0};
        if (b == 0) r.PrimaData = x.Data;
        r.UltimaData = x.Data;
        dat += CodificaRecordBarra(x);
      }
      Scrivi(cartella + "/F" + std::to_string(s) + ".DAT", dat);
      master += CodificaRecordMaster(r);
    }
    Scrivi(cartella + "/MASTER", master);
  }
  Scrivi(radice + "/pronto", "");
}

double Secondi(std::chrono::steady_clock::time_point da) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - da).count();
}

// The floor's number: four decimals through a double, trailing zeros dropped.
char* Numero(char* p, float v) {
  long long n = std::llround(static_cast<double>(v) * 10000.0);
  if (n < 0) {
    *p++ = '-';
    n = -n;
  }
  long long intera = n / 10000, frazione = n % 10000;
  char cifre[24];
  int k = 0;
  do cifre[k++] = static_cast<char>('0' + intera % 10), intera /= 10;
  while (intera);
  while (k) *p++ = cifre[--k];
  if (frazione) {
    *p++ = '.';
    int d = 4;
    while (frazione % 10 == 0) frazione /= 10, --d;
    for (int i = d - 1; i >= 0; --i) p[i] = static_cast<char>('0' + frazione % 10), frazione /= 10;
    p += d;
  }
  return p;
}

char* Due(char* p, long long v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

double Pavimento(const std::string& uscita) {
  auto inizio = std::chrono::steady_clock::now();
  int fd = ::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(size_t{1} << 20);
  size_t usati = 0;
  for (int m = 1; m <= NumCartelle(); ++m) {
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    for (int e = 1; e <= c.Testata.NumeroVoci; ++e) {
      auto dati = LeggiFileIntero(c.Percorso + "F" + std::to_string(c.Voci[static_cast<size_t>(e)].NumeroFile) + ".DAT");
      std::string_view v(*dati);
      int32_t conta = LongDaWord(LeggiI16(v, 2)) - 1;
      for (int32_t r = 1; r <= conta; ++r) {
        if (usati + 256 > buffer.size()) {
          if (::write(fd, buffer.data(), usati) != static_cast<ssize_t>(usati)) std::exit(1);
          usati = 0;
        }
        RecordBarra b = DecodificaRecordBarra(v.substr(static_cast<size_t>(r) * LunghezzaBarra));
        char* p = buffer.data() + usati;
        long long n = std::llround(b.Data);
        long long giorno = n % 100, mese = (n / 100) % 100, anno = n / 10000 + 1900;
        p = Due(Due(p, anno / 100), anno % 100);
        *p++ = '-';
        p = Due(p, mese);
        *p++ = '-';
        p = Due(p, giorno);
        for (float x : {b.Apertura, b.Massimo, b.Minimo, b.Chiusura, b.Volume}) {
          *p++ = ',';
          p = Numero(p, x);
        }
        *p++ = '\r';
        *p++ = '\n';
        usati = static_cast<size_t>(p - buffer.data());
      }
    }
  }
  if (::write(fd, buffer.data(), usati) != static_cast<ssize_t>(usati)) std::exit(1);
  ::close(fd);
  return Secondi(inizio);
}

class Silenzio : public Quelex::IMessaggiEsportazione {
 public:
  void Errore(const std::string& t) override { std::fprintf(stderr, "errore: %s\n", t.c_str()); }
  void Messaggio(const std::string&, const std::string&) override {}
  void Stato(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : fs::temp_directory_path().string();
  const std::string radice = base + "/bench-export-db";
  ImpostaCartellaProgramma(base);
  Stato().NomeLog = "bench-export.log";
  std::printf("database: %s\n", radice.c_str());
  CreaDatabase(radice);

  Quelex::AlberoCartelle albero;
  Quelex::ProgressoScansione progresso;
  if (!Quelex::LeggiTuttiMasters(radice, albero, progresso)) return 1;
  std::vector<Quelex::RigaLista> righe;
  for (int m = 1; m <= NumCartelle(); ++m)
    for (int e = 1; e <= kTitoli; ++e)
      righe.push_back({Spazi(Cartelle()[static_cast<size_t>(m)].Voci[static_cast<size_t>(e)].Simbolo), "x",
                       Cartelle()[static_cast<size_t>(m)].Nome});

  Quelex::ExportOptions o;
  o.OCosaEx = 2;
  o.TOutput = base + "/bench-export-nostro.csv";
  const std::string uscitaPavimento = base + "/bench-export-pavimento.csv";
  Silenzio messaggi;
  Quelex::Esportazione motore(messaggi);

  double nostro = 1e9, pavimento = 1e9;
  for (int giro = 0; giro < 3; ++giro) {
    auto inizio = std::chrono::steady_clock::now();
    if (motore.Esporta(o, righe, true) != Quelex::EsitoEsportazione::Completata) return 1;
    nostro = std::min(nostro, Secondi(inizio));
    pavimento = std::min(pavimento, Pavimento(uscitaPavimento));
  }
  uintmax_t byteNostro = fs::file_size(o.TOutput), bytePavimento = fs::file_size(uscitaPavimento);
  std::printf("righe:     %d\n", kCartelle * kTitoli * kBarre);
  std::printf("nostro:    %.3f s (%ju byte)\n", nostro, byteNostro);
  std::printf("pavimento: %.3f s (%ju byte)\n", pavimento, bytePavimento);
  std::printf("rapporto:  %.2f\n", nostro / pavimento);
  fs::remove(o.TOutput);
  fs::remove(uscitaPavimento);
  fs::remove(base + "/bench-export.log");
  return 0;
}
