// The HTTP transport to the data service, the choice between its two servers, and the thin
// wrappers of the service's scripts.
//
// Every exchange is a GET made with libcurl: HTTPRead returns a script's whole answer as text,
// HTTPCopyToFile downloads a file with progress, stop request, reconnect-and-resume and a size
// check. HTTPGetValidUrl probes the servers with "http.php" and keeps the one that answered in
// Stato().HTTPUrlBase and Stato().HTTPServer. None of these raise to the caller (HTTPFileSize
// raises only for a size beyond 32 bits); a failure is a log line and a neutral value.
//
// A broken or hostile server cannot hold a run or fill its memory: a script's answer longer than
// 4 MiB is a failed request; a transfer that stays below 1000 bytes a second for three times the
// [CONNECTION] time-out ends like a stalled one; a redirect is followed only to the scheme, host
// and port of the address asked (at most five), any other is a failed request whose log line names
// where it pointed.
//
// Behaviour worth knowing:
//  - Only a 2xx answer is data; any other status is a log line and no answer.
//  - A resumed transfer goes on only when the server answers 206 from the requested byte; on 200
//    it starts again from byte 0. With no expected size, a transfer is complete only when the
//    bytes received match the announced length, and a cut answer is never taken as whole.
//  - The file being replaced is left alone until the first byte arrives; a failed or stopped
//    transfer removes only what it wrote.
//  - Every early return gives ProcessoInCorso back its value on entry.
//  - Reconnections use the same time-outs and proxy settings as the first connection.
//  - An address that is not a full http or https address is refused without a request, instead
//    of being taken for a host name to look up.
//  - The receive and send time-outs are inactivity limits: no byte for that long ends the try.
//  - News addresses are trimmed and opened only when they are http or https addresses, and only
//    in interactive runs: an unattended run never starts a browser.
//  - An error report is not sent again while the same text was just sent, and after a report that
//    got no answer no other is sent for a minute, so a dead server cannot stall a run.
//  - A server probe that fails says which way: the connection refused, no answer within the
//    time-out, or another answer than "OK" (its status or its text); a server without its base
//    address is not asked. While the probes are remembered (RicordaSondeServer), each server is
//    probed at most once: a server that answered is taken again without a request, one that did
//    not is not asked again, so a service that accepts connections and never answers costs one
//    time-out per server and run. The connection light's refresh asked for while a probe is under
//    way (the timer, during the yields of a probe) asks nothing.
//  - A probe's failure is told by the choice, not by the request: a choice that finds no server
//    logs "Errore in HTTPGetValidUrl:" with each server's reason; one that finds a server after
//    the other failed logs "Server <n> non disponibile, si usa il server <m>: <reason>", no error,
//    a choice without lights leaving that line to the next choice with lights of server <m>.
//  - A download whose server stalls again at every resume, having sent little, is given up after
//    two such tries, saying that the server stopped sending (CopiaFermataDalServer).
//  - A switch to the other server (cambia) that finds it down keeps the server in use, when one
//    answered: the result is empty (no other server), and the log names the server that stays.
//    A choice with lights names its server in the log, also when it is the one already known.
//  - The access counter is asked nothing while no server is known.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Server choice and transport.
std::string HTTPServerUrl(int16_t n);
std::string HTTPGetValidUrl(bool cambia, bool mostraLuci, bool ignoraCache);
// From true on, the outcome of each server's probe is remembered and taken by every later probe of
// it; false forgets the outcomes and probes afresh again (an automatic run remembers them for its
// whole life, the window for each download cycle).
void RicordaSondeServer(bool ricorda);
// The whole answer, empty on any failure; riuscita, when given, tells an empty answer from a
// failed request (no server, a status other than 2xx, a cut or overlong answer).
std::string HTTPRead(const std::string& indirizzo, bool* riuscita = nullptr);
bool HTTPCopyToFile(const std::string& indirizzo, const std::string& percorso, int32_t attesa);
// The system's code (errno) of the write of the file that failed the last HTTPCopyToFile; 0 when
// none failed (its file was written, or the transfer failed on its own).
int ErroreScritturaCopia();
// Whether the last HTTPCopyToFile gave up because the server stopped sending: two tries in a row
// stalled (the time-out without a byte, or the minimum rate) having brought less than 64 KiB each.
bool CopiaFermataDalServer();
// After a choice of server that found none: the servers that answered, but with an error status
// or another text than "OK" ("server 1: risposta HTTP 503; server 2: risposta HTTP 503"); empty
// when none answered at all (the network, a server down) or one was found.
std::string RisposteErrateDeiServer();
bool StatoConnessione(std::string& tipo);

// One GET of the address with the [CONNECTION] settings, no retry and no resume. The body of a
// 2xx answer goes block by block to ricevi; the body of any other answer is dropped. ricevi and
// continua (asked between blocks and at least once a second) stop the transfer by returning false.
struct RispostaHTTP {
  long stato = 0;          // status of the final answer; 0 when none arrived
  int64_t lunghezza = -1;  // its Content-Length; -1 when it announced none
  bool aPezzi = false;     // its body came in chunks
  int64_t ricevuti = 0;    // bytes handed to ricevi
  bool finita = false;     // the transfer ended without an error
  bool fermata = false;    // ricevi or continua stopped it
  std::string errore;      // what went wrong when it did not end well
  // A 2xx answer received whole: as many bytes as announced, or, without a length, every chunk
  // up to the last one.
  bool Completa() const;
};
RispostaHTTP HTTPGet(const std::string& indirizzo, const std::function<bool(const char*, size_t)>& ricevi,
                     const std::function<bool()>& continua = {});
void MostraStatoConnessione(bool mostra);
void HTTPContaAccesso();

// Script wrappers.
std::string HTTPVersione();
std::string HTTPVersioneUpdater();
std::string HTTPVersionePersonale();
bool HTTPEsisteFile(const std::string& percorso);
int32_t HTTPFileSize(const std::string& percorso);
// The body gets CR, "v" and the program version appended in place; oggetto may be the same object.
bool HTTPInviaMail(const std::string& oggetto, std::string& corpo, const std::string& destinatario);
// Nothing (not sent) while no server is known or while the report is held back.
std::optional<bool> HTTPInviaErrore(const std::string& oggetto, std::string& corpo);
void HTTPPaginaNews();

// The account's pending-history list: "storicoget.php" on the given base. The whole answer ("OK"
// line, then one name per line) when it begins with "OK", else empty.
std::string HTTPStoricoGet(const std::string& codice, const std::string& base);
// "storicokill.php" on the given base: True when the list was cleared.
bool HTTPStoricoKill(const std::string& codice, const std::string& base);
// "storicoput.php" on server 2 with the names (each followed by CR LF): True when stored.
bool HTTPStoricoPut(const std::string& codice, const std::string& nomi);

// The value's Windows-1252 bytes percent-encoded: letters, digits, "-", ".", "_", "~" and "/"
// stay; a lone LF becomes CR LF first.
std::string CodificaURL(const std::string& valore);
// Makes HTTPInviaErrore the error reporter of the program.
void InstallaReporterHTTP();
// How a news page is opened. Without one the page goes to the browser (ApriURL) in interactive
// runs and only to the debug log otherwise.
void ImpostaApriPagina(std::function<void(const std::string&)> apri);
