// The handlers of the fourteen maintenance commands of a text update file, and the helpers they
// share. Each handler takes the whole deciphered command line (Windows-1252 bytes), splits it into
// its own table of fields (an overflow raises 8762 with the handler as source), does its work on
// the end-of-day folder list and symbol index, and reports in the maintenance report and the
// program log. Any error of its work is handed to GestioneErrore with the handler's name and raised
// again as 8762 with the handler's name as source and the line as description.
//
// See EOD_Comandi.cpp for the checks and safeguards that the commands apply.
#pragma once
#include <string>

void ElaboraVERSI(const std::string& riga);
void ElaboraCREAT(const std::string& riga);
void ElaboraCHECK(const std::string& riga);
void ElaboraRINOM(const std::string& riga);
void ElaboraINSER(const std::string& riga);
void ElaboraDELET(const std::string& riga);
void ElaboraMODFY(const std::string& riga);
void ElaboraSPLIT(const std::string& riga);
void ElaboraTOGLI(const std::string& riga);
void ElaboraTOLGO(const std::string& riga);
void ElaboraCNOME(const std::string& riga);
void ElaboraCTICK(const std::string& riga);
void ElaboraPRUNE(const std::string& riga);

// A work folder that a transaction left without a group folder (a PRUNE of the last one, the
// stores put back as they were before the first day of a key later corrected) holds no database
// this program folder guards any more, and no disk went missing: it is forgotten
// (DatabaseAggiornato.h) before the transaction is confirmed, so that a run killed after that does
// not take it for a disk not mounted (a run killed before undoes the change; the folder is then
// recorded again at the end of its run). The copies the journal keeps aside until then (a name
// ending in "~giornale") are no group folders.
void DimenticaCartellaSvuotata();
void ElaboraIMPIA(const std::string& riga);

// True when the folder of that name (relative to the work folder) exists below the work folder;
// otherwise logs "ERORRE: " + its path + text 55 and gives False. A name that does not stay below
// the work folder is refused with a log line and gives False.
bool VerificaCartella(const std::string& nome);

// The version text V RR SS as the main window shows it: " v1.3" or " v1.3 r.1".
std::string FormattaVersione(const std::string& versione);
// True when the version text (V RR SS, digits only, at least five) is later than the given
// version; the parts are compared as numbers. False for a text that is not a version.
bool VersioneSuccessiva(const std::string& versione, int maggiore, int minore, int revisione);

// The number text with a "." in place of its first ",", and without a trailing ".".
std::string VirgolaInPunto(const std::string& testo);
// The value with at least one integer digit, at most the given decimals (rounded, trailing zeros
// dropped) and the decimal comma, which ends the text when no decimal remains: 2 -> "2,".
std::string FormattaDecimali(float valore, int decimali);
// Appends "ticker,name,date,factor,close,extra" and CR LF to "Split.spl" in the program folder;
// never fails.
void ScriviSplit(const std::string& ticker, const std::string& nome, const std::string& data,
                 const std::string& fattore, const std::string& chiusura, const std::string& extra);
