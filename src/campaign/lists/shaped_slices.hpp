#pragma once
// The rows of an import shaped for the store a slice at a time: per row the address, then the
// cell of each column written, trimmed, with the row's consent. The rest of a CSV file is read and
// shaped ahead of the inserts, on a thread of its own when the process has a second processor.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/lists/csv_file.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// Rows go to the store in slices: a million-row file never becomes a million records at once. A
// whole number of the insert's statements (64 rows each), so that no slice ends on a short one.
inline constexpr std::size_t insert_slice = 20480;

// "La source a changé depuis l'aperçu : relancez l'import.": the file is not what its preview read.
CmdError source_changed();

// Rows shaped for the store, with what their shaping counted.
struct ShapedSlice {
  store::CellRows rows;  // per row: the address, then the cell of each column written
  std::vector<std::optional<bool>> consents;
  std::uint64_t skipped_empty = 0, consent_yes = 0, consent_unreadable = 0;

  // Empty again, its memory kept for the next slice.
  void clear();
};

// Source rows to store rows, after the mapping.
class RowShaper {
 public:
  RowShaper(const std::vector<std::optional<std::int64_t>>& column_of, std::size_t email_col,
            std::optional<std::size_t> consent_col);

  const std::vector<std::int64_t>& column_ids() const { return ids_; }

  void add(std::span<const std::string_view> row, ShapedSlice& to) const;
  // A row of a table already read: only its stored cells are looked at (a spreadsheet row with
  // gaps is not laid out cell by cell).
  void add(const store::CellRows& rows, std::size_t r, ShapedSlice& to) const;

 private:
  template <class Cell>
  void write(bool blank, Cell&& cell, ShapedSlice& to) const;
  std::size_t email_col_;
  std::optional<std::size_t> consent_col_;
  std::vector<std::size_t> sources_;  // the source column of each store column written
  std::vector<std::int64_t> ids_;
};

// The records of a CSV file left after its first slice, shaped a whole slice at a time, in file
// order. With a second processor a reader thread parses and shapes the next slices while the
// caller inserts this one, at most two slices ahead; alone, the caller's thread reads them itself.
// A record wider than `width`, or a file whose widest record is not `width` wide, fails as a
// source changed since its preview; that failure, or the reading's own (a stop asked included),
// comes after every slice read before it, as it would reading in turn. Dropped early, the reader
// is stopped and joined.
class CsvSlices {
 public:
  CsvSlices(CsvFile& csv, RowShaper shaper, std::size_t width, std::size_t widest, bool threaded);
  ~CsvSlices();
  CsvSlices(const CsvSlices&) = delete;
  CsvSlices& operator=(const CsvSlices&) = delete;

  // The next slice into `out` (a whole one, except the last): false once `out` holds the last.
  Result<bool> next(ShapedSlice& out);

 private:
  struct Read {
    ShapedSlice slice;
    Result<bool> more;
  };
  Result<bool> read(ShapedSlice& slice);
  void run();

  CsvFile& csv_;
  const RowShaper shaper_;
  const std::size_t width_;
  std::size_t widest_;
  std::vector<std::string_view> cells_;
  bool ended_ = false;  // the last slice, or a failure, was handed out
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Read> ready_;         // read ahead, in file order
  std::vector<ShapedSlice> spare_;  // handed back, their memory kept
  bool quit_ = false;
  std::exception_ptr thrown_;
  std::thread reader_;
};

}  // namespace ruvarivedo::lists
