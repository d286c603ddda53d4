// The export engine: writes the bars of every security of a ticker list to delimited text, into
// one file for the whole list or one file per security, with the fields, separators, qualifier,
// number and date formats and bar range of an ExportOptions record. One call of Esporta is one
// run; the dialog's OK starts it, in an interactive or an unattended run.
//
// The export file (FileEsportazione): Windows-1252 text, every line ended by CR LF, no byte-order
// mark; an optional header line, then one line per bar, oldest first within a security and the
// securities in list order. Symbols and descriptions pass through byte for byte.
//
// The database is read through the folder list and the symbol index that the scan built
// (Quelex/EOD_Master.h) and never written: each data file is read whole, and one of an older
// record layout (24 or 20 bytes) is converted to 28-byte bars in memory, empty bars dropped, as
// the main program's conversion would store them. A data file of any layout shorter than its
// header's count (a file cut short) gives the bars it holds, and its row is exported in part:
// its lines are written, and the end text and the log say which bars it lost. One too short to
// hold its header (an empty file) is damaged, and its row is not exported. A row not found says
// why: its symbol is an entry of its folder that is not daily, its folder's MASTER is damaged,
// or its folder is not in the database.
//
// Every output is written under the temporary name "<name>.~tmp" in its folder, flushed to the
// disk and renamed over the old file when it is complete, its folder flushed after, so a run
// that is killed or fails, or a power cut, leaves the previous export whole; appending copies
// the old file into the new one first. The new file keeps the old one's group (and, for the
// super-user, its owner) where the user may give it, and its mode. The temporaries are noted in
// the register of Quelex/Temporanei.h, so that those of a killed run are removed by the next run
// that writes into their folder. A device or a pipe named as the output is written in place,
// and so is a file that the user may write in a folder that refuses new files (a shared drop
// file) or that will not let the user put a file over another's (the sticky bit): the log then
// says that a failure would leave it written in part, and nothing reaches it before the first
// bytes of the new export.
//
// One writer per file, across processes and users: a run locks the file it replaces (flock) for
// as long as it writes it, and its temporary too, which it renames while still holding it; a
// run that finds either taken is refused with "è in scrittura da un'altra esportazione in
// corso", and that file fails (the run, for a single file; the row, for a file per security).
// Another user's temporary in the way is told from a running export by its lock (asked of the
// system's lock list when the file cannot be opened), removed when it is a leftover, and when it
// cannot be removed the output is refused with what to do. Runs of one program folder take turns
// (the later waits), so the lines of two never mix in its log: the turn is a lock on the file
// "Quelex.turno" of the program folder, held from the start of the run to its last log line and
// let go before the end box is shown; no other program takes that lock.
//
// A row is exported whole when its security was found and all its lines were written from a
// data file that holds every bar it declares. A row that fails leaves none of its lines: its own
// file is not replaced. A single file is not replaced at all when no row was written. The run's
// end text is "Fine esportazione" only when every row was exported whole; otherwise it says how
// many were, how many in part and how many not, followed by the first rows exported in part
// with the bars each lost, and the log names each row not exported and why, in list order; after
// an error, each row written into the single file before it is named too, since the file holds
// none of them whole. Every cause is said
// in words (the file, what was being done with it and what is wrong), never as a bare error
// name of the system.
//
// Choices a reader might not expect, each for a reason:
// - The options and the rows are copied when the run starts, so a window that changes meanwhile
//   cannot change a run under way; a second call while a run is under way (from an event handler
//   during a yield) does nothing.
// - With one file per security, a file already written by an earlier row of the same run is
//   neither replaced nor appended to: the later row is not exported and the log says so, so the
//   bars of two securities are never mixed in one file.
// - A symbol holding "/", "\" or a NUL byte is no valid file name, and a per-security file that
//   cannot be created fails its own row with its message; the run goes on with the next row.
// - TCOutput, when not empty, must name an existing folder (a final "/" is added when missing):
//   any other text fails the checks with its message instead of becoming a prefix of the names.
// - An "Altro" field separator may equal the decimal separator: it is the user's choice.
// - The output goes through a buffer of 1 MiB; a failed write or close ends the run with its
//   error, so a full disk is never reported as a finished export.
// - The securities are read and formatted on up to 8 worker threads (as many as the processors
//   this process may run on, not the machine's: on two of them three threads would only take
//   turns), at most twice as many rows ahead of the one being written, each into its own text;
//   the texts are written, and every log line, box, yield and file step is done, on the calling
//   thread in list order, so the output and the log are those of a run on one thread. The text
//   and read buffers are kept from one security to the next, so a run touches its memory once.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quelex/Formattazione.h"
#include "Quelex/Messaggi.h"
#include "Quelex/Opzioni.h"
#include "database/mFormati.h"

namespace Quelex {

// One row of the ticker list: the symbol, the description and the folder's path relative to the
// work folder (the key of its folder node).
struct RigaLista {
  std::string Simbolo;
  std::string Descrizione;
  std::string Cartella;
};

class FileUscita;
struct Lavoro;

enum class EsitoEsportazione {
  Completata,           // every row visited
  ControlliFalliti,     // a check of the options failed: nothing written
  IntervalloRifiutato,  // the period or the bar count was refused at the first security found
  Errore,               // an error ended the run
  GiaInCorso,           // a run was already under way: nothing done
};

// Today's date; the engine asks it for the name template.
using Orologio = std::function<std::chrono::year_month_day()>;
// Today in the machine's local time.
std::chrono::year_month_day OggiLocale();

// The name with the date tokens of its bracketed span replaced by parts of today's date.
std::string EspandiNomeFile(const std::string& nome, std::chrono::year_month_day oggi);
// The text without \ / : * ? " < > |.
std::string NomeFileValido(const std::string& testo);
// True for a real calendar date written dd/mm/yyyy.
bool DataValida(const std::string& testo);

class Esportazione {
 public:
  explicit Esportazione(IMessaggiEsportazione& messaggi, Orologio oggi = OggiLocale);
  ~Esportazione();

  // One export run over the rows. automatica leaves out the end message. Every message goes
  // through the message interface after its log line; the outcome says how the run ended.
  EsitoEsportazione Esporta(const ExportOptions& opzioni, const std::vector<RigaLista>& righe, bool automatica);
  bool InCorso() const { return inCorso_; }
  // The rows of the last run whose security was not found, so nothing was written for them.
  int32_t TitoliNonTrovati() const { return nonTrovati_; }
  // The rows of the last run that were exported whole; those exported in part (their data file
  // holds fewer bars than its header declares: the bars it holds were written); and those that
  // were not exported, for any reason (not found, failed, or not reached because the run ended
  // early).
  size_t RigheEsportate() const { return esportate_; }
  size_t RigheInParte() const { return inParte_.size(); }
  size_t RigheNonEsportate() const { return righe_.size() - esportate_ - inParte_.size(); }
  // The end text of the last run: "Fine esportazione" when every row was exported whole,
  // otherwise the counts, followed, one a line, by the first rows exported in part with the bars
  // each lost.
  std::string TestoFine() const;
  // Its first line, the one the log gets.
  std::string TestoRiepilogo() const;

 private:
  bool ControllaFormatoData();
  bool ImpostaSeparatore();
  bool ImpostaQualificatore();
  bool ImpostaFileOutput();
  bool ControllaCartellaUscita();
  void MostraErrore(const std::string& testo);
  // The per-security file of the row under TCOutput, or the program folder.
  std::string PercorsoFileTitolo(const std::string& nome) const;
  // Opens the per-security file of the row; false, with the row failed and the message shown or
  // logged, when its name is no file name, an earlier row wrote the file or it cannot be opened.
  bool ApriFileTitolo(const RigaLista& riga);
  // The row's failure; the first reason is kept.
  void ErroreRiga(const std::string& motivo);
  void RigaNonEsportata(size_t indice, const std::string& motivo);
  void RigaInParte(size_t indice, const Lavoro& l);
  // "mancano le barre da ... a ..." and the counts of the work's short data file.
  static std::string BarreMancanti(const Lavoro& l);
  // After a row's lines: its own file put in place, or dropped when the row failed. A row fails
  // before its first data line (a missing or damaged data file, a symbol too short to cut), so a
  // single file never holds a part of a failed row.
  enum class FineDellaRiga { Esportata, InParte, Fallita };
  FineDellaRiga FineRiga();
  // The single file put in place when a row was exported, else left as it was.
  void ChiudiFileSingolo();
  // The log's account of the run: each row not exported, the rows from primaNonVisitata on that
  // the run did not reach, and the end text.
  void Riepilogo(size_t primaNonVisitata, const std::string& perche);
  // The row's turn of the security's work: its log line, its error or its refused range, and
  // its lines written; -1 when the period or bar count is refused, which ends the run.
  int32_t EsportaTitolo(Lavoro& l);
  void EXP_Intestazione();

  IMessaggiEsportazione& messaggi_;
  Orologio oggi_;
  bool inCorso_ = false;
  int32_t nonTrovati_ = 0;

  // The run state, set by the checks at the start of a run and per row.
  ExportOptions o_;
  std::string separatore_;     // Windows-1252
  std::string qualificatore_;  // Windows-1252
  char decimale_ = '.';
  std::string destinazione_;   // the expanded single file name, or the extension
  bool multi_ = false;         // one file per security
  std::unique_ptr<FileUscita> uscita_;
  std::vector<RigaLista> righe_;
  std::set<std::string> fileScritti_;  // the per-security files this run put in place
  std::string fileTitolo_;             // the current row's, as in fileScritti_
  size_t esportate_ = 0;
  // Each row not exported, by its index, with the reason.
  std::vector<std::pair<size_t, std::string>> nonEsportate_;
  std::vector<size_t> scritte_;            // the rows whose lines went into the single file
  std::vector<std::string> inParte_;       // each row exported in part, with the bars it lost
  bool rigaFallita_ = false;
  bool rigaInParte_ = false;
  std::string motivo_;
  RigaLista riga_;
};

}  // namespace Quelex
