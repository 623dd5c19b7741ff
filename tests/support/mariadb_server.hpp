#pragma once
// A private MariaDB server for the connector tests: its own data folder made by
// mariadb-install-db, a socket in that folder for the set-up and a loopback port chosen at run time
// for the client under test; stopped and removed at the end of the scope.
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "options/net_fixtures.hpp"

namespace ruvarivedo::testing {

struct MariadbServer {
  std::filesystem::path folder;
  int port = 0;
  pid_t pid = -1;

  // `extra` are more server options (the TLS files).
  explicit MariadbServer(const std::vector<std::string>& extra = {}) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvarivedo-mariadb-XXXXXX").string();
    folder = ::mkdtemp(tmpl.data());
    const std::string data = (folder / "data").string();
    // A temporary folder of its own: servers set up side by side collide on their temporary tables in /tmp.
    const std::string tmp = (folder / "tmp").string();
    std::filesystem::create_directories(tmp);
    const std::string init = "mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db"
                             " --user=$(id -un) --datadir='" + data + "' --tmpdir='" + tmp + "' > '" + (folder / "install.log").string() + "' 2>&1";
    if (std::system(init.c_str()) != 0) throw std::runtime_error("mariadb-install-db failed: see " + (folder / "install.log").string());
    port = free_port();
    std::vector<std::string> args = {"mariadbd", "--no-defaults", "--datadir=" + data, "--tmpdir=" + tmp, "--socket=" + socket(),
                                     "--port=" + std::to_string(port), "--bind-address=127.0.0.1",
                                     "--pid-file=" + (folder / "pid").string(), "--log-error=" + (folder / "error.log").string(),
                                     "--skip-log-bin", "--innodb-buffer-pool-size=64M", "--max-recursive-iterations=2000000", "--user=" + user_name()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    // Ready when the socket accepts root; a server that dies fails at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (true) {
      if (MYSQL* m = root()) {
        mysql_close(m);
        return;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        throw std::runtime_error("mariadbd stopped: see " + (folder / "error.log").string());
      }
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("mariadbd did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~MariadbServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  MariadbServer(const MariadbServer&) = delete;
  MariadbServer& operator=(const MariadbServer&) = delete;

  std::string socket() const { return (folder / "sock").string(); }

  static std::string user_name() {
    const char* u = std::getenv("USER");
    return u && *u ? u : (::geteuid() == 0 ? "root" : "nobody");
  }

  // A root session through the socket, or null.
  MYSQL* root() const {
    MYSQL* m = mysql_init(nullptr);
    const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m, nullptr, "root", "", nullptr, 0, socket().c_str(), CLIENT_MULTI_STATEMENTS)) {
      mysql_close(m);
      return nullptr;
    }
    return m;
  }

  // Runs statements as root (several at once allowed); throws with the server's text on a failure.
  void sql(const std::string& text) const {
    MYSQL* m = root();
    if (!m) throw std::runtime_error("no root session");
    std::string error;
    if (mysql_real_query(m, text.data(), text.size()) != 0) error = mysql_error(m);
    else
      do {
        if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
      } while (mysql_next_result(m) == 0);
    if (error.empty() && mysql_errno(m) != 0) error = mysql_error(m);
    mysql_close(m);
    if (!error.empty()) throw std::runtime_error("SQL failed: " + error + " in: " + text);
  }
};

}  // namespace ruvarivedo::testing
