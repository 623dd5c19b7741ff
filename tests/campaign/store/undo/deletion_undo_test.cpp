// Every way of deleting rows, then its undo: every column of every restored row is the row as it
// was. A restored row that lost its sent mark would be sent a second time, so the marks, the
// block reasons, the sources and the times are compared with the user columns, column by column,
// over whatever columns the table has.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "campaign/store/undo/undo_log.hpp"

namespace ruvarivedo::store {
namespace {

using records::RowIn;
using records::TargetIds;
using records::TargetView;
using testing::EditingDoc;

constexpr int list_rows = 2600;  // above the bulk threshold, for the bulk deletions

// Rows whose columns differ from row to row: user cells with quotes, NULs and NULLs, consents,
// highlights, sources, block reasons and dates, sent marks and resets, and times of their own.
void fill(EditingDoc& d) {
  std::vector<RowIn> rows;
  for (int i = 0; i < list_rows; ++i) {
    // Every third row shares one address: duplicates, for the purge.
    RowIn r{i % 3 == 0 ? std::string("Same@Doublon.fr") : "p" + std::to_string(i) + "@site" + std::to_string(i % 11) + ".fr",
            {}, std::nullopt};
    if (i % 4) r.values.emplace_back(1, "l'" + std::to_string(i));
    if (i % 5 == 0) r.values.emplace_back(2, std::string("a\0b", 3) + std::to_string(i));
    if (i % 6) r.consent = i % 12 == 1;
    rows.push_back(std::move(r));
  }
  ASSERT_TRUE(insert_recipients(d.doc, rows, std::string("import")));
  d.exec(
      "UPDATE recipients SET "
      "highlight = CASE WHEN id % 7 = 0 THEN 1 + id % 10 END, "
      "source = CASE id % 3 WHEN 0 THEN NULL WHEN 1 THEN 'colle' ELSE source END, "
      "block_reason = CASE id % 9 WHEN 1 THEN 'unsubscribed' WHEN 2 THEN 'bounced' WHEN 3 THEN 'redlist' END, "
      "block_seen_at = CASE WHEN id % 9 BETWEEN 1 AND 3 THEN printf('2026-0%d-1%dT08:00:00.000Z', 1 + id % 9, id % 10) END, "
      "sent_marked_at = CASE WHEN id % 4 = 1 THEN printf('2026-11-%02dT10:%02d:00.000Z', 1 + id % 28, id % 60) END, "
      "sent_reset = CASE WHEN id % 8 = 3 THEN id % 5 ELSE sent_reset END, "
      "created_at = printf('2026-03-%02dT09:%02d:%02d.%03dZ', 1 + id % 28, id % 60, id % 59, id % 1000), "
      "updated_at = printf('2026-04-%02dT11:%02d:%02d.%03dZ', 1 + id % 27, id % 57, id % 60, id % 997)");
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));  // the history starts here
  ASSERT_TRUE(refresh_view_ids(d.doc));
}

// The texts of the statement's first column, row by row.
std::vector<std::string> texts(EditingDoc& d, const std::string& sql) {
  std::vector<std::string> out;
  auto st = d.doc.conn.prepare(sql);
  EXPECT_TRUE(st) << sql;
  if (!st) return out;
  for (;;) {
    auto row = st->step();
    EXPECT_TRUE(row) << sql;
    if (!row || !*row) break;
    out.push_back(st->text(0));
  }
  return out;
}

// Every row, every column (by the table's own list), as SQL literals, one text per row.
std::vector<std::string> every_row(EditingDoc& d) {
  std::string columns;
  for (const auto& name : texts(d, "SELECT name FROM pragma_table_info('recipients') ORDER BY cid")) {
    if (!columns.empty()) columns += " || '|' || ";
    columns += "'" + name + "=' || quote(" + sqlite::quote_identifier(name) + ")";
  }
  return texts(d, "SELECT " + columns + " FROM recipients ORDER BY id");
}

std::vector<std::int64_t> ids_where(EditingDoc& d, const std::string& condition) {
  std::vector<std::int64_t> ids;
  for (const auto& id : texts(d, "SELECT id FROM recipients WHERE " + condition + " ORDER BY id")) ids.push_back(std::stoll(id));
  return ids;
}

// The first row that differs between the two lists, told; empty when they are the same.
std::string first_difference(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  if (before.size() != after.size())
    return std::to_string(before.size()) + " rows before, " + std::to_string(after.size()) + " after";
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) return "before: " + before[i] + "\nafter:  " + after[i];
  return {};
}

struct Way {
  const char* name;
  std::function<void(EditingDoc&)> remove;
};

TEST(DeletionUndo, EveryWayOfDeletingRowsUndoesToEveryColumnOfEveryRow) {
  const std::vector<Way> ways = {
      {"one row", [](EditingDoc& d) { ASSERT_EQ(*delete_rows(d.doc, TargetIds{{5}}), 1); }},
      {"a selection",
       [](EditingDoc& d) { ASSERT_EQ(*delete_rows(d.doc, TargetIds{ids_where(d, "id % 13 = 2")}), list_rows / 13); }},
      {"the rows a search shows",
       [](EditingDoc& d) {
         records::ViewSpec view;
         view.search = "site3";
         ASSERT_TRUE(set_view(d.doc, view));
         ASSERT_GT(d.doc.view_ids.size(), 100u);
         ASSERT_TRUE(delete_rows(d.doc, TargetView{}));
       }},
      {"a bulk deletion",
       [](EditingDoc& d) {
         auto ids = ids_where(d, "id % 2 = 0");
         ASSERT_GT(ids.size(), bulk_delete_threshold);
         ASSERT_TRUE(delete_rows(d.doc, TargetIds{ids}));
       }},
      {"the duplicates purged", [](EditingDoc& d) { ASSERT_GT(*purge_rows(d.doc, "duplicate"), 100); }},
      {"a bulk and a small deletion inside one transaction",
       [](EditingDoc& d) {
         auto tx = sqlite::Transaction::begin(d.doc.conn);
         ASSERT_TRUE(tx);
         ASSERT_TRUE(delete_rows(d.doc, TargetIds{ids_where(d, "id % 2 = 1")}));
         ASSERT_TRUE(delete_rows(d.doc, TargetIds{{2, 4, 6}}));
         ASSERT_TRUE(tx->commit());
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    [&] {
      EditingDoc d;
      fill(d);
      const auto before = every_row(d);
      ASSERT_EQ(before.size(), static_cast<std::size_t>(list_rows));

      ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
      way.remove(d);
      ASSERT_TRUE(close_undo_step(d.doc));
      ASSERT_LT(every_row(d).size(), before.size());

      auto undone = undo_steps(d.doc, UndoDirection::Undo);
      ASSERT_TRUE(undone);
      ASSERT_EQ(*undone, std::optional<std::string>("la suppression"));
      EXPECT_EQ(first_difference(before, every_row(d)), "");

      // Redone then undone again, the rows come back the same a second time.
      ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
      ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
      EXPECT_EQ(first_difference(before, every_row(d)), "");
    }();
  }
}

}  // namespace
}  // namespace ruvarivedo::store
