#pragma once
// The app commands of updates and of the return to the previous version.
#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::app {

struct App;

Result<nlohmann::json> run_update_check(App& app, nlohmann::json args);
Result<nlohmann::json> run_update_install(App& app, nlohmann::json args);
Result<nlohmann::json> run_rollback_start(App& app, nlohmann::json args);

}  // namespace ruvarivedo::app
