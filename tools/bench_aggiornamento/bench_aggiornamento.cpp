// Times the update run's work beside its floor, the bare file operations that the same data needs,
// on the same disk and in the same run, and prints every figure with its ratio and its target:
//
//   1. one day for 5,000 securities in 20 folders (an update file of 5,000 bar lines applied as the
//      update run applies it: the folder list loaded, the file judged whole, then applied as one
//      transaction with its rollback journal, the MASTER files written, the whole flushed to the
//      disk and the file removed). Floor: the update
//      file and every MASTER read; for each security open its data file, read the header and the
//      last record, write the bar and the header, close; one MASTER rewrite per folder.
//   2. the first file, which creates the 5,000 securities in 20 folders (CREAT, 5,000 INSER and
//      one bar each). Floor: the update file read; each folder made; each F<n>.DAT created with its
//      header and first bar, and its field list F<n>.DOP (the folder format gives every data file
//      one, and the update run writes it before the first bar); each folder's MASTER, EMASTER and
//      XMASTER written once. The same floor without the field lists is printed beside it.
//   3. 50 days for 1,000 securities in one file (the merging rewrite). Floor: the update file and
//      every MASTER read; each data file read and written again with the 50 bars through a
//      temporary file and one rename; one MASTER rewrite per folder changed.
//   4. a binary intraday update file of 2,000 blocks of 400 one-minute bars (200 securities, ten
//      days, each block appended) applied to both intraday stores as the update run applies it
//      (walked whole, then applied as one transaction). Floor: the
//      file read; each block's bars appended to the security's data file (MBF records, the
//      header's count) and, as text lines, to its text file; one MASTER write.
//   5. the text store's merge of a block of 400 bars into a security of 20,000 bars
//      (ElaboraDatiAscii). Floor: the text file read and written again through a temporary file
//      and one rename. The intraday MetaStock merge of the same block is printed beside its own
//      read and rewrite, for information.
//   6. linearity: lines 1 and 2 again for 20,000 securities in 80 folders (measured in the same
//      rounds as lines 1 and 2, taking turns), against lines 1 and 2: at most 4.5 times.
//   7. the whole automatic cycle of the real program against curl and unzip (tools/bench_ciclo).
//   8. the judgement of a text update file of 100 MB, the key not yet proven, against the whole
//      update run of that file (of which it is part): at most a quarter of it.
//
//   bench_aggiornamento [CARTELLA] [--giri N] [--solo K] [--senza-linearita] [--senza-ciclo]
//
// (--solo K measures line K alone: 1 to 8; 6 measures lines 1 and 2 too, as it compares with them.)
// Lines 1 to 4 end each side with what it wrote on the disk (syncfs), as the update run flushes
// what a file changed before it removes the file: the figures are those of data on the disk, not
// in the page cache, and the system's include every flush of its journal.
// Every figure is measured N times (default 7); each time on fresh copies of the same database,
// the system and the floor taking turns to go first, and the page cache flushed to the disk
// before each side's clock starts. Printed: the median and the spread (lowest to highest) of each side, the
// ratio of the medians (the one held against the target) and, for the reader, that of the best
// times.
//
// The work folder is CARTELLA (default: a folder beside this executable, on the build's disk). The
// databases it builds are kept there and reused by later runs. A work folder on a memory file
// system (tmpfs, ramfs) is refused: both sides must write to the same real disk.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/EOD_Master.h"
#include "database/ID_Aggio.h"
#include "database/ID_Ascii.h"
#include "database/ID_Master.h"
#include "database/ID_Record.h"
#include "database/ID_Tit.h"
#include "database/mFormati.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/FileIni.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mInterfaccia.h"
#include "tools/UsoStrumento.h"
#include "tools/fixture_hex/FixtureHEX.h"
#include "tools/fixture_ms/FixtureMS.h"
#include "tools/fixture_stt/FixtureSTT.h"
#include "update/EOD_Elab.h"
#include "update/FileAggiornamento.h"
#include "update/ID_Elab.h"

extern char** environ;

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

const std::string Chiave = "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcv";
constexpr int TitoliPerCartella = 250, BarreStoriche = 100;

int Giri = 7;

[[noreturn]] void Muori(const std::string& perche) {
  std::fprintf(stderr, "bench_aggiornamento: %s\n", perche.c_str());
  std::exit(1);
}

double Secondi(Orologio::time_point da) { return std::chrono::duration<double>(Orologio::now() - da).count(); }

// ---- the floor's file operations: plain system calls, nothing more ----

std::string Leggi(const std::string& percorso) {
  int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Muori("cannot open " + percorso);
  struct stat st;
  ::fstat(fd, &st);
  std::string b(static_cast<size_t>(st.st_size), '\0');
  if (::read(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) Muori("cannot read " + percorso);
  ::close(fd);
  return b;
}

void ScriviNuovo(const std::string& percorso, std::string_view byte) {
  int fd = ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, byte.data(), byte.size()) != static_cast<ssize_t>(byte.size())) Muori("cannot write " + percorso);
  ::close(fd);
}

void Sostituisci(const std::string& percorso, std::string_view byte, const std::string& temporaneo) {
  ScriviNuovo(temporaneo, byte);
  if (::rename(temporaneo.c_str(), percorso.c_str()) != 0) Muori("cannot rename over " + percorso);
}

// ---- figures ----

struct Misure {
  std::vector<double> v;
  double Mediana() const {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  double Minimo() const { return *std::min_element(v.begin(), v.end()); }
  double Massimo() const { return *std::max_element(v.begin(), v.end()); }
};

std::string Tempo(double s) {
  char b[64];
  if (s < 1) std::snprintf(b, sizeof b, "%.1f ms", s * 1000);
  else std::snprintf(b, sizeof b, "%.3f s", s);
  return b;
}

std::string Spread(const Misure& m) { return Tempo(m.Mediana()) + " [" + Tempo(m.Minimo()) + " - " + Tempo(m.Massimo()) + "]"; }

bool Esito = true;

void Stampa(const std::string& nome, const Misure& sistema, const Misure& pavimento, double obiettivo,
            const std::string& cosa = "floor", const std::string& primo = "system") {
  const double r = sistema.Mediana() / pavimento.Mediana();
  const bool ok = obiettivo <= 0 || r <= obiettivo;
  if (!ok) Esito = false;
  std::printf("%s\n  %s %s | %s %s | ratio %.2f", nome.c_str(), primo.c_str(), Spread(sistema).c_str(), cosa.c_str(),
              Spread(pavimento).c_str(), r);
  if (obiettivo > 0) std::printf(" (target %g at most: %s)", obiettivo, ok ? "met" : "NOT MET");
  std::printf("; of the best times %.2f\n", sistema.Minimo() / pavimento.Minimo());
  std::fflush(stdout);
}

// What a side wrote, flushed to the disk once, as the update run does before it deletes a file
// it applied: part of every side's time.
void Flush(const std::string& cartella) {
  if (!SincronizzaDisco({cartella})) Muori("syncfs failed on " + cartella);
}

// One side's seconds, measured from a disk with nothing left to write: the side that goes second
// never pays for writing back what the first left in the page cache and the journal.
double Pulito(const std::function<double()>& lato) {
  ::sync();
  return lato();
}

// Runs prepara() then, by turns, the system and the floor, Giri times; each returns its seconds.
int GiroBase = 0;  // the round a single-round measurement belongs to (see ATurno)

void Misura(Misure& sistema, Misure& pavimento, const std::function<void()>& prepara,
            const std::function<double()>& s, const std::function<double()>& p) {
  for (int g = 0; g < Giri; ++g) {
    prepara();
    if ((g + GiroBase) % 2 == 0) {
      sistema.v.push_back(Pulito(s));
      pavimento.v.push_back(Pulito(p));
    } else {
      pavimento.v.push_back(Pulito(p));
      sistema.v.push_back(Pulito(s));
    }
  }
}

// Measures a and b (when there is a b) round by round, taking turns, so that the two are compared
// under the same load of the machine.
void ATurno(const std::function<void()>& a, const std::function<void()>& b) {
  if (!b) {
    a();
    return;
  }
  const int giri = Giri;
  Giri = 1;
  for (int g = 0; g < giri; ++g) {
    GiroBase = g;
    if (g % 2 == 0) a(), b();
    else b(), a();
  }
  Giri = giri;
  GiroBase = 0;
}

// ---- the end-of-day store ----

std::string Simbolo(int c, int t) { return "S" + std::to_string(c * 1000 + t); }
std::string NomeCartella(int c) { return "C" + std::to_string(100 + c); }


std::string RigaBarra(const std::string& ticker, int giorno) {
  return ticker + ",x," + DataDiProva(giorno) + ",1,2,0.5,1.75,100,0,1.75,1.75";
}

std::string BarraMBF(int giorno) {
  RecordBarra b{DataMSDaAAAAMMGG(DataDiProvaAAAAMMGG(giorno)), 1, 2, 0.5f, 1.75f, 100, 0};
  return CodificaRecordBarra(b);
}

// A database of `cartelle` folders of 250 securities with 100 bars each and their field lists,
// made once below radice.
std::string Modello(const std::string& radice, int cartelle) {
  const std::string m = radice + "/modello" + std::to_string(cartelle);
  if (fs::exists(m + "/pronto")) return m;
  std::printf("building a database of %d securities in %d folders...\n", cartelle * TitoliPerCartella, cartelle);
  std::fflush(stdout);
  fs::remove_all(m);
  std::string d;
  for (int c = 1; c <= cartelle; ++c) {
    d += "cartella " + NomeCartella(c) + "\n";
    for (int t = 1; t <= TitoliPerCartella; ++t) {
      d += "titolo " + Simbolo(c, t) + "\n";
      for (int g = 1; g <= BarreStoriche; ++g) d += "barra " + DataDiProvaAAAAMMGG(g) + " 1 2 0.5 1.5 100 0\n";
    }
  }
  CreaFixtureMS(m, d);
  const std::string dop = TestoDOP(false);
  for (int c = 1; c <= cartelle; ++c)
    for (int t = 1; t <= TitoliPerCartella; ++t) ScriviNuovo(m + "/" + NomeCartella(c) + "/F" + std::to_string(t) + ".DOP", dop);
  ScriviNuovo(m + "/pronto", "");
  return m;
}

void Copia(const std::string& modello, const std::string& copia) {
  fs::remove_all(copia);
  fs::copy(modello, copia, fs::copy_options::recursive);
  fs::remove(copia + "/pronto");
}

// What the update run does with an update file waiting in the program folder (linked there from
// file, which stays for the next round): judged, applied as one transaction with its journal, its
// indexes written, flushed to the disk, removed. Its seconds.
double ApplicaInAttesa(const std::string& file) {
  const std::string inAttesa = CartellaProgramma() + "/" + fs::path(file).filename().string();
  std::error_code ec;
  fs::remove(inAttesa, ec);
  fs::create_hard_link(file, inAttesa);
  auto t0 = Orologio::now();
  {
    CorsaAggiornamento corsa;
    while (std::optional<FileInAttesa> f = corsa.Prossimo()) {
      const RisultatoFile r = corsa.Applica(*f);
      if (r.esito != EsitoApplicazione::Applicato) Muori("the update file " + f->nome + " was not applied: " + r.motivo);
    }
  }
  return Secondi(t0);
}

// What the update run does with one text update file.
double Applica(const std::string& lavoro, const std::string& file) {
  Stato().TCartella = lavoro;
  return ApplicaInAttesa(file);
}

int32_t UltimoRecord(const std::string& dat) {
  std::string b = Leggi(dat);
  return DecodificaTestataDat(b).UltimoRecord;
}

// The system's side of an end-of-day figure: the file applied, then one data file checked.
double ApplicaEVerifica(const std::string& lavoro, const std::string& file, const std::string& dat, int32_t atteso,
                        const char* altrimenti) {
  const double s = Applica(lavoro, file);
  if (UltimoRecord(lavoro + "/" + dat) != atteso) Muori(altrimenti);
  return s;
}

// The floor's first reads: the update file, and every MASTER (returned).
std::vector<std::string> LettureIniziali(const std::string& file, const std::string& lavoro, int cartelle) {
  Leggi(file);
  std::vector<std::string> master;
  for (int c = 1; c <= cartelle; ++c) master.push_back(Leggi(lavoro + "/" + NomeCartella(c) + "/MASTER"));
  return master;
}

// The daily update of every security of a database of `cartelle` folders.
void Giornata(const std::string& radice, int cartelle, Misure& sistema, Misure& pavimento) {
  const std::string modello = Modello(radice, cartelle);
  const std::string file = radice + "/giorno" + std::to_string(cartelle) + ".STT";
  std::vector<std::string> righe;
  for (int c = 1; c <= cartelle; ++c)
    for (int t = 1; t <= TitoliPerCartella; ++t) righe.push_back(RigaBarra(Simbolo(c, t), BarreStoriche + 1));
  ScriviFileAggiornamento(file, righe);
  const std::string a = radice + "/a", b = radice + "/b";
  const std::string barra = BarraMBF(BarreStoriche + 1);
  Misura(
      sistema, pavimento, [&] { Copia(modello, a), Copia(modello, b); },
      [&] {
        return ApplicaEVerifica(a, file, NomeCartella(cartelle) + "/F250.DAT", BarreStoriche + 2,
                                "the day's bar was not appended");
      },
      [&] {
        auto t0 = Orologio::now();
        const std::vector<std::string> master = LettureIniziali(file, b, cartelle);
        for (int c = 1; c <= cartelle; ++c)
          for (int t = 1; t <= TitoliPerCartella; ++t) {
            const std::string p = b + "/" + NomeCartella(c) + "/F" + std::to_string(t) + ".DAT";
            int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
            struct stat st;
            ::fstat(fd, &st);
            char h[28], u[28];
            ::pread(fd, h, 28, 0);
            ::pread(fd, u, 28, st.st_size - 28);
            ::pwrite(fd, barra.data(), 28, st.st_size);
            const uint16_t n = static_cast<uint16_t>(st.st_size / 28 + 1);
            h[2] = static_cast<char>(n & 0xff);
            h[3] = static_cast<char>(n >> 8);
            ::pwrite(fd, h, 28, 0);
            ::close(fd);
          }
        for (int c = 1; c <= cartelle; ++c) {
          const std::string d = b + "/" + NomeCartella(c);
          Sostituisci(d + "/MASTER", master[static_cast<size_t>(c) - 1], d + "/MASTER.tmp");
        }
        Flush(b);
        return Secondi(t0);
      });
  fs::remove_all(a);
  fs::remove_all(b);
}

// The first file: the folder family AZIONI and `titoli` new securities with one bar each.
void PrimoFile(const std::string& radice, int titoli, Misure& sistema, Misure& pavimento, Misure& senzaDOP) {
  const std::string file = radice + "/primo" + std::to_string(titoli) + ".STT";
  const std::string data = DataDiProva(1);
  std::vector<std::string> righe = {"*/CREAT/*,AZIONI"};
  for (int n = 1; n <= titoli; ++n)
    righe.push_back("*/INSER/*T" + std::to_string(n) + ",TITOLO " + std::to_string(n) + ",D," + data + ",AZIONI");
  for (int n = 1; n <= titoli; ++n) righe.push_back(RigaBarra("T" + std::to_string(n), 1));
  ScriviFileAggiornamento(file, righe);
  const std::string a = radice + "/a", b = radice + "/b";
  const int perCartella = 255, cartelle = (titoli + perCartella - 1) / perCartella;
  std::string dat = std::string(28, '\0');
  ScriviU16(dat, 2, 2);
  dat += BarraMBF(1);
  const std::string dop = TestoDOP(false);
  auto pavimentoDi = [&](bool conDOP) {
    auto t0 = Orologio::now();
    Leggi(file);
    for (int c = 0; c < cartelle; ++c) {
      const std::string d = b + "/AZIONI" + (c ? std::to_string(c) : "");
      ::mkdir(d.c_str(), 0755);
      const int n = std::min(perCartella, titoli - c * perCartella);
      for (int t = 1; t <= n; ++t) {
        ScriviNuovo(d + "/F" + std::to_string(t) + ".DAT", dat);
        if (conDOP) ScriviNuovo(d + "/F" + std::to_string(t) + ".DOP", dop);
      }
      ScriviNuovo(d + "/MASTER", std::string(53 * static_cast<size_t>(n + 1), 'm'));
      ScriviNuovo(d + "/EMASTER", std::string(192 * static_cast<size_t>(n + 1), 'e'));
      ScriviNuovo(d + "/XMASTER", std::string(150 * static_cast<size_t>(n + 1), 'x'));
    }
    Flush(b);
    return Secondi(t0);
  };
  // Without the field lists: measured on its own.
  Misure vuota;
  Misura(
      senzaDOP, vuota,
      [&] {
        fs::remove_all(b);
        fs::create_directories(b);
      },
      [&] { return pavimentoDi(false); }, [] { return 0.0; });
  Misura(
      sistema, pavimento,
      [&] {
        fs::remove_all(a), fs::remove_all(b);
        fs::create_directories(a), fs::create_directories(b);
      },
      [&] {
        double s = Applica(a, file);
        if (NumCartelle() != cartelle) Muori("the first file made " + std::to_string(NumCartelle()) + " folders");
        return s;
      },
      [&] { return pavimentoDi(true); });
  fs::remove_all(a);
  fs::remove_all(b);
}

// 50 new days for 1,000 securities: more than ten bars each, so every data file is rewritten.
void Fusione(const std::string& radice, Misure& sistema, Misure& pavimento) {
  constexpr int cartelle = 20, titoli = 1000, giorni = 50;
  const std::string modello = Modello(radice, cartelle);
  const std::string file = radice + "/fusione.STT";
  std::vector<std::string> righe;
  for (int k = 0; k < titoli; ++k)
    for (int g = 1; g <= giorni; ++g)
      righe.push_back(RigaBarra(Simbolo(k / TitoliPerCartella + 1, k % TitoliPerCartella + 1), BarreStoriche + g));
  ScriviFileAggiornamento(file, righe);
  std::string nuove;
  for (int g = 1; g <= giorni; ++g) nuove += BarraMBF(BarreStoriche + g);
  const std::string a = radice + "/a", b = radice + "/b";
  Misura(
      sistema, pavimento, [&] { Copia(modello, a), Copia(modello, b); },
      [&] {
        return ApplicaEVerifica(a, file, NomeCartella(titoli / TitoliPerCartella) + "/F250.DAT",
                                BarreStoriche + giorni + 1, "the merge did not write the 50 days");
      },
      [&] {
        auto t0 = Orologio::now();
        const std::vector<std::string> master = LettureIniziali(file, b, cartelle);
        for (int k = 0; k < titoli; ++k) {
          const std::string d = b + "/" + NomeCartella(k / TitoliPerCartella + 1);
          const std::string p = d + "/F" + std::to_string(k % TitoliPerCartella + 1) + ".DAT";
          std::string dati = Leggi(p);
          dati += nuove;
          ScriviI16(dati, 2, WordDaLong(static_cast<int32_t>(dati.size() / 28)));
          Sostituisci(p, dati, d + "/~FFF.tmp");
        }
        for (int c = 1; c <= titoli / TitoliPerCartella; ++c) {
          const std::string d = b + "/" + NomeCartella(c);
          Sostituisci(d + "/MASTER", master[static_cast<size_t>(c) - 1], d + "/MASTER.tmp");
        }
        Flush(b);
        return Secondi(t0);
      });
  fs::remove_all(a);
  fs::remove_all(b);
}

// The judgement of a text update file of about 100 MB (5,000 securities, hundreds of days each)
// against the whole update run of that file, of which it is part: the key not yet proven (a
// key's first run, the judge's most work).
void Giudizio(const std::string& radice, Misure& giudizio, Misure& corsa) {
  constexpr int cartelle = 20, titoli = cartelle * TitoliPerCartella;
  const std::string modello = Modello(radice, cartelle);
  const std::string file = radice + "/giudizio.STT";
  const size_t riga = RigaBarra(Simbolo(1, 1), BarreStoriche + 1).size() + 2;
  const int giorni = static_cast<int>(100'000'000 / (riga * titoli));
  if (!fs::exists(file) || fs::file_size(file) < 99'000'000) {
    std::printf("writing a text update file of %d days for %d securities...\n", giorni, titoli);
    std::fflush(stdout);
    std::string b;
    for (int k = 0; k < titoli; ++k)
      for (int g = 1; g <= giorni; ++g)
        b += CodificaRiga(RigaBarra(Simbolo(k / TitoliPerCartella + 1, k % TitoliPerCartella + 1), BarreStoriche + g)) + "\r\n";
    ScriviNuovo(file, b);
  }
  const std::string a = radice + "/a";
  for (int g = 0; g < Giri; ++g) {
    Copia(modello, a);
    Stato().TCartella = a;
    ScriviValoreINI(Stato().NomeIni, "EOD", "ChiaveProvata", "");
    ::sync();
    const std::string inAttesa = CartellaProgramma() + "/" + fs::path(file).filename().string();
    std::error_code ec;
    fs::remove(inAttesa, ec);
    fs::create_hard_link(file, inAttesa);
    auto t0 = Orologio::now();
    double secondi = 0;
    {
      CorsaAggiornamento c;
      while (std::optional<FileInAttesa> f = c.Prossimo()) {
        const RisultatoFile r = c.Applica(*f);
        if (r.esito != EsitoApplicazione::Applicato) Muori("the update file " + f->nome + " was not applied: " + r.motivo);
      }
      secondi = c.SecondiDelGiudizio();
    }
    corsa.v.push_back(Secondi(t0));
    giudizio.v.push_back(secondi);
    if (UltimoRecord(a + "/" + NomeCartella(cartelle) + "/F250.DAT") != BarreStoriche + giorni + 1)
      Muori("the run did not write the days of the file");
  }
  fs::remove_all(a);
}

// ---- the intraday stores ----

class BarraMuta : public IBarraProgresso {
 public:
  void ImpostaValore(int) override {}
  void ImpostaColoreBarra(uint32_t) override {}
  void ImpostaColoreSfondo(uint32_t) override {}
};
BarraMuta Muta;

constexpr int TitoliHEX = 200, GiorniHEX = 10, BarreHEX = 400;
std::string NomeHEX(int t) { return "TITOLO " + std::to_string(t); }

i_d_d BarraMinuto(int giorno, int k, float base) {
  i_d_d b;
  b.Data = static_cast<float>(1150102 + giorno);
  b.Ora = static_cast<float>(((9 + k / 60) * 100 + k % 60) * 100);
  // Four prices of their own, as minute bars mostly have, and a quiet minute now and then that
  // keeps one price.
  const float apertura = base + static_cast<float>(k % 97) / 8;
  if (k % 5 == 4) {
    b.Apertura = b.Massimo = b.Minimo = b.Chiusura = apertura;
  } else {
    b.Apertura = apertura;
    b.Massimo = apertura + static_cast<float>(k % 7 + 1) / 16;
    b.Minimo = apertura - static_cast<float>(k % 3 + 1) / 32;
    b.Chiusura = apertura + static_cast<float>(k % 11) / 64 - 0.0625f;
  }
  b.Volume = static_cast<float>(100 + k);
  return b;
}

void PreparaIntraday(const std::string& cartella) {
  fs::remove_all(cartella);
  fs::create_directories(cartella + "/Intra");
  Stato().CartellaIntra = cartella + "/Intra";
  Stato().CartellaIntraTXT = cartella + "/IntraTXT";
  Stato().MasterCaricato = "*";
  Stato().AggiornaFileMetastock = true;
  Stato().AggiornaFileASCII = true;
  Stato().PBCorrente = &Muta;
}

// A text line of the store, as the floor writes it.
void RigaTesto(std::string& out, const i_d_d& r) {
  char b[32];
  auto numero = [&](long long v) { out.append(b, std::to_chars(b, b + sizeof b, v).ptr); };
  auto prezzo = [&](float v) { out.append(b, std::to_chars(b, b + sizeof b, v, std::chars_format::general, 7).ptr); };
  numero(static_cast<long long>(r.Data) + 19000000);
  out += '\t';
  numero(static_cast<long long>(r.Ora) / 10000);
  const int minuti = static_cast<int>(r.Ora) / 100 % 100;
  out += static_cast<char>('0' + minuti / 10);
  out += static_cast<char>('0' + minuti % 10);
  for (float v : {r.Apertura, r.Massimo, r.Minimo, r.Chiusura}) out += '\t', prezzo(v);
  out += '\t';
  numero(std::llround(static_cast<double>(r.Volume)));
  out += "\r\n";
}

void FileIntraday(const std::string& radice, Misure& sistema, Misure& pavimento) {
  const std::string hex = radice + "/B.HEX";
  std::string byte;
  std::vector<i_d_d> barre(BarreHEX);
  for (int g = 0; g < GiorniHEX; ++g)
    for (int t = 0; t < TitoliHEX; ++t) {
      for (int k = 0; k < BarreHEX; ++k) barre[static_cast<size_t>(k)] = BarraMinuto(g, k, 10);
      byte += BloccoHEX("T" + std::to_string(t), NomeHEX(t), 1, barre, g % 2 == 0);
    }
  ScriviNuovo(hex, byte);
  {  // the floor's lines are the store's own
    std::string mia;
    RigaTesto(mia, BarraMinuto(3, 77, 10));
    if (mia != HexToString(BarraMinuto(3, 77, 10)) + "\r\n") Muori("the floor's text line differs from the store's");
  }
  const std::string a = radice + "/a", b = radice + "/b";
  Misura(
      sistema, pavimento,
      [&] {
        PreparaIntraday(a);
        fs::remove_all(b);
        fs::create_directories(b + "/ms");
        fs::create_directories(b + "/txt");
      },
      [&] {
        PreparaIntraday(a);
        Stato().PBTotale = static_cast<float>(byte.size() + 1);
        Stato().PBValore = 0;
        Stato().TCartella = a;
        const double s = ApplicaInAttesa(hex);
        if (UltimoRecord(a + "/Intra/1/F200.DAT") != GiorniHEX * BarreHEX + 1) Muori("the blocks were not all placed");
        return s;
      },
      [&] {
        auto t0 = Orologio::now();
        const std::string f = Leggi(hex);
        size_t p = 0;
        std::string mbf, testo;
        for (int blocco = 0; blocco < TitoliHEX * GiorniHEX; ++blocco) {
          const int t = blocco % TitoliHEX;
          p += (blocco / TitoliHEX) % 2 == 0 ? LunghezzaTitoloHH_Old : LunghezzaTestataHH + LunghezzaTitoloHH;
          mbf.clear(), testo.clear();
          for (int k = 0; k < BarreHEX; ++k, p += LunghezzaBarraHH) {
            i_d_d r = DecodificaBarraHH(std::string_view(f).substr(p, LunghezzaBarraHH));
            mbf += CodificaIDD(r);
            RigaTesto(testo, r);
          }
          const std::string dat = b + "/ms/F" + std::to_string(t + 1) + ".DAT";
          int fd = ::open(dat.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
          struct stat st;
          ::fstat(fd, &st);
          char h[32] = {};
          if (st.st_size >= 32) ::pread(fd, h, 32, 0);
          const off_t fine = std::max<off_t>(st.st_size, 32);
          ::pwrite(fd, mbf.data(), mbf.size(), fine);
          const uint16_t n = static_cast<uint16_t>(fine / 32 + BarreHEX);
          h[2] = static_cast<char>(n & 0xff);
          h[3] = static_cast<char>(n >> 8);
          ::pwrite(fd, h, 32, 0);
          ::close(fd);
          const std::string txt = b + "/txt/" + NomeHEX(t) + ".txt";
          fd = ::open(txt.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
          ::write(fd, testo.data(), testo.size());
          ::close(fd);
        }
        Sostituisci(b + "/ms/MASTER", std::string(53 * (TitoliHEX + 1), 'm'), b + "/ms/MASTER.tmp");
        Flush(b);
        return Secondi(t0);
      });
  fs::remove_all(a);
  fs::remove_all(b);
}

// Writes the bars da .. da + n - 1 (20,000 a security, 400 a day) as the update file of one block
// and makes it the current block.
std::string FileBlocco(const std::string& percorso, int da, int n, float base) {
  std::string b;
  for (int i = da; i < da + n; ++i) b += CodificaBarraHH(BarraMinuto(i / BarreHEX, i % BarreHEX, base));
  ScriviNuovo(percorso, b);
  FileHEXCorrente() = percorso;
  RecTitoloHH_Old().Conta = n;
  return percorso;
}

void FusioneTesto(const std::string& radice, Misure& testo, Misure& pavimentoTesto, Misure& ms, Misure& pavimentoMS) {
  constexpr int titoli = 10, memorizzate = 20000, blocco = 400;
  // The system works in a, the floor in b: the same files, in the same state on the disk.
  const std::string a = radice + "/a", b = radice + "/b";
  std::vector<int32_t> voci;
  auto dat = [&](int g) { return b + "/Intra/1/F" + std::to_string(g + 1) + ".DAT"; };
  auto txt = [&](int g) { return b + "/IntraTXT/1/T" + std::to_string(g) + ".txt"; };
  auto prepara = [&] {
    PreparaIntraday(a);
    fs::create_directories(a + "/IntraTXT/1");
    voci.clear();
    FileBlocco(a + "/B.HEX", 0, memorizzate, 1);
    for (int g = 0; g < titoli; ++g) {
      std::string s = "B" + std::to_string(g);
      RicercaTickerMaster(s, 1);
      voci.push_back(ID_TIT_Aggiungi(s, "T" + std::to_string(g), 1));
      std::ifstream f(FileHEXCorrente(), std::ios::binary);
      if (ID_ElaboraDati(f, voci.back()) < 0) Muori("ID_ElaboraDati failed");
      f.clear(), f.seekg(0);
      if (ElaboraDatiAscii(f, a + "/IntraTXT/1/", "T" + std::to_string(g)) < 0) Muori("ElaboraDatiAscii failed");
    }
    ScriviMasterInSospeso();
    // An overlapping block: 400 bars from bar 19,800 on, with new prices.
    FileBlocco(a + "/B.HEX", memorizzate - blocco / 2, blocco, 2);
    fs::remove_all(b);
    fs::copy(a, b, fs::copy_options::recursive);
  };
  auto riscrivi = [&](const std::function<std::string(int)>& percorso) {
    auto t0 = Orologio::now();
    for (int g = 0; g < titoli; ++g) {
      const std::string p = percorso(g);
      Sostituisci(p, Leggi(p), p + ".tmp");
    }
    return Secondi(t0);
  };
  auto mergeTesto = [&] {
    auto t0 = Orologio::now();
    for (int g = 0; g < titoli; ++g) {
      std::ifstream f(FileHEXCorrente(), std::ios::binary);
      if (ElaboraDatiAscii(f, a + "/IntraTXT/1/", "T" + std::to_string(g)) != memorizzate + blocco / 2)
        Muori("the text merge did not give the lines expected");
    }
    return Secondi(t0);
  };
  auto mergeMS = [&] {
    auto t0 = Orologio::now();
    RicercaTickerMaster("B0", 1);
    for (int g = 0; g < titoli; ++g) {
      std::ifstream f(FileHEXCorrente(), std::ios::binary);
      if (ID_ElaboraDati(f, voci[static_cast<size_t>(g)]) < 0) Muori("ID_ElaboraDati failed");
    }
    ScriviMasterInSospeso();
    return Secondi(t0);
  };
  for (int giro = 0; giro < Giri; ++giro) {
    prepara();
    if (giro % 2 == 0) {
      testo.v.push_back(Pulito(mergeTesto));
      pavimentoTesto.v.push_back(Pulito([&] { return riscrivi(txt); }));
      ms.v.push_back(Pulito(mergeMS));
      pavimentoMS.v.push_back(Pulito([&] { return riscrivi(dat); }));
    } else {
      pavimentoTesto.v.push_back(Pulito([&] { return riscrivi(txt); }));
      testo.v.push_back(Pulito(mergeTesto));
      pavimentoMS.v.push_back(Pulito([&] { return riscrivi(dat); }));
      ms.v.push_back(Pulito(mergeMS));
    }
  }
  fs::remove_all(a);
  fs::remove_all(b);
}

// ---- the whole cycle ----

void Ciclo(const std::string& radice) {
  std::vector<std::string> argomenti = {BENCH_CICLO_ESEGUIBILE, radice + "/ciclo", "--giri", std::to_string(std::max(Giri / 2, 2))};
  std::vector<char*> argv;
  for (std::string& s : argomenti) argv.push_back(s.data());
  argv.push_back(nullptr);
  int tubo[2];
  if (::pipe(tubo) != 0) Muori("pipe");
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_adddup2(&azioni, tubo[1], 1);
  posix_spawn_file_actions_addclose(&azioni, tubo[0]);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), environ) != 0) Muori("cannot start bench_ciclo");
  posix_spawn_file_actions_destroy(&azioni);
  ::close(tubo[1]);
  std::string uscita;
  char b[4096];
  for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) uscita.append(b, static_cast<size_t>(n));
  ::close(tubo[0]);
  int stato = 0;
  ::waitpid(pid, &stato, 0);
  if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0) {
    Esito = false;
    std::printf("bench_ciclo failed:\n%s", uscita.c_str());
    return;
  }
  // Its rounds and its summary, indented.
  size_t p = 0;
  for (size_t q; (q = uscita.find('\n', p)) != std::string::npos; p = q + 1) {
    const std::string riga = uscita.substr(p, q - p);
    if (riga.rfind("round ", 0) == 0 || riga.rfind("best of", 0) == 0 || riga.rfind("  ", 0) == 0)
      std::printf("  %s\n", riga.c_str());
  }
}

// The file system of the folder; refuses one held in memory.
void ControllaDisco(const std::string& cartella) {
  struct statfs sf;
  if (::statfs(cartella.c_str(), &sf) != 0) Muori("cannot ask the file system of " + cartella);
  const unsigned long tipo = static_cast<unsigned long>(sf.f_type);
  if (tipo == 0x01021994UL || tipo == 0x858458f6UL)
    Muori(cartella + " is on a memory file system: give a folder on a real disk");
  const std::map<unsigned long, std::string> nomi = {{0xEF53UL, "ext2/3/4"}, {0x58465342UL, "xfs"},
                                                     {0x9123683EUL, "btrfs"}, {0x794c7630UL, "overlayfs"}};
  auto it = nomi.find(tipo);
  char t[32];
  std::snprintf(t, sizeof t, "0x%lx", tipo);
  std::printf("work folder %s, file system %s\n", cartella.c_str(), it != nomi.end() ? it->second.c_str() : t);
}

}  // namespace

const char* const kUso =
    "usage: bench_aggiornamento [FOLDER] [--giri N] [--solo K] [--senza-linearita] [--senza-ciclo]\n"
    "  FOLDER: where the databases are built and kept (default: beside this executable; never a tmpfs)\n"
    "  --giri N: each figure measured N times (default 7)\n"
    "  --solo K: line K alone, 1 to 8\n"
    "  --senza-linearita: without line 6 (20,000 securities)\n"
    "  --senza-ciclo: without line 7 (the whole automatic cycle)\n";

int main(int argc, char** argv) {
  std::string radice;
  bool linearita = true, ciclo = true;
  int solo = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--giri" && i + 1 < argc) Giri = std::max(1, std::atoi(argv[++i]));
    else if (a == "--solo" && i + 1 < argc) solo = std::atoi(argv[++i]);
    else if (a == "--senza-linearita") linearita = false;
    else if (a == "--senza-ciclo") ciclo = false;
    else {
      ControllaParolaStrumento(a, "bench_aggiornamento", kUso);
      radice = a;
    }
  }
  if (radice.empty()) radice = (fs::canonical("/proc/self/exe").parent_path() / "lavoro").string();
  fs::create_directories(radice);
  radice = fs::canonical(radice).string();
  ControllaDisco(radice);

  fs::create_directories(radice + "/programma");
  ImpostaCartellaProgramma(radice + "/programma");
  ImpostaNomeEseguibile("Programma");
  Stato().NomeLog = "Programma.log";
  Stato().ChiaveCodifica = Chiave;
  Stato().AggiornamentoInCorso = true;
  std::printf("each figure %d times: median [lowest - highest]\n", Giri);

  auto cartelleDi = [](int titoli) { return std::to_string((titoli + 254) / 255); };
  auto linea = [&](int k) { return solo == 0 || solo == k || (solo == 6 && k <= 2); };
  // Lines 1 and 2 and their copies for 20,000 securities are measured in the same rounds.
  const bool grande = linearita && (solo == 0 || solo == 6);
  Misure s1, p1, s2, p2, d2, s3, p3, s4, p4, d4;
  if (linea(1)) {
    ATurno([&] { Giornata(radice, 20, s1, p1); },
           grande ? std::function<void()>([&] { Giornata(radice, 80, s3, p3); }) : nullptr);
    Stampa("1. one day for 5,000 securities in 20 folders", s1, p1, 1.5);
  }
  if (linea(2)) {
    ATurno([&] { PrimoFile(radice, 5000, s2, p2, d2); },
           grande ? std::function<void()>([&] { PrimoFile(radice, 20000, s4, p4, d4); }) : nullptr);
    Stampa("2. the first file: 5,000 new securities in " + cartelleDi(5000) + " folders", s2, p2, 2.0);
    Stampa("   the same against the floor without the field lists F<n>.DOP", s2, d2, 0, "floor without DOP");
  }
  if (linea(3)) {
    Misure s, p;
    Fusione(radice, s, p);
    Stampa("3. 50 days for 1,000 securities in one file (the merging rewrite)", s, p, 1.5);
  }
  if (linea(4)) {
    Misure s, p;
    FileIntraday(radice, s, p);
    Stampa("4. a binary intraday file of 2,000 blocks of 400 bars, both stores", s, p, 1.5);
  }
  if (linea(5)) {
    Misure t, pt, m, pm;
    FusioneTesto(radice, t, pt, m, pm);
    Stampa("5. the text store's merge of 400 bars into 20,000 (10 securities)", t, pt, 2.0, "read and rewrite");
    Stampa("   the intraday MetaStock merge of the same block, for information", m, pm, 0, "read and rewrite");
  }
  if (linea(8)) {
    Misure g, c;
    Giudizio(radice, g, c);
    Stampa("8. the judgement of a 100 MB text update file, in its whole update run", g, c, 0.25, "whole run",
           "judgement");
  }
  if (grande) {
    Stampa("6a. one day for 20,000 securities in 80 folders", s3, p3, 1.5);
    Stampa("    the same against line 1 (the cost grows linearly)", s3, s1, 4.5, "line 1");
    Stampa("    its floor against the floor of line 1, for information", p3, p1, 0, "floor of line 1", "floor");
    Stampa("6b. the first file: 20,000 new securities in " + cartelleDi(20000) + " folders", s4, p4, 2.0);
    Stampa("    the same against the floor without the field lists F<n>.DOP", s4, d4, 0, "floor without DOP");
    Stampa("    the same against line 2 (the cost grows linearly)", s4, s2, 4.5, "line 2");
    Stampa("    its floor against the floor of line 2, for information", p4, p2, 0, "floor of line 2", "floor");
  }
  if (ciclo && linea(7)) {
    std::printf("7. the whole automatic cycle of Programma -agg against curl and unzip (tools/bench_ciclo)\n");
    std::fflush(stdout);
    Ciclo(radice);
  }
  std::printf("%s\n", Esito ? "every target met" : "SOME TARGETS NOT MET");
  return Esito ? 0 : 2;
}
