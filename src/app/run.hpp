#pragma once
// Process start-up: single instance, managed states, application context, then the shell's loop.
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/app_context.hpp"

namespace ruvarivedo::app {

// Builds the windows of the context, sets `app.shell`, calls `setup` once the main window exists,
// and runs the event loop until the last window closes. Returns the exit code; on a failure to
// start it returns an error text instead.
using RunShell = std::function<std::expected<int, std::string>(const AppContext& ctx, App& app,
                                                               std::function<Result<void>()> setup)>;

int run(int argc, char** argv, const RunShell& run_shell);

// The start-up hook: folders, options, machine identifier, launch files.
Result<void> setup_app(App& app, const std::vector<std::string>& args);

// A later launch of the program handed over its arguments and working directory (any thread).
void on_second_launch(App& app, std::vector<std::string> args, std::string cwd);

// Builds the context on a thread with an 8 MiB stack; exits with code 101 when that fails.
AppContext build_app_context_on_big_stack();

}  // namespace ruvarivedo::app
