#pragma once
// The message options applied on the way out: links tagged with web-analytics parameters, the
// footer that names the product, and the expiry instant of each sending. The stored message is
// never changed: the sending and the preview call apply_message_options on their copy.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::message {

using records::MessageOptions;
using Instant = std::chrono::sys_seconds;
using UtmPairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view options_setting_key = "messageOptions";

// The stored options; all off when the setting is absent or does not read as options.
Result<MessageOptions> read_message_options(store::sqlite::Connection& conn);

// Links first, footer after: the footer's own link never gets the campaign's parameters.
std::string apply_message_options(const MessageOptions& options, std::string html, std::string_view default_campaign,
                                  bool force_footer);

// The fixed date when it reads, else departure + n days, else none.
std::optional<Instant> message_expiry(const MessageOptions& options, Instant departure);

// utm_source, utm_medium, utm_campaign (trimmed, defaults for blanks); none while disabled.
std::optional<UtmPairs> utm_parameters(const MessageOptions& options, std::string_view default_campaign);
std::string add_utm_to_links(std::string_view html, const UtmPairs& pairs);
std::string insert_before_body_end(std::string_view html);
std::vector<std::string> utm_query_parts(const UtmPairs& pairs);
// RFC 3986 unreserved bytes kept, every other byte %XX in upper case.
std::string percent_encode_component(std::string_view text);

// The footer block, exactly as it is inserted.
std::string_view footer_block();

// An RFC 3339 date-time: YYYY-MM-DD, "T", "t" or a space, hh:mm:ss, an optional fraction, then
// "Z", "z" or ±hh:mm. The fraction is dropped.
std::optional<Instant> parse_rfc3339(std::string_view text);
// YYYY-MM-DDThh:mm:ssZ
std::string format_utc(Instant t);

// The checks of options about to be stored, in order; `now` for the one about the future.
Result<void> check_message_options(const MessageOptions& options, Instant now);

}  // namespace ruvarivedo::message
