/*
 * Runs the program as a child process and talks to it line by line through two pipes, one for its
 * standard input and one for its output. The constructor starts it with the test's environment
 * plus the given entries; send and reply then exchange lines, and finish closes the input, waits
 * for the exit and gives the exit code. The destructor calls finish if the test has not.
 */
#pragma once
// The real ruvarivedo-call started with both ends of its standard streams in the test's hands.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/checkout.hpp"

extern char** environ;

namespace ruvarivedo::app {

struct LiveHarness {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
  std::string pending;  // read, not yet split into lines
  explicit LiveHarness(const std::vector<std::string>& env_extra) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child must not keep the writing end of its own input: it would then see no end of input
    // when finish closes `to`.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& e : env_extra) env.push_back(e);
    std::vector<char*> envp;
    // Pointers are taken only once `env` is complete, since a growing vector moves its strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = testing::binary_dir() + "/ruvarivedo-call";
    char* argv[] = {program.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to = in[1];
    from = out[0];
  }
  void send(const std::string& line) {
    std::string l = line + "\n";
    EXPECT_EQ(::write(to, l.data(), l.size()), ssize_t(l.size()));
  }
  // The next reply line, or nothing when none comes within `ms`.
  std::optional<std::string> reply_within(int ms) {
    for (;;) {
      // One read may bring several lines: from "a\nb\n" this call gives "a" and the next gives "b"
      // without reading.
      if (auto nl = pending.find('\n'); nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
      }
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::read(from, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending.append(buf, std::size_t(n));
    }
  }
  // Twenty seconds without output give a text that fails the comparison rather than a hang.
  std::string reply() { return reply_within(20'000).value_or("<no reply>"); }
  int finish() {
    // Closed before waiting: a child reading its input until the end would otherwise never exit.
    if (to >= 0) ::close(to);
    to = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (from >= 0) ::close(from);
    from = -1;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~LiveHarness() {
    // finish sets `from` to -1, which keeps the child from being waited for twice.
    if (from >= 0) finish();
  }
};

}  // namespace ruvarivedo::app
