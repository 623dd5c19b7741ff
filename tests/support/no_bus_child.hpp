#pragma once
// Runs one test of the current executable again in a child process started without any session
// bus (and without a display to autolaunch one from), as on a machine whose keyring cannot be
// reached. Call it inside a TempHome: its empty XDG_RUNTIME_DIR holds no bus to fall back on. The child test finds the marker path in RUVARIVEDO_TEST_NO_BUS_CHILD, writes it to
// show that it ran, and skips itself when the variable is absent. Child tests are named DISABLED_...
// so that a run of the suite, which cannot give them their setting, lists them as not to run alone.
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace ruvarivedo::testing {

// The child's exit status, or -1 when it could not be run or did not run the check.
inline int run_test_without_bus(std::string_view test_name, const std::filesystem::path& marker) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY="))
      continue;
    env.emplace_back(v);
  }
  env.emplace_back("RUVARIVEDO_TEST_NO_BUS_CHILD=" + marker.string());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=" + std::string(test_name),
              disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (!std::filesystem::exists(marker)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace ruvarivedo::testing
