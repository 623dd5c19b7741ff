// A table checked as it grows page by page finds a limit passed in any page, once, at the page
// that passes it.
#include <gtest/gtest.h>

#include "campaign/store/file/table_limits.hpp"

namespace ruvarivedo::store {
namespace {

TEST(TableGrowth, EachPageIsCheckedWhenItComes) {
  const std::string cell_fault = "une cellule dépasse 32 767 caractères";
  SourceTable table{"WooCommerce", {"e-mail", "Nom"}, {}};
  TableGrowth growth;
  struct Step {
    const char* name;
    std::vector<std::vector<std::string>> rows;  // the page's rows
    std::optional<std::string> fault;
  };
  const Step steps[] = {
      {"a first page of full cells", {{"a@exemple.fr", std::string(max_cell_chars, 'x')}}, std::nullopt},
      {"a page without rows", {}, std::nullopt},
      {"a page whose last cell is one character too long",
       {{"b@exemple.fr", "B"}, {"c@exemple.fr", std::string(max_cell_chars + 1, 'x')}},
       cell_fault},
  };
  for (const auto& step : steps) {
    for (const auto& r : step.rows) table.rows.add_row(r);
    EXPECT_EQ(growth.past_limits(table), step.fault) << step.name;
  }

  SourceTable many{"Prestashop", {"e-mail"}, {}};
  TableGrowth rows_growth;
  for (std::uint64_t r = 0; r < max_sheet_rows; ++r) many.rows.add_row({"a"});
  EXPECT_EQ(rows_growth.past_limits(many), std::nullopt) << "as many rows as a sheet holds";
  many.rows.add_row({"a"});
  EXPECT_EQ(rows_growth.past_limits(many), "la feuille dépasse 1 048 576 lignes") << "one row more, in the next page";
}

}  // namespace
}  // namespace ruvarivedo::store
