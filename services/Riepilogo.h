// The summary of a failed run: what failed and what to do, for the person who reads the mail cron
// sends of what an automatic run prints.
//
// Every step that makes a run fail calls SegnalaFallimento with its cause. That sets the run's
// failure flag (Stato().CicloFallito) and records the cause once, with the detail of its first
// report (a file name, a module) and how many more times it came. At the end of a run that failed,
// ScriviRiepilogoFallimenti writes on standard error one header line and one line per cause, in the
// program's language, in the order the causes first came: a few lines, never the log. A run that
// did not fail writes nothing.
#pragma once
#include <cstdio>
#include <string>
#include <optional>
#include <vector>

#include "services/SpazioLibero.h"

enum class CausaFallimento {
  Installazione,          // values of Installazione.ini are missing (the detail names them all)
  InstallazioneAssente,   // Installazione.ini is not in the program folder
  InstallazioneIlleggibile,  // Installazione.ini cannot be read (the detail says why)
  ImpostazioniIlleggibili,   // the settings file cannot be read (the detail says why)
  ImpostazioniNonScrivibili, // the settings file may not be written (the detail names it)
  ImpostazioniDanneggiate,   // the settings file no longer gives the work folder while the registry
                             // names one that holds a database (the detail names the file, its line
                             // and that folder)
  ImpostazioniNonTesto,      // the settings file holds bytes that are not text (the detail names the
                             // file, its line and the work folder last updated, when known)
  ImpostazioniAssenti,       // the settings file is gone while the work folder this program folder
                             // updates holds a database (the detail names the file and that folder)
  ChiaveModuloPerduta,       // a module's key can no longer be read from the settings while its
                             // database is there (the detail names the file, the line and the key)
  CartellaProgramma,      // the program folder cannot be written (the detail names it and why)
  NessunServer,           // neither server base answered
  ServizioInErrore,       // no server base answered "OK" and one answered with something else, an
                          // HTTP error status or another text (the detail names each answer)
  ElencoNonRicevuto,      // the service did not list a module's archives
  ArchivioNonRicevuto,    // an archive not received whole or not extracted: tried again next run
  ServerFermo,            // the server stopped sending an archive: its resumes stalled again
  PasswordArchivio,       // an archive refused its password: the account code is wrong
  FileNonApplicato,       // an update file could not be applied now: it stays for the next run
  GiornaleIlleggibile,    // the journal of an interrupted update cannot be read whole or is of an
                          // unknown version: nothing applied (the detail names the journal)
  ChiaveErrata,           // the cipher key does not decipher the update files: they are kept
  ChiaveNonConfermata,    // lines that do not decipher, the cipher key not yet proven: the files are kept
  ChiaveMalformata,       // the cipher key is not 49 lower-case letters (the detail says what it is):
                          // nothing downloaded or applied
  FileInAttesa,           // text update files waiting behind a held one, in their order
  FileScartato,           // an update file that can never be applied was set aside
  RigaScartata,           // a line or a block of an update file that can never be applied
  SecondaIstanza,         // another copy of the program was running
  Pianificazione,         // the scheduled runs could not be registered
  AggiornamentoProgramma, // a new version of the program could not be installed
  StoricoNonInstallato,   // a history (first-install, pending or purchased) was not installed
  CartellaLavoro,         // the work folder is not set or cannot be used
  CartellaLavoroAssente,  // the work folder is not there (the detail names it, between quotes)
  CartellaLavoroSenzaDatabase,  // the work folder no longer holds the database this program folder
                                // has been updating (the detail names it)
  CartellaIntraday,       // the intraday folder is missing and was not made (the detail names it and why)
  ProgrammaFinale,        // the "-exe=" program could not be started (the detail names it and why)
  SpazioDisco,            // the disk is full (the detail names the file or folder); a report that
                          // measured the shortage names what is needed, what is free and what
                          // may be removed, and one refused before writing says that the disk is
                          // short of the room to be left free, not full
  NonScrivibile,          // a file or folder of the data cannot be written (the detail names it and why)
  ErroreDisco,            // the disk gave an input/output error (the detail names the file)
  CollegamentoRifiutato,  // a symbolic link in the work folder that cannot be followed (the detail names it)
  Impostazioni,           // a value of the settings file that is not valid ended the start
  Altro,                  // anything else: the log tells
};

struct FallimentoRegistrato {
  CausaFallimento causa;
  std::string dettaglio;  // of the first report; may be empty
  int volte = 1;          // how many reports
  std::optional<SpazioMancante> spazio;  // the first shortage measured, for SpazioDisco
};

// Marks the run as failed and records the cause. Never fails.
void SegnalaFallimento(CausaFallimento causa, const std::string& dettaglio = {});
// A write that found too little free space (SpazioDisco), with the shortage as measured: the
// summary's line says what is needed, what is free, where, and what may be removed. Reports of
// this kind are named each (archives of several modules), not counted.
void SegnalaSpazioMancante(const std::string& dettaglio, const SpazioMancante& spazio);
// Records the cause a failed system call names, when it is one of the disk's: a full disk or quota
// (SpazioDisco, with the figures of the disk of the path that dettaglio names, as SpazioDelGuasto
// measures them, unless the caller measured them already: misurato), a file or folder that cannot
// be written (NonScrivibile), an input/output error (ErroreDisco). codice is the errno value,
// dettaglio what the run's summary names. False, and nothing recorded, for any other value.
bool SegnalaFallimentoDelDisco(int codice, const std::string& dettaglio,
                               const std::optional<SpazioMancante>& misurato = std::nullopt);
// Inside a catch block: hands the error being handled to GestioneErrore under the procedure's name
// and records it as the cause Altro, its detail "<procedura>: <description>".
void SegnalaFallimentoPerErrore(const std::string& procedura);
// The causes recorded in this run, in the order they first came.
std::vector<FallimentoRegistrato> FallimentiRegistrati();
// Forgets the causes (a new run in the same process, tests).
void AzzeraFallimenti();
// The summary's lines, in the given language (1 Italian, 2 English, 4 French; any other gives
// Italian), naming the program and its log; empty when no cause was recorded and the run's
// failure flag is not set. A run marked as failed without a recorded cause gets the line of Altro.
std::vector<std::string> RigheRiepilogoFallimenti(const std::string& programma, const std::string& log,
                                                   int lingua);
// Writes those lines, in the current language, to the stream (standard error by default), each
// ended by a line feed, in UTF-8. Nothing when the run did not fail.
void ScriviRiepilogoFallimenti(std::FILE* flusso = stderr);
