#pragma once
// Readings of the account API's answers that the sending relies on: the daily limit and features
// of /user and its tracking accounts (the senders and refusal codes are the message checks').
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ruvarivedo::sending {

// True when `DailyLimit` is absent, null, blank or 200 (a number, or decimal digits with a sign).
bool daily_limit_reached(const nlohmann::json& user);
bool has_feature(const nlohmann::json& user, std::string_view feature);
// (ID, Caption) of an element of `TrackingAccounts`; none unless an object with a text ID.
std::optional<std::pair<std::string, std::string>> tracking_account_from_json(const nlohmann::json& value);
std::vector<std::pair<std::string, std::string>> tracking_accounts(const nlohmann::json& user);
// Letters A to Z equal a to z; every other byte must be equal.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace ruvarivedo::sending
