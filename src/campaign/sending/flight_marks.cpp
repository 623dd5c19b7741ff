#include "campaign/sending/flight_marks.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/bulk_undo.hpp"
#include "campaign/store/recipients/undo_recording.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

// Found by row id, which spares a search of the token index per recipient; a row the id no longer
// finds with its token (moved by an undo, say) is found by its token.
store::sqlite::DbResult<void> write_flight_marks(store::CampaignDoc& doc, const FlightKeys& keys,
                                                 const std::string& stamp, bool on) {
  TRY(doc.conn.run(
      on ? "UPDATE recipients SET sent_marked_at = ?2 FROM (SELECT value->>0 AS id, value->>1 AS token FROM "
           "json_each(?1)) AS f WHERE recipients.id = f.id AND recipients.token = f.token AND "
           "recipients.sent_marked_at IS NULL"
         : "UPDATE recipients SET sent_marked_at = NULL FROM (SELECT value->>0 AS id, value->>1 AS token FROM "
           "json_each(?1)) AS f WHERE recipients.id = f.id AND recipients.token = f.token AND "
           "recipients.sent_marked_at = ?2",
      keys.rows, stamp));
  if (std::size_t(doc.conn.changes()) == keys.count) return {};
  return doc.conn.run(on ? "UPDATE recipients SET sent_marked_at = ?2 WHERE token IN (SELECT value FROM json_each(?1)) "
                           "AND sent_marked_at IS NULL"
                         : "UPDATE recipients SET sent_marked_at = NULL WHERE token IN (SELECT value FROM "
                           "json_each(?1)) AND sent_marked_at = ?2",
                      keys.tokens, stamp);
}

}  // namespace

FlightKeys flight_keys(const std::vector<std::string>& tokens, const std::vector<SendRecipient>* slice) {
  json rows = json::array();
  if (slice)
    for (const auto& r : *slice)
      if (r.row_id) rows.push_back(json::array({*r.row_id, r.token}));
  return {rows.dump(), json(tokens).dump(), tokens.size()};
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
