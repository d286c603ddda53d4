/*
 * Listens on a loopback port the system picks and runs a thread that accepts connections, then
 * keeps each one open and counted without reading or answering. The destructor stops the thread,
 * then closes every accepted connection and the listening socket.
 */
#include "tests/support/ServerMuto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

ServerMuto::ServerMuto() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  // Port 0 in a lets bind choose a free port, which getsockname reads back; on any failure the
  // constructor returns with porta_ 0 and no thread.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 16) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return;
  porta_ = ntohs(a.sin_port);
  filo_ = std::thread([this] {
    while (!fine_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms poll timeout bounds how long the destructor waits for the thread to see fine_.
      if (::poll(&p, 1, 50) > 0) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) aperte_.push_back(c), ++connessioni_;
      }
    }
  });
}

ServerMuto::~ServerMuto() {
  fine_ = true;
  if (filo_.joinable()) filo_.join();
  // After the join only this thread touches aperte_.
  for (int c : aperte_) ::close(c);
  if (fd_ >= 0) ::close(fd_);
}

std::string ServerMuto::Server1() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/risorse/sito/"; }
std::string ServerMuto::Server2() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/sito/"; }
