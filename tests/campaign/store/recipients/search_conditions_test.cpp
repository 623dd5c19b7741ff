/*
 * Checks how a search becomes SQL conditions plus a separate list of bound values, and which rows
 * those conditions select. The first group compares the generated text exactly, so a change of
 * wording in the builder shows up here even if the results stay equal. The second group runs rules
 * and views against a filled RecipientDoc. Values are numbered after those already in the list,
 * which lets the conditions join a larger query.
 */
#include "campaign/store/recipients/search_conditions.hpp"

#include <gtest/gtest.h>

#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

// The ids are deliberately not in ascending order: conditions over several columns follow this
// list, so c7 comes before c2.
const std::vector<Column> two_columns = {Column{7, "Nom", "nom", 1, {}}, Column{2, "Ville", "ville", 2, {}}};

struct Built {
  std::vector<std::string> conditions;
  SqlValues values;
};

// start stands for values bound by an earlier part of the query. The builder appends to them, so
// its first placeholder is one past their number.
Built build(const Finder& f, SqlValues start = {}) {
  Built b;
  b.values = std::move(start);
  auto r = recipient_search_sql(f, two_columns, b.conditions, b.values);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return b;
}

// With any set, rules are joined by OR.
Finder rules_finder(std::vector<Rule> rules, bool any = false) {
  Finder f;
  f.rules = std::move(rules);
  f.any = any;
  return f;
}

// Each case pairs a rule with its exact condition and with its bound value, if it has one.
TEST(SearchSql, RuleOperatorsWithNumberedValues) {
  struct Case {
    Rule rule;
    std::string condition;
    std::optional<std::string> value;
  };
  // Lengths are counted on the trimmed and folded text: " Du " becomes "du" and compares 2
  // characters, not 4. A negative start in SQLite's substr counts from the end.
  const Case cases[] = {
      {{"c7", "starts", "Du"}, R"((substr(cor_fold(COALESCE(r."c7", '')), 1, 2) = ?1))", "du"},
      {{"c7", "not_starts", " Du "}, R"((substr(cor_fold(COALESCE(r."c7", '')), 1, 2) <> ?1))", "du"},
      {{"email", "contains", "GMAIL"}, "(instr(cor_fold(r.email), ?1) > 0)", "gmail"},
      {{"email", "not_contains", "x"}, "(instr(cor_fold(r.email), ?1) = 0)", "x"},
      {{"domain", "equals", "Orange.FR"}, "(cor_fold(r.domain) = ?1)", "orange.fr"},
      {{"domain", "not_equals", "a"}, "(cor_fold(r.domain) <> ?1)", "a"},
      // characters, not bytes: "été" is three characters
      {{"c2", "ends", "ÉTÉ"}, R"((substr(cor_fold(COALESCE(r."c2", '')), -3) = ?1))", "ete"},
      {{"c2", "ends", "λόγ"}, R"((substr(cor_fold(COALESCE(r."c2", '')), -3) = ?1))", "λόγ"},
      {{"c2", "not_ends", "z"}, R"((substr(cor_fold(COALESCE(r."c2", '')), -1) <> ?1))", "z"},
      {{"c2", "empty", "ignored"}, R"((trim(COALESCE(r."c2", '')) = ''))", std::nullopt},
      {{"email", "not_empty", ""}, "(trim(r.email) <> '')", std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = build(rules_finder({c.rule}));
    ASSERT_EQ(b.conditions.size(), 1u) << c.rule.op;
    EXPECT_EQ(b.conditions[0], c.condition);
    // The empty and not_empty operators bind nothing, even when the rule carries a value; an
    // unused value would shift the numbers after it.
    if (c.value) {
      ASSERT_EQ(b.values.size(), 1u);
      EXPECT_EQ(std::get<std::string>(b.values[0]), *c.value);
    } else {
      EXPECT_TRUE(b.values.empty());
    }
  }
}

TEST(SearchSql, SkippedRulesAndUnknownOperator) {
  // An empty value, an unknown field (a deleted column) and c007 (not the decimal form of 7)
  // are skipped; the rules that remain still apply and keep their own numbers.
  auto b = build(rules_finder({{"c7", "equals", "  "},
                               {"c99", "contains", "x"},
                               {"c007", "contains", "x"},
                               {"bogus", "", ""},
                               {"email", "contains", "a"},
                               {"c2", "equals", "b"}},
                              true),
                 {SqlValue{std::string("ok")}});
  ASSERT_EQ(b.conditions.size(), 1u);
  // The value passed in keeps ?1, so the two remaining rules take ?2 and ?3. The outer parentheses
  // keep the OR together once further conditions are added with AND.
  EXPECT_EQ(b.conditions[0], R"((instr(cor_fold(r.email), ?2) > 0 OR cor_fold(COALESCE(r."c2", '')) = ?3))");
  EXPECT_EQ(b.values.size(), 3u);

  std::vector<std::string> conds;
  SqlValues values;
  auto bad = recipient_search_sql(rules_finder({{"email", "like", "%"}}), two_columns, conds, values);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Opérateur de recherche inconnu : like");
  // A blank value skips the rule before its operator is looked at, so even an unknown operator
  // passes here.
  EXPECT_TRUE(build(rules_finder({{"email", "like", " "}})).conditions.empty());
}

// Without a field the text is searched in the address and in each column; a field narrows it to
// one expression, and the mode picks the comparison.
TEST(SearchSql, FreeTextModes) {
  Finder f;
  f.text = "  École ";
  auto all = build(f);
  ASSERT_EQ(all.conditions.size(), 1u);
  EXPECT_EQ(all.conditions[0],
            R"((instr(cor_fold(r.email), ?1) > 0 OR instr(cor_fold(COALESCE(r."c7", '')), ?1) > 0 OR )"
            R"(instr(cor_fold(COALESCE(r."c2", '')), ?1) > 0))");
  ASSERT_EQ(all.values.size(), 1u);  // one value shared by every expression
  EXPECT_EQ(std::get<std::string>(all.values[0]), "ecole");

  f.field = "c2";
  f.mode = "exact";
  EXPECT_EQ(build(f).conditions[0], R"((cor_fold(COALESCE(r."c2", '')) = ?1))");
  f.mode = "starts";
  // The 5 is the length of "ecole", after the outer spaces and the accent are gone.
  EXPECT_EQ(build(f).conditions[0], R"((substr(cor_fold(COALESCE(r."c2", '')), 1, 5) = ?1))");

  f.field = "c3";
  std::vector<std::string> conds;
  SqlValues values;
  auto bad = recipient_search_sql(f, two_columns, conds, values);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Champ de recherche inconnu.");
  f.text = "   ";  // no text: the field is not even looked at
  EXPECT_TRUE(build(f).conditions.empty());
}

// Conditions come out in a fixed order whatever was set first, and the placeholders are numbered
// in that same order.
TEST(SearchSql, HighlightsStatesConsentDomainsInOrder) {
  Finder f;
  f.highlights = {2, 5};
  f.highlightNone = true;
  f.states = {"ok", "filtered"};
  f.sent = false;
  f.consent = {"yes", "maybe", "unknown"};
  f.domains = {"Gmail.com"};
  auto b = build(f, {SqlValue{std::string("earlier")}});
  ASSERT_EQ(b.conditions.size(), 5u);
  // Asking for rows without a highlight needs its own IS NULL test, because IN never matches NULL.
  EXPECT_EQ(b.conditions[0], "(r.highlight IN (?2, ?3) OR r.highlight IS NULL)");
  EXPECT_EQ(b.conditions[1], "s.state IN (?4, ?5)");
  EXPECT_EQ(b.conditions[2], "NOT " + std::string(SENT_CONDITION));
  // "maybe" is not a known choice and is dropped; the other two need no bound value.
  EXPECT_EQ(b.conditions[3], "(r.tracking_consent = 1 OR r.tracking_consent IS NULL)");
  EXPECT_EQ(b.conditions[4], "r.domain IN (?6)");
  // One earlier value, two highlights, two states and one domain: 1 + 2 + 2 + 1 = 6.
  ASSERT_EQ(b.values.size(), 6u);
  EXPECT_EQ(std::get<std::int64_t>(b.values[1]), 2);
  EXPECT_EQ(std::get<std::string>(b.values[5]), "Gmail.com");  // as given, not folded

  Finder only_none;
  only_none.highlightNone = true;
  only_none.consent = {"maybe"};
  auto n = build(only_none);
  // A consent list with no known choice adds no condition at all, rather than one that matches
  // nothing.
  ASSERT_EQ(n.conditions.size(), 1u);
  EXPECT_EQ(n.conditions[0], "(r.highlight IS NULL)");
}

TEST(SearchSql, ReactionsAndResults) {
  Finder f;
  f.opened = false;
  f.clicked = true;
  auto b = build(f);
  ASSERT_EQ(b.conditions.size(), 2u);
  // Not opened means sent and without a reaction, so rows never sent are left out. A click counts
  // as an opening unless its link type is 0 or 2; a missing type is read as 1 and counts.
  EXPECT_EQ(b.conditions[0], "(" + std::string(SENT_CONDITION) +
                                 " AND NOT EXISTS (SELECT 1 FROM events e WHERE e.token = r.token AND (e.type = 'open' "
                                 "OR (e.type = 'click' AND COALESCE(e.link_type, 1) NOT IN (0, 2)))))");
  EXPECT_EQ(b.conditions[1],
            "EXISTS (SELECT 1 FROM events e WHERE e.token = r.token AND e.type = 'click' AND COALESCE(e.link_type, 1) "
            "NOT IN (0, 2))");
  EXPECT_TRUE(b.values.empty());

  Finder res;
  res.results = ResultsFilter{"opened", 4};
  std::vector<std::string> conds;
  SqlValues values;
  // The predicate is shared beyond this test, so it is emptied first to reach the unknown group
  // error.
  set_segment_predicate({});
  auto unknown = recipient_search_sql(res, two_columns, conds, values);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Groupe de résultats inconnu.");

  // Supplies the SQL for a results group, or nothing for a name it does not know. The 4 in the
  // filter reaches it as the sending and shows up in the condition.
  set_segment_predicate([](std::string_view seg, std::optional<std::int64_t> sending) -> std::optional<std::string> {
    if (seg != "opened") return std::nullopt;
    return "r.token IN (SELECT 'seg" + std::to_string(sending.value_or(0)) + "')";
  });
  auto ok = build(res);
  ASSERT_EQ(ok.conditions.size(), 1u);
  EXPECT_EQ(ok.conditions[0], "r.token IN (SELECT 'seg4')");
  // Removed again so that later tests do not inherit it.
  set_segment_predicate({});
}

// Text from the user must travel as bound values and never become part of a condition.
TEST(SearchSql, HostileTextNeverReachesSql) {
  const std::string hostile = "x') OR 1=1; DROP TABLE recipients; --\" ?1 %_";
  Finder f;
  f.text = hostile;
  f.field = "email";
  f.rules = {{"c7", "contains", hostile}, {"email", "equals", hostile}};
  f.states = {hostile};
  f.domains = {hostile};
  auto b = build(f);
  for (const auto& c : b.conditions) {
    EXPECT_EQ(c.find("DROP"), std::string::npos) << c;
    EXPECT_EQ(c.find("1=1"), std::string::npos) << c;
  }
  // One value each for the free text, the two rules, the state and the domain.
  EXPECT_EQ(b.values.size(), 5u);
}

}  // namespace
}  // namespace ruvarivedo::store

namespace ruvarivedo::store {
namespace {

TEST(IdsMatchingRules, CombinesRulesOverTheFile) {
  testing::RecipientDoc d({"Ville"});
  auto ville = column_sql_name(list_columns(d.doc.conn).value().at(0).id);
  auto vid = list_columns(d.doc.conn).value().at(0).id;
  auto a = d.add("ann@gmail.com", {{vid, "Paris"}});
  auto b = d.add("bob@orange.fr", {{vid, "Pâris"}});
  auto c = d.add("cid@gmail.com");
  using Set = std::set<std::int64_t>;

  EXPECT_EQ(ids_matching_rules(d.doc.conn, {}, false).value(), (Set{a, b, c}));
  // Skipped rules restrict nothing: with none left, the answer is every row, not an empty set.
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{"c12345", "equals", "x"}, {"email", "equals", ""}}, false).value(),
            (Set{a, b, c}));
  // The comparison ignores case and accents, so "PARIS" finds both "Paris" and "Pâris".
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{ville, "equals", "PARIS"}}, false).value(), (Set{a, b}));
  // c was never given a city; a cell without a value counts as empty.
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{ville, "empty", ""}}, false).value(), (Set{c}));
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{ville, "equals", "paris"}, {"domain", "equals", "gmail.com"}}, false).value(),
            (Set{a}));
  // Paris matches a and b, gmail.com matches a and c, so either rule together covers all three.
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{ville, "equals", "paris"}, {"domain", "equals", "gmail.com"}}, true).value(),
            (Set{a, b, c}));
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{ville, "equals", "paris"}}, false, b).value(), (Set{b}));
  // The last argument limits the search to one row; a row that does not match gives an empty set,
  // not an error.
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{ville, "equals", "paris"}}, false, c).value(), Set{});
  EXPECT_EQ(ids_matching_rules(d.doc.conn, {{"email", "contains", "%' OR '1'='1"}}, false).value(), Set{});
}

// Of two rows that were sent, one has an open event; the third was never sent and must appear in
// neither answer.
TEST(IdsMatchingRules, NotOpenedMeansSentWithoutOpening) {
  testing::RecipientDoc d;
  auto never_sent = d.add("a@example.com");
  auto opened = d.add("b@example.com");
  auto silent = d.add("c@example.com");
  auto s = d.sending("real", "done");
  d.result(s, opened, "ok");
  d.result(s, silent, "ok");
  // Reactions are found through the row's token, not its id or address.
  d.exec(fmt::format("INSERT INTO events (sending_id, token, type, at) VALUES ({}, '{}', 'open', '2026-02-02')", s,
                     d.token(opened)));
  ViewSpec v;
  v.finder = records::Finder{};
  v.finder->opened = false;
  EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), (std::vector<std::int64_t>{silent}));
  v.finder->opened = true;
  EXPECT_EQ(query_view_ids(d.doc.conn, v).value(), (std::vector<std::int64_t>{opened}));
  (void)never_sent;
}

}  // namespace
}  // namespace ruvarivedo::store
