#pragma once
// The sort keys of a whole list, folded and sorted: on the document's connection, or over several
// read connections of the working copy at once, each reading, folding and sorting a range of ids,
// so that the first sort of a column on a long list pays only a part of that work.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "campaign/store/recipients/list_parts.hpp"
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

// Runs `read(statement, i)` for each range i at once, each on a read connection of its own to the
// file, the statement being `select_sql` + " WHERE r.id BETWEEN ?1 AND ?2 ORDER BY r.id"; false
// when one of them fails (the caller reads on its own connection).
bool read_ranges(const std::filesystem::path& file, const std::string& select_sql, const std::vector<IdRange>& ranges,
                 const std::function<sqlite::DbResult<void>(sqlite::Statement&, std::size_t)>& read);

// `key_sql` is read as column 1 of "SELECT r.id, <key_sql> FROM recipients r".
sqlite::DbResult<SortKeys> read_sort_keys(sqlite::Connection& conn, const std::string& key_sql);
// The same over `readers` read connections to the file, each on its own part of the ids; none
// when one of them fails (the caller reads on its own connection).
std::optional<SortKeys> read_sort_keys_in_parts(const std::filesystem::path& file, const std::string& key_sql,
                                                std::int64_t first_id, std::int64_t last_id, std::size_t readers);

}  // namespace ruvarivedo::store
