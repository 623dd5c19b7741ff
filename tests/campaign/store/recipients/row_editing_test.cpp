/*
 * Exercises adding, editing, copying, deleting and anonymising recipient rows, and the undo
 * entries and view ids that must stay in step with them. Tests build an EditingDoc, call the store
 * functions, then read the tables back with SQL. Inserts of up to 1000 rows are logged for undo
 * row by row, larger ones as one id range, so many tests use sizes on both sides of that limit.
 * Several plant a temporary trigger, or a source that fails, to prove that a broken insert leaves
 * no rows, no log entries and no damage to indexes or triggers.
 */
#include "campaign/store/recipients/row_editing.hpp"

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"

namespace ruvarivedo::store {
namespace {

using records::RowIn;
using records::TargetAll;
using records::TargetIds;
using records::TargetView;
using testing::EditingDoc;

std::vector<RowIn> many(int n, const std::string& last = "") {
  std::vector<RowIn> rows;
  for (int i = 0; i < n; ++i) rows.push_back(RowIn{"r" + std::to_string(i) + "@x.fr", {{1, "N"}}, std::nullopt});
  if (!last.empty()) rows.back().email = last;
  return rows;
}

// Gives 1 while the temporary trigger undo_ins exists and 0 when it does not. Tests ask after
// large inserts, since whichever way those end the trigger must be in place.
std::int64_t insert_trigger_present(EditingDoc& d) {
  return d.count("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger' AND name = 'undo_ins'");
}

// The limit is inclusive: 1000 rows still give 1000 entries, and row 1001 switches to a single
// range. Both kinds must undo and redo as one step.
TEST(RowEditing, SmallInsertsLogPerRowLargeOnesLogRanges) {
  EditingDoc d;
  ASSERT_TRUE(begin_undo_step(d.doc, "l'ajout de destinataires"));
  ASSERT_TRUE(insert_recipients(d.doc, many(1000), std::nullopt));
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 1000);

  ASSERT_TRUE(begin_undo_step(d.doc, "l'ajout de destinataires"));
  auto ids = insert_recipients(d.doc, many(1001), std::string("colle"));
  ASSERT_TRUE(ids) << ids.error().message;
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_EQ(ids->size(), 1001u);
  // 1000 entries from the first step plus one for the whole second step, not 2001.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 1001);
  // The first step took ids 1 to 1000, so the 1001 new rows run from 1001 to 2001. BETWEEN
  // includes both ends.
  EXPECT_EQ(d.text("SELECT sql FROM temp.undolog ORDER BY seq DESC LIMIT 1"),
            "DELETE FROM recipients WHERE id BETWEEN 1001 AND 2001");
  EXPECT_EQ(insert_trigger_present(d), 1);
  EXPECT_EQ(d.doc.view_ids.size(), 2001u);
  ASSERT_EQ(d.doc.undo_stack.size(), 2u);

  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
  // Undo takes back the second step only; the first step's rows remain, in the table and in the
  // view.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 1000);
  EXPECT_EQ(d.doc.view_ids.size(), 1000u);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
  // Redo brings back the rows' content, their source included, not just their number.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients WHERE source = 'colle'"), 1001);
  EXPECT_EQ(undo_redo_labels(d.doc).undo, "l'ajout de destinataires");
}

TEST(RowEditing, FailedLargeInsertLeavesNeitherRowsNorUndoEntries) {
  EditingDoc d;
  // RAISE(ABORT) undoes only the statement that hit it; rows from earlier statements stay unless
  // the insert itself rolls them back. With the refused address on the last of 1500 rows, that
  // rollback is what gets tested.
  d.exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON main.recipients WHEN new.email = 'boom' BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;");
  auto r = insert_recipients(d.doc, many(1500, "boom"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Erreur du fichier de campagne : refused");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 0);
  // Checked after the failure too: later small inserts are logged row by row and need the trigger.
  EXPECT_EQ(insert_trigger_present(d), 1);
  EXPECT_TRUE(d.doc.view_ids.empty());
}

// Joins each index's name and definition into one text, sorted by name so two readings can be
// compared. Indexes SQLite makes by itself for constraints have no sql and are left out.
std::string recipient_indexes(EditingDoc& d) {
  return d.text("SELECT group_concat(name || ':' || sql, '|') FROM (SELECT name, sql FROM sqlite_schema WHERE type = "
                "'index' AND tbl_name = 'recipients' AND sql IS NOT NULL ORDER BY name)");
}

// Adding 1500 rows to a table of 10 must give back the same index definitions, both when the
// insert is refused and when it succeeds.
TEST(RowEditing, InsertLargerThanTheTableKeepsItsIndexesWhetherItLandsOrNot) {
  EditingDoc d;
  ASSERT_TRUE(insert_recipients(d.doc, many(10), std::nullopt));
  const std::string indexes = recipient_indexes(d);
  // Makes sure the text really holds an index; otherwise the comparisons below could match on
  // nothing.
  EXPECT_NE(indexes.find("recipients_email_key:CREATE INDEX"), std::string::npos) << indexes;

  d.exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON main.recipients WHEN new.email = 'boom' BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;");
  ASSERT_FALSE(insert_recipients(d.doc, many(1500, "boom"), std::nullopt));
  EXPECT_EQ(recipient_indexes(d), indexes);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 10);
  d.exec("DROP TRIGGER temp.boom");

  ASSERT_TRUE(insert_recipients(d.doc, many(1500), std::nullopt));
  EXPECT_EQ(recipient_indexes(d), indexes);
  // Among other things this reports table rows missing from an index, which comparing definitions
  // cannot show.
  EXPECT_EQ(d.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients INDEXED BY recipients_email_key WHERE email_key = 'r7@x.fr'"), 2);
}

TEST(RowEditing, LargeInsertWhoseUndoEntryFailsLeavesNoRow) {
  EditingDoc d;
  // Refuses only entries containing BETWEEN, so the rows themselves go in and the failure comes
  // from logging their range. That needs 1001 rows, since 1000 would be logged one by one.
  d.exec("CREATE TEMP TRIGGER no_range BEFORE INSERT ON temp.undolog WHEN new.sql LIKE '%BETWEEN%' BEGIN SELECT "
         "RAISE(ABORT, 'log full'); END;");
  ASSERT_TRUE(begin_undo_step(d.doc, "l'ajout de destinataires"));
  auto r = insert_recipients(d.doc, many(1001), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Erreur du fichier de campagne : log full");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0) << "the rows never land without their undo step";
  EXPECT_EQ(insert_trigger_present(d), 1);
  // Closing still succeeds after the failure, but an empty step must not reach the stack, or the
  // user could undo nothing.
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_TRUE(d.doc.undo_stack.empty()) << "no step for rows that are not there";
}

// Covers what is stored for each address and cell at insert, then how a single-cell edit changes
// it and which edits are refused.
TEST(RowEditing, AddressFieldsAndCells) {
  EditingDoc d;
  auto ids = insert_recipients(d.doc,
                               {RowIn{" Jean@Example.FR ", {{2, "a"}, {99, "ignored"}, {2, "b"}}, true},
                                RowIn{"sans-arobase", {}, false}, RowIn{"x@y@Z.fr", {{1, ""}}, std::nullopt}},
                               std::nullopt);
  ASSERT_TRUE(ids);
  // The address stays as typed while its key is trimmed and lowercased; the outer spaces make it
  // invalid, so syntax_ok is 0. Unknown column 99 is dropped, and of the two values for column 2
  // the later, "b", wins. Joining a NULL with || gives NULL, so c1 is tested with IS NULL.
  EXPECT_EQ(d.text("SELECT email || '|' || email_key || '|' || domain || '|' || syntax_ok || '|' || c2 || '|' || "
                   "tracking_consent || '|' || (c1 IS NULL) FROM recipients WHERE id = 1"),
            " Jean@Example.FR |jean@example.fr|example.fr|0|b|1|1");
  // Without an @ the domain is an empty string, not NULL, which would have made the whole text
  // NULL.
  EXPECT_EQ(d.text("SELECT domain || '|' || tracking_consent FROM recipients WHERE id = 2"), "|0");
  // The domain is what follows the last @, lowercased. An empty cell given at insert is stored as
  // an empty string here.
  EXPECT_EQ(d.text("SELECT domain || '|' || c1 || '|' || (tracking_consent IS NULL) FROM recipients WHERE id = 3"),
            "z.fr||1");
  EXPECT_EQ(d.count("SELECT COUNT(DISTINCT token) FROM recipients WHERE length(token) = 21"), 3);

  // Changing the address must also recompute the key, the domain and the syntax flag, which are
  // stored beside it.
  ASSERT_TRUE(update_email(d.doc, 2, records::FieldEmail{}, "Ok@Site.fr"));
  EXPECT_EQ(d.text("SELECT email_key || '|' || domain || '|' || syntax_ok FROM recipients WHERE id = 2"),
            "ok@site.fr|site.fr|1");
  ASSERT_TRUE(update_email(d.doc, 2, records::FieldColumn{1}, "Dupont"));
  // Emptying a cell by an edit stores NULL, unlike the empty cell given at insert above.
  ASSERT_TRUE(update_email(d.doc, 2, records::FieldColumn{1}, ""));
  EXPECT_EQ(d.text("SELECT c1 FROM recipients WHERE id = 2"), "<null>");
  auto gone = update_email(d.doc, 42, records::FieldEmail{}, "a@b.fr");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Ce destinataire n'existe plus.");
  auto nocol = update_email(d.doc, 2, records::FieldColumn{7}, "x");
  ASSERT_FALSE(nocol);
  EXPECT_EQ(nocol.error().message, "Colonne introuvable.");
  auto tokens = token_of_row(d.doc, {3, 1});
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->size(), 2u);
  // One missing id fails the whole call, even though row 1 exists.
  EXPECT_EQ(token_of_row(d.doc, {1, 42}).error().message, "Ce destinataire n'existe plus.");
}

// Many rows go in several to a statement: each row keeps its own address, cells and consent, the
// ids follow the input one past the largest there is, and a source that reuses its texts from one
// row to the next (the old campaigns' reader does) still gives every row its own.
TEST(RowEditing, RowsGoInSeveralToAStatementEachKeepingItsOwn) {
  // The sizes fall just below, on and just above 64, and 1500 goes past the limit where undo
  // switches to a range.
  for (const int n : {1, 63, 64, 65, 150, 1500}) {
    EditingDoc d;
    ASSERT_TRUE(insert_recipients(d.doc, many(5), std::nullopt));
    d.exec("DELETE FROM recipients WHERE id > 3");  // the next id is one past the largest left: 4
    std::vector<RowIn> rows;
    for (int i = 0; i < n; ++i) {
      // Consent cycles through unset, yes and no, while cells come and go on other periods, so
      // neighbours differ. Row 1 has both cells and consent yes; row 10 has neither cell.
      RowIn r{"p" + std::to_string(i) + "@x.fr", {}, i % 3 == 0 ? std::optional<bool>() : std::optional<bool>(i % 3 == 1)};
      if (i % 2) r.values.push_back({1, "n" + std::to_string(i)});
      if (i % 5) r.values.push_back({2, "q" + std::to_string(i)});
      rows.push_back(std::move(r));
    }
    auto ids = insert_recipients(d.doc, rows, std::string("colle"));
    ASSERT_TRUE(ids) << ids.error().message;
    std::string streamed_email, streamed_cell;
    std::vector<std::int64_t> streamed;
    {
      // Sends the same rows through the streaming insert into a second document, to be compared
      // with the first.
      EditingDoc e;
      const std::int64_t columns[] = {1, 2};
      const RowFeed feed = [&](const PutRow& put) -> Result<void> {
        for (const auto& r : rows) {
          // Each row overwrites the text of the one before. If put's side kept only the view until
          // a later statement, earlier rows would show a later row's address.
          streamed_email = r.email;  // one buffer for every row's address, one for its cells
          std::string_view cells[2];
          streamed_cell.clear();
          // All texts are joined before any view is taken, because appending can move the buffer
          // and leave earlier views dangling. Row 1 gives "n1q1", then views "n1" at 0 and "q1" at
          // 2.
          for (const auto& [id, text] : r.values) streamed_cell += text;
          std::size_t at = 0;
          for (const auto& [id, text] : r.values) {
            // Cells follow the order of columns {1, 2}, so column id 1 goes to slot 0. A slot left
            // untouched is a view without data and must be stored as NULL, shown as "-" below.
            cells[id - 1] = std::string_view(streamed_cell).substr(at, text.size());
            at += text.size();
          }
          if (!put(streamed_email, cells)) break;
        }
        return {};
      };
      auto got = insert_streamed_rows(e.doc, rows.size(), columns, std::string("colle"), feed);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->size(), rows.size());
      // The ifnull calls keep rows with a missing cell: a NULL line would be skipped by
      // group_concat and the difference lost. Consent is left out because put carries only the
      // address and cells.
      const std::string sql = "SELECT group_concat(line, ';') FROM (SELECT email || '|' || ifnull(c1, '-') || '|' || "
                              "ifnull(c2, '-') || '|' || source AS line FROM recipients ORDER BY id)";
      // The first document still holds three rows from before; id > 3 keeps them out of the
      // comparison.
      EXPECT_EQ(e.text(sql), d.text("SELECT group_concat(line, ';') FROM (SELECT email || '|' || ifnull(c1, '-') || '|' || "
                                    "ifnull(c2, '-') || '|' || source AS line FROM recipients WHERE id > 3 ORDER BY id)"))
          << n;
    }
    ASSERT_EQ(ids->size(), rows.size());
    for (int i = 0; i < n; ++i) {
      // Rows 1 to 3 were left, so input row 0 gets id 4 and the rest follow without gaps.
      ASSERT_EQ((*ids)[i], 4 + i) << n;
      EXPECT_EQ(d.text("SELECT email || '|' || ifnull(c1, '-') || '|' || ifnull(c2, '-') || '|' || "
                       "ifnull(tracking_consent, '-') FROM recipients WHERE id = " + std::to_string(4 + i)),
                rows[i].email + "|" + (i % 2 ? "n" + std::to_string(i) : "-") + "|" + (i % 5 ? "q" + std::to_string(i) : "-") +
                    "|" + (i % 3 == 0 ? "-" : i % 3 == 1 ? "1" : "0"))
          << n << " " << i;
    }
    // The new tokens differ from one another and from those of the three older rows.
    EXPECT_EQ(d.count("SELECT COUNT(DISTINCT token) FROM recipients"), n + 3);
  }
}

// A source that fails part way lands none of its rows: its failure is the insert's.
TEST(RowEditing, StreamedRowsOfASourceThatFailsNeverLand) {
  EditingDoc d;
  const std::int64_t columns[] = {1};
  const RowFeed feed = [&](const PutRow& put) -> Result<void> {
    for (int i = 0; i < 1200; ++i) {
      const std::string email = "p" + std::to_string(i) + "@x.fr";
      const std::string_view cells[] = {"N"};
      if (!put(email, cells)) return {};
    }
    // Reported only after 1200 rows were handed over, more than the 1000 that are logged singly.
    // The rows already taken must go, and this message must come out unchanged.
    return fail("Lecture de la table ADDRESSES impossible : page illisible");
  };
  auto r = insert_streamed_rows(d.doc, 1200, columns, std::nullopt, feed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Lecture de la table ADDRESSES impossible : page illisible");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM temp.undolog"), 0);
  EXPECT_EQ(insert_trigger_present(d), 1);
  EXPECT_TRUE(d.doc.view_ids.empty());
}

// Past a thousand ids the tokens are read in one walk: each still answers its own id, in the
// order asked, and a missing id still fails.
TEST(RowEditing, TokensOfManyRowsFollowTheirIds) {
  EditingDoc d;
  auto ids = insert_recipients(d.doc, many(1500), std::nullopt);
  ASSERT_TRUE(ids);
  // Asks in reverse and repeats the first id at the end, so an answer in table order, or one that
  // merges repeats, would fail. Position 700 asks for id 1500 - 700 = 800.
  std::vector<std::int64_t> asked(ids->rbegin(), ids->rend());
  asked.push_back(asked.front());
  auto tokens = token_of_row(d.doc, asked);
  ASSERT_TRUE(tokens) << tokens.error().message;
  ASSERT_EQ(tokens->size(), asked.size());
  for (std::size_t i : {std::size_t(0), std::size_t(700), asked.size() - 1})
    EXPECT_EQ((*tokens)[i], d.text("SELECT token FROM recipients WHERE id = " + std::to_string(asked[i])));
  asked[3] = 999999;
  EXPECT_EQ(token_of_row(d.doc, asked).error().message, "Ce destinataire n'existe plus.");
}

// The counts differ by function: cell and consent edits report rows actually changed, highlighting
// reports rows targeted.
TEST(RowEditing, BulkValuesConsentAndHighlight) {
  EditingDoc d;
  ASSERT_TRUE(insert_recipients(d.doc, many(3), std::nullopt));
  auto n = set_cell_value(d.doc, TargetAll{}, 1, std::string("N"));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0) << "rows already holding the value are left alone";
  // An empty value clears the cell to NULL, so rows 1 and 3 both change from "N".
  n = set_cell_value(d.doc, TargetIds{{1, 3}}, 1, std::string(""));
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients WHERE c1 IS NULL"), 2);
  EXPECT_EQ(set_cell_value(d.doc, TargetAll{}, 9, std::nullopt).error().message, "Colonne introuvable.");

  // The view holds the three inserted rows, none with a consent yet. Setting the same value again
  // finds nothing to change.
  EXPECT_EQ(*set_tracking_consent(d.doc, TargetView{}, true), 3);
  EXPECT_EQ(*set_tracking_consent(d.doc, TargetView{}, true), 0);
  EXPECT_EQ(*set_tracking_consent(d.doc, TargetIds{{2}}, std::nullopt), 1);

  // Zero is refused like the other out-of-range numbers: removing a highlight is done with no
  // value, not with 0.
  for (std::int64_t bad : {0, 11, -1})
    EXPECT_EQ(set_highlight(d.doc, TargetAll{}, bad).error().message, "Couleur de surlignage inconnue.");
  EXPECT_EQ(*set_highlight(d.doc, TargetAll{}, 4), 3);
  EXPECT_EQ(*set_highlight(d.doc, TargetAll{}, 4), 3) << "counts target rows, changed or not";
  EXPECT_EQ(*set_highlight(d.doc, TargetIds{{1}}, std::nullopt), 1);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients WHERE highlight = 4"), 2);
}

TEST(RowEditing, DeleteDuplicatePurgeAnonymize) {
  EditingDoc d;
  ASSERT_TRUE(insert_recipients(d.doc,
                                {RowIn{"a@x.fr", {{1, "A"}}, true}, RowIn{"b@x.fr", {}, {}}, RowIn{"A@x.fr", {}, {}},
                                 RowIn{"bad", {}, {}}},
                                std::nullopt));
  // The id is listed twice but the row is counted once.
  EXPECT_EQ(*delete_rows(d.doc, TargetIds{{2, 2}}), 1);
  EXPECT_EQ(d.doc.view_ids, (std::vector<std::int64_t>{1, 3, 4}));

  auto copies = duplicate_rows(d.doc, TargetIds{{1, 2}});
  ASSERT_TRUE(copies);
  EXPECT_EQ(*copies, (std::vector<std::int64_t>{5})) << "the deleted row gives no copy";
  // The copy takes over the cell and the consent but gets its own token, since results and events
  // are tied to a row by token.
  EXPECT_EQ(d.text("SELECT c1 || '|' || tracking_consent || '|' || (token <> (SELECT token FROM recipients WHERE id = "
                   "1)) FROM recipients WHERE id = 5"),
            "A|1|1");
  EXPECT_EQ(d.doc.view_ids.back(), 5);

  auto purged = purge_rows(d.doc, "duplicate");
  ASSERT_TRUE(purged);
  EXPECT_EQ(*purged, 2);
  EXPECT_EQ(d.doc.view_ids, (std::vector<std::int64_t>{1, 4}));
  // An unknown state name matches no row and is not an error.
  EXPECT_EQ(*purge_rows(d.doc, "nonsense"), 0);

  d.exec("INSERT INTO test_addresses (email) VALUES ('t@x.fr')");
  auto anon = anonymize_campaign(d.doc);
  ASSERT_TRUE(anon);
  EXPECT_EQ(*anon, 2);
  EXPECT_TRUE(d.doc.view_ids.empty());
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM test_addresses"), 0);
  // Running it again finds no rows left and must not add a second date.
  EXPECT_EQ(*anonymize_campaign(d.doc), 0);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM meta WHERE key = 'anonymized_at'"), 1);
}

// Anonymising removes the people but keeps what the statistics count: the sending, the token, the
// result and the event type remain.
TEST(RowEditing, AnonymisingKeepsTheStatisticsWithoutPersonalTraces) {
  EditingDoc d;
  ASSERT_TRUE(insert_recipients(d.doc, {RowIn{"a@x.fr", {{1, "Alice"}}, true}, RowIn{"b@x.fr", {}, {}}}, std::nullopt));
  const std::string token = d.text("SELECT token FROM recipients WHERE id = 1");
  d.exec("INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES "
         "(1, 'real', 'Mars', 'done', 'n', 2)");
  d.exec("INSERT INTO sending_recipients (sending_id, token, email, result) VALUES (1, '" + token +
         "', 'a@x.fr', 'ok')");
  d.exec("INSERT INTO events (sending_id, token, type, at, tool, os, country) VALUES (1, '" + token +
         "', 'open', 'n', 'Thunderbird', 'Linux', 'FR')");
  ASSERT_TRUE(set_setting(d.doc, "tracking", nlohmann::json{{"accountId", "acc"}}));
  ASSERT_TRUE(begin_undo_step(d.doc, "l'anonymisation"));
  auto n = anonymize_campaign(d.doc);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 0);
  // The address becomes an empty string rather than NULL; a NULL would have made this whole text
  // NULL.
  EXPECT_EQ(d.text("SELECT token || '|' || email || '|' || result FROM sending_recipients"), token + "||ok");
  EXPECT_EQ(d.text("SELECT type || '|' || (tool IS NULL) || (os IS NULL) || (country IS NULL) FROM events"), "open|111");
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM sendings"), 1);
  // The tracking setting survives here, whereas reset_tracking removes it.
  EXPECT_TRUE(*get_setting(d.doc, "tracking"));
  std::string at = d.text("SELECT value FROM meta WHERE key = 'anonymized_at'");
  // A UTC time with milliseconds, as in 2026-04-01T00:00:00.000Z: 10 for the date, 1 for T, 12 for
  // the time and 1 for Z make 24.
  EXPECT_EQ(at.size(), 24u) << at;
  EXPECT_EQ(at.back(), 'Z');
}

}  // namespace
}  // namespace ruvarivedo::store
