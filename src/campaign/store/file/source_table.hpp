#pragma once
// Rows of text cells read from an import source, kept in one buffer: a million-row file must not
// become twenty million separate strings. Rows may have different lengths; a cell past the end of
// its row reads as the empty text. A spreadsheet's rows may have gaps: then `cols` gives each
// stored cell's column, and the empty cells between them are not stored at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::store {

struct CellRows {
  std::string text;                  // every cell's bytes, back to back
  std::vector<std::uint64_t> ends;   // the end offset of each cell in `text`, in row order
  std::vector<std::size_t> firsts;   // the index in `ends` of each row's first cell
  std::vector<std::uint32_t> cols;   // empty, or the column of each cell (ascending within a row)

  std::size_t size() const { return firsts.size(); }
  bool empty() const { return firsts.empty(); }
  bool sparse() const { return !cols.empty(); }
  // The cells stored for row r: indexes [first, end) into `ends`.
  std::size_t stored_end(std::size_t r) const { return r + 1 < firsts.size() ? firsts[r + 1] : ends.size(); }
  std::string_view stored(std::size_t i) const {
    const std::uint64_t begin = i ? ends[i - 1] : 0;
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  // The row's width: up to its last stored cell.
  std::size_t row_size(std::size_t r) const {
    const std::size_t b = firsts[r], e = stored_end(r);
    if (!sparse()) return e - b;
    return e > b ? std::size_t(cols[e - 1]) + 1 : 0;
  }
  std::string_view cell(std::size_t r, std::size_t c) const {
    const std::size_t b = firsts[r], e = stored_end(r);
    if (!sparse()) return c < e - b ? stored(b + c) : std::string_view();
    auto it = std::lower_bound(cols.begin() + static_cast<std::ptrdiff_t>(b), cols.begin() + static_cast<std::ptrdiff_t>(e), c);
    if (it == cols.begin() + static_cast<std::ptrdiff_t>(e) || *it != c) return {};
    return stored(static_cast<std::size_t>(it - cols.begin()));
  }
  // Calls fn(column, text) for each cell stored in row r, left to right.
  template <class Fn>
  void for_each_stored(std::size_t r, Fn&& fn) const {
    for (std::size_t i = firsts[r], e = stored_end(r); i < e; ++i) fn(sparse() ? std::size_t(cols[i]) : i - firsts[r], stored(i));
  }
  std::size_t widest() const {
    std::size_t w = 0;
    for (std::size_t r = 0; r < size(); ++r) w = std::max(w, row_size(r));
    return w;
  }

  void begin_row() { firsts.push_back(ends.size()); }
  void add_cell(std::string_view cell) {
    text.append(cell);
    ends.push_back(text.size());
  }
  // A cell of a sparse row, at a column past the row's last one.
  void add_cell_at(std::uint32_t col, std::string_view cell) {
    add_cell(cell);
    cols.push_back(col);
  }
  void add_row(const std::vector<std::string>& cells) {
    begin_row();
    for (const auto& c : cells) add_cell(c);
  }
  // Takes the first row out (the header row); the others move up.
  std::vector<std::string> take_first_row();
};

// A source read into its table before it is shaped for the preview: `label` names it (a file's or
// a list's name).
struct SourceTable {
  std::string label;
  std::vector<std::string> headers;
  CellRows rows;
};

}  // namespace ruvarivedo::store
