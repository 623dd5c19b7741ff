/*
 * Validates and stores functions, then works out for a recipient which of a function's two texts
 * replaces a tag. set_functions writes the list, while check_functions and unknown_merge_fields
 * examine a message against the current columns. evaluate_functions queries the condition of the
 * functions a text uses and keeps the matching ids. resolve_merge_tag works from a
 * ResolutionContext without touching the database, so the evaluation must come first. Names meet
 * as merge keys, and a column hides a function with the same key.
 */
#include "campaign/store/message/merge_functions.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/recipients/stored_functions.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

using KeySet = std::unordered_set<std::string>;

KeySet column_keys(const std::vector<Column>& columns) {
  KeySet keys;
  for (const auto& c : columns) keys.insert(c.mergeKey);
  return keys;
}

// std::unique removes only neighbouring repeats, so the sort has to come first.
void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}


}  // namespace

Result<void> check_function_name(std::string_view name, const std::vector<Column>& columns) {
  if (name.empty()) return std::unexpected(cmd_error("Donnez un nom à chaque fonction."));
  const std::string shown(name);
  // Braces cannot stand in a tag's name, and a colon could be taken for a value prefix: {{url:x}}
  // is looked up under the key of x, so a function named "url:x" would not be found.
  if (name.find_first_of(":{}") != std::string_view::npos)
    return std::unexpected(cmd_error(
        "« {name} » : le nom d'une fonction ne peut contenir ni accolade ni deux-points.", {{"name", shown}}));
  const std::string key = to_merge_key(name);
  if (is_reserved_merge_key(name) || key == "trackingconsent")
    return std::unexpected(cmd_error("« {name} » est un nom réservé.", {{"name", shown}}));
  for (const auto& c : columns)
    if (c.mergeKey == key)
      return std::unexpected(cmd_error(
          "La fonction « {name} » porte le nom de la colonne « {column} » (majuscules, accents et ponctuation ne "
          "comptent pas).",
          {{"name", shown}, {"column", c.label}}));
  // These keys cover both languages, so an English date name is refused in a French interface too.
  // resolve_merge_tag looks at send dates before functions, and such a function would be hidden by
  // the date.
  if (send_date_keys().contains(key))
    return std::unexpected(cmd_error("« {name} » est le nom d'une date d'envoi.", {{"name", shown}}));
  return {};
}

bool is_known_rule_field(std::string_view field, const std::vector<Column>& columns) {
  if (field == "email" || field == "domain") return true;
  for (const auto& c : columns)
    if (field == rule_field_of_column(c.id)) return true;
  return false;
}

Result<void> set_functions(sqlite::Connection& conn, std::vector<MergeFunction> functions) {
  auto columns = TRY(list_columns(conn));
  KeySet seen;
  for (auto& f : functions) {
    // Trimming comes before the checks, so a name made of white space is refused as empty and the
    // stored name is the one that was checked.
    f.name = std::string(trim_unicode_space(f.name));
    TRY(check_function_name(f.name, columns));
    // insert reports false when the key is already there, so two names that differ only in ways
    // the merge key ignores are refused as duplicates.
    if (!seen.insert(to_merge_key(f.name)).second)
      return std::unexpected(cmd_error("Deux fonctions s'appellent « {name} ».", {{"name", f.name}}));
    // empty and not_empty need no value and stay. The others go when their value is blank, and
    // they go before the field check, so a blank rule on an unknown field does not block saving.
    std::erase_if(f.rules, [](const records::Rule& r) {
      return r.op != "empty" && r.op != "not_empty" && trim_unicode_space(r.value).empty();
    });
    for (const auto& r : f.rules)
      if (!is_known_rule_field(r.field, columns))
        return std::unexpected(cmd_error("La condition de la fonction « {name} » cite un champ inconnu ({field}).",
                                         {{"name", f.name}, {"field", r.field}}));
  }
  nlohmann::json value;
  // An exception thrown while the list is turned into JSON becomes an ordinary error here, before
  // the setting is touched.
  try {
    value = write_value(functions);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return set_setting(conn, "functions", value);
}

Result<std::vector<std::string>> editor_function_fields(sqlite::Connection& conn) {
  auto functions = TRY(get_functions(conn));
  std::vector<std::string> fields;
  for (const auto& f : functions) fields.push_back(f.name);
  for (auto& d : send_date_field_names()) fields.push_back(std::move(d));
  return fields;
}

Result<std::vector<std::string>> check_functions(sqlite::Connection& conn, std::string_view text) {
  auto columns = TRY(list_columns(conn));
  const KeySet used = used_merge_keys(text);
  auto functions = TRY(get_functions(conn));
  const KeySet col_keys = column_keys(columns);
  std::vector<std::string> messages;
  for (const auto& f : functions) {
    const std::string key = to_merge_key(f.name);
    if (!used.contains(key)) continue;
    if (f.legacyCondition) {
      messages.push_back(i18n::user_message(
          "La condition de la fonction « {name} » n'a pas pu être reprise de l'ancienne version : refaites-la "
          "(Message > Fonctions).",
          {{"name", f.name}}));
      continue;
    }
    // Fields are checked when the list is saved, but a column can be deleted afterwards, so they
    // are compared again with the present columns.
    bool deleted_column = std::any_of(f.rules.begin(), f.rules.end(),
                                      [&](const records::Rule& r) { return !is_known_rule_field(r.field, columns); });
    if (deleted_column) {
      messages.push_back(i18n::user_message(
          "La condition de la fonction « {name} » cite une colonne supprimée : corrigez-la (Message > Fonctions).",
          {{"name", f.name}}));
      continue;
    }
    // A column added since the function was saved may have taken its key. The name check then
    // finds the clash, and its error text serves as the message.
    if (col_keys.contains(key))
      if (auto r = check_function_name(f.name, columns); !r) messages.push_back(r.error().message);
  }
  return messages;
}

Result<std::vector<std::string>> unknown_merge_fields(sqlite::Connection& conn, std::string_view text) {
  auto columns = TRY(list_columns(conn));
  auto functions = TRY(get_functions(conn));
  KeySet known = column_keys(columns);
  // These keys count as known whether or not a column bears them.
  known.insert({"email", "unsub_link", "mirrorpage_link"});
  KeySet function_keys;
  for (const auto& f : functions) function_keys.insert(to_merge_key(f.name));
  const KeySet& dates = send_date_keys();

  std::vector<std::string> unknown;
  KeySet used;
  for (auto& tag : find_merge_tags(text)) {
    if (tag.name.empty()) continue;
    std::string key = key_without_prefix(tag.name);
    // The name is reported as written, prefix included, although the comparison uses the key
    // without it.
    if (!known.contains(key) && !function_keys.contains(key) && !dates.contains(key)) unknown.push_back(tag.name);
    // Every key is kept, known or not, because the loop below uses this set to pick the functions
    // whose own texts are examined.
    used.insert(std::move(key));
  }
  // A function's texts may use fields and dates, never another function.
  for (const auto& f : functions) {
    if (!used.contains(to_merge_key(f.name))) continue;
    // Both texts are examined, whichever one a given recipient would receive.
    for (auto& tag : find_merge_tags(f.ifTrue + " " + f.ifFalse)) {
      if (tag.name.empty()) continue;
      std::string key = key_without_prefix(tag.name);
      if (!known.contains(key) && !dates.contains(key)) unknown.push_back(std::move(tag.name));
    }
  }
  sort_unique(unknown);
  return unknown;
}

Result<FunctionEvaluation> evaluate_functions(sqlite::Connection& conn, std::string_view text,
                                              std::optional<std::int64_t> recipient) {
  auto columns = TRY(list_columns(conn));
  KeySet plain = column_keys(columns);
  plain.insert("email");

  FunctionEvaluation out;
  for (auto& tag : find_merge_tags(text))
    if (!tag.name.empty() && !plain.contains(to_merge_key(tag.name))) out.tags.push_back(std::move(tag.name));
  sort_unique(out.tags);
  KeySet wanted;
  // Without the prefix, {{base64:F}} makes the function F wanted just as {{F}} does.
  for (const auto& name : out.tags) wanted.insert(key_without_prefix(name));

  auto functions = TRY(get_functions(conn));
  for (auto& f : functions) {
    std::string key = to_merge_key(f.name);
    if (!wanted.contains(key) || plain.contains(key)) continue;  // a column of the same key hides the function
    std::vector<Rule> rules;
    rules.reserve(f.rules.size());
    for (const auto& r : f.rules) rules.push_back(Rule{r.field, r.op, r.value});
    auto ids = TRY(ids_matching_rules(conn, rules, f.any, recipient));
    // key and f are moved away here, so nothing below may read them; the query has already used
    // the rules.
    out.functions.push_back(EvaluatedFunction{std::move(key), std::move(f), std::move(ids)});
  }
  return out;
}

namespace {

// The recipient's values win over a send date with the same key. The pointer leads into the
// context's maps, and null means the key is absent, which is not the same as an empty value.
const std::string* lookup_value(const ResolutionContext& ctx, const std::string& key) {
  if (auto it = ctx.values.find(key); it != ctx.values.end()) return &it->second;
  if (auto it = ctx.send_dates.find(key); it != ctx.send_dates.end()) return &it->second;
  return nullptr;
}

}  // namespace

// Inner tags are filled by lookup_value alone, so a tag naming another function stays as written
// and functions cannot call each other in a loop.
std::optional<std::string> rewrite_merge_tags(const ResolutionContext& ctx, std::string_view key) {
  auto fn = std::find_if(ctx.functions.begin(), ctx.functions.end(),
                         [&](const EvaluatedFunction& f) { return f.key == key; });
  if (fn == ctx.functions.end()) return std::nullopt;
  // Without a recipient the condition counts as not met, and ifFalse is used.
  const bool meets = ctx.recipient && fn->ids.contains(*ctx.recipient);
  const std::string& text = meets ? fn->function.ifTrue : fn->function.ifFalse;
  std::string out;
  out.reserve(text.size());
  // Marks the end of the part already copied. In "Hi {{Nom}}!" the tag spans 3 to 10: "Hi " is
  // copied, then the value, and "!" follows from offset 10.
  std::size_t at = 0;
  for (const auto& tag : find_merge_tags(text)) {
    out.append(text, at, tag.begin - at);
    at = tag.end;
    auto prefix = parse_value_prefix(tag.name);
    const std::string* value = lookup_value(ctx, prefix ? to_merge_key(prefix->rest) : to_merge_key(tag.name));
    // A tag without a value is copied back with its braces; one with an empty value disappears
    // from the text.
    if (!value)
      out.append(text, tag.begin, tag.end - tag.begin);
    else
      out += prefix ? encode_value(prefix->kind, *value) : *value;
  }
  out.append(text, at);
  return out;
}

std::optional<std::pair<std::string, std::string>> resolve_merge_tag(const ResolutionContext& ctx,
                                                                     std::string_view tag_name) {
  auto prefix = parse_value_prefix(tag_name);
  const std::string key = prefix ? to_merge_key(prefix->rest) : to_merge_key(tag_name);
  std::string value;
  if (const std::string* found = lookup_value(ctx, key)) {
    value = *found;
  } else if (auto rewritten = rewrite_merge_tags(ctx, key)) {
    value = std::move(*rewritten);
  } else {
    return std::nullopt;
  }
  // The prefix applies last, to the finished value. For {{url:F}} it encodes the whole text of F,
  // including inner values that already had a prefix of their own.
  if (prefix) value = encode_value(prefix->kind, value);
  return std::pair{std::string(tag_name), std::move(value)};
}

std::vector<std::pair<std::string, std::string>> resolve_merge_tags(const ResolutionContext& ctx,
                                                                    const std::vector<std::string>& tags) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& name : tags)
    if (auto resolved = resolve_merge_tag(ctx, name)) out.push_back(std::move(*resolved));
  return out;
}

}  // namespace ruvarivedo::store
