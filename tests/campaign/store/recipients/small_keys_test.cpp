// The colour, the consent and the sent date kept beside the search copy: after every way of
// changing them, a first sort by each (no order kept) taken from those keys gives the order of a
// sort from scratch over the table, ties by ascending id.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>

#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/kept_sort.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/small_keys.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using records::TargetIds;

struct SmallKeysSort : testing::TwoColumnDoc {
  std::int64_t first_sending = 0;

  void SetUp() override {
    // Enough rows for the bulk paths, every colour, the three consents, marks with spaces around
    // them and sent dates shared by many rows.
    d.exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, highlight, "
        "tracking_consent, sent_marked_at, c{}) SELECT 't' || i, 'u' || i || '@exemple.fr', 'u' || i || '@exemple.fr', "
        "'exemple.fr', 1, '2026', '2026', CASE WHEN i % 12 < 10 THEN 1 + i % 12 END, "
        "CASE i % 3 WHEN 0 THEN 1 WHEN 1 THEN 0 END, CASE i % 9 WHEN 0 THEN printf('2026-01-%02dT00:00:00Z', 1 + i % 5) "
        "WHEN 4 THEN ' 2026-01-02T00:00:00Z ' END, 'v' || (i % 7) FROM n",
        a));
    first_sending = d.sending("real", "done", "2026-01-03T00:00:00Z");
    d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, "
                       "CASE WHEN id % 10 = 0 THEN 'filtered' ELSE 'ok' END FROM recipients WHERE id % 4 = 0",
                       first_sending));
    // The copy, built by a search.
    ViewSpec search;
    search.search = "u";
    ASSERT_TRUE(set_view(d.doc, search));
    ASSERT_TRUE(set_view(d.doc, ViewSpec{}));
  }

  Result<void> step(const std::function<Result<void>()>& body) {
    TRY(begin_undo_step(d.doc, "la modification"));
    TRY(body());
    return close_undo_step(d.doc);
  }

  // Each sort first (no order kept), of every row and under a search, both ways; on the second
  // pass the keys must be there to be used, so that a fault in keeping them shows.
  void expect_first_sorts(const std::string& when) {
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string by : {"highlight", "consent", "sent"}) {
        if (pass == 1) {
          const SearchCopy& copy = *d.doc.search_copy;
          ASSERT_TRUE(small_key_order(copy.ids, copy.small, by)) << when << " / " << by;
          if (by == "sent") { EXPECT_EQ(copy.small.sendings_changes, d.doc.state_cache->sendings_changes) << when; }
        }
        for (const char* search : {"", "u1"}) {
          for (bool asc : {true, false}) {
            ViewSpec v;
            v.sortBy = by;
            v.sortAsc = asc;
            v.search = search;
            ASSERT_TRUE(set_view(d.doc, ViewSpec{})) << when;
            d.doc.kept_sort.reset();
            const auto scratch = query_view_ids(d.doc.conn, v).value();
            ASSERT_TRUE(set_view(d.doc, v)) << when;
            EXPECT_TRUE(d.doc.view_ids == scratch)
                << when << " / " << by << (asc ? " asc" : " desc") << " search '" << search << "' pass " << pass;
          }
        }
      }
    }
  }
};

TEST_F(SmallKeysSort, FirstSortsFollowEveryChangeOfTheirKeys) {
  const auto done = [](auto r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  std::vector<std::int64_t> many;
  for (std::int64_t id = 500; id < 1800; ++id) many.push_back(id);
  std::vector<records::RowIn> imported;
  for (int i = 0; i < 1500; ++i)
    imported.push_back({fmt::format("imp{}@exemple.fr", i), {{a, "importé"}},
                        i % 3 ? std::optional<bool>(i % 3 == 1) : std::nullopt});
  const struct {
    const char* name;
    std::function<Result<void>()> run;
  } changes[] = {
      {"nothing", [] { return Result<void>{}; }},
      {"a colour set", [&] { return step([&] { return done(set_highlight(d.doc, TargetIds{{1, 2, 30}}, 10)); }); }},
      {"a colour cleared", [&] { return step([&] { return done(set_highlight(d.doc, TargetIds{{3, 4}}, std::nullopt)); }); }},
      {"a consent set", [&] { return step([&] { return done(set_tracking_consent(d.doc, TargetIds{{5, 6}}, true)); }); }},
      {"a consent made unknown",
       [&] { return step([&] { return done(set_tracking_consent(d.doc, TargetIds{{3, 9}}, std::nullopt)); }); }},
      {"rows marked sent", [&] { return step([&] { return done(set_sent_state(d.doc, TargetIds{{7, 8, 10}}, true)); }); }},
      {"rows sent by a sending set back to not sent",
       [&] { return step([&] { return done(set_sent_state(d.doc, TargetIds{{12, 16, 18}}, false)); }); }},
      {"rows marked by the sending path", [&] { return done(mark_sent_by_token(d.doc, {"t11", "t13"})); }},
      {"undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }},
      {"undone twice",
       [&]() -> Result<void> {
         TRY(done(undo_steps(d.doc, UndoDirection::Undo)));
         return done(undo_steps(d.doc, UndoDirection::Undo));
       }},
      {"a bulk colour", [&] { return step([&] { return done(set_highlight(d.doc, TargetIds{many}, 2)); }); }},
      {"a bulk consent", [&] { return step([&] { return done(set_tracking_consent(d.doc, TargetIds{many}, false)); }); }},
      {"a bulk sent mark", [&] { return step([&] { return done(set_sent_state(d.doc, TargetIds{many}, true)); }); }},
      {"an import", [&] { return step([&] { return done(insert_recipients(d.doc, imported, std::string("import"))); }); }},
      {"the import undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"rows added", [&] { return step([&] { return done(insert_recipients(d.doc, {{"new@x.fr", {}, true}}, std::nullopt)); }); }},
      {"rows copied", [&] { return step([&] { return done(duplicate_rows(d.doc, TargetIds{{1, 9, 36}})); }); }},
      {"rows deleted", [&] { return step([&] { return done(delete_rows(d.doc, TargetIds{{2, 5, 27}})); }); }},
      {"a bulk deletion", [&] { return step([&] { return done(delete_rows(d.doc, TargetIds{many})); }); }},
      {"the bulk deletion undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"a sending's results",
       [&]() -> Result<void> {
         const auto later = d.sending("real", "done", "2026-01-04T00:00:00Z");
         for (std::int64_t id : {1, 3, 20, 2999}) d.result(later, id, "ok");
         return {};
       }},
      {"a sending cancelled",
       [&]() -> Result<void> {
         d.exec(fmt::format("UPDATE sendings SET status = 'cancelled' WHERE id = {}", first_sending));
         return {};
       }},
      {"a row reset by hand",
       [&]() -> Result<void> {
         d.exec("UPDATE recipients SET sent_reset = 99, sent_marked_at = NULL WHERE id = 20");
         return {};
       }},
      {"a change rolled back",
       [&]() -> Result<void> {
         d.exec("BEGIN; UPDATE recipients SET highlight = 9, tracking_consent = 1, sent_marked_at = '2030' WHERE id < 50; "
                "DELETE FROM recipients WHERE id = 60;");
         ViewSpec v;
         v.sortBy = "highlight";
         d.doc.kept_sort.reset();
         TRY(set_view(d.doc, v));
         EXPECT_TRUE(d.doc.view_ids == query_view_ids(d.doc.conn, v).value()) << "inside the transaction";
         d.exec("ROLLBACK");
         return {};
       }},
      {"another connection",
       [&]() -> Result<void> {
         auto other = sqlite::Connection::open_read_write(d.home.root / "work.ruvarivedo").value();
         EXPECT_TRUE(other.exec("UPDATE recipients SET highlight = 5, sent_marked_at = '2026-06-01' WHERE id = 40"));
         return {};
       }},
  };
  for (const auto& change : changes) {
    ASSERT_TRUE(change.run()) << change.name;
    expect_first_sorts(change.name);
  }
}

// Read in the background over several connections from the opening, each with its own numbers
// for the sent dates, joined into the copy's: the same orders.
TEST_F(SmallKeysSort, ReadInPartsFromTheOpening) {
  SearchBuildOptions now;
  now.min_rows = 0;
  for (std::size_t readers : {1, 3}) {
    d.doc.search_copy.reset();
    now.readers = readers;
    ASSERT_TRUE(start_search_copy(d.doc, now));
    ViewSpec search;
    search.search = "u";
    ASSERT_TRUE(set_view(d.doc, search));  // waits for the build
    expect_first_sorts(fmt::format("{} readers", readers));
  }
}

// The sent dates numbered in the background once the texts are read: taken by the first sort by
// them, with the rows changed while they were numbered read again; a sending recorded meanwhile
// makes them unknown, and that sort reads the table instead.
TEST_F(SmallKeysSort, SentDatesNumberedInTheBackground) {
  const struct {
    const char* name;
    std::function<void()> run;
  } meanwhile[] = {
      {"nothing", [] {}},
      {"rows marked sent and copied",
       [&] {
         ASSERT_TRUE(set_sent_state(d.doc, TargetIds{{7, 8, 2999}}, true));
         ASSERT_TRUE(duplicate_rows(d.doc, TargetIds{{4, 7}}));
       }},
      {"rows sent by a sending set back to not sent, one deleted",
       [&] {
         ASSERT_TRUE(set_sent_state(d.doc, TargetIds{{12, 16}}, false));
         ASSERT_TRUE(delete_rows(d.doc, TargetIds{{20}}));
       }},
      {"a sending's results",
       [&] {
         const auto later = d.sending("real", "done", "2026-01-05T00:00:00Z");
         for (std::int64_t id : {1, 3}) d.result(later, id, "ok");
       }},
  };
  for (const auto& change : meanwhile) {
    for (bool before_the_search : {true, false}) {
      d.doc.search_copy.reset();
      d.doc.kept_sort.reset();
      SearchCopy* copy = watched_rows(d.doc).value();
      copy->sent_numbering_from = 0;
      std::latch reading(1);
      std::atomic<bool> go{false};
      SearchBuildOptions held;
      held.min_rows = 0;
      held.readers = 3;
      held.numbering = [&] {
        reading.count_down();
        go.wait(false);
      };
      ASSERT_TRUE(start_search_copy(d.doc, held)) << change.name;
      reading.wait();
      ViewSpec search;
      search.search = "u";
      // Before the search, the texts' build is not taken yet; after it, only the numbering is left.
      if (before_the_search) change.run();
      ASSERT_TRUE(set_view(d.doc, search)) << change.name;
      if (!before_the_search) change.run();
      go = true;
      go.notify_all();
      for (bool asc : {true, false}) {
        ViewSpec v;
        v.sortBy = "sent";
        v.sortAsc = asc;
        d.doc.kept_sort.reset();
        ASSERT_TRUE(set_view(d.doc, v)) << change.name;
        EXPECT_TRUE(d.doc.view_ids == query_view_ids(d.doc.conn, v).value()) << change.name << (asc ? " asc" : " desc");
      }
      EXPECT_TRUE(d.doc.search_copy->small.sent_known) << change.name;
      expect_first_sorts(change.name);
    }
  }
}

}  // namespace
}  // namespace ruvarivedo::store
