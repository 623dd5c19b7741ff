#pragma once
// The contact lists of a Mailjet account and the contacts of one list (REST API v3, Basic
// authentication with the API key and the secret key). A list's membership, its contacts and
// their extra properties are three collections, joined by contact id.
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/connectors/staged_table.hpp"
#include "campaign/records/connector_records.hpp"

namespace ruvarivedo::connectors {

// Reads `apiKey` and `secretKey` of the credentials.
std::expected<std::vector<records::CompetitorList>, std::string> mailjet_lists(const nlohmann::json& creds);
// Every recipient of the list with a "Statut" column when `all`, else its subscribed ones only.
std::expected<StagedTable, std::string> mailjet_import_list(const nlohmann::json& creds, const std::string& list_id,
                                                            const std::string& list_name, bool all);

}  // namespace ruvarivedo::connectors
