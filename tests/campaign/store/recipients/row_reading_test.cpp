/*
 * Checks how stored recipients are read back as grid rows, as address lists, as a column's
 * distinct values and as merge values for one row. The first three read a RecipientDoc filled by
 * each test, while row_merge_values works from plain lists of names and cells. Together they fix
 * the order of the answers, how repeats collapse and what happens to missing rows or cells.
 */
#include "campaign/store/recipients/row_reading.hpp"

#include <gtest/gtest.h>

#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;

TEST(RowReading, RowsInAskedOrderWithStatesAndCells) {
  RecipientDoc d({"Nom", "Ville"});
  auto cols = list_columns(d.doc.conn).value();
  auto a = d.add("ann@example.com", {{cols[1].id, "Lyon"}}, 4, 1);
  auto b = d.add("ann@example.com", {}, std::nullopt, 0);
  auto c = d.add("sans-arobase", {{cols[0].id, "Durand"}});
  auto s = d.sending("real", "done", "2026-02-01T00:00:00Z");
  d.result(s, a, "ok");
  d.exec(fmt::format("DELETE FROM recipients WHERE id = {}", b));

  auto rows = read_recipient_rows(d.doc.conn, {c, b, a, c}).value();
  // Four ids asked, two rows back: b was deleted and is skipped, and c is returned once, at its
  // first place.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (GridRow{c, "sans-arobase", "invalid", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              "Il manque le caractère @", {"Durand", ""}}));
  EXPECT_EQ(rows[1], (GridRow{a, "ann@example.com", "ok", 4, true, "2026-02-01T00:00:00Z", std::nullopt, std::nullopt,
                              {"", "Lyon"}}));
  EXPECT_TRUE(read_recipient_rows(d.doc.conn, {}).value().empty());
}

TEST(RowReading, ReadsMoreIdsThanOneStatementBinds) {
  RecipientDoc d;
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 2500; ++i) ids.push_back(d.add(fmt::format("r{}@example.com", i)));
  // Reversed so that rows returned in table order would fail, including where one batch of ids
  // ends and the next begins.
  std::reverse(ids.begin(), ids.end());
  auto rows = read_recipient_rows(d.doc.conn, ids).value();
  ASSERT_EQ(rows.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(rows[i].id, ids[i]);
}

TEST(RowReading, SelectedEmails) {
  RecipientDoc d;
  auto a = d.add("Ann@Example.com");
  auto b = d.add("bob@EXAMPLE.com");
  auto c = d.add("ann@example.com");
  auto bad = d.add("x y@other.org");
  d.doc.view_ids = {c, b, a, bad};
  // The list follows the view and drops repeats by key: c comes before a, so c's spelling is kept.
  // The invalid address is left out, so its domain is missing from the next check too.
  EXPECT_EQ(selected_emails(d.doc, records::TargetView{}, false).value(),
            (std::vector<std::string>{"ann@example.com", "bob@EXAMPLE.com"}));
  EXPECT_EQ(selected_emails(d.doc, records::TargetView{}, true).value(), (std::vector<std::string>{"*@example.com"}));
}

TEST(RowReading, DistinctValuesAndMergeValues) {
  RecipientDoc d({"Ville"});
  auto ville = list_columns(d.doc.conn).value().at(0).id;
  for (auto v : {"Paris", "Lyon", "Paris", "", "Brest", "Lyon", "Paris"}) d.add("a@example.com", {{ville, v}});
  d.add("b@example.com");
  // Most frequent first: Paris 3 times, Lyon 2, Brest 1. Empty and absent cells are not values.
  EXPECT_EQ(distinct_column_values(d.doc.conn, ville, 200).value(), (std::vector<std::string>{"Paris", "Lyon", "Brest"}));
  EXPECT_EQ(distinct_column_values(d.doc.conn, ville, 1).value(), (std::vector<std::string>{"Paris"}));
  EXPECT_EQ(distinct_column_values(d.doc.conn, ville + 1, 10).error().message, "Colonne introuvable.");

  auto m = row_merge_values({"Prénom", "PRENOM", "Ville"}, {"Ann", "Anne"}, "ann@example.com");
  // Both spellings fold to "prenom" and the later cell wins. Ville has no cell at its position, so
  // it gets no entry.
  EXPECT_EQ(m, (std::unordered_map<std::string, std::string>{{"prenom", "Anne"}, {"email", "ann@example.com"}}));
  auto e = row_merge_values({"E mail", "Email"}, {"x", "y"}, "ann@example.com");
  // A column whose name folds to "email" takes precedence over the row's own address.
  EXPECT_EQ(e.at("email"), "y");
}

}  // namespace
}  // namespace ruvarivedo::store
