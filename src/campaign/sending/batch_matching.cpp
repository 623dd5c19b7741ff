#include "campaign/sending/batch_matching.hpp"

#include <algorithm>
#include <chrono>

#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

// The service's id as the campaign writes it: the decimal text of an integer, or of a text of digits.
std::optional<std::string> id_text(const json& v) {
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_string() && !v.get<std::string>().empty() &&
      std::all_of(v.get<std::string>().begin(), v.get<std::string>().end(), [](char c) { return c >= '0' && c <= '9'; }))
    return v.get<std::string>();
  return std::nullopt;
}

// The instant of a departure as the service writes it: RFC 3339, or a time of its own zone (Paris)
// without offset.
std::optional<std::int64_t> service_instant(const std::string& text) {
  if (auto t = base::parse_date_time(text)) return t->utc.time_since_epoch().count();
  if (text.size() < 19) return std::nullopt;
  std::string wall = text.substr(0, 19);
  wall[10] = ' ';
  return blocklists::paris_wall_clock_seconds(wall);
}

// One instant written two ways (an offset, "Z", the service's own zone) is the same departure; a
// text that does not read is compared as it is.
bool same_departure(const std::string& service, const std::string& ours) {
  auto x = service_instant(service);
  auto y = base::parse_date_time(ours);
  if (x && y) return *x == y->utc.time_since_epoch().count();
  return service == ours;
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const json& data_of(const json& answer) {
  static const json none = json::array();
  if (answer.is_object())
    if (auto d = answer.find("data"); d != answer.end() && d->is_array()) return *d;
  return none;
}

std::vector<std::string> scheduled_ids(const json& scheduled) {
  std::vector<std::string> ids;
  if (scheduled.is_array())
    for (const auto& e : scheduled)
      if (e.is_object())
        if (auto id = id_text(e.value("SendingId", json()))) ids.push_back(*id);
  return ids;
}

// The sendings of the service that `batch` may stand for: none, exactly one (its id), or several.
struct Match {
  std::size_t count = 0;
  std::string id;
  std::optional<std::string> one() const { return count == 1 ? std::optional(id) : std::nullopt; }
  void add(const std::string& found) {
    if (count == 0 || found != id) ++count;
    id = found;
  }
};

Match scheduled_match(const UnansweredBatch& batch, const json& scheduled, const std::vector<std::string>& taken) {
  Match m;
  if (!scheduled.is_array()) return m;
  for (const auto& e : scheduled) {
    if (!e.is_object() || e.value("Campaign", json()) != json(batch.name)) continue;
    auto at = e.value("ScheduledDateTime", json());
    if (!at.is_string() || !same_departure(at.get<std::string>(), *batch.at)) continue;
    auto id = id_text(e.value("SendingId", json()));
    if (id && !holds(taken, *id)) m.add(*id);
  }
  return m;
}

Match statistics_match(const UnansweredBatch& batch, const json& statistics, const std::vector<std::string>& taken) {
  Match m;
  for (const auto& e : data_of(statistics)) {
    if (!e.is_object() || e.value("CampaignName", json()) != json(batch.name)) continue;
    auto id = id_text(e.value("SendingId", json()));
    if (id && !holds(taken, *id)) m.add(*id);
  }
  return m;
}

}  // namespace

Result<UnansweredBatches> unanswered_batches(store::CampaignDoc& doc, bool closed_too) {
  UnansweredBatches out;
  auto st = TRY(store::db(doc.conn.prepare(
      "SELECT id, campaign_name, scheduled_for, requested_at FROM sendings WHERE kind = 'real' AND api_sending_id IS "
      "NULL AND (status = 'pending' OR (?1 AND status = 'error' AND EXISTS (SELECT 1 FROM recipients WHERE "
      "sent_marked_at IS NOT NULL))) ORDER BY id")));
  st.bind(1, closed_too);
  for (auto row = st.step(); row && *row; row = st.step())
    out.batches.push_back({st.int64(0), st.text(1), st.opt_text(2), st.text(3)});
  if (out.batches.empty()) return out;
  auto ids = TRY(store::db(doc.conn.prepare("SELECT api_sending_id FROM sendings WHERE api_sending_id IS NOT NULL")));
  for (auto row = ids.step(); row && *row; row = ids.step()) out.known_ids.push_back(ids.text(0));
  return out;
}

account::Pairs history_window(const UnansweredBatch& batch) {
  // The first request of a batch leaves within minutes of the preparation; a plan's next batch
  // leaves 15 minutes after it at the earliest.
  using namespace std::chrono_literals;
  auto at = base::parse_date_time(batch.requested_at);
  auto t = at ? at->utc : std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return {{"start", base::utc_text(t - 5min)}, {"end", base::utc_text(t + 10min)}};
}

std::vector<std::string> history_candidates(const UnansweredBatches& found, const json& history,
                                            const json& scheduled) {
  const auto waiting = scheduled_ids(scheduled);
  std::vector<std::string> ids;
  for (const auto& e : data_of(history)) {
    if (!e.is_object()) continue;
    auto id = id_text(e.value("SendingId", json()));
    if (id && !holds(found.known_ids, *id) && !holds(waiting, *id) && !holds(ids, *id)) ids.push_back(*id);
  }
  return ids;
}

account::Pairs statistics_query(const std::vector<std::string>& ids) {
  std::string list;
  for (const auto& id : ids) list += (list.empty() ? "" : ",") + id;
  return {{"sendingid", list}, {"bysending", "1"}};
}

Result<std::size_t> adopt_service_ids(store::CampaignDoc& doc, const UnansweredBatches& found,
                                      const ServiceAnswers& answers) {
  std::vector<std::string> taken = found.known_ids;
  std::size_t matched = 0, unscheduled = 0;
  auto write = [&](const UnansweredBatch& b, const std::string& id, const char* status) -> Result<void> {
    TRY(store::db(doc.conn.run(
        "UPDATE sendings SET api_sending_id = ?2, status = ?3, error = CASE WHEN status = 'pending' THEN ?4 ELSE error "
        "END WHERE id = ?1 AND api_sending_id IS NULL",
        b.id, id, std::string(status), stopped_during_sending_text())));
    taken.push_back(id);
    ++matched;
    return {};
  };
  // The scheduled batches first: their ids are then no longer candidates for the others.
  for (const auto& b : found.batches)
    if (b.at)
      if (auto id = scheduled_match(b, answers.scheduled, taken).one()) TRY(write(b, *id, "scheduled"));
  for (const auto& b : found.batches) {
    if (b.at) continue;
    const std::size_t k = unscheduled++;
    if (k < answers.statistics.size())
      if (auto id = statistics_match(b, answers.statistics[k], taken).one()) TRY(write(b, *id, "sent"));
  }
  return matched;
}

RequestOnService find_request_on_service(const account::ApiAccess& api, const UnansweredBatch& batch,
                                         const std::vector<std::string>& known_ids, const std::optional<Joined>& joined) {
  const RequestOnService unknown{OnService::unknown, {}};
  auto found = [](const Match& m) {
    if (m.count == 0) return RequestOnService{OnService::absent, {}};
    if (m.count == 1) return RequestOnService{OnService::held, m.id};
    return RequestOnService{OnService::unknown, {}};
  };
  if (joined) {
    // The request joined a sending the service already counts: it holds the request when it counts
    // more accepted recipients than the campaign recorded.
    auto stats = account::api_get(api, "/statistics", statistics_query({joined->id}));
    if (!stats) return unknown;
    for (const auto& e : data_of(*stats)) {
      if (!e.is_object() || id_text(e.value("SendingId", json())) != joined->id) continue;
      auto sent = e.value("NbSent", json());
      if (!sent.is_number_integer()) return unknown;
      return sent.get<std::int64_t>() > std::int64_t(joined->accepted) ? RequestOnService{OnService::held, joined->id}
                                                                       : RequestOnService{OnService::absent, {}};
    }
    return unknown;
  }
  auto scheduled = account::api_get(api, "/scheduled");
  if (!scheduled || !scheduled->is_array()) return unknown;
  if (batch.at) return found(scheduled_match(batch, *scheduled, known_ids));
  auto history = account::api_get(api, "/history", history_window(batch));
  if (!history || !history->is_object()) return unknown;
  UnansweredBatches one{{batch}, known_ids};
  auto ids = history_candidates(one, *history, *scheduled);
  if (ids.empty()) return {OnService::absent, {}};
  auto stats = account::api_get(api, "/statistics", statistics_query(ids));
  if (!stats) return unknown;
  return found(statistics_match(batch, *stats, known_ids));
}

}  // namespace ruvarivedo::sending
