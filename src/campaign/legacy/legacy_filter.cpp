/*
 * Cuts a condition text into clauses at its AND or OR separators and turns each clause into one
 * rule. The separators are looked for in a masked copy, where quoted values cannot pass for
 * syntax, and the positions found are carried back to the real text before it is cut. Each piece
 * is then matched against a single clause pattern, its field name goes through the caller's
 * resolver, and its operator and value choose the rule. One clause that cannot be expressed drops
 * the whole result, so a caller never gets part of a filter.
 */
#include "campaign/legacy/legacy_filter.hpp"

#include <algorithm>

#include "base/regex.hpp"
#include "base/unicode_text.hpp"

namespace ruvarivedo::legacy {

namespace {

// Blanks are required on both sides, so the letters "and" inside a word such as "Grand" separate
// nothing.
const base::Regex& and_separator() {
  static const base::Regex re = base::Regex::fixed(R"((?i)\s+AND\s+)");
  return re;
}
const base::Regex& or_separator() {
  static const base::Regex re = base::Regex::fixed(R"((?i)\s+OR\s+)");
  return re;
}
// Groups: 1 the field name, 2 the operator, 3 a single-quoted value, 4 a double-quoted value, 5 a
// bare number. Parentheses are passed over at the two ends of the clause only.
const base::Regex& clause_pattern() {
  static const base::Regex re = base::Regex::fixed(
      R"RE((?i)^\(*\s*\[?([^\[\]()'"]+?)\]?\s*(=|<>|!=|\bNOT\s+LIKE\b|\bLIKE\b|\bIS\s+NOT\s+NULL\b|\bIS\s+NULL\b)\s*(?:'((?:[^']|'')*)'|"((?:[^"]|"")*)"|(-?[0-9]+(?:[.,][0-9]+)?))?\s*\)*$)RE");
  return re;
}

// UTF-8 lead bytes start characters; the masked text has one byte per character.
std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(text.size());
  return at;
}

// The search resumes after the text just put in, so a quote already produced is not paired with
// the next one: four quotes in a row become two.
std::string unescape_quotes(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// Upper case with each inner run of blanks as one space, so that "not   like" compares equal to
// "NOT LIKE". Bytes from 0x80 up count as blanks too.
std::string normalise_operator(std::string_view op) {
  std::string out;
  bool space = false;
  for (char c : op) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || static_cast<unsigned char>(c) >= 0x80) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
  }
  return out;
}

// The wildcards at the ends choose the operator and are stripped: 'Dup%' gives "starts" with Dup,
// '%Dup' gives "ends", '%Dup%' gives "contains", and no wildcard gives "equals".
std::optional<records::Rule> like_rule(const std::string& field, const std::string& pattern, bool negated) {
  const auto wild = [](char c) { return c == '%' || c == '*'; };
  const bool starts = !pattern.empty() && wild(pattern.front());
  const bool ends = pattern.size() > 1 && wild(pattern.back());
  std::size_t b = 0, e = pattern.size();
  while (b < e && wild(pattern[b])) ++b;
  while (e > b && wild(pattern[e - 1])) --e;
  const std::string core = pattern.substr(b, e - b);
  // A wildcard left inside, as in 'D%p', has no rule operator, and a pattern made of wildcards
  // alone leaves nothing to compare.
  if (core.empty() || core.find_first_of("#%*?[_") != std::string::npos) return std::nullopt;
  const char* op = starts && ends ? (negated ? "not_contains" : "contains")
                   : starts       ? (negated ? "not_ends" : "ends")
                   : ends         ? (negated ? "not_starts" : "starts")
                                  : (negated ? "not_equals" : "equals");
  return records::Rule{field, op, core};
}

std::optional<records::Rule> clause_rule(std::string_view clause, const FieldResolver& resolve) {
  base::Matcher m(clause_pattern());
  const std::string_view trimmed = base::trim_unicode_space(clause);
  if (!m.find(trimmed)) return std::nullopt;
  auto field = resolve(base::trim_unicode_space(m.group(1)));
  if (!field) return std::nullopt;
  const std::string op = normalise_operator(m.group(2));
  // Which value form matched shows in the first character after the operator.
  std::optional<std::string> value;
  std::size_t after = m.end(2);
  while (after < trimmed.size() && (trimmed[after] == ' ' || trimmed[after] == '\t' || trimmed[after] == '\n' || trimmed[after] == '\r'))
    ++after;
  // The closing parenthesis stands for "no value" when the clause ends at its operator. This keeps
  // [Nom] = '' (an empty value) apart from [Nom] = (no value, refused below).
  const char lead = after < trimmed.size() ? trimmed[after] : ')';
  if (lead == '\'') value = unescape_quotes(std::string(m.group(3)), "''", "'");
  else if (lead == '"') value = unescape_quotes(std::string(m.group(4)), "\"\"", "\"");
  else if (lead == '-' || (lead >= '0' && lead <= '9')) value = std::string(m.group(5));
  if (op == "=" || op == "<>" || op == "!=") {
    if (!value) return std::nullopt;
    const bool equal = op == "=";
    // Comparing with '' becomes a test for emptiness, the same rule that IS NULL gives.
    if (value->empty()) return records::Rule{*field, equal ? "empty" : "not_empty", ""};
    return records::Rule{*field, equal ? "equals" : "not_equals", *value};
  }
  if (op == "IS NULL" || op == "IS NOT NULL") {
    if (value) return std::nullopt;
    return records::Rule{*field, op == "IS NULL" ? "empty" : "not_empty", ""};
  }
  if (!value || value->empty()) return std::nullopt;
  return like_rule(*field, *value, op == "NOT LIKE");
}

}  // namespace

// A doubled quote closes and reopens the value, so the character count still holds. The other kind
// of quote inside a value is masked like any content, and an unclosed quote masks everything to
// the end.
std::string mask_quoted(std::string_view text) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (!quote) {
      if (c == '\'' || c == '"') quote = c;
      out += c;
    } else if (c == quote) {
      quote = 0;
      out += c;
    } else if (!continuation) {
      out += '\x01';
    }
  }
  return out;
}

std::optional<LegacyCondition> convert_legacy_filter(std::string_view text, const FieldResolver& resolve) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string masked = mask_quoted(trimmed);
  base::Matcher and_m(and_separator()), or_m(or_separator());
  const bool has_and = and_m.find(masked), has_or = or_m.find(masked);
  // The result has a single flag for how its rules are joined, so a mix of AND and OR cannot be
  // held.
  if (has_and && has_or) return std::nullopt;
  LegacyCondition result;
  result.any = has_or;
  // Masked byte offset -> character index -> byte offset of the trimmed text.
  const auto offsets = char_offsets(trimmed);
  const auto masked_chars = char_offsets(masked);
  // In a='é' OR b=1 the é takes two bytes but one masked byte: the separator found at masked bytes
  // 5 to 9 is character 5 to 9, which is bytes 6 to 10 of the real text.
  const auto to_trimmed = [&](std::size_t masked_byte) {
    const auto it = std::lower_bound(masked_chars.begin(), masked_chars.end(), masked_byte);
    return offsets[std::size_t(it - masked_chars.begin())];
  };
  // With neither separator the AND pattern finds nothing, and the whole text becomes the one
  // clause.
  base::Matcher sep(has_or ? or_separator() : and_separator());
  std::vector<std::string_view> clauses;
  std::size_t from = 0;
  for (std::size_t at = 0; sep.find(masked, at); at = sep.next_start()) {
    const std::size_t begin = to_trimmed(sep.begin()), end = to_trimmed(sep.end());
    clauses.push_back(trimmed.substr(from, begin - from));
    from = end;
  }
  clauses.push_back(trimmed.substr(from));
  for (auto clause : clauses) {
    auto rule = clause_rule(clause, resolve);
    if (!rule) return std::nullopt;
    result.rules.push_back(std::move(*rule));
  }
  return result;
}

}  // namespace ruvarivedo::legacy
