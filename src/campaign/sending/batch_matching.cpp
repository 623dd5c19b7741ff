#include "campaign/sending/batch_matching.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "account/crypto.hpp"
#include "account/utf8.hpp"
#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "i18n/display_zone.hpp"
#include "i18n/text.hpp"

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

namespace {
constexpr std::size_t code_digits = 8;
constexpr std::size_t name_limit = 80;

bool is_code(std::string_view s) {
  return s.size() == code_digits &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The name without the code it ends with, if any.
std::string_view without_code(std::string_view name) {
  constexpr std::size_t tail = 2 + code_digits;
  if (name.size() >= tail && name.substr(name.size() - tail, 2) == " #" && is_code(name.substr(name.size() - code_digits)))
    return name.substr(0, name.size() - tail);
  return name;
}

}  // namespace

std::string campaign_code_of(std::string_view identity) {
  const std::string digest = account::sha256(fmt::format("ruvarivedo campaign {}", identity));
  std::string out;
  for (std::size_t i = 0; i < code_digits / 2; ++i) out += fmt::format("{:02x}", static_cast<unsigned char>(digest[i]));
  return out;
}

std::optional<std::string> campaign_code(store::CampaignDoc& doc) {
  auto identity = store::file_uuid(doc.conn).value_or(std::nullopt);
  if (!identity || identity->empty()) return std::nullopt;
  return campaign_code_of(*identity);
}

bool carries_code(std::string_view name, std::string_view code) {
  return without_code(name).size() != name.size() && name.ends_with(code);
}

std::string with_code(std::string_view name, std::string_view code) {
  const std::string tail = fmt::format(" #{}", code);
  const std::size_t n = store::char_count(tail);
  std::string_view head = base::trim_unicode_space(without_code(name));
  const std::string cut = account::first_chars(head, n <= name_limit ? name_limit - n : 0);
  return std::string(base::trim_unicode_space(cut)) + tail;
}

account::Pairs elsewhere_period() {
  using namespace std::chrono_literals;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return {{"start", base::utc_text(now - std::chrono::days(364))}, {"end", base::utc_text(now + 10min)}};
}

std::vector<ElsewhereSending> sendings_elsewhere(std::string_view code, const std::vector<std::string>& known_ids,
                                                 const ElsewhereAnswers& answers) {
  std::vector<ElsewhereSending> out;
  auto seen = [&](const std::string& id) {
    return holds(known_ids, id) || std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.id == id; });
  };
  auto count_of = [](const json& v) { return v.is_number_integer() ? std::max<std::int64_t>(0, v.get<std::int64_t>()) : 0; };
  if (answers.scheduled.is_array())
    for (const auto& e : answers.scheduled) {
      if (!e.is_object()) continue;
      auto name = e.value("Campaign", json());
      auto id = id_text(e.value("SendingId", json()));
      if (!id || !name.is_string() || !carries_code(name.get<std::string>(), code) || seen(*id)) continue;
      ElsewhereSending s{*id, name.get<std::string>(), std::nullopt, true, std::nullopt, count_of(e.value("NbMails", json()))};
      if (auto at = e.value("ScheduledDateTime", json()); at.is_string()) {
        s.at = service_instant(at.get<std::string>());
        if (s.at) s.scheduled_for = base::utc_text(std::chrono::sys_seconds(std::chrono::seconds(*s.at)));
      }
      out.push_back(std::move(s));
    }
  std::vector<std::pair<std::string, std::int64_t>> started;
  for (const auto& e : data_of(answers.history))
    if (e.is_object())
      if (auto id = id_text(e.value("SendingId", json())))
        if (auto at = e.value("StartDate", json()); at.is_string())
          if (auto t = service_instant(at.get<std::string>())) started.emplace_back(*id, *t);
  for (const auto& e : data_of(answers.statistics)) {
    if (!e.is_object()) continue;
    auto name = e.value("CampaignName", json());
    auto id = id_text(e.value("SendingId", json()));
    if (!id || !name.is_string() || !carries_code(name.get<std::string>(), code) || seen(*id)) continue;
    ElsewhereSending s{*id, name.get<std::string>(), std::nullopt, false, std::nullopt, count_of(e.value("NbSent", json()))};
    for (const auto& [sid, t] : started)
      if (sid == *id) s.at = t;
    if (!s.at)
      if (auto created = e.value("CampaignCreatedOn", json()); created.is_string()) s.at = service_instant(created.get<std::string>());
    out.push_back(std::move(s));
  }
  return out;
}

Result<std::vector<std::string>> known_service_ids(store::CampaignDoc& doc) {
  std::vector<std::string> ids;
  auto st = TRY(store::db(doc.conn.prepare("SELECT api_sending_id FROM sendings WHERE api_sending_id IS NOT NULL")));
  for (auto row = st.step(); row && *row; row = st.step()) ids.push_back(st.text(0));
  return ids;
}

Result<CmdError> record_sendings_elsewhere(store::CampaignDoc& doc, const std::vector<ElsewhereSending>& found,
                                              const std::vector<std::string>& tokens) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::int64_t count = 0;
  std::optional<std::int64_t> latest;
  {
    auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
    for (const auto& s : found) {
      const auto at = s.at ? std::chrono::sys_seconds(std::chrono::seconds(*s.at)) : now;
      store::NewSending row{"real", s.name, s.scheduled ? "scheduled" : "sent", base::utc_text(at), s.scheduled_for,
                            s.count, s.count, std::nullopt, std::nullopt};
      const auto id = TRY(store::insert_sending(doc.conn, row));
      TRY(store::db(doc.conn.run("UPDATE sendings SET api_sending_id = ?2 WHERE id = ?1", id, s.id)));
      count += s.count;
      if (s.at && (!latest || *s.at > *latest)) latest = s.at;
    }
    TRY(store::db(tx.commit()));
  }
  TRY(store::mark_sent_by_token(doc, tokens));
  const std::string date = latest ? i18n::format_in_display_zone(std::chrono::sys_seconds(std::chrono::seconds(*latest)),
                                                                 i18n::translate("%d.%m.%Y %Hh%M"))
                                  : std::string("?");
  const i18n::Placeholders args{{"date", date}, {"n", i18n::format_thousands(count)}};
  if (found.size() > 1)
    return cmd_error(
        "Ce fichier ne connaissait pas des envois de cette campagne faits ailleurs, le dernier le {date}, à {n} "
        "destinataires en tout : ils sont maintenant dans son historique et les destinataires retenus sont marqués "
        "« envoyé », sans que rien ne leur soit envoyé de nouveau.",
        args);
  return cmd_error(
      i18n::is_singular(count) ? "Ce fichier ne connaissait pas un envoi de cette campagne fait ailleurs le {date} à {n} "
                   "destinataire : il est maintenant dans son historique et les destinataires retenus sont marqués "
                   "« envoyé », sans que rien ne leur soit envoyé de nouveau."
                 : "Ce fichier ne connaissait pas un envoi de cette campagne fait ailleurs le {date} à {n} "
                   "destinataires : il est maintenant dans son historique et les destinataires retenus sont marqués "
                   "« envoyé », sans que rien ne leur soit envoyé de nouveau.",
      args);
}

}  // namespace ruvarivedo::sending
