/*
 * Checks that a large deletion or insertion is undone as one batch: a single entry in
 * temp.undolog, with the rows set aside in temp.undo_rows. The first three tests take a text image
 * of the recipients table, edit between begin_undo_step and close_undo_step, then undo or redo and
 * compare images. They also count log entries, kept rows and triggers, since anything left over or
 * lost there would spoil later steps. The last test covers how the SQL of a log entry is
 * recognised as a bulk one.
 */
#include "campaign/store/recipients/bulk_undo.hpp"

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"

namespace ruvarivedo::store {
namespace {

using records::RowIn;
using records::TargetIds;
using testing::EditingDoc;

// Rows whose every column differs from row to row, with NULLs, quotes and a NUL character.
std::vector<RowIn> varied(int n) {
  std::vector<RowIn> rows;
  for (int i = 0; i < n; ++i) {
    RowIn r{"p" + std::to_string(i) + "@Site" + std::to_string(i % 7) + ".fr", {}, std::nullopt};
    // Each field follows its own rhythm so that gaps fall on different rows. Row 15 has no first
    // value, "a\0b15" as second and a consent of false; row 4 has a first value but no consent.
    if (i % 3) r.values.emplace_back(1, "l'" + std::to_string(i));
    // The length 3 is needed: without it the string would end at the NUL.
    if (i % 5 == 0) r.values.emplace_back(2, std::string("a\0b", 3) + std::to_string(i));
    // Three states are covered: unset for multiples of 4, true for 1, 9, 17 and so on, false for
    // the others.
    if (i % 4) r.consent = i % 8 == 1;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Every column of every row, as SQL literals.
std::string all_rows(EditingDoc& d) {
  // c2 goes through hex because SQLite's quote() cuts a text at its first NUL, which would hide a
  // loss after it. COALESCE is for an empty table, where group_concat gives NULL.
  return d.text(
      "SELECT COUNT(*) || ':' || COALESCE(group_concat(x, '|'), '') FROM (SELECT quote(id) || quote(token) || "
      "quote(email) || quote(email_key) || quote(domain) || quote(syntax_ok) || quote(highlight) || quote(source) || "
      "quote(tracking_consent) || quote(created_at) || quote(updated_at) || quote(c1) || quote(hex(c2)) AS x FROM "
      "recipients ORDER BY id)");
}

std::int64_t row_triggers(EditingDoc& d) {
  // Temporary triggers are listed in sqlite_temp_master. The answer 2 means that row-by-row
  // logging is in place again after a bulk operation.
  return d.count("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger' AND name IN ('undo_ins', 'undo_del')");
}

std::vector<std::int64_t> every_third(std::int64_t last) {
  std::vector<std::int64_t> ids;
  // For 4500 this gives 1, 4, ... 4498, that is 1500 ids; for 3000 it ends at 2998, with 1000 ids.
  for (std::int64_t id = 1; id <= last; id += 3) ids.push_back(id);
  ids.push_back(1);  // a repeated id counts once
  ids.push_back(999999);  // an id without a row deletes nothing
  return ids;
}

TEST(BulkUndo, LargeDeletionAndLargeInsertGoBackAndForthToTheSameRows) {
  EditingDoc d;
  ASSERT_TRUE(begin_undo_step(d.doc, "l'ajout de destinataires"));
  ASSERT_TRUE(insert_recipients(d.doc, varied(4500), std::string("colle")));
  ASSERT_TRUE(close_undo_step(d.doc));
  d.exec("UPDATE recipients SET highlight = 1 + id % 10 WHERE id % 2 = 0");
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));  // the history starts here, with highlights set
  const std::string inserted = all_rows(d);

  ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
  auto n = delete_rows(d.doc, TargetIds{every_third(4500)});
  ASSERT_TRUE(n) << n.error().message;
  ASSERT_TRUE(close_undo_step(d.doc));
  // The count is of distinct ids asked for, not of rows removed: 1500 plus the 999999 that has no
  // row. The table goes from 4500 to 3000.
  EXPECT_EQ(*n, 1501);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 3000);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 1) << "one entry for the whole deletion";
  const std::string deleted = all_rows(d);

  // The second round shows that the kept rows survive being passed from undo to redo and back.
  for (int round = 0; round < 2; ++round) {
    auto label = undo_steps(d.doc, UndoDirection::Undo);
    ASSERT_TRUE(label) << label.error().message;
    EXPECT_EQ(*label, "la suppression");
    EXPECT_EQ(all_rows(d), inserted);
    // The ids shown in the view have to follow the undo as well, not just the table.
    EXPECT_EQ(d.doc.view_ids.size(), 4500u);
    label = undo_steps(d.doc, UndoDirection::Redo);
    ASSERT_TRUE(label) << label.error().message;
    EXPECT_EQ(*label, "la suppression");
    EXPECT_EQ(all_rows(d), deleted);
  }
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 1);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undo_rows"), 1500) << "only the live step's rows are kept";
  EXPECT_EQ(row_triggers(d), 2);

  // A small edit afterwards is still logged row by row and undone on its own.
  ASSERT_TRUE(begin_undo_step(d.doc, "la modification"));
  d.exec("UPDATE recipients SET c1 = 'x' WHERE id = 2");
  ASSERT_TRUE(close_undo_step(d.doc));
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(all_rows(d), deleted);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(all_rows(d), inserted);

  // A new step drops the redo branch and the rows it kept.
  ASSERT_TRUE(begin_undo_step(d.doc, "la couleur"));
  // Both earlier steps are undone at this point, so the deletion's batch belongs to the redo
  // branch. The colour change adds no batch of its own, which leaves undo_rows empty.
  ASSERT_TRUE(set_highlight(d.doc, TargetIds{{3}}, 2));
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undo_rows"), 0);
}

TEST(BulkUndo, LargeInsertUndoneAndRedoneKeepsIdsTokensAndValues) {
  EditingDoc d;
  // These ten rows stay throughout, so the undo must take out only the 3000 added after them.
  ASSERT_TRUE(insert_recipients(d.doc, varied(10), std::nullopt));
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));
  const std::string before = all_rows(d);
  ASSERT_TRUE(begin_undo_step(d.doc, "l'ajout de destinataires"));
  ASSERT_TRUE(insert_recipients(d.doc, varied(3000), std::nullopt));
  ASSERT_TRUE(close_undo_step(d.doc));
  const std::string after = all_rows(d);
  // Both ways take out or put back far more rows than stay: the indexes are made again after.
  const std::string indexes = d.text(
      "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = "
      "'recipients' AND sql IS NOT NULL ORDER BY name)");
  // SQLite stores the sql only of indexes made by CREATE INDEX. At least one must exist, or the
  // comparisons below would prove nothing.
  ASSERT_NE(indexes, "");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
    EXPECT_EQ(all_rows(d), before);
    EXPECT_EQ(d.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema WHERE type = 'index' AND "
                     "tbl_name = 'recipients' AND sql IS NOT NULL ORDER BY name)"),
              indexes);
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
    EXPECT_EQ(all_rows(d), after);
  }
  // This also compares the indexes with the table's rows, which a comparison of their definitions
  // cannot do.
  EXPECT_EQ(d.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(undo_redo_labels(d.doc).undo, "l'ajout de destinataires");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 1);
  // Only the live step's batch is kept, whichever entry it was handed to.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undo_rows"), 3000);
  EXPECT_LE(d.count("SELECT COUNT(*) FROM temp.undo_batch_owner"), 1);
  EXPECT_EQ(row_triggers(d), 2);
  ASSERT_TRUE(begin_undo_step(d.doc, "la couleur"));
  ASSERT_TRUE(set_highlight(d.doc, TargetIds{{3}}, 2));
  ASSERT_TRUE(close_undo_step(d.doc));
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  // The first undo takes back the colour and this one the insertion, so the single redo below
  // brings back the rows without the colour.
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(all_rows(d), before);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
  EXPECT_EQ(all_rows(d), after);
}

TEST(BulkUndo, FailuresPartWayLeaveRowsLogAndTriggersAsTheyWere) {
  EditingDoc d;
  ASSERT_TRUE(insert_recipients(d.doc, varied(3000), std::nullopt));
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));
  const std::string start = all_rows(d);

  // The deletion refused at its last row.
  d.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.recipients WHEN old.id = 2998 BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;");
  ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
  // 2998 is the highest listed id that has a row, so the refusal comes with the deletion already
  // under way.
  auto r = delete_rows(d.doc, TargetIds{every_third(3000)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Erreur du fichier de campagne : refused");
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_EQ(all_rows(d), start);
  // A step in which nothing was recorded leaves no entry to undo once closed.
  EXPECT_TRUE(d.doc.undo_stack.empty());
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 0);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undo_rows"), 0);
  EXPECT_EQ(row_triggers(d), 2);
  d.exec("DROP TRIGGER temp.refuse");

  // The undo of a deletion refused as it puts the rows back: the step stays to be undone.
  ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
  ASSERT_TRUE(delete_rows(d.doc, TargetIds{every_third(3000)}));
  ASSERT_TRUE(close_undo_step(d.doc));
  const std::string deleted = all_rows(d);
  d.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.recipients WHEN new.id = 2998 BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;");
  auto undo = undo_steps(d.doc, UndoDirection::Undo);
  ASSERT_FALSE(undo);
  EXPECT_EQ(all_rows(d), deleted);
  EXPECT_EQ(undo_redo_labels(d.doc).undo, "la suppression");
  // The 1000 deleted rows must still be kept after the failed undo, because the second attempt
  // below restores from them.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undo_rows"), 1000);
  EXPECT_EQ(row_triggers(d), 2);
  d.exec("DROP TRIGGER temp.refuse");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(all_rows(d), start);
}

// An entry counts as bulk only if its whole text has the expected form: a trailing "OR 1" is
// enough for it not to be recognised, as is a deletion or insertion of a single row.
TEST(BulkUndo, OnlyItsOwnEntriesAreReadAsBulk) {
  using K = BulkEntry::Kind;
  struct Case {
    std::string sql;
    std::optional<K> kind;
    // For a range these are its two ends, such as 3 and 70. For the other kinds a is the batch
    // number and b stays 0.
    std::int64_t a = 0, b = 0;
  };
  const Case cases[] = {
      {"DELETE FROM recipients WHERE id BETWEEN 3 AND 70", K::DeleteRange, 3, 70},
      {"DELETE FROM recipients WHERE id IN (SELECT id FROM temp.undo_rows WHERE batch = 12)", K::DeleteBatch, 12},
      {"INSERT INTO recipients (\"id\",\"token\") SELECT \"id\",\"token\" FROM temp.undo_rows WHERE batch = 9",
       K::Restore, 9},
      {"DELETE FROM recipients WHERE id=5", std::nullopt},
      {"DELETE FROM recipients WHERE id BETWEEN 3 AND 7 OR 1", std::nullopt},
      {"DELETE FROM recipients WHERE id IN (SELECT id FROM temp.undo_rows WHERE batch = 1 OR 1)", std::nullopt},
      {"INSERT INTO recipients (id,token,email) VALUES (1,'t','a@b.fr')", std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = read_bulk_entry(c.sql);
    // Stops the test on a mismatch, so that c.kind surely holds a value wherever e does.
    ASSERT_EQ(e.has_value(), c.kind.has_value()) << c.sql;
    if (!e) continue;
    EXPECT_EQ(e->kind, *c.kind) << c.sql;
    EXPECT_EQ(e->a, c.a) << c.sql;
    EXPECT_EQ(e->b, c.b) << c.sql;
  }
}

}  // namespace
}  // namespace ruvarivedo::store
