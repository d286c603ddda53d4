// The upload of the program log to the log service, which support reads to see what happened on a
// subscriber's machine: a block of installation and system facts, then the last 101 lines of the
// log, one line per GET request, and at the end a request that asks the service to mail the log.
//
// The log service is an HTTP server of its own, its base address (ending in "/public/LOGS/") the
// value HTTPUrlLog of Installazione.ini. Its scripts: "http.php" (probe, answers exactly "OK"),
// "initLOG.php?rlog=<name>" (opens the log anew), "rigalog.php?rlog=<name>&riga=<line>" (appends a
// line), "sendMail.asp?rlog=<name>" (mails it; the answer is not looked at). The log's name is the
// account code followed by ".txt". Query values travel percent-encoded from their Windows-1252
// bytes, so "&", "#", "%", CR LF and accented letters arrive unchanged.
//
// Every request goes through the data service's transport, with its [CONNECTION] time-outs and
// proxy, so a service that stops answering ends the upload within the time-out instead of
// holding the about box. A request that gets no answer at all ends the header block there: the
// remaining entries would only wait out the same time-out each. The lines sent are those the log
// held when the upload began; what the upload itself adds to the log (failed requests, debug
// lines) is not read back, so the upload always reaches its end.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The key of Installazione.ini that holds the log service's base address.
inline constexpr const char* kChiaveBaseLog = "HTTPUrlLog";

// The number of lines of the program log; -1 when it cannot be opened or read.
int32_t ContaRigheLog();
// The whole body of a GET of the address, or "" on any failure (also for an empty address).
std::string LocalHTTPRead(const std::string& url);
// Takes the base address from the installation and probes it with "http.php": True when the answer
// is exactly "OK"; otherwise logs "Invio Log: HTTP not available...", forgets the base, False.
bool HTTPVerificaLog();
// "initLOG.php" for the log's name on the probed base: True when the answer begins with "OK".
bool HTTPInitLog(const std::string& nomeLog);
// "rigalog.php" with one line: True when the answer begins with "OK".
bool HTTPRigaLOG(const std::string& nomeLog, const std::string& riga);

// The header block: 12 entries, or 13 when the work folder and the program folder lie on
// different devices (the second device's facts are added).
std::vector<std::string> IntestazioneLog();

// The upload: probe, opening, header, log lines, mail request, and the closing box ("File inviato
// correttamente" or the error "Il file di log non è stato inviato correttamente"). avanzamento
// receives each progress text; the upload yields to the message loop between lines, at most every
// few tens of milliseconds while it passes over the lines it does not send. Never raises: a
// run-time error is shown through MostraErrore.
void InviaLog(const std::function<void(const std::string&)>& avanzamento);
