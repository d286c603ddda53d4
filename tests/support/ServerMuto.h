// A server on 127.0.0.1 that takes connections and never answers: it counts them and holds them
// open until it ends, as a data service that hangs would.
#pragma once
#include <atomic>
#include <string>
#include <thread>
#include <vector>

class ServerMuto {
 public:
  ServerMuto();
  ~ServerMuto();
  ServerMuto(const ServerMuto&) = delete;
  ServerMuto& operator=(const ServerMuto&) = delete;

  int Porta() const { return porta_; }
  // "http://127.0.0.1:<port>/risorse/sito/" and "http://127.0.0.1:<port>/sito/", as a server base.
  std::string Server1() const;
  std::string Server2() const;
  // The connections taken so far.
  int Connessioni() const { return connessioni_; }

 private:
  int fd_ = -1, porta_ = 0;
  std::atomic<bool> fine_{false};
  std::atomic<int> connessioni_{0};
  std::vector<int> aperte_;
  std::thread filo_;
};
