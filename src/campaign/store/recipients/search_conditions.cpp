/*
 * Translates a Finder into SQL conditions and bound values, and can run a set of rules as a query.
 * recipient_search_sql walks the finder section by section; each one filled in appends its
 * conditions and pushes its values. A placeholder's number is the position of its value in the
 * list, so text and values have to grow together, and bind_values must later bind that same list
 * in the same order. ids_matching_rules takes this path for rules alone. The segment predicate is
 * the one shared state, guarded by a mutex.
 */
#include "campaign/store/recipients/search_conditions.hpp"

#include <mutex>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

std::mutex g_segment_mutex;
SegmentPredicate g_segment_predicate;

// Gives the number of the value pushed last, so the value goes in first: after a third push this
// is ?3.
std::string placeholder(const SqlValues& values) { return fmt::format("?{}", values.size()); }

// A mode other than exact or starts searches anywhere in the text. n counts characters, not bytes,
// as SQLite's substr does on text.
std::string text_condition(std::string_view mode, const std::string& expr, std::size_t n, const std::string& ph) {
  if (mode == "exact") return fmt::format("cor_fold({}) = {}", expr, ph);
  if (mode == "starts") return fmt::format("substr(cor_fold({}), 1, {}) = {}", expr, n, ph);
  return fmt::format("instr(cor_fold({}), {}) > 0", expr, ph);
}

// The operator's condition on the folded field f, with the value's placeholder; none for an
// operator outside the table.
std::optional<std::string> rule_condition(std::string_view op, const std::string& f, std::size_t n,
                                          const std::string& ph) {
  if (op == "contains") return fmt::format("instr({}, {}) > 0", f, ph);
  if (op == "not_contains") return fmt::format("instr({}, {}) = 0", f, ph);
  if (op == "equals") return fmt::format("{} = {}", f, ph);
  if (op == "not_equals") return fmt::format("{} <> {}", f, ph);
  if (op == "starts") return fmt::format("substr({}, 1, {}) = {}", f, n, ph);
  if (op == "not_starts") return fmt::format("substr({}, 1, {}) <> {}", f, n, ph);
  // A negative start counts from the end: for "son", n is 3 and substr(f, -3) of "dawson" is
  // "son". A field shorter than n comes back whole and so cannot equal the value.
  if (op == "ends") return fmt::format("substr({}, -{}) = {}", f, n, ph);
  if (op == "not_ends") return fmt::format("substr({}, -{}) <> {}", f, n, ph);
  return std::nullopt;
}

}  // namespace

void bind_values(sqlite::Statement& st, const SqlValues& values) {
  int i = 0;
  for (const auto& v : values) {
    ++i;
    if (const auto* s = std::get_if<std::string>(&v))
      st.bind(i, *s);
    else
      st.bind(i, std::get<std::int64_t>(v));
  }
}

std::string fold_search_text(std::string_view text) { return cor_fold(trim_unicode_space(text)); }

std::optional<std::string> field_sql(std::string_view field, const std::vector<Column>& columns) {
  if (field == "email") return std::string("r.email");
  if (field == "domain") return std::string("r.domain");
  // A name is accepted only if it equals one built from a listed column id. COALESCE turns a
  // missing cell into empty text; with NULL, a rule such as not_contains would be neither true nor
  // false and the row would drop out.
  for (const auto& c : columns)
    if (field == column_sql_name(c.id)) return fmt::format("COALESCE(r.{}, '')", quoted_column(c.id));
  return std::nullopt;
}

std::string reaction_predicate_sql(std::string_view reaction, bool positive) {
  constexpr std::string_view click = "e.type = 'click' AND COALESCE(e.link_type, 1) NOT IN (0, 2)";
  std::string cond;
  // A counted click also stands for an opening, so a recipient with a click but no open event
  // still counts as having opened.
  if (reaction == "clicked")
    cond = std::string(click);
  else if (reaction == "opened")
    cond = fmt::format("(e.type = 'open' OR ({}))", click);
  else
    cond = "e.type = 'unsub'";
  std::string exists = fmt::format("EXISTS (SELECT 1 FROM events e WHERE e.token = r.token AND {})", cond);
  if (positive) return exists;
  return fmt::format("({} AND NOT {})", SENT_CONDITION, exists);
}

void set_segment_predicate(SegmentPredicate predicate) {
  std::lock_guard lock(g_segment_mutex);
  g_segment_predicate = std::move(predicate);
}

// On an error both lists may already hold part of the finder, so the caller has to drop them.
Result<void> recipient_search_sql(const Finder& finder, const std::vector<Column>& columns,
                                  std::vector<std::string>& conditions, SqlValues& values) {
  // 1. Free text: one bound value shared by every searched expression.
  std::string text = fold_search_text(finder.text);
  if (!text.empty()) {
    std::vector<std::string> exprs;
    if (!finder.field) {
      exprs.push_back("r.email");
      for (const auto& c : columns) exprs.push_back(fmt::format("COALESCE(r.{}, '')", quoted_column(c.id)));
    } else {
      auto e = field_sql(*finder.field, columns);
      if (!e) return std::unexpected(cmd_error("Champ de recherche inconnu."));
      exprs.push_back(std::move(*e));
    }
    // Counted before the text moves into `values`; the placeholder comes after, as it takes the
    // number of the last value.
    std::size_t n = char_count(text);
    values.emplace_back(std::move(text));
    std::string ph = placeholder(values);
    std::vector<std::string> parts;
    // The expressions reuse one number: with no field chosen and two columns, three tests joined
    // by OR share the same value.
    for (const auto& e : exprs) parts.push_back(text_condition(finder.mode, e, n, ph));
    conditions.push_back(fmt::format("({})", sqlite::join_sql(parts, " OR ")));
  }

  // 2. Highlights.
  if (!finder.highlights.empty() || finder.highlightNone) {
    std::vector<std::string> parts;
    if (!finder.highlights.empty()) {
      std::vector<std::string> phs;
      for (auto code : finder.highlights) {
        values.emplace_back(code);
        phs.push_back(placeholder(values));
      }
      parts.push_back(fmt::format("r.highlight IN ({})", sqlite::join_sql(phs, ", ")));
    }
    if (finder.highlightNone) parts.push_back("r.highlight IS NULL");
    conditions.push_back(fmt::format("({})", sqlite::join_sql(parts, " OR ")));
  }

  // 3. Rules. A rule on an unknown field (a deleted column) is left out; so is an operator
  // needing a value when the value is empty.
  std::vector<std::string> rule_parts;
  for (const auto& rule : finder.rules) {
    auto expr = field_sql(rule.field, columns);
    if (!expr) continue;
    if (rule.op == "empty") {
      rule_parts.push_back(fmt::format("trim({}) = ''", *expr));
      continue;
    }
    if (rule.op == "not_empty") {
      rule_parts.push_back(fmt::format("trim({}) <> ''", *expr));
      continue;
    }
    std::string v = fold_search_text(rule.value);
    if (v.empty()) continue;
    std::size_t n = char_count(v);
    std::string f = fmt::format("cor_fold({})", *expr);
    // The number the value will get once pushed. The push waits until the operator is known, so
    // that a refused rule leaves no value behind without a placeholder.
    std::string ph = fmt::format("?{}", values.size() + 1);
    auto cond = rule_condition(rule.op, f, n, ph);
    if (!cond) return std::unexpected(cmd_error("Opérateur de recherche inconnu : {op}", {{"op", rule.op}}));
    values.emplace_back(std::move(v));
    rule_parts.push_back(std::move(*cond));
  }
  // The brackets keep the OR of `any` inside the rules: without them, A OR B AND C would be read
  // as A OR (B AND C).
  if (!rule_parts.empty()) conditions.push_back(fmt::format("({})", sqlite::join_sql(rule_parts, finder.any ? " OR " : " AND ")));

  // 4. States, through the caller's state join.
  if (!finder.states.empty()) {
    std::vector<std::string> phs;
    for (const auto& s : finder.states) {
      values.emplace_back(s);
      phs.push_back(placeholder(values));
    }
    conditions.push_back(fmt::format("s.state IN ({})", sqlite::join_sql(phs, ", ")));
  }

  // 5. Sent.
  if (finder.sent) conditions.push_back(*finder.sent ? std::string(SENT_CONDITION) : fmt::format("NOT {}", SENT_CONDITION));

  // 6. Consent.
  {
    // Several choices widen the selection, and words other than these three add nothing.
    std::vector<std::string> parts;
    for (const auto& c : finder.consent) {
      if (c == "yes")
        parts.push_back("r.tracking_consent = 1");
      else if (c == "no")
        parts.push_back("r.tracking_consent = 0");
      else if (c == "unknown")
        parts.push_back("r.tracking_consent IS NULL");
    }
    if (!parts.empty()) conditions.push_back(fmt::format("({})", sqlite::join_sql(parts, " OR ")));
  }

  // 7. Results segment.
  if (finder.results) {
    std::optional<std::string> cond;
    {
      // The predicate runs with the lock held, so it must not call set_segment_predicate: one
      // thread cannot take a std::mutex twice.
      std::lock_guard lock(g_segment_mutex);
      if (g_segment_predicate) cond = g_segment_predicate(finder.results->segment, finder.results->sending);
    }
    if (!cond) return std::unexpected(cmd_error("Groupe de résultats inconnu."));
    // Added without brackets, so the predicate has to return a condition that stays whole beside
    // AND.
    conditions.push_back(std::move(*cond));
  }

  // 8. Reactions.
  if (finder.opened) conditions.push_back(reaction_predicate_sql("opened", *finder.opened));
  if (finder.clicked) conditions.push_back(reaction_predicate_sql("clicked", *finder.clicked));
  if (finder.unsubscribed) conditions.push_back(reaction_predicate_sql("unsubscribed", *finder.unsubscribed));

  // 9. Domains, compared as given.
  if (!finder.domains.empty()) {
    std::vector<std::string> phs;
    for (const auto& d : finder.domains) {
      values.emplace_back(d);
      phs.push_back(placeholder(values));
    }
    conditions.push_back(fmt::format("r.domain IN ({})", sqlite::join_sql(phs, ", ")));
  }
  return {};
}

Result<std::set<std::int64_t>> ids_matching_rules(sqlite::Connection& conn, const std::vector<Rule>& rules, bool any,
                                                  std::optional<std::int64_t> row) {
  auto columns = TRY(list_columns(conn));
  // Only the rules and `any` are filled in, so no condition on states can arise and the query
  // needs no join aliased s.
  Finder finder;
  finder.rules = rules;
  finder.any = any;
  std::vector<std::string> conditions;
  SqlValues values;
  TRY(recipient_search_sql(finder, columns, conditions, values));
  if (row) {
    // Pushed last, so it takes the number after the rules: with two valued rules it is ?3. As a
    // separate condition it narrows the result even when `any` is set.
    values.emplace_back(*row);
    conditions.push_back(fmt::format("r.id = {}", placeholder(values)));
  }
  std::string sql = "SELECT r.id FROM recipients r";
  if (!conditions.empty()) sql += fmt::format(" WHERE {}", sqlite::join_sql(conditions, " AND "));
  auto st = TRY(store::db(conn.prepare(sql)));
  bind_values(st, values);
  std::set<std::int64_t> ids;
  while (true) {
    auto more = TRY(store::db(st.step()));
    if (!more) break;
    ids.insert(st.int64(0));
  }
  return ids;
}

}  // namespace ruvarivedo::store
