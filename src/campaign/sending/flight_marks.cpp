#include "campaign/sending/flight_marks.hpp"

#include <optional>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/bulk_undo.hpp"
#include "campaign/store/recipients/undo_recording.hpp"

namespace ruvarivedo::sending {
namespace {

// Found by row id, which spares a search of the token index per recipient; a row the id no longer
// finds with its token (moved by an undo, say) is found by its token. One statement stepped per
// recipient: a request's marks are a few pages of rows next to each other, and binding each row
// costs less than reading them from one bound list.
store::sqlite::DbResult<void> write_flight_marks(store::CampaignDoc& doc, const FlightKeys& keys,
                                                 const std::string& stamp, bool on) {
  std::size_t changed = 0;
  if (!keys.rows.empty()) {
    auto st = TRY(doc.conn.prepare(on ? "UPDATE recipients SET sent_marked_at = ?3 WHERE id = ?1 AND token = ?2 AND "
                                        "sent_marked_at IS NULL"
                                      : "UPDATE recipients SET sent_marked_at = NULL WHERE id = ?1 AND token = ?2 AND "
                                        "sent_marked_at = ?3"));
    st.bind_ref(3, stamp);
    for (const auto& r : keys.rows) {
      TRY(st.bind(1, r.id).bind_ref(2, r.token).run());
      changed += std::size_t(doc.conn.changes());
    }
  }
  if (changed == keys.count) return {};
  auto st = TRY(doc.conn.prepare(on ? "UPDATE recipients SET sent_marked_at = ?2 WHERE token = ?1 AND sent_marked_at IS NULL"
                                    : "UPDATE recipients SET sent_marked_at = NULL WHERE token = ?1 AND sent_marked_at = ?2"));
  st.bind_ref(2, stamp);
  for (const auto& t : keys.tokens) TRY(st.bind_ref(1, t).run());
  return {};
}

}  // namespace

FlightKeys flight_keys(std::vector<std::string> tokens, const std::vector<SendRecipient>* slice) {
  FlightKeys keys;
  if (slice) {
    keys.rows.reserve(slice->size());
    for (const auto& r : *slice)
      if (r.row_id) keys.rows.push_back({*r.row_id, r.token});
  }
  keys.count = tokens.size();
  keys.tokens = std::move(tokens);
  return keys;
}

Result<void> without_undo_entries(store::CampaignDoc& doc, const std::function<Result<void>()>& change) {
  if (store::undo_log_position(doc) <= doc.log_mark) return change();
  std::optional<CmdError> failed;
  TRY(store::db(store::without_trigger(doc.conn, "undo_upd", [&]() -> store::sqlite::DbResult<void> {
    if (auto r = change(); !r) failed = std::move(r.error());
    return {};
  })));
  if (failed) return std::unexpected(std::move(*failed));
  return {};
}

Result<void> set_flight_marks(store::CampaignDoc& doc, const FlightKeys& keys, const std::string& stamp, bool on) {
  std::optional<store::sqlite::Transaction> own;
  if (!doc.conn.in_transaction()) own.emplace(TRY(store::db(store::sqlite::Transaction::begin(doc.conn))));
  TRY(without_undo_entries(doc, [&] { return store::db(write_flight_marks(doc, keys, stamp, on)); }));
  if (own) TRY(store::db(own->commit()));
  return {};
}

}  // namespace ruvarivedo::sending
