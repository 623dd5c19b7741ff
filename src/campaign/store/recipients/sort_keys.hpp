#pragma once
// The sort keys of a whole list, folded and sorted: on the document's connection, or over several
// read connections of the working copy at once, each reading, folding and sorting a range of ids,
// so that the first sort of a column on a long list pays only a part of that work.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct SortKey {
  std::int64_t id;
  std::uint32_t place;  // in SortKeys::ids
  std::string key;      // folded, trimmed, not empty
};

struct SortKeys {
  std::vector<std::int64_t> ids;      // every row, ascending
  std::vector<SortKey> keyed;         // ascending by key, ids ascending within a key
  std::vector<std::int64_t> keyless;  // ascending
};

// `key_sql` is read as column 1 of "SELECT r.id, <key_sql> FROM recipients r".
sqlite::DbResult<SortKeys> read_sort_keys(sqlite::Connection& conn, const std::string& key_sql);
// The same over `readers` read connections to the file, each on its own part of the ids; none
// when one of them fails (the caller reads on its own connection).
std::optional<SortKeys> read_sort_keys_in_parts(const std::filesystem::path& file, const std::string& key_sql,
                                                std::int64_t first_id, std::int64_t last_id, std::size_t readers);

}  // namespace ruvarivedo::store
