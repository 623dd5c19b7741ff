/*
 * Rewrites old merge tags in successive passes over one string: URL-encoded tags, function tags,
 * dollar tags, then plain field tags. The first three find tags by pattern and look the captured
 * name up, ignoring ASCII case; the last searches for the exact text of each known field name. A
 * tag whose name is not found is left in place, so a later pass may still match it. A final scan
 * of the finished text collects the special forms that remain.
 */
#include "campaign/legacy/legacy_message.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "base/ascii_case.hpp"
#include "base/regex.hpp"

namespace ruvarivedo::legacy {

namespace {

// Names hold none of the brackets, line breaks, "/", "{", "}" and ";".
#define RUVARIVEDO_LEGACY_NAME R"([^\]\[\r\n/{};])"

// The optional UTF8_ is dropped, so [%URLENCODE_Nom] and [%URLENCODE_UTF8_Nom] both capture Nom.
const base::Regex& url_tag() {
  static const base::Regex re = base::Regex::fixed(R"(\[%URLENCODE_(?:UTF8_)?()" RUVARIVEDO_LEGACY_NAME R"({1,80})\])");
  return re;
}
const base::Regex& function_tag() {
  static const base::Regex re = base::Regex::fixed(R"(\[FUNCTION_()" RUVARIVEDO_LEGACY_NAME R"({1,64})\])");
  return re;
}
const base::Regex& dollar_tag() {
  static const base::Regex re = base::Regex::fixed(R"(\[\$()" RUVARIVEDO_LEGACY_NAME R"({1,64})\$\])");
  return re;
}
// Also covers [*x*] and [__RecipientId], which have no rewriting pass of their own. A plain [x] is
// not covered, since nothing tells an unknown field from ordinary text in brackets.
const base::Regex& any_tag() {
  static const base::Regex re = base::Regex::fixed(
      R"(\[(?:\*)" RUVARIVEDO_LEGACY_NAME R"({1,64}\*|\$)" RUVARIVEDO_LEGACY_NAME R"({1,64}\$|%URLENCODE)"
          RUVARIVEDO_LEGACY_NAME R"({1,80}|FUNCTION_)" RUVARIVEDO_LEGACY_NAME R"({1,64}|__RecipientId)\])");
  return re;
}

#undef RUVARIVEDO_LEGACY_NAME

// When several pairs share an old name, the first one wins.
std::optional<std::string> column_label(const NamePairs& columns, std::string_view name) {
  for (const auto& [old_name, label] : columns)
    if (base::equal_ignoring_ascii_case(old_name, name)) return label;
  return std::nullopt;
}

// One pass: every match of `pattern` goes through `rewrite` (none: kept as it was). The text is
// rebuilt only when something matched.
void rewrite_matches(std::string& text, const base::Regex& pattern,
                     const std::function<std::optional<std::string>(std::string_view group)>& rewrite) {
  base::Matcher m(pattern);
  std::string out;
  std::size_t copied = 0;
  bool changed = false;
  for (std::size_t at = 0; at <= text.size() && m.find(text, at); at = m.next_start()) {
    auto replacement = rewrite(m.group(1));
    // Nothing is copied here: the refused tag lies after `copied` and goes out unchanged with the
    // next stretch of text.
    if (!replacement) continue;
    out.append(text, copied, m.begin() - copied);
    out += *replacement;
    copied = m.end();
    changed = true;
  }
  if (!changed) return;
  out.append(text, copied, std::string::npos);
  // The text is replaced only once the loop is over, because the matches and the names handed to
  // `rewrite` are read from it.
  text = std::move(out);
}

// An empty `from` must be refused: it would be found again at the same place without end. The
// search goes on after each match in the old text, so what was inserted is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty() || text.find(from) == std::string::npos) return;
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied);
    out += to;
    copied = at + from.size();
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

std::string spaces_as_percent20(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

}  // namespace

// The first matching rename wins over the built-in names, so a campaign's own function called DATE
// keeps its own new name. Without one, "date" in any case gives "Date d'envoi".
std::optional<std::string> resolve_legacy_function(const NamePairs& function_renames, std::string_view name) {
  for (const auto& [old_name, new_name] : function_renames)
    if (base::equal_ignoring_ascii_case(old_name, name)) return new_name;
  static const std::array<std::pair<std::string_view, std::string_view>, 5> send_date = {{
      {"DATE", "Date d'envoi"},
      {"TIME", "Heure d'envoi"},
      {"DAY", "Jour d'envoi"},
      {"MONTH", "Mois d'envoi"},
      {"YEAR", "Année d'envoi"},
  }};
  for (const auto& [old_name, new_name] : send_date)
    if (base::equal_ignoring_ascii_case(old_name, name)) return std::string(new_name);
  return std::nullopt;
}

LegacyMessageConversion convert_legacy_message(std::string_view input, const NamePairs& columns,
                                               const NamePairs& function_renames) {
  std::string text(input);

  rewrite_matches(text, url_tag(), [&](std::string_view name) -> std::optional<std::string> {
    // The name may itself be a function: [%URLENCODE_FUNCTION_DATE] becomes {{url:Date d'envoi}}
    // when DATE has no rename. An unknown function is not then tried as a column; the tag stays.
    constexpr std::string_view prefix = "function_";
    auto found = name.size() >= prefix.size() && base::equal_ignoring_ascii_case(name.substr(0, prefix.size()), prefix)
                     ? resolve_legacy_function(function_renames, name.substr(prefix.size()))
                     : column_label(columns, name);
    if (!found) return std::nullopt;
    return "{{url:" + *found + "}}";
  });
  rewrite_matches(text, function_tag(), [&](std::string_view name) -> std::optional<std::string> {
    auto found = resolve_legacy_function(function_renames, name);
    if (!found) return std::nullopt;
    return "{{" + *found + "}}";
  });
  rewrite_matches(text, dollar_tag(), [&](std::string_view name) -> std::optional<std::string> {
    auto found = column_label(columns, name);
    if (!found) return std::nullopt;
    return "{{base64:" + *found + "}}";
  });

  // Plain field tags, longest old name first, so that [Ville de naissance] is never read as a
  // longer cousin of [Ville]; equal lengths keep their order.
  std::vector<const std::pair<std::string, std::string>*> by_length;
  // An empty old name would turn every "[]" of the message into a tag.
  for (const auto& pair : columns)
    if (!pair.first.empty()) by_length.push_back(&pair);
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
  for (const auto* pair : by_length) {
    const std::string tag = "{{" + pair->second + "}}";
    // Unlike the passes above, this one is case-sensitive: [nom] is not replaced for a field named
    // Nom.
    replace_all(text, "[" + pair->first + "]", tag);
    // The form a tag takes inside an encoded link, such as %5BCode%20postal%5D. Only the brackets
    // and spaces are expected encoded; other characters must appear as they are in the name.
    replace_all(text, "%5B" + spaces_as_percent20(pair->first) + "%5D", tag);
  }

  LegacyMessageConversion result;
  base::Matcher m(any_tag());
  // This must come after every pass, so that only tags still present in the final text are
  // reported.
  for (std::size_t at = 0; at <= text.size() && m.find(text, at); at = m.next_start())
    result.unconverted.emplace_back(m.group(0));
  // Sorting puts equal tags side by side, which std::unique needs to drop the repeats.
  std::sort(result.unconverted.begin(), result.unconverted.end());
  result.unconverted.erase(std::unique(result.unconverted.begin(), result.unconverted.end()), result.unconverted.end());
  result.text = std::move(text);
  return result;
}

}  // namespace ruvarivedo::legacy
