/*
 * Turns whatever exception is being handled into a numbered Errore, formats it as a log line, and
 * passes the line to a reporter set once through ImpostaReporterErrori. GestioneErrore and
 * ControllaErrore both call ErroreCorrente, log the line and hand it to Invia, differing only in
 * line format and report body. MostraErrore only logs and, when interactive, shows a message box.
 */
#include "services/mErrori.h"

#include <cerrno>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/Domande.h"
#include "platform/Percorsi.h"
#include "services/Linguaggio.h"
#include "services/Stato.h"
#include "services/mLog.h"

namespace {

// A function-local static exists on first use, whichever is called first: ImpostaReporterErrori or
// Invia.
ReporterErrori& Reporter() {
  static ReporterErrori r;
  return r;
}

// The error number and text that each file-system failure is reported with.
Errore DaCodice(int e, const std::string& sorgente) {
  // Several errno values share one number, e.g. EROFS gives 70 "Permission denied"; any errno not
  // listed gives 75.
  switch (e) {
    case ENOENT: return Errore(53, sorgente, "File not found");
    case ENOTDIR: return Errore(76, sorgente, "Path not found");
    case EACCES:
    case EPERM:
    case EROFS: return Errore(70, sorgente, "Permission denied");
    case EEXIST: return Errore(58, sorgente, "File already exists");
    case ENOSPC: return Errore(61, sorgente, "Disk full");
    case EMFILE:
    case ENFILE: return Errore(67, sorgente, "Too many files");
    case ENOMEM: return Errore(7, sorgente, "Out of memory");
    default: return Errore(75, sorgente, "Path/File access error");
  }
}

void Invia(std::string& oggetto, std::string& corpo) {
  // No reporter set yet: the error is only logged.
  if (!Reporter()) return;
  try {
    // Exceptions from the reporter are swallowed, since this runs inside a caller's catch block.
    Reporter()(oggetto, corpo);
  } catch (...) {
  }
}

}  // namespace

Errore::Errore(int32_t numero, std::string sorgente, std::string descrizione)
    : Numero(numero), Sorgente(std::move(sorgente)), Descrizione(std::move(descrizione)) {}

void Solleva(int32_t numero, const std::string& sorgente, const std::string& descrizione) {
  throw Errore(numero, sorgente, descrizione);
}

void SollevaSistema(const EsitoSistema& esito, const std::string& sorgente) {
  throw DaCodice(esito.codice, sorgente);
}

Errore ErroreDiSistema(int e, const std::string& sorgente) { return DaCodice(e, sorgente); }

std::optional<Errore> ErroreCorrente() {
  std::exception_ptr p = std::current_exception();
  // Outside a catch block there is no current exception, so nothing is pending.
  if (!p) return std::nullopt;
  try {
    std::rethrow_exception(p);
  } catch (const Errore& e) {
    return e;
  } catch (const std::filesystem::filesystem_error& e) {
    return DaCodice(e.code().value(), "");
  } catch (const std::ios_base::failure&) {
    return Errore(57, "", "Device I/O error");
  } catch (const std::system_error& e) {
    return DaCodice(e.code().value(), "");
  } catch (const std::bad_alloc&) {
    return Errore(7, "", "Out of memory");
  } catch (const std::out_of_range&) {
    return Errore(9, "", "Subscript out of range");
  } catch (const std::invalid_argument&) {
    return Errore(13, "", "Type mismatch");
  } catch (const std::overflow_error&) {
    return Errore(6, "", "Overflow");
  } catch (const std::exception& e) {
    return Errore(5, "", e.what());
  } catch (...) {
    return Errore(5, "", "Invalid procedure call or argument");
  }
}

std::string RigaGestioneErrore(const Errore& e, const std::string& procedura) {
  std::string riga = "Errore (" + std::to_string(e.Numero) + ") in " + procedura + ": " + e.Descrizione;
  // E.g. number 53 from source "Db" in procedure "Apri" gives "Errore (53) in Apri: File not found
  // (generato da [Db])".
  if (!e.Sorgente.empty() && e.Sorgente != NomeEseguibile()) riga += " (generato da [" + e.Sorgente + "])";
  return riga;
}

std::string RigaControllaErrore(const Errore& e, const std::string& dove) {
  std::string riga = "Errore (" + std::to_string(e.Numero) + ")";
  // With dove empty the line is just "Errore (53): File not found".
  if (!dove.empty()) riga += " in " + dove;
  return riga + ": " + e.Descrizione;
}

void GestioneErrore(const std::string& procedura) {
  auto e = ErroreCorrente();
  if (!e) return;
  std::string riga = RigaGestioneErrore(*e, procedura);
  ScriviLog(riga);
  // Subject and body are one text: what the reporter appends to the body shows in the subject too.
  Invia(riga, riga);
}

bool ControllaErrore(const std::string& dove) {
  auto e = ErroreCorrente();
  if (!e) return false;
  std::string riga = RigaControllaErrore(*e, dove);
  ScriviLog(riga);
  std::string oggetto = riga;
  std::string corpo = "Error detected\r\n" + riga;
  Invia(oggetto, corpo);
  return true;
}

void MostraErrore(const std::string& testo) {
  ScriviLog("ERRORE: " + testo);
  if (Stato().Interattivo) Domande().Messaggio(TestoLingua(62), testo, IconaMessaggio::Critico);
}

void ImpostaReporterErrori(ReporterErrori reporter) { Reporter() = std::move(reporter); }
