#pragma once
// Rows of text cells read from an import source, kept in one buffer: a million-row file must not
// become twenty million separate strings. Rows may have different lengths; a cell past the end of
// its row reads as the empty text. A spreadsheet's rows may have gaps: then `cols` gives each
// stored cell's column, and the empty cells between them are not stored at all.
// Rows staged from an outside service can come to the 1 GiB a sheet holds: such a table moves its
// text, past a few megabytes, to a private scratch file, and its cells are read back mapped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::store {

// The bytes a table moved out of memory, in a file only this process can reach.
class CellSpill {
 public:
  CellSpill() = default;
  CellSpill(const CellSpill&) = delete;
  CellSpill& operator=(const CellSpill&) = delete;
  ~CellSpill();
  // False when the file cannot be had or written: the bytes then stay with the caller.
  bool append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Bytes [begin, end) of whole cells appended before.
  std::string_view view(std::uint64_t begin, std::uint64_t end) const;
  // Lets the system take back the pages read so far; views stay valid (read again on use).
  void drop_pages() const;

 private:
  struct Mapping;
  int fd_ = -1;
  bool failed_ = false;
  std::uint64_t size_ = 0;
  mutable std::unique_ptr<Mapping> mappings_;
};

struct CellRows {
  std::string text;                  // every cell's bytes not spilled, back to back (from offset `spilled` on)
  std::vector<std::uint64_t> ends;   // the end offset of each cell, in row order
  std::vector<std::size_t> firsts;   // the index in `ends` of each row's first cell
  std::vector<std::uint32_t> cols;   // empty, or the column of each cell (ascending within a row)

  std::size_t size() const { return firsts.size(); }
  bool empty() const { return firsts.empty(); }
  bool sparse() const { return !cols.empty(); }
  // The cells stored for row r: indexes [first, end) into `ends`.
  std::size_t stored_end(std::size_t r) const { return r + 1 < firsts.size() ? firsts[r + 1] : ends.size(); }
  std::uint64_t stored_size(std::size_t i) const { return ends[i] - (i ? ends[i - 1] : origin); }
  std::string_view stored(std::size_t i) const {
    const std::uint64_t begin = i ? ends[i - 1] : origin;
    if (begin >= spilled) return std::string_view(text).substr(begin - spilled, ends[i] - begin);
    return spill->view(begin, ends[i]);
  }
  // A reader done with the cells read so far: their file pages leave the process's memory.
  void drop_read_pages() const {
    if (spill) spill->drop_pages();
  }
  // Every cell's bytes, in memory or not.
  std::uint64_t bytes() const { return spilled + text.size(); }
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
    ends.push_back(spilled + text.size());
    if (text.size() >= spill_at.bytes) spill_text();
  }
  // From now on the text past `kept` bytes in memory goes to a scratch file (the cells added
  // through add_cell and add_cell_at; `text` is then no longer written directly).
  void spill_past(std::uint64_t kept = std::uint64_t(8) << 20) { spill_at.bytes = kept; }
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

  std::uint64_t spilled = 0;  // bytes moved to `spill`: cells before this offset are read from it
  std::uint64_t origin = 0;   // where the first stored cell begins
  // A copy reads the same file but never writes to it: what a copy adds stays in its memory.
  struct SpillAt {
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
    SpillAt() = default;
    SpillAt(const SpillAt&) {}
    SpillAt(SpillAt&&) = default;
    SpillAt& operator=(const SpillAt&) { return *this = SpillAt(); }
    SpillAt& operator=(SpillAt&&) = default;
  } spill_at;
  std::shared_ptr<CellSpill> spill;

 private:
  void spill_text();
};

// A source read into its table before it is shaped for the preview: `label` names it (a file's or
// a list's name).
struct SourceTable {
  std::string label;
  std::vector<std::string> headers;
  CellRows rows;
};

}  // namespace ruvarivedo::store
