#pragma once
// The contact lists of a Brevo account and the contacts of one list (API v3, key in "api-key").
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/connectors/staged_table.hpp"
#include "campaign/records/connector_records.hpp"

namespace ruvarivedo::connectors {

// Reads `apiKey` of the credentials.
std::expected<std::vector<records::CompetitorList>, std::string> brevo_lists(const nlohmann::json& creds);
// Every contact of the list with a "Statut" column when `all`, else its active subscribers only.
std::expected<StagedTable, std::string> brevo_import_list(const nlohmann::json& creds, const std::string& list_id,
                                                          const std::string& list_name, bool all);

}  // namespace ruvarivedo::connectors
