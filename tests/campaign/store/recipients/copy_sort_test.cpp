// The first sort of a long list, taken from the search copy's folded keys and finished in the
// background, against a sort from scratch over the table: the first page before the rest, the
// whole order after, and the kept order it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"
#include "campaign/store/recipient_fixture.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;
using Ids = std::vector<std::int64_t>;
using records::TargetIds;

struct CopySort : testing::TwoColumnDoc {
  void SetUp() override {
    // Cells whose keys the copy must give as the table does: case, accents, spaces of every kind
    // around them (never inside), keys alike over their first eight bytes, empty and missing ones.
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"Orléans", "ŒUVRE"}, {" paris ", "x"}, {"PARIS", ""}, {"\xc2\xa0Paris\xc2\xa0", "y"}, {"\tLyon\n", " "},
        {"ÉCOLE", "ecole"}, {"abcdefghij1", "abcdefgh"}, {"abcdefghij0", "abcdefgh "}, {"abcdefgh", "Ἀθῆναι"},
        {"\xe3\x80\x80zen\xe3\x80\x80", "ΣΟΦΙΑ"}, {"", "z"}, {"İstanbul", "straße"}};
    for (std::size_t i = 0; i < cells.size(); ++i)
      d.add(fmt::format("{}r{}@Example.com", i % 2 ? " " : "", i), {{a, cells[i].first}, {b, cells[i].second}});
    d.add("noval@example.com");
    // Rows the copy holds no text for (bad UTF-8 in a cell or the address) and one with a separator in a cell:
    // their keys are read from the table.
    auto bad = d.add("bad@example.com", {{a, "Nice"}});
    d.exec(fmt::format("UPDATE recipients SET c{} = CAST(x'ff41' AS TEXT) WHERE id = {}", b, bad));
    auto split = d.add("split@example.com", {{b, "Metz"}});
    d.exec(fmt::format("UPDATE recipients SET c{} = 'a' || char(1) || 'b' WHERE id = {}", a, split));
    auto bare = d.add("x@example.com", {{a, "Caen"}});
    d.exec(fmt::format("UPDATE recipients SET email = CAST(x'ff40' AS TEXT) WHERE id = {}", bare));
    // Enough rows to be sorted in the background, with many rows to a key.
    d.exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24000) "
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c{0}, c{1}) "
        "SELECT 't' || i, 'u' || (i * 7919 % 24000) || '@Exemple.fr', 'k' || i, 'exemple.fr', 1, '2026', '2026', "
        "CASE i % 5 WHEN 0 THEN 'Zoé ' || (i % 300) WHEN 1 THEN 'zoe ' || (i % 300) WHEN 2 THEN NULL "
        "WHEN 3 THEN ' Écrin' ELSE 'ville' || (i % 1000) END, printf('%08d', i % 997) FROM n",
        a, b));
    // The copy, built by a search.
    ViewSpec search;
    search.search = "e";
    EXPECT_TRUE(set_view(d.doc, search));
    EXPECT_TRUE(set_view(d.doc, ViewSpec{}));
  }

  ViewSpec by(const std::string& column, bool asc) {
    ViewSpec v;
    v.sortBy = column;
    v.sortAsc = asc;
    return v;
  }
  // No order kept: the next sort is a first one.
  void forget_orders() {
    ASSERT_TRUE(set_view(d.doc, ViewSpec{}));
    d.doc.kept_sort.reset();
  }
};

// Under a search or a state filter too: the first page is picked among the rows shown; the few
// rows of a narrow search are sorted alone, whole at once.
TEST_F(CopySort, FirstPageAtOnceThenTheWholeOrderOfASortFromScratch) {
  const struct {
    const char* name;
    std::function<void(ViewSpec&)> set;
    bool few = false;
  } filters[] = {
      {"every row", [](ViewSpec&) {}},
      {"a search", [](ViewSpec& v) { v.search = "zoe"; }},
      {"a search of a few rows", [](ViewSpec& v) { v.search = "ville1"; }, true},
      {"a finder of a few rows", [](ViewSpec& v) { v.finder = records::Finder{.text = "Zoé 1", .mode = "contains"}; }, true},
      {"a state filter", [](ViewSpec& v) { v.state = "ok"; }},
      {"a search and a state filter", [](ViewSpec& v) {
         v.search = "EXEMPLE";
         v.state = "ok";
       }},
  };
  for (const auto& filter : filters) {
    for (const auto& column : std::vector<std::string>{column_sql_name(a), column_sql_name(b), "email"}) {
      for (bool asc : {true, false}) {
        const std::string what = fmt::format("{} {} {}", filter.name, column, asc ? "asc" : "desc");
        forget_orders();
        auto v = by(column, asc);
        filter.set(v);
        const auto scratch = query_view_ids(d.doc.conn, v).value();
        const std::size_t page = std::min<std::size_t>(1000, scratch.size());
        if (filter.few) {
          // Searched first, as the pane sends it, then the header clicked.
          auto searched = v;
          searched.sortBy.reset();
          ASSERT_TRUE(set_view(d.doc, searched)) << what;
          ASSERT_TRUE(set_view(d.doc, v)) << what;
          EXPECT_FALSE(d.doc.view_ids.pending()) << what;
          EXPECT_EQ(d.doc.view_ids, scratch) << what;
          EXPECT_FALSE(d.doc.kept_sort) << what << ": no order of the whole list for a few rows";
          auto other = by(column, !asc);
          filter.set(other);
          ASSERT_TRUE(set_view(d.doc, other)) << what;
          EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, other).value()) << what;
          continue;
        }
        ASSERT_TRUE(set_view(d.doc, v)) << what;
        ASSERT_TRUE(d.doc.view_ids.pending()) << what;
        EXPECT_EQ(d.doc.view_ids.size(), scratch.size()) << what;
        EXPECT_EQ(d.doc.view_ids.slice(0, page), Ids(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(page))) << what;
        EXPECT_TRUE(d.doc.view_ids.pending()) << what << ": the first page waited for the rest";
        // Anything past the first page waits for the whole order.
        const std::size_t past = std::min<std::size_t>(5000, scratch.size() - 1);
        EXPECT_EQ(view_position(d.doc, scratch[past]), std::optional<std::uint64_t>(past)) << what;
        EXPECT_EQ(d.doc.view_ids, scratch) << what;
        // The order it made is kept: the other direction walks it.
        auto other = by(column, !asc);
        filter.set(other);
        ASSERT_TRUE(set_view(d.doc, other)) << what;
        EXPECT_FALSE(d.doc.view_ids.pending()) << what;
        ASSERT_TRUE(d.doc.kept_sort) << what;
        EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, other).value()) << what;
        // So does the same sort of every row.
        ASSERT_TRUE(set_view(d.doc, by(column, asc))) << what;
        EXPECT_FALSE(d.doc.view_ids.pending()) << what;
        EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, by(column, asc)).value()) << what;
      }
    }
  }
}

// A header clicked under the pane's search sorts the rows that search found, unless anything was
// written since: then they are found again, as the list now stands.
TEST_F(CopySort, AHeaderClickedUnderAFinderSortsItsRowsAsTheyNowStand) {
  ViewSpec searched;
  searched.finder = records::Finder{.text = "ville12", .mode = "contains"};
  auto sorted = searched;
  sorted.sortBy = column_sql_name(a);
  // `found` is a row the search found.
  const struct {
    const char* name;
    std::function<void(std::int64_t found)> run;
  } between[] = {
      {"nothing", [](std::int64_t) {}},
      {"a cell now found", [&](std::int64_t) { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{4, 9}}, a, "Ville12 neuve")); }},
      {"a cell no longer found", [&](std::int64_t found) { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{found}}, a, "Autre")); }},
      {"a row deleted", [&](std::int64_t found) { ASSERT_TRUE(delete_rows(d.doc, TargetIds{{found}})); }},
      {"undone", [&](std::int64_t) { ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo)); }},
      {"written in SQL", [&](std::int64_t) { d.exec(fmt::format("UPDATE recipients SET c{} = 'ville12 sql' WHERE id = 30", a)); }},
  };
  for (const auto& step : between) {
    for (bool asc : {true, false}) {
      forget_orders();
      ASSERT_TRUE(set_view(d.doc, searched)) << step.name;
      ASSERT_FALSE(d.doc.view_ids.empty());
      step.run(d.doc.view_ids[0]);
      sorted.sortAsc = asc;
      ASSERT_TRUE(set_view(d.doc, sorted)) << step.name;
      EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, sorted).value()) << step.name << (asc ? " asc" : " desc");
    }
  }
}

// Edits that come while the rest of the order is being made reach it; undo too.
TEST_F(CopySort, EditsMadeWhileItFinishesReachTheOrder) {
  const auto v = by(column_sql_name(a), true);
  const struct {
    const char* name;
    std::function<void()> run;
  } edits[] = {
      {"a cell of the sorted column", [&] { ASSERT_TRUE(set_cell_value(d.doc, TargetIds{{3, 20000}}, a, "Aaa")); }},
      {"an address", [&] { ASSERT_TRUE(update_email(d.doc, 5, records::FieldEmail{}, "aaa@example.com")); }},
      {"a row deleted", [&] { ASSERT_TRUE(delete_rows(d.doc, TargetIds{{1, 2}})); }},
      {"a row added", [&] { ASSERT_TRUE(insert_recipients(d.doc, {{"new@x.fr", {{a, "AAA"}}, {}}}, std::nullopt)); }},
      {"undone", [&] { ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo)); }},
  };
  for (const auto& edit : edits) {
    forget_orders();
    ASSERT_TRUE(set_view(d.doc, v)) << edit.name;
    ASSERT_TRUE(d.doc.view_ids.pending()) << edit.name;
    edit.run();
    ASSERT_TRUE(set_view(d.doc, v)) << edit.name;
    EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, v).value()) << edit.name;
  }
}

// Closed, or given another view, while the order is being finished: nothing waits on a document gone.
TEST_F(CopySort, LeftWhileItFinishes) {
  ASSERT_TRUE(set_view(d.doc, by("email", false)));
  ASSERT_TRUE(d.doc.view_ids.pending());
  // A search reads the edited rows into the copy, whose texts the sort is still reading: it waits.
  d.exec(fmt::format("UPDATE recipients SET c{} = 'Zoé neuf' WHERE id % 100 = 0", a));
  ViewSpec search;
  search.search = "zoe";
  ASSERT_TRUE(set_view(d.doc, search));
  EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, search).value());
  for (bool asc : {true, false}) {
    forget_orders();
    ASSERT_TRUE(set_view(d.doc, by(column_sql_name(a), asc)));
    EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, by(column_sql_name(a), asc)).value());
  }
  // Left once finished, the order stays kept for the next sort by that column.
  forget_orders();
  ASSERT_TRUE(set_view(d.doc, by("email", true)));
  ASSERT_TRUE(d.doc.view_ids.pending());
  ASSERT_TRUE(ruvarivedo::testing::wait_until([&] { return d.doc.view_ids.finished(); })) << "the order never finished";
  ASSERT_TRUE(set_view(d.doc, ViewSpec{}));
  ASSERT_TRUE(d.doc.kept_sort);
  ASSERT_TRUE(set_view(d.doc, by("email", false)));
  EXPECT_FALSE(d.doc.view_ids.pending()) << "the kept order is walked";
  EXPECT_EQ(d.doc.view_ids, query_view_ids(d.doc.conn, by("email", false)).value());
  forget_orders();
  ASSERT_TRUE(set_view(d.doc, by("email", true)));
  ASSERT_TRUE(d.doc.view_ids.pending());
  close_document(std::move(d.doc));
}

}  // namespace
}  // namespace ruvarivedo::store
