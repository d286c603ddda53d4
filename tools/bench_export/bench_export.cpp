// Times the export of a whole database into one file on the real disk, on two databases of 4
// folders of 255 securities: one of 8,000 bars each (8.16 million lines) with prices of two or
// three decimals, exported as date, open, high, low, close and volume with "," between them; one
// of 2,000 bars each (2.04 million lines) with prices at full precision (every price a float of
// 24 significant bits, volumes up to 2^31, an open interest), exported with every field: symbol,
// date, the five numbers, the open interest and the description. Prints for each, beside its
// target:
//
// - the engine (Esporta, in this process) against the floor: a hand-written formatter that reads
//   each data file whole, decodes its bars and writes byte for byte what the engine writes (the
//   shortest text that reads back as the float, rounded to four decimals, or from 2^24 up the
//   whole number: whole values and prices below 1000 by integer arithmetic, the rest through
//   std::to_chars) through a buffer of 1 MiB; the two outputs are compared byte for byte
//   (target: the engine within 2 times);
// - the whole unattended run of the real executable ("Quelex -agg", no display, the list and
//   options in its settings): its wall time and peak memory, its output compared with the
//   engine's, its time against the floor (target: at most 0.6 of it on two processors, as under
//   "taskset -c 0,1"), and against atem, a public MetaStock reader, on the same folders when
//   "atem" is on PATH (target: at most 0.6 of atem's time on two processors).
//
// Each side runs three times, in turns, each time after what the others wrote has reached the
// disk (sync), and the best time of each is printed, with the number of processors the benchmark
// may run on and the number of distinct cores they sit on (two threads of one core are not two
// cores: read the targets on two cores, with taskset or with the other processors offline). The
// executable flushes its output to the disk before it renames it into place; the
// floor does not, so the executable's time holds that flush too.
//
//   bench_export [folder] [--quelex <executable>] [--atem <command>]
//   bench_export --help
// The databases and the outputs go below the folder (default: the system's temporary folder);
// the databases are built once and kept. The atem command is run through the shell once per
// folder, {cartella} replaced by the folder and {uscita} by the file it should write (default
// "atem {cartella} > {uscita}").
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "tools/UsoStrumento.h"

namespace fs = std::filesystem;

namespace {

constexpr int kCartelle = 4, kTitoli = 255;

void Scrivi(const std::string& percorso, const std::string& byte) {
  EsitoSistema e = ScriviFileSostituendo(percorso, byte);
  if (!e) {
    std::fprintf(stderr, "impossibile scrivere %s: %s\n", percorso.c_str(), e.descrizione.c_str());
    std::exit(1);
  }
}

// The two databases: prices on a random walk with two or three decimals and volumes up to a few
// million (as a market's data are stored), or the same walk at full precision, every price a
// float of 24 significant bits, volumes up to 2^31 and an open interest.
struct Database {
  const char* nome;
  int barre;
  bool piena;
};
constexpr Database kArrotondato{"bench-export-db", 8000, false};
constexpr Database kPieno{"bench-export-db-piena", 2000, true};

void CreaDatabase(const std::string& radice, const Database& d) {
  if (fs::exists(radice + "/pronto")) return;
  fs::remove_all(radice);
  std::mt19937 caso(42);
  std::uniform_real_distribution<double> passo(-0.02, 0.02);
  std::uniform_int_distribution<int> volume(100, d.piena ? 2147483647 : 5000000);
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
      TestataDat h;
      h.UltimoRecord = d.barre + 1;
      std::string dat = CodificaTestataDat(h, LunghezzaBarra);
      double prezzo = 1 + caso() % 200;
      auto giorno = std::chrono::sys_days(std::chrono::year{1990} / 1 / 1);
      for (int b = 0; b < d.barre; ++b, giorno += std::chrono::days{1}) {
        std::chrono::year_month_day g{giorno};
        prezzo = std::max(0.05, prezzo * (1 + passo(caso)));
        auto arrotonda = [&](double v) {
          if (d.piena) return static_cast<float>(v);
          return static_cast<float>(std::round(v * (prezzo < 10 ? 1000 : 100)) / (prezzo < 10 ? 1000 : 100));
        };
        RecordBarra x{DataMSDa(static_cast<int>(g.year()), static_cast<int>(static_cast<unsigned>(g.month())),
                               static_cast<int>(static_cast<unsigned>(g.day()))),
                      arrotonda(prezzo), arrotonda(prezzo * 1.01), arrotonda(prezzo * 0.99), arrotonda(prezzo * 1.002),
                      static_cast<float>(volume(caso)), d.piena ? static_cast<float>(volume(caso) % 1000000) : 0};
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

char* Cifre(char* p, uint32_t v) {
  char c[12];
  int k = 0;
  do c[k++] = static_cast<char>('0' + v % 10), v /= 10;
  while (v);
  while (k) *p++ = c[--k];
  return p;
}

// The floor's number: the shortest digits of the float (std::to_chars), rounded half away from
// zero to four decimals on those digits, no trailing zeros, "0" for zero, not-a-number and the
// infinities; from 2^24 up, where every float is whole, its whole number. A whole value is
// written as an integer, and a value below 1000 that its nearest
// four decimals read back as (a float's gap there is below 10^-4, so that is its shortest text)
// as those decimals; the rest through std::to_chars.
char* Numero(char* p, float v) {
  const uint32_t bit = std::bit_cast<uint32_t>(v), assoluto = bit & 0x7FFFFFFF;
  if (assoluto == 0 || assoluto >= 0x7F800000) {
    *p++ = '0';
    return p;
  }
  const float a = std::bit_cast<float>(assoluto);
  if (a >= 16777216.0f) {
    if (bit >> 31) *p++ = '-';
    if (a < 18446744073709551616.0f) return std::to_chars(p, p + 24, static_cast<uint64_t>(a)).ptr;
    return std::to_chars(p, p + 48, static_cast<double>(a), std::chars_format::fixed, 0).ptr;
  }
  if (static_cast<float>(static_cast<uint32_t>(a)) == a) {
    if (bit >> 31) *p++ = '-';
    return Cifre(p, static_cast<uint32_t>(a));
  }
  if (a < 1000.0f && a >= 0.001f) {
    const long long n = std::llround(static_cast<double>(a) * 10000.0);
    if (static_cast<float>(static_cast<double>(n) / 10000.0) == a) {
      if (bit >> 31) *p++ = '-';
      p = Cifre(p, static_cast<uint32_t>(n / 10000));
      int f = static_cast<int>(n % 10000), d = 4;
      while (f % 10 == 0) f /= 10, --d;
      *p++ = '.';
      for (int i = d - 1; i >= 0; --i) p[i] = static_cast<char>('0' + f % 10), f /= 10;
      return p + d;
    }
  }
  char t[32];
  char* fine = std::to_chars(t, t + sizeof t, a, std::chars_format::scientific).ptr;
  // t: d[.ddd]e(+|-)xx; the digits and the place of the decimal point after the first digit.
  char d[16];
  int n = 0;
  char* c = t;
  for (; *c != 'e'; ++c)
    if (*c != '.') d[n++] = *c;
  int esponente = 0;
  std::from_chars(c + (c[1] == '+' ? 2 : 1), fine, esponente);
  int interi = esponente + 1;  // digits before the point (may be <= 0)
  int tenute = interi + 4;
  if (tenute < n) {
    if (tenute < 0 || (tenute == 0 && d[0] < '5')) {
      *p++ = '0';
      return p;
    }
    bool su = d[tenute] >= '5';
    n = tenute;
    int i = n - 1;
    for (; su && i >= 0; --i) {
      if (d[i] == '9') d[i] = '0';
      else ++d[i], su = false;
    }
    if (su) {  // every digit was 9: one more digit in front
      std::memmove(d + 1, d, static_cast<size_t>(n));
      d[0] = '1';
      ++n;
      ++interi;
    }
  }
  while (n > 0 && n > interi && d[n - 1] == '0') --n;
  if (n == 0) {
    *p++ = '0';
    return p;
  }
  if (bit >> 31) *p++ = '-';
  if (interi >= n) {
    std::memcpy(p, d, static_cast<size_t>(n));
    p += n;
    std::memset(p, '0', static_cast<size_t>(interi - n));
    return p + (interi - n);
  }
  if (interi <= 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<size_t>(-interi));
    p += -interi;
  } else {
    std::memcpy(p, d, static_cast<size_t>(interi));
    p += interi;
    *p++ = '.';
  }
  const int da = std::max(interi, 0);
  std::memcpy(p, d + da, static_cast<size_t>(n - da));
  return p + (n - da);
}

char* Due(char* p, long long v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// The floor: date, open, high, low, close and volume with "," between them; with every field,
// the symbol first and the open interest and the description after them.
double Pavimento(const std::string& uscita, bool tutti) {
  auto inizio = std::chrono::steady_clock::now();
  int fd = ::open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(size_t{1} << 20);
  size_t usati = 0;
  for (int m = 1; m <= NumCartelle(); ++m) {
    const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
    for (int e = 1; e <= c.Testata.NumeroVoci; ++e) {
      const RecordMaster& voce = c.Voci[static_cast<size_t>(e)];
      const std::string simbolo = Spazi(voce.Simbolo) + ",", nome = "," + Spazi(voce.Nome);
      auto dati = LeggiFileIntero(c.Percorso + "F" + std::to_string(voce.NumeroFile) + ".DAT");
      std::string_view v(*dati);
      int32_t conta = LongDaWord(LeggiI16(v, 2)) - 1;
      for (int32_t r = 1; r <= conta; ++r) {
        if (usati + 512 > buffer.size()) {
          if (::write(fd, buffer.data(), usati) != static_cast<ssize_t>(usati)) std::exit(1);
          usati = 0;
        }
        RecordBarra b = DecodificaRecordBarra(v.substr(static_cast<size_t>(r) * LunghezzaBarra));
        char* p = buffer.data() + usati;
        if (tutti) {
          std::memcpy(p, simbolo.data(), simbolo.size());
          p += simbolo.size();
        }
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
        if (tutti) {
          *p++ = ',';
          p = Numero(p, b.OpenInterest);
          std::memcpy(p, nome.data(), nome.size());
          p += nome.size();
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

// "uguali, N byte", or where the two files first differ.
std::string Confronta(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(size_t{1} << 20), bb(size_t{1} << 20);
  uint64_t posizione = 0;
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    const size_t na = static_cast<size_t>(fa.gcount()), nb = static_cast<size_t>(fb.gcount());
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i)
      if (ba[i] != bb[i]) return "DIVERSI dal byte " + std::to_string(posizione + i);
    posizione += n;
    if (na != nb) return "DIVERSI: uno finisce al byte " + std::to_string(posizione);
    if (na == 0) return "uguali, " + std::to_string(posizione) + " byte";
  }
}

// The wall time of a run of the command in seconds and its peak memory in MiB; a negative time
// when it did not end with status 0.
struct Misura {
  double secondi;
  double mib;
};
Misura Esegui(const std::vector<std::string>& argomenti, bool senzaSchermo) {
  const auto inizio = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (senzaSchermo) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int nulla = ::open("/dev/null", O_WRONLY);
    ::dup2(nulla, 2);
    std::vector<char*> argv;
    for (const std::string& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int stato = 0;
  struct rusage uso {};
  ::wait4(pid, &stato, 0, &uso);
  const double s = Secondi(inizio);
  return {WIFEXITED(stato) && WEXITSTATUS(stato) == 0 ? s : -1, static_cast<double>(uso.ru_maxrss) / 1024.0};
}

std::string SuPath(const std::string& nome) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string resto = path;
  size_t da = 0;
  while (da <= resto.size()) {
    size_t a = resto.find(':', da);
    if (a == std::string::npos) a = resto.size();
    const std::string p = resto.substr(da, a - da) + "/" + nome;
    if (!p.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    da = a + 1;
  }
  return "";
}

std::string Sostituisci(std::string t, const std::string& cosa, const std::string& con) {
  for (size_t p = t.find(cosa); p != std::string::npos; p = t.find(cosa, p + con.size())) t.replace(p, cosa.size(), con);
  return t;
}

// The processors this process may run on, and on how many distinct cores they sit: two
// processors that are the two threads of one core give the workers little more than one, so a
// ratio read on them says nothing of two cores.
std::string ProcessoriUsabili() {
  cpu_set_t insieme;
  CPU_ZERO(&insieme);
  if (::sched_getaffinity(0, sizeof insieme, &insieme) != 0) return "?";
  std::vector<std::string> core;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &insieme)) continue;
    const std::string topologia = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/";
    std::ifstream pacchetto(topologia + "physical_package_id"), nucleo(topologia + "core_id");
    std::string p, n;
    if (!(pacchetto >> p) || !(nucleo >> n)) return std::to_string(CPU_COUNT(&insieme));
    if (std::find(core.begin(), core.end(), p + ":" + n) == core.end()) core.push_back(p + ":" + n);
  }
  return std::to_string(CPU_COUNT(&insieme)) + ", su " + std::to_string(core.size()) +
         (core.size() == 1 ? " core" : " core distinti");
}

class Silenzio : public Quelex::IMessaggiEsportazione {
 public:
  void Errore(const std::string& t) override { std::fprintf(stderr, "errore: %s\n", t.c_str()); }
  void Messaggio(const std::string&, const std::string&) override {}
  void Stato(const std::string&) override {}
};

}  // namespace

const char* const kUso =
    "uso: bench_export [cartella] [--quelex <eseguibile>] [--atem <comando>]\n"
    "  cartella: dove creare il database e le uscite (predefinita: la cartella temporanea del sistema)\n"
    "  --quelex: l'eseguibile Quelex da misurare (predefinito: quello costruito)\n"
    "  --atem:   il comando di atem, {cartella} e {uscita} sostituiti (predefinito: \"atem {cartella} > {uscita}\")\n"
    "Misura due database: prezzi di due o tre decimali, e prezzi a piena precisione esportati con ogni campo.\n"
    "Il rapporto di Quelex -agg al pavimento, e ad atem quando c'è, ha l'obiettivo di 0,6 su due core distinti\n"
    "(taskset -c 0,1 dove i processori 0 e 1 non sono i due thread di un solo core).\n";

// Measures the engine, the floor, the real executable and atem (when atem is given) on one
// database, and prints each beside its target; false when a side did not finish.
bool MisuraDatabase(const std::string& base, const Database& d, const std::string& programma, const std::string& quelex,
            const std::string& atem) {
  fs::remove_all(programma);
  fs::create_directories(programma);
  ImpostaCartellaProgramma(programma);
  Stato().NomeLog = "bench-export.log";
  const std::string radice = base + "/" + d.nome;
  std::printf("database: %s (%s)\n", radice.c_str(), d.piena ? "prezzi a piena precisione, ogni campo" : "prezzi di due o tre decimali");
  std::fflush(stdout);
  CreaDatabase(radice, d);

  Quelex::AlberoCartelle albero;
  Quelex::ProgressoScansione progresso;
  if (!Quelex::LeggiTuttiMasters(radice, albero, progresso)) return false;
  std::vector<Quelex::RigaLista> righe;
  std::string lista = "Lista Ticker\r\n";
  for (int m = 1; m <= NumCartelle(); ++m)
    for (int e = 1; e <= kTitoli; ++e) {
      const CartellaMaster& c = Cartelle()[static_cast<size_t>(m)];
      righe.push_back({Spazi(c.Voci[static_cast<size_t>(e)].Simbolo), Spazi(c.Voci[static_cast<size_t>(e)].Nome), c.Nome});
      lista += righe.back().Simbolo + "," + righe.back().Descrizione + "," + righe.back().Cartella + "\r\n";
    }

  Quelex::ExportOptions o;
  o.OCosaEx = 2;
  o.CSimbolo = o.COi = o.CDescrizione = d.piena;
  o.TOutput = base + "/bench-export-nostro.csv";
  const std::string uscitaPavimento = base + "/bench-export-pavimento.csv";
  const std::string uscitaQuelex = base + "/bench-export-quelex.csv";
  const std::string uscitaAtem = base + "/bench-export-atem";
  Silenzio messaggi;
  Quelex::Esportazione motore(messaggi);

  // The real executable in a program folder of its own, with the same list and options.
  const std::string eseguibile = programma + "/Quelex";
  fs::copy_file(quelex, eseguibile, fs::copy_options::overwrite_existing);
  Scrivi(programma + "/Bench.lst", lista);
  const std::string tutti = d.piena ? "CSimbolo=1\r\nCOI=1\r\nCDescrizione=1\r\n" : "";
  const std::string ini = "[GEN]\r\nDIR=" + radice + "\r\nLISTA=Bench\r\n[EXP]\r\n" + tutti + "OCosaEx=2\r\nTOutput=" +
                          uscitaQuelex + "\r\n";

  double nostro = 1e9, pavimento = 1e9, intero = 1e9, tempoAtem = 1e9, memoria = 0;
  for (int giro = 0; giro < 3; ++giro) {
    // Each side starts with nothing of the others' outputs still waiting to be written to the
    // disk, so that none pays for another's writing.
    ::sync();
    auto inizio = std::chrono::steady_clock::now();
    if (motore.Esporta(o, righe, true) != Quelex::EsitoEsportazione::Completata) return false;
    nostro = std::min(nostro, Secondi(inizio));
    ::sync();
    pavimento = std::min(pavimento, Pavimento(uscitaPavimento, d.piena));
    Scrivi(programma + "/Quelex.ini", ini);
    ::sync();
    const Misura q = Esegui({eseguibile, "-agg"}, true);
    if (q.secondi < 0) {
      std::fprintf(stderr, "Quelex -agg non è finito con stato 0 (vedi %s/Quelex.log)\n", programma.c_str());
      return false;
    }
    intero = std::min(intero, q.secondi);
    memoria = std::max(memoria, q.mib);
    if (!atem.empty()) {
      ::sync();
      inizio = std::chrono::steady_clock::now();
      for (int m = 1; m <= NumCartelle(); ++m) {
        std::string c = Cartelle()[static_cast<size_t>(m)].Percorso;
        c.pop_back();
        const std::string riga = Sostituisci(Sostituisci(atem, "{cartella}", "'" + c + "'"), "{uscita}",
                                             "'" + uscitaAtem + std::to_string(m) + ".txt'");
        if (std::system(riga.c_str()) != 0) {
          std::fprintf(stderr, "atem non è finito con stato 0: %s\n", riga.c_str());
          return false;
        }
      }
      tempoAtem = std::min(tempoAtem, Secondi(inizio));
    }
  }
  const uintmax_t byteNostro = fs::file_size(o.TOutput);
  std::printf("righe: %d (%d cartelle di %d titoli di %d barre), %ju byte\n", kCartelle * kTitoli * d.barre, kCartelle,
              kTitoli, d.barre, byteNostro);
  std::printf("motore (Esporta):        %.3f s\n", nostro);
  std::printf("pavimento (a mano):      %.3f s, uscita %s\n", pavimento,
              Confronta(o.TOutput, uscitaPavimento).c_str());
  std::printf("  motore / pavimento:    %.2f (obiettivo: al massimo 2)\n", nostro / pavimento);
  std::printf("Quelex -agg intero:      %.3f s, memoria di picco %.1f MiB, uscita %s\n", intero, memoria,
              Confronta(o.TOutput, uscitaQuelex).c_str());
  const std::string processori = ProcessoriUsabili();
  std::printf("  Quelex -agg / pavimento: %.2f (obiettivo su 2 processori: al massimo 0,6; processori usabili: %s)\n",
              intero / pavimento, processori.c_str());
  if (atem.empty()) {
    std::printf("atem:                    non trovato sul PATH, confronto non eseguito (obiettivo: Quelex -agg al "
                "massimo 0,6 volte atem su 2 processori)\n");
  } else {
    std::printf("atem (%s):  %.3f s\n", atem.c_str(), tempoAtem);
    std::printf("  Quelex -agg / atem:    %.2f (obiettivo su 2 processori: al massimo 0,6; processori usabili: %s)\n",
                intero / tempoAtem, processori.c_str());
  }
  fs::remove(o.TOutput);
  fs::remove(uscitaPavimento);
  fs::remove(uscitaQuelex);
  for (int m = 1; m <= NumCartelle(); ++m) fs::remove(uscitaAtem + std::to_string(m) + ".txt");
  fs::remove_all(programma);
  std::fflush(stdout);
  return true;
}

int main(int argc, char** argv) {
  std::string base = fs::temp_directory_path().string(), quelex = QUELEX_ESEGUIBILE,
              atem = "atem {cartella} > {uscita}";
  bool cartellaData = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (ChiedeAiutoStrumento(a)) {
      std::fputs(kUso, stdout);
      return 0;
    }
    if ((a == "--quelex" || a == "--atem") && i + 1 < argc) {
      (a == "--quelex" ? quelex : atem) = argv[++i];
    } else if (a.empty() || a[0] == '-' || cartellaData) {
      std::fprintf(stderr, "bench_export: argomento non valido: %s\n%s", a.c_str(), kUso);
      return 1;
    } else {
      base = a;
      cartellaData = true;
    }
  }
  base = fs::absolute(base).string();
  const std::string programma = base + "/bench-export-programma";
  const std::string comandoAtem = SuPath("atem");
  bool ok = true;
  for (const Database& d : {kArrotondato, kPieno})
    ok = MisuraDatabase(base, d, programma, quelex, comandoAtem.empty() ? "" : atem) && ok;
  return ok ? 0 : 1;
}
