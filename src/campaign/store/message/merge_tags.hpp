#pragma once
// Merge tags: {{name}} in a message, a function text or an attachment pattern. A name may carry a
// value prefix (url: or base64:) saying how the value is encoded where the tag stands.
#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/base64.hpp"
#include "base/regex.hpp"

namespace ruvarivedo::store {

// The shared compiled expression "\{\{\s*([^{}]*?)\s*\}\}" (UTF, Unicode white space), built once.
const base::Regex& merge_tag_regex();

struct MergeTag {
  std::size_t begin = 0;  // byte offsets of the whole tag, braces included
  std::size_t end = 0;
  std::string name;  // without the braces and the white space around it; may be empty
};
// Every tag of the text, left to right (bytes that are not UTF-8 are skipped over).
std::vector<MergeTag> find_merge_tags(std::string_view text);

enum class ValuePrefix { Url, Base64 };
struct PrefixedName {
  ValuePrefix kind;
  std::string rest;  // trimmed, never empty
};
// "url:Site", " BASE64 : Nom " ...; nothing when the name carries no prefix.
std::optional<PrefixedName> parse_value_prefix(std::string_view name);
// The merge key of the rest when the name carries a prefix, else of the whole name.
std::string key_without_prefix(std::string_view name);

// Percent-encoding of every UTF-8 byte except ASCII letters, digits, - . _ ~ and the bytes of `also_keep`.
std::string url_encode(std::string_view text, std::string_view also_keep = {});
// RFC 4648 Base64 with "=" padding.
using base::base64_encode;
std::string encode_value(ValuePrefix kind, std::string_view value);

// The key with the prefix removed of every tag of the text, empty names included.
std::unordered_set<std::string> used_merge_keys(std::string_view text);

inline constexpr std::array<std::string_view, 6> send_date_names_fr = {
    "Date d'envoi", "Date d'envoi en lettres", "Heure d'envoi", "Jour d'envoi", "Mois d'envoi", "Année d'envoi"};
inline constexpr std::array<std::string_view, 6> send_date_names_en = {
    "Send date", "Send date in words", "Send time", "Send day", "Send month", "Send year"};
// The six names in the interface language (English when it is English, French otherwise).
std::vector<std::string> send_date_field_names();
// The merge keys of all twelve names: both languages are recognised in every message.
const std::unordered_set<std::string>& send_date_keys();
// The six values of a departure in local time, each under the keys of its French and English
// names: 05/03/2025, "5 mars 2025", 15:07, 5, 3, 2025 (the month in words is always French).
std::unordered_map<std::string, std::string> send_date_values(const std::tm& local);

}  // namespace ruvarivedo::store
