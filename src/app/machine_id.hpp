#pragma once
// The identifier of this workstation, kept in `poste.id` of a folder.
#include <filesystem>
#include <string>

namespace ruvarivedo::app {

// The trimmed content of folder/poste.id; when that is missing, unreadable, not UTF-8 or blank,
// a new identifier ("d" and 20 characters of a-z0-9) written there (failures ignored). Never fails.
std::string read_machine_id(const std::filesystem::path& folder);

}  // namespace ruvarivedo::app
