#pragma once
// The connections the user asked to remember, in the credential store under "connectors": one
// JSON object {"byAccount": {account key: {service name: settings}}}, each signed-in account
// seeing only its own (the empty key when nobody's session is stored).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruvarivedo::connectors {

using json = nlohmann::json;

// The "byAccount" object; an empty one when the store, the entry or its text cannot be read.
json read_connector_credentials();

// The settings saved for `service` under the current account, or null.
json connector_saved(std::string_view service);

// Puts `settings` under `service` for the current account, or removes the service with none
// (nothing is written when it was not there). Failures are the user's message, translated.
// Saves are serialised: two at once never lose one another.
std::expected<void, std::string> save_connector_credentials(std::string_view service, std::optional<json> settings);

}  // namespace ruvarivedo::connectors
