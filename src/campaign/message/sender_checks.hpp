#pragma once
// The account's senders as GET /senders answers them ({"OK": [...], "PENDING": [...]}, each entry
// an address or "*@" and a domain), and the wording of the API's refusal codes: what both the
// pre-send checklist and the sending read of the account's answers. None of it fails.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ruvarivedo::message {

enum class SenderStatus { validated, pending, absent };

// Validated when "OK" names the address or its whole domain, else pending when "PENDING" does,
// else absent (also for an answer of another shape). Both sides are trimmed and lower-cased.
SenderStatus sender_status(const nlohmann::json& senders, std::string_view address);
// Whether one text entry of `list`, trimmed and lower-cased, is `address` or "*@" + `domain`.
bool sender_list_matches(std::string_view address, std::string_view domain, const nlohmann::json& list);
// None when the reply-to address is a validated sender, else the refusal text quoting it as given.
std::optional<std::string> check_reply_to_authorized(const nlohmann::json& senders, std::string_view reply_to);
// The French wording of an API refusal code, translated; an unknown code comes back as it is.
std::string api_refusal_text(std::string_view code);

}  // namespace ruvarivedo::message
