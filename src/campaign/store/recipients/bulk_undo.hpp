#pragma once
// Undo entries for many rows at once. A deletion of thousands of rows copies them in one
// statement into temp.undo_rows, under the seq of the one log entry that puts them back, instead
// of writing one statement text per row; putting them back, or deleting the rows of a large
// insert again, logs its inverse the same way. The entries stay plain SQL in temp.undolog: run as
// they stand they do the same, only row by row through the triggers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// The row table and the id list of bulk entries, made (empty) with the triggers. A batch belongs
// to the log entry of its number, or to the one undo_batch_owner names once a replay handed it on:
// it goes when that entry goes.
inline constexpr const char* bulk_undo_tables_sql =
    "DROP TABLE IF EXISTS temp.undo_rows;"
    "CREATE TEMP TABLE undo_rows AS SELECT NULL AS batch, * FROM main.recipients WHERE 0;"
    "CREATE INDEX temp.undo_rows_batch ON undo_rows(batch);"
    "CREATE TEMP TABLE IF NOT EXISTS undo_ids (id INTEGER PRIMARY KEY);"
    "DELETE FROM temp.undo_ids;"
    "CREATE TEMP TABLE IF NOT EXISTS undo_batch_owner (batch INTEGER PRIMARY KEY, owner INTEGER NOT NULL);"
    "DELETE FROM temp.undo_batch_owner;";

// Runs `body` with the named row trigger dropped, then makes it again as it was. Inside a
// transaction, a failure rolls the drop back with the rest.
template <class Body>
sqlite::DbResult<void> without_trigger(sqlite::Connection& conn, std::string_view name, Body&& body) {
  auto sql = TRY(conn.query_text("SELECT sql FROM temp.sqlite_master WHERE type = 'trigger' AND name = ?1", name));
  // SQLite keeps a temporary trigger's text without its TEMP: made again without it, the trigger
  // would land in the campaign file.
  constexpr std::string_view stored = "CREATE TRIGGER ";
  if (sql && !sql->starts_with(stored)) return sqlite::db_fail(SQLITE_ERROR, "unexpected undo trigger text");
  if (sql) TRY(conn.exec(fmt::format("DROP TRIGGER temp.{}", sqlite::quote_identifier(name))));
  auto done = body();
  if (sql) {
    auto back = conn.exec("CREATE TEMP TRIGGER " + sql->substr(stored.size()));
    if (done && !back) return back;
  }
  return done;
}

// Removes the rows of the batches that belong to the log entries after `from_seq` up to `to_seq`.
sqlite::DbResult<void> drop_bulk_batches(sqlite::Connection& conn, std::int64_t from_seq, std::int64_t to_seq);

// Deletes the recipients whose id is listed (duplicates count once) and logs one entry putting
// them back; inside the caller's transaction. The number of rows deleted.
sqlite::DbResult<std::int64_t> delete_ids_in_bulk(sqlite::Connection& conn, const std::vector<std::int64_t>& ids);

// A logged statement that a bulk replay runs: the rows of a batch put back, the rows of a batch
// deleted again, or a range of ids deleted (as a large insert logs its undo).
struct BulkEntry {
  enum class Kind { Restore, DeleteBatch, DeleteRange } kind;
  std::int64_t a = 0;  // the batch, or the first id
  std::int64_t b = 0;  // the last id
};
std::optional<BulkEntry> read_bulk_entry(std::string_view sql);

// Runs the entry as one statement with the row triggers off, logging its inverse as a bulk entry.
sqlite::DbResult<void> replay_bulk_entry(sqlite::Connection& conn, const BulkEntry& entry);

}  // namespace ruvarivedo::store
