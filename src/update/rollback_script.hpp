#pragma once
// The PowerShell script that hands the computer back to the previous product generation: it
// waits for the application to end, uninstalls it silently and starts the old installer.
#include <cstdint>
#include <filesystem>
#include <string>

namespace ruvarivedo::update {

// A single-quoted PowerShell literal. Inside such quotes PowerShell also ends the text at the
// typographic quotes U+2018 to U+201B, so those are doubled as well as "'".
std::string powershell_literal(const std::filesystem::path& path);

// Eleven lines, each ended by CR LF, without byte-order mark.
std::string rollback_script(std::uint32_t process_id, const std::filesystem::path& app_folder,
                            const std::filesystem::path& uninstaller, const std::filesystem::path& installer,
                            const std::filesystem::path& transcript);

}  // namespace ruvarivedo::update
