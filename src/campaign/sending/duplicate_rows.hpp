#pragma once
// Which valid rows repeat the address key of an earlier valid row. Read once from the address
// index, where the rows of one key come together and in row order, and every answer is exact (keys
// are compared whole, never by a hash). The repeats are kept as one bit per row id over the list's
// id range, so that a list where a quarter of the rows repeat holds an eighth of a byte per row,
// not eight bytes per repeat; the ids themselves, sorted, only where the range is too wide for that
// (ids set far apart by another program).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::sending {

class DuplicateRows {
 public:
  DuplicateRows() = default;  // no repeat at all
  static Result<DuplicateRows> read(store::sqlite::Connection& conn);

  // Whether the row, when valid, repeats an earlier valid row's key; asked in ascending row id, and
  // only for valid rows (an invalid row past a key's kept row is held too).
  bool contains(std::int64_t row_id);
  std::size_t size() const { return count_; }

 private:
  void add(std::int64_t row_id);

  bool by_bits_ = false;
  std::int64_t first_id_ = 0;         // the id of bit 0
  std::size_t words_ = 0;             // the range's size in 64-bit words, taken at the first repeat
  std::vector<std::uint64_t> bits_;   // by_bits_: bit (id - first_id_) set for a repeat
  std::vector<std::int64_t> ids_;     // otherwise: the repeats, ascending
  std::size_t next_ = 0;              // the first id of ids_ not yet passed
  std::size_t count_ = 0;
};

}  // namespace ruvarivedo::sending
