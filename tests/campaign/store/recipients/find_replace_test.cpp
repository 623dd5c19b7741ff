/*
 * Exercises find and replace over recipient rows, as a preview that writes nothing and as a real
 * change. The fixture inserts rows through insert_recipients, runs replace_in_rows and reads the
 * cells back in SQL. The counts returned are of cells and rows changed, not of occurrences.
 * Several tests run one replacement after another on the same rows, so each step starts from what
 * the previous one left.
 */
#include "campaign/store/recipients/find_replace.hpp"

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/recipients/row_editing.hpp"

namespace ruvarivedo::store {
namespace {

using records::Replace;
using records::RowIn;
using records::TargetAll;
using records::TargetIds;
using testing::EditingDoc;

// c1 Nom, c2 Ville.
struct FindReplace : ::testing::Test {
  EditingDoc d{{"Nom", "Ville"}};
  // Rows get ids in the order of the list, starting at 1. A row given no Ville gets no value for
  // it, which is stored as NULL and stays distinct from an empty text.
  void rows(const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>& list) {
    std::vector<RowIn> in;
    for (const auto& [email, nom, ville] : list) {
      RowIn r{email, {{1, nom}}, std::nullopt};
      if (ville) r.values.push_back({2, *ville});
      in.push_back(std::move(r));
    }
    ASSERT_TRUE(insert_recipients(d.doc, in, std::nullopt));
  }
  // Throws on a refusal, so tests that expect one call replace_in_rows directly.
  records::ReplaceResult run(const Replace& spec, bool apply, records::Target target = TargetAll{}) {
    auto r = replace_in_rows(d.doc, target, spec, apply);
    if (!r) throw std::runtime_error(r.error().message);
    return *r;
  }
  // group_concat skips NULL, so missing cells are written as <null> to keep one entry per row. The
  // inner query sorts by id to put the entries in row order.
  std::string cells(const std::string& column) {
    return d.text("SELECT group_concat(COALESCE(" + column + ", '<null>'), '|') FROM (SELECT " + column +
                  " FROM recipients ORDER BY id)");
  }
};

TEST_F(FindReplace, PreviewAndApplyAgreeAndOnlyApplyWrites) {
  rows({{"jean@paris.fr", "Paris", "paris"}, {"a@b.fr", "x", "PARIS"}, {"c@d.fr", "y", std::nullopt}});
  Replace spec{std::nullopt, "paris", "Lyon", false, false};
  const auto before = d.doc.conn.total_changes();
  auto preview = run(spec, false);
  EXPECT_EQ(d.doc.conn.total_changes(), before);
  // Row 1 counts three times (address, Nom, Ville) and row 2 once for its Ville: 4 cells in 2
  // rows.
  EXPECT_EQ(preview.cells, 4u);
  EXPECT_EQ(preview.rows, 2u);
  auto applied = run(spec, true);
  EXPECT_EQ(applied, preview);
  // Changing an address also rebuilds its key and domain; both are lower-cased while the address
  // keeps the capital of Lyon.
  EXPECT_EQ(d.text("SELECT email || '|' || email_key || '|' || domain FROM recipients WHERE id = 1"),
            "jean@Lyon.fr|jean@lyon.fr|lyon.fr");
  EXPECT_EQ(cells("c2"), "Lyon|Lyon|<null>");
  EXPECT_EQ(run(spec, false).cells, 0u);
}

TEST_F(FindReplace, LiteralTextOnBothSides) {
  rows({{"a@x.fr", "a.b", "axb"}, {"b@x.fr", "(1) $2", "ok"}});
  struct Case {
    std::string find, replace;
    std::string nom, ville;
  };
  // "$1" and "\0" would be group references in a regular-expression replacement; here they must
  // land in the cell as typed.
  auto n = run(Replace{records::FieldColumn{1}, "a.b", "$1\\0", true, false}, true);
  EXPECT_EQ(n.cells, 1u);
  EXPECT_EQ(cells("c1"), "$1\\0|(1) $2");
  EXPECT_EQ(run(Replace{std::nullopt, "a.b", "z", true, false}, true).cells, 0u) << "the dot is not a wildcard";
  EXPECT_EQ(run(Replace{std::nullopt, "(1) $", "[", true, false}, true).cells, 1u);
  EXPECT_EQ(cells("c1"), "$1\\0|[2");
}

TEST_F(FindReplace, FindTextsOfAnyLength) {
  const std::string many(70'000, 'a');
  rows({{"a@x.fr", many + "Éz" + many + "É", "ok"}});
  // Longer than any pattern a regular-expression engine compiles; the case folds character by character.
  EXPECT_EQ(run(Replace{records::FieldColumn{1}, std::string(70'000, 'A') + "é", "-", false, false}, true).cells, 1u);
  // The text was found twice in this cell, around the z, yet the count above is 1.
  EXPECT_EQ(cells("c1"), "-z-");
  EXPECT_EQ(run(Replace{records::FieldColumn{1}, "-Z", "+", true, false}, true).cells, 0u) << "case kept";
  EXPECT_EQ(run(Replace{records::FieldColumn{1}, "-z-", many, true, false}, true).cells, 1u);
  EXPECT_EQ(run(Replace{records::FieldColumn{1}, many, "σ", true, false}, true).cells, 1u);
  EXPECT_EQ(cells("c1"), "σ");
  EXPECT_EQ(run(Replace{records::FieldColumn{1}, "Σ", "ok", false, false}, true).cells, 1u);
  EXPECT_EQ(cells("c1"), "ok");
}

TEST_F(FindReplace, WholeCellModes) {
  rows({{"a@x.fr", "n", "PARIS"}, {"b@x.fr", "n", "paris"}, {"c@x.fr", "n", "Paris"}, {"d@x.fr", "n", "Parisien"},
        {"e@x.fr", "n", std::nullopt}, {"f@x.fr", "n", ""}});
  // Of the three cells that match without regard to case, the one already reading Paris would not
  // change and is not counted. Parisien is not a match, since the whole cell must be equal.
  auto r = run(Replace{records::FieldColumn{2}, "paris", "Paris", false, true}, true);
  EXPECT_EQ(r.cells, 2u);
  EXPECT_EQ(cells("c2"), "Paris|Paris|Paris|Parisien|<null>|");
  EXPECT_EQ(run(Replace{records::FieldColumn{2}, "paris", "X", true, true}, false).cells, 0u) << "case-sensitive";
  // An empty find is accepted only because whole cells are compared; it matches both the NULL and
  // the empty cell.
  auto blanks = run(Replace{records::FieldColumn{2}, "", "?", false, true}, true);
  EXPECT_EQ(blanks.cells, 2u) << "an empty find fills the blank cells";
  EXPECT_EQ(cells("c2"), "Paris|Paris|Paris|Parisien|?|?");
  // Replacing a whole value by nothing stores NULL.
  EXPECT_EQ(run(Replace{records::FieldColumn{2}, "parisien", "", false, true}, true).cells, 1u);
  // The earlier NULL was filled with "?", so the one counted is the cell that held Parisien.
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients WHERE c2 IS NULL"), 1);
}

TEST_F(FindReplace, RefusalsAndAddressRederivation) {
  rows({{"Jean@Ex.fr", "a", std::nullopt}});
  // Refused even as a preview, when cells are searched for a part of their text.
  auto empty = replace_in_rows(d.doc, TargetAll{}, Replace{std::nullopt, "", "x", false, false}, false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "Indiquez le texte à rechercher.");
  auto nocol = replace_in_rows(d.doc, TargetAll{}, Replace{records::FieldColumn{9}, "a", "b", false, false}, false);
  ASSERT_FALSE(nocol);
  EXPECT_EQ(nocol.error().message, "Colonne introuvable.");
  // An address made invalid is still written, not refused: syntax_ok drops to 0, and the domain
  // keeps the space that follows the "@".
  EXPECT_EQ(run(Replace{records::FieldEmail{}, "@ex.fr", " @ Y.FR", false, false}, true).cells, 1u);
  EXPECT_EQ(d.text("SELECT email || '|' || email_key || '|' || domain || '|' || syntax_ok FROM recipients"),
            "Jean @ Y.FR|jean @ y.fr| y.fr|0");
}

TEST_F(FindReplace, LargeTargetsGoChunkByChunk) {
  std::vector<RowIn> in;
  for (int i = 0; i < 1234; ++i) in.push_back(RowIn{"r" + std::to_string(i) + "@x.fr", {{1, "old old"}}, std::nullopt});
  ASSERT_TRUE(insert_recipients(d.doc, in, std::nullopt));
  std::vector<std::int64_t> ids;
  // Every second id, from the highest down: 1234 / 2 = 617 rows. Each holds "old" twice but counts
  // as one cell.
  for (std::int64_t i = 1234; i >= 1; i -= 2) ids.push_back(i);
  auto r = run(Replace{records::FieldColumn{1}, "OLD", "new", false, false}, true, TargetIds{ids});
  EXPECT_EQ(r.cells, 617u);
  EXPECT_EQ(r.rows, 617u);
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM recipients WHERE c1 = 'new new'"), 617);
}

}  // namespace
}  // namespace ruvarivedo::store
