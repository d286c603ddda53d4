#include "services/mLog.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/FileSystem.h"
#include "platform/Percorsi.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"

namespace {

std::string NomeLogCorrente() {
  const std::string& nome = Stato().NomeLog;
  return PercorsoCompleto(nome.empty() ? NomeEseguibile() + ".log" : nome);
}

bool AccodaRiga(const std::string& percorso, const std::string& testo) {
  return static_cast<bool>(AccodaAlFile(percorso, AWindows1252(testo) + "\r\n"));
}

}  // namespace

std::string MascheraCodice(const std::string& testo) {
  const std::string& codice = Stato().CodiceUtente;
  if (codice.size() < 3) return testo;
  std::string out = testo;
  const std::string maschera(codice.size(), '*');
  for (size_t p = out.find(codice); p != std::string::npos; p = out.find(codice, p + maschera.size()))
    out.replace(p, codice.size(), maschera);
  return out;
}

void ScriviLog(const std::string& testo, bool mostraBox) {
  try {
    AccodaRiga(NomeLogCorrente(), MascheraCodice(testo));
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

// Appends the bytes (whole lines) to the report; a report made read-only is made writable again.
void AccodaAlReport(const std::string& byte) {
  if (byte.empty()) return;
  const std::string percorso = PercorsoCompleto(Stato().NomeManutenzioni);
  if (AccodaAlFile(percorso, byte)) return;
  struct stat st;
  if (::stat(percorso.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
    ::chmod(percorso.c_str(), (st.st_mode & 07777) | S_IWUSR);
    AccodaAlFile(percorso, byte);
  }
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

void ScriviManutenzione(const std::string& riga) {
  try {
    std::string byte = AWindows1252(MascheraCodice(riga)) + "\r\n";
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
