#pragma once
// The contact lists of a Sarbacane account and the contacts of one list (REST API v1, "accountId"
// and "apiKey" headers). A contact's status comes from the account's blacklists (unsubscribed,
// bounced, complaining addresses), looked up by address.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/connectors/staged_table.hpp"
#include "campaign/records/connector_records.hpp"

namespace ruvarivedo::connectors {

// Reads `accountId` and `apiKey` of the credentials.
std::expected<std::vector<records::CompetitorList>, std::string> sarbacane_lists(const nlohmann::json& creds);
// Every contact of the list with a "Statut" column when `all`, else those in no blacklist.
std::expected<StagedTable, std::string> sarbacane_import_list(const nlohmann::json& creds, const std::string& list_id,
                                                              const std::string& list_name, bool all);

// The first address in a blacklist entry, depth first: an `email` member, a string holding "@",
// then the elements of an array, the values of an object in key order.
std::optional<std::string> sarbacane_find_email(const nlohmann::json& value);

}  // namespace ruvarivedo::connectors
