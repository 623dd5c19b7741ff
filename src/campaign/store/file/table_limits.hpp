#pragma once
// What a table of import rows may hold, as the spreadsheet programs themselves allow it: a sheet
// read from a file and rows staged from an outside service obey the same limits. A source can
// claim any row, column or repeat count; what it claims is never what memory is sized on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::store {

inline constexpr std::uint64_t max_sheet_rows = 1'048'576;
inline constexpr std::uint64_t max_sheet_columns = 16'384;
inline constexpr std::size_t max_cell_chars = 32'767;
inline constexpr std::uint64_t max_sheet_cells = 25'000'000;
inline constexpr std::uint64_t max_sheet_text_bytes = std::uint64_t(1) << 30;

// True for UTF-8 text of more than max_cell_chars characters (the bytes that do not continue a
// sequence); the count is made only for texts long enough to be over.
inline bool over_cell_chars(std::string_view text) {
  if (text.size() <= max_cell_chars) return false;
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n > max_cell_chars;
}

// What a table holds, counted as its rows are read.
struct TableCounts {
  std::uint64_t rows = 0, columns = 0, filled_cells = 0, text_bytes = 0;
  bool long_cell = false;  // a cell or a header of more than max_cell_chars characters
};
// The limit the counts go past, in the words below, or none.
std::optional<std::string> counts_past_limits(const TableCounts& counts);

// A table checked as it grows, page after page: each call looks only at the rows and cells added
// since the one before, so a reading can stop as soon as it goes past a limit.
class TableGrowth {
 public:
  // The limit the table goes past, in the words of the sheet messages ("une cellule dépasse
  // 32 767 caractères"), or none.
  std::optional<std::string> past_limits(const SourceTable& table);

 private:
  std::size_t rows_seen_ = 0, cells_seen_ = 0, headers_seen_ = 0;
  std::uint64_t filled_ = 0;
};

}  // namespace ruvarivedo::store
