#pragma once
// Mailchimp's marketing API (3.0): the audiences of the account behind an API key, and the members
// of one audience as staged rows. The key's suffix names the account's data centre, hence the host.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/connectors/staged_table.hpp"
#include "campaign/records/connector_records.hpp"

namespace ruvarivedo::connectors {

// The data-centre code that ends an API key ("...-us21" gives "us21"): lower-case ASCII letters
// and digits after the last "-", nothing else; none when the key has no such ending.
std::optional<std::string> mailchimp_data_centre(std::string_view key);

// (tag, name) of each merge-field definition of an audience, in the order received.
using MailchimpFieldNames = std::vector<std::pair<std::string, std::string>>;
MailchimpFieldNames mailchimp_field_names(const nlohmann::json& definitions);

// One audience of the pick list, or none when its id is empty.
std::optional<records::CompetitorList> read_mailchimp_audience(const nlohmann::json& audience);

// One member as a contact: none when only subscribers are wanted and this one is not; with `all`,
// a "Statut" field follows its merge fields.
std::optional<ContactRow> mailchimp_member_row(const nlohmann::json& member, bool all, const MailchimpFieldNames& names);

// The audiences, sorted by their lower-cased name (stable).
std::expected<std::vector<records::CompetitorList>, std::string> mailchimp_lists(const nlohmann::json& creds);

// The members of one audience ("Mailchimp (name)"): the subscribed ones, or with `all` every one
// with its status.
std::expected<StagedTable, std::string> mailchimp_import_audience(const nlohmann::json& creds, const std::string& list_id,
                                                                  const std::string& list_name, bool all);

}  // namespace ruvarivedo::connectors
