/*
 * Checks the commands that shape the recipient grid: columns, highlight names, paging through the
 * view, the view's stamp, the undo history and the state counts kept for the list. Apart from the
 * window arithmetic, which is called directly, tests send commands through the fixture, where ok
 * gives a reply and error gives the refusal's message. They begin with doc_new, since document
 * commands refuse without an open campaign, and a fresh campaign has two columns with ids 1 and 2.
 * Steps inside a test build on each other: ids, history entries and stamps left by one command are
 * the input of the next, so their order matters.
 */
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/bodies/view_bodies.hpp"

#include <functional>

#include <fmt/format.h>

#include "base/record_codec.hpp"
#include "campaign/store/recipients/recipient_states.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

struct GridTest : BodiesFixture {
  std::vector<std::int64_t> insert_n(int n) {
    std::vector<std::string> emails;
    for (int i = 0; i < n; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
    return insert(emails);
  }
};

TEST(ViewWindow, StopsAtTheEndAndAtTheCap) {
  struct Case {
    std::size_t len;
    std::uint64_t offset, limit, cap;
    // The expected range leaves its end out: 12 rows read from offset 10 with limit 5 give 10 to
    // 12, that is two rows.
    std::size_t begin, end;
  };
  // Serves both as "no cap" and as an extreme limit. With offset 5, a plain offset + limit would
  // wrap round to 4, an end before the beginning; the window must stop at 12 instead.
  const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {3000, 0, 5000, 1000, 0, 1000}, {12, 10, 5, none, 10, 12}, {12, 12, 5, none, 12, 12},
      {12, 99, 5, none, 12, 12},      {12, 3, 0, none, 3, 3},    {12, 5, none, none, 5, 12},  // no overflow
  };
  for (const auto& c : cases) {
    auto w = bodies::view_window(c.len, c.offset, c.limit, c.cap);
    EXPECT_EQ(w.begin, c.begin) << c.len << " " << c.offset << " " << c.limit;
    EXPECT_EQ(w.end, c.end) << c.len << " " << c.offset << " " << c.limit;
  }
}

TEST_F(GridTest, ColumnWidthIsClampedBeforeItIsStored) {
  ok("doc_new");
  // Widths are held between 40 and 1200. The pairs sit on, just inside and beyond each bound, so
  // an off-by-one at either end shows.
  const std::pair<int, int> cases[] = {{10, 40}, {-5, 40}, {40, 40}, {41, 41}, {1199, 1199}, {1200, 1200}, {5000, 1200}};
  for (auto [given, stored] : cases) {
    auto info = ok("column_width", {{"id", 1}, {"width", given}});
    EXPECT_EQ(info["columns"][0]["width"], stored) << given;
  }
  // An unknown column is no error.
  EXPECT_EQ(ok("column_width", {{"id", 77}, {"width", 100}})["columns"].size(), 2u);
}

TEST_F(GridTest, ColumnsAreAddedRenamedReorderedAndRefused) {
  ok("doc_new");
  auto info = ok("column_add", {{"label", "Ville"}});
  ASSERT_EQ(info["columns"].size(), 3u);
  EXPECT_EQ(info["columns"][2]["label"], "Ville");
  // The id is read from the reply because the rename and the reorder below address the column by
  // id, not by position.
  std::int64_t ville = info["columns"][2]["id"];

  // The merge key is derived again from the new label, in lower case, so it does not stay that of
  // "Ville".
  EXPECT_EQ(ok("column_rename", {{"id", ville}, {"label", "Commune"}})["columns"][2]["mergeKey"], "commune");
  EXPECT_EQ(error("column_rename", {{"id", 99}, {"label", "X"}}), "Colonne introuvable.");
  EXPECT_EQ(error("column_add", {{"label", "  "}}), "Le nom de la colonne est vide.");

  info = ok("columns_reorder", {{"order", {ville, 2, 1}}});
  std::vector<std::int64_t> ids;
  for (const auto& c : info["columns"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{ville, 2, 1}));
}

TEST_F(GridTest, HighlightNamesAreTrimmedAndABlankNameRemovesIt) {
  ok("doc_new");
  // The code goes in as a number and comes back as text, since the keys of a JSON object are
  // strings.
  EXPECT_EQ(ok("highlight_label_set", {{"code", 3}, {"label", "  Clients "}})["highlightLabels"], json({{"3", "Clients"}}));
  EXPECT_EQ(ok("highlight_label_set", {{"code", 3}, {"label", " \t"}})["highlightLabels"], json::object());
  // A code that is no colour changes nothing and is no error.
  EXPECT_EQ(ok("highlight_label_set", {{"code", 11}, {"label", "X"}})["highlightLabels"], json::object());
}

TEST_F(GridTest, ViewPagesThroughItsRowsAndFindsThem) {
  ok("doc_new");
  // These rows take positions 0 to 11; the one inserted next takes position 12 and the id after
  // the last of these.
  auto ids = insert_n(12);
  ok("rows_insert", {{"rows", {{{"email", "zoe@autre.fr"}}}}, {"source", nullptr}});

  // Only three rows remain from position 10, so a limit of 5 gives three ids.
  EXPECT_EQ(ok("view_ids", {{"offset", 10}, {"limit", 5}}), json({ids[10], ids[11], ids[11] + 1}));
  auto rows = ok("view_rows", {{"offset", 12}, {"limit", 1000}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["email"], "zoe@autre.fr");
  // An offset equal to the view's length is an empty page, not an error.
  EXPECT_EQ(ok("view_rows", {{"offset", 13}, {"limit", 10}}), json::array());

  auto info = ok("view_set", {{"spec", {{"search", "autre"}}}});
  EXPECT_EQ(info["viewLen"], 1);
  EXPECT_EQ(info["view"]["search"], "autre");
  // A row that exists but is filtered out has no position. The row that matches answers 0, its
  // place in the filtered view, although it is at 12 in the whole list.
  EXPECT_EQ(ok("view_index", {{"id", ids[0]}}), json(nullptr));
  EXPECT_EQ(ok("view_index", {{"id", ids[11] + 1}}), 0);
}

// Every change that moves the view's rows gives it a new stamp: a page, a range or a whole-view
// target named for the stamp the window showed before is refused as such, and acts on nothing.
TEST_F(GridTest, AReadOrATargetOfAViewThatMovedIsRefused) {
  ok("doc_new");
  auto ids = insert_n(6);
  ok("rows_insert", {{"rows", {{{"email", "zoe@autre.fr"}}}}, {"source", nullptr}});
  struct Case {
    const char* name;
    // Gives back the campaign info whatever the command: some reply with it directly, others wrap
    // it under "info".
    std::function<json()> move;
    bool moves;
  };
  // The cases run in this order on one campaign. "undo" takes back the duplicate made just before
  // it, and ids[1] is gone after "delete", so later cases name other rows.
  const Case cases[] = {
      {"search", [&] { return ok("view_set", {{"spec", {{"finder", {{"text", "r"}}}}}}); }, true},
      {"sort", [&] { return ok("view_set", {{"spec", {{"finder", {{"text", "r"}}}, {"sortBy", "email"}, {"sortAsc", false}}}}); }, true},
      {"delete", [&] { return ok("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {ids[1]}}}}}); }, true},
      {"add", [&] { return ok("row_add")["info"]; }, true},
      {"duplicate", [&] { return ok("rows_duplicate", {{"target", {{"kind", "ids"}, {"ids", {ids[2]}}}}})["info"]; }, true},
      {"undo", [&] { return ok("undo")["info"]; }, true},
      {"search cleared", [&] { return ok("view_set", {{"spec", json::object()}}); }, true},
      {"highlight", [&] { return ok("rows_highlight", {{"target", {{"kind", "ids"}, {"ids", {ids[3]}}}}, {"code", 2}}); }, false},
  };
  for (const auto& c : cases) {
    const auto before = ok("doc_info")["viewGen"].get<std::uint64_t>();
    const auto info = c.move();
    const auto now = info["viewGen"].get<std::uint64_t>();
    EXPECT_EQ(now != before, c.moves) << c.name;
    EXPECT_EQ(ok("doc_info")["viewGen"], now) << c.name;
    // The current stamp must be accepted. The minimum allows for a view that holds fewer than
    // three rows.
    EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 3}, {"gen", now}}).size(), std::min<std::size_t>(3, info["viewLen"].get<std::size_t>()))
        << c.name;
    // When the stamp did not change, before and now are equal, so there is no old stamp to refuse.
    if (!c.moves) continue;
    for (const char* read : {"view_rows", "view_ids"}) {
      auto r = run(read, {{"offset", 0}, {"limit", 3}, {"gen", before}});
      ASSERT_FALSE(r.has_value()) << c.name << " " << read;
      EXPECT_EQ(r.error().kind, ErrorKind::view_moved) << c.name << " " << read;
    }
    const auto hl = [&] { return ok("doc_info")["counts"]; };
    // Taken before the refused deletion and compared after it: a refusal that had already removed
    // rows would change the total.
    const auto counts = hl();
    auto acted = run("rows_delete", {{"target", {{"kind", "view"}, {"gen", before}}}});
    ASSERT_FALSE(acted.has_value()) << c.name;
    EXPECT_EQ(acted.error().kind, ErrorKind::view_moved) << c.name;
    EXPECT_EQ(hl(), counts) << c.name;
  }
  // the stamp shown now is the view's: a whole-view action with it acts on exactly that view
  ok("view_set", {{"spec", {{"finder", {{"text", "autre"}}}}}});
  const auto shown = ok("doc_info");
  ASSERT_EQ(shown["viewLen"], 1);
  // Only the one row shown may go. Were the target taken as the whole list, the total would fall
  // by more than one.
  const auto after = ok("rows_delete", {{"target", {{"kind", "view"}, {"gen", shown["viewGen"]}}}});
  EXPECT_EQ(after["viewLen"], 0);
  EXPECT_EQ(after["counts"]["total"], shown["counts"]["total"].get<int>() - 1);
}

TEST_F(GridTest, ViewRowsReadsAtMostAThousandRows) {
  ok("doc_new");
  insert_n(1500);
  // The cap of 1000 decides here; in the next read the list ends first, 1500 - 1400 = 100 rows.
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 5000}}).size(), 1000u);
  EXPECT_EQ(ok("view_rows", {{"offset", 1400}, {"limit", 5000}}).size(), 100u);
}

TEST_F(GridTest, ColumnValuesAreTheMostFrequentFirst) {
  ok("doc_new");
  json rows = json::array();
  // Lyon comes three times, Paris twice and Nice once, which fixes the expected order without a
  // tie. The empty value must not be listed.
  for (auto city : {"Lyon", "Paris", "Lyon", "", "Nice", "Lyon", "Paris"})
    rows.push_back({{"email", "a@x.fr"}, {"values", {{1, city}}}});
  ok("rows_insert", {{"rows", rows}, {"source", nullptr}});
  EXPECT_EQ(ok("column_values", {{"column", 1}}), json({"Lyon", "Paris", "Nice"}));
  // A column that exists but holds no value answers an empty list; only an unknown column is an
  // error.
  EXPECT_EQ(ok("column_values", {{"column", 2}}), json::array());
  EXPECT_EQ(error("column_values", {{"column", 42}}), "Colonne introuvable.");
}

TEST_F(GridTest, DeletingAColumnForgetsTheUndoHistory) {
  ok("doc_new");
  auto ids = insert_n(2);
  ok("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {ids[0]}}}}});
  // Makes sure there is an entry to forget, otherwise the null expected below would prove nothing.
  ASSERT_EQ(ok("doc_info")["undo"], "la suppression");
  auto info = ok("column_delete", {{"id", 1}});
  EXPECT_EQ(info["undo"], json(nullptr));
  EXPECT_EQ(info["redo"], json(nullptr));
  EXPECT_EQ(info["columns"].size(), 1u);
  // Undoing with an empty history succeeds and answers a null label.
  EXPECT_EQ(ok("undo")["label"], json(nullptr));
  EXPECT_EQ(error("column_delete", {{"id", 1}}), "Colonne introuvable.");
}

TEST_F(GridTest, DeletingAColumnForgetsTheRedoHistoryToo) {
  ok("doc_new");
  auto ids = insert_n(3);
  // Editing a cell and undoing it fills the redo stack, while the earlier insertion stays on the
  // undo stack, so both hold an entry when the column is deleted.
  ok("row_update", {{"id", ids[0]}, {"field", {{"kind", "column"}, {"id", 1}}}, {"value", "Dupont"}});
  ASSERT_EQ(ok("undo")["info"]["redo"], "la modification de la cellule");
  ASSERT_EQ(ok("doc_info")["undo"], "l'ajout de destinataires");
  // Both stacks may name the column that goes.
  auto info = ok("column_delete", {{"id", 1}});
  EXPECT_EQ(info["undo"], json(nullptr));
  EXPECT_EQ(info["redo"], json(nullptr));
  EXPECT_EQ(ok("redo")["label"], json(nullptr));
  EXPECT_EQ(ok("undo")["label"], json(nullptr));
  // Had the emptied undo stack still acted, the insertion would have been taken back and the three
  // rows lost.
  EXPECT_EQ(ok("doc_info")["counts"]["total"], 3);
  // The other column commands leave the history as it is.
  ok("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {ids[2]}}}}});
  // The deletion just above puts a new entry on the undo stack, which each command must leave on
  // top. Column 1 is gone by now, so the order lists only 2.
  const std::pair<std::string, json> keeping[] = {
      {"column_rename", {{"id", 2}, {"label", "Prénoms"}}},
      {"column_width", {{"id", 2}, {"width", 300}}}, {"columns_reorder", {{"order", {2}}}},
      {"highlight_label_set", {{"code", 2}, {"label", "Clients"}}}, {"view_set", {{"spec", {{"search", "x"}}}}}};
  for (const auto& [cmd, args] : keeping) EXPECT_EQ(ok(cmd, args)["undo"], "la suppression") << cmd;
}


// A large insert's reply counts the states of the rows it added from what the insert knew, with
// no pass over the whole list; they are the counts and states the rows themselves give when read
// again, whatever the rows before it were.
TEST_F(GridTest, ALargeInsertCountsItsRowsAsTheListReadAgainDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // inserted first, in a small insert
    const char* before_sql;           // then changed as another program might have
  };
  const Case cases[] = {
      {"an empty list", {}, ""},
      {"duplicates of rows already there, valid, invalid and blocked",
       {"k1@x.fr", "not an address", "K2@X.fr", "k3@x.fr", "k4@x.fr"},
       "UPDATE recipients SET block_reason = 'bounced' WHERE email = 'k3@x.fr';"
       "UPDATE recipients SET block_reason = 'unsubscribed' WHERE email = 'k4@x.fr'"},
      {"a row of a syntax flag of its own", {"k5@x.fr"}, "UPDATE recipients SET syntax_ok = 2"},
  };
  for (const auto& c : cases) {
    ok("doc_new");
    if (!c.before.empty()) insert(c.before);
    ASSERT_TRUE(open_doc().conn.exec(c.before_sql)) << c.name;
    // Has the counts asked for after the direct SQL change and before the scan counter is noted,
    // so that a full read made here is not charged to the insert.
    ok("doc_info");
    json rows = json::array();
    // Every fifth address repeats one of this insert, every seventh one is not an address.
    for (int i = 0; i < 6000; ++i) {
      std::string email = i % 7 == 3 ? "not an address" : fmt::format("k{}@x.fr", i % 5 == 4 ? i / 5 : i);
      if (i % 11 == 0) email = fmt::format("K{}@X.FR", i % 13);
      rows.push_back({{"email", email}});
    }
    const auto scans = open_doc().state_cache->full_scans;
    auto reply = ok("rows_insert", {{"rows", rows}, {"source", nullptr}});
    EXPECT_EQ(open_doc().state_cache->full_scans, scans) << c.name << ": the list was read again";
    auto& doc = open_doc();
    // Counted by a query on the database, independently of the states the document keeps, so a
    // wrong kept count cannot confirm itself.
    const auto fresh = store::count_states_by_query(doc.conn).value();
    EXPECT_EQ(reply["info"]["counts"], write_value(fresh)) << c.name;
    // Equal counts would say little if both were zero; each case must really contain duplicates
    // and invalid addresses.
    EXPECT_GT(fresh.duplicate, 0) << c.name;
    EXPECT_GT(fresh.invalid, 0) << c.name;
    auto scan = store::compute_row_states(doc.conn).value();
    ASSERT_TRUE(scan) << c.name;
    // Right totals could hide states given to the wrong rows, so the kept ids and states are also
    // compared in full with a new scan.
    const auto* kept = store::doc_row_states(doc).value();
    ASSERT_NE(kept, nullptr) << c.name;
    EXPECT_EQ(kept->ids, scan->ids) << c.name;
    EXPECT_EQ(kept->states, scan->states) << c.name;
  }
}

}  // namespace
}  // namespace ruvarivedo::testing
