#include "services/mLog.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/Codifica.h"
#include "platform/Domande.h"
#include "platform/Eventi.h"
#include "platform/Percorsi.h"
#include "services/Conversioni.h"
#include "services/Filess.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mErrori.h"

namespace {

std::string NomeLogCorrente() {
  const std::string& nome = Stato().NomeLog;
  return PercorsoCompleto(nome.empty() ? NomeEseguibile() + ".log" : nome);
}

// The longest line written. Lines of the program itself stay far below it; a text that came from
// outside (a listed name, an answer, an entry name) may be of any length and would otherwise fill
// the log with megabytes at every mention.
constexpr size_t kRigaMassima = 2000;

bool AccodaRiga(const std::string& percorso, const std::string& testo) {
  std::ofstream f(percorso, std::ios::binary | std::ios::app);
  if (!f) return false;
  std::string byte = AWindows1252(TestoTagliato(testo, kRigaMassima));
  byte += "\r\n";
  f.write(byte.data(), static_cast<std::streamsize>(byte.size()));
  f.close();
  return !f.fail();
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

void ScriviManutenzione(const std::string& testo) {
  // The lines carry names and operands of update files: their control characters become blanks
  // (the report's own tabs stay), so no escape sequence or NUL reaches the report or its window.
  const std::string riga = SenzaControlli(testo, true);
  std::string percorso = PercorsoCompleto(Stato().NomeManutenzioni);
  try {
    struct stat st;
    if (::stat(percorso.c_str(), &st) == 0) ::chmod(percorso.c_str(), (st.st_mode & 07777) | S_IWUSR);
  } catch (...) {
  }
  try {
    AccodaRiga(percorso, MascheraCodice(riga));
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
