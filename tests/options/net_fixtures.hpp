#pragma once
// Loopback servers for the client and diagnosis tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

#include "support/waiting.hpp"

namespace ruvarivedo::testing {

// An httplib server on 127.0.0.1, port chosen by the system, stopped at the end of the scope.
template <class S = httplib::Server>
struct LoopbackServer {
  S server;
  int port = 0;
  std::thread thread;
  template <class... A>
  explicit LoopbackServer(A&&... a) : server(std::forward<A>(a)...) {}
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    ruvarivedo::testing::wait_or_throw([this] { return server.is_running(); }, "the loopback server");
  }
  std::string url(const std::string& path = "/") const {
    return std::string(std::is_same_v<S, httplib::Server> ? "http" : "https") + "://127.0.0.1:" +
           std::to_string(port) + path;
  }
  ~LoopbackServer() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

// A port that accepts connections (the system's backlog) but never answers.
struct HangingPort {
  int fd = -1;
  int port = 0;
  HangingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~HangingPort() { ::close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// A port nobody listens on, for the rest of the process: bound and never listened on, it refuses
// every connection, and no server of another test can be given it (a port bound and closed again
// could be handed out to one at once).
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;  // port 0: no connection can be made to it either
  return ntohs(a.sin_port);  // the socket stays open on purpose
}

// A port free at this instant, for the program under test to listen on itself (a port kept
// bound here could not be listened on there).
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace ruvarivedo::testing
