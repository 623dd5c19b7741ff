// The states computed in one scan, kept between changes, and the quick search's row test, each
// checked against the plain SQL definitions on the same rows.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;
using Ids = std::vector<std::int64_t>;

// Every kind of row the states tell apart: duplicates in several letter cases, of a blocked, of a
// filtered and of an invalid row, invalid and blocked rows, rows sent and filtered at sending.
struct Mixed : ::testing::Test {
  RecipientDoc d{{"Ville"}};
  std::int64_t ville = list_columns(d.doc.conn).value().at(0).id;

  // Only rows were noted: the kept states are updated, never computed again from the table
  // (`scans` full computations so far), and they are those of a scan; so is the view.
  void expect_states_kept(const std::string& after, std::uint64_t scans) {
    EXPECT_FALSE(d.doc.state_cache->full) << after;
    const RowStates* kept = doc_row_states(d.doc).value();
    ASSERT_NE(kept, nullptr) << after;
    auto scan = compute_row_states(d.doc.conn).value();
    ASSERT_TRUE(scan) << after;
    EXPECT_EQ(kept->ids, scan->ids) << after;
    EXPECT_EQ(kept->states, scan->states) << after;
    EXPECT_EQ(kept->counts, count_states_by_query(d.doc.conn).value()) << after;
    EXPECT_TRUE(d.doc.state_cache->touched.empty() && d.doc.state_cache->gone.empty()) << after;
    EXPECT_EQ(d.doc.state_cache->full_scans, scans) << after;
    EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, current_view(d.doc)).value()) << after;
  }

  void SetUp() override {
    auto ann = d.add("ann@example.com", {{ville, "Paris"}});
    d.add("ANN@example.com");
    d.add("Ann@Example.COM", {{ville, "Lyon"}});
    auto blocked = d.add("bob@example.com");
    d.exec(fmt::format("UPDATE recipients SET block_reason = 'bounced' WHERE id = {}", blocked));
    d.add("BOB@example.com");
    d.add("not an address");
    d.add("not an address");
    d.add("NOT AN ADDRESS");
    auto red = d.add("red@example.com");
    d.exec(fmt::format("UPDATE recipients SET block_reason = 'redlist' WHERE id = {}", red));
    auto unsub = d.add("Red@example.com");
    d.exec(fmt::format("UPDATE recipients SET block_reason = 'unsubscribed' WHERE id = {}", unsub));
    auto filtered = d.add("cat@example.com");
    auto filtered_dup = d.add("cat@EXAMPLE.com");
    auto delivered = d.add("dan@example.com");
    auto real = d.sending("real", "done");
    d.result(real, filtered, "filtered");
    d.result(real, filtered_dup, "filtered");
    d.result(real, delivered, "filtered");
    d.result(d.sending("legacy", "done"), delivered, "ok");
    d.result(real, ann, "ok");
    d.add("eve@example.com");
    d.exec("UPDATE recipients SET sent_marked_at = '2026-01-02T00:00:00Z' WHERE email = 'eve@example.com'");
    d.add("eve@example.com");
    // A syntax_ok this program never writes: the window keeps it in a partition of its own.
    auto odd = d.add("fay@example.com");
    d.exec(fmt::format("UPDATE recipients SET syntax_ok = 2 WHERE id = {}", odd));
    d.add("fay@example.com");
    d.exec(fmt::format("UPDATE recipients SET syntax_ok = 2 WHERE id = {}", d.add("FAY@example.com")));
  }

  std::vector<std::pair<std::int64_t, std::string>> by_query() {
    std::vector<std::pair<std::int64_t, std::string>> out;
    auto st = d.doc.conn.prepare(fmt::format("SELECT id, state FROM ({}) ORDER BY id", STATE_QUERY)).value();
    while (st.step().value()) out.emplace_back(st.int64(0), st.text(1));
    return out;
  }
  std::vector<std::pair<std::int64_t, std::string>> by_scan() {
    auto states = compute_row_states(d.doc.conn).value();
    EXPECT_TRUE(states.has_value());
    std::vector<std::pair<std::int64_t, std::string>> out;
    if (!states) return out;
    for (std::size_t i = 0; i < states->ids.size(); ++i)
      out.emplace_back(states->ids[i], std::string(state_name(states->states[i])));
    return out;
  }
  void expect_counts_fresh(const std::string& after) {
    EXPECT_EQ(doc_state_counts(d.doc).value(), count_states_by_query(d.doc.conn).value()) << after;
    EXPECT_EQ(by_scan(), by_query()) << after;
  }
  std::uint64_t generation() const { return d.doc.state_cache->generation; }
};

TEST_F(Mixed, ScanGivesTheStatesAndCountsOfTheQuery) {
  auto query = by_query();
  EXPECT_EQ(by_scan(), query);
  std::map<std::string, int> seen;
  for (const auto& [_, s] : query) ++seen[s];
  EXPECT_EQ(seen.size(), 7u) << "the fixture shows every state";
  EXPECT_EQ(count_recipients_by_state(d.doc.conn).value(), count_states_by_query(d.doc.conn).value());
  EXPECT_EQ(doc_state_counts(d.doc).value(), count_states_by_query(d.doc.conn).value());
}

TEST_F(Mixed, ThousandsOfRowsKeepTheFirstOfEachKeyWhereverItLies) {
  // The scan settles the rows' keys a thousand or so at a time: a key's first row and its
  // duplicates fall in the same batch, in batches next to each other and far apart.
  d.exec("BEGIN");
  for (int i = 0; i < 5000; ++i) {
    const int key = i % 7 == 0 ? i / 7 : i % 1500;
    d.add(fmt::format("{}{}@example.com", i % 2 ? "Key" : "key", key));
  }
  d.exec("COMMIT");
  expect_counts_fresh("thousands of rows");
}

TEST_F(Mixed, UnknownBlockReasonFallsBackOnTheQuery) {
  // A file whose CHECK was bypassed elsewhere: the reason's own text is its state.
  d.exec("PRAGMA ignore_check_constraints = ON; UPDATE recipients SET block_reason = 'spam' WHERE id = 2; PRAGMA "
         "ignore_check_constraints = OFF");
  EXPECT_FALSE(compute_row_states(d.doc.conn).value().has_value());
  auto counts = doc_state_counts(d.doc).value();
  EXPECT_EQ(counts, count_states_by_query(d.doc.conn).value());
  ViewSpec v;
  v.state = "spam";
  EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), Ids{2});
}

TEST_F(Mixed, ViewsByStateMatchTheQueryJoin) {
  auto query = by_query();
  for (const char* state : {"ok", "duplicate", "invalid", "unsubscribed", "bounced", "redlist", "filtered", "none"}) {
    Ids expected;
    for (const auto& [id, s] : query)
      if (s == state) expected.push_back(id);
    ViewSpec v;
    v.state = state;
    EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), expected) << state;
    EXPECT_EQ(set_view(d.doc, v).value(), expected.size()) << state;
    EXPECT_EQ(d.doc.view_ids, expected) << state;
  }
  // Sorted by folded label, stable by id, both ways; the same through the kept states.
  for (bool asc : {true, false}) {
    std::vector<std::pair<std::string, std::int64_t>> labelled;
    for (const auto& [id, s] : query) labelled.emplace_back(cor_fold(state_label(s)), id);
    std::stable_sort(labelled.begin(), labelled.end(),
                     [&](const auto& a, const auto& b) { return asc ? a.first < b.first : b.first < a.first; });
    Ids expected;
    for (const auto& [_, id] : labelled) expected.push_back(id);
    ViewSpec v;
    v.sortBy = "state";
    v.sortAsc = asc;
    EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), expected) << asc;
    ASSERT_TRUE(set_view(d.doc, v));
    EXPECT_EQ(d.doc.view_ids, expected) << asc;
    v.state = "duplicate";  // a filter and the sort together
    Ids dups;
    for (auto id : expected)
      for (const auto& [qid, s] : query)
        if (qid == id && s == "duplicate") dups.push_back(id);
    EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), dups) << asc;
  }
}

TEST_F(Mixed, SparseIdsStillGiveTheQueryStates) {
  d.exec("UPDATE recipients SET id = 4000000000 WHERE id = 3");
  ViewSpec v;
  v.state = "duplicate";
  Ids expected;
  for (const auto& [id, s] : by_query())
    if (s == "duplicate") expected.push_back(id);
  EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), expected);
  expect_counts_fresh("a far id");
}

TEST_F(Mixed, KeptCountsFollowEveryChangeThatMovesAState) {
  ASSERT_TRUE(doc_state_counts(d.doc));
  const std::string col = fmt::format("c{}", ville);
  const char* changes[] = {
      "UPDATE recipients SET email_key = 'ann@example.com', email = 'ann@example.com' WHERE id = 12",
      "UPDATE recipients SET syntax_ok = 0 WHERE id = 1",
      "UPDATE recipients SET block_reason = NULL WHERE id = 4",
      "UPDATE recipients SET token = 'fresh' WHERE id = 11",
      "DELETE FROM recipients WHERE id = 2",
      "UPDATE sendings SET status = 'cancelled' WHERE kind = 'legacy'",
      "UPDATE sending_recipients SET result = 'ok' WHERE result = 'filtered' AND token = (SELECT token FROM "
      "recipients WHERE id = 12)",
      "DELETE FROM sending_recipients WHERE result = 'filtered'",
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested) VALUES ('real', 'c', 'done', "
      "'x', 1)",
      "DELETE FROM sendings",
      "UPDATE recipients SET id = 100 WHERE id = 1",
  };
  for (const char* sql : changes) {
    d.exec(sql);
    expect_counts_fresh(sql);
  }
  d.add("ann@example.com");
  expect_counts_fresh("an insert");

  // A user column, a colour or a sent mark cannot move a state: nothing is counted again.
  const auto before = generation();
  d.exec(fmt::format("UPDATE recipients SET {} = 'Nantes', highlight = 3, sent_marked_at = 'x' WHERE id = 5", col));
  EXPECT_EQ(generation(), before);
  expect_counts_fresh("a user column");
}

TEST_F(Mixed, KeptCountsSurviveRollbackUndoAndAnotherConnection) {
  auto fresh = count_states_by_query(d.doc.conn).value();
  ASSERT_EQ(doc_state_counts(d.doc).value(), fresh);

  // Counted inside a transaction that is then rolled back: no trigger tells, so nothing is kept.
  d.exec("BEGIN; DELETE FROM recipients WHERE id <= 5;");
  EXPECT_EQ(doc_state_counts(d.doc).value(), count_states_by_query(d.doc.conn).value());
  d.exec("ROLLBACK");
  EXPECT_EQ(doc_state_counts(d.doc).value(), fresh);

  // An edit and its undo through the row editing.
  ASSERT_TRUE(begin_undo_step(d.doc, "la modification de la cellule"));
  ASSERT_TRUE(update_email(d.doc, 2, records::FieldEmail{}, "zoe@example.com"));
  ASSERT_TRUE(close_undo_step(d.doc));
  expect_counts_fresh("an edited address");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo).value());
  EXPECT_EQ(doc_state_counts(d.doc).value(), fresh);

  // Written by another connection on the same file.
  {
    auto other = sqlite::Connection::open_read_write(d.home.root / "work.ruvarivedo").value();
    ASSERT_TRUE(other.exec("UPDATE recipients SET block_reason = 'bounced' WHERE id = 1"));
  }
  expect_counts_fresh("another connection");
}

// Each kind of edit, its undo and its redo: the kept states are brought up to date from the rows
// they touched alone, and give what a scan from scratch gives.
TEST_F(Mixed, KeptStatesFollowEachEditRowByRow) {
  ASSERT_TRUE(refresh_view_ids(d.doc));
  ASSERT_TRUE(doc_state_counts(d.doc));
  const auto scans = d.doc.state_cache->full_scans;
  using records::TargetIds;
  const auto address = [&](std::int64_t id, const char* text) {
    return [this, id, text]() { return update_email(d.doc, id, records::FieldEmail{}, text); };
  };
  const auto done = [](auto r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  struct Edit {
    const char* name;
    std::function<Result<void>()> run;
  };
  const Edit edits[] = {
      {"the first row of a key gets another address", address(1, "zed@example.com")},
      {"an address joins a key after its first row", address(15, "ANN@example.com")},
      {"an invalid address made valid", address(6, "gus@example.com")},
      {"a valid address made invalid", address(3, "not an address")},
      {"an address made the same as a blocked one", address(17, "bob@example.com")},
      {"consent", [&] { return done(set_tracking_consent(d.doc, TargetIds{{1, 2}}, true)); }},
      {"rows deleted in the middle", [&] { return done(delete_rows(d.doc, TargetIds{{1, 4, 7}})); }},
      {"rows inserted",
       [&] {
         return done(insert_recipients(
             d.doc, {{"ann@example.com", {}, {}}, {"new@example.com", {}, {}}, {"not valid", {}, {}}}, std::nullopt));
       }},
      {"rows copied", [&] { return done(duplicate_rows(d.doc, TargetIds{{11, 13}})); }},
      {"duplicates purged", [&] { return done(purge_rows(d.doc, "duplicate")); }},
  };
  const auto expect_fresh = [&](const std::string& after) { expect_states_kept(after, scans); };
  for (const auto& edit : edits) {
    ASSERT_TRUE(begin_undo_step(d.doc, "la modification")) << edit.name;
    ASSERT_TRUE(edit.run()) << edit.name;
    ASSERT_TRUE(close_undo_step(d.doc)) << edit.name;
    if (std::string_view(edit.name) == "consent") {
      EXPECT_TRUE(d.doc.state_cache->touched.empty()) << "consent moves no state";
    } else {
      expect_fresh(edit.name);
    }
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo).value()) << edit.name;
    if (std::string_view(edit.name) != "consent") expect_fresh(std::string(edit.name) + ", undone");
    ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo).value()) << edit.name;
    if (std::string_view(edit.name) != "consent") expect_fresh(std::string(edit.name) + ", redone");
  }
}

// A deletion of more rows than go one by one: its rows are noted from their copy, not by the
// trigger, and followed without a pass over the list, through a key's first row leaving (its
// duplicates move up), undo, redo, and an outer transaction committed or rolled back.
TEST_F(Mixed, KeptStatesFollowABulkDeletion) {
  std::vector<records::RowIn> rows;
  for (int i = 0; i < 2400; ++i) rows.push_back({fmt::format("k{}@example.com", i), {}, {}});
  for (int i = 0; i < 2400; i += 3) rows.push_back({fmt::format("K{}@Example.com", i), {}, {}});
  rows.push_back({"not valid", {}, {}});
  auto added = insert_recipients(d.doc, rows, std::nullopt).value();
  ASSERT_TRUE(refresh_view_ids(d.doc));
  ASSERT_TRUE(doc_state_counts(d.doc));
  const auto scans = d.doc.state_cache->full_scans;
  const auto expect_fresh = [&](const std::string& after) { expect_states_kept(after, scans); };
  // Every other row of the first 2,400 (the first row of every sixth key, whose duplicate is
  // then the key's first), the invalid row, the first "ann" and an invalid row of the fixture.
  Ids doomed{1, 6, added.back()};
  for (std::size_t i = 0; i < 2400; i += 2) doomed.push_back(added[i]);
  ASSERT_GT(doomed.size(), bulk_delete_threshold);
  const auto before = doc_state_counts(d.doc).value();

  ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
  ASSERT_EQ(delete_rows(d.doc, records::TargetIds{doomed}).value(), static_cast<std::int64_t>(doomed.size()));
  ASSERT_TRUE(close_undo_step(d.doc));
  EXPECT_EQ(d.doc.state_cache->gone_committed, d.doc.state_cache->gone.size()) << "known committed";
  expect_fresh("a bulk deletion");
  // Its trigger is back for the deletions that go row by row.
  ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
  ASSERT_TRUE(delete_rows(d.doc, records::TargetIds{{added[1]}}));
  ASSERT_TRUE(close_undo_step(d.doc));
  expect_fresh("a row deleted after a bulk deletion");
  EXPECT_EQ(doc_state_counts(d.doc).value().total, before.total - static_cast<std::int64_t>(doomed.size()) - 1);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo).value());
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo).value());
  expect_fresh("a bulk deletion, undone");
  EXPECT_EQ(doc_state_counts(d.doc).value(), before);
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo).value());
  expect_fresh("a bulk deletion, redone");
  ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo).value());
  expect_fresh("a bulk deletion, undone again");

  // Inside an outer transaction the deletion is not known committed: its rows are looked up.
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    d.exec("BEGIN");
    ASSERT_TRUE(delete_rows(d.doc, records::TargetIds{doomed}));
    EXPECT_EQ(d.doc.state_cache->gone_committed, 0u) << end;
    d.exec(end);
    ASSERT_TRUE(refresh_view_ids(d.doc));  // the view does not follow a rollback made in SQL
    expect_fresh(std::string("a bulk deletion, then ") + end);
  }
  EXPECT_EQ(doc_state_counts(d.doc).value().total, before.total - static_cast<std::int64_t>(doomed.size()));
}

// Grown well past its first table: every text keeps its number, none is found twice or lost.
TEST(TextSetGrowth, NumbersSurviveRehashing) {
  TextSet set;
  for (int i = 0; i < 5000; ++i) {
    auto [n, added] = set.insert(fmt::format("key{}", i));
    EXPECT_TRUE(added);
    EXPECT_EQ(n, static_cast<std::size_t>(i));
  }
  for (int i = 4999; i >= 0; --i) {
    auto [n, added] = set.insert(fmt::format("key{}", i));
    EXPECT_FALSE(added) << i;
    EXPECT_EQ(n, static_cast<std::size_t>(i));
  }
  EXPECT_EQ(set.size(), 5000u);
  EXPECT_EQ(set.find("key4321"), std::optional<std::size_t>(4321));
  EXPECT_EQ(set.find("key5000"), std::nullopt);
  EXPECT_EQ(set.find(std::string_view("key1\0", 5)), std::nullopt);  // texts differ by length, not only bytes
  EXPECT_TRUE(set.insert("").second);
  EXPECT_EQ(set.find(""), std::optional<std::size_t>(5000));
}

// The sort by sent date against SENT_AT_EXPRESSION read row by row.
TEST(SentDateSort, SameOrderAsTheExpression) {
  RecipientDoc d;
  std::vector<std::int64_t> rows;
  for (int i = 0; i < 9; ++i) rows.push_back(d.add(fmt::format("r{}@example.com", i)));
  auto early = d.sending("real", "done", "2026-02-01T10:00:00Z");
  auto later = d.sending("legacy", "done", "2026-01-01T00:00:00Z", "2026-05-01T00:00:00Z");  // scheduled wins
  auto cancelled = d.sending("real", "cancelled", "2026-09-01T00:00:00Z");
  auto test = d.sending("test", "done", "2026-09-02T00:00:00Z");
  auto errored = d.sending("real", "error", "2026-03-01T00:00:00Z");
  d.result(early, rows[0], "ok");
  d.result(later, rows[0], "ok");
  d.result(early, rows[1], "ok");
  d.result(cancelled, rows[2], "ok");
  d.result(test, rows[3], "ok");
  d.result(errored, rows[4], "ok");
  d.result(early, rows[5], "filtered");
  d.result(early, rows[6], "ok");
  d.result(later, rows[6], "ok");
  d.exec(fmt::format("UPDATE recipients SET sent_reset = {} WHERE id = {}", early, rows[6]));  // only `later` counts
  d.exec(fmt::format("UPDATE recipients SET sent_reset = {} WHERE id = {}", later, rows[1]));  // nothing counts
  d.exec(fmt::format("UPDATE recipients SET sent_marked_at = '2026-04-01T00:00:00.000Z' WHERE id IN ({}, {}, {})",
                     rows[1], rows[4], rows[7]));
  d.exec(fmt::format("UPDATE recipients SET sent_marked_at = '2025-12-01T00:00:00.000Z' WHERE id = {}", rows[0]));

  std::vector<std::pair<std::string, std::int64_t>> keyed;
  Ids keyless;
  auto st = d.doc.conn.prepare(fmt::format("SELECT r.id, {} FROM recipients r ORDER BY r.id", SENT_AT_EXPRESSION)).value();
  while (st.step().value()) {
    if (st.is_null(1)) keyless.push_back(st.int64(0));
    else keyed.emplace_back(st.text(1), st.int64(0));
  }
  ASSERT_EQ(keyless.size(), 4u) << "cancelled, test, filtered and untouched rows have no date";
  for (bool asc : {true, false}) {
    auto order = keyed;
    std::stable_sort(order.begin(), order.end(),
                     [&](const auto& a, const auto& b) { return asc ? a.first < b.first : b.first < a.first; });
    Ids expected;
    for (const auto& [_, id] : order) expected.push_back(id);
    expected.insert(expected.end(), keyless.begin(), keyless.end());
    ViewSpec v;
    v.sortBy = "sent";
    v.sortAsc = asc;
    EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), expected) << asc;
  }
}

// The quick search against the joined-text form it replaces.
TEST(QuickSearch, SameRowsAsTheJoinedFold) {
  RecipientDoc d{{"Ville", "Note"}};
  auto cols = list_columns(d.doc.conn).value();
  const auto a = cols.at(0).id, b = cols.at(1).id;
  d.add("anne@example.com", {{a, "Orléans"}, {b, "ŒUVRE"}});
  d.add("BOB@EXAMPLE.COM", {{a, "PARIS"}});
  d.add("cat@example.com", {{b, "paris"}});
  d.add("dan@example.com", {{a, "Ἀθῆναι"}, {b, "ΣΟΦΙΑ"}});
  auto bad = d.add("eve@example.com", {{a, "paris"}});
  d.exec(fmt::format("UPDATE recipients SET c{} = CAST(x'ff41' AS TEXT) WHERE id = {}", b, bad));  // not UTF-8
  d.add("fay@example.com", {{a, "x"}, {b, "y"}});

  const auto old_sql = [&](const std::string& needle) {
    Ids out;
    auto st = d.doc.conn
                  .prepare(fmt::format("SELECT r.id FROM recipients r WHERE instr(cor_fold(r.email || char(1) || "
                                       "COALESCE(r.c{}, '') || char(1) || COALESCE(r.c{}, '')), ?1) > 0 ORDER BY r.id",
                                       a, b))
                  .value();
    st.bind(1, fold_search_text(needle));
    while (st.step().value()) out.push_back(st.int64(0));
    return out;
  };
  for (std::string needle : {"paris", "PARÍS", "orleans", "oeuvre", "ἀθῆ", "σοφια", "example.com", "com\x01x",
                             "x\x01y", "\x01", "é", "zzz"}) {
    ViewSpec v;
    v.search = needle;
    EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), old_sql(needle)) << needle;
  }
}

}  // namespace
}  // namespace ruvarivedo::store
