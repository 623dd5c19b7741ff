/*
 * Moves whole sets of recipients out of the table and back with single statements, logging one
 * undo entry per step. Both deletion paths, a list of ids or a replayed entry, end in
 * delete_in_bulk, which numbers the batch after its log entry. The SQL texts logged here are also
 * what read_bulk_entry parses, giving replay_bulk_entry the numbers it needs. Triggers and indexes
 * are taken away and remade around the bulk statements, and no transaction is opened here, so the
 * caller's must cover each call.
 */
#include "campaign/store/recipients/bulk_undo.hpp"
#include "base/try.hpp"
#include "campaign/store/recipients/recipient_indexes.hpp"
#include "campaign/store/recipients/recipient_states.hpp"

#include <charconv>

#include <fmt/format.h>

namespace ruvarivedo::store {
namespace {

// These texts serve both to write log entries and to recognise them: a changed space or word must
// match on both sides, or read_bulk_entry returns none for the entry.
constexpr std::string_view range_prefix = "DELETE FROM recipients WHERE id BETWEEN ";
constexpr std::string_view batch_prefix = "DELETE FROM recipients WHERE id IN (SELECT id FROM temp.undo_rows WHERE batch = ";
constexpr std::string_view restore_prefix = "INSERT INTO recipients (";
constexpr std::string_view restore_suffix = " FROM temp.undo_rows WHERE batch = ";

// The columns of recipients, quoted and joined: the rows are copied by name both ways.
sqlite::DbResult<std::string> column_list(sqlite::Connection& conn) {
  // Read afresh at each call, because adding or deleting a user column alters the table.
  auto st = TRY(conn.prepare("SELECT name FROM pragma_table_xinfo('recipients') ORDER BY cid"));
  std::vector<std::string> names;
  for (;;) {
    if (!TRY(st.step())) break;
    names.push_back(sqlite::quote_identifier(st.text(0)));
  }
  return sqlite::join_sql(names, ",");
}

// With columns "id","email_key" and batch 7: INSERT INTO recipients ("id","email_key") SELECT
// "id","email_key" FROM temp.undo_rows WHERE batch = 7.
std::string restore_sql(const std::string& columns, std::int64_t batch) {
  return fmt::format("{0}{1}) SELECT {1}{2}{3}", restore_prefix, columns, restore_suffix, batch);
}
std::string delete_batch_sql(std::int64_t batch) { return fmt::format("{}{})", batch_prefix, batch); }

// The rows of the batch noted as gone to the states' watch, when it is in place, in one statement:
// each with its key only where a remaining row still carries that key.
sqlite::DbResult<void> note_batch_gone(sqlite::Connection& conn, std::int64_t batch) {
  if (!TRY(conn.query_int64("SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' AND name = ?1",
                            state_delete_trigger)))
    return {};
  // The count is thrown away: it is there so that SQLite calls the function for each row of the
  // batch within one statement. EXISTS must see only the remaining rows, so this runs after the
  // deletion.
  return conn.run(fmt::format("SELECT count({}(u.id, CASE WHEN u.syntax_ok <> 0 AND EXISTS (SELECT 1 FROM "
                              "main.recipients r WHERE r.email_key = u.email_key) THEN u.email_key END)) FROM "
                              "temp.undo_rows u WHERE u.batch = ?1",
                              state_gone_function),
                  batch);
}

// Copies the rows `filter` names into a new batch, logs the entry putting them back, deletes them.
// The states' delete trigger is off meanwhile (it would load every row for its program): the rows
// are noted from the batch instead.
sqlite::DbResult<std::int64_t> delete_in_bulk(sqlite::Connection& conn, const std::string& filter) {
  const std::string columns = TRY(column_list(conn));
  // The entry goes in with an empty text first, because its seq is the batch number that the text
  // must name.
  TRY(conn.run("INSERT INTO temp.undolog (sql) VALUES ('')"));
  const std::int64_t seq = conn.last_insert_rowid();
  TRY(conn.run(fmt::format("INSERT INTO temp.undo_rows (batch,{0}) SELECT ?1,{0} FROM main.recipients WHERE {1}",
                           columns, filter),
               seq));
  const std::int64_t copied = conn.changes();
  // Nothing matched the filter: the entry is taken out again, so that no undo step without effect
  // stays in the log.
  if (copied == 0) {
    TRY(conn.run("DELETE FROM temp.undolog WHERE seq = ?1", seq));
    return 0;
  }
  TRY(conn.run("UPDATE temp.undolog SET sql = ?1 WHERE seq = ?2", restore_sql(columns, seq), seq));
  keep_states_before_deletion(conn, static_cast<std::size_t>(copied));
  DroppedIndexes indexes;
  TRY(indexes.drop_for_removal(conn, static_cast<std::size_t>(copied)));
  // With undo_del in place, each deleted row would also be logged on its own, beside the entry
  // that already restores the batch.
  TRY(without_trigger(conn, state_delete_trigger, [&] {
    return without_trigger(conn, "undo_del", [&] { return conn.exec("DELETE FROM main.recipients WHERE " + filter); });
  }));
  TRY(indexes.make_again(conn));
  TRY(note_batch_gone(conn, seq));
  kept_states_deleted(conn, seq);
  note_bulk_batch(conn, seq, false);
  return copied;
}

// Accepts only a text that is a number from end to end: "12" gives 12, while "12)", an empty text
// or a value beyond 64 bits gives none.
std::optional<std::int64_t> read_int(std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

// The start is excluded and the end included. A batch handed on follows its owner, not its own
// number: batch 5 owned by entry 9 survives a call for 4 to 6 and goes with one for 8 to 9. The
// owner rows are deleted last, since both earlier statements read them.
sqlite::DbResult<void> drop_bulk_batches(sqlite::Connection& conn, std::int64_t from_seq, std::int64_t to_seq) {
  TRY(conn.run("DELETE FROM temp.undo_rows WHERE batch > ?1 AND batch <= ?2 AND batch NOT IN (SELECT batch FROM "
               "temp.undo_batch_owner)",
               from_seq, to_seq));
  TRY(conn.run("DELETE FROM temp.undo_rows WHERE batch IN (SELECT batch FROM temp.undo_batch_owner WHERE owner > ?1 "
               "AND owner <= ?2)",
               from_seq, to_seq));
  return conn.run("DELETE FROM temp.undo_batch_owner WHERE owner > ?1 AND owner <= ?2", from_seq, to_seq);
}

sqlite::DbResult<std::int64_t> delete_ids_in_bulk(sqlite::Connection& conn, const std::vector<std::int64_t>& ids) {
  // Ids left over from another call would be deleted along with the listed ones.
  TRY(conn.exec("DELETE FROM temp.undo_ids"));
  {
    auto st = TRY(conn.prepare("INSERT OR IGNORE INTO temp.undo_ids (id) VALUES (?1)"));
    for (auto id : ids) {
      st.reset();
      st.bind(1, id);
      TRY(st.run());
    }
  }
  auto deleted = TRY(delete_in_bulk(conn, "id IN (SELECT id FROM temp.undo_ids)"));
  TRY(conn.exec("DELETE FROM temp.undo_ids"));
  return deleted;
}

std::optional<BulkEntry> read_bulk_entry(std::string_view sql) {
  if (sql.starts_with(range_prefix)) {
    std::string_view rest = sql.substr(range_prefix.size());
    auto and_at = rest.find(" AND ");
    if (and_at == std::string_view::npos) return std::nullopt;
    // The 5 skips " AND ": "10 AND 250" gives the range 10 to 250.
    auto a = read_int(rest.substr(0, and_at)), b = read_int(rest.substr(and_at + 5));
    if (!a || !b) return std::nullopt;
    return BulkEntry{BulkEntry::Kind::DeleteRange, *a, *b};
  }
  if (sql.starts_with(batch_prefix) && sql.ends_with(")")) {
    // The final 1 leaves out the closing bracket, so "7)" is read as 7.
    auto batch = read_int(sql.substr(batch_prefix.size(), sql.size() - batch_prefix.size() - 1));
    if (!batch) return std::nullopt;
    return BulkEntry{BulkEntry::Kind::DeleteBatch, *batch, 0};
  }
  if (sql.starts_with(restore_prefix)) {
    // Searched from the right, as the batch number ends the text, after the column names.
    auto at = sql.rfind(restore_suffix);
    if (at == std::string_view::npos) return std::nullopt;
    auto batch = read_int(sql.substr(at + restore_suffix.size()));
    if (!batch) return std::nullopt;
    return BulkEntry{BulkEntry::Kind::Restore, *batch, 0};
  }
  return std::nullopt;
}

sqlite::DbResult<void> replay_bulk_entry(sqlite::Connection& conn, const BulkEntry& entry) {
  switch (entry.kind) {
    case BulkEntry::Kind::DeleteRange:
      TRY(delete_in_bulk(conn, fmt::format("id BETWEEN {} AND {}", entry.a, entry.b)));
      return {};
    case BulkEntry::Kind::DeleteBatch:
      // The batch only supplies the ids: the rows are copied again as they stand now, under a new
      // number.
      TRY(delete_in_bulk(conn, fmt::format("id IN (SELECT id FROM temp.undo_rows WHERE batch = {})", entry.a)));
      return {};
    case BulkEntry::Kind::Restore: {
      const std::string columns = TRY(column_list(conn));
      auto rows = TRY(conn.query_int64("SELECT COUNT(*) FROM temp.undo_rows WHERE batch = ?1", entry.a));
      const bool states_hold = states_before_deletion_hold(conn, entry.a);
      DroppedIndexes indexes;
      TRY(indexes.drop_for(conn, static_cast<std::size_t>(rows.value_or(0))));
      // The restoring insert is logged below as one entry; undo_ins would add one for each row.
      TRY(without_trigger(conn, "undo_ins", [&] { return conn.exec(restore_sql(columns, entry.a)); }));
      TRY(indexes.make_again(conn));
      if (states_hold) kept_states_put_back(conn);
      note_bulk_batch(conn, entry.a, true);
      // The inverse deletes the same rows again, read from the same batch: the batch is handed to
      // the inverse's entry, which outlives the replayed step's, instead of its rows being
      // written again under a new number.
      TRY(conn.run("INSERT INTO temp.undolog (sql) VALUES ('')"));
      const std::int64_t seq = conn.last_insert_rowid();
      TRY(conn.run("UPDATE temp.undolog SET sql = ?1 WHERE seq = ?2", delete_batch_sql(entry.a), seq));
      // If batch 7 is restored and the inverse gets seq 12, the batch keeps number 7 but now lives
      // as long as entry 12. Without this row it would be dropped with entry 7, leaving the
      // inverse no ids to delete. A batch has one owner, so a later one replaces the earlier.
      TRY(conn.run("INSERT INTO temp.undo_batch_owner (batch, owner) VALUES (?1, ?2) ON CONFLICT (batch) DO UPDATE "
                   "SET owner = excluded.owner",
                   entry.a, seq));
      return {};
    }
  }
  return {};
}

}  // namespace ruvarivedo::store
