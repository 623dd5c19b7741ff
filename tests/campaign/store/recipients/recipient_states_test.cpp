/*
 * Checks how a recipient's state and its separate sent flag are derived from the address, the
 * block reason and the results of sendings. The States fixture gives each test its own
 * RecipientDoc; tests fill it with rows, sendings and results, then read the answer back through
 * the SQL fragments under test. The state is computed by two SQL definitions that are compared on
 * each read, while the sent flag also depends on manual marks and resets. Order matters in the
 * later tests: a reset hides sendings recorded before it, and a sending recorded afterwards counts
 * again.
 */
#include "campaign/store/recipients/recipient_states.hpp"

#include <gtest/gtest.h>

#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;

// Helpers read through raw SQL rather than the store's functions, so a check does not lean on the
// code it checks. The fragments name their columns through the alias r, so a query that uses one
// must select from recipients r.
struct States : ::testing::Test {
  RecipientDoc d;
  // The state by both definitions, which must agree.
  std::string state(std::int64_t id) {
    auto by_case = d.text(fmt::format("SELECT {} FROM recipients r WHERE r.id = {}", ROW_STATE_CASE, id));
    auto by_query = d.text(fmt::format("SELECT state FROM ({}) WHERE id = {}", STATE_QUERY, id));
    // A non-fatal check is needed here: googletest's ASSERT macros only compile in functions
    // returning void.
    EXPECT_EQ(by_case, by_query) << "row " << id;
    return by_case;
  }
  // Writes the column directly and leaves block_seen_at alone. The reason is pasted between
  // quotes, so it must hold no apostrophe.
  void block(std::int64_t id, const std::string& reason) {
    d.exec(fmt::format("UPDATE recipients SET block_reason = '{}' WHERE id = {}", reason, id));
  }
  // False both for a row that does not meet the condition and for an id with no row.
  bool is_sent(std::int64_t id) {
    return d.count(fmt::format("SELECT COUNT(*) FROM recipients r WHERE r.id = {} AND {}", id, SENT_CONDITION)) == 1;
  }
  // Gives the text "<null>" when the row has no sent date.
  std::string sent_at(std::int64_t id) {
    return d.text(fmt::format("SELECT {} FROM recipients r WHERE r.id = {}", SENT_AT_EXPRESSION, id));
  }
};

// An invalid address outranks a block reason, and a block reason outranks being a duplicate. A
// blocked or filtered row still takes its address, so a later row with the same key is a duplicate
// of it.
TEST_F(States, PrecedenceAndDuplicates) {
  auto invalid_blocked = d.add("not-an-address");
  block(invalid_blocked, "bounced");
  auto first = d.add("ann@example.com");
  block(first, "unsubscribed");
  auto dup_of_blocked = d.add("ANN@example.com ");  // same key, but a surrounding space: invalid
  auto dup = d.add("Ann@Example.com");
  auto dup_blocked = d.add("ann@example.com");
  block(dup_blocked, "redlist");
  auto bad1 = d.add("x y@example.com");
  auto after_bad = d.add("x y@example.com");  // an invalid row never makes a later one a duplicate
  auto filtered_first = d.add("bob@example.com");
  auto dup_of_filtered = d.add("bob@example.com");
  auto real = d.sending("real", "done");
  d.result(real, filtered_first, "filtered");

  struct Case {
    std::int64_t id;
    std::string_view state;
  };
  const Case cases[] = {
      {invalid_blocked, "invalid"}, {first, "unsubscribed"},   {dup_of_blocked, "invalid"}, {dup, "duplicate"},
      {dup_blocked, "redlist"},     {bad1, "invalid"},         {after_bad, "invalid"},      {filtered_first, "filtered"},
      {dup_of_filtered, "duplicate"},
  };
  for (const auto& c : cases) EXPECT_EQ(state(c.id), c.state) << c.id;

  auto counts = count_recipients_by_state(d.doc.conn).value();
  // Nine rows: four invalid, two duplicates, and one each unsubscribed, redlist and filtered, so 4
  // + 2 + 1 + 1 + 1 = 9. The zeros are the states no row is in.
  EXPECT_EQ(counts, (StateCounts{9, 0, 4, 2, 1, 0, 1, 1}));
}

// A filtered result sets the state only when its sending is real and neither in error nor
// cancelled. Even then an ok result from another sending lifts it, unless that sending was a test
// or was cancelled.
TEST_F(States, FilteredNeedsALiveRealSendingWithoutDelivery) {
  struct Case {
    std::string filtered_kind, filtered_status;
    std::optional<std::pair<std::string, std::string>> delivered;  // kind, status of an ok result
    std::string_view state;
  };
  const Case cases[] = {
      {"real", "done", std::nullopt, "filtered"},
      {"real", "error", std::nullopt, "ok"},
      {"real", "cancelled", std::nullopt, "ok"},
      {"test", "done", std::nullopt, "ok"},
      {"real", "done", std::pair{"legacy", "done"}, "ok"},
      {"real", "done", std::pair{"real", "error"}, "ok"},  // an errored sending still delivered this row
      {"real", "done", std::pair{"real", "cancelled"}, "filtered"},
      {"real", "done", std::pair{"test", "done"}, "filtered"},
  };
  for (const auto& c : cases) {
    // The row count plus one gives row1, row2 and so on. A repeated address would turn the later
    // cases into duplicates and hide what they check.
    auto id = d.add(fmt::format("row{}@example.com", d.count("SELECT COUNT(*) + 1 FROM recipients")));
    d.result(d.sending(c.filtered_kind, c.filtered_status), id, "filtered");
    if (c.delivered) d.result(d.sending(c.delivered->first, c.delivered->second), id, "ok");
    EXPECT_EQ(state(id), c.state) << c.filtered_kind << "/" << c.filtered_status;
  }
}

TEST_F(States, EmptyListAndLabels) {
  // An empty table counts as zeros, not as an error.
  EXPECT_EQ(count_recipients_by_state(d.doc.conn).value(), StateCounts{});
  EXPECT_EQ(state_label("bounced"), "NPAI");
  EXPECT_EQ(state_label("filtered"), "Filtrée à l'envoi");
  // Looked up by state key; an unknown key gives an empty label rather than a failure.
  EXPECT_EQ(state_label("Valide"), "");
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(state_label("duplicate"), "Duplicate");
  // The language outlives this test, so French is put back for tests that compare French messages.
  // The check above is non-fatal, so this line is reached even if it fails.
  i18n::set_ui_language(i18n::Language::French);
}

TEST_F(States, SentConditionAcrossResets) {
  auto a = d.add("a@example.com");
  auto b = d.add("b@example.com");
  auto t = d.sending("test", "done", "2026-01-05T00:00:00Z");
  d.result(t, a, "ok");
  EXPECT_FALSE(is_sent(a));  // test sendings never count
  auto s1 = d.sending("real", "done", "2026-02-01T10:00:00Z", "2026-02-02T08:00:00Z");
  d.result(s1, a, "ok");
  EXPECT_TRUE(is_sent(a));
  EXPECT_EQ(sent_at(a), "2026-02-02T08:00:00Z");  // a scheduled sending is dated by its schedule

  // Already sent: marking again changes nothing and keeps the date.
  EXPECT_EQ(set_sent_state(d.doc, records::TargetIds{{a}}, true).value(), 0);
  EXPECT_EQ(d.text(fmt::format("SELECT sent_marked_at FROM recipients WHERE id = {}", a)), "<null>");

  // Reset: the sending's result stays but stops counting.
  EXPECT_EQ(set_sent_state(d.doc, records::TargetIds{{a, b}}, false).value(), 1);
  // The reset reported one change for two ids: b was not sent, so there was nothing to reset on
  // it.
  EXPECT_FALSE(is_sent(a));
  EXPECT_EQ(sent_at(a), "<null>");
  // Both of a's results are still stored, the one from the test sending and the one from s1.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM sending_recipients WHERE result = 'ok'"), 2);

  // A newer counted sending makes it sent again, dated by that sending.
  auto s2 = d.sending("legacy", "done", "2026-03-01T10:00:00Z");
  d.result(s2, a, "ok");
  EXPECT_TRUE(is_sent(a));
  EXPECT_EQ(sent_at(a), "2026-03-01T10:00:00Z");

  // A mark later than the sending wins; the set of sent rows follows.
  EXPECT_EQ(set_sent_state(d.doc, records::TargetIds{{b}}, true).value(), 1);
  EXPECT_TRUE(is_sent(b));
  // Both ways of being sent are in the set: a through a sending's result, b through its mark
  // alone.
  EXPECT_EQ(sent_row_ids(d.doc.conn).value(), (std::set<std::int64_t>{a, b}));
  EXPECT_EQ(count_sent_rows(d.doc.conn).value(), 2);
  // Written directly because set_sent_state leaves the mark of an already sent row untouched, as
  // seen above.
  d.exec(fmt::format("UPDATE recipients SET sent_marked_at = '2026-04-01T00:00:00.000Z' WHERE id = {}", a));
  EXPECT_EQ(sent_at(a), "2026-04-01T00:00:00.000Z");
}

// Prepares one row of each kind (a sent by a result, b reset after one, c marked by hand), then
// checks that forgetting the tracking clears all three along with the sendings and the setting.
TEST_F(States, SentConditionAfterATrackingReset) {
  auto a = d.add("a@example.com");
  auto b = d.add("b@example.com");
  auto c = d.add("c@example.com");
  auto s1 = d.sending("real", "done", "2026-02-01T10:00:00Z");
  d.result(s1, a, "ok");
  d.result(s1, b, "ok");
  ASSERT_EQ(set_sent_state(d.doc, records::TargetIds{{b}}, false).value(), 1);  // b: reset after s1
  ASSERT_EQ(set_sent_state(d.doc, records::TargetIds{{c}}, true).value(), 1);   // c: marked
  ASSERT_TRUE(set_setting(d.doc, "tracking", nlohmann::json{{"accountId", "t1"}}));
  const std::string uuid = d.text("SELECT value FROM meta WHERE key = 'file_uuid'");

  EXPECT_TRUE(reset_tracking(d.doc).value());
  for (auto id : {a, b, c}) EXPECT_FALSE(is_sent(id)) << id;
  // The reset on b must go with the history: ids start again at 1, so a reset kept from the old
  // numbering could hide the new sending.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients WHERE sent_reset IS NOT NULL OR sent_marked_at IS NOT NULL"), 0);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM sendings") + d.count("SELECT COUNT(*) FROM sending_recipients"), 0);
  // A setting that is gone reads as success with no value, not as an error.
  EXPECT_EQ(get_setting(d.doc, "tracking").value(), std::nullopt);
  EXPECT_NE(d.text("SELECT value FROM meta WHERE key = 'file_uuid'"), uuid);

  // The history starts again from sending 1: it counts for every row, b included.
  auto s2 = d.sending("real", "done", "2026-05-01T10:00:00Z");
  EXPECT_EQ(s2, 1);
  d.result(s2, b, "ok");
  EXPECT_TRUE(is_sent(b));
  EXPECT_EQ(sent_at(b), "2026-05-01T10:00:00Z");
  // Answers true because s2 was recorded since the first reset; the next call finds nothing.
  EXPECT_TRUE(reset_tracking(d.doc).value());
  EXPECT_FALSE(reset_tracking(d.doc).value());  // nothing left to forget
}

// Returns 1 for three tokens: a gets a mark, b is already sent through its result and keeps no
// mark, and the unknown token is passed over without failing the call.
TEST_F(States, MarkSentByToken) {
  auto a = d.add("a@example.com");
  auto b = d.add("b@example.com");
  d.result(d.sending("real", "done"), b, "ok");
  EXPECT_EQ(mark_sent_by_token(d.doc, {d.token(a), d.token(b), "dunknown"}).value(), 1);
  EXPECT_NE(d.text(fmt::format("SELECT sent_marked_at FROM recipients WHERE id = {}", a)), "<null>");
  EXPECT_EQ(d.text(fmt::format("SELECT sent_marked_at FROM recipients WHERE id = {}", b)), "<null>");
}

TEST_F(States, BlockRefreshKeepsACleanCampaignClean) {
  auto a = d.add("a@example.com");
  auto b = d.add("b@blocked.org");
  auto c = d.add("c@example.com");
  block(c, "bounced");
  // Comes after the setup writes, so the dirty check below speaks for the refresh alone.
  mark_clean(d.doc);
  auto verdict = [](std::string_view key) -> std::optional<std::string> {
    if (key.ends_with("@blocked.org")) return "unsubscribed";
    return std::nullopt;
  };
  // Two rows change: b gains a reason, and c loses "bounced" because the verdict has nothing
  // against it.
  EXPECT_EQ(refresh_block_reasons(d.doc, verdict).value(), 2);
  EXPECT_FALSE(is_dirty(d.doc));
  EXPECT_EQ(state(a), "ok");
  EXPECT_EQ(state(b), "unsubscribed");
  EXPECT_EQ(state(c), "ok");
  EXPECT_NE(d.text(fmt::format("SELECT block_seen_at FROM recipients WHERE id = {}", b)), "<null>");
  EXPECT_EQ(d.text(fmt::format("SELECT block_seen_at FROM recipients WHERE id = {}", c)), "<null>");

  // SQLite's running count of rows written on this connection. If it stays equal, the second
  // refresh did not even rewrite a row with the same value.
  auto changes = d.doc.conn.total_changes();
  EXPECT_EQ(refresh_block_reasons(d.doc, verdict).value(), 0);
  EXPECT_EQ(d.doc.conn.total_changes(), changes);
}

TEST_F(States, HighlightAndBlockBatchIsAllOrNothing) {
  auto a = d.add("a@example.com");
  auto b = d.add("b@example.com");
  ASSERT_TRUE(set_highlight_and_block(d.doc, {{a, 3, "bounced"}, {b, std::nullopt, std::nullopt}}));
  EXPECT_EQ(state(a), "bounced");
  // The entry for a is valid and comes first, and only b's 42 is refused. Applied one by one, a
  // would end up at 5; it must still read 3 below.
  auto bad = set_highlight_and_block(d.doc, {{a, 5, std::nullopt}, {b, 42, std::nullopt}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Erreur du fichier de campagne : ")) << bad.error().message;
  EXPECT_EQ(d.text(fmt::format("SELECT highlight FROM recipients WHERE id = {}", a)), "3");
}

}  // namespace
}  // namespace ruvarivedo::store
