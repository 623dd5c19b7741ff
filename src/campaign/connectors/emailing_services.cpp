/*
 * Gives the e-mailing connectors small, stateless helpers for counts, list ids, ordering, paging
 * and labels.
 */
#include "campaign/connectors/emailing_services.hpp"

#include <algorithm>
#include <utility>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/file/unicode_case.hpp"

namespace ruvarivedo::connectors {

// The signed branch accepts a non-negative value held as a signed integer; the sign is tested
// before the conversion, which would turn -1 into a huge count.
std::optional<std::uint64_t> json_count(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return std::uint64_t(value->get<std::int64_t>());
  return std::nullopt;
}

void sort_lists_by_name(std::vector<records::CompetitorList>& lists) {
  std::vector<std::pair<std::string, records::CompetitorList>> keyed;
  keyed.reserve(lists.size());
  for (auto& l : lists) keyed.emplace_back(store::unicode_lower(l.name), std::move(l));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  lists.clear();
  for (auto& [key, l] : keyed) lists.push_back(std::move(l));
}

// A lone "+" is refused like an empty text, since no digit is left after it.
std::optional<std::uint64_t> parse_list_number(std::string_view text) {
  std::string_view s = base::trim_unicode_space(text);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = std::uint64_t(c - '0');
    // Tests before multiplying, so `n` cannot wrap. After 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX and passes; a digit 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::expected<void, std::string> read_pages(std::string_view endless_message,
                                            const std::function<std::expected<bool, std::string>(std::size_t)>& page) {
  for (std::size_t n = 0;; ++n) {
    // `n` starts at 0, so the last permitted call is page(9999).
    if (n >= emailing_max_pages) return std::unexpected(std::string(endless_message));
    auto last = TRY(page(n));
    if (last) return {};
  }
}

std::string list_label(std::string_view service, std::string_view list_name) {
  std::string out(service);
  out += " (";
  out += base::trim_unicode_space(list_name);
  out += ")";
  return out;
}

}  // namespace ruvarivedo::connectors
