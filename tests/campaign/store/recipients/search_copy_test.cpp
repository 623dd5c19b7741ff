// The quick search through the document's kept folded copy against the row test it stands for
// (cor_search_hit over the table), on the same rows, while they are edited.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>

#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/sort_keys.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"
#include "campaign/store/recipient_fixture.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;
using Ids = std::vector<std::int64_t>;
using records::TargetIds;

struct KeptSearch : testing::TwoColumnDoc {
  void SetUp() override {
    d.add("anne@example.com", {{a, "Orléans"}, {b, "ŒUVRE"}});
    d.add("BOB@EXAMPLE.COM", {{a, "PARIS"}}, 3);
    d.add("cat@example.com", {{b, "paris"}});
    d.add("dan@example.com", {{a, "Ἀθῆναι"}, {b, "ΣΟΦΙΑ"}});
    auto bad = d.add("eve@example.com", {{a, "paris"}});
    d.exec(fmt::format("UPDATE recipients SET c{} = CAST(x'ff41' AS TEXT) WHERE id = {}", b, bad));  // not UTF-8
    d.add("fay@example.com", {{a, "x"}, {b, "y"}});
    d.add("gus@example.com", {{a, ""}, {b, ""}});  // empty, not NULL
    d.add("not an address", {{b, "Paris"}}, 3);
    d.add("anne@example.com");
  }

  static inline const std::vector<std::string> needles = {
      "paris", "PARÍS", "orleans", "oeuvre", "ἀθῆ", "σοφια", "example.com", "com\x01x", "x\x01y", "\x01",
      "com\x01\x01", "\x01\x01", "é", "zzz", "e", "an", "  Anne  "};

  void expect_same(const std::string& when, ViewSpec v = {}) {
    for (const auto& needle : needles) {
      v.search = needle;
      auto table = query_view_ids(d.doc.conn, v).value();  // the row test over the table
      ASSERT_TRUE(set_view(d.doc, v)) << when << " / " << needle;
      EXPECT_EQ(d.doc.view_ids, table) << when << " / " << needle;
    }
    ASSERT_TRUE(d.doc.search_copy) << when;
    EXPECT_TRUE(d.doc.search_copy->built) << when;
  }
};

TEST_F(KeptSearch, SameRowsAsTheTableWithEveryOtherPartOfTheView) {
  expect_same("search alone");
  ViewSpec v;
  v.highlight = 3;
  expect_same("a colour", v);
  v = {};
  v.state = "ok";
  expect_same("a state", v);
  v.state = "invalid";
  expect_same("another state", v);
  for (bool asc : {true, false}) {
    v = {};
    v.sortBy = column_sql_name(a);
    v.sortAsc = asc;
    expect_same("sorted", v);
    v.sortBy = "state";
    expect_same("sorted by state", v);
  }
}

TEST_F(KeptSearch, FollowsEveryKindOfChange) {
  expect_same("before");
  const auto step = [&](auto&& body) -> Result<void> {
    TRY(begin_undo_step(d.doc, "la modification"));
    TRY(body());
    return close_undo_step(d.doc);
  };
  const auto done = [](auto r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  struct Change {
    const char* name;
    std::function<Result<void>()> run;
  };
  const Change changes[] = {
      {"a cell", [&] { return step([&] { return done(set_cell_value(d.doc, TargetIds{{3}}, b, "Lyon")); }); }},
      {"a cell emptied", [&] { return step([&] { return done(set_cell_value(d.doc, TargetIds{{2}}, a, std::nullopt)); }); }},
      {"an address", [&] { return step([&] { return update_email(d.doc, 6, records::FieldEmail{}, "Zoé@Paris.fr"); }); }},
      {"rows deleted", [&] { return step([&] { return done(delete_rows(d.doc, TargetIds{{1, 4}})); }); }},
      {"undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }},
      {"rows inserted",
       [&] {
         return step([&] {
           return done(insert_recipients(d.doc, {{"ivy@paris.fr", {{a, "Créteil"}}, {}}, {"JO@EXAMPLE.COM", {}, {}}},
                                         std::nullopt));
         });
       }},
      {"rows copied", [&] { return step([&] { return done(duplicate_rows(d.doc, TargetIds{{3, 5}})); }); }},
      {"a column added and filled",
       [&]() -> Result<void> {
         auto c = TRY(add_column(d.doc, "Pays"));
         return done(set_cell_value(d.doc, TargetIds{{2, 3}}, c.id, "France"));
       }},
      {"columns reordered", [&] { return reorder_columns(d.doc, {b, a}); }},
      {"a column deleted", [&] { return delete_column(d.doc, a); }},
      {"rolled back",
       [&] {
         d.exec(fmt::format("BEGIN; UPDATE recipients SET c{} = 'rolled' WHERE id = 3; DELETE FROM recipients WHERE id "
                            "= 5;",
                            b));
         expect_same("inside the transaction");
         d.exec("ROLLBACK");
         return Result<void>{};
       }},
      {"another connection",
       [&] {
         auto other = sqlite::Connection::open_read_write(d.home.root / "work.ruvarivedo").value();
         if (!other.exec(fmt::format("UPDATE recipients SET c{} = 'Oeuvres' WHERE id = 2", b)))
           return Result<void>{fail("the other connection's write failed")};
         return Result<void>{};
       }},
  };
  for (const auto& change : changes) {
    ASSERT_TRUE(change.run()) << change.name;
    expect_same(change.name);
  }
}

// A long list read in the background: each reader sizes its text from its first rows, and the
// first reader's text, sized for the whole list, becomes the copy's. Rows longer than the first
// ones (the estimate falls short) and rows as long (it holds) give the same hits as the table.
TEST_F(KeptSearch, ALongListReadInPartsFindsWhatTheTableFinds) {
  for (bool longer_later : {false, true}) {
    std::vector<records::RowIn> rows;
    for (int i = 0; i < 15000; ++i) {
      const std::string filler(longer_later && i > 6000 ? 300 : 12, 'k');
      rows.push_back({"r" + std::to_string(i) + "@example.com",
                      {{a, i % 97 == 0 ? filler + " Paris" : filler}, {b, i % 89 == 0 ? "ŒUVRE " + filler : "x"}},
                      std::nullopt});
    }
    ASSERT_TRUE(insert_recipients(d.doc, rows, std::nullopt));
    SearchBuildOptions now;
    now.min_rows = 0;
    // The readers write into one text; past its room, into texts of their own put after it.
    for (std::optional<std::size_t> room : {std::optional<std::size_t>(), std::optional<std::size_t>(0),
                                            std::optional<std::size_t>(20000)}) {
      now.text_bytes = room;
      // With one reader held until another, done with its part, takes over the rest of it.
      for (const auto& [readers, hold] : {std::pair{1, false}, std::pair{3, false}, std::pair{3, true}}) {
        d.doc.search_copy.reset();
        now.readers = static_cast<std::size_t>(readers);
        std::atomic<bool> held{false}, taken{false};
        now.reading = [&, hold](const std::atomic<bool>&) {
          if (hold && !held.exchange(true)) (void)ruvarivedo::testing::wait_until([&] { return taken.load(); });
        };
        now.taken_over = [&] { taken = true; };
        ASSERT_TRUE(start_search_copy(d.doc, now));
        const auto when = fmt::format("{} readers{}, {} rows later, room {}", readers, hold ? ", one held" : "",
                                      longer_later ? "longer" : "as long", room ? std::to_string(*room) : "guessed");
        expect_same(when);
        if (hold) {
          EXPECT_TRUE(taken) << when;
        }
        // And a row written again after them all.
        ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{4}}, a, longer_later ? "Lyon" : "Nantes"));
        expect_same(when + ", then an edit");
      }
    }
  }
}

// The copy read in the background from the opening, on a connection of its own: a search that
// comes at once waits for it, edits made while it reads are not lost, closing stops it.
TEST_F(KeptSearch, BuiltInTheBackgroundFromTheOpening) {
  SearchBuildOptions now;
  now.min_rows = 0;
  for (std::size_t readers : {1, 3}) {
    d.doc.search_copy.reset();
    now.readers = readers;
    ASSERT_TRUE(start_search_copy(d.doc, now));
    ASSERT_TRUE(d.doc.search_copy && d.doc.search_copy->pending);
    expect_same(fmt::format("a search right after opening, {} readers", readers));
    EXPECT_FALSE(d.doc.search_copy->pending);
  }
  now.readers = 0;

  // Held once its reader has its snapshot: every edit below comes after what it reads.
  d.doc.search_copy.reset();
  std::latch reading(1);
  std::atomic<bool> go{false};
  SearchBuildOptions held = now;
  held.reading = [&](const std::atomic<bool>&) {
    reading.count_down();
    go.wait(false);
  };
  ASSERT_TRUE(start_search_copy(d.doc, held));
  reading.wait();
  ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{3}}, b, "Lyon"));
  ASSERT_TRUE(update_email(d.doc, 6, records::FieldEmail{}, "Zoé@Paris.fr"));
  ASSERT_TRUE(delete_rows(d.doc, TargetIds{{1}}));
  ASSERT_TRUE(insert_recipients(d.doc, {{"ivy@paris.fr", {{a, "Créteil"}}, {}}}, std::nullopt));
  d.exec(fmt::format("BEGIN; UPDATE recipients SET c{} = 'rolled' WHERE id = 2; ROLLBACK;", a));
  go = true;
  go.notify_all();
  expect_same("edits made while it reads");
  ViewSpec v;
  v.search = "lyon";
  ASSERT_TRUE(set_view(d.doc, v));
  EXPECT_EQ(d.doc.view_ids, Ids{3});

  // Closed while it reads: the reader is asked to stop and the copy goes with the document.
  d.doc.search_copy.reset();
  std::latch reading_again(1);
  std::atomic<bool> stopped{false};
  SearchBuildOptions endless = now;
  endless.reading = [&](const std::atomic<bool>& stop) {
    reading_again.count_down();
    stopped = ruvarivedo::testing::wait_until([&] { return stop.load(); });
  };
  ASSERT_TRUE(start_search_copy(d.doc, endless));
  reading_again.wait();
  std::weak_ptr<SearchCopy> copy = d.doc.search_copy;
  close_document(std::move(d.doc));
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(copy.expired());
}

// The keys of a long list's first sort, read in parts over several connections, against the
// same read on the document's connection: ties across parts keep their ids ascending.
TEST_F(KeptSearch, SortKeysReadInPartsAsOnTheConnection) {
  for (int i = 0; i < 12; ++i) {
    const auto colour = i % 4 ? std::optional<std::int64_t>(i % 4) : std::nullopt;
    d.add(fmt::format("r{}@example.com", i % 3), {{a, i % 2 ? "Paris" : " paris"}}, colour, i % 2);
  }
  for (std::string by : {column_sql_name(a), column_sql_name(b), std::string("email"), std::string("consent"),
                         std::string("highlight")}) {
    ViewSpec v;
    v.sortBy = by;
    ASSERT_TRUE(set_view(d.doc, v));  // makes the kept order, hence knows the key
    const std::string key_sql = by == "email" ? "r.email"
                                : by == "consent" ? "CASE r.tracking_consent WHEN 1 THEN '1' WHEN 0 THEN '2' END"
                                : by == "highlight" ? "printf('%02d', COALESCE(r.highlight, 99))"
                                                    : fmt::format("r.{}", quoted_column(by == column_sql_name(a) ? a : b));
    auto whole = read_sort_keys(d.doc.conn, key_sql).value();
    const auto first = whole.ids.front(), last = whole.ids.back();
    for (std::size_t readers : {2, 3, 7}) {
      auto parts = read_sort_keys_in_parts(d.home.root / "work.ruvarivedo", key_sql, first, last, readers);
      ASSERT_TRUE(parts) << by;
      EXPECT_EQ(parts->ids, whole.ids) << by;
      EXPECT_EQ(parts->keyless, whole.keyless) << by;
      ASSERT_EQ(parts->keyed.size(), whole.keyed.size()) << by;
      for (std::size_t i = 0; i < whole.keyed.size(); ++i) {
        EXPECT_EQ(parts->keyed[i].id, whole.keyed[i].id) << by << " " << readers << " at " << i;
        EXPECT_EQ(parts->keyed[i].place, whole.keyed[i].place) << by;
        EXPECT_EQ(parts->keyed[i].key, whole.keyed[i].key) << by;
      }
    }
  }
}

// Typing and erasing, with an edit between two keystrokes: a needle that extends the previous
// one looks only at its hits, which an edit makes stale.
TEST_F(KeptSearch, NarrowingFromThePreviousKeystroke) {
  ViewSpec v;
  for (const char* typed : {"p", "pa", "par", "pari", "paris", "pari", "ari", "aris", "o", "oe", "e"}) {
    v.search = typed;
    ASSERT_TRUE(set_view(d.doc, v));
    EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, v).value()) << typed;
  }
  v.search = "ly";
  ASSERT_TRUE(set_view(d.doc, v));
  EXPECT_TRUE(d.doc.view_ids.empty());
  ASSERT_TRUE(update_email(d.doc, 6, records::FieldColumn{a}, "Lyon"));
  v.search = "lyo";
  ASSERT_TRUE(set_view(d.doc, v));
  EXPECT_EQ(d.doc.view_ids, Ids{6});
  EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, v).value());
}

// The kept order of a column or of the address against a sort from scratch, in both directions,
// with filters, across edits: ties ("paris", "PARIS", "Paris") stay in id order both ways.
TEST_F(KeptSearch, KeptSortsGiveTheOrderOfASortFromScratch) {
  const auto expect_sorted = [&](const std::string& when) {
    for (const std::string& by : {column_sql_name(a), column_sql_name(b), std::string("email"), std::string("highlight"),
                                 std::string("consent"), std::string("sent")}) {
      for (bool asc : {true, false, true}) {
        for (int filter = 0; filter < 4; ++filter) {
          ViewSpec v;
          v.sortBy = by;
          v.sortAsc = asc;
          if (filter == 1) v.search = "e";
          if (filter == 2) v.state = "ok";
          if (filter == 3) v.highlight = 3;
          auto scratch = query_view_ids(d.doc.conn, v).value();
          ASSERT_TRUE(set_view(d.doc, v)) << when;
          EXPECT_EQ(d.doc.view_ids, scratch) << when << " / " << by << " " << asc << " filter " << filter;
        }
      }
    }
  };
  d.add("hal@example.com", {{a, " paris "}, {b, "Orleans"}}, {}, 1);
  d.add("ida@example.com", {{a, "Paris"}, {b, "orléans"}}, {}, 0);
  d.add("jan@example.com", {}, 2, 1);
  const auto first = d.sending("real", "done", "2026-02-01T10:00:00Z");
  for (std::int64_t id : {1, 4, 7}) d.result(first, id, "ok");
  d.exec("UPDATE recipients SET sent_marked_at = '2026-01-15T00:00:00Z' WHERE id = 6");
  expect_sorted("before");
  ASSERT_TRUE(d.doc.kept_sort);
  // `keeps`: the order by the first column was brought up to date, not sorted again.
  const struct {
    const char* name;
    bool keeps;
    std::function<void()> run;
  } changes[] = {
      {"a cell of another column", true, [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{1, 2}}, b, "zzz")); }},
      {"an address", true, [&] { ASSERT_TRUE(update_email(d.doc, 2, records::FieldEmail{}, "aaa@example.com")); }},
      {"the sorted column, to a key that folds alike", true,
       [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{2}}, a, "  paris ")); }},
      {"undone", true, [&] { ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"a cell of the sorted column, to a new first key", true,
       [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{1}}, a, "aaa")); }},
      {"the sorted column emptied", true, [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{5}}, a, " ")); }},
      {"an empty cell of the sorted column filled", true,
       [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{3}}, a, "Lyon")); }},
      {"rows to a new last key, the last of a run among them", true,
       [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{2, 4, 6}}, a, "Zèbre")); }},
      {"to an existing key", true, [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{1}}, a, "LYON")); }},
      {"undone twice", true,
       [&] {
         ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
         ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
       }},
      {"rolled back", true,
       [&] { d.exec(fmt::format("BEGIN; UPDATE recipients SET c{} = 'Zurich' WHERE id = 4; ROLLBACK;", a)); }},
      {"a change rolled back",
       true,
       [&] {
         d.exec(fmt::format("BEGIN; UPDATE recipients SET c{0} = 'Abc' WHERE id = 3; DELETE FROM recipients WHERE id = 1;",
                            a));
         ViewSpec by_a;
         by_a.sortBy = column_sql_name(a);
         ASSERT_TRUE(set_view(d.doc, by_a));
         EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, by_a).value()) << "inside the transaction";
         d.exec("ROLLBACK");
       }},
      {"a row deleted", true, [&] { ASSERT_TRUE(delete_rows(d.doc, TargetIds{{3}})); }},
      // The sent date comes from the sendings' results and the rows' marks and resets.
      {"a sending's results", true,
       [&] {
         const auto later = d.sending("real", "done", "2026-03-01T10:00:00Z");
         for (std::int64_t id : {2, 4}) d.result(later, id, "ok");
       }},
      {"a sending cancelled", true, [&] { d.exec(fmt::format("UPDATE sendings SET status = 'cancelled' WHERE id = {}", first)); }},
      {"a row marked sent, another reset", true,
       [&] {
         d.exec("UPDATE recipients SET sent_marked_at = '2026-04-01T00:00:00Z' WHERE id = 5");
         d.exec("UPDATE recipients SET sent_reset = 99 WHERE id = 2");
       }},
      {"a row inserted", true,
       [&] { ASSERT_TRUE(insert_recipients(d.doc, {{"abe@x.fr", {{a, "PARIS"}}, {}}}, std::nullopt)); }},
      {"another connection", false,
       [&] {
         auto other = sqlite::Connection::open_read_write(d.home.root / "work.ruvarivedo").value();
         ASSERT_TRUE(other.exec(fmt::format("UPDATE recipients SET c{} = 'Oeuvres' WHERE id = 4", b)));
       }},
  };
  for (const auto& change : changes) {
    ViewSpec by_a;
    by_a.sortBy = column_sql_name(a);
    ASSERT_TRUE(set_view(d.doc, by_a));
    const KeptSort* before = d.doc.kept_sort.get();
    change.run();
    ASSERT_TRUE(set_view(d.doc, by_a));
    EXPECT_EQ(d.doc.kept_sort.get() == before, change.keeps) << change.name;
    EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, by_a).value()) << change.name;
    expect_sorted(change.name);
  }
}

// The order by sent date is kept too: the sendings' results, the rows' marks and resets, all
// reach it before it is walked again.
TEST_F(KeptSearch, KeptSentOrderFollowsTheSendingsAndTheRows) {
  const auto first = d.sending("real", "done", "2026-02-01T10:00:00Z");
  for (std::int64_t id : {1, 4, 7}) d.result(first, id, "ok");
  std::int64_t later = 0;
  const struct {
    const char* name;
    std::function<void()> run;
  } changes[] = {
      {"nothing", [] {}},
      {"a sending's results",
       [&] {
         later = d.sending("real", "done", "2026-03-01T10:00:00Z");
         for (std::int64_t id : {2, 4}) d.result(later, id, "ok");
       }},
      {"a result changed", [&] { d.exec("UPDATE sending_recipients SET result = 'filtered' WHERE sending_id = 1"); }},
      {"a sending cancelled", [&] { d.exec(fmt::format("UPDATE sendings SET status = 'cancelled' WHERE id = {}", later)); }},
      {"a row marked sent", [&] { d.exec("UPDATE recipients SET sent_marked_at = '2026-04-01T00:00:00Z' WHERE id = 5"); }},
      {"a row reset", [&] { d.exec("UPDATE recipients SET sent_reset = 99 WHERE id = 5"); }},
      {"a row deleted", [&] { ASSERT_TRUE(delete_rows(d.doc, TargetIds{{4}})); }},
      {"undone", [&] { ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"a sending deleted", [&] { d.exec(fmt::format("DELETE FROM sendings WHERE id = {}", first)); }},
  };
  for (const auto& change : changes) {
    for (bool asc : {true, false}) {
      ViewSpec v;
      v.sortBy = "sent";
      v.sortAsc = asc;
      ASSERT_TRUE(set_view(d.doc, v)) << change.name;
      ASSERT_TRUE(d.doc.kept_sort) << change.name;
    }
    change.run();
    for (bool asc : {true, false}) {
      ViewSpec v;
      v.sortBy = "sent";
      v.sortAsc = asc;
      ASSERT_TRUE(set_view(d.doc, v)) << change.name;
      EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, v).value()) << change.name << (asc ? " asc" : " desc");
    }
  }
}

// A long list's sent dates, colours and consents are read over several connections at once and
// ranked: the same order as the sort from scratch, ties across the parts in id order, also under
// a search or a filter.
TEST(SentOrder, ReadInPartsAsFromScratch) {
  RecipientDoc d;
  d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 240000) "
         "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, sent_marked_at, "
         "sent_reset, highlight, tracking_consent) SELECT 't' || i, 'u' || i || '@x.fr', 'u' || i || '@x.fr', 'x.fr', 1, "
         "'2026', '2026', CASE WHEN i % 7 = 0 THEN printf('2026-01-%02dT00:00:00Z', 1 + i % 28) END, "
         "CASE WHEN i % 11 = 0 THEN 1 END, CASE WHEN i % 13 < 10 THEN 1 + i % 13 END, "
         "CASE i % 3 WHEN 0 THEN 1 WHEN 1 THEN 0 END FROM n");
  const auto first = d.sending("real", "done", "2026-01-10T00:00:00Z");
  const auto second = d.sending("real", "done", "2026-02-01T00:00:00Z");
  d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, "
                     "CASE WHEN id % 5 = 0 THEN 'filtered' ELSE 'ok' END FROM recipients WHERE id % 3 = 0",
                     first));
  d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, 'ok' "
                     "FROM recipients WHERE id % 4 = 0",
                     second));
  for (const std::string by : {"sent", "highlight", "consent"}) {
    for (int filter = 0; filter < 3; ++filter) {
      for (bool asc : {true, false}) {
        ViewSpec v;
        v.sortBy = by;
        v.sortAsc = asc;
        if (filter == 1) v.search = "u12";
        if (filter == 2) v.highlight = 4;
        d.doc.kept_sort.reset();
        ASSERT_TRUE(set_view(d.doc, v));
        EXPECT_TRUE(d.doc.view_ids == query_view_ids(d.doc.conn, v).value()) << by << " " << filter << " " << asc;
      }
    }
  }
}

}  // namespace
}  // namespace ruvarivedo::store
