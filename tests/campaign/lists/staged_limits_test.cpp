// Rows staged from an outside service obey the limits of a sheet read from a file.
#include <gtest/gtest.h>

#include "campaign/lists/staged_limits.hpp"
#include "campaign/lists/workbook.hpp"

namespace ruvarivedo::lists {
namespace {

// The unit is a string and not a char because "é" takes two bytes in UTF-8; n counts units, not
// bytes.
std::string repeated(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

store::SourceTable table_of(std::vector<std::string> headers, std::vector<std::vector<std::string>> rows) {
  store::SourceTable t{"HelloAsso (Gala)", std::move(headers), {}};
  for (const auto& r : rows) t.rows.add_row(r);
  return t;
}

// The full cell of "é" takes twice as many bytes as the limit has characters, so a check on bytes
// would refuse it. Headers obey the cell limit as well.
TEST(StagedLimits, CellsRowsAndColumnsAsInAFile) {
  const std::string cell_fault = "une cellule dépasse 32 767 caractères";
  struct Case {
    const char* name;
    store::SourceTable table;
    std::optional<std::string> fault;
  };
  std::vector<Case> cases;
  cases.push_back({"a full cell", table_of({"e-mail"}, {{repeated("x", max_cell_chars)}}), std::nullopt});
  cases.push_back({"a cell of accented letters, counted in characters", table_of({"e-mail"}, {{repeated("é", max_cell_chars)}}),
                   std::nullopt});
  cases.push_back({"one character more", table_of({"e-mail"}, {{"a", repeated("x", max_cell_chars + 1)}}), cell_fault});
  cases.push_back({"a header too long", table_of({repeated("x", max_cell_chars + 1)}, {{"a"}}), cell_fault});
  // The only row has a single cell, so the headers alone exceed the column limit.
  cases.push_back({"too many columns", table_of(std::vector<std::string>(max_sheet_columns + 1, "c"), {{"a"}}),
                   "la feuille dépasse 16 384 colonnes"});
  store::SourceTable many = table_of({"e-mail"}, {});
  // The loop includes the limit itself and so makes one row too many. Each row has one empty cell:
  // rows count even when blank.
  for (std::uint64_t r = 0; r <= max_sheet_rows; ++r) {
    many.rows.begin_row();
    many.rows.add_cell("");
  }
  cases.push_back({"too many rows", std::move(many), "la feuille dépasse 1 048 576 lignes"});
  // No value means that the table is accepted.
  for (const auto& c : cases) EXPECT_EQ(staged_table_fault(c.table), c.fault) << c.name;
}

}  // namespace
}  // namespace ruvarivedo::lists
