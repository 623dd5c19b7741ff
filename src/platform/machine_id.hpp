#pragma once
// The identifier of this workstation, kept in `poste.id` of a folder.
#include <filesystem>
#include <string>

namespace ruvarivedo::platform {

// The trimmed content of folder/poste.id; when that is missing, unreadable, not UTF-8 or blank,
// a new identifier ("d" and 20 characters of a-z0-9) written there (failures ignored). Never fails.
std::string read_machine_id(const std::filesystem::path& folder);

// The workstation as the lock files name it: the user's identifier (`poste.id`), kept with
// this computer's identity (`host_identity`, machine_identity.hpp), so that two computers sharing one home folder are told apart.
std::string workstation_id(const std::string& user_id, const std::string& host);

// Filled once by the start-up hook: the machine identifier of the campaign lock owner.
const std::string& machine_id();
void set_machine_id(std::string id);

}  // namespace ruvarivedo::platform
