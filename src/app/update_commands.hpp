#pragma once
// The app commands of updates and of the return to the previous version.
#include <cstddef>
#include <optional>

#include "base/cmd_error.hpp"
#include "campaign/records/app_command_records.hpp"

namespace ruvarivedo::app {

struct App;

// The release found, or none when the running version is the newest.
Result<std::optional<records::UpdateInfo>> run_update_check(App& app);
Result<std::nullptr_t> run_update_install(App& app);
Result<std::nullptr_t> run_rollback_start(App& app);

}  // namespace ruvarivedo::app
