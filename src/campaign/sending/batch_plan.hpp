#pragma once
// The batch plan: when each batch of a sending leaves and how many addresses it carries, or the
// refusal of the settings. The send page's live preview, the checklist and the preparation all
// plan through here, so they always agree.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "campaign/records/send_records.hpp"

namespace ruvarivedo::sending {

using Nanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// An instant with the UTC offset it is written in.
struct OffsetTime {
  Nanos instant;
  int offset_minutes = 0;
};

inline constexpr std::uint64_t max_batches = 100;
inline constexpr std::int64_t max_interval_minutes = 129'600;
inline constexpr std::int64_t max_schedule_seconds = 7'776'000;

// YYYY-MM-DD, "T", "t" or a space, hh:mm:ss, an optional fraction, "Z", "z" or ±hh:mm.
std::optional<OffsetTime> parse_offset_time(std::string_view text);
// RFC 3339 with whole seconds in the time's own offset ("Z" for a zero offset).
std::string format_offset_time(const OffsetTime& t);
// The machine's current time with its local offset.
OffsetTime local_now();
// The current time in UTC.
OffsetTime utc_now();

// At least 15 minutes, and about 3 minutes per 1,000 e-mails of a batch.
std::int64_t min_batch_interval(std::int64_t size);

// The slots, or the refusal message (already in the interface language).
std::variant<std::vector<BatchSlot>, std::string> plan_batches(const Batches& batches, std::uint64_t total,
                                                               const std::optional<std::string>& start,
                                                               const OffsetTime& now);

}  // namespace ruvarivedo::sending
