#include "campaign/sending/unrecorded_results.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/sending/preparation.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "options/log.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;
using store::db;

// The setting that keeps, by local sending id, the tokens the service did not confirm. A batch's
// key is there once its recovery ran, with or without tokens: it is never asked about again.
constexpr std::string_view unconfirmed_key = "unconfirmed";

Result<json> unconfirmed_setting(store::CampaignDoc& doc) {
  auto stored = TRY(store::get_setting(doc, unconfirmed_key));
  return stored && stored->is_object() ? *stored : json::object();
}

// The recipients the service held for its sending `id`, as GET /statistics counts them; none when
// its answer does not name that sending with a count.
std::optional<std::int64_t> held_count(const json& answer, const std::string& id) {
  if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array()) return std::nullopt;
  for (const auto& rec : answer["data"]) {
    if (!rec.is_object() || !rec.contains("SendingId") || !rec.contains("NbSent")) continue;
    const json& sid = rec["SendingId"];
    const std::string named = sid.is_number_integer() ? std::to_string(sid.get<std::int64_t>())
                              : sid.is_string()       ? sid.get<std::string>()
                                                      : std::string();
    if (named == id && rec["NbSent"].is_number_integer()) return rec["NbSent"].get<std::int64_t>();
  }
  return std::nullopt;
}

// Adds `tokens` to what `kept` holds for the local sending `sending_id`.
void add_unconfirmed(json& kept, std::int64_t sending_id, const json& tokens) {
  json& mine = kept[std::to_string(sending_id)];
  if (!mine.is_array()) mine = json::array();
  for (const auto& t : tokens) mine.push_back(t);
}

json tokens_of(const UnrecordedBatch& batch, std::size_t from, std::size_t to) {
  json out = json::array();
  for (std::size_t i = from; i < to; ++i) out.push_back(batch.marked[i].token);
  return out;
}

}  // namespace

Result<std::optional<UnrecordedBatch>> unrecorded_batch(store::CampaignDoc& doc) {
  // The batches of the newest real sending, in posting order; the one a stopped process was
  // posting is the first not whole, and only a stopped process leaves it pending or closed with
  // the sentence saying so.
  auto st = TRY(db(doc.conn.prepare(
      "SELECT s.id, s.api_sending_id, s.requested_at, s.nb_requested, s.status, s.error, (SELECT COUNT(*) FROM "
      "sending_recipients sr WHERE sr.sending_id = s.id), (SELECT COUNT(*) FROM sending_recipients sr WHERE "
      "sr.sending_id = s.id AND sr.result = 'ok') FROM sendings s WHERE s.kind = 'real' AND s.requested_at = (SELECT "
      "MAX(requested_at) FROM sendings WHERE kind = 'real') ORDER BY s.id")));
  std::optional<UnrecordedBatch> found;
  bool interrupted = false;
  while (TRY(db(st.step()))) {
    UnrecordedBatch b;
    b.sending_id = st.int64(0);
    b.api_id = st.opt_text(1);
    b.requested_at = st.text(2);
    b.requested = st.int64(3);
    b.recorded = st.int64(6);
    b.accepted = st.int64(7);
    if (b.recorded >= b.requested) continue;
    const auto error = st.opt_text(5);
    interrupted = st.text(4) == "pending" || (error && says_stopped_during_sending(*error));
    found = std::move(b);
    break;
  }
  if (!found || !interrupted) return std::nullopt;
  const json settled = TRY(unconfirmed_setting(doc));
  if (settled.contains(std::to_string(found->sending_id))) return std::nullopt;
  found->with_files = TRY(store::get_setting(doc, "personalAttachment")).value_or(json()).is_object();

  auto marked = TRY(db(doc.conn.prepare(
      "SELECT r.token, r.email FROM recipients r WHERE r.sent_marked_at IS NOT NULL AND r.sent_marked_at >= ?2 AND NOT "
      "EXISTS (SELECT 1 FROM sending_recipients sr WHERE sr.sending_id = ?1 AND sr.token = r.token) ORDER BY r.id")));
  marked.bind(1, found->sending_id);
  marked.bind(2, found->requested_at);
  while (TRY(db(marked.step()))) found->marked.push_back({marked.text(0), marked.text(1)});
  if (found->marked.empty()) return std::nullopt;
  return found;
}

Received received_by_count(const UnrecordedBatch& batch, std::optional<std::int64_t> held) {
  // Requests of a batch cut by size hold slice_size recipients each, the last one the rest; the
  // marked ones follow those recorded, request after request.
  if (!held || batch.with_files || !batch.api_id || batch.recorded % std::int64_t(slice_size) != 0) return {};
  const std::int64_t missing = *held - batch.accepted;
  const std::size_t n = batch.marked.size();
  const std::size_t left_in_batch = std::size_t(batch.requested - batch.recorded);
  if (missing < 0 || n > left_in_batch) return {};
  if (missing == 0) return {0, n};
  for (std::size_t end = 0; end < n;) {
    const std::size_t size = std::min(slice_size, left_in_batch - end);
    // A run of marks that ends inside a request is not what the loop leaves: nothing certain.
    if (end + size > n) return {};
    end += size;
    if (std::int64_t(end) == missing) return {end, n - end};
  }
  return {};
}

Result<void> write_recovered_results(store::CampaignDoc& doc, const UnrecordedBatch& batch, const Received& received) {
  const std::size_t n = batch.marked.size();
  const std::size_t settled = received.received + received.absent;
  json kept = TRY(unconfirmed_setting(doc));
  add_unconfirmed(kept, batch.sending_id, tokens_of(batch, settled, n));

  auto tx = TRY(db(store::sqlite::Transaction::begin(doc.conn)));
  if (received.received) {
    std::vector<store::SendingRecipient> rows;
    rows.reserve(received.received);
    for (std::size_t i = 0; i < received.received; ++i)
      rows.push_back({batch.marked[i].token, batch.marked[i].email, "ok"});
    TRY(store::write_sending_recipients(doc.conn, batch.sending_id, rows));
    TRY(db(doc.conn.run("UPDATE sendings SET nb_ok = COALESCE(nb_ok, 0) + ?2 WHERE id = ?1", batch.sending_id,
                        std::int64_t(received.received))));
  }
  // Those accepted now count through their rows, as after an answer; those the service never got
  // were reached by nobody.
  if (settled)
    TRY(db(doc.conn.run("UPDATE recipients SET sent_marked_at = NULL WHERE token IN (SELECT value FROM json_each(?1)) "
                        "AND sent_marked_at >= ?2",
                        tokens_of(batch, 0, settled).dump(), batch.requested_at)));
  TRY(store::set_setting(doc, unconfirmed_key, kept));
  TRY(db(tx.commit()));
  return {};
}

void recover_unrecorded_results(const store::DocState& state, const account::ApiAccess& api) {
  std::optional<UnrecordedBatch> batch;
  std::string work;
  {
    auto l = store::lock_open_doc(state);
    if (!l || l->doc()->sending) return;
    auto found = unrecorded_batch(*l->doc());
    if (!found || !*found) return;
    batch = std::move(**found);
    work = store::work_db_path_text(*l->doc());
  }
  std::optional<std::int64_t> held;
  if (batch->api_id && !batch->with_files) {
    auto stats = account::api_get(api, "/statistics", {{"sendingid", *batch->api_id}, {"bysending", "1"}});
    if (!stats) {
      options::log_line("résultats d'un envoi interrompu non demandés au service : " + stats.error().message);
      return;
    }
    held = held_count(*stats, *batch->api_id);
  }
  const Received received = received_by_count(*batch, held);
  auto l = store::lock_open_doc(state);
  if (!l || l->doc()->sending || store::work_db_path_text(*l->doc()) != work) return;
  if (auto written = write_recovered_results(*l->doc(), *batch, received); !written)
    options::log_line("résultats d'un envoi interrompu non écrits : " + written.error().message);
}

Result<void> keep_unconfirmed(store::CampaignDoc& doc, std::int64_t sending_id, const std::vector<std::string>& tokens) {
  json kept = TRY(unconfirmed_setting(doc));
  add_unconfirmed(kept, sending_id, json(tokens));
  return store::set_setting(doc, unconfirmed_key, kept);
}

}  // namespace ruvarivedo::sending
