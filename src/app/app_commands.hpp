#pragma once
// One entry per app command: its name, the one window allowed to call it, whether it runs on the
// main thread or as a task of its own, and its body. Permissions are read from the same entry
// that runs the command, so a command cannot exist without its rule or the other way round.
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::app {

struct App;

enum class CallerWindow { Main, Editor };
// Inline commands answer at once on the main thread; tasks run on a thread of their own.
enum class RunKind { Inline, Task };

struct AppCommand {
  std::string_view name;
  CallerWindow window;
  RunKind kind;
  Result<nlohmann::json> (*run)(App&, nlohmann::json&&);
};

// The app commands whose bodies exist (invoke_handler.cpp).
std::span<const AppCommand> app_commands();

}  // namespace ruvarivedo::app
