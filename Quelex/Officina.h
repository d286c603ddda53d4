// The workshop of the export: worker threads that read the securities' data files and format
// their lines, each security into its own text, a few rows ahead of the row whose turn it is on
// the calling thread, which writes the texts in list order.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Quelex/Opzioni.h"

namespace Quelex {

// The processors this process may run on (those its affinity allows, not all the machine's),
// 1 to 8.
unsigned ProcessoriDisponibili();

// A buffer that is kept and used again: its bytes are not filled when it is made or grows.
struct Testo {
  std::unique_ptr<char[]> dati;
  size_t capacita = 0;
};

// The run's settings that the formatting reads, made once when the checks have passed and only
// read while the workers run.
struct Formato {
  ExportOptions o;
  std::string separatore;
  std::string qualificatore;
  char decimale = '.';
  // The range routine of the run, or none when the period or bar count is refused: then the
  // data file is only read, and the main thread refuses the range in the row's turn.
  bool intervalloValido = false;
  double nMenoUno = 0;
};

// One security's work: what the main thread copied for it, and what the worker leaves for the
// main thread to log, show and write in the row's turn.
struct Lavoro {
  // The data file, as the folder list and the symbol index named it.
  std::string cartella;  // the folder's path without its final "/"
  int32_t numeroFile = 0;
  int32_t lunghezzaRecord = 0;
  std::string simbolo;
  std::string descrizione;
  // 0 waiting, 1 being done, 2 done; under the workshop's lock.
  int stato = 0;
  // The lines of the row, CR LF included, in testo.dati[0, usati); the buffer comes from the
  // workshop and goes back to it once written.
  Testo testo;
  size_t usati = 0;
  // A data file that holds fewer bars than its header declares: its path and the two counts.
  std::string fileCorto;
  int32_t dichiarate = 0, presenti = 0;
  std::exception_ptr erroreLettura;    // the data file could not be read
  std::exception_ptr erroreFormato;    // the range routine failed after its lines so far
  const char* dove = "";               // the routine that failed
};

// The workers: each takes the oldest work waiting, formats it, and marks it done. The main
// thread hands the works in list order and waits for each in turn; one still waiting when its
// turn comes the main thread does itself, so a run without workers still goes on. The texts'
// buffers go back to the workshop once written and serve the next works, so that the memory of
// a run is touched once, not once per security.
class Officina {
 public:
  Officina(const Formato& f, unsigned operai);
  ~Officina();
  void Affida(Lavoro* l);
  void Attendi(Lavoro* l);
  // The work's text buffer, back for the next works.
  void Restituisci(Lavoro& l);

 private:
  // Formats the work outside the lock, in a buffer from those given back when there is one.
  void Esegui(Lavoro* l, std::unique_lock<std::mutex>& g);
  void Operaio();

  const Formato& f_;
  std::mutex m_;
  std::condition_variable daFare_, fatto_;
  std::deque<Lavoro*> coda_;
  std::vector<Testo> liberi_;
  bool fine_ = false;
  std::vector<std::thread> operai_;
};

}  // namespace Quelex
