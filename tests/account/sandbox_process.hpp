/*
 * Runs the service as a child process whose standard output is a pipe. The constructor blocks
 * until the first line of that output and takes the port from it, so both addresses can be used as
 * soon as it returns. A port still 0 means that the start failed, which the test has to check. The
 * destructor asks the child to end and waits for it, so no process outlives the test.
 */
#pragma once
// Starts the sandbox service on a free loopback port for one test and stops it afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/checkout.hpp"

namespace ruvarivedo::testing {

struct SandboxProcess {
  pid_t pid = -1;
  int port = 0;

  SandboxProcess(const std::filesystem::path& state, std::vector<std::string> extra = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> args = {binary_dir() + "/ruvarivedo-sandbox", "--port", "0", "--state", state.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      std::vector<char*> argv;
      // The pointers refer to the strings in args, which stay alive until execv replaces the
      // process.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line is "listening on http://127.0.0.1:<port>".
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (auto colon = line.rfind(':'); colon != std::string::npos && line.starts_with("listening on "))
      port = std::atoi(line.c_str() + colon + 1);
  }
  ~SandboxProcess() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status;
      ::waitpid(pid, &status, 0);
    }
  }
  std::string issuer() const { return fmt::format("http://127.0.0.1:{}", port); }
  std::string api() const { return fmt::format("http://127.0.0.1:{}/api", port); }
};

}  // namespace ruvarivedo::testing
