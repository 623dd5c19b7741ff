#pragma once
// Where the application keeps its files: the XDG folders joined with the application identifier.
#include <expected>
#include <filesystem>
#include <string>

namespace ruvarivedo::platform {

inline constexpr const char* app_identifier = "com.rovure.ruvarivedo";

// Options, recents, working copies, caches ($XDG_CONFIG_HOME, else ~/.config).
std::expected<std::filesystem::path, std::string> app_config_dir();
// The same folder: the application data folder is the configuration folder here.
std::expected<std::filesystem::path, std::string> app_data_dir();
// Machine identifier ($XDG_DATA_HOME, else ~/.local/share).
std::expected<std::filesystem::path, std::string> app_local_data_dir();
// Log file: the local data folder joined with "logs".
std::expected<std::filesystem::path, std::string> app_logs_dir();

}  // namespace ruvarivedo::platform
