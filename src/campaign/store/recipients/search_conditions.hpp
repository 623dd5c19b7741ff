#pragma once
// One builder for the grid's search pane, the sending filters and the merge-function
// conditions: a Finder becomes SQL conditions on recipients aliased r, with numbered bound
// values. User text only ever reaches SQL as a bound value; column names are built from ids.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/view_records.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// The search records are the ones the commands read (`field` of a rule: "email", "domain" or c
// followed by a column id).
using Rule = records::Rule;
using ResultsFilter = records::ResultsFilter;
using Finder = records::Finder;

// A value bound by position: text or 64-bit integer.
using SqlValue = std::variant<std::string, std::int64_t>;
using SqlValues = std::vector<SqlValue>;

// Binds the values as ?1, ?2 ... in order.
void bind_values(sqlite::Statement& st, const SqlValues& values);

// The searched side of a comparison: trimmed of Unicode white space, then cor_fold.
std::string fold_search_text(std::string_view text);

// The SQL expression searched for a field name; none for an unknown field.
std::optional<std::string> field_sql(std::string_view field, const std::vector<Column>& columns);

// The condition of a reaction filter (`opened`, `clicked`, anything else meaning unsubscribed);
// the negative form selects only recipients that count as sent. Binds nothing.
std::string reaction_predicate_sql(std::string_view reaction, bool positive);

// The condition of a results segment restricted to one sending (all when none), on r, binding
// nothing; none for an unknown segment. The results module provides it at start-up; until it
// has, every segment is unknown.
using SegmentPredicate = std::function<std::optional<std::string>(std::string_view, std::optional<std::int64_t>)>;
void set_segment_predicate(SegmentPredicate predicate);

// Appends the finder's conditions (to be joined with " AND ") and their values. Values already
// in `values` keep their numbers. A condition on states uses the state join aliased s, which the
// caller provides when `finder.states` is not empty.
Result<void> recipient_search_sql(const Finder& finder, const std::vector<Column>& columns,
                                  std::vector<std::string>& conditions, SqlValues& values);

// The ids of the recipients meeting the rules (OR with `any`, else AND), limited to one row when
// `row` is given. No usable rule selects every row.
Result<std::set<std::int64_t>> ids_matching_rules(sqlite::Connection& conn, const std::vector<Rule>& rules, bool any,
                                                  std::optional<std::int64_t> row = std::nullopt);

}  // namespace ruvarivedo::store
