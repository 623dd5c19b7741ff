#pragma once
// The account's Cloud space apart from whole-campaign transfers: folder paths in their one normal
// form, listing entries read from the server's answers, the folder and file operations, and the
// server's refusals turned into messages. Blocking: runs on the doc_call worker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"

namespace ruvarivedo::cloud {

using records::CloudEntry;
using store::CloudRef;

inline constexpr std::string_view legacy_extension = "emailing";

// "/" or "/a/b": pieces split at "/" and "\", trimmed, empty ones dropped; "." or ".." refused.
Result<std::string> normalize_cloud_path(std::string_view path);

// One element of a listing, or none when it is not a folder, a campaign or an archive, or when its
// name could not be a file name (empty, ".", "..", a separator or a control character in it).
std::optional<CloudEntry> read_cloud_entry(const nlohmann::json& value, const std::string& listed_folder);
// The stamp's first 14 digits as a time of Paris, in RFC 3339 with the Paris offset; none when it
// does not read or names a time that Paris skipped.
std::optional<std::string> paris_stamp_rfc3339(std::string_view stamp);
CloudRef make_cloud_ref(const CloudEntry& entry, std::string account);

std::vector<CloudEntry> sorted_entries(const nlohmann::json& answer, const std::string& folder);

Result<std::vector<CloudEntry>> cloud_list_campaigns(const account::ApiAccess& api, std::string_view path);
Result<std::vector<std::string>> cloud_list_folders(const account::ApiAccess& api);
Result<nlohmann::json> cloud_space(const account::ApiAccess& api);
Result<std::optional<CloudEntry>> find_cloud_campaign(const account::ApiAccess& api, std::string_view path,
                                                      std::string_view name);

Result<std::string> cloud_folder_create(const account::ApiAccess& api, std::string_view parent, std::string_view name);
Result<std::string> cloud_folder_rename(const account::ApiAccess& api, std::string_view parent, std::string_view name,
                                        std::string_view new_name);
Result<void> cloud_folder_delete(const account::ApiAccess& api, std::string_view parent, std::string_view name);
Result<std::string> cloud_campaign_rename(const account::ApiAccess& api, std::string_view folder, std::string_view name,
                                          std::string_view new_name);
// Refuses a blank target: a move "nowhere" must not land the file in the root folder.
Result<std::string> cloud_campaign_move(const account::ApiAccess& api, std::string_view folder, std::string_view name,
                                        std::string_view target);
Result<void> cloud_campaign_delete(const account::ApiAccess& api, std::string_view folder, std::string_view name);

// The server's refusal as the user reads it; a renewal request passes unchanged.
CmdError cloud_error_message(CmdError error);

}  // namespace ruvarivedo::cloud
