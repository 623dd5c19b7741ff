/*
 * Turns the grid's search, filters and sort into an ordered list of recipient ids and keeps both
 * in the open document. query_view_ids filters in SQL and sorts in memory; set_view runs a new
 * view and stores it, refresh_view_ids runs the stored one again, and selection_ids resolves a
 * target to ids. The document's fields change only once the query has succeeded, so a failure
 * leaves the previous view in place.
 */
#include "campaign/store/grid_view.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "campaign/store/columns.hpp"
#include "campaign/store/doc.hpp"
#include "campaign/store/fold.hpp"
#include "campaign/store/recipient_states.hpp"
#include "campaign/store/rows.hpp"
#include "campaign/store/search_conditions.hpp"
#include "campaign/store/state_sql.hpp"
#include "campaign/store/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// The SQL read as the sort key; "NULL" when the view is not sorted.
std::string sort_key_sql(const std::optional<std::string>& sort_by, const std::vector<Column>& columns) {
  // query_view_ids compares the result with this exact text to tell that the view is not sorted.
  if (!sort_by) return "NULL";
  const auto& s = *sort_by;
  if (s == "sent") return std::string(SENT_AT_EXPRESSION);
  // Consent given sorts before consent refused; any other value gives NULL and joins the rows
  // without a key.
  if (s == "consent") return "CASE r.tracking_consent WHEN 1 THEN '1' WHEN 0 THEN '2' END";
  if (s == "email") return "r.email";
  if (s == "state") return "s.state";
  // Two digits make the text order follow the numbers: 2 becomes "02" and comes before "10". A row
  // without highlight gets "99", a real key, so it comes last ascending but first descending.
  if (s == "highlight") return "printf('%02d', COALESCE(r.highlight, 99))";
  // The name is only compared with those of existing columns and never pasted into the SQL; a
  // column that is gone gives an unsorted view.
  for (const auto& c : columns)
    if (s == column_sql_name(c.id)) return fmt::format("r.{}", quoted_column(c.id));
  return "NULL";
}

// The state filter and the state sort both name s.state, which exists only through this join. A
// new use of `s` in the query needs its case here.
bool needs_state_join(const ViewSpec& v) {
  return v.state || v.sortBy == std::optional<std::string>("state") || (v.finder && !v.finder->states.empty());
}

Result<void> write_grid_setting(sqlite::Connection& conn, const std::optional<std::string>& sort_by, bool sort_asc) {
  nlohmann::json obj = {{"sortBy", sort_by ? nlohmann::json(*sort_by) : nlohmann::json(nullptr)}, {"sortAsc", sort_asc}};
  // No sort is recorded only over a setting already there: a file that never had one gets no entry
  // for it.
  if (!sort_by) {
    auto stored = get_setting(conn, "grid");
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return {};
  }
  return set_setting(conn, "grid", obj);
}

}  // namespace

ViewSpec current_view(const CampaignDoc& doc) {
  ViewSpec v;
  v.search = doc.search;
  v.state = doc.state;
  v.highlight = doc.highlight;
  v.sortBy = doc.sort_by;
  v.sortAsc = doc.sort_asc;
  v.finder = doc.finder;
  return v;
}

bool view_depends_on_states(const CampaignDoc& doc) {
  // Broader than needs_state_join: a finder counts here even when it names no states.
  return doc.state || doc.sort_by == std::optional<std::string>("state") || doc.finder.has_value();
}

Result<std::vector<std::int64_t>> query_view_ids(sqlite::Connection& conn, const ViewSpec& view) {
  auto columns = list_columns(conn);
  if (!columns) return std::unexpected(columns.error());
  const std::string key_sql = sort_key_sql(view.sortBy, *columns);

  std::string sql = fmt::format("SELECT r.id, {} FROM recipients r", key_sql);
  if (needs_state_join(view)) sql += fmt::format(" JOIN ({}) s ON s.id = r.id", STATE_QUERY);

  std::vector<std::string> conditions;
  // Each value is added just before its condition is formatted, so values.size() is its parameter
  // number: with a state and a search text, they become ?1 and ?2. The finder's conditions go into
  // the same two lists.
  SqlValues values;
  if (view.state) {
    values.emplace_back(*view.state);
    conditions.push_back(fmt::format("s.state = ?{}", values.size()));
  }
  if (view.highlight) {
    values.emplace_back(*view.highlight);
    conditions.push_back(fmt::format("r.highlight = ?{}", values.size()));
  }
  if (auto needle = fold_search_text(view.search); !needle.empty()) {
    // One haystack per row; char(1) between cells keeps a match from spanning two of them.
    std::vector<std::string> cells{"r.email"};
    for (const auto& c : *columns) cells.push_back(fmt::format("COALESCE(r.{}, '')", quoted_column(c.id)));
    values.emplace_back(std::move(needle));
    conditions.push_back(fmt::format("instr(cor_fold({}), ?{}) > 0", sqlite::join_sql(cells, " || char(1) || "), values.size()));
  }
  if (view.finder) {
    if (auto r = recipient_search_sql(*view.finder, *columns, conditions, values); !r) return std::unexpected(r.error());
  }
  if (!conditions.empty()) sql += " WHERE " + sqlite::join_sql(conditions, " AND ");
  // The sort below is stable, so this order decides between equal keys and among the rows without
  // a key.
  sql += " ORDER BY r.id";

  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(campaign_file_error(st.error()));
  bind_values(*st, values);

  const bool sorted = key_sql != "NULL";
  const bool by_state = view.sortBy == std::optional<std::string>("state");
  struct Keyed {
    std::int64_t id;
    std::string key;
  };
  std::vector<Keyed> keyed;
  std::vector<std::int64_t> keyless;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(campaign_file_error(row.error()));
    if (!*row) break;
    std::int64_t id = st->int64(0);
    // Rows with a NULL or blank key are set aside and follow the sorted ones in both directions.
    if (!sorted || st->is_null(1)) {
      keyless.push_back(id);
      continue;
    }
    std::string_view raw = st->text_view(1);
    // Declared outside the branch because `raw` may point into it until the key is folded. States
    // sort by their label, not by the stored code.
    std::string label;
    if (by_state) {
      label = state_label(raw);
      raw = label;
    }
    raw = trim_unicode_space(raw);
    if (raw.empty()) {
      keyless.push_back(id);
      continue;
    }
    keyed.push_back(Keyed{id, cor_fold(raw)});
  }
  if (!sorted) return keyless;

  // Descending swaps the comparison instead of reversing the list, which keeps equal keys in id
  // order. With keys 1 "b", 2 blank, 3 "a" and 4 "b", ascending gives 3, 1, 4, 2 and descending 1,
  // 4, 3, 2.
  if (view.sortAsc)
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  else
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return b.key < a.key; });
  std::vector<std::int64_t> ids;
  ids.reserve(keyed.size() + keyless.size());
  for (const auto& k : keyed) ids.push_back(k.id);
  ids.insert(ids.end(), keyless.begin(), keyless.end());
  return ids;
}

Result<void> refresh_view_ids(CampaignDoc& doc) {
  auto ids = query_view_ids(doc.conn, current_view(doc));
  if (!ids) return std::unexpected(ids.error());
  doc.view_ids = std::move(*ids);
  return {};
}

Result<std::size_t> set_view(CampaignDoc& doc, const ViewSpec& view) {
  auto ids = query_view_ids(doc.conn, view);
  if (!ids) return std::unexpected(ids.error());
  // Comes after the query, so a view that cannot be run is not recorded. Only the sort is passed
  // on; the search and the filters go to the document's fields.
  if (auto r = write_grid_setting(doc.conn, view.sortBy, view.sortAsc); !r) return std::unexpected(r.error());
  doc.search = view.search;
  doc.state = view.state;
  doc.highlight = view.highlight;
  doc.sort_by = view.sortBy;
  doc.sort_asc = view.sortAsc;
  doc.finder = view.finder;
  doc.view_ids = std::move(*ids);
  return doc.view_ids.size();
}

Result<void> set_grid_setting(CampaignDoc& doc) { return write_grid_setting(doc.conn, doc.sort_by, doc.sort_asc); }

Result<std::vector<std::int64_t>> selection_ids(CampaignDoc& doc, const records::Target& target) {
  // The list as last computed: the query is not run again.
  if (std::holds_alternative<records::TargetView>(target)) return doc.view_ids;
  if (std::holds_alternative<records::TargetAll>(target)) {
    // Search and filters are left empty so that every recipient is taken, still in the grid's sort
    // order.
    ViewSpec all;
    all.sortBy = doc.sort_by;
    all.sortAsc = doc.sort_asc;
    return query_view_ids(doc.conn, all);
  }
  const auto& ids = std::get<records::TargetIds>(target).ids;
  // With no id or a single one there is no order to settle.
  if (ids.size() < 2) return ids;
  // One pass over the view picks the requested ids in view order; the rest follow ascending.
  std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
  // The set also drops repeated ids. With the view 5, 2, 9, 7 and the request 7, 3, 2, 1, 7, the
  // pass gives 2, 7 and the rest adds 1, 3.
  std::vector<std::int64_t> out;
  out.reserve(wanted.size());
  for (auto id : doc.view_ids) {
    if (wanted.erase(id)) out.push_back(id);
    if (wanted.empty()) break;
  }
  std::vector<std::int64_t> rest(wanted.begin(), wanted.end());
  std::sort(rest.begin(), rest.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace ruvarivedo::store
