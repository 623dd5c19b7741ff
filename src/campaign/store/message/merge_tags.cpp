/*
 * Finds merge tags, reads the url or base64 prefix of their names and produces the values of the
 * send-date tags. find_merge_tags and parse_value_prefix use expressions that are compiled once,
 * with a matcher made for the call. send_date_values builds its keys from the same names and with
 * the same to_merge_key as send_date_keys, so a date recognised by one can be filled by the other.
 */
#include "campaign/store/message/merge_tags.hpp"

#include <fmt/format.h>

#include "base/percent_codec.hpp"
#include "base/regex.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

const base::Regex& prefix_regex() {
  static const base::Regex re = base::Regex::fixed(R"(^\s*(url|base64)\s*:\s*(.+?)\s*$)", PCRE2_CASELESS);
  return re;
}

}  // namespace

const base::Regex& merge_tag_regex() {
  // The name may hold no brace, so in "{{a {{b}}" only {{b}} is a tag.
  static const base::Regex re = base::Regex::fixed(R"(\{\{\s*([^{}]*?)\s*\}\})");
  return re;
}

std::vector<MergeTag> find_merge_tags(std::string_view text) {
  std::vector<MergeTag> tags;
  base::Matcher m(merge_tag_regex());
  for (std::size_t start = 0; m.find(text, start); start = m.next_start())  // a tag is never empty, but never loop
    tags.push_back(MergeTag{m.begin(), m.end(), std::string(m.group(1))});
  return tags;
}

std::optional<PrefixedName> parse_value_prefix(std::string_view name) {
  base::Matcher m(prefix_regex());
  // Another word before the colon is no prefix: "Note: x" does not match and remains a plain name.
  if (!m.find(name)) return std::nullopt;
  std::string_view word = m.group(1);
  // Only two words can match, and only url has 3 bytes, so letter case does not matter.
  ValuePrefix kind = (word.size() == 3) ? ValuePrefix::Url : ValuePrefix::Base64;
  // The rest must hold something once trimmed ("url: " is a plain name).
  std::string_view rest = trim_unicode_space(m.group(2));
  if (rest.empty()) return std::nullopt;
  return PrefixedName{kind, std::string(rest)};
}

std::string key_without_prefix(std::string_view name) {
  if (auto p = parse_value_prefix(name)) return to_merge_key(p->rest);
  return to_merge_key(name);
}

std::string url_encode(std::string_view text, std::string_view also_keep) { return percent_encode(text, also_keep); }

std::string encode_value(ValuePrefix kind, std::string_view value) {
  // No extra bytes are kept for the url form, so a slash is encoded as well: "a/b" becomes
  // "a%2Fb".
  return kind == ValuePrefix::Url ? url_encode(value) : base64_encode(value);
}

std::unordered_set<std::string> used_merge_keys(std::string_view text) {
  std::unordered_set<std::string> keys;
  for (const auto& tag : find_merge_tags(text)) keys.insert(key_without_prefix(tag.name));
  return keys;
}

std::vector<std::string> send_date_field_names() {
  const auto& names = i18n::ui_language() == i18n::Language::English ? send_date_names_en : send_date_names_fr;
  return {names.begin(), names.end()};
}

const std::unordered_set<std::string>& send_date_keys() {
  // Built on the first call and shared from then on; C++ makes this initialisation run once even
  // when threads race to it.
  static const std::unordered_set<std::string> keys = [] {
    std::unordered_set<std::string> k;
    for (auto n : send_date_names_fr) k.insert(to_merge_key(n));
    for (auto n : send_date_names_en) k.insert(to_merge_key(n));
    return k;
  }();
  return keys;
}

std::unordered_map<std::string, std::string> send_date_values(const std::tm& local) {
  static constexpr std::array<std::string_view, 12> months = {"janvier", "février", "mars",     "avril",
                                                               "mai",     "juin",    "juillet",  "août",
                                                               "septembre", "octobre", "novembre", "décembre"};
  // std::tm counts months from 0 and years from 1900: tm_mon 2 and tm_year 125 mean month 3 of
  // 2025.
  const int day = local.tm_mday, month = local.tm_mon + 1, year = local.tm_year + 1900;
  // The order must follow send_date_names_fr and send_date_names_en, since the loop below pairs
  // values and names by index.
  const std::array<std::string, 6> values = {
      fmt::format("{:02}/{:02}/{}", day, month, year),
      fmt::format("{} {} {}", day, months[std::size_t(local.tm_mon % 12)], year),
      fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min),
      std::to_string(day),
      std::to_string(month),
      std::to_string(year)};
  std::unordered_map<std::string, std::string> out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    out[to_merge_key(send_date_names_fr[i])] = values[i];
    out[to_merge_key(send_date_names_en[i])] = values[i];
  }
  return out;
}

}  // namespace ruvarivedo::store
