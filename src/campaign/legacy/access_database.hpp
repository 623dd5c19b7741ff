#pragma once
// The small interface through which the old campaigns' Access (Jet) databases are read. The
// reader behind it is mdbtools' libmdb, run in a process of its own (ruvarivedo-access, beside
// the executable) with memory, time and file limits: the library crashes on some damaged files,
// and such a crash must end that process only. Its death leaves this database "damaged": every
// later call fails with the one message that names the file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
  // Only the path: an old campaign never has a password. `shown_name` names the file in the
  // message of a damaged database (the package the user chose, not a working copy of it); the
  // path's file name when empty. A reader that dies while opening gives a damaged database.
  static std::expected<AccessDatabase, std::string> open(const std::filesystem::path& path,
                                                         const std::string& shown_name = {});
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
  // Set once the reader died: "« {name} » est endommagé : …".
  const std::optional<std::string>& damage() const;

 private:
  struct Handle;
  explicit AccessDatabase(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> names_;
  std::int64_t skipped_ = 0;
};

}  // namespace ruvarivedo::legacy
