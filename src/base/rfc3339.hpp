#pragma once
// RFC 3339 date-times as the campaign stores them and the service sends them: one reader, one writer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::base {

// The n decimal digits of s at `at` as a number; false when s is shorter or holds another sign.
bool read_digits(std::string_view s, std::size_t at, std::size_t n, int& out);

struct DateTimeText {
  std::chrono::sys_seconds utc;  // the whole seconds, offset removed
  std::int64_t frac_ns = 0;
  int offset_minutes = 0;
};

// "YYYY-MM-DD", "T" or "t" (or a space, unless `space_separator` is off), "hh:mm:ss", an optional
// fraction, then "Z", "z" or "+hh:mm" / "-hh:mm" (or nothing, read as UTC, when `zone_optional`).
// Digits of the fraction past the ninth are read and dropped.
struct DateTimeForm {
  bool space_separator = true;
  bool zone_optional = false;
};
std::optional<DateTimeText> parse_date_time(std::string_view s, DateTimeForm form = {});

// "YYYY-MM-DDThh:mm:ssZ".
std::string utc_text(std::chrono::sys_seconds t);
// In its own offset ("+00:00" for UTC, or "Z" when `utc_as_z`), with 3, 6 or 9 fraction digits when
// the fraction needs them.
std::string date_time_text(const DateTimeText& t, bool utc_as_z = false);

}  // namespace ruvarivedo::base
