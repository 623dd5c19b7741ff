#pragma once
// Work done in a child process of the test, whose address space may grow only so far: a reader's
// memory bound shows as the child's answer, an allocation past it as the child's failure, and the
// test runner itself is never short of memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

namespace ruvarivedo::testing {

inline std::size_t address_space_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What `work` answers in a child process, whose address space may grow by `margin` bytes only
// when `margin` is set; "child ended with N" when it did not answer.
inline std::string in_child(std::size_t margin, const std::function<std::string()>& work) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (margin) {
      const rlim_t limit = address_space_bytes() + margin;
      struct rlimit lim{limit, limit};
      if (::setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    }
    try {
      const std::string said = work();
      if (::write(out[1], said.data(), said.size()) != ssize_t(said.size())) _exit(4);
    } catch (...) {
      _exit(5);  // never back into the test runner from the child
    }
    _exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (said.empty()) return fmt::format("child ended with {}", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return said;
}

}  // namespace ruvarivedo::testing
