/*
 * Drops the indexes of the recipients table ahead of a large change and rebuilds them from their
 * saved SQL. The texts wait in sql_ between the two steps, so the same object must do both.
 */
#include "campaign/store/recipients/recipient_indexes.hpp"

#include <cstdint>

#include "base/try.hpp"

namespace ruvarivedo::store {

template <class Worth>
sqlite::DbResult<void> DroppedIndexes::drop_if(sqlite::Connection& conn, Worth&& worth) {
  std::vector<std::string> names, sql;
  {
    // Indexes SQLite makes itself for UNIQUE or PRIMARY KEY have no SQL text and cannot be
    // dropped, hence the filter. The block ends the statement before the drops, which an open read
    // would block.
    auto st = TRY(conn.prepare("SELECT name, sql FROM main.sqlite_schema WHERE type = 'index' AND tbl_name = "
                               "'recipients' AND sql IS NOT NULL ORDER BY name"));
    for (;;) {
      if (!TRY(st.step())) break;
      names.push_back(st.text(0));
      sql.push_back(st.text(1));
    }
  }
  if (names.empty()) return {};
  auto rows = TRY(conn.query_int64("SELECT COUNT(*) FROM main.recipients"));
  if (!worth(rows.value_or(0))) return {};
  for (const auto& name : names) TRY(conn.exec("DROP INDEX main." + sqlite::quote_identifier(name)));
  sql_.insert(sql_.end(), sql.begin(), sql.end());
  return {};
}

sqlite::DbResult<void> DroppedIndexes::drop_for(sqlite::Connection& conn, std::size_t adding) {
  // An empty table always qualifies, even when nothing is added.
  return drop_if(conn, [&](std::int64_t rows) { return static_cast<std::int64_t>(adding) >= rows; });
}

sqlite::DbResult<void> DroppedIndexes::drop_for_removal(sqlite::Connection& conn, std::size_t removing) {
  return drop_if(conn, [&](std::int64_t rows) {
    const auto n = static_cast<std::int64_t>(removing);
    // True when at least half the rows go: 50 of 100 passes, 49 does not.
    return n > 0 && n >= rows - n;
  });
}

sqlite::DbResult<void> DroppedIndexes::make_again(sqlite::Connection& conn) {
  for (const auto& s : sql_) {
    if (!s.starts_with("CREATE INDEX ")) return sqlite::db_fail(SQLITE_CORRUPT, "unexpected index text");
    TRY(conn.run(s));
  }
  sql_.clear();
  return {};
}

}  // namespace ruvarivedo::store
