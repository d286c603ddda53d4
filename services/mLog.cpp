#include "services/mLog.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"
#include "services/mHTTP.h"

namespace {

std::string NomeLogCorrente() {
  const std::string& nome = Stato().NomeLog;
  return PercorsoCompleto(nome.empty() ? NomeEseguibile() + ".log" : nome);
}

// The longest line written. Lines of the program itself stay far below it; a text that came from
// outside (a listed name, an answer, an entry name) may be of any length and would otherwise fill
// the log with megabytes at every mention.
constexpr size_t kRigaMassima = 2000;

// The bytes of one line of the log or the report: cut to the longest line, in Windows-1252,
// ending in CR LF.
std::string ByteDellaRiga(const std::string& testo) {
  return AWindows1252(TestoTagliato(testo, kRigaMassima)) + "\r\n";
}

bool AccodaRiga(const std::string& percorso, const std::string& testo) {
  return static_cast<bool>(AccodaAlFile(percorso, ByteDellaRiga(testo)));
}

// A character that can continue an account code: an ASCII letter or digit.
bool ContinuaCodice(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// True when position p of the text begins a query value: it follows "?name=" or "&name=".
bool ValoreDiQuery(const std::string& t, size_t p) {
  if (p < 3 || t[p - 1] != '=') return false;
  size_t k = p - 1;
  while (k > 0 && (ContinuaCodice(t[k - 1]) || t[k - 1] == '_')) --k;
  return k > 0 && k < p - 1 && (t[k - 1] == '?' || t[k - 1] == '&');
}

}  // namespace

std::string MascheraCodice(const std::string& testo) {
  const std::string& codice = Stato().CodiceUtente;
  if (codice.empty()) return testo;
  std::string out = testo;
  for (const std::string& forma : {codice, CodificaURL(codice)}) {
    for (size_t p = out.find(forma); p != std::string::npos; p = out.find(forma, p + 1)) {
      const size_t fine = p + forma.size();
      const bool intero = fine == out.size() || !ContinuaCodice(out[fine]);
      const bool nomeFile = p > 0 && out[p - 1] == '/' && out.compare(fine, 4, ".txt") == 0;
      if ((intero && ValoreDiQuery(out, p)) || nomeFile) out.replace(p, forma.size(), std::string(forma.size(), '*'));
    }
  }
  return out;
}

namespace {

// A line the same as the one before it in the same log is written up to kRipetizioniMassime
// times in a row; the further ones are only counted, and the count is written before the next
// other line, so that a step that repeats without end cannot fill the disk with one line.
constexpr long long kRipetizioniMassime = 100;

struct Ripetizioni {
  std::mutex guardia;
  std::string log, riga;
  long long volte = 0;
  // The count of a program that ends within repeats is written as it ends.
  ~Ripetizioni() {
    try {
      if (volte > kRipetizioniMassime) AccodaRiga(log, Conteggio());
    } catch (...) {
    }
  }
  std::string Conteggio() const {
    return "(la riga precedente si è ripetuta altre " + std::to_string(volte - kRipetizioniMassime) + " volte)";
  }
};

Ripetizioni& LeRipetizioni() {
  static Ripetizioni r;
  return r;
}

// Whether the line is to be written (after the count of the repeats left out before it).
bool DaScrivere(const std::string& log, const std::string& riga) {
  Ripetizioni& r = LeRipetizioni();
  std::lock_guard<std::mutex> blocco(r.guardia);
  if (log == r.log && riga == r.riga) return ++r.volte <= kRipetizioniMassime;
  if (r.volte > kRipetizioniMassime) AccodaRiga(r.log, r.Conteggio());
  r.log = log;
  r.riga = riga;
  r.volte = 1;
  return true;
}

}  // namespace

void ScriviLog(const std::string& testo, bool mostraBox) {
  try {
    const std::string log = NomeLogCorrente(), riga = MascheraCodice(testo);
    // Only the writing of a repeat is left out: the box and the yield to the message loop stay, so
    // that a step repeating the same line still hears a Stop.
    if (DaScrivere(log, riga)) AccodaRiga(log, riga);
    if (mostraBox && Stato().Interattivo) Domande().Messaggio("Info", testo, IconaMessaggio::Informazione);
    Cedi();
  } catch (...) {
  }
}

void ScriviDebug(const std::string& testo) {
  if (Stato().DebugAttivo) ScriviLog("## " + testo);
}

void ControllaFileLog(uint64_t limite) {
  Stato().NomeManutenzioni = "Manutenzioni.txt";
  try {
    std::error_code ec;
    std::string log = NomeLogCorrente();
    if (std::filesystem::is_regular_file(log, ec) && std::filesystem::file_size(log, ec) > limite)
      std::filesystem::remove(log, ec);
  } catch (...) {
  }
}

namespace {

struct Raccolta {
  int scope = 0;
  std::string testo;  // lines gathered, each with its CR LF, not yet in the report
};

Raccolta& LaRaccolta() {
  static Raccolta r;
  return r;
}

// Appends the bytes (whole lines) to the report; a report made read-only is made writable again
// first. A report that still cannot be written fails the update file's transaction (AccodaAlFile
// tells the journal), so a file is never applied without its lines in the report.
void AccodaAlReport(const std::string& byte) {
  if (byte.empty()) return;
  const std::string percorso = PercorsoCompleto(Stato().NomeManutenzioni);
  struct stat st;
  if (::stat(percorso.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR))
    ::chmod(percorso.c_str(), (st.st_mode & 07777) | S_IWUSR);
  const EsitoSistema esito = AccodaAlFile(percorso, byte);
  if (!esito) ScriviLog("Impossibile scrivere " + percorso + ": " + esito.descrizione);
}

}  // namespace

RaccoltaManutenzioni::RaccoltaManutenzioni() { ++LaRaccolta().scope; }

RaccoltaManutenzioni::~RaccoltaManutenzioni() {
  Raccolta& r = LaRaccolta();
  if (--r.scope > 0) return;
  try {
    AccodaAlReport(r.testo);
  } catch (...) {
  }
  r.testo.clear();
}

void ScriviManutenzione(const std::string& testo) {
  // The lines carry names and operands of update files: their control characters become blanks
  // (the report's own tabs stay), so no escape sequence or NUL reaches the report or its window.
  const std::string riga = SenzaControlli(testo, true);
  try {
    std::string byte = ByteDellaRiga(riga);
    Raccolta& r = LaRaccolta();
    if (r.scope > 0) {
      r.testo += byte;
      if (r.testo.size() >= 65536) {
        AccodaAlReport(r.testo);
        r.testo.clear();
      }
    } else {
      AccodaAlReport(byte);
    }
  } catch (...) {
  }
  try {
    Finestra().AggiungiManutenzione(riga);
  } catch (...) {
  }
}

void EliminaManutenzioni() {
  try {
    std::error_code ec;
    std::string percorso = PercorsoCompleto(Stato().NomeManutenzioni);
    if (FileExists(percorso)) std::filesystem::remove(percorso, ec);
  } catch (...) {
  }
}

void VisualizzaManutenzioni() {
  if (FileExists(PercorsoCompleto(Stato().NomeManutenzioni)))
    Finestra().MostraReportManutenzioni();
  else
    MostraErrore(TestoLingua(58) + "Manutenzioni.txt");
}
