/*
 * Checks undo and redo of changes to the recipients table. Triggers on the table write entries
 * holding SQL to temp.undolog; closing a step puts its label on the undo stack, and undo_steps
 * replays the step's entries and moves it to the other stack. The tests compare the table, both
 * stacks, the log and the clean point after each move, also when a replay fails. Most changes go
 * through edit, which opens a step, runs the SQL and closes the step; a change run outside a step
 * costs the document its history.
 */
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::EditingDoc;

// A failed ASSERT leaves only this helper, not the test that called it, so the test goes on to its
// own checks.
void edit(EditingDoc& d, const std::string& label, const std::string& sql) {
  ASSERT_TRUE(begin_undo_step(d.doc, label));
  d.exec(sql);
  ASSERT_TRUE(close_undo_step(d.doc));
}

const char* insert_row(int n) {
  static std::string sql;
  sql = "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1) VALUES ('t" +
        std::to_string(n) + "', 'a" + std::to_string(n) + "@x.fr', 'a" + std::to_string(n) +
        "@x.fr', 'x.fr', 1, 'now', 'now', 'N" + std::to_string(n) + "')";
  return sql.c_str();
}

TEST(UndoLog, InsertUndoRedoRestoresTheSameRowAndLabels) {
  EditingDoc d;
  edit(d, "l'ajout d'un destinataire", insert_row(1));
  d.exec("UPDATE recipients SET c2 = 'it''s', highlight = 3 WHERE id = 1");  // outside a step: forgets history
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_TRUE(d.doc.undo_stack.empty());

  edit(d, "la suppression", "DELETE FROM recipients WHERE id = 1");
  EXPECT_EQ(undo_redo_labels(d.doc).undo, "la suppression");
  EXPECT_FALSE(undo_redo_labels(d.doc).redo);

  auto label = undo_steps(d.doc, UndoDirection::Undo);
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, "la suppression");
  // The row comes back as it was when deleted, with the later c2 and highlight, not as it was
  // first inserted, and under its old id.
  EXPECT_EQ(d.text("SELECT token || '|' || c1 || '|' || c2 || '|' || highlight FROM recipients WHERE id = 1"),
            "t1|N1|it's|3");
  EXPECT_FALSE(undo_redo_labels(d.doc).undo);
  EXPECT_EQ(undo_redo_labels(d.doc).redo, "la suppression");

  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0);
  EXPECT_EQ(undo_redo_labels(d.doc).undo, "la suppression");

  // Nothing left to redo: none, and nothing changes.
  auto none = undo_steps(d.doc, UndoDirection::Redo);
  // Two layers: the call succeeded, and the optional label inside it is empty because no step was
  // there to replay.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Neither a change to the block columns alone nor an update that leaves every value equal gives a
// step, so three edits leave one on the stack.
TEST(UndoLog, UpdateThatOnlyTouchesBlockColumnsOpensNoStep) {
  EditingDoc d;
  edit(d, "l'ajout", insert_row(1));
  edit(d, "le blocage", "UPDATE recipients SET block_reason = 'bounced', block_seen_at = 'now'");
  edit(d, "rien", "UPDATE recipients SET c1 = c1");
  ASSERT_EQ(d.doc.undo_stack.size(), 1u);
  EXPECT_EQ(d.doc.undo_stack.back().label, "l'ajout");
}

TEST(UndoLog, HundredAndFirstStepDropsTheOldestWithItsLogRows) {
  EditingDoc d;
  edit(d, "l'ajout", insert_row(1));
  for (int i = 0; i < 100; ++i) edit(d, "step " + std::to_string(i), "UPDATE recipients SET c1 = 'v" + std::to_string(i) + "'");
  // One insert and 100 updates make 101 steps for 100 places, so the insert's step falls off and
  // "step 0" becomes the oldest.
  ASSERT_EQ(d.doc.undo_stack.size(), max_undo_steps);
  EXPECT_EQ(d.doc.undo_stack.front().label, "step 0");
  // The insert's log entry went with its step: 100 update entries remain.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 100);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  // All 100 undos are used up and the row is still there: its insertion can no longer be undone.
  // c1 is back to the N1 it was inserted with.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 1);
  EXPECT_EQ(d.text("SELECT c1 FROM recipients"), "N1");
}

TEST(UndoLog, CleanPointFollowsUndoAndIsLostWithItsBranch) {
  EditingDoc d;
  for (int i = 1; i <= 3; ++i) edit(d, "add", insert_row(i));
  mark_clean(d.doc);  // saved at depth 3
  edit(d, "edit", "UPDATE recipients SET c1 = 'x'");
  EXPECT_TRUE(is_dirty(d.doc));
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_FALSE(is_dirty(d.doc)) << "undo back to the saved depth is clean";
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  // The depth is now 1 and the save was made at 3, so rows 2 and 3 are missing compared with the
  // saved state.
  EXPECT_TRUE(is_dirty(d.doc));
  edit(d, "branch", "UPDATE recipients SET c2 = 'y'");  // drops the redo side holding the clean point
  EXPECT_TRUE(d.doc.redo_stack.empty());
  // The branch starts at depth 1 and its step makes 2. Were the clean depth still 3, one more edit
  // would reach it with other contents and pass for saved.
  EXPECT_FALSE(d.doc.clean_depth);
  while (!d.doc.undo_stack.empty()) {
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
    EXPECT_TRUE(is_dirty(d.doc));
  }
}

TEST(UndoLog, FailingUndoRollsBackAndKeepsItsStep) {
  EditingDoc d;
  edit(d, "add", insert_row(1));
  // One step holding two inserts, so its undo has two statements to replay, the newest first: row
  // 3 goes, then the statement for row 2 fails.
  ASSERT_TRUE(begin_undo_step(d.doc, "two rows"));
  d.exec(insert_row(2));
  d.exec(insert_row(3));
  ASSERT_TRUE(close_undo_step(d.doc));
  // The older statement of the step, replayed last, cannot run.
  d.exec("UPDATE temp.undolog SET sql = 'DELETE FROM nowhere' WHERE seq = (SELECT MIN(seq) FROM temp.undolog WHERE seq > 1)");
  auto r = undo_steps(d.doc, UndoDirection::Undo);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Erreur du fichier de campagne : ")) << r.error().message;
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 3) << "the newer statement was rolled back";
  ASSERT_EQ(d.doc.undo_stack.size(), 2u);
  EXPECT_EQ(d.doc.undo_stack.back().label, "two rows");
  EXPECT_TRUE(d.doc.redo_stack.empty());
  // One entry for "add" and two for "two rows": the failed replay used up none of them and left
  // none of its own behind.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 3);
}

TEST(UndoLog, FailingRedoRollsBackAndKeepsItsStep) {
  EditingDoc d;
  edit(d, "add", insert_row(1));
  edit(d, "la suppression", "DELETE FROM recipients");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  // The undo left the entry for the redo at the end of the log, which is why the statements below
  // pick it by the highest seq.
  ASSERT_EQ(d.doc.redo_stack.size(), 1u);
  // The redo's one statement now fails.
  d.exec("UPDATE temp.undolog SET sql = 'DELETE FROM nowhere' WHERE seq = (SELECT MAX(seq) FROM temp.undolog)");
  auto r = undo_steps(d.doc, UndoDirection::Redo);
  ASSERT_FALSE(r);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 1);
  ASSERT_EQ(d.doc.redo_stack.size(), 1u);
  EXPECT_EQ(d.doc.redo_stack.back().label, "la suppression");
  EXPECT_EQ(undo_redo_labels(d.doc).redo, "la suppression");
  // Only "add" is here: a redo that fails must not move its step over to the undo stack.
  ASSERT_EQ(d.doc.undo_stack.size(), 1u);
  // Once the log is sound again the same step replays.
  d.exec("UPDATE temp.undolog SET sql = 'DELETE FROM recipients WHERE id=1' WHERE seq = (SELECT MAX(seq) FROM temp.undolog)");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0);
}

TEST(UndoLog, RebuildEmptiesTheHistory) {
  EditingDoc d;
  edit(d, "add", insert_row(1));
  // An undo followed by a new edit, so the stacks have already been in use when the rebuild
  // empties them.
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  edit(d, "add", insert_row(2));
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));
  EXPECT_TRUE(d.doc.undo_stack.empty());
  EXPECT_TRUE(d.doc.redo_stack.empty());
  EXPECT_FALSE(d.doc.clean_depth);
  auto none = undo_steps(d.doc, UndoDirection::Undo);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The triggers cover a column added since.
  d.exec("ALTER TABLE recipients ADD COLUMN c9 TEXT");
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));
  // Triggers made before c9 existed would not record it. After the rebuild the undo puts back the
  // NULL that the new column held, which the fixture shows as <null>.
  edit(d, "set", "UPDATE recipients SET c9 = 'z'");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(d.text("SELECT c9 FROM recipients"), "<null>");
}

TEST(UndoLog, LargeDeletionComesBackRowForRow) {
  EditingDoc d;
  // Every fifth c1 is NULL and the others hold "it's ) VALUES (", which looks like the seam of an
  // INSERT: a replay that searched the SQL text for that seam would cut in the wrong place.
  d.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1234) INSERT INTO recipients "
         "(token, email, email_key, domain, syntax_ok, highlight, created_at, updated_at, c1, c2) SELECT 't' || i, "
         "'a' || i || '@x.fr', 'a' || i || '@x.fr', 'x.fr', i % 2, CASE WHEN i % 3 = 0 THEN NULL ELSE i % 10 + 1 END, "
         "'n', 'n', CASE WHEN i % 5 = 0 THEN NULL ELSE 'it''s ) VALUES (' || i END, 'é' || i FROM k");
  d.exec("DELETE FROM recipients WHERE id % 7 = 0");  // gaps in the ids
  // The rows were made and thinned out with no step open. Closing here settles those changes
  // before the deletion under test gets its own step.
  ASSERT_TRUE(close_undo_step(d.doc));
  // COALESCE is needed because NULL joined with || makes the whole row NULL, and group_concat
  // skips NULLs: the row would drop out of the comparison unseen.
  const std::string all =
      "SELECT group_concat(id || token || email || syntax_ok || COALESCE(highlight, '-') || COALESCE(c1, '-') || "
      "typeof(c2), '|') FROM (SELECT * FROM recipients ORDER BY id)";
  const std::string before = d.text(all);
  edit(d, "la suppression", "DELETE FROM recipients");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(d.text(all), before);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  EXPECT_EQ(d.text(all), before);
}

TEST(UndoLog, TextHoldingANulCharacterComesBackWhole) {
  // A NUL inside a text (a misread file, a JSON "\u0000") must not cut the value short on the way back.
  EditingDoc d;
  // char(0) builds the NUL inside SQLite, since a real one in the SQL text could end the statement
  // early. c2 is a lone NUL, which must not come back as an empty text.
  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) VALUES "
         "('t1', 'a' || char(0) || 'b@x.fr', 'a@x.fr', 'x.fr', 0, 'n', 'n', 'x' || char(0) || 'y''s', char(0))");
  ASSERT_TRUE(close_undo_step(d.doc));
  // hex shows the bytes past the NUL: c1 gives 7800792773. A blob with the same bytes gives the
  // same hex, so typeof checks that the value is still text.
  const std::string all = "SELECT hex(email) || '|' || hex(c1) || '|' || typeof(c1) || '|' || hex(c2) || '|' || "
                          "typeof(c2) FROM recipients WHERE id = 1";
  const std::string before = d.text(all);
  struct Case {
    const char* label;
    const char* sql;
  };
  // A deletion is undone by putting the row back, a modification by setting the old values, so
  // both ways of writing a value are tried. Each case ends on an undo, which leaves the row as the
  // next one expects it.
  for (const Case& c : {Case{"la suppression", "DELETE FROM recipients"},
                        Case{"la modification", "UPDATE recipients SET email = 'z@x.fr', c1 = 'plain', c2 = NULL"}}) {
    SCOPED_TRACE(c.label);
    edit(d, c.label, c.sql);
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
    EXPECT_EQ(d.text(all), before);
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
    EXPECT_EQ(d.text(all), before);
  }
}

TEST(UndoLog, CellsThatLookLikeSqlComeBackAsTheyWere) {
  EditingDoc d;
  // The cells are texts that read like SQL literals: a number, NULL, a blob, an exponent, a CAST.
  // The third row's c1 is empty, which must not turn into NULL.
  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, highlight, tracking_consent, created_at, "
         "updated_at, c1, c2) VALUES ('t1', 'a@x.fr', 'a@x.fr', 'x.fr', 1, 3, 0, 'n', 'n', '-5', 'NULL'), ('t2', "
         "'b@x.fr', 'b@x.fr', 'x.fr', 0, NULL, NULL, 'n', 'n', 'X''00''', '1e5'), ('t3', 'c@x.fr', 'c@x.fr', 'x.fr', "
         "1, 10, 1, 'n', 'n', '', 'CAST(X''41'' AS TEXT)')");
  ASSERT_TRUE(close_undo_step(d.doc));
  // quote keeps look-alikes apart: the text NULL shows as 'NULL' in quotes and a real NULL without
  // them, so a changed type shows as a difference.
  const std::string all =
      "SELECT group_concat(id || quote(highlight) || quote(tracking_consent) || quote(c1) || quote(c2), '|') FROM "
      "(SELECT * FROM recipients ORDER BY id)";
  const std::string before = d.text(all);
  for (const char* sql : {"DELETE FROM recipients", "UPDATE recipients SET c1 = 'z', c2 = NULL, highlight = 5"}) {
    SCOPED_TRACE(sql);
    edit(d, "l'étape", sql);
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
    EXPECT_EQ(d.text(all), before);
  }
}

// c9 was accepted as a column above; c1a starts like one but ends in a letter, so the rebuild
// fails and names it.
TEST(UndoLog, ForeignColumnStopsTheRebuild) {
  EditingDoc d;
  d.exec("ALTER TABLE recipients ADD COLUMN c1a TEXT");
  auto r = rebuild_undo_triggers(d.doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Colonne inattendue dans la liste : « c1a ».");
}

}  // namespace
}  // namespace ruvarivedo::store
