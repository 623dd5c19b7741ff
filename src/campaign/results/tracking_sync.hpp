#pragma once
// The tracking events of the API brought into the campaign file: which sendings are asked and over
// which window, how one answer is stored, the cached statistics, and the one reading of the API's
// event dates and event type names.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"
#include "base/rfc3339.hpp"

namespace ruvarivedo::results {

using Instant = std::chrono::sys_seconds;

// One sending whose events are asked for, with the window asked (RFC 3339 UTC texts).
struct TrackedSending {
  std::int64_t id = 0;
  std::string api_sending_id;
  std::string start;
  std::string end;
  bool operator==(const TrackedSending&) const = default;
};

// "2024-05-01T08:00:00Z": UTC, whole seconds.
using base::utc_text;
Instant utc_now_seconds();

// The API's dates: RFC 3339 with any offset, or a naive date-time in the API's local time (Central
// European Time with the European summer-time rule). Written as utc_text.
std::optional<std::string> parse_event_date(std::string_view text);
// A naive date-time of the API's local time, as UTC.
Instant api_local_to_utc(Instant naive);
// RFC 3339 first, then parse_event_date.
std::optional<Instant> parse_stored_date(std::string_view text);
// "open", "click", "unsub", "softbounce", "hardbounce" or "complaint"; none for another name.
std::optional<std::string> normalize_event_type(std::string_view text);

// A number as its decimal text, a text trimmed, anything else empty.
std::string json_text(const nlohmann::json* v);
// json_text cut to its first n characters; none when empty.
std::optional<std::string> json_text_capped(const nlohmann::json* v, std::size_t n);

// The due real sendings with an API identifier, each with the window to ask, in increasing id.
Result<std::vector<TrackedSending>> tracked_sendings(store::CampaignDoc& doc, Instant now, bool full);

// Stores the events of one sending in one transaction; answers the number of API events that
// added at least one row. An answer whose `data` is not an array changes nothing (the stored events
// and the cursor stay), so that a malformed answer never makes the next refresh skip events.
Result<std::size_t> store_sending_events(store::CampaignDoc& doc, const TrackedSending& sending,
                                         const nlohmann::json& data, const std::string& refreshed_at, bool full);

// The setting `stats` rebuilt from a statistics answer's `data`.
Result<void> save_stats_setting(store::CampaignDoc& doc, const nlohmann::json& data, const std::string& refreshed_at);

}  // namespace ruvarivedo::results
