// What the history downloads ask of the data service, behind one interface so that they run
// against the program's HTTP transport, the local data service or a test's fake alike.
//
// The methods carry the names of the transport's own procedures and keep their contracts: none
// raises (but HTTPFileSize for a size beyond 32 bits), and a service that cannot be reached gives
// the neutral value (False, 0, empty text). Unless a test sets another, the transport in use is
// the program's HTTP transport (services/mHTTP.h).
#pragma once
#include <cstdint>
#include <string>

class ITrasportoStorici {
 public:
  virtual ~ITrasportoStorici() = default;
  // Chooses a server (switch False, lights shown, cache used); True when one answered, and
  // HTTPUrlBase of the run-state then holds its base URL.
  virtual bool HTTPGetValidUrl() = 0;
  // "esistefile.php" on the current server: True when the file below the base URL exists.
  virtual bool HTTPEsisteFile(const std::string& relativo) = 0;
  // The whole answer of a full URL; empty on any failure.
  virtual std::string HTTPRead(const std::string& indirizzo) = 0;
  // "filesize.php" on the current server: the size in bytes, 0 when unknown.
  virtual int32_t HTTPFileSize(const std::string& relativo) = 0;
  // Downloads a full URL to the local path; True only when exactly dimensione bytes arrived. Stops
  // when ProcessoInCorso is cleared.
  virtual bool HTTPCopyToFile(const std::string& indirizzo, const std::string& percorso, int32_t dimensione) = 0;
  // "inviamail.asp" on server 2.
  virtual bool HTTPInviaMail(const std::string& oggetto, std::string& corpo, const std::string& destinatario) = 0;
  // The pending-history scripts: the list ("OK" line first) or empty; cleared; replaced.
  virtual std::string HTTPStoricoGet(const std::string& codice, const std::string& base) = 0;
  virtual bool HTTPStoricoKill(const std::string& codice, const std::string& base) = 0;
  virtual bool HTTPStoricoPut(const std::string& codice, const std::string& nomi) = 0;
};

// The transport in use.
ITrasportoStorici& TrasportoStorici();
// Sets the transport (nullptr restores the HTTP transport). The caller keeps ownership.
void ImpostaTrasportoStorici(ITrasportoStorici* trasporto);
