#pragma once
// The identifier of this workstation, kept in `poste.id` of a folder.
#include <filesystem>
#include <string>

namespace ruvarivedo::platform {

// The trimmed content of folder/poste.id; when that is missing, unreadable, not UTF-8 or blank,
// a new identifier ("d" and 20 characters of a-z0-9) written there (failures ignored). Never fails.
std::string read_machine_id(const std::filesystem::path& folder);

// Filled once by the start-up hook: the machine identifier of the campaign lock owner.
const std::string& machine_id();
void set_machine_id(std::string id);

}  // namespace ruvarivedo::platform
