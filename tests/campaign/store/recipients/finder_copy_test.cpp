// The search pane's finder through the open document (its kept copy and keys) against the same
// view read from the table alone, on a generated list, through the changes a user makes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "campaign/results/results_queries.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/find_replace.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/tracking_keys.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"
#include "campaign/store/recipient_fixture.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::store {
namespace {

using records::TargetIds;
using Ids = std::vector<std::int64_t>;

// Polls `state` until it holds; false, with a failure naming `what`, once 30 s have passed.
bool within_deadline(const std::function<bool()>& state, const std::string& what) {
  if (ruvarivedo::testing::wait_until(state, ruvarivedo::testing::default_wait, std::chrono::milliseconds(1))) return true;
  ADD_FAILURE() << what << ": not within 30 s";
  return false;
}

// Holds a background reading in its test hook until opened; opened at the latest when it goes, so
// that a failed step never leaves the reading waiting for ever.
struct Gate {
  std::promise<void> open_;
  std::shared_future<void> opened = open_.get_future().share();
  std::atomic<bool> reached{false};
  bool is_open = false;
  std::function<void()> hook() {
    return [this] {
      reached = true;
      opened.wait();
    };
  }
  void open() {
    if (!is_open) open_.set_value();
    is_open = true;
  }
  ~Gate() { open(); }
};

struct NamedFinder {
  std::string name;
  Finder finder;
};

// A finder in the mode "contains", filled by `fill`.
Finder contains_finder(const std::function<void(Finder&)>& fill) {
  Finder f;
  f.mode = "contains";
  fill(f);
  return f;
}

// Sets `v` on `doc` while `gate` holds one of the opening's readings (`held`, as the messages name
// it): answered with it held or, when `waits`, not before it is let go; either way as the table answers.
void set_while_held(CampaignDoc& doc, const ViewSpec& v, Gate& gate, bool waits, const std::string& held,
                    const std::string& where) {
  const auto table = query_view_ids(doc.conn, v);
  ASSERT_TRUE(table) << where;
  auto shown = std::async(std::launch::async, [&] { return set_view(doc, v); });
  const auto answered = [&] { return shown.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
  if (!waits) {
    const bool in_time = within_deadline(answered, where + ": answered with " + held + " held");
    gate.open();
    shown.wait();
    ASSERT_TRUE(in_time);
  } else {
    ASSERT_TRUE(within_deadline([&] { return gate.reached.load(); }, where + ": " + held + " has read"));
    EXPECT_FALSE(answered()) << where << ": answered before " << held;
    gate.open();
  }
  const auto set = shown.get();
  ASSERT_TRUE(set) << where << ": " << set.error().message;
  EXPECT_EQ(doc.view_ids.all(), *table) << where;
}

struct FinderOnCopy : testing::TwoColumnDoc {
  std::int64_t gone = 0;  // a column deleted before the searches: rules on it are left out
  std::vector<std::int64_t> sendings;  // done, scheduled later, test

  // A tracked event of a row, as the tracking sync stores it.
  void event(std::int64_t sending, std::int64_t row, const std::string& type, std::optional<std::int64_t> link = {},
             const std::string& at = "2026-02-02T10:00:00Z") {
    ASSERT_TRUE(d.doc.conn.run("INSERT OR IGNORE INTO events (sending_id, token, type, at, link_type) VALUES (?1, ?2, ?3, "
                               "?4, ?5)",
                               sending, d.token(row), type, at, link));
  }
  // Events of every kind, on rows with a result and rows without.
  void events(std::int64_t sending, std::int64_t from, std::int64_t every) {
    const char* types[] = {"open", "click", "click", "click", "click", "unsub", "complaint", "hardbounce", "softbounce"};
    const std::optional<std::int64_t> links[] = {std::nullopt, std::nullopt, 0, 1, 2};
    for (std::int64_t id = from, k = 0; id < 240; id += every, ++k) {
      const auto t = static_cast<std::size_t>(k) % std::size(types);
      event(sending, id, types[t], t < std::size(links) ? links[t] : std::nullopt);
      if (k % 4 == 0) event(sending, id, "open", std::nullopt, "2026-02-03T10:00:00Z");
    }
  }

  void SetUp() override {
    set_segment_predicate(&results::segment_predicate_sql);
    // As an opened campaign: its working copy's path, which the background readers open.
    d.doc.work_path = d.home.root / "work.ruvarivedo";
    gone = add_column(d.doc, "Ancienne").value().id;
    const char* towns[] = {"Paris", "paris ", "Orléans", "", "   ", "ŒUVRE", "Saint-Étienne", "PARIS-Nord", "ab",
                           "x\x01y", "Lyon", "100% sûr", "a_b", "c\\d", "l'Île \"d'Yeu\"", "STRASSE", "Straße",
                           "fête 😀", "\u00a0Nice\u00a0", "  Lille  ", "ẞ", "Ça"};
    const char* notes[] = {"note", "Paris", "é", "", "zz", "École", "fin paris", "ab", "50%", "a%b", "x_y"};
    const char* addresses[] = {"anne{}@example.com", "BOB{}@Example.COM", "zoé{}@paris.fr", "not an address {}",
                               "paris{}@ab.org", "o'Brien_{}@Exemple.fr"};
    for (int i = 0; i < 240; ++i) {
      std::map<std::int64_t, std::string> cells;
      if (i % 13 != 5) cells[a] = towns[i % std::size(towns)];  // else NULL
      if (i % 7 != 3) cells[b] = notes[i % std::size(notes)];
      const auto colour = i % 5 ? std::optional<std::int64_t>(std::array{0, 1, 2, 3, 10}[i % 5]) : std::nullopt;
      std::optional<int> consent;
      if (i % 3) consent = i % 3 - 1;
      // Some addresses repeat, so that some rows are duplicates.
      d.add(fmt::format(fmt::runtime(addresses[i % std::size(addresses)]), i % 40), cells, colour, consent);
    }
    d.exec(fmt::format("UPDATE recipients SET c{} = CAST(x'ff41' AS TEXT) WHERE id IN (7, 8)", b));  // not UTF-8
    d.exec("UPDATE recipients SET block_reason = 'unsubscribed' WHERE id % 17 = 0");
    // Domains another program stored, which their addresses do not give.
    d.exec("UPDATE recipients SET domain = 'Élysée.FR' WHERE id % 10 = 6");
    d.exec("UPDATE recipients SET domain = ' paris.fr' WHERE id % 10 = 9");
    const auto real = d.sending("real", "done", "2026-02-01T10:00:00Z");
    for (std::int64_t id = 2; id < 240; id += 9) d.result(real, id, id % 2 ? "ok" : "filtered");
    // A sending not due yet and a test: their results count as sent, not in the results.
    const auto later = d.sending("real", "scheduled", "2026-02-01T10:00:00Z", "2099-01-01T10:00:00Z");
    for (std::int64_t id = 3; id < 240; id += 8) d.result(later, id, "ok");
    const auto test = d.sending("test", "done", "2026-02-01T11:00:00Z");
    for (std::int64_t id = 5; id < 240; id += 10) d.result(test, id, "ok");
    sendings = {real, later, test};
    events(real, 2, 3);
    events(later, 3, 16);
    events(test, 5, 20);
    ASSERT_TRUE(delete_column(d.doc, gone));
  }
  void TearDown() override { set_segment_predicate({}); }

  // A list long enough to be read in the background at its opening, a third of it reached by the
  // done sending; its second half far past the first in ids, as after many rows deleted, so that
  // the rows a reading finds span more ids than a 16-bit digit holds.
  void long_list() {
    d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24000) "
           "INSERT INTO recipients (id, token, email, email_key, domain, syntax_ok, created_at, updated_at) "
           "SELECT (SELECT max(id) FROM recipients) + i + (i > 12000) * 60000, 'long' || i, 'u' || i || '@exemple.fr', "
           "'k' || i, 'exemple.fr', 1, '2026', '2026' FROM n");
    d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, "
                       "'ok' FROM recipients WHERE id % 3 = 0 AND id > 240", sendings[0]));
  }

  // The long list with results of the done sending, of the one not due yet (sent, not in the
  // results) and of the test (neither); events of every reaction; marks, and resets past the done sending.
  void reacted_list() {
    long_list();
    d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, 'ok' "
                       "FROM recipients WHERE id % 5 = 1 AND id > 240", sendings[1]));
    d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, 'ok' "
                       "FROM recipients WHERE id % 7 = 2 AND id > 240", sendings[2]));
    for (const auto& [type, every] : {std::pair{"open", 6}, {"click", 9}, {"unsub", 12}})
      d.exec(fmt::format("INSERT OR IGNORE INTO events (sending_id, token, type, at) SELECT {}, token, '{}', "
                         "'2026-02-02T10:00:00Z' FROM recipients WHERE id % {} = 0 AND id > 240",
                         sendings[0], type, every));
    d.exec("UPDATE recipients SET sent_marked_at = '2026-03-01T10:00:00Z' WHERE id % 101 = 0");
    d.exec(fmt::format("UPDATE recipients SET sent_reset = {} WHERE id % 303 = 0", sendings[0]));
  }

  std::vector<NamedFinder> finders() const {
    std::vector<NamedFinder> out;
    const auto add = [&](std::string name, std::function<void(Finder&)> fill) {
      Finder f;
      f.mode = "contains";
      fill(f);
      out.push_back({std::move(name), std::move(f)});
    };
    const std::string ca = column_sql_name(a), cb = column_sql_name(b);
    // Texts special to SQL patterns, quoting, folding or trimming: in every field, the address and one column.
    const std::vector<std::string> odd = {"%", "_", "a_b", "100%", "\\", "c\\d", "'", "\"", "l'île \"d'yeu\"", "o'brien_",
                                          "ÉCOLE", "ÇA", "ß", "strasse", "ẞ", "😀", "fête 😀", "\u00a0nice\u00a0", "\u00a0",
                                          "nice", "  lille  ", "a%", "y"};
    for (std::string mode : {"contains", "starts", "exact"}) {
      for (std::string text : {"paris", "PARÍS", "é", "ab", " Lyon ", "x\x01y", "example.com", "paris-nord", "zzz"}) {
        add("text " + text + " " + mode, [&](Finder& f) {
          f.text = text;
          f.mode = mode;
        });
        for (const std::string& field : {std::string("email"), std::string("domain"), ca, cb})
          add("text " + text + " " + mode + " in " + field, [&](Finder& f) {
            f.text = text;
            f.mode = mode;
            f.field = field;
          });
      }
      for (const auto& text : odd)
        for (const std::string& field : {std::string(), std::string("email"), ca})
          add("text " + text + " " + mode + " in " + (field.empty() ? "every field" : field), [&](Finder& f) {
            f.text = text;
            f.mode = mode;
            if (!field.empty()) f.field = field;
          });
    }
    add("unknown field", [&](Finder& f) {
      f.text = "paris";
      f.field = "c999";
    });
    add("unknown field, no text", [&](Finder& f) { f.field = "c999"; });
    add("colours", [&](Finder& f) { f.highlights = {2, 10}; });
    add("no colour", [&](Finder& f) { f.highlightNone = true; });
    add("colour or none, with text", [&](Finder& f) {
      f.highlights = {3};
      f.highlightNone = true;
      f.text = "paris";
    });
    for (std::string op : {"contains", "not_contains", "equals", "not_equals", "starts", "not_starts", "ends",
                           "not_ends", "empty", "not_empty"})
      for (const std::string& field : {std::string("email"), std::string("domain"), ca, cb, column_sql_name(gone)})
        for (std::string value : {"paris", "ab", "", "É", "%", "ß"})
          add("rule " + field + " " + op + " '" + value + "'",
              [&](Finder& f) { f.rules = {{field, op, value}}; });
    add("unknown operator", [&](Finder& f) { f.rules = {{ca, "around", "x"}}; });
    add("unknown operator, no value", [&](Finder& f) { f.rules = {{ca, "around", ""}}; });
    for (bool any : {false, true}) {
      add(fmt::format("rules, any {}", any), [&](Finder& f) {
        f.rules = {{ca, "starts", "par"}, {cb, "not_empty", ""}, {"email", "contains", "anne"}};
        f.any = any;
      });
      add(fmt::format("rules with the domain, any {}", any), [&](Finder& f) {
        f.rules = {{ca, "contains", "a"}, {"domain", "equals", "paris.fr"}};
        f.any = any;
      });
    }
    add("states", [&](Finder& f) { f.states = {"duplicate", "unsubscribed"}; });
    add("a state that is none", [&](Finder& f) { f.states = {"nothing"}; });
    add("filtered, with text", [&](Finder& f) {
      f.states = {"filtered", "ok"};
      f.text = "a";
    });
    for (bool sent : {false, true}) add(fmt::format("sent {}", sent), [&](Finder& f) { f.sent = sent; });
    add("domains", [&](Finder& f) { f.domains = {"paris.fr", "AB.ORG", "ab.org"}; });
    add("consent yes", [&](Finder& f) { f.consent = {"yes"}; });
    add("consent no or unknown", [&](Finder& f) { f.consent = {"no", "unknown", "maybe"}; });
    add("consent not recognised", [&](Finder& f) { f.consent = {"maybe"}; });
    for (bool yes : {true, false})
      for (std::string text : {"", "a", "paris"}) {
        const auto with = text.empty() ? std::string() : ", text " + text;
        add(fmt::format("opened {}{}", yes, with), [&](Finder& f) {
          f.opened = yes;
          f.text = text;
        });
        add(fmt::format("clicked {}{}", yes, with), [&](Finder& f) {
          f.clicked = yes;
          f.text = text;
        });
        add(fmt::format("unsubscribed {}{}", yes, with), [&](Finder& f) {
          f.unsubscribed = yes;
          f.text = text;
        });
      }
    add("opened, not clicked, unsubscribed", [&](Finder& f) {
      f.opened = true;
      f.clicked = false;
      f.unsubscribed = true;
    });
    add("not opened, not sent", [&](Finder& f) {
      f.opened = false;
      f.sent = false;
    });
    std::vector<std::optional<std::int64_t>> scopes = {std::nullopt};
    scopes.insert(scopes.end(), sendings.begin(), sendings.end());
    scopes.push_back(999);
    for (std::string segment : {"all", "delivered", "opened", "clicked", "unopened", "unsubscribed", "complained",
                                "bounced", "opened_not_clicked", "nothing"})
      for (const auto& sending : scopes)
        for (std::string text : {"", "a"})
          if (text.empty() || !sending)
            add(fmt::format("results {} of {}{}", segment, sending.value_or(0), text.empty() ? "" : ", text " + text),
                [&](Finder& f) {
                  f.results = ResultsFilter{segment, sending};
                  f.text = text;
                });
    add("results with reactions and colours", [&](Finder& f) {
      f.results = ResultsFilter{"delivered", std::nullopt};
      f.clicked = false;
      f.highlights = {1, 3};
    });
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"Élysée.FR"}, {"élysée.fr"}, {" paris.fr", "paris.fr"}, {"example.com", "Example.COM"},
          {"42", "AB.org"}, {"ab.org"}, {"nowhere.fr"}, {""}})
      for (std::string text : {"", "a"})
        add(fmt::format("domains {}{}", fmt::join(list, " "), text.empty() ? "" : ", text " + text), [&](Finder& f) {
          f.domains = list;
          f.text = text;
        });
    add("everything", [&](Finder& f) {
      f.text = "a";
      f.highlights = {1, 2};
      f.highlightNone = true;
      f.rules = {{cb, "not_equals", "zz"}};
      f.states = {"ok", "duplicate", "invalid"};
      f.sent = false;
      f.domains = {"example.com", "paris.fr"};
      f.consent = {"yes", "unknown"};
    });
    add("everything, with results and reactions", [&](Finder& f) {
      f.text = "a";
      f.rules = {{cb, "not_equals", "zz"}};
      f.sent = true;
      f.domains = {"example.com", "paris.fr", "Élysée.FR"};
      f.results = ResultsFilter{"all", std::nullopt};
      f.opened = false;
    });
    return out;
  }

  // Every finder, alone and with the view's own filters and sorts, gives what the table gives.
  void expect_same(const std::string& when) {
    std::vector<ViewSpec> views(6);
    views[1].state = "ok";
    views[2].highlight = 2;
    views[3].sortBy = column_sql_name(a);
    views[4].sortBy = "highlight";
    views[4].sortAsc = false;
    views[5].sortBy = "state";
    views[5].state = "duplicate";
    for (const auto& [name, finder] : finders()) {
      for (std::size_t k = 0; k < views.size(); ++k) {
        ViewSpec v = views[k];
        v.finder = finder;
        const auto table = query_view_ids(d.doc.conn, v);
        const auto shown = set_view(d.doc, v);
        const std::string where = fmt::format("{}: {} (view {})", when, name, k);
        if (!table) {
          ASSERT_FALSE(shown) << where;
          EXPECT_EQ(shown.error().message, table.error().message) << where;
          continue;
        }
        ASSERT_TRUE(shown) << where << ": " << shown.error().message;
        EXPECT_EQ(d.doc.view_ids.all(), *table) << where;
      }
    }
    ASSERT_TRUE(d.doc.search_copy) << when;
    EXPECT_TRUE(d.doc.search_copy->built) << when;
  }

  Result<void> step(const std::function<Result<void>()>& body) {
    TRY(begin_undo_step(d.doc, "la modification"));
    TRY(body());
    return close_undo_step(d.doc);
  }
};

template <class T>
Result<void> done(Result<T> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

TEST_F(FinderOnCopy, EveryFinderGivesTheTablesRowsThroughEveryChange) {
  expect_same("at first");
  const auto many = [&](std::int64_t from, std::int64_t to, std::int64_t every) {
    TargetIds t;
    for (auto id = from; id <= to; id += every) t.ids.push_back(id);
    return t;
  };
  struct Change {
    const char* name;
    std::function<Result<void>()> run;
  };
  const Change changes[] = {
      {"cells edited", [&] { return step([&] { return done(set_cell_value(d.doc, many(3, 60, 4), a, "Paris Sud")); }); }},
      {"an address edited", [&] { return step([&] { return update_email(d.doc, 11, records::FieldEmail{}, "Éve@Paris.fr"); }); }},
      {"colours", [&] { return step([&] { return done(set_highlight(d.doc, many(1, 240, 2), 10)); }); }},
      {"colours cleared", [&] { return step([&] { return done(set_highlight(d.doc, many(5, 200, 3), std::nullopt)); }); }},
      {"consent", [&] { return step([&] { return done(set_tracking_consent(d.doc, many(2, 240, 3), true)); }); }},
      {"consent undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"consent redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }},
      {"marked sent", [&] { return step([&] { return done(set_sent_state(d.doc, many(1, 120, 5), true)); }); }},
      {"sent marks undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"sent marks redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }},
      {"marked not sent", [&] { return step([&] { return done(set_sent_state(d.doc, many(2, 240, 3), false)); }); }},
      {"a sending's results recorded",
       [&]() -> Result<void> {
         const auto later = d.sending("real", "done", "2026-03-01T10:00:00Z");
         for (std::int64_t id = 4; id < 240; id += 11) d.result(later, id, "ok");
         return {};
       }},
      {"events recorded", [&]() -> Result<void> {
         events(sendings[0], 7, 5);
         events(d.count("SELECT max(id) FROM sendings"), 4, 11);
         return {};
       }},
      {"a tracking reset", [&]() -> Result<void> {
         d.exec(fmt::format("DELETE FROM events WHERE sending_id = {}", sendings[0]));
         return {};
       }},
      {"events after the reset", [&]() -> Result<void> {
         events(sendings[0], 9, 7);
         return {};
       }},
      {"that sending cancelled", [&]() -> Result<void> {
         d.exec("UPDATE sendings SET status = 'cancelled' WHERE id = (SELECT max(id) FROM sendings)");
         return {};
       }},
      {"replaced",
       [&] {
         return step([&] {
           return done(replace_in_rows(d.doc, records::TargetAll{}, records::Replace{std::nullopt, "paris", "Lille", false, false}, true));
         });
       }},
      {"undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"addresses replaced",
       [&] {
         return step([&] {
           return done(replace_in_rows(d.doc, records::TargetAll{},
                                       records::Replace{records::FieldEmail{}, "example.com", "Paris.org", false, false}, true));
         });
       }},
      {"addresses replaced, undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"addresses replaced, redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }},
      {"domains another program wrote", [&]() -> Result<void> {
         d.exec("UPDATE recipients SET domain = 42 WHERE id = 13");
         d.exec("UPDATE recipients SET domain = CAST(x'ff2e6672' AS TEXT) WHERE id = 14");
         d.exec("UPDATE recipients SET domain = 'AB.org' WHERE id = 15");
         return {};
       }},
      {"deleted", [&] { return step([&] { return done(delete_rows(d.doc, many(20, 90, 2))); }); }},
      {"imported",
       [&] {
         return step([&] {
           return done(insert_recipients(d.doc,
                                         {{"new@paris.fr", {{a, "Paris"}, {b, "ab"}}, true},
                                          {"NEW@PARIS.FR", {{a, "  "}}, false},
                                          {"other@ab.org", {{b, "École"}}, std::nullopt}},
                                         std::nullopt));
         });
       }},
      {"undone twice",
       [&]() -> Result<void> {
         TRY(done(undo_steps(d.doc, UndoDirection::Undo)));
         return done(undo_steps(d.doc, UndoDirection::Undo));
       }},
      {"redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }},
      {"a column added", [&]() -> Result<void> {
         auto c = TRY(add_column(d.doc, "Pays"));
         return done(set_cell_value(d.doc, many(1, 240, 7), c.id, "Paris"));
       }},
      {"columns reordered",
       [&]() -> Result<void> {
         auto listed = TRY(list_columns(d.doc.conn));
         std::vector<std::int64_t> order;
         for (auto it = listed.rbegin(); it != listed.rend(); ++it) order.push_back(it->id);
         return reorder_columns(d.doc, order);
       }},
  };
  for (const auto& change : changes) {
    ASSERT_TRUE(change.run()) << change.name;
    expect_same(change.name);
  }
}

// The rows' results and events read in the background: a search while the reading runs waits for
// it instead of asking the table for every row; a reading that a change overtook is not taken; a
// deletion keeps the bytes, while a row's token changed or a deleted row's id given to another row
// has them read again.
TEST_F(FinderOnCopy, TheResultsReadInTheBackgroundAnswerOnlyForTheFileAsItStands) {
  expect_same("at first");
  StateCache& states = *d.doc.state_cache;
  ASSERT_TRUE(states.tracking);
  TrackingCache& cache = *states.tracking;
  const auto settled = [&] {
    return within_deadline([&] { return !cache.pending || cache.pending->done; }, "the reading under way ends");
  };
  Gate gate;
  cache.reading = gate.hook();
  // As at the opening, no reading's length is known: the search waits all the same.
  ASSERT_TRUE(settled());
  cache.last_reading.reset();
  events(sendings[0], 6, 13);
  {
    // The search on a reaction waits for the held reading, which it finds under way.
    ViewSpec v;
    v.finder = Finder{};
    v.finder->mode = "contains";
    v.finder->opened = true;
    const auto table = query_view_ids(d.doc.conn, v);
    ASSERT_TRUE(table);
    const std::uint64_t scans = states.full_scans;
    auto search = std::async(std::launch::async, [&] { return set_view(d.doc, v); });
    const bool held = within_deadline([&] { return gate.reached.load(); }, "the reading is held");
    EXPECT_EQ(search.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    gate.open();
    ASSERT_TRUE(held);
    ASSERT_TRUE(search.get());
    EXPECT_EQ(d.doc.view_ids.all(), *table);
    // Answered from the bytes the reading left, which the document now keeps.
    EXPECT_TRUE(cache.last_reading);
    EXPECT_TRUE(cache.scopes.contains(-1));
    EXPECT_EQ(states.full_scans, scans);
  }
  cache.reading = {};
  expect_same("the reading waited for");
  EXPECT_FALSE(cache.pending);
  {
    // A reading started after a change, then overtaken by events written once it has read the file
    // and before it ends: its bytes are those of the file before them, never the search's answer.
    Gate overtaken;
    cache.reading = overtaken.hook();
    events(sendings[0], 7, 11);
    ASSERT_TRUE(follow_tracking_keys(d.doc));
    ASSERT_TRUE(cache.pending);
    ASSERT_TRUE(within_deadline([&] { return overtaken.reached.load(); }, "the reading has read the file"));
    events(sendings[0], 8, 5);
    overtaken.open();
    ASSERT_TRUE(settled());
    cache.reading = {};
  }
  expect_same("the reading overtaken by events");

  ASSERT_TRUE(settled());
  expect_same("the reading taken");
  ASSERT_TRUE(cache.scopes.contains(-1));
  const TrackingKeys* kept = &cache.scopes.at(-1).keys;
  TargetIds some;
  for (std::int64_t id = 2; id < 120; id += 3) some.ids.push_back(id);
  ASSERT_TRUE(step([&] { return done(delete_rows(d.doc, some)); }));
  expect_same("rows deleted");
  EXPECT_FALSE(cache.pending);
  ASSERT_TRUE(cache.scopes.contains(-1));
  EXPECT_EQ(&cache.scopes.at(-1).keys, kept);

  const std::pair<const char*, const char*> changes[] = {
      {"a row's token changed", "UPDATE recipients SET token = 'autre-' || token WHERE id = 125"},
      {"a deleted row's id given to another row",
       "DELETE FROM recipients WHERE id = 128; INSERT INTO recipients (id, token, email, email_key, domain, syntax_ok, "
       "source, created_at, updated_at) SELECT 128, 'neuf', email, email_key, domain, syntax_ok, source, created_at, "
       "updated_at FROM recipients WHERE id = 130"},
  };
  for (const auto& [name, sql] : changes) {
    ASSERT_TRUE(settled());
    d.exec(sql);
    expect_same(name);
  }
}

// A long list opened from its file: the rows' results and events and every row's sent date are
// read during the opening, so that the first criterion on them, with no search before, is
// answered from them (the sent dates of rows edited meanwhile read again), as the table answers.
TEST_F(FinderOnCopy, TheFirstCriteriaAfterAnOpeningFindWhatTheOpeningRead) {
  long_list();
  d.exec(fmt::format("INSERT OR IGNORE INTO events (sending_id, token, type, at) SELECT {}, token, 'open', "
                     "'2026-02-02T10:00:00Z' FROM recipients WHERE id % 6 = 0 AND id > 240", sendings[0]));
  d.exec("UPDATE recipients SET sent_marked_at = '2026-03-01T10:00:00Z' WHERE id % 101 = 0");
  d.exec(fmt::format("UPDATE recipients SET sent_reset = {} WHERE id % 303 = 0", sendings[0]));
  // A second sending that counts: the results page then offers to pick one of the two.
  const auto second = d.sending("real", "done", "2026-02-10T10:00:00Z");
  d.exec(fmt::format("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT {}, token, email, 'ok' "
                     "FROM recipients WHERE id % 4 = 1", second));
  d.exec(fmt::format("INSERT OR IGNORE INTO events (sending_id, token, type, at) SELECT {}, token, 'open', "
                     "'2026-02-11T10:00:00Z' FROM recipients WHERE id % 8 = 1", second));
  const auto file = d.home.root / "long.ruvarivedo";
  d.exec(fmt::format("VACUUM INTO '{}'", file.string()));
  // And the same list where only the first sending counts, the second cancelled: its chooser then
  // offers that one alone, whose events are not all the events of the campaign.
  const auto one_file = d.home.root / "long-one.ruvarivedo";
  d.exec(fmt::format("UPDATE sendings SET status = 'cancelled' WHERE id = {}", second));
  d.exec(fmt::format("VACUUM INTO '{}'", one_file.string()));
  // And one whose ids have gaps from rows deleted before it was saved: a row's place in the list
  // is then not its id less the first.
  const auto gaps_file = d.home.root / "long-gaps.ruvarivedo";
  d.exec("DELETE FROM recipients WHERE id % 1000 = 3");
  d.exec(fmt::format("VACUUM INTO '{}'", gaps_file.string()));

  std::vector<std::pair<std::string, Finder>> firsts;
  const auto add = [&](std::string name, const std::function<void(Finder&)>& fill) {
    firsts.emplace_back(std::move(name), contains_finder(fill));
  };
  add("results opened", [](Finder& f) { f.results = ResultsFilter{"opened", std::nullopt}; });
  add("results not opened", [](Finder& f) { f.results = ResultsFilter{"unopened", std::nullopt}; });
  add("results clicked", [](Finder& f) { f.results = ResultsFilter{"clicked", std::nullopt}; });
  add("opened", [](Finder& f) { f.opened = true; });
  add("not opened", [](Finder& f) { f.opened = false; });
  add("clicked", [](Finder& f) { f.clicked = true; });
  add("not unsubscribed", [](Finder& f) { f.unsubscribed = false; });
  add("not yet sent", [](Finder& f) { f.sent = false; });
  add("a domain", [](Finder& f) { f.domains = {"exemple.fr"}; });
  // The results page's own, on the sending picked in its chooser.
  const auto add_picked = [&](std::int64_t picked) {
    for (std::string segment : {"opened", "unopened", "clicked"})
      add(fmt::format("results {} of sending {}", segment, picked),
          [&](Finder& f) { f.results = ResultsFilter{segment, picked}; });
  };
  add_picked(sendings[0]);
  const std::size_t one_sending = firsts.size();
  add_picked(second);
  struct Layout {
    const char* name;
    std::filesystem::path file;
    std::size_t finders;  // the first ones of `firsts`
  };
  const Layout layouts[] = {{"two sendings count", file, firsts.size()},
                            {"one sending counts", one_file, one_sending},
                            {"one sending counts, ids with gaps", gaps_file, one_sending}};
  // Rows changed right after the opening: the bytes the reading laid on the opening's rows then
  // no longer stand for them.
  const std::pair<const char*, const char*> edits[] = {
      {"", nullptr},
      {", rows marked sent before it", "UPDATE recipients SET sent_marked_at = '2026-04-01T10:00:00Z' WHERE id % 1000 = 7"},
      {", rows deleted before it", "DELETE FROM recipients WHERE id % 1000 = 5"}};
  for (const auto& layout : layouts) {
    for (const auto& [edit_name, edit] : edits) {
      const bool edited = edit != nullptr;
      for (std::size_t k = 0; k < layout.finders; ++k) {
        const auto& [name, finder] = firsts[k];
        const std::string where = fmt::format("{}, {}{}", name, layout.name, edit_name);
        auto doc = open_campaign_path(d.home.root / "work", layout.file);
        ASSERT_TRUE(doc) << doc.error().message;
        ASSERT_TRUE(start_search_copy(*doc));
        ASSERT_TRUE(follow_tracking_keys(*doc));
        ASSERT_TRUE(doc->search_copy && doc->search_copy->pending) << where;
        TrackingCache& cache = *doc->state_cache->tracking;
        ASSERT_TRUE(cache.pending) << where;
        const std::weak_ptr<TrackingReading> opening = cache.pending;
        if (edited) {
          ASSERT_TRUE(doc->conn.run(edit));
        }
        ViewSpec v;
        v.finder = finder;
        const auto table = query_view_ids(doc->conn, v);
        ASSERT_TRUE(table) << where;
        ASSERT_TRUE(set_view(*doc, v)) << where;
        EXPECT_EQ(doc->view_ids.all(), *table) << where;
        // The reading begun at the opening gave the bytes, and the dates came with the copy.
        if (finder.results || finder.opened || finder.clicked || finder.unsubscribed) {
          EXPECT_TRUE(opening.expired() || cache.pending != opening.lock()) << where;
          EXPECT_TRUE(cache.scopes.contains(-1) && cache.last_reading) << where;
          // None read by the search itself: a picked sending's bytes came with those of all.
          EXPECT_EQ(cache.read_here, 0u) << where;
          // Nor laid on the rows by it, while the rows stand as the opening read them.
          if (!edited) {
            EXPECT_EQ(cache.laid_here, 0u) << where;
          }
        }
        if (finder.sent) {
          EXPECT_TRUE(doc->search_copy->small.sent_known) << where;
        }
        close_document(std::move(*doc));
      }
    }
  }
}

// Right after an opening, a criterion on not reacting (sent, and no such event) is answered before
// the sent dates are numbered, from the marks and resets the opening read and the sendings'
// results, as the table answers it; once a row has changed since, it waits for the numbers.
TEST_F(FinderOnCopy, NotReactingRightAfterAnOpeningIsToldBeforeTheSentDates) {
  reacted_list();
  const auto file = d.home.root / "long.ruvarivedo";
  d.exec(fmt::format("VACUUM INTO '{}'", file.string()));

  std::vector<std::pair<std::string, Finder>> finders;
  for (const auto& [name, which] : {std::pair{"not opened", &Finder::opened}, {"not clicked", &Finder::clicked},
                                    {"not unsubscribed", &Finder::unsubscribed}}) {
    Finder f;
    f.mode = "contains";
    f.*which = false;
    finders.emplace_back(name, f);
  }
  for (bool edited : {false, true}) {
    for (const auto& [name, finder] : finders) {
      const std::string where = fmt::format("{}{}", name, edited ? ", rows marked sent and reset before it" : "");
      auto doc = open_campaign_path(d.home.root / "work", file);
      ASSERT_TRUE(doc) << doc.error().message;
      // The opening's reading of the copy again, its numbering held: the working copy has its very rows.
      Gate numbering;
      doc->early_search = start_early_search_copy(doc->work_path, nullptr, SearchBuildOptions{.numbering = numbering.hook()});
      ASSERT_TRUE(start_search_copy(*doc));
      ASSERT_TRUE(follow_tracking_keys(*doc));
      if (edited) {
        ASSERT_TRUE(doc->conn.run("UPDATE recipients SET sent_marked_at = '2026-04-01T10:00:00Z' WHERE id % 1000 = 7"));
        ASSERT_TRUE(doc->conn.run(fmt::format("UPDATE recipients SET sent_reset = {} WHERE id % 1000 = 9", sendings[1])));
      }
      ViewSpec v;
      v.finder = finder;
      set_while_held(*doc, v, numbering, edited, "the numbering", where);
      close_document(std::move(*doc));
    }
  }
}

// Right after an opening, a first criterion on not reacting or on domains, with nothing else, is
// answered while the copy of the cells is still being read, from what the opening's scan of the
// states read of the rows, as the table answers it and as the copy answers it once there; once a
// row has changed since, it waits for the copy.
TEST_F(FinderOnCopy, AFirstClickOnNotReactingOrDomainsIsAnsweredBeforeTheCopyAsAfterIt) {
  reacted_list();
  // Domains stored otherwise than their fold, as a file written elsewhere may hold them.
  d.exec("UPDATE recipients SET domain = 'Exemple.FR' WHERE id % 11 = 0");
  d.exec("UPDATE recipients SET domain = 'autre.fr' WHERE id % 13 = 0");
  const auto file = d.home.root / "long.ruvarivedo";
  d.exec(fmt::format("VACUUM INTO '{}'", file.string()));

  std::vector<std::pair<std::string, Finder>> firsts;
  const auto add = [&](std::string name, const std::function<void(Finder&)>& fill) {
    firsts.emplace_back(std::move(name), contains_finder(fill));
  };
  add("not opened", [](Finder& f) { f.opened = false; });
  add("not clicked", [](Finder& f) { f.clicked = false; });
  add("not unsubscribed", [](Finder& f) { f.unsubscribed = false; });
  add("a domain", [](Finder& f) { f.domains = {"exemple.fr"}; });
  add("domains as stored", [](Finder& f) { f.domains = {"Exemple.FR", "autre.fr"}; });
  add("a domain, not opened, clicked", [](Finder& f) {
    f.domains = {"exemple.fr"};
    f.opened = false;
    f.clicked = true;
  });
  add("results opened, domains", [](Finder& f) {
    f.results = ResultsFilter{"opened", std::nullopt};
    f.domains = {"autre.fr", "exemple.fr"};
  });
  for (bool edited : {false, true}) {
    for (const auto& [name, finder] : firsts) {
      const std::string where = fmt::format("{}{}", name, edited ? ", rows marked sent and moved before it" : "");
      auto doc = open_campaign_path(d.home.root / "work", file);
      ASSERT_TRUE(doc) << doc.error().message;
      // The opening's reading of the copy again, its readers held: the working copy has its very rows.
      Gate cells;
      doc->early_search = start_early_search_copy(
          doc->work_path, nullptr, SearchBuildOptions{.reading = [&](const std::atomic<bool>&) { cells.hook()(); }});
      ASSERT_TRUE(start_search_copy(*doc));
      ASSERT_TRUE(follow_tracking_keys(*doc));
      if (edited) {
        ASSERT_TRUE(doc->conn.run("UPDATE recipients SET sent_marked_at = '2026-04-01T10:00:00Z' WHERE id % 1000 = 7"));
        ASSERT_TRUE(doc->conn.run("UPDATE recipients SET domain = 'autre.fr' WHERE id % 1000 = 14"));
      }
      ViewSpec v;
      v.finder = finder;
      set_while_held(*doc, v, cells, edited, "the copy's readers", where);
      const auto table = query_view_ids(doc->conn, v);
      ASSERT_TRUE(table) << where;
      // The same click once the copy is there, answered from it alone.
      ASSERT_TRUE(current_search_copy(*doc));
      doc->search_copy->opening.reset();
      doc->finder_rows.reset();
      ASSERT_TRUE(set_view(*doc, ViewSpec{}));
      ASSERT_TRUE(set_view(*doc, v)) << where;
      EXPECT_EQ(doc->view_ids.all(), *table) << where << ", from the copy";
      close_document(std::move(*doc));
    }
  }
}

// The domain's text and rules, tested once for each domain, find the rows whose own folded domain
// meets them, on both paths.
TEST_F(FinderOnCopy, TheDomainsTextAndRulesFindTheRowsWhoseDomainMeetsThem) {
  d.add("marie@Élysée.FR", {});
  d.add("  jean@Ab.Org  ", {});
  std::vector<std::pair<std::int64_t, std::string>> domains;  // id, folded domain
  {
    auto st = d.doc.conn.prepare("SELECT id, domain FROM recipients ORDER BY id").value();
    while (st.step().value()) domains.emplace_back(st.int64(0), cor_fold(st.text_view(1)));
  }
  using Test = std::function<bool(const std::string&, const std::string&)>;
  const std::vector<std::tuple<std::string, Test>> modes = {
      {"contains", [](const std::string& c, const std::string& v) { return c.find(v) != std::string::npos; }},
      {"starts", [](const std::string& c, const std::string& v) { return c.starts_with(v); }},
      {"exact", [](const std::string& c, const std::string& v) { return c == v; }},
  };
  const std::vector<std::tuple<std::string, Test>> ops = {
      {"contains", std::get<1>(modes[0])},
      {"not_contains", [](const std::string& c, const std::string& v) { return c.find(v) == std::string::npos; }},
      {"equals", std::get<1>(modes[2])},
      {"not_equals", [](const std::string& c, const std::string& v) { return c != v; }},
      {"starts", std::get<1>(modes[1])},
      {"not_starts", [](const std::string& c, const std::string& v) { return !c.starts_with(v); }},
      {"ends", [](const std::string& c, const std::string& v) { return c.ends_with(v); }},
      {"not_ends", [](const std::string& c, const std::string& v) { return !c.ends_with(v); }},
  };
  for (const std::string text : {"paris", "EXAMPLE.COM", "élysée", "ab.org", ".fr", "o", "%", "zz"}) {
    const std::string v = fold_search_text(text);
    const auto expected = [&](const Test& test) {
      Ids out;
      for (const auto& [id, folded] : domains)
        if (test(folded, v)) out.push_back(id);
      return out;
    };
    std::vector<std::pair<std::string, Finder>> cases;
    for (const auto& [mode, test] : modes) {
      Finder f;
      f.mode = mode;
      f.text = text;
      f.field = "domain";
      cases.emplace_back("text " + mode, f);
    }
    for (const auto& [op, test] : ops) {
      Finder f;
      f.mode = "contains";
      f.rules = {{"domain", op, text}};
      cases.emplace_back("rule " + op, f);
    }
    std::size_t k = 0;
    for (const auto& [name, f] : cases) {
      const auto& test = k < modes.size() ? std::get<1>(modes[k]) : std::get<1>(ops[k - modes.size()]);
      ++k;
      ViewSpec view;
      view.finder = f;
      const auto want = expected(test);
      EXPECT_EQ(query_view_ids(d.doc.conn, view).value(), want) << name << " '" << text << "' on the table";
      ASSERT_TRUE(set_view(d.doc, view)) << name;
      EXPECT_EQ(d.doc.view_ids.all(), want) << name << " '" << text << "' on the copy";
    }
  }
}

// A change of many rows at once is followed without the next search reading them one by one: the
// colours, consents and sent marks (their keys alone read again), the deleted rows let go (and
// put back from what the copy kept of them) and the replaced cells written in memory as the
// change, its undo or its redo commits, anything else read again over several connections; each
// search and sort after it gives what the table gives.
TEST_F(FinderOnCopy, ABulkChangeIsFollowedWithoutReadingTheRowsOneByOne) {
  std::vector<records::RowIn> rows;
  for (int i = 0; i < 9000; ++i)
    rows.push_back({fmt::format("r{}@exemple.fr", i), {{a, i % 3 ? "Paris" : "Lyon"}, {b, fmt::format("n{}", i % 7)}},
                    std::nullopt});
  ASSERT_TRUE(insert_recipients(d.doc, rows, std::nullopt));
  Finder paris;
  paris.mode = "contains";
  paris.text = "paris";
  ViewSpec v;
  v.finder = paris;
  ASSERT_TRUE(set_view(d.doc, v));
  auto* copy = d.doc.search_copy.get();
  ASSERT_TRUE(copy && copy->built);
  copy->read_in_parts_from = 0;
  const auto every_other = [&] {
    TargetIds t;
    for (std::int64_t id = 1; id <= 9240; id += 2) t.ids.push_back(id);
    return t;
  };
  const auto last_rows = [&] {
    TargetIds t;
    for (std::int64_t id = 7001; id <= 9240; ++id) t.ids.push_back(id);
    return t;
  };
  std::vector<records::RowIn> others;
  for (int i = 0; i < 2240; ++i) others.push_back({fmt::format("autre{}@exemple.fr", i), {{a, "Paris Est"}}, std::nullopt});
  const auto same = [&](const std::string& when) {
    for (ViewSpec w : {ViewSpec{}, v}) {
      for (std::string by : {"highlight", "consent", "sent", ""}) {
        w.sortBy = by.empty() ? std::nullopt : std::optional(by);
        const auto table = query_view_ids(d.doc.conn, w).value();
        ASSERT_TRUE(set_view(d.doc, w)) << when;
        EXPECT_EQ(d.doc.view_ids.all(), table) << when << " by " << by;
      }
    }
  };
  struct Bulk {
    const char* name;
    std::function<Result<void>()> run;
    bool in_memory;  // keys, deletions (done, undone or redone) and replaces: followed without reading rows
    // Rows still read one by one: a replace reads those whose cells hold the separator or bad UTF-8.
    std::size_t read_again = 0;
  };
  const Bulk changes[] = {
      {"colours", [&] { return step([&] { return done(set_highlight(d.doc, every_other(), 4)); }); }, true},
      {"consents", [&] { return step([&] { return done(set_tracking_consent(d.doc, every_other(), false)); }); }, true},
      {"colours cleared", [&] { return step([&] { return done(set_highlight(d.doc, records::TargetAll{}, std::nullopt)); }); }, true},
      {"colours undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      {"consents undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      {"consents redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }, true},
      {"sent marks", [&] { return step([&] { return done(set_sent_state(d.doc, every_other(), true)); }); }, true},
      {"sent marks undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      {"sent marks redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }, true},
      {"sent marks taken off", [&] { return step([&] { return done(set_sent_state(d.doc, every_other(), false)); }); }, true},
      {"replaced everywhere",
       [&] {
         copy->text.shrink_to_fit();  // no room left: the new texts are packed with the others
         return step([&] {
           return done(replace_in_rows(d.doc, records::TargetAll{}, records::Replace{std::nullopt, "paris", "Paris Sud", false, false}, true));
         });
       }, true, 240},
      {"replaced in one column",
       [&] {
         return step([&] {
           return done(replace_in_rows(d.doc, records::TargetAll{}, records::Replace{records::FieldColumn{b}, "n", "É", false, false}, true));
         });
       }, true, 240},
      {"replace undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true, 240},
      {"replace redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }, true, 240},
      {"both replaces undone",
       [&]() -> Result<void> {
         TRY(done(undo_steps(d.doc, UndoDirection::Undo)));
         return done(undo_steps(d.doc, UndoDirection::Undo));
       }, true, 240},
      {"a few deleted", [&] { return step([&] { return done(delete_rows(d.doc, TargetIds{{2, 4, 6, 9000}})); }); }, true},
      {"their deletion undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      {"deleted", [&] { return step([&] { return done(delete_rows(d.doc, every_other())); }); }, true},
      {"deletion undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      {"deletion redone", [&] { return done(undo_steps(d.doc, UndoDirection::Redo)); }, true},
      {"deletion undone again", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      // The last rows deleted, as many added in their place under the same ids, their addition
      // undone: the rows the deletion put back are those it took, not those of the addition.
      {"the last rows deleted", [&] { return step([&] { return done(delete_rows(d.doc, last_rows())); }); }, true},
      {"rows added in their place", [&] { return step([&] { return done(insert_recipients(d.doc, others, std::nullopt)); }); },
       false, others.size()},
      {"their addition undone", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
      {"the last rows put back", [&] { return done(undo_steps(d.doc, UndoDirection::Undo)); }, true},
  };
  for (const auto& change : changes) {
    const auto reads = copy->reads_in_parts;
    ASSERT_TRUE(change.run()) << change.name;
    if (change.in_memory) {
      EXPECT_TRUE(copy->touched.size() <= change.read_again && !copy->full) << change.name;
    }
    ASSERT_TRUE(set_view(d.doc, v)) << change.name;
    ASSERT_EQ(d.doc.search_copy.get(), copy);
    // Read again in parts when the rows changed otherwise; the rest needs no reading.
    EXPECT_EQ(copy->reads_in_parts, reads + (change.in_memory ? 0 : 1)) << change.name;
    same(change.name);
  }
  // A change that fails part way is rolled back: the colours it had set stay out of the keys.
  d.exec("CREATE TEMP TRIGGER refuse AFTER UPDATE OF highlight ON recipients WHEN new.id = 8001 BEGIN SELECT "
         "RAISE(ABORT, 'refused'); END;");
  EXPECT_FALSE(set_highlight(d.doc, every_other(), 7));
  d.exec("DROP TRIGGER refuse");
  same("a change rolled back");
  // Rows deleted one by one, the hundredth refused.
  d.exec("CREATE TEMP TABLE deleted (id INTEGER); CREATE TEMP TRIGGER refuse AFTER DELETE ON recipients BEGIN "
         "INSERT INTO deleted VALUES (old.id); SELECT RAISE(ABORT, 'refused') WHERE (SELECT count(*) FROM deleted) "
         ">= 100; END;");
  TargetIds some;
  for (std::int64_t id = 7001; id <= 8001; id += 2) some.ids.push_back(id);
  EXPECT_FALSE(delete_rows(d.doc, some));
  d.exec("DROP TRIGGER refuse; DROP TABLE deleted");
  same("a deletion rolled back");
}

}  // namespace
}  // namespace ruvarivedo::store
