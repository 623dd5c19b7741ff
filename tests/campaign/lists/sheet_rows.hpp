#pragma once
// What the workbook tests compare: a sheet as plain rows of texts, and the fixtures' folder.
#include <filesystem>
#include <string>
#include <vector>

#include "campaign/lists/workbook.hpp"
#include "support/checkout.hpp"

namespace ruvarivedo::lists::testing_rows {

using Rows = std::vector<std::vector<std::string>>;

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(ruvarivedo::testing::source_dir()) / "tests/fixtures/imports" / name;
}

inline Rows rows_of(const SheetData& d) {
  Rows out;
  for (std::size_t r = 0; r < d.records.size(); ++r) {
    auto& row = out.emplace_back();
    for (std::size_t c = 0; c < d.width; ++c) row.emplace_back(d.records.cell(r, c));
  }
  return out;
}

}  // namespace ruvarivedo::lists::testing_rows
