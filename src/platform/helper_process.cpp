/*
 * Locates a helper program beside the running executable and starts it with chosen descriptors,
 * leaving the caller to reap the process it gets back.
 */
#include "platform/helper_process.hpp"

#include <spawn.h>

extern char** environ;

namespace ruvarivedo::platform {

std::filesystem::path beside_this_program(const std::string& name) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path() : self.parent_path()) / name;
}

pid_t spawn_helper(const std::string& program, std::vector<std::string> args,
                   const std::vector<std::pair<int, int>>& descriptors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 stays open across exec even when ours is marked close-on-exec. Pairs are
  // applied in order, so a number given as theirs must not be ours in a later pair.
  for (const auto& [ours, theirs] : descriptors) posix_spawn_file_actions_adddup2(&actions, ours, theirs);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace ruvarivedo::platform
