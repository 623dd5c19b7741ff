#pragma once
// What a sheet may hold (the limits of every import table): anything past these is refused
// before it is kept.
#include <cstdint>

#include "campaign/store/file/table_limits.hpp"

namespace ruvarivedo::lists {

using store::max_cell_chars;
using store::max_sheet_cells;
using store::max_sheet_columns;
using store::max_sheet_rows;
using store::max_sheet_text_bytes;
using store::over_cell_chars;

// The most one part of a package may unpack to: the XML of a sheet filled up to the limits above,
// each cell with the longest reference, style and type markup (under 96 bytes), its text escaped
// at worst ("&quot;" is 6 bytes for one), each row's own markup. Beyond that nothing a reader
// keeps can come out of a part; a bomb is stopped before by the ratio of packed to unpacked size.
inline constexpr std::uint64_t max_part_bytes = max_sheet_cells * 96 + max_sheet_text_bytes * 6 + max_sheet_rows * 64;

}  // namespace ruvarivedo::lists
