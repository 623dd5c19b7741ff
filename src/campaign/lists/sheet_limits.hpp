#pragma once
// What a sheet may hold, as the spreadsheet programs themselves allow it: anything past these is
// refused before it is kept. A file can claim any row, column or repeat count; what it claims is
// never what memory is sized on.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ruvarivedo::lists {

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

// The most one part of a package may unpack to: the XML of a sheet filled up to the limits above,
// each cell with the longest reference, style and type markup (under 96 bytes), its text escaped
// at worst ("&quot;" is 6 bytes for one), each row's own markup. Beyond that nothing a reader
// keeps can come out of a part; a bomb is stopped before by the ratio of packed to unpacked size.
inline constexpr std::uint64_t max_part_bytes = max_sheet_cells * 96 + max_sheet_text_bytes * 6 + max_sheet_rows * 64;

}  // namespace ruvarivedo::lists
