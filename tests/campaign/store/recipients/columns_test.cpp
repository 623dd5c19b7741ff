/*
 * Exercises the custom columns of a recipient list: adding, renaming, deleting and reordering
 * them, and labelling highlights. Each test builds its own RecipientDoc, changes it through the
 * store's functions, then reads it back through list_columns, the settings or plain SQL. A column
 * with id N is both a row of the columns table and a real SQL column cN of recipients, so both
 * sides are looked at. Deletion reaches furthest: it also updates the view's sort and finder, the
 * saved grid and the list source mapping, and is refused while the send filters name the column.
 */
#include "campaign/store/recipients/columns.hpp"

#include <gtest/gtest.h>

#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;

// Keeps the order list_columns gives, so comparing the result checks positions as well as names.
std::vector<std::string> labels(sqlite::Connection& conn) {
  std::vector<std::string> out;
  auto cols = list_columns(conn).value();
  for (const auto& c : cols) out.push_back(c.label);
  return out;
}

TEST(Columns, AddAndRefuse) {
  RecipientDoc d;
  auto first = add_column(d.doc, "  Prénom ").value();
  // The label is trimmed but keeps its accent, while the merge key is folded to "prenom". The
  // first position is 1, not 0.
  EXPECT_EQ(first, (Column{first.id, "Prénom", "prenom", 1, std::nullopt}));
  EXPECT_EQ(add_column(d.doc, "Ville").value().position, 2);
  EXPECT_EQ(d.count(fmt::format("SELECT COUNT(*) FROM pragma_table_info('recipients') WHERE name = 'c{}'", first.id)), 1);

  // The placeholder takes the refused label as it was typed, while « Prénom » is the column
  // already there. fmt::runtime is needed below because this pattern is not a compile-time
  // constant.
  const std::string clash =
      "« {} » désigne le même champ de fusion que la colonne « Prénom » (majuscules, accents et ponctuation ne "
      "comptent pas).";
  struct Case {
    std::string label, message;
  };
  // The first three differ from Prénom by accent, case and punctuation, and all fold to the key
  // prenom. The reserved-name message holds U+2011, a non-breaking hyphen, so an ordinary hyphen
  // there would fail the comparison.
  const Case cases[] = {
      {"prenom", fmt::format(fmt::runtime(clash), "prenom")},
      {"PRÉNOM", fmt::format(fmt::runtime(clash), "PRÉNOM")},
      {"Prénom!", fmt::format(fmt::runtime(clash), "Prénom!")},
      {"   ", "Le nom de la colonne est vide."},
      {"Mirrorpage link", "« Mirrorpage link » est un nom réservé (l'adresse e\u2011mail et les liens de désinscription "
                          "sont gérés automatiquement)."},
  };
  for (const auto& c : cases) {
    auto r = add_column(d.doc, c.label);
    // Must stop the test here: error() may be read only on a failed result.
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(labels(d.doc.conn), (std::vector<std::string>{"Prénom", "Ville"}));

  // Renaming a column to a form with its own merge key is allowed.
  EXPECT_EQ(rename_column(d.doc, first.id, "PRENOM").value().label, "PRENOM");
  // PRENOM passed above because its key is held only by the column being renamed; "ville" folds to
  // the key of another column.
  EXPECT_FALSE(rename_column(d.doc, first.id, "ville"));
  EXPECT_EQ(rename_column(d.doc, 999, "Autre").error().message, "Colonne introuvable.");
}

// A label is stored as a value, and the SQL name is made from the id alone (c plus the number), so
// quotes and statements inside a label change nothing in the schema.
TEST(Columns, HostileLabelsAreData) {
  RecipientDoc d;
  const std::string hostile = R"(x" TEXT); DROP TABLE recipients; --)";
  auto c = add_column(d.doc, hostile).value();
  EXPECT_EQ(c.label, hostile);
  auto id = d.add("a@example.com", {{c.id, "v"}});
  EXPECT_EQ(d.text(fmt::format("SELECT c{} FROM recipients WHERE id = {}", c.id, id)), "v");
  ASSERT_TRUE(rename_column(d.doc, c.id, "'); DELETE FROM columns; --"));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM columns"), 1);
}

TEST(Columns, IdsAreNotReusedAfterDelete) {
  RecipientDoc d({"Nom", "Prénom"});
  auto cols = list_columns(d.doc.conn).value();
  ASSERT_EQ(cols.size(), 2u);
  auto last = cols[1].id;
  ASSERT_TRUE(delete_column(d.doc, last));
  auto added = add_column(d.doc, "Ville").value();
  // If the next id were the highest one left plus one, ids 1 and 2 with 2 deleted would give 2
  // again, and anything still holding the old id would then mean Ville.
  EXPECT_GT(added.id, last);
}

TEST(Columns, DeleteForgetsSortAndRefusesWhileFiltersUseIt) {
  RecipientDoc d({"Nom", "Ville"});
  auto cols = list_columns(d.doc.conn).value();
  const auto nom = cols[0].id, ville = cols[1].id;
  d.add("a@example.com", {{nom, "Zoé"}});
  d.add("b@example.com", {{nom, "Adam"}});

  ViewSpec sorted;
  sorted.sortBy = column_sql_name(nom);
  sorted.finder = records::Finder{};
  sorted.finder->rules = {{column_sql_name(nom), "equals", "Zoé"}, {"email", "contains", "example"}};
  // Both rules must hold: the two addresses contain "example" but only one row has Zoé, hence one
  // row.
  ASSERT_EQ(set_view(d.doc, sorted).value(), 1u);

  // The saved send filters block the deletion. The view's finder also has a rule on this column,
  // yet it does not: once the filters are emptied below, the deletion goes through.
  ASSERT_TRUE(set_setting(d.doc, "filters", nlohmann::json{{"rules", {{{"field", column_sql_name(nom)}, {"op", "equals"}, {"value", "Zoé"}}}}}));
  auto refused = delete_column(d.doc, nom);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "La colonne « Nom » est utilisée par les filtres d'envoi : retirez d'abord cette condition.");
  EXPECT_EQ(list_columns(d.doc.conn).value().size(), 2u);

  ASSERT_TRUE(set_setting(d.doc, "filters", nlohmann::json::object()));
  ASSERT_TRUE(delete_column(d.doc, nom));
  EXPECT_EQ(d.doc.view.sortBy, std::nullopt);
  EXPECT_EQ(get_setting(d.doc, "grid").value(), (nlohmann::json{{"sortBy", nullptr}, {"sortAsc", true}}));
  // The rule on the deleted column leaves the finder (the view shows it); the other stays.
  ASSERT_TRUE(d.doc.view.finder);
  EXPECT_EQ(d.doc.view.finder->rules, (std::vector<records::Rule>{{"email", "contains", "example"}}));
  // The rows shown are found again with the remaining rule alone, so the count goes from 1 to 2.
  EXPECT_EQ(d.doc.view_ids.size(), 2u);
  EXPECT_EQ(d.count(fmt::format("SELECT COUNT(*) FROM pragma_table_info('recipients') WHERE name = 'c{}'", nom)), 0);
  EXPECT_EQ(labels(d.doc.conn), (std::vector<std::string>{"Ville"}));
  EXPECT_EQ(delete_column(d.doc, nom).error().message, "Colonne introuvable.");
  (void)ville;
}

TEST(Columns, DeleteTakesTheColumnOutOfTheListSourceMapping) {
  RecipientDoc d({"Nom", "Ville"});
  auto cols = list_columns(d.doc.conn).value();
  const auto nom = cols[0].id, ville = cols[1].id;
  // Doubled braces are literal ones for fmt. The mapping comes in as an argument, so its own
  // braces are not read as placeholders.
  const auto source = [&](const std::string& mapping) {
    return nlohmann::json::parse(fmt::format(
        R"({{"label":"Adhérents","origin":{{"kind":"file","path":"/x.csv"}},"mapping":{},"removeMissing":false,)"
        R"("linkedAt":"2026-01-01T00:00:00Z","lastSync":null,"owner":null}})",
        mapping));
  };
  // Nom is mapped twice, under "Nom" and "Nom bis", and deleting the column must remove both
  // entries.
  ASSERT_TRUE(set_setting(d.doc, "listSource",
                          source(fmt::format(R"([["Courriel",{{"kind":"email"}}],["Nom",{{"kind":"column","id":{0}}}],)"
                                             R"(["Ville",{{"kind":"column","id":{1}}}],["Nom bis",{{"kind":"column","id":{0}}}],)"
                                             R"(["Pays",{{"kind":"ignore"}}]])",
                                             nom, ville))));
  ASSERT_TRUE(delete_column(d.doc, nom));
  // Comparing the whole value also shows that the other fields, the order and the email and ignore
  // entries are kept.
  EXPECT_EQ(get_setting(d.doc, "listSource").value(),
            source(fmt::format(R"([["Courriel",{{"kind":"email"}}],["Ville",{{"kind":"column","id":{}}}],)"
                               R"(["Pays",{{"kind":"ignore"}}]])",
                               ville)));

  // A value that is no list source is not touched.
  ASSERT_TRUE(set_setting(d.doc, "listSource", "not a source"));
  ASSERT_TRUE(delete_column(d.doc, ville));
  EXPECT_EQ(get_setting(d.doc, "listSource").value(), nlohmann::json("not a source"));
}

TEST(Columns, ReorderAndHighlightLabels) {
  RecipientDoc d({"A", "B", "C"});
  auto cols = list_columns(d.doc.conn).value();
  // The list leaves out A and holds an id that no column has. The call still succeeds: C takes
  // position 1 and B comes after it.
  ASSERT_TRUE(reorder_columns(d.doc, {cols[2].id, 12345, cols[1].id}));
  EXPECT_EQ(labels(d.doc.conn), (std::vector<std::string>{"A", "C", "B"}));  // A keeps position 1; id breaks the tie

  ASSERT_TRUE(set_highlight_label(d.doc, 3, "  VIP "));
  EXPECT_EQ(d.text("SELECT label FROM highlight_labels WHERE code = 3"), "VIP");
  ASSERT_TRUE(set_highlight_label(d.doc, 3, "Clients"));
  EXPECT_EQ(d.text("SELECT label FROM highlight_labels WHERE code = 3"), "Clients");
  // A blank label removes the row instead of storing an empty text.
  ASSERT_TRUE(set_highlight_label(d.doc, 3, "  "));
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM highlight_labels"), 0);
  auto bad = set_highlight_label(d.doc, 11, "Trop");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Erreur du fichier de campagne : ")) << bad.error().message;
}

}  // namespace
}  // namespace ruvarivedo::store
