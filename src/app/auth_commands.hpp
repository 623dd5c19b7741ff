#pragma once
// The four session app commands, as the command table runs them.
#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::app {

struct App;

Result<nlohmann::json> run_auth_login(App& app, nlohmann::json args);
Result<nlohmann::json> run_auth_cancel(App& app, nlohmann::json args);
Result<nlohmann::json> run_auth_restore(App& app, nlohmann::json args);
Result<nlohmann::json> run_auth_logout(App& app, nlohmann::json args);

}  // namespace ruvarivedo::app
