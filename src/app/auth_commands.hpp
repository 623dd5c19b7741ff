#pragma once
// The four session app commands, as the command table runs them.
#include <cstddef>
#include <optional>

#include "account/session.hpp"
#include "base/cmd_error.hpp"
#include "campaign/records/app_command_records.hpp"

namespace ruvarivedo::app {

struct App;

Result<account::UserProfile> run_auth_login(App& app, records::SignInArgs&& args);
Result<std::nullptr_t> run_auth_cancel(App& app);
// The saved session's profile, or none when nothing is stored.
Result<std::optional<account::UserProfile>> run_auth_restore(App& app, records::SignInArgs&& args);
Result<std::nullptr_t> run_auth_logout(App& app);

}  // namespace ruvarivedo::app
