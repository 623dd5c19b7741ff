/*
 * Brings the recipients in line with a fresh reading of their source, in two steps. plan_list_sync
 * matches both sides by address and only reads the database, gathering the counts to show and the
 * exact changes in a SyncWork. apply_list_sync consumes that work without comparing again, so it
 * should run on the same recipients and the same source. Its value and consent updates share one
 * transaction; removals, additions and the stored link follow it, which is why a failure after the
 * commit is reported apart.
 */
#include "campaign/lists/list_sync.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/consent.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::lists {
namespace {

// Limits the example addresses only; the counts cover every row.
constexpr std::size_t sample_size = 5;

// Source rows and stored recipients must both go through this key, or an address differing only in
// case would be counted as missing and added again.
std::string address_key(std::string_view address) { return store::unicode_lower(store::trim_unicode_space(address)); }

}  // namespace

Result<SyncWork> plan_list_sync(store::CampaignDoc& doc, const records::ListSource& source,
                                const store::SourceTable& table) {
  auto columns = TRY(store::list_columns(doc.conn));
  std::unordered_set<std::int64_t> column_ids;
  for (const auto& c : columns) column_ids.insert(c.id);
  auto mapping = TRY(check_sync_mapping(table.headers, source.mapping, column_ids));

  SyncWork work;
  records::SyncPlan& plan = work.plan;
  const store::CellRows& rows = table.rows;
  plan.sourceRows = rows.size();
  // The first row of each address, in source order.
  std::unordered_map<std::string, std::size_t> row_of;
  // The map has no order of its own, so this list keeps the source's. Its pointers to the map's
  // keys stay valid because unordered_map does not move its elements when it rehashes.
  std::vector<std::pair<std::size_t, const std::string*>> order;
  row_of.reserve(rows.size());
  order.reserve(rows.size());
  // Four rows whose addresses are "a", "b", "A" and blank leave two entries in `order` and two
  // skipped: the third repeats the first, and the first occurrence wins.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string key = address_key(rows.cell(r, mapping.email));
    if (key.empty()) {
      ++plan.skipped;
      continue;
    }
    auto [it, fresh] = row_of.emplace(std::move(key), r);
    if (!fresh) {
      ++plan.skipped;
      continue;
    }
    order.emplace_back(r, &it->first);
  }

  std::string sql = "SELECT id, email, tracking_consent";
  // Pair p is read back as result column 3 + p. COALESCE makes a missing value equal to an empty
  // source cell, so the two are not seen as a change.
  for (const auto& [i, id] : mapping.pairs) sql += fmt::format(", COALESCE({}, '')", store::quoted_column(id));
  sql += " FROM recipients ORDER BY id";
  auto st = TRY(store::db(doc.conn.prepare(sql)));
  // These views point at keys of row_of, which must not be altered from here on.
  std::unordered_set<std::string_view> present;
  present.reserve(row_of.size());
  for (;;) {
    auto more = TRY(store::db(st.step()));
    if (!more) break;
    const std::int64_t id = st.int64(0);
    std::string_view email = st.text_view(1);
    auto found = row_of.find(address_key(email));
    if (found == row_of.end()) {
      ++plan.missing;
      if (plan.missingSample.size() < sample_size) plan.missingSample.emplace_back(email);
      // Gathered whether or not the link removes missing recipients, so the plan can report them;
      // apply_list_sync makes that choice.
      work.missing.push_back(id);
      continue;
    }
    // Two recipients sharing an address both match the same source row, and both are updated from
    // it.
    present.insert(found->first);
    const std::size_t r = found->second;
    bool changed = false;
    for (std::size_t p = 0; p < mapping.pairs.size(); ++p) {
      const auto [col, column_id] = mapping.pairs[p];
      std::string_view now = store::trim_unicode_space(rows.cell(r, col));
      // An exact comparison: a change of case alone is an update, and an empty source cell clears
      // a stored value.
      if (now != st.text_view(3 + static_cast<int>(p))) {
        work.values.push_back({id, column_id, std::string(now)});
        changed = true;
      }
    }
    if (mapping.consent) {
      auto v = store::parse_consent_value(store::trim_unicode_space(rows.cell(r, *mapping.consent)));
      // A text that reads as neither yes nor no leaves the stored consent untouched.
      if (v != store::ConsentValue::unknown) {
        const bool yes = v == store::ConsentValue::yes;
        const bool unset = st.column_type(2) == SQLITE_NULL;
        const bool current = !unset && st.int64(2) == 1;
        // Unset differs from a stored no: a source "no" over an unset consent is written and
        // counts as an update, but over a stored no it changes nothing.
        if (unset || current != yes) {
          work.consents.emplace_back(id, yes);
          changed = true;
        }
      }
    }
    // Counts each matched recipient once, however many of its cells changed.
    ++(changed ? plan.updated : plan.unchanged);
  }

  for (const auto& [r, key] : order) {
    if (present.contains(*key)) continue;
    records::RowIn row;
    row.email = std::string(store::trim_unicode_space(rows.cell(r, mapping.email)));
    for (const auto& [col, column_id] : mapping.pairs) {
      std::string_view cell = store::trim_unicode_space(rows.cell(r, col));
      // Empty cells are left out, so the new recipient gets no value for those columns.
      if (!cell.empty()) row.values.emplace_back(column_id, std::string(cell));
    }
    if (mapping.consent) {
      auto v = store::parse_consent_value(store::trim_unicode_space(rows.cell(r, *mapping.consent)));
      if (v != store::ConsentValue::unknown) row.consent = v == store::ConsentValue::yes;
    }
    if (plan.addedSample.size() < sample_size) plan.addedSample.push_back(row.email);
    work.added.push_back(std::move(row));
  }
  plan.added = work.added.size();
  return work;
}

Result<SyncApplied> apply_list_sync(store::CampaignDoc& doc, const records::ListSource& source,
                                    const store::SourceTable& table, SyncWork&& work) {
  {
    auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
    // One statement per column, prepared once.
    std::unordered_map<std::int64_t, store::sqlite::Statement> by_column;
    for (const auto& change : work.values) {
      auto it = by_column.find(change.column);
      if (it == by_column.end()) {
        auto st = TRY(store::db(doc.conn.prepare(fmt::format("UPDATE recipients SET {} = ?1, updated_at = {} WHERE id = ?2",
                                               store::quoted_column(change.column), store::SQL_NOW))));
        it = by_column.emplace(change.column, std::move(st)).first;
      }
      auto& st = it->second;
      // SQLite refuses new bindings on a statement that has run until it is reset.
      st.reset();
      // An emptied cell is stored as no value, as every other edit of a user column does.
      if (change.text.empty())
        st.bind(1, nullptr);
      else
        st.bind(1, change.text);
      st.bind(2, change.id);
      TRY(store::db(st.run()));
    }
    if (!work.consents.empty()) {
      auto st = TRY(store::db(doc.conn.prepare(
          fmt::format("UPDATE recipients SET tracking_consent = ?1, updated_at = {} WHERE id = ?2", store::SQL_NOW))));
      for (const auto& [id, yes] : work.consents) {
        st.reset();
        st.bind(1, std::int64_t(yes ? 1 : 0)).bind(2, id);
        TRY(store::db(st.run()));
      }
    }
    TRY(store::db(tx.commit()));
  }

  // From here on recipients may already have changed: a failure is told, never taken for "nothing done".
  SyncApplied out{source, std::nullopt};
  // The failure travels inside a successful result, so callers must look at late_failure as well
  // as at the Result. The view is refreshed on the way out because rows may be gone or added; an
  // error there is dropped in favour of the first one.
  auto late = [&](CmdError e) -> Result<SyncApplied> {
    out.late_failure = std::move(e);
    (void)store::refresh_view_ids(doc);
    return std::move(out);
  };
  // The ids are moved out of the plan, so `work` cannot be applied twice.
  if (source.removeMissing && !work.missing.empty())
    if (auto r = store::delete_rows(doc, records::TargetIds{std::move(work.missing)}); !r) return late(std::move(r.error()));
  if (!work.added.empty())
    if (auto r = store::insert_recipients(doc, work.added, table.label); !r) return late(std::move(r.error()));
  // Set only once the rows are in place: if removing or adding fails, the stored link keeps its
  // former date.
  out.stored.lastSync = store::now_rfc3339_utc();
  if (auto r = write_list_source(doc.conn, out.stored); !r) return late(std::move(r.error()));
  if (auto r = remember_source(doc.conn, out.stored); !r) return late(std::move(r.error()));
  if (auto r = store::refresh_view_ids(doc); !r) return late(std::move(r.error()));
  return out;
}

}  // namespace ruvarivedo::lists
