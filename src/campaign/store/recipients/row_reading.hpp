#pragma once
// Reading recipient rows for the grid, the preview and the exports, and the small readers
// around the grid.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

using GridRow = records::GridRow;

// At most this many ids are bound in one statement.
inline constexpr std::size_t max_rows_per_read = 1000;

// The rows of these ids, in the order asked; deleted ids are left out, repeated ones come once.
// Any number of ids is accepted (read in chunks).
Result<std::vector<GridRow>> read_recipient_rows(sqlite::Connection& conn, const std::vector<std::int64_t>& ids);
// The distinct trimmed addresses of a target's valid rows (or "*@domain" patterns), compared in
// lower case, in row order.
Result<std::vector<std::string>> selected_emails(CampaignDoc& doc, const records::Target& target, bool domains);
// The most frequent non-empty values of a user column; ties in ascending value order.
Result<std::vector<std::string>> distinct_column_values(sqlite::Connection& conn, std::int64_t column_id,
                                                        std::int64_t limit);
// Merge key of each column name to the cell, plus "email" for the address unless a column has it.
std::unordered_map<std::string, std::string> row_merge_values(const std::vector<std::string>& names,
                                                              const std::vector<std::string>& cells,
                                                              const std::string& email);

}  // namespace ruvarivedo::store
