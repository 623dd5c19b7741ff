#pragma once
// The link of the recipient list to its source: the stored record, the checks an update makes
// before it reads the source again, and the connection details that never stay in the campaign
// file (taken out when a list is linked, put back from this workstation when it is updated).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/list_source_records.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::lists {

// None when the setting is absent or does not read as a link.
Result<std::optional<records::ListSource>> read_list_source(store::sqlite::Connection& conn);
// Stores the link, or removes it when none.
Result<void> write_list_source(store::sqlite::Connection& conn, const std::optional<records::ListSource>& source);

// The folder whose `poste.id` names this workstation as the owner of links: the one holding the
// working folder.
std::filesystem::path owner_id_folder(const std::filesystem::path& work_dir);

// The service a stage sub-command's saved details are kept under, and the argument holding them
// (none: the arguments themselves), as the connector table gives them.
struct CredentialsKind {
  std::string service;
  std::optional<std::string> details;
};

// Names holding a key, token, secret or password, whatever their case.
bool is_secret_argument(std::string_view name);

// The connector origin kept in a link: the arguments without any secret-like entry (at any depth)
// and without `save`. Refused when the details argument is there but is not an object: a
// connection string could hold a password we cannot take out.
Result<records::OriginConnector> split_stage_secrets(std::string_view command, const nlohmann::json& args,
                                                     const CredentialsKind& kind);

// The arguments to run the stage again with: the stored ones, their secrets filled from the details
// saved on this workstation (null: nothing saved), once the server they name is the saved one.
Result<nlohmann::json> fill_stage_credentials(std::string_view command, const nlohmann::json& stored,
                                              const nlohmann::json& saved, std::string_view label,
                                              const CredentialsKind& kind);

// What the update would read or run, in the interface language: "le fichier /path", "le
// connecteur mysql (host h, database d)".
// `kind` is the connector origin's (unread for a file).
std::string describe_list_source(const records::ListSource& source, const CredentialsKind& kind);

// Where the stored mapping finds its columns in the source as it is now.
struct SyncMapping {
  std::size_t email = 0;
  std::optional<std::size_t> consent;
  std::vector<std::pair<std::size_t, std::int64_t>> pairs;  // source column, user column id
};
Result<SyncMapping> check_sync_mapping(const std::vector<std::string>& headers,
                                       const std::vector<std::pair<std::string, records::ImportTarget>>& mapping,
                                       const std::unordered_set<std::int64_t>& column_ids);

// A source this user did not link or trust on this computer for this campaign (the record of
// chosen_here.hpp, outside the campaign file, whatever owner the file names) is refused until the
// user trusts it; trusted, this workstation becomes its owner in `source`, stored, and the source
// recorded as chosen here, only if the update applies. The refusal is "SOURCE_FOREIGN:" followed
// by the description of the source.
Result<void> check_source_owner(store::sqlite::Connection& conn, records::ListSource& source, bool trust,
                                const std::string& this_machine, const CredentialsKind& kind);
// Records the source as chosen by this user here, for the open campaign.
Result<void> remember_source(store::sqlite::Connection& conn, const records::ListSource& source);

}  // namespace ruvarivedo::lists
