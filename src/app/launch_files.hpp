#pragma once
// Campaign files named on the command line, at start or by a second launch.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace ruvarivedo::app {

struct Shell;

struct LaunchState {
  std::mutex mutex;
  std::vector<std::string> paths;  // waiting for `launch_take`
  // Set by the start-up hook. Before it the windows do not exist: a later launch only stores its
  // files here, and the hook announces them with its own.
  bool started = false;
};

// Keeps the arguments that name existing .ruvarivedo, .emailing or .edb files (extension in any case).
std::vector<std::string> launch_files_from_args(const std::vector<std::string>& args,
                                                const std::filesystem::path& working_dir);

// Stores the paths, tells the main window, and brings the editor window (else the main one) forward.
void deliver_launch_files(Shell& shell, LaunchState& state, std::vector<std::string> paths);

// Empties the waiting list and returns it.
std::vector<std::string> launch_take(LaunchState& state);

}  // namespace ruvarivedo::app
