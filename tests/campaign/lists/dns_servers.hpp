#pragma once
// Real DNS servers on loopback ports for one test: dnsmasq answers the local zones; names under
// servfail.example go through unbound to a server that refuses them, so unbound answers SERVFAIL;
// names under silent.example are forwarded to a socket that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "campaign/lists/domain_dns.hpp"
#include "support/files.hpp"

namespace ruvarivedo::testing {

// A loopback port free for UDP and for TCP, since the DNS servers listen on both. The TCP side is
// bound without SO_REUSEADDR, so a port held by a closed connection's TIME_WAIT (tests that make
// thousands of HTTP requests leave many) is passed over: the servers would fail to bind it.
inline int free_loopback_port() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
    int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool both = ::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(tcp);
    ::close(udp);
    if (both) return ntohs(a.sin_port);
  }
  throw std::runtime_error("no loopback port free for both UDP and TCP");
}

struct ServerProcess {
  pid_t pid = -1;
  ServerProcess() = default;
  ServerProcess(std::vector<std::string> args, const std::filesystem::path& log) {
    pid = ::fork();
    if (pid == 0) {
      FILE* f = std::fopen(log.c_str(), "w");
      if (f) {
        ::dup2(fileno(f), 1);
        ::dup2(fileno(f), 2);
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ServerProcess(ServerProcess&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
  ServerProcess& operator=(ServerProcess&& o) noexcept {
    std::swap(pid, o.pid);
    return *this;
  }
  ~ServerProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status;
      ::waitpid(pid, &status, 0);
    }
  }
};

// True while something accepts TCP connections on the port.
inline bool accepts_tcp(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// A private folder, removed afterwards; the XDG variables are left alone.
struct ScratchDir {
  std::filesystem::path root;
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvarivedo-dns-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Starts a server, `start(port)`, on a free port and waits until it listens. A port found free can
// be taken by another test before the server binds it: the server then exits, and another port is
// tried. On a loaded machine a server can take seconds to listen, hence the long deadline; one that
// never does fails the test here, not later as a wrong answer.
template <class Start>
int start_listening(ServerProcess& server, const char* what, const std::filesystem::path& log, Start&& start) {
  using namespace std::chrono_literals;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = free_loopback_port();
    server = start(port);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (accepts_tcp(port)) return port;
      int status = 0;
      if (::waitpid(server.pid, &status, WNOHANG) == server.pid) {
        server.pid = -1;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (server.pid > 0) break;  // still running, never listening
  }
  std::ifstream in(log);
  std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  throw std::runtime_error(fmt::format("the test's {} never listened on loopback; its log:\n{}", what, said));
}

struct DnsServers {
  ScratchDir home;
  int port = 0;
  int silent_socket = -1;
  ServerProcess refuser, unbound, dnsmasq;
  std::filesystem::path resolv_conf;

  // `extra` adds lines to the main server's configuration.
  explicit DnsServers(const std::vector<std::string>& extra = {}) {
    namespace fs = std::filesystem;
    fs::path dir = home.root / "dns";
    fs::create_directories(dir);

    silent_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(silent_socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(silent_socket, reinterpret_cast<sockaddr*>(&a), &len);
    int silent_port = ntohs(a.sin_port);

    const int refuser_port = start_listening(refuser, "refusing DNS server", dir / "refuser.log", [&](int p) {
      return ServerProcess(
          {"/usr/sbin/dnsmasq", "-k", "--conf-file=/dev/null", fmt::format("--port={}", p),
           "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts", "--pid-file="},
          dir / "refuser.log");
    });

    const int unbound_port = start_listening(unbound, "unbound", dir / "unbound.log", [&](int p) {
      put(dir / "unbound.conf",
          fmt::format("server:\n  interface: 127.0.0.1\n  port: {}\n  do-not-query-localhost: no\n  username: \"\"\n"
                      "  chroot: \"\"\n  directory: \"{}\"\n  pidfile: \"\"\n  use-syslog: no\n  logfile: \"\"\n"
                      "  module-config: \"iterator\"\n  do-ip6: no\n  access-control: 127.0.0.0/8 allow\n"
                      "forward-zone:\n  name: \"servfail.example\"\n  forward-addr: 127.0.0.1@{}\n",
                      p, dir.string(), refuser_port));
      return ServerProcess({"/usr/sbin/unbound", "-d", "-c", (dir / "unbound.conf").string()}, dir / "unbound.log");
    });

    port = start_listening(dnsmasq, "dnsmasq", dir / "dnsmasq.log", [&](int p) {
      std::string conf = fmt::format(
          "port={}\nlisten-address=127.0.0.1\nbind-interfaces\nno-resolv\nno-hosts\npid-file=\nlocal=/test/\n"
          "mx-host=mx.test,mail.mx.test,10\nhost-record=mail.mx.test,192.0.2.1\n"
          "host-record=aonly.test,192.0.2.2\n"
          "host-record=aaaaonly.test,2001:db8::2\n"
          // A null MX (preference 0, exchange the root), beside an address that must not count.
          "dns-rr=nullmx.test,15,000000\nhost-record=nullmx.test,192.0.2.3\n"
          "txt-record=txtonly.test,\"v=spf1 -all\"\n"
          "server=/servfail.example/127.0.0.1#{}\nserver=/silent.example/127.0.0.1#{}\n",
          p, unbound_port, silent_port);
      for (const auto& line : extra) conf += line + "\n";
      put(dir / "dnsmasq.conf", conf);
      return ServerProcess({"/usr/sbin/dnsmasq", "-k", fmt::format("--conf-file={}", (dir / "dnsmasq.conf").string())},
                           dir / "dnsmasq.log");
    });

    // The resolver reads a configuration file as it reads the system's.
    resolv_conf = dir / "resolv.conf";
    put(resolv_conf, "nameserver 127.0.0.1\n");
  }
  ~DnsServers() {
    if (silent_socket >= 0) ::close(silent_socket);
  }

  lists::ResolverSettings settings(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) const {
    lists::ResolverSettings s;
    s.config = resolv_conf;
    s.port = static_cast<std::uint16_t>(port);
    s.limit = limit;
    return s;
  }
};

}  // namespace ruvarivedo::testing
