// The text update files of the data service and their processing.
//
// A text update file (name ending "STT" or "STL" in the program folder) is a sequence of lines,
// each enciphered by itself with the line cipher and ended by CR LF. This module lists the pending
// update files of both kinds in the main window, deciphers and enciphers lines, and applies one
// text update file to the end-of-day database: it dispatches command lines to their handlers
// (EOD_Comandi.h) and hands bar lines to the bar import (EOD_ElabStoric.h).
//
// Lines are byte strings in the files' single-byte code page and stay bytes here; the cipher works
// on byte values. A line ends only at the pair CR LF (a file's last line also at the end of the
// file). An enciphered byte can be CR or LF on its own, so a lone CR or LF is data of the line and
// never cuts it in two; a plain line whose enciphered form would hold the pair CR LF cannot be
// stored, and the writers refuse it (CodificaRigaSicura).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

// Deciphers one line (bytes). Raises 8762 ("DecodeF") on failure.
std::string DecodeF(const std::string& riga);
// Enciphers one line (bytes); the same operation as DecodeF, without error handling of its own.
std::string CodificaRiga(const std::string& riga);
// Enciphers one line for writing into an update file: raises 8762 with source "CodificaRiga" when
// the enciphered bytes would hold CR LF, which no reader could keep as one line.
std::string CodificaRigaSicura(const std::string& riga);

// Refills the pending-file list of the main window and its label, sets Stato().TotaleByteHEX and
// returns the total length in bytes of the pending text update files (0 after an error). The
// files are listed in the order the update run applies them (ElencaFileProgramma).
int32_t CaricaListFile();

// The ordinary files of the program folder (no links, no hidden files), in the order in which
// the update run applies the update files among them: by name, comparing character codes. An
// update file is named after the key of its archive, and keys are ordered by character code
// (every upper-case letter before every lower-case one, 20150302Z before 20150302a), so a later
// archive of a day is always applied after an earlier one, whatever letter case the keys use.
std::vector<VoceCartella> ElencaFileProgramma();

// True when the name is one of a text update file: upper-cased, it ends with "STT" or "STL".
bool EFileAggiornamentoEOD(const std::string& nome);
// True when the name is one of a binary intraday update file: upper-cased, it ends with ".HEX".
bool EFileAggiornamentoID(const std::string& nome);

// Reads an update file line by line: a line ends at CR LF only (a lone CR or LF is data); a last
// line without CR LF counts, an empty end of file after CR LF does not, nor does a lone Ctrl-Z
// (0x1A) after the last line end. A line longer than MassimaRiga is handed out cut to that length
// (no line of an update file is near it; a damaged file without line ends is not held in memory).
class LettoreRighe {
 public:
  // Opens the file; raises the system error when it cannot be opened.
  explicit LettoreRighe(const std::string& percorso);
  static constexpr size_t MassimaRiga = 1 << 16;
  // The next line without its CR LF; False at the end of the file.
  bool Leggi(std::string& riga);
  void Chiudi();
 private:
  std::FILE* file_ = nullptr;
  std::string percorso_;
  // What was read from the file and not yet handed out: buffer_[inizio_, buffer_.size()).
  std::string buffer_;
  size_t inizio_ = 0;
 public:
  ~LettoreRighe() { Chiudi(); }
  LettoreRighe(const LettoreRighe&) = delete;
  LettoreRighe& operator=(const LettoreRighe&) = delete;
};

// Applies one text update file (full path), line by line: a line that can never be applied (found
// invalid by the judge's check, or whose command fails for a reason of its own) is logged, posted as
// an error report and passed over, counted in Stato().ScartiFileCorrente. Raises 8762
// ("ElaboraFile") when the file cannot be read or a store could not be written (its transaction
// failed): the caller then rolls the file back. The file itself is never changed here. The data
// file of a security that an INSER of the file adds is written once, with its first bar
// (RinvioFileDati), or empty before the next other command or at the end of the file: on return,
// and on a failure too, every entry in memory has its data file on disk.
// righeNonValide false says that the file's judge found no invalid line: no line is checked again.
bool ElaboraFile(const std::string& percorso, bool righeNonValide = true);
// Dispatches one deciphered line to its command handler, ignores other lines beginning "**" or
// "*/", and hands every other line (an empty one too) to ElaboraRigaDati. Before a command the
// bars buffered so far are placed and the buffer starts again, so that the command sees them.
void ElaboraRiga(const std::string& riga);
// Hands one bar line to the bar buffer, flushing the previous ticker's bars when the ticker changes.
void ElaboraRigaDati(const std::string& riga);
// Splits a command line into campi[1] ... campi[N] (campi.size() is N + 1; position 0 unused) at
// every TAB and ",". Raises 8762 ("ElaboraCampo") when a character falls beyond field N.
void ElaboraCampo(const std::string& riga, std::vector<std::string>& campi);
// The number of a command field; 0 when the text is not a number. A single "-" makes it negative.
double CvtNum(const std::string& testo);

// The command table, in the order in which ElaboraRiga compares.
struct ComandoAggiornamento {
  const char* parola;             // nine characters, "*/VERSI/*" ...
  void (*gestore)(const std::string&);
  const char* nome;               // the handler's name, "ElaboraVERSI" ...
  int campi;                      // the size of the handler's field table
};
const std::vector<ComandoAggiornamento>& TabellaComandi();
// The command of the table whose word the line begins with (its first nine characters); nothing
// for any other line.
const ComandoAggiornamento* CercaComando(std::string_view riga);
// The ticker of the previous bar line of the file being processed ("*" at its start).
const std::string& UltimoTicker();
