#pragma once
// Rows of text cells read from an import source, kept in one buffer: a million-row file must not
// become twenty million separate strings. Rows may have different lengths; a cell past the end of
// its row reads as the empty text.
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

  std::size_t size() const { return firsts.size(); }
  bool empty() const { return firsts.empty(); }
  std::size_t row_size(std::size_t r) const { return (r + 1 < firsts.size() ? firsts[r + 1] : ends.size()) - firsts[r]; }
  std::string_view cell(std::size_t r, std::size_t c) const {
    if (c >= row_size(r)) return {};
    const std::size_t i = firsts[r] + c;
    const std::uint64_t begin = i ? ends[i - 1] : 0;
    return std::string_view(text).substr(begin, ends[i] - begin);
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
  // A cell whose bytes were already written at the end of `text`.
  void close_cell() { ends.push_back(text.size()); }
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
