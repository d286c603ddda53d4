// Error handling shared by the whole program.
//
// A procedure that can fail catches every error of its body and, inside its catch block, hands it
// with its own name to GestioneErrore, which logs one line and posts it as an error report; it then
// returns its failure value. The database and update modules raise numbered errors (Errore) to
// their callers with their own name as source, so one failure deep down leaves one line per level.
// The pending error is the exception being handled: GestioneErrore and ControllaErrore called
// outside a catch block find none.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/Esito.h"

// The one error type: number, source (the raising procedure, or empty) and description.
class Errore : public std::exception {
 public:
  Errore(int32_t numero, std::string sorgente, std::string descrizione);
  const char* what() const noexcept override { return Descrizione.c_str(); }

  int32_t Numero;
  std::string Sorgente;
  std::string Descrizione;
};

// Raises a numbered error.
[[noreturn]] void Solleva(int32_t numero, const std::string& sorgente, const std::string& descrizione);
// Raises the platform error of a failed system call (file not found, permission denied, ...).
[[noreturn]] void SollevaSistema(const EsitoSistema& esito, const std::string& sorgente = "");

// The error being handled, with any exception turned into number, source and description.
std::optional<Errore> ErroreCorrente();
// The number and description of the platform error for errno value e.
Errore ErroreDiSistema(int e, const std::string& sorgente = "");

// "Errore (<n>) in <procedura>: <descrizione>" with " (generato da [<sorgente>])" when the source is
// neither empty nor the executable's name.
std::string RigaGestioneErrore(const Errore& e, const std::string& procedura);
// "Errore (<n>)" + " in <dove>" when dove is not empty + ": <descrizione>".
std::string RigaControllaErrore(const Errore& e, const std::string& dove);

// With no error being handled does nothing; otherwise logs its line and posts the report.
void GestioneErrore(const std::string& procedura);
// False when no error is being handled; otherwise logs its line, posts a report and returns True.
bool ControllaErrore(const std::string& dove);
// Logs "ERRORE: " + testo; while the main window is shown also a critical message box.
void MostraErrore(const std::string& testo);

// Where error reports go (the data service's error script once the transport is there). The
// subject and the body may be one and the same string object, as GestioneErrore passes them; the
// reporter may change both.
using ReporterErrori = std::function<void(std::string& oggetto, std::string& corpo)>;
void ImpostaReporterErrori(ReporterErrori reporter);
