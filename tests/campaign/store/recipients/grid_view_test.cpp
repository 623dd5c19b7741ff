#include "campaign/store/recipients/grid_view.hpp"

#include <gtest/gtest.h>

#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;
using Ids = std::vector<std::int64_t>;

struct Grid : ::testing::Test {
  RecipientDoc d{{"Ville"}};
  std::int64_t ville = list_columns(d.doc.conn).value().at(0).id;
  Ids ids(const ViewSpec& v) {
    auto r = query_view_ids(d.doc.conn, v);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : Ids{};
  }
  static ViewSpec sorted(std::string by, bool asc) {
    ViewSpec v;
    v.sortBy = std::move(by);
    v.sortAsc = asc;
    return v;
  }
};

TEST_F(Grid, SortOrders) {
  // 1: Étienne, no colour, consent no, sent later; 2: blank city, colour 10, consent yes;
  // 3: "adèle", colour 2, never sent, invalid; 4: "Adele", colour 2, consent unknown.
  auto r1 = d.add("zed@example.com", {{ville, "Étienne"}}, std::nullopt, 0);
  auto r2 = d.add("Bob@example.com", {{ville, "   "}}, 10, 1);
  auto r3 = d.add("bad address", {{ville, "adèle"}}, 2);
  auto r4 = d.add("ann@example.com", {{ville, "Adele"}}, 2);
  auto s1 = d.sending("real", "done", "2026-02-01T00:00:00Z");
  d.result(s1, r2, "ok");
  auto s2 = d.sending("real", "done", "2026-03-01T00:00:00Z");
  d.result(s2, r1, "ok");

  const std::string city = column_sql_name(ville);
  struct Case {
    std::string by;
    bool asc;
    Ids expected;
  };
  const Case cases[] = {
      {city, true, {r3, r4, r1, r2}},  // adèle and Adele fold alike: id order; the blank cell last
      {city, false, {r1, r3, r4, r2}},
      {"email", true, {r4, r3, r2, r1}},
      {"email", false, {r1, r2, r3, r4}},
      {"highlight", true, {r3, r4, r2, r1}},  // no colour sorts as 99
      {"highlight", false, {r1, r2, r3, r4}},
      {"consent", true, {r2, r1, r3, r4}},
      {"consent", false, {r1, r2, r3, r4}},  // unknown consent last in both directions
      {"sent", true, {r2, r1, r3, r4}},
      {"sent", false, {r1, r2, r3, r4}},  // never sent last
      {"state", true, {r3, r1, r2, r4}},  // Invalide, then Valide
      {"nothing", false, {r1, r2, r3, r4}},
      {"c999", true, {r1, r2, r3, r4}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(sorted(c.by, c.asc)), c.expected) << c.by << (c.asc ? " asc" : " desc");
  ViewSpec none;
  EXPECT_EQ(ids(none), (Ids{r1, r2, r3, r4}));

  // The state sort follows the interface language's labels: Invalid < Valid in English too,
  // but Doublon (duplicate) sorts first in French and second in English.
  auto r5 = d.add("ann@example.com", {}, std::nullopt);
  EXPECT_EQ(ids(sorted("state", true)), (Ids{r5, r3, r1, r2, r4}));
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(ids(sorted("state", true)), (Ids{r5, r3, r1, r2, r4}));  // Duplicate, Invalid, Valid
  EXPECT_EQ(ids(sorted("state", false)), (Ids{r1, r2, r4, r3, r5}));
  i18n::set_ui_language(i18n::Language::French);
}

TEST_F(Grid, FiltersAndSearch) {
  auto a = d.add("jean@example.com", {{ville, "Paris"}}, 3);
  auto b = d.add("paul@example.com", {{ville, "Lyon"}});
  auto c = d.add("paul@example.com", {{ville, "Paris"}}, 3);

  ViewSpec v;
  v.search = " PARIS ";
  EXPECT_EQ(ids(v), (Ids{a, c}));
  v.search = "comparis";  // end of the address and start of the city: no match across cells
  EXPECT_EQ(ids(v), Ids{});
  v.search = "";
  v.state = "duplicate";
  EXPECT_EQ(ids(v), (Ids{c}));
  v.state.reset();
  v.highlight = 3;
  EXPECT_EQ(ids(v), (Ids{a, c}));

  // A state filter and a finder on states share one state join and number their values in turn.
  ViewSpec both;
  both.state = "ok";
  both.highlight = 3;
  both.finder = records::Finder{};
  both.finder->states = {"ok", "duplicate"};
  both.finder->rules = {{column_sql_name(ville), "equals", "paris"}};
  EXPECT_EQ(ids(both), (Ids{a}));

  const std::string hostile = "'); DELETE FROM recipients; --";
  ViewSpec evil;
  evil.search = hostile;
  evil.state = hostile;
  evil.finder = records::Finder{};
  evil.finder->text = hostile;
  evil.finder->rules = {{"email", "contains", hostile}};
  EXPECT_EQ(ids(evil), Ids{});
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients"), 3);
  (void)b;
}

TEST_F(Grid, SetViewKeepsThePreviousViewOnFailure) {
  auto a = d.add("a@example.com", {{ville, "B"}});
  auto b = d.add("b@example.com", {{ville, "A"}});
  EXPECT_EQ(set_view(d.doc, sorted(column_sql_name(ville), true)).value(), 2u);
  EXPECT_EQ(d.doc.view_ids, (Ids{b, a}));
  EXPECT_EQ(get_setting(d.doc, "grid").value(),
            (nlohmann::json{{"sortBy", column_sql_name(ville)}, {"sortAsc", true}}));

  ViewSpec bad = sorted("email", false);
  bad.finder = records::Finder{};
  bad.finder->rules = {{"email", "matches", "x"}};
  auto r = set_view(d.doc, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Opérateur de recherche inconnu : matches");
  EXPECT_EQ(d.doc.view.sortBy, std::optional<std::string>(column_sql_name(ville)));
  EXPECT_EQ(d.doc.view_ids, (Ids{b, a}));
  EXPECT_EQ(get_setting(d.doc, "grid").value()->at("sortBy"), column_sql_name(ville));
}

TEST(GridSetting, NoSortOnANewCampaignWritesNothing) {
  RecipientDoc d;
  d.add("a@example.com");
  mark_clean(d.doc);
  ViewSpec v;
  v.sortAsc = false;
  ASSERT_TRUE(set_view(d.doc, v));
  EXPECT_EQ(get_setting(d.doc, "grid").value(), std::nullopt);
  EXPECT_FALSE(is_dirty(d.doc));
}

TEST_F(Grid, SelectionIds) {
  for (int i = 0; i < 42; ++i) d.add(fmt::format("r{}@example.com", i));
  d.doc.view_ids = {3, 7, 9};
  EXPECT_EQ(selection_ids(d.doc, records::TargetIds{{9, 3, 9, 42}}).value(), (Ids{3, 9, 42}));
  EXPECT_EQ(selection_ids(d.doc, records::TargetIds{{40, 9, 12}}).value(), (Ids{9, 12, 40}));
  EXPECT_EQ(selection_ids(d.doc, records::TargetIds{{42}}).value(), (Ids{42}));
  EXPECT_EQ(selection_ids(d.doc, records::TargetView{}).value(), (Ids{3, 7, 9}));
  d.doc.view.sortBy = "email";
  d.doc.view.sortAsc = false;
  auto all = selection_ids(d.doc, records::TargetAll{}).value();
  ASSERT_EQ(all.size(), 42u);
  EXPECT_EQ(all.front(), 10);  // r9@ is the last address in byte order
}

}  // namespace
}  // namespace ruvarivedo::store
