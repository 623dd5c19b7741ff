#pragma once
// The user's options: one copy in memory for the whole process, filled from options.json at
// start-up and replaced by every successful save. The proxy password lives in the credential store.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/cmd_error.hpp"
#include "options/options_records.hpp"

namespace ruvarivedo::options {


inline constexpr const char* proxy_password_user = "proxy_password";

AppOptions app_options_default();

// Once, by the start-up hook: reads config_dir/options.json (defaults when missing or unreadable)
// and fixes the paths of the options file and of the log file (logs_dir/ruvarivedo.log).
void load_options(const std::filesystem::path& config_dir, const std::filesystem::path& logs_dir);

AppOptions current_options();

// Normalises, stores or removes the proxy password (an empty text removes it, nothing leaves it
// as it is), writes options.json through a temporary file, then replaces the in-memory copy.
// Returns the options as saved.
Result<AppOptions> save_options(AppOptions options, const std::optional<std::string>& proxy_password);

// The normalisation alone (no check, no write).
AppOptions normalised(AppOptions options);

bool has_proxy_password();
std::optional<std::string> stored_proxy_password();

// Paths fixed by load_options; none before.
std::optional<std::filesystem::path> options_file_path();
std::optional<std::filesystem::path> log_file_path();

// Read-modify-write saves of settings (options.json, credential-store entries) hold this lock so
// that two of them running together cannot lose one another's change.
// Recursive: the credential store may take it again inside a save that holds it.
std::unique_lock<std::recursive_mutex> lock_settings_saves();
std::recursive_mutex& settings_saves_mutex();

}  // namespace ruvarivedo::options
