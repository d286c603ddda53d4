// The local data service for tests: starts the dataservice program on a data root with a free
// port, reads the port it prints, and stops it on destruction. Its control folder is
// <root>/_servizio (settings, records, faults) and its request log <root>/_servizio/richieste.log.
#pragma once
#include <string>
#include <vector>

class ServizioLocale {
 public:
  // Starts the service on the folder (created when missing); Porta() is 0 when it did not start.
  explicit ServizioLocale(const std::string& radice);
  ~ServizioLocale();
  ServizioLocale(const ServizioLocale&) = delete;
  ServizioLocale& operator=(const ServizioLocale&) = delete;

  // Stops the service (its port is then closed); the destructor does it too.
  void Ferma();

  int Porta() const { return porta_; }
  // "http://127.0.0.1:<port>/risorse/sito/" and "http://127.0.0.1:<port>/sito/".
  std::string Server1() const;
  std::string Server2() const;
  // "http://127.0.0.1:<port>/public/LOGS/": the log service.
  std::string BaseLog() const;
  // Replaces the fault list (see the service's own description).
  void Guasti(const std::string& righe) const;
  // Writes a file of the control folder (http.txt, version.txt, ...).
  void Controllo(const std::string& nome, const std::string& contenuto) const;
  std::string LeggiControllo(const std::string& nome) const;
  // The request log's lines, without the service's own first line.
  std::vector<std::string> Richieste() const;

  std::string radice;

 private:
  int pid_ = -1;
  int porta_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int PortaChiusa();
