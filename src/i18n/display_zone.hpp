#pragma once
// Dates shown to the user are in the signed-in account's time zone, else in the computer's.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::i18n {

// An IANA name, matched exactly (case counts); an unknown name or none means the computer's zone.
void set_display_time_zone(const std::optional<std::string>& name);

// The zone in use, none for the computer's local zone.
std::optional<std::string> display_time_zone_name();

// Pattern: %Y %m %d %H %M %S, %-I (12-hour clock without leading zero) and %p (AM/PM); every
// other character is copied. Patterns are the program's own texts.
std::string format_in_display_zone(std::chrono::system_clock::time_point instant, std::string_view pattern);

}  // namespace ruvarivedo::i18n
