#pragma once
// The windowed shell: GTK 3 windows with WebKitGTK web views, the app:// scheme serving the
// embedded assets, the page bridge, events, dialogs and the opener. Linked by the executable only.
#include <expected>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/app_context.hpp"

namespace ruvarivedo::platform {

// The `app::RunShell` of the application: opens the main window, runs `setup` once the loop is
// ready, and returns when the last window is gone.
std::expected<int, std::string> run_gtk_shell(const app::AppContext& ctx, app::App& app,
                                              std::function<Result<void>()> setup);

}  // namespace ruvarivedo::platform
