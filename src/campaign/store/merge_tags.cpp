/*
 * Finds {{name}} tags in a text with PCRE2 and reduces their names to the merge keys by which
 * values are looked up. find_merge_tags yields byte ranges and names, parse_value_prefix splits
 * off a url or base64 prefix, and encode_value applies the encoding that the prefix asks for. The
 * two compiled patterns are built on first use and shared by later calls, while match data is
 * created for the call that needs it. Send-date names go through the same to_merge_key as tag
 * names, so the two can be compared by key.
 */
#include "campaign/store/merge_tags.hpp"

#include <memory>

#include "campaign/store/merge_keys.hpp"
#include "campaign/store/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using Match = std::unique_ptr<pcre2_match_data, MatchDeleter>;

// UTF and UCP make \s and caseless matching follow Unicode, and PCRE2_MATCH_INVALID_UTF lets a
// subject with broken bytes be searched instead of failing the match. A pattern that does not
// compile gives a null Code.
Code compile(std::string_view pattern, uint32_t options) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF,
                          &err, &offset, nullptr));
  if (code) pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // best effort: the interpreter works too
  return code;
}

const pcre2_code* prefix_regex() {
  static const Code code = compile(R"(^\s*(url|base64)\s*:\s*(.+?)\s*$)", PCRE2_CASELESS);
  return code.get();
}

// Group i lies between ov[2i] and ov[2i+1]. The result is a view into text, so it must not outlive
// the caller's buffer.
std::string_view group(std::string_view text, const PCRE2_SIZE* ov, int i) {
  if (ov[2 * i] == PCRE2_UNSET) return {};
  return text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
}

}  // namespace

const pcre2_code* merge_tag_regex() {
  // Braces are barred from the name, so in "{{a {{b}}" only {{b}} matches.
  static const Code code = compile(R"(\{\{\s*([^{}]*?)\s*\}\})", 0);
  return code.get();
}

std::vector<MergeTag> find_merge_tags(std::string_view text) {
  std::vector<MergeTag> tags;
  const pcre2_code* re = merge_tag_regex();
  Match md(pcre2_match_data_create_from_pattern(re, nullptr));
  PCRE2_SIZE start = 0;
  while (start <= text.size()) {
    int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md.get(), nullptr);
    if (rc < 0) break;  // no more tags
    // The offsets belong to md and the next match overwrites them, so they are copied into the
    // MergeTag before the loop goes on.
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    tags.push_back(MergeTag{ov[0], ov[1], std::string(group(text, ov, 1))});
    start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;  // a tag is never empty, but never loop
  }
  return tags;
}

std::optional<PrefixedName> parse_value_prefix(std::string_view name) {
  const pcre2_code* re = prefix_regex();
  Match md(pcre2_match_data_create_from_pattern(re, nullptr));
  if (pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, 0, md.get(), nullptr) < 0)
    return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  std::string_view word = group(name, ov, 1);
  // The pattern admits two words, so the length tells them apart in any letter case: url has 3
  // bytes, base64 more.
  ValuePrefix kind = (word.size() == 3) ? ValuePrefix::Url : ValuePrefix::Base64;
  // The rest must hold something once trimmed ("url: " is a plain name).
  std::string_view rest = trim_unicode_space(group(name, ov, 2));
  if (rest.empty()) return std::nullopt;
  return PrefixedName{kind, std::string(rest)};
}

std::string key_without_prefix(std::string_view name) {
  if (auto p = parse_value_prefix(name)) return to_merge_key(p->rest);
  return to_merge_key(name);
}

std::string url_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case of three characters a byte: é is the two bytes C3 A9 and becomes %C3%A9.
  out.reserve(text.size() * 3);
  // The unsigned type keeps c >> 4 between 0 and 15; a signed byte from 0x80 up would give a
  // negative index into hex.
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, which gives 19,
    // 22, 5 and 46, hence TWFu.
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  // Missing bytes count as zero bits and "=" fills the group up to four characters: "M" gives TQ==
  // and "Ma" gives TWE=.
  if (std::size_t left = bytes.size() - i; left == 1) {
    std::uint32_t v = at(i) << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
  } else if (left == 2) {
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string encode_value(ValuePrefix kind, std::string_view value) {
  return kind == ValuePrefix::Url ? url_encode(value) : base64_encode(value);
}

std::unordered_set<std::string> used_merge_keys(std::string_view text) {
  std::unordered_set<std::string> keys;
  // A name written with and without a prefix gives one key, so {{Site}} and {{url:Site}} count
  // once.
  for (const auto& tag : find_merge_tags(text)) keys.insert(key_without_prefix(tag.name));
  return keys;
}

std::vector<std::string> send_date_field_names() {
  const auto& names = i18n::ui_language() == i18n::Language::English ? send_date_names_en : send_date_names_fr;
  return {names.begin(), names.end()};
}

const std::unordered_set<std::string>& send_date_keys() {
  static const std::unordered_set<std::string> keys = [] {
    std::unordered_set<std::string> k;
    for (auto n : send_date_names_fr) k.insert(to_merge_key(n));
    for (auto n : send_date_names_en) k.insert(to_merge_key(n));
    return k;
  }();
  return keys;
}

}  // namespace ruvarivedo::store
