#include "campaign/sending/answer_log.hpp"

#include <optional>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::sending {
namespace {

using store::db;

constexpr std::string_view log_tables_sql =
    "CREATE TEMP TABLE IF NOT EXISTS sending_answers (sending_id INTEGER NOT NULL, token TEXT NOT NULL, email TEXT NOT "
    "NULL, result TEXT NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS sending_lifts (sending_id INTEGER NOT NULL, id INTEGER, token TEXT NOT NULL, stamp "
    "TEXT NOT NULL);";

// The page cache while the log is written into the results: the rows go in key order, each page of
// the results' indexes is visited once, and SQLite's sorter, which keeps as much of the rows in
// memory as the cache may hold, spills to a file in runs of this size instead of holding a whole
// batch of a million results. Small enough that a list of 100,000 spills too: the sorter's memory
// is then the same whatever the list's size.
constexpr std::int64_t fold_cache_kib = 2048;

store::sqlite::DbResult<void> append_rows(store::CampaignDoc& doc, std::int64_t sending_id,
                                          const std::vector<RecipientAnswer>& rows, const char* result) {
  if (rows.empty()) return {};
  auto st = TRY(doc.conn.prepare(
      "INSERT INTO temp.sending_answers (sending_id, token, email, result) VALUES (?1, ?2, ?3, ?4)"));
  for (const auto& r : rows) {
    st.reset();
    TRY(st.bind(1, sending_id).bind_ref(2, r.token).bind_ref(3, r.email).bind_ref(4, result).run());
  }
  return {};
}

// The marks of `keys` to lift once their results are written: by row and token; by token alone
// when some of the rows are not known.
store::sqlite::DbResult<void> append_lifts(store::CampaignDoc& doc, std::int64_t sending_id, const FlightKeys& keys,
                                           const std::string& stamp) {
  auto st = TRY(doc.conn.prepare("INSERT INTO temp.sending_lifts (sending_id, id, token, stamp) VALUES (?1, ?2, ?3, ?4)"));
  st.bind(1, sending_id).bind_ref(4, stamp);
  for (const auto& r : keys.rows) TRY(st.bind(2, r.id).bind_ref(3, r.token).run());
  if (keys.rows.size() >= keys.count) return {};
  st.bind(2, nullptr);
  for (const auto& t : keys.tokens) TRY(st.bind_ref(3, t).run());
  return {};
}

Result<void> lift_logged_marks(store::CampaignDoc& doc, std::int64_t sending_id) {
  return without_undo_entries(doc, [&]() -> Result<void> {
    TRY(db(doc.conn.run("UPDATE recipients SET sent_marked_at = NULL FROM temp.sending_lifts AS f WHERE f.sending_id = "
                        "?1 AND f.id IS NOT NULL AND recipients.id = f.id AND recipients.token = f.token AND recipients.sent_marked_at = "
                        "f.stamp",
                        sending_id)));
    const auto by_id = doc.conn.changes();
    // A row the id no longer finds with its token (moved by an undo, say) is found by its token.
    const auto logged = TRY(db(doc.conn.query_int64("SELECT COUNT(*) FROM temp.sending_lifts WHERE sending_id = ?1",
                                                                  sending_id))).value_or(0);
    if (by_id >= logged) return {};
    return db(doc.conn.run("UPDATE recipients SET sent_marked_at = NULL FROM temp.sending_lifts AS f WHERE "
                           "f.sending_id = ?1 AND recipients.token = f.token AND recipients.sent_marked_at = f.stamp",
                           sending_id));
  });
}

}  // namespace

Result<void> log_answer(store::CampaignDoc& doc, std::int64_t sending_id, SendOutcome& answered, const FlightKeys& keys, const std::string& stamp,
                        bool marked) {
  std::optional<store::sqlite::Transaction> own;
  if (!doc.conn.in_transaction()) own.emplace(TRY(db(store::sqlite::Transaction::begin(doc.conn))));
  TRY(db(doc.conn.exec(std::string(log_tables_sql))));
  TRY(db(append_rows(doc, sending_id, answered.ok, "ok")));
  TRY(db(append_rows(doc, sending_id, answered.invalid, "invalid")));
  TRY(db(append_rows(doc, sending_id, answered.filtered, "filtered")));
  if (marked) TRY(db(append_lifts(doc, sending_id, keys, stamp)));
  if (own) TRY(db(own->commit()));
  answered.settle_written();
  return {};
}

Result<void> fold_answer_log(store::CampaignDoc& doc, std::int64_t sending_id, const SendOutcome& totals) {
  TRY(db(doc.conn.exec(std::string(log_tables_sql))));
  const auto cache = TRY(db(doc.conn.query_int64("PRAGMA cache_size"))).value_or(-2000);
  TRY(db(doc.conn.exec(fmt::format("PRAGMA cache_size = -{}", fold_cache_kib))));
  auto written = [&]() -> Result<void> {
    auto tx = TRY(db(store::sqlite::Transaction::begin(doc.conn)));
    TRY(db(doc.conn.run("INSERT INTO main.sending_recipients (sending_id, token, email, result) SELECT ?1, token, "
                        "email, result FROM temp.sending_answers WHERE sending_id = ?1 ORDER BY token ON CONFLICT (sending_id, "
                        "token) DO NOTHING",
                        sending_id)));
    TRY(lift_logged_marks(doc, sending_id));
    // The batch's counts now match its rows; a failure rolls them back with the rows.
    TRY(store_send_result(doc, sending_id, totals, SendOutcome{}));
    // Emptied whole, which drops their pages instead of deleting each row: what another batch
    // left there is never folded (its fold failed, and its recipients keep their marks for the
    // recovery) and the log lasts no longer than the connection anyway.
    TRY(db(doc.conn.exec("DELETE FROM temp.sending_answers; DELETE FROM temp.sending_lifts")));
    return db(tx.commit());
  }();
  (void)doc.conn.exec(fmt::format("PRAGMA cache_size = {}", cache));
  return written;
}

}  // namespace ruvarivedo::sending
