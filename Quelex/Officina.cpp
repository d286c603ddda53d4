// The workshop of the export. See the header.
//
// A security's lines are built straight into its own text, on a worker thread, so a bar costs no
// allocation; the calling thread writes the texts in list order.
#include "Quelex/Officina.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "Quelex/FileUscita.h"
#include "Quelex/Formattazione.h"
#include "database/mFormati.h"
#include "platform/Codifica.h"
#include "platform/Esito.h"
#include "platform/FileSystem.h"
#include "services/mErrori.h"

namespace Quelex {

unsigned ProcessoriDisponibili() {
  cpu_set_t insieme;
  CPU_ZERO(&insieme);
  int n = ::sched_getaffinity(0, sizeof insieme, &insieme) == 0 ? CPU_COUNT(&insieme) : 0;
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp(n, 1, 8));
}

namespace {

// One data file's bars in memory: conta 28-byte records from byte inizio of byte, which is the
// file as read or, for an older record layout, its bars converted.
struct DatiTitolo {
  std::string_view byte;
  std::string convertite;
  size_t inizio = 0;
  int32_t conta = 0;
};

// Raises when the data file is too short for its header.
void ControllaTestata(const std::string& percorso, size_t dimensione, int32_t lunghezzaRecord) {
  const size_t testata = lunghezzaRecord > 0 ? static_cast<size_t>(lunghezzaRecord) : LunghezzaBarra;
  if (dimensione < testata)
    Solleva(8766, "EsportaTitolo",
            "Il file dati " + percorso + " è danneggiato: " + std::to_string(dimensione) + " byte, meno della sua testata");
}

// Makes room for n bytes, keeping the first usati; new room is not filled.
void Riserva(Testo& t, size_t n, size_t usati) {
  if (n <= t.capacita) return;
  auto nuovo = std::make_unique_for_overwrite<char[]>(n);
  if (usati) std::memcpy(nuovo.get(), t.dati.get(), usati);
  t.dati = std::move(nuovo);
  t.capacita = n;
}

// Reads the whole file into the buffer, which each thread keeps from one file to the next, so
// that reading costs no allocation and touches no new memory; its length.
size_t LeggiNelBuffer(const std::string& percorso, Testo& b) {
  const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) SollevaFile(DaErrnoCorrente(), percorso, "leggere");
  struct stat st {};
  const size_t attesi = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // One byte more than announced tells whether the file grew meanwhile.
  Riserva(b, attesi + 1, 0);
  size_t letti = 0;
  for (;;) {
    if (letti == b.capacita) Riserva(b, b.capacita * 2, letti);
    const ssize_t n = ::read(fd, b.dati.get() + letti, b.capacita - letti);
    if (n < 0) {
      if (errno == EINTR) continue;
      const EsitoSistema e = DaErrnoCorrente();
      ::close(fd);
      SollevaFile(e, percorso, "leggere");
    }
    if (n == 0) break;
    letti += static_cast<size_t>(n);
  }
  ::close(fd);
  return letti;
}

// Formats the bars of one security into its work's text. Touches nothing but the work and the
// read-only settings, so any number of them run at once.
class Formattatore {
 public:
  Formattatore(const Formato& f, Lavoro& l) : f_(f), l_(l) {}

  void Esegui() {
    DatiTitolo d;
    try {
      LeggiDati(d);
    } catch (...) {
      l_.erroreLettura = std::current_exception();
      return;
    }
    if (!f_.intervalloValido) return;
    switch (f_.o.OCosaEx) {
      case 0:
        Prova("EXP_Periodo", [&] { Periodo(d); });
        break;
      case 1:
        Prova("EXP_UltimeNBarre", [&] { UltimeNBarre(d); });
        break;
      default:
        Prova("EXP_TuttoStorico", [&] { TuttoStorico(d); });
        break;
    }
  }

 private:
  template <class F>
  void Prova(const char* dove, F&& f) {
    try {
      f();
    } catch (...) {
      l_.erroreFormato = std::current_exception();
      l_.dove = dove;
    }
  }

  // The data file's bars. A file that holds fewer bars than its header declares gives those it
  // holds, and the work says how many are missing; one too short for its header is damaged.
  void LeggiDati(DatiTitolo& d) {
    const std::string nome = "F" + std::to_string(l_.numeroFile) + ".DAT";
    auto trovato = TrovaIgnorandoMaiuscole(l_.cartella, nome);
    const std::string percorso = trovato ? *trovato : l_.cartella + "/" + nome;
    thread_local Testo lettura;
    const size_t n = LeggiNelBuffer(percorso, lettura);
    const std::string_view dati(lettura.dati.get(), n);
    ControllaTestata(percorso, dati.size(), l_.lunghezzaRecord);
    if (l_.lunghezzaRecord == LunghezzaBarra) {
      d.conta = BarrePresenti(percorso, dati, LunghezzaBarra);
      d.inizio = LunghezzaBarra;
      d.byte = dati;
      return;
    }
    int campi = CampiLayoutVecchio(l_.lunghezzaRecord);
    if (campi == 0)
      Solleva(8766, "EsportaTitolo", "Lunghezza record " + std::to_string(l_.lunghezzaRecord) + " non valida per " + nome);
    // Every record the file holds, as the conversion of the layout reads them; the count only
    // tells whether some are missing.
    BarrePresenti(percorso, dati, campi == 6 ? 24 : 20);
    d.convertite = BarreDaLayoutVecchio(dati, campi);
    d.byte = d.convertite;
    d.conta = static_cast<int32_t>(d.byte.size() / LunghezzaBarra);
  }

  // The whole records of the given length after the header, at most as many as the header
  // declares; a file that holds fewer than it declares is noted in the work, with both counts.
  int32_t BarrePresenti(const std::string& percorso, std::string_view dati, size_t lunghezza) {
    const int32_t ultimo = dati.size() >= 4 ? LongDaWord(LeggiI16(dati, 2)) : 1;
    const int32_t dichiarate = std::max<int32_t>(0, ultimo - 1);
    const int32_t presenti = std::max<int32_t>(0, static_cast<int32_t>(dati.size() / lunghezza) - 1);
    if (presenti < dichiarate) {
      l_.fileCorto = percorso;
      l_.dichiarate = dichiarate;
      l_.presenti = presenti;
    }
    return std::min(presenti, dichiarate);
  }

  void Periodo(const DatiTitolo& d) {
    const float da = DataMSDaTesto(f_.o.TPDa), a = DataMSDaTesto(f_.o.TPA);
    for (int32_t i = 0; i < d.conta; ++i) {
      float data = CampoMBF(d.byte.data() + d.inizio + static_cast<size_t>(i) * LunghezzaBarra);
      if (data < da || data > a) continue;
      Barra(d, i, 1);
    }
  }

  void UltimeNBarre(const DatiTitolo& d) {
    const int32_t k = static_cast<int32_t>(std::min<double>(f_.nMenoUno + 1, d.conta));
    for (int32_t i = d.conta - k; i < d.conta; ++i) Barra(d, i, d.conta - i);
  }

  void TuttoStorico(const DatiTitolo& d) {
    for (int32_t i = 0; i < d.conta; ++i) Barra(d, i, d.conta - i);
  }

  // Writes the line of record i of d; the symbol and description fields are prepared on the
  // first line of a row, so an error in them belongs to the range routine that writes it.
  // restanti, the lines still to come at most, sizes the text the first time.
  void Barra(const DatiTitolo& d, int32_t i, int32_t restanti) {
    if (!campiPronti_) PreparaCampi();
    if (l_.usati + lunghezzaMassima_ > l_.testo.capacita) {
      // Room for the lines to come at a typical length, at least twice the text so far.
      Riserva(l_.testo,
              std::max({l_.testo.capacita * 2, l_.usati + lunghezzaMassima_,
                        l_.usati + static_cast<size_t>(restanti) * (lunghezzaMassima_ / 8 + 16)}),
              l_.usati);
    }
    const RecordBarra b = DecodificaBarra(d.byte.data() + d.inizio + static_cast<size_t>(i) * LunghezzaBarra);
    char* const p = l_.testo.dati.get() + l_.usati;
    l_.usati += static_cast<size_t>(RigaEsportazione(p, b) - p);
  }

  void PreparaCampi() {
    const std::string& q = f_.qualificatore;
    const std::string& s = f_.separatore;
    if (f_.o.CSimbolo) {
      std::string simbolo = AWindows1252(l_.simbolo);
      if (f_.o.CFTaglia) {
        if (simbolo.size() < 3)
          Solleva(5, "Esporta",
                  "il simbolo " + l_.simbolo + " ha meno di 3 caratteri, e \"Taglia primi 3 caratteri del simbolo\" "
                  "non si può applicare");
        simbolo.erase(0, 3);
      }
      campoSimbolo_ = q + simbolo + q + s;
    }
    if (f_.o.CDescrizione) campoDescrizione_ = q + AWindows1252(l_.descrizione) + q + s;
    lunghezzaMassima_ = campoSimbolo_.size() + campoDescrizione_.size() + 7 * (LunghezzaCampo + s.size()) + 2;
    campiPronti_ = true;
  }

  // Writes the data line of the bar, CR LF included, at p (room for lunghezzaMassima_ bytes);
  // returns the end.
  char* RigaEsportazione(char* p, const RecordBarra& b) {
    const ExportOptions& o = f_.o;
    const std::string& separatore = f_.separatore;
    const char decimale = f_.decimale;
    char* const inizio = p;
    const size_t ls = separatore.size();
    // One character most of the time: written as such, not through a copy of unknown length.
    const char primo = ls ? separatore[0] : '\0';
    auto Separa = [&] {
      if (ls == 1) {
        *p++ = primo;
        return;
      }
      std::memcpy(p, separatore.data(), ls);
      p += ls;
    };
    auto Numero = [&](bool presente, float v) {
      if (!presente) return;
      p = AccodaNumero(p, v, decimale);
      Separa();
    };
    if (o.CSimbolo) {
      std::memcpy(p, campoSimbolo_.data(), campoSimbolo_.size());
      p += campoSimbolo_.size();
    }
    if (o.CData) {
      p = date_.Accoda(p, b.Data, o.CFData);
      Separa();
    }
    Numero(o.COpen, b.Apertura);
    Numero(o.CHigh, b.Massimo);
    Numero(o.CLow, b.Minimo);
    Numero(o.CClose, b.Chiusura);
    Numero(o.CVolume, b.Volume);
    Numero(o.COi, b.OpenInterest);
    if (o.CDescrizione) {
      std::memcpy(p, campoDescrizione_.data(), campoDescrizione_.size());
      p += campoDescrizione_.size();
    }
    if (p != inizio) p -= ls;
    *p++ = '\r';
    *p++ = '\n';
    return p;
  }

  const Formato& f_;
  Lavoro& l_;
  bool campiPronti_ = false;
  std::string campoSimbolo_;      // qualified, Windows-1252
  std::string campoDescrizione_;  // qualified, Windows-1252
  size_t lunghezzaMassima_ = 0;   // of one line of the row
  DateDelMese date_;
};

}  // namespace

Officina::Officina(const Formato& f, unsigned operai) : f_(f) {
  try {
    for (unsigned k = 0; k < operai; ++k) operai_.emplace_back([this] { Operaio(); });
  } catch (const std::system_error&) {
    // No more threads: those made are enough, and with none the main thread does the work.
  }
}

Officina::~Officina() {
  {
    std::lock_guard<std::mutex> g(m_);
    fine_ = true;
  }
  daFare_.notify_all();
  for (std::thread& t : operai_) t.join();
}

void Officina::Affida(Lavoro* l) {
  {
    std::lock_guard<std::mutex> g(m_);
    coda_.push_back(l);
  }
  daFare_.notify_one();
}

void Officina::Attendi(Lavoro* l) {
  std::unique_lock<std::mutex> g(m_);
  if (l->stato == 0) {
    coda_.erase(std::find(coda_.begin(), coda_.end(), l));
    Esegui(l, g);
    return;
  }
  fatto_.wait(g, [l] { return l->stato == 2; });
}

void Officina::Restituisci(Lavoro& l) {
  if (!l.testo.dati) return;
  std::lock_guard<std::mutex> g(m_);
  liberi_.push_back(std::move(l.testo));
  l.testo = Testo{};
}

void Officina::Esegui(Lavoro* l, std::unique_lock<std::mutex>& g) {
  l->stato = 1;
  if (!liberi_.empty()) {
    l->testo = std::move(liberi_.back());
    liberi_.pop_back();
  }
  g.unlock();
  Formattatore(f_, *l).Esegui();
  g.lock();
  l->stato = 2;
}

void Officina::Operaio() {
  std::unique_lock<std::mutex> g(m_);
  for (;;) {
    daFare_.wait(g, [this] { return fine_ || !coda_.empty(); });
    if (fine_) return;
    Lavoro* l = coda_.front();
    coda_.pop_front();
    Esegui(l, g);
    fatto_.notify_all();
  }
}

}  // namespace Quelex
