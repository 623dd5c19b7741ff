#pragma once
// The return to the previous product generation. It exists only where that generation was
// installed and then replaced (the marker file is there) and runs its script with Windows
// PowerShell; elsewhere it refuses before any download.
#include <filesystem>
#include <string>
#include <expected>

namespace ruvarivedo::update {

inline constexpr const char* rollback_marker = "legacy-replaced.txt";

// Whether the marker is a file of the application-data folder (a folder of that name is not).
bool rollback_available(const std::filesystem::path& app_data);

// The checks that come before any download: the marker, then the uninstaller of the
// installation folder. Fails with the user's message.
std::expected<void, std::string> rollback_preconditions(const std::filesystem::path& app_data,
                                                        const std::filesystem::path& app_folder);

}  // namespace ruvarivedo::update
