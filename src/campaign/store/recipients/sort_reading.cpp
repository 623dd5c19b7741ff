/*
 * Chooses the SQL for each sort key and ranks the rows' keys, splitting a long list over several
 * read connections. The sent date is the special case: read_sent_dates loads the counted results
 * into chains by token, and rank_every_sent_date looks each row up in them. Other keys come
 * straight from a column through rank_every_key. Both share rank_in_parts, which falls back to the
 * document's connection when the parallel reading cannot be used or fails.
 */
#include "campaign/store/recipients/sort_reading.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/copy_sort.hpp"
#include "campaign/store/recipients/ranked_keys.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/sort_keys.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {

std::string sort_key_sql(const std::optional<std::string>& sort_by, const std::vector<Column>& columns) {
  if (!sort_by) return "NULL";
  const auto& s = *sort_by;
  // The sent date is made from these in C++ (sent_dates below), as SENT_AT_EXPRESSION makes it.
  if (s == "sent") return "r.token, r.sent_marked_at, r.sent_reset";
  // Yes sorts before no, and any other value is NULL, a row without a key.
  if (s == "consent") return "CASE r.tracking_consent WHEN 1 THEN '1' WHEN 0 THEN '2' END";
  if (s == "email") return "r.email";
  if (s == "state") return "s.state";
  if (s == "highlight") return "printf('%02d', COALESCE(r.highlight, 99))";
  // The asked name is only compared with the names of known columns; the SQL is built from the
  // matching column's own id, so the caller's text does not enter it.
  for (const auto& c : columns)
    if (s == column_sql_name(c.id)) return fmt::format("r.{}", quoted_column(c.id));
  return "NULL";
}

Result<SentDates> read_sent_dates(sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare(COUNTED_RESULTS_QUERY)));
  SentDates s;
  TextSet date_index;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    // Each distinct date is stored once and results hold its index, as many of them may share a
    // date.
    auto [d, new_date] = date_index.insert(st.text_view(2));
    if (new_date) s.dates.push_back(st.text(2));
    auto [t, new_token] = s.tokens.insert(st.text_view(0));
    if (new_token) s.first.push_back(-1);
    // Results of a token form a chain, newest read first. When a token's results are the first two
    // rows, the first gets next -1 and the second next 0, and first[t] ends at 1. A fresh token
    // needs its -1 pushed before this line reads first[t].
    s.results.push_back(SentDates::Result{st.int64(1), static_cast<std::uint32_t>(d), s.first[t]});
    s.first[t] = static_cast<std::int64_t>(s.results.size()) - 1;
  }
  return s;
}

namespace {

sqlite::DbResult<void> rank_sent_dates(sqlite::Statement& st, const SentDates& dates, RankedKeys& ranked) {
  for (;;) {
    if (!TRY(st.step())) break;
    // The key may point into the statement's current row, which the next step invalidates, so it
    // has to be used before then.
    ranked.add(st.int64(0), dates.row_key(st));
  }
  return {};
}

sqlite::DbResult<void> rank_keys(sqlite::Statement& st, RankedKeys& ranked) {
  for (;;) {
    if (!TRY(st.step())) break;
    // NULL becomes an empty key, the same form in which row_key gives a row that was never sent.
    ranked.add(st.int64(0), st.is_null(1) ? std::string_view{} : trim_unicode_space(st.text_view(1)));
  }
  return {};
}

// Every row of `select_sql` ranked by `rank`: on read connections of their own over parts of a
// long list, on the document's connection otherwise.
Result<std::vector<RankedKeys>> rank_in_parts(
    CampaignDoc& doc, const std::string& select_sql,
    const std::function<sqlite::DbResult<void>(sqlite::Statement&, RankedKeys&)>& rank) {
  std::vector<RankedKeys> parts(1);
  // Other connections cannot see uncommitted changes, so an open transaction has to be read on its
  // own connection; without a work path there is no file for them to open.
  if (!doc.conn.in_transaction() && !doc.work_path.empty()) {
    auto bounds = TRY(store::db(doc.conn.prepare("SELECT count(*), min(id), max(id) FROM recipients")));
    TRY(store::db(bounds.step()));
    const std::size_t readers = parts_for(bounds.int64(0));
    if (readers > 1) {
      // All the slots exist before the threads start, so each reader can fill parts[i] without the
      // vector moving.
      parts.assign(readers, RankedKeys{});
      if (read_ranges(doc.work_path, select_sql, id_ranges(bounds.int64(1), bounds.int64(2), readers),
                      [&](sqlite::Statement& st, std::size_t i) { return rank(st, parts[i]); }))
        return parts;
      // Drops what the readers had ranked before the failure, or those rows would be counted
      // twice.
      parts.assign(1, RankedKeys{});  // read again here, where a failure is told
    }
  }
  // select_sql must end without WHERE or ORDER BY, because this line and read_ranges each add
  // their own.
  auto st = TRY(store::db(doc.conn.prepare(select_sql + " ORDER BY r.id")));
  TRY(store::db(rank(st, parts[0])));
  return parts;
}

}  // namespace

// `dates` is shared by the readers, which only look things up in it. The columns of
// sent_inputs_sql must stay in the order row_key expects.
Result<std::vector<RankedKeys>> rank_every_sent_date(CampaignDoc& doc, const SentDates& dates) {
  return rank_in_parts(doc, std::string(sent_inputs_sql),
                       [&](sqlite::Statement& st, RankedKeys& ranked) { return rank_sent_dates(st, dates, ranked); });
}

// key_sql has to give the whole key in one column, so the three columns sort_key_sql names for
// "sent" belong to rank_every_sent_date instead.
Result<std::vector<RankedKeys>> rank_every_key(CampaignDoc& doc, const std::string& key_sql) {
  return rank_in_parts(doc, fmt::format("SELECT r.id, {} FROM recipients r", key_sql), rank_keys);
}

}  // namespace ruvarivedo::store
