#pragma once
// The small interface through which the old campaigns' Access (Jet) databases are read. The
// reader behind it is mdbtools' libmdb; nothing else of the program sees it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "campaign/legacy/legacy_value.hpp"

namespace ruvarivedo::legacy {

// One column of a table's definition.
struct AccessColumn {
  std::string name;  // as stored, case kept
  int number = 0;    // the column number the database stores
};

// A table's definition without its rows: the columns, and the rows it says it holds.
struct AccessTableShape {
  std::vector<AccessColumn> columns;
  std::int64_t rows = 0;
};

class AccessDatabase {
 public:
  // Only the path: an old campaign never has a password.
  static std::expected<AccessDatabase, std::string> open(const std::filesystem::path& path);
  AccessDatabase(AccessDatabase&&) noexcept;
  AccessDatabase& operator=(AccessDatabase&&) noexcept;
  ~AccessDatabase();

  std::expected<void, std::string> load_catalog();
  // The names of the database's own tables, in catalogue order.
  const std::vector<std::string>& table_names() const { return names_; }
  // The table of exactly that stored name, one row at a time: `columns` sees its definition (in
  // the reader's order) first, then `row` each row that decodes, one value per column in that
  // order (the values may be moved from). Only one row is held, whatever the table. Rows the
  // reader cannot decode are left out and counted in `skipped_rows`.
  std::expected<void, std::string> stream_table(const std::string& stored_name,
                                                const std::function<void(const std::vector<AccessColumn>&)>& columns,
                                                const std::function<void(std::vector<LegacyValue>&)>& row);
  std::expected<AccessTableShape, std::string> table_shape(const std::string& stored_name);
  std::int64_t skipped_rows() const { return skipped_; }

 private:
  struct Handle;
  explicit AccessDatabase(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> names_;
  std::int64_t skipped_ = 0;
};

}  // namespace ruvarivedo::legacy
