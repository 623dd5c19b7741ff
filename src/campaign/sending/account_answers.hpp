#pragma once
// Readings of the account API's answers that the sending relies on: the daily limit and features
// of /user, its tracking accounts, the senders of /senders, and the wording of refusal codes.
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
// None when the reply-to address is a validated sender, else the refusal text.
std::optional<std::string> check_reply_to_authorized(const nlohmann::json& senders, std::string_view reply_to);
// The French wording of an API refusal code, translated; an unknown code comes back as it is.
std::string api_refusal_text(std::string_view code);
// Letters A to Z equal a to z; every other byte must be equal.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace ruvarivedo::sending
