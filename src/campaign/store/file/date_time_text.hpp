#pragma once
// Reading the date-times the campaign stores and the service sends as text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvarivedo::store {

// The n decimal digits of s at `at` as a number; false when s is shorter or holds another sign.
bool read_digits(std::string_view s, std::size_t at, std::size_t n, int& out);

// "YYYY-MM-DD", "T", "t" or a space, "hh:mm:ss", an optional fraction, then "Z", "z" or "+hh:mm" /
// "-hh:mm". Digits of the fraction past the ninth are read and dropped.
struct DateTimeText {
  std::chrono::sys_seconds utc;  // the whole seconds, offset removed
  std::int64_t frac_ns = 0;
  int offset_minutes = 0;
};
std::optional<DateTimeText> parse_date_time(std::string_view s);

}  // namespace ruvarivedo::store
