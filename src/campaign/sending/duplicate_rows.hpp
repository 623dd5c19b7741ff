#pragma once
// Which valid rows repeat the address key of an earlier valid row. Read once from the address
// index, where the rows of one key come together and in row order: nothing is kept per row but the
// repeats' own ids, and every answer is exact (keys are compared whole, never by a hash).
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
  std::size_t size() const { return ids_.size(); }

 private:
  std::vector<std::int64_t> ids_;  // ascending
  std::size_t next_ = 0;           // the first id not yet passed
};

}  // namespace ruvarivedo::sending
