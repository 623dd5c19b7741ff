#include "campaign/sending/unrecorded_results.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/sending/preparation.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/store/document/build_doc_info.hpp"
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

// The setting that keeps, by local sending id, the tokens the service did not confirm.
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

json first_tokens(const UnrecordedBatch& batch, std::size_t n) {
  json out = json::array();
  for (std::size_t i = 0; i < n; ++i) out.push_back(batch.marked[i].token);
  return out;
}

}  // namespace

Result<std::vector<UnrecordedBatch>> unrecorded_batches(store::CampaignDoc& doc) {
  // The batches of the real sendings, each sending's in posting order; the one a stopped process
  // was posting is its sending's first batch not whole, and only a stopped process leaves it
  // pending or closed with the sentence saying so. Its marks are those made from its sending's
  // start until the next sending's.
  auto st = TRY(db(doc.conn.prepare(
      "SELECT s.id, s.api_sending_id, s.requested_at, s.nb_requested, s.status, s.error, (SELECT COUNT(*) FROM "
      "sending_recipients sr WHERE sr.sending_id = s.id), (SELECT COUNT(*) FROM sending_recipients sr WHERE "
      "sr.sending_id = s.id AND sr.result = 'ok') FROM sendings s WHERE s.kind = 'real' ORDER BY s.requested_at, "
      "s.id")));
  struct Found {
    UnrecordedBatch batch;
    bool interrupted = false;
  };
  std::vector<Found> sendings;  // one per start, its first batch not whole if any
  std::vector<std::string> starts;
  while (TRY(db(st.step()))) {
    const std::string requested_at = st.text(2);
    const bool new_start = starts.empty() || starts.back() != requested_at;
    if (new_start) starts.push_back(requested_at);
    const std::int64_t requested = st.int64(3), recorded = st.int64(6);
    if (recorded >= requested) continue;
    if (!sendings.empty() && sendings.back().batch.requested_at == requested_at) continue;
    UnrecordedBatch b;
    b.sending_id = st.int64(0);
    b.api_id = st.opt_text(1);
    b.requested_at = requested_at;
    b.requested = requested;
    b.recorded = recorded;
    b.accepted = st.int64(7);
    const auto error = st.opt_text(5);
    // A batch sent whole has a row for each of its recipients: one that ended sent with fewer had
    // its logged results lost before they were written (a full disk, say), its people still marked.
    const bool interrupted = st.text(4) == "pending" || (error && says_stopped_during_sending(*error)) ||
                             (st.text(4) == "sent" && !error);
    sendings.push_back({std::move(b), interrupted});
  }
  std::vector<UnrecordedBatch> out;
  if (std::none_of(sendings.begin(), sendings.end(), [](const Found& f) { return f.interrupted; })) return out;
  const bool with_files = TRY(store::get_setting(doc, "personalAttachment")).value_or(json()).is_object();
  const json kept = TRY(unconfirmed_setting(doc));

  auto marked = TRY(db(doc.conn.prepare(
      "SELECT r.token, r.email FROM recipients r WHERE r.sent_marked_at >= ?2 AND (?3 IS NULL OR r.sent_marked_at < ?3) "
      "AND NOT EXISTS (SELECT 1 FROM sending_recipients sr JOIN sendings s ON s.id = sr.sending_id WHERE sr.token = "
      "r.token AND (sr.sending_id = ?1 OR s.requested_at >= ?2)) ORDER BY r.id")));
  for (auto& [b, interrupted] : sendings) {
    if (!interrupted) continue;
    const auto next = std::upper_bound(starts.begin(), starts.end(), b.requested_at);
    marked.reset();
    marked.bind(1, b.sending_id);
    marked.bind(2, b.requested_at);
    marked.bind(3, next == starts.end() ? std::optional<std::string>() : std::optional<std::string>(*next));
    // Once a recovery ran, the batch's people are those it kept: a mark made by hand since then is
    // no part of it.
    std::optional<std::set<std::string>> listed;
    if (const auto key = std::to_string(b.sending_id); kept.contains(key) && kept[key].is_array()) {
      listed.emplace();
      for (const auto& t : kept[key])
        if (t.is_string()) listed->insert(t.get<std::string>());
    }
    while (TRY(db(marked.step())))
      if (!listed || listed->contains(marked.text(0))) b.marked.push_back({marked.text(0), marked.text(1)});
    if (b.marked.empty()) continue;
    b.with_files = with_files;
    out.push_back(std::move(b));
  }
  return out;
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
  const std::size_t settled = received.received + received.absent;
  json kept = TRY(unconfirmed_setting(doc));
  json& mine = kept[std::to_string(batch.sending_id)];
  std::set<std::string> still;
  if (mine.is_array())
    for (const auto& t : mine)
      if (t.is_string()) still.insert(t.get<std::string>());
  for (std::size_t i = 0; i < batch.marked.size(); ++i) {
    if (i < settled) still.erase(batch.marked[i].token);
    else still.insert(batch.marked[i].token);
  }
  // A recovery that learnt nothing new leaves the file as it was (unchanged, not to be saved).
  if (!settled && mine == json(still)) return {};
  mine = json(still);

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
                        first_tokens(batch, settled).dump(), batch.requested_at)));
  TRY(store::set_setting(doc, unconfirmed_key, kept));
  TRY(db(tx.commit()));
  return {};
}

void recover_unrecorded_results(const store::DocState& state, const account::ApiAccess& api) {
  std::vector<UnrecordedBatch> batches;
  std::string work;
  {
    auto l = store::lock_open_doc(state);
    if (!l || l->doc()->sending) return;
    auto found = unrecorded_batches(*l->doc());
    if (!found || found->empty()) return;
    batches = std::move(*found);
    work = store::work_db_path_text(*l->doc());
  }
  // One question for all of them; a batch the service cannot be asked about keeps its people
  // unconfirmed until a later recovery can ask.
  std::string ids;
  for (const auto& b : batches)
    if (b.api_id && !b.with_files) ids += (ids.empty() ? "" : ",") + *b.api_id;
  std::optional<json> answer;
  if (!ids.empty()) {
    auto stats = account::api_get(api, "/statistics", {{"sendingid", ids}, {"bysending", "1"}});
    if (stats) answer = std::move(*stats);
    else options::log_line("résultats d'un envoi interrompu non demandés au service : " + stats.error().message);
  }
  auto l = store::lock_open_doc(state);
  if (!l || l->doc()->sending || store::work_db_path_text(*l->doc()) != work) return;
  for (const auto& b : batches) {
    const auto held = answer && b.api_id ? held_count(*answer, *b.api_id) : std::nullopt;
    if (auto written = write_recovered_results(*l->doc(), b, received_by_count(b, held)); !written)
      options::log_line("résultats d'un envoi interrompu non écrits : " + written.error().message);
  }
}

std::string sending_start_after(const std::optional<std::string>& latest_mark) {
  using namespace std::chrono;
  std::string now = store::now_utc_string();
  while (latest_mark && *latest_mark == now) {
    const auto in_second = system_clock::now().time_since_epoch() % seconds(1);
    std::this_thread::sleep_for(seconds(1) - in_second);
    now = store::now_utc_string();
  }
  return now;
}

Result<void> keep_unconfirmed(store::CampaignDoc& doc, std::int64_t sending_id, const std::vector<std::string>& tokens) {
  json kept = TRY(unconfirmed_setting(doc));
  add_unconfirmed(kept, sending_id, json(tokens));
  return store::set_setting(doc, unconfirmed_key, kept);
}

}  // namespace ruvarivedo::sending
