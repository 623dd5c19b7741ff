#pragma once
// Waiting for a state in a test: always with a deadline, so that a state that never comes fails the
// test in seconds instead of spinning a core until ctest's limit, and with a short sleep between
// polls, so that the code awaited (a server, a reader thread) gets the cores it needs.
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace ruvarivedo::testing {

// Long enough for a loaded two-core machine, short enough that a test stuck on it fails in under a minute.
inline constexpr std::chrono::milliseconds default_wait = std::chrono::seconds(30);

// Polls `ready` until it holds (true) or `within` has passed (false, after one last poll).
template <class Ready>
[[nodiscard]] bool wait_until(Ready&& ready, std::chrono::milliseconds within = default_wait,
                              std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return ready();
    std::this_thread::sleep_for(every);
  }
  return true;
}

// For a fixture's constructor, where a gtest assertion cannot stop the test: throws past the
// deadline (gtest reports the exception as the test's failure).
template <class Ready>
void wait_or_throw(Ready&& ready, const std::string& what, std::chrono::milliseconds within = default_wait) {
  if (!wait_until(ready, within)) {
    throw std::runtime_error(what + ": not there after " + std::to_string(within.count()) + " ms");
  }
}

}  // namespace ruvarivedo::testing
