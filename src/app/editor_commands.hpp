#pragma once
// The editor window's app commands: editor_open, editor_close and editor_message.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::app {

struct App;

Result<nlohmann::json> run_editor_open(App& app, nlohmann::json args);
Result<nlohmann::json> run_editor_close(App& app, nlohmann::json args);
// `window` and `origin` say which page called: the window's label and the page's origin, as the
// shell saw them (never as the page claims).
Result<nlohmann::json> run_editor_message(App& app, std::string_view window, std::string_view origin,
                                          nlohmann::json args);

}  // namespace ruvarivedo::app
