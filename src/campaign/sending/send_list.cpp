/*
 * Keeps a sending's recipients in a temporary SQLite table and hands them back in slices by
 * position. A list goes through `create`, then one `add` per recipient, then `seal`; `read`
 * afterwards finds rows by the order they were added. The two prepared statements, built once from
 * the same column names, are shared by all calls, so calls on one list must not overlap.
 */
#include "campaign/sending/send_list.hpp"

#include <string>

#include "i18n/text.hpp"

namespace ruvarivedo::sending {
namespace {

namespace sqlite = store::sqlite;

// Turns a database failure into the user-facing error of this list; a success passes its value on
// by move.
template <class T>
Result<T> listed(sqlite::DbResult<T>&& r) {
  if (!r) return std::unexpected(cmd_error("Liste des destinataires de l'envoi inaccessible : {e}", {{"e", r.error().message}}));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

// Consent as stored: 1 yes, 0 no, NULL not recorded.
constexpr std::string_view fixed_columns = "row_id, token, email, consent";
// Result columns count from 0 and parameters from 1: value 0 is read at column 4 but bound at ?5.
constexpr int first_value = 4;

}  // namespace

Result<SendList> SendList::create(std::size_t columns) {
  SendList list;
  list.columns_ = columns;
  // An empty name: SQLite's own temporary file, removed when the connection closes. Nothing here
  // needs to survive a crash: a sending that did not finish is settled from the campaign file.
  list.conn_ = TRY(listed(sqlite::Connection::open_read_write("")));
  TRY(listed(list.conn_.write_unjournaled()));
  TRY(listed(list.conn_.exec("PRAGMA cache_size = -2048;")));
  std::string table = "CREATE TABLE chosen (position INTEGER PRIMARY KEY, row_id INTEGER, token TEXT, email TEXT, consent INTEGER";
  std::string names = std::string(fixed_columns), marks = "?1, ?2, ?3, ?4";
  for (std::size_t i = 0; i < columns; ++i) {
    const std::string name = "v" + std::to_string(i);
    table += ", " + name + " TEXT";
    names += ", " + name;
    marks += ", ?" + std::to_string(first_value + 1 + int(i));
  }
  TRY(listed(list.conn_.exec(table + ")")));
  list.insert_ = TRY(listed(list.conn_.prepare("INSERT INTO chosen (" + names + ") VALUES (" + marks + ")", true)));
  list.select_ = TRY(listed(list.conn_.prepare(
      "SELECT " + names + " FROM chosen WHERE position >= ?1 ORDER BY position LIMIT ?2", true)));
  // One transaction holds all the inserts, sparing a commit per recipient, and stays open until
  // `seal`.
  TRY(listed(list.conn_.exec("BEGIN")));
  list.writing_ = true;
  return list;
}

Result<void> SendList::add(const SendRecipient& r) {
  insert_.reset();
  insert_.bind(1, r.row_id).bind(2, r.token).bind(3, r.email).bind(4, r.consent);
  for (std::size_t i = 0; i < columns_; ++i) {
    const int at = first_value + 1 + int(i);
    // A recipient with fewer values than columns gets empty views for the rest; surplus values are
    // dropped.
    if (i < r.values.size()) insert_.bind(at, r.values[i]);
    else insert_.bind(at, std::string_view());
  }
  TRY(listed(insert_.run()));
  // Counted only once the insert succeeded, so the totals match the rows.
  ++size_;
  if (r.consent) ++(*r.consent ? yes_ : no_);
  return {};
}

Result<void> SendList::seal() {
  // A repeated call does nothing; a failed commit leaves the flag set.
  if (writing_) {
    TRY(listed(conn_.exec("COMMIT")));
    writing_ = false;
  }
  return {};
}

Result<std::vector<SendRecipient>> SendList::read(std::size_t first, std::size_t count) const {
  std::vector<SendRecipient> out;
  // Past the end is an empty result, not an error. Otherwise first 500, count 100 reads positions
  // 501 to 600.
  if (first >= size_ || count == 0) return out;
  out.reserve(std::min(count, size_ - first));
  // An earlier read that failed midway returned without its closing reset.
  select_.reset();
  // Positions are the rowids 1, 2, ... in the order written.
  select_.bind(1, std::int64_t(first) + 1).bind(2, std::int64_t(count));
  for (;;) {
    auto row = TRY(listed(select_.step()));
    if (!row) break;
    SendRecipient& r = out.emplace_back();
    r.row_id = select_.opt_int64(0);
    r.token = select_.text(1);
    r.email = select_.text(2);
    if (!select_.is_null(3)) r.consent = select_.int64(3) == 1;
    r.values.reserve(columns_);
    for (std::size_t i = 0; i < columns_; ++i) r.values.push_back(select_.text(first_value + int(i)));
  }
  select_.reset();
  return out;
}

}  // namespace ruvarivedo::sending
