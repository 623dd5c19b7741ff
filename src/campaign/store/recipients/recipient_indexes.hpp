#pragma once
// The secondary indexes of `recipients`, dropped before a bulk insert at least as large as the
// table (or a bulk deletion of most of it) and made again after it, in the same transaction: building an index sorts once, where a
// million inserts into it each land at a random place. The unique token's own index stays (it
// cannot be dropped).
#include <cstddef>
#include <string>
#include <vector>

#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

class DroppedIndexes {
 public:
  // Drops them when `adding` rows are at least as many as the table holds. The table is counted
  // only while there are indexes to drop: inside a larger insert that already dropped them, each
  // slice costs no count of the rows before it.
  sqlite::DbResult<void> drop_for(sqlite::Connection& conn, std::size_t adding);
  // Drops them before `removing` rows are deleted, when those are at least as many as the rows
  // that stay: making the indexes of what stays sorts less than taking every row out of them.
  sqlite::DbResult<void> drop_for_removal(sqlite::Connection& conn, std::size_t removing);
  // Each text as the file kept it, run as the one statement it must be; then none are held.
  sqlite::DbResult<void> make_again(sqlite::Connection& conn);

 private:
  template <class Worth>
  sqlite::DbResult<void> drop_if(sqlite::Connection& conn, Worth&& worth);
  std::vector<std::string> sql_;
};

}  // namespace ruvarivedo::store
