#pragma once
// What every checklist point file shares: the making of a point and of its texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/records/checklist_records.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::checks::wording {

// A French template translated, its e-mail hyphens kept together, its placeholders filled.
inline std::string say(std::string_view french, const i18n::Placeholders& args = {}) {
  return i18n::user_message(french, args);
}
// The singular or plural template for a count, in the interface language's rule.
inline std::string_view plural(std::int64_t n, std::string_view singular, std::string_view plural_form) {
  return i18n::is_singular(n) ? singular : plural_form;
}
inline std::string say_count(std::int64_t n, std::string_view singular, std::string_view plural_form) {
  return say(plural(n, singular, plural_form), {{"n", i18n::format_thousands(n)}});
}

inline message::CheckPoint point(std::string_view id, std::string_view group, std::string_view label,
                                 std::string_view status, std::string summary,
                                 std::optional<std::string> fix = std::nullopt,
                                 std::optional<std::string> show = std::nullopt) {
  return message::CheckPoint{.id = std::string(id),
                             .group = std::string(group),
                             .label = std::string(label),
                             .status = std::string(status),
                             .summary = std::move(summary),
                             .details = {},
                             .fix = std::move(fix),
                             .show = std::move(show)};
}

// Trimmed of white space (ASCII and the Unicode spaces the editor may leave).
std::string trimmed(std::string_view text);
std::string lower(std::string_view text);
// The text after the last "@", trimmed and lower-cased; empty without "@".
std::string domain_of(std::string_view address);
bool valid_address(std::string_view address);

}  // namespace ruvarivedo::checks::wording
