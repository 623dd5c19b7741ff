/*
 * Checks how a filter written as an SQL-like condition becomes a list of rules, with one flag
 * telling whether any rule is enough or all must hold. Conversion is all or nothing: one part that
 * cannot be expressed refuses the whole text, so a filter never silently selects other recipients.
 */
#include "campaign/legacy/legacy_filter.hpp"

#include <gtest/gtest.h>

#include "base/ascii_case.hpp"

namespace ruvarivedo::legacy {
namespace {

using records::Rule;

// Stands in for the campaign's columns. Names match whatever their ASCII case, so [E-MAIL] gives
// "email"; "Vile" matches nothing and refuses its whole filter.
std::optional<std::string> resolve(std::string_view name) {
  if (base::equal_ignoring_ascii_case(name, "e-mail")) return "email";
  for (auto [legacy, key] : {std::pair{"Ville", "c1"}, {"Nom", "c2"}, {"Age", "c3"}, {"B", "c4"}, {"C", "c5"}, {"A", "c6"}})
    if (base::equal_ignoring_ascii_case(name, legacy)) return std::string(key);
  return std::nullopt;
}

struct FilterCase {
  const char* text;
  std::optional<std::vector<Rule>> rules;  // none: refused
  bool any = false;
};

TEST(LegacyFilter, ConvertsOrRefusesWholeConditions) {
  // A single flag cannot hold AND mixed with OR, so that is refused, while AND inside quotes is
  // plain text. LIKE takes % or * at the ends only: '%dup%' gives contains, 'dup*' starts, and
  // 'dup' equals. A lone wildcard, one in the middle, _ and [ab] are refused.
  const FilterCase cases[] = {
      {"[Ville] = 'Paris'", std::vector<Rule>{{"c1", "equals", "Paris"}}},
      {"Ville = 'Paris' OR Ville = 'Lyon'", std::vector<Rule>{{"c1", "equals", "Paris"}, {"c1", "equals", "Lyon"}}, true},
      {"A = 1 AND B = 2 OR C = 3", std::nullopt},
      {"[Nom] = 'Martin AND fils'", std::vector<Rule>{{"c2", "equals", "Martin AND fils"}}},
      {"(Ville = 'Paris') AND (Age = 30)", std::vector<Rule>{{"c1", "equals", "Paris"}, {"c3", "equals", "30"}}},
      {"Nom = 'l''Isle'", std::vector<Rule>{{"c2", "equals", "l'Isle"}}},
      {"Nom = \"dit \"\"le grand\"\"\"", std::vector<Rule>{{"c2", "equals", "dit \"le grand\""}}},
      {"Nom = ''", std::vector<Rule>{{"c2", "empty", ""}}},
      {"Nom <> ''", std::vector<Rule>{{"c2", "not_empty", ""}}},
      {"Nom != ''", std::vector<Rule>{{"c2", "not_empty", ""}}},
      {"Nom IS NULL", std::vector<Rule>{{"c2", "empty", ""}}},
      {"nom is   not \t null", std::vector<Rule>{{"c2", "not_empty", ""}}},
      {"Nom IS NULL 'x'", std::nullopt},
      {"Nom =", std::nullopt},
      {"Nom LIKE '%dup%'", std::vector<Rule>{{"c2", "contains", "dup"}}},
      {"Nom NOT LIKE 'dup*'", std::vector<Rule>{{"c2", "not_starts", "dup"}}},
      {"Nom LIKE '%dup'", std::vector<Rule>{{"c2", "ends", "dup"}}},
      {"Nom not  like '*dup'", std::vector<Rule>{{"c2", "not_ends", "dup"}}},
      {"Nom LIKE 'dup'", std::vector<Rule>{{"c2", "equals", "dup"}}},
      {"Nom LIKE '%'", std::nullopt},
      {"Nom LIKE '%%'", std::nullopt},
      {"Nom LIKE ''", std::nullopt},
      {"Nom LIKE 'd_p'", std::nullopt},
      {"Nom LIKE 'a%b'", std::nullopt},
      {"Nom LIKE '[ab]c'", std::nullopt},
      {"Age = -3,5", std::vector<Rule>{{"c3", "equals", "-3,5"}}},
      {"[E-MAIL] LIKE '%@gmail.com'", std::vector<Rule>{{"email", "ends", "@gmail.com"}}},
      {"Vile = 'Paris' AND Nom = 'x'", std::nullopt},
      {"Nom = 'x' AND Ville = 'y", std::nullopt},
      {"Nom ~ 'x'", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      // Characters of several bytes inside quotes before a separator.
      {"Nom = 'Œuvre été' AND Ville = 'Besançon'", std::vector<Rule>{{"c2", "equals", "Œuvre été"}, {"c1", "equals", "Besançon"}}},
      {"Nom = 'Ça' OR Ville = 'Lyon'", std::vector<Rule>{{"c2", "equals", "Ça"}, {"c1", "equals", "Lyon"}}, true},
  };
  for (const auto& c : cases) {
    auto got = convert_legacy_filter(c.text, resolve);
    if (!c.rules) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    // Stops the test here, because the lines below dereference the result.
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->rules, *c.rules) << c.text;
    EXPECT_EQ(got->any, c.any) << c.text;
  }
}

TEST(LegacyFilter, MaskKeepsTheCharacterCount) {
  // Quotes stay and each character between them becomes one \x01, even after a quote left open.
  // The two bytes of é give a single \x01, so byte offsets in the mask can differ from those in
  // the text.
  EXPECT_EQ(mask_quoted("a 'b c' \"d\" 'é"), "a '\x01\x01\x01' \"\x01\" '\x01");
  EXPECT_EQ(mask_quoted("é = 'x''y'"), "é = '\x01''\x01'");
}

}  // namespace
}  // namespace ruvarivedo::legacy
