/*
 * Writes sendings, their per-recipient results and the test addresses through prepared statements,
 * and reads back the latest request date. Lists go through one loop that reuses a single
 * statement, wrapped either in a transaction opened here or in the one the caller already holds.
 * Results are put in token order before they reach that loop, and rows repeating a stored key are
 * skipped by the SQL itself, so the first one written stays.
 */
#include "campaign/store/recipients/sending_tables.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::store {
namespace {

// Runs the statement for each item in the caller's transaction.
template <class T, class Bind>
sqlite::DbResult<void> run_each(sqlite::Connection& conn, std::string_view sql, const std::vector<T>& items, Bind bind) {
  auto st = TRY(conn.prepare(sql));
  for (const auto& item : items) {
    st.reset();
    // A reset keeps the old bindings; clearing them makes a parameter that `bind` leaves out NULL
    // instead of the previous item's value.
    st.clear_bindings();
    bind(st, item);
    TRY(st.run());
  }
  return {};
}

template <class T, class Bind>
Result<void> insert_each(sqlite::Connection& conn, std::string_view sql, const std::vector<T>& items, Bind bind) {
  // The lambda lets TRY leave with the database's own error, turned into a Result once below. A
  // failing item returns before the commit.
  auto done = [&]() -> sqlite::DbResult<void> {
    auto tx = TRY(sqlite::Transaction::begin(conn));
    TRY(run_each(conn, sql, items, bind));
    return tx.commit();
  }();
  return store::db(std::move(done));
}

}  // namespace

Result<std::int64_t> insert_sending(sqlite::Connection& conn, const NewSending& s) {
  std::optional<std::string> snapshot;
  // Invalid UTF-8 in the snapshot is written as replacement characters: the library's default
  // handler would throw here instead.
  if (s.snapshot) snapshot = s.snapshot->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  TRY(store::db(conn.run(
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, scheduled_for, nb_requested, nb_ok, error, "
      "snapshot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      s.kind, s.campaign_name, s.status, s.requested_at, s.scheduled_for, s.nb_requested, s.nb_ok, s.error, snapshot)));
  // The id belongs to the connection's latest insert, so it is read before anything else is
  // inserted on it.
  return conn.last_insert_rowid();
}

namespace {

// Written in the key's order (a repeated token's rows in the order given, the first kept): the
// rows' tokens are random, and in order each insert finds its page beside the previous one's.
std::vector<const SendingRecipient*> in_key_order(const std::vector<SendingRecipient>& rows) {
  // Pointers into `rows`, which must outlive the result. Tokens b, a, a come out as a, a, b, with
  // the two a's in their given order, so the second meets the conflict and is skipped.
  std::vector<const SendingRecipient*> ordered;
  ordered.reserve(rows.size());
  for (const auto& r : rows) ordered.push_back(&r);
  std::stable_sort(ordered.begin(), ordered.end(), [](const SendingRecipient* x, const SendingRecipient* y) { return x->token < y->token; });
  return ordered;
}

// Only a repeated (sending, token) pair is skipped: OR IGNORE would also drop a row whose result
// breaks the CHECK and report success.
constexpr std::string_view insert_result_sql =
    "INSERT INTO sending_recipients (sending_id, token, email, result) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (sending_id, token) DO NOTHING";

void bind_result(sqlite::Statement& st, std::int64_t sending_id, const SendingRecipient* r) {
  st.bind(1, sending_id).bind(2, r->token).bind(3, r->email).bind(4, r->result);
}

}  // namespace

Result<void> insert_sending_recipients(sqlite::Connection& conn, std::int64_t sending_id,
                                       const std::vector<SendingRecipient>& rows) {
  return insert_each(conn, insert_result_sql, in_key_order(rows),
                     [&](sqlite::Statement& st, const SendingRecipient* r) { bind_result(st, sending_id, r); });
}

Result<void> write_sending_recipients(sqlite::Connection& conn, std::int64_t sending_id,
                                      const std::vector<SendingRecipient>& rows) {
  // Without an open transaction each insert would commit alone, and a failure midway would leave
  // the earlier rows stored.
  if (!conn.in_transaction()) return insert_sending_recipients(conn, sending_id, rows);
  return store::db(run_each(conn, insert_result_sql, in_key_order(rows),
                            [&](sqlite::Statement& st, const SendingRecipient* r) { bind_result(st, sending_id, r); }));
}

Result<void> add_test_addresses(sqlite::Connection& conn, const std::vector<std::string>& addresses) {
  return insert_each(conn, "INSERT INTO test_addresses (email) VALUES (?1) ON CONFLICT (email) DO NOTHING", addresses,
                     [](sqlite::Statement& st, const std::string& a) { st.bind(1, trim_unicode_space(a)); });
}

Result<std::optional<std::string>> last_real_sending_date(sqlite::Connection& conn) {
  // MAX over no rows gives NULL, hence none. It compares the dates as text, so the latest one is
  // found only while their format sorts by time.
  auto r = TRY(store::db(conn.query_text(
      "SELECT MAX(requested_at) FROM sendings WHERE kind IN ('real', 'legacy') AND requested_at <> ''")));
  return r;
}

}  // namespace ruvarivedo::store
