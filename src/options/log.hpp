#pragma once
// The diagnostic log: ruvarivedo.log in the logs folder, written only while the diagnosticLog
// option is on; moved aside to ruvarivedo.log.1 once past 5 MiB.
#include <filesystem>
#include <optional>
#include <string_view>

namespace ruvarivedo::options {

inline constexpr std::uintmax_t log_rotation_bytes = 5u * 1024 * 1024;

// Appends "YYYY-MM-DD HH:MM:SS text\n" (local time). Never fails; never write a secret here.
void log_line(std::string_view text);

// The folder of the log file; none before start-up fixed it.
std::optional<std::filesystem::path> log_folder();

}  // namespace ruvarivedo::options
