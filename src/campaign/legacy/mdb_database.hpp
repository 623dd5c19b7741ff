#pragma once
// An old campaign's Access (Jet) database read through mdbtools' libmdb. Only the reader process
// (ruvarivedo-access) uses it: the library trusts the file's page links, and a damaged file can
// make it read out of bounds, so it never runs inside the application.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "campaign/legacy/access_database.hpp"

namespace ruvarivedo::legacy {

class MdbDatabase {
 public:
  static std::expected<MdbDatabase, std::string> open(const std::filesystem::path& path);
  MdbDatabase(MdbDatabase&&) noexcept;
  MdbDatabase& operator=(MdbDatabase&&) noexcept;
  ~MdbDatabase();

  std::expected<void, std::string> load_catalog();
  const std::vector<std::string>& table_names() const { return names_; }
  // As `AccessDatabase::stream_table`.
  std::expected<void, std::string> stream_table(const std::string& stored_name,
                                                const std::function<void(const std::vector<AccessColumn>&)>& columns,
                                                const std::function<void(std::vector<LegacyValue>&)>& row);
  std::expected<AccessTableShape, std::string> table_shape(const std::string& stored_name);
  std::int64_t skipped_rows() const { return skipped_; }

 private:
  struct Handle;
  explicit MdbDatabase(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::vector<std::string> names_;
  std::int64_t skipped_ = 0;
};

}  // namespace ruvarivedo::legacy
