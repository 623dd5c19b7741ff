/*
 * Filters command-line arguments down to campaign file paths and queues them for the page. The
 * queue sits in LaunchState under its mutex; the event sent to the main window carries no paths,
 * so its receiver gets them through launch_take. Taking empties the queue, so a path is handed out
 * once.
 */
#include "app/launch_files.hpp"

#include <system_error>
#include <utility>

#include "app/shell.hpp"

namespace ruvarivedo::app {
namespace fs = std::filesystem;

namespace {

// The part of the last component after its last dot, unless that dot is its first character.
bool has_launch_extension(const std::string& arg) {
  // Cutting at the slash first keeps a dot in a folder name from counting: "/a.edb/notes" has no
  // extension.
  auto slash = arg.find_last_of('/');
  std::string_view name = std::string_view(arg).substr(slash == std::string::npos ? 0 : slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == "edb" || ext == "emailing" || ext == "ruvarivedo";
}

}  // namespace

std::vector<std::string> launch_files_from_args(const std::vector<std::string>& args, const fs::path& working_dir) {
  std::vector<std::string> kept;
  for (const auto& arg : args) {
    if (!has_launch_extension(arg)) continue;
    fs::path p(arg);
    if (!p.is_absolute()) p = working_dir / p;
    std::error_code ec;
    auto st = fs::status(p, ec);  // follows links
    if (ec || !fs::is_regular_file(st)) continue;
    kept.push_back(p.string());
  }
  return kept;
}

void deliver_launch_files(Shell& shell, LaunchState& state, std::vector<std::string> paths) {
  if (!paths.empty()) {
    {
      // The lock ends before the event goes out, since launch_take locks this same non-recursive
      // mutex.
      std::lock_guard lock(state.mutex);
      for (auto& p : paths) state.paths.push_back(std::move(p));
    }
    shell.emit("main", "launch-files", "null");
  }
  if (!shell.bring_forward("editor")) shell.bring_forward("main");
}

std::vector<std::string> launch_take(LaunchState& state) {
  std::lock_guard lock(state.mutex);
  return std::exchange(state.paths, {});
}

}  // namespace ruvarivedo::app
