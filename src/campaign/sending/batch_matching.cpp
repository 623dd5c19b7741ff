/*
 * Links the campaign's sendings to those the service reports, in both directions. Batches stored
 * without a service id are looked up by campaign name and departure, and take an id only when
 * exactly one candidate remains. The other way, the service's scheduled, statistics and history
 * answers are searched for sendings of this campaign that the file does not hold, which can then
 * be put to the user as a question or recorded as rows. Both directions rest on the same readings
 * of ids and dates, and on lists of known ids that keep one service sending from being counted
 * twice.
 */
#include "campaign/sending/batch_matching.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <fmt/format.h>

#include "account/utf8.hpp"
#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/sending/sent_here.hpp"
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
  // A number and a text of digits must give the same text, since ids are compared as strings: 123
  // and "123" both become "123". A text is kept as it stands, so "0123" remains a different id.
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_string() && !v.get<std::string>().empty() &&
      std::all_of(v.get<std::string>().begin(), v.get<std::string>().end(), [](char c) { return c >= '0' && c <= '9'; }))
    return v.get<std::string>();
  return std::nullopt;
}

// The instants the service can mean: from 2000 to 2199. A date outside is of another shape than
// its answers, and would not even show as a date.
constexpr std::int64_t earliest_instant = 946'684'800, latest_instant = 7'258'118'399;
// The longest date the service writes: RFC 3339 with a fraction of nanoseconds and an offset.
constexpr std::size_t longest_date = 35;

// A time of the service's own zone (Paris) without offset, "2026-03-02 11:30:00" or with a "T",
// perhaps with a fraction of a second; none for any other text.
std::optional<std::int64_t> wall_clock_instant(const std::string& text) {
  // The length of "2026-03-02 11:30:00". What follows may only be a dot and one to nine digits; it
  // is checked, then dropped, so the instant is in whole seconds.
  constexpr std::size_t wall = 19;
  if (text.size() < wall || (text[10] != ' ' && text[10] != 'T')) return std::nullopt;
  const std::string_view fraction = std::string_view(text).substr(wall);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!fraction.empty() && (fraction.size() < 2 || fraction.size() > 10 || fraction[0] != '.' ||
                            !std::all_of(fraction.begin() + 1, fraction.end(), digit)))
    return std::nullopt;
  std::string seconds = text.substr(0, wall);
  // Both separators are brought to a space, so the reader below gets one form only.
  seconds[10] = ' ';
  return blocklists::paris_wall_clock_seconds(seconds);
}

// The instant of a date as the service writes it: RFC 3339, or a time of its own zone.
std::optional<std::int64_t> service_instant(const std::string& text) {
  if (text.size() > longest_date) return std::nullopt;
  std::optional<std::int64_t> t;
  if (auto d = base::parse_date_time(text)) t = d->utc.time_since_epoch().count();
  else t = wall_clock_instant(text);
  // The bounds apply to both readings, so a date that parses well but lies outside them counts as
  // unreadable.
  if (!t || *t < earliest_instant || *t > latest_instant) return std::nullopt;
  return t;
}

// One instant written two ways (an offset, "Z", the service's own zone) is the same departure; a
// text that does not read is compared as it is.
bool same_departure(const std::string& service, const std::string& ours) {
  // "2026-03-02T11:30:00+01:00" and "2026-03-02T10:30:00Z" are equal here. Only the service's text
  // may lack an offset: ours is read as RFC 3339 alone, and when either side fails to read, the
  // texts must be identical.
  auto x = service_instant(service);
  auto y = base::parse_date_time(ours);
  if (x && y) return *x == y->utc.time_since_epoch().count();
  return service == ours;
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const json& data_of(const json& answer) {
  // Static because a reference is returned: callers can loop over an answer without a `data` array
  // as over an empty one. Otherwise the reference points into `answer`, which must outlive it.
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
  // The same id listed twice in a row counts once, so A, A still gives one match, while A, B gives
  // two and `one()` then answers none. An ambiguous batch is thus left without an id rather than
  // given a guessed one.
  void add(const std::string& found) {
    if (count == 0 || found != id) ++count;
    id = found;
  }
};

// Needs `batch.at` to be set, as it is dereferenced without a test; callers use it for scheduled
// batches only. Name and departure must both agree, and ids in `taken` are passed over.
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

// Compares the name only, no date. The time limit comes from the ids put in the statistics query,
// which were first picked from the history of the batch's window.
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

// `closed_too` adds the batches closed with an error, as long as some recipient of the file still
// carries a flight mark, whichever batch it came from. The id order matters: `adopt_service_ids`
// pairs the batches without a departure with their statistics by position.
Result<UnansweredBatches> unanswered_batches(store::CampaignDoc& doc, bool closed_too) {
  UnansweredBatches out;
  auto st = TRY(store::db(doc.conn.prepare(
      "SELECT id, campaign_name, scheduled_for, requested_at FROM sendings WHERE kind = 'real' AND api_sending_id IS "
      "NULL AND (status = 'pending' OR (?1 AND status = 'error' AND EXISTS (SELECT 1 FROM recipients WHERE "
      "sent_marked_at IS NOT NULL))) ORDER BY id")));
  st.bind(1, closed_too);
  for (auto row = st.step(); row && *row; row = st.step())
    out.batches.push_back({st.int64(0), st.text(1), st.opt_text(2), st.text(3)});
  // With no batch to match, the known ids are not read and stay empty.
  if (out.batches.empty()) return out;
  auto ids = TRY(store::db(doc.conn.prepare("SELECT api_sending_id FROM sendings WHERE api_sending_id IS NOT NULL")));
  for (auto row = ids.step(); row && *row; row = ids.step()) out.known_ids.push_back(ids.text(0));
  return out;
}

account::Pairs history_window(const UnansweredBatch& batch) {
  // The first request of a batch leaves within minutes of the preparation; a plan's next batch
  // leaves 15 minutes after it at the earliest.
  using namespace std::chrono_literals;
  // A batch requested at 10:00:00 is looked for from 09:55:00 to 10:10:00. If its stored time does
  // not read, the window is laid around the present instead. `may_be_batch` takes the two bounds
  // by position, so start must stay first.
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
    // Four filters: the id must read, must not belong to a sending of the file, must not still
    // wait among the scheduled ones, and must not be in the list already. The history's order is
    // kept.
    if (id && !holds(found.known_ids, *id) && !holds(waiting, *id) && !holds(ids, *id)) ids.push_back(*id);
  }
  return ids;
}

account::Pairs statistics_query(const std::vector<std::string>& ids) {
  std::string list;
  // Ids "12" and "15" become "12,15", asked in a single request.
  for (const auto& id : ids) list += (list.empty() ? "" : ",") + id;
  return {{"sendingid", list}, {"bysending", "1"}};
}

Result<std::size_t> adopt_service_ids(store::CampaignDoc& doc, const UnansweredBatches& found,
                                      const ServiceAnswers& answers) {
  // Starts with the ids of the file and grows with each write, so two batches of the same name can
  // never take the same service sending in one run.
  std::vector<std::string> taken = found.known_ids;
  std::size_t matched = 0, unscheduled = 0;
  auto write = [&](const UnansweredBatch& b, const std::string& id, const char* status) -> Result<void> {
    // The condition on a null id keeps an id stored meanwhile from being overwritten. SQLite
    // evaluates the CASE on the row as it was before the update, so a pending batch gets the text
    // about the stop while one already in error keeps its own message.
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
    // The position advances even when the batch finds no match, or the next batches would be
    // compared with the statistics of another. With fewer answers than batches, the last ones are
    // left as they are.
    const std::size_t k = unscheduled++;
    if (k < answers.statistics.size())
      if (auto id = statistics_match(b, answers.statistics[k], taken).one()) TRY(write(b, *id, "sent"));
  }
  return matched;
}

// Asks the service about one request, with as few calls as the case allows: statistics alone for a
// joined sending, the scheduled list alone for a batch with a departure, and up to three calls for
// the others. A failed call answers `unknown`, never `absent`, because a caller could take
// `absent` as leave to post again.
RequestOnService find_request_on_service(const account::ApiAccess& api, const UnansweredBatch& batch,
                                         const std::vector<std::string>& known_ids, const std::optional<Joined>& joined) {
  const RequestOnService unknown{OnService::unknown, {}};
  auto found = [](const Match& m) {
    if (m.count == 0) return RequestOnService{OnService::absent, {}};
    if (m.count == 1) return RequestOnService{OnService::held, m.id};
    // Several candidates prove nothing about which one is the request, so the answer is neither
    // held nor absent.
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
      // Strictly more: with 500 accepted recipients recorded, a count of 500 means the request did
      // not arrive, and 620 means it did. A sending that the answer does not list falls through to
      // `unknown`.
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
  // Returns before the statistics are asked, since the query would otherwise carry an empty list
  // of ids.
  if (ids.empty()) return {OnService::absent, {}};
  auto stats = account::api_get(api, "/statistics", statistics_query(ids));
  if (!stats) return unknown;
  return found(statistics_match(batch, *stats, known_ids));
}

namespace {

// The minute stamp a settled name ends with, in any shape it was ever written in.
bool is_minute_stamp(std::string_view s) {
  return std::ranges::any_of(minute_stamp_shapes, [s](std::string_view shape) {
    if (s.size() != shape.size()) return false;
    // In a shape, '0' stands for any digit and every other character for itself: a shape "0000-00"
    // would accept "2026-03" but not "2026/03".
    for (std::size_t i = 0; i < s.size(); ++i)
      if (shape[i] == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != shape[i]) return false;
    return true;
  });
}

std::optional<std::string> stored_name(const json& stored) {
  // A blank text counts as no name; any other is returned untrimmed, since it is later compared
  // exactly.
  if (stored.is_string() && !base::trim_unicode_space(stored.get_ref<const std::string&>()).empty())
    return stored.get<std::string>();
  return std::nullopt;
}

}  // namespace

Result<CampaignNames> campaign_names(store::CampaignDoc& doc) {
  CampaignNames out;
  if (auto stored = TRY(store::get_setting(doc, "trackingCampaignName"))) out.stored = stored_name(*stored);
  auto st = TRY(store::db(doc.conn.prepare("SELECT DISTINCT campaign_name FROM sendings WHERE kind = 'real'")));
  for (auto row = st.step(); row && *row; row = st.step()) out.sent.push_back(st.text(0));
  // A campaign that never had a file has no copy anywhere but its own recovery copy.
  if (doc.path || doc.cloud) out.base = campaign_base_name(doc);
  return out;
}

bool names_campaign(const CampaignNames& names, std::string_view name) {
  if (names.stored && *names.stored == name) return true;
  if (std::find(names.sent.begin(), names.sent.end(), name) != names.sent.end()) return true;
  // The base name is the last resort, used only when the file has neither a stored name nor a real
  // sending. Once either exists, only exact names count, so another campaign with the same base is
  // not taken for this one.
  if (names.stored || !names.sent.empty() || !names.base) return false;
  constexpr std::size_t stamp = minute_stamp_shapes[0].size();
  // All shapes share one length, which lets a single cut separate the stamp from the rest. A shape
  // of another length would stop the build here.
  static_assert(std::ranges::all_of(minute_stamp_shapes, [](std::string_view s) { return s.size() == stamp; }));
  if (name.size() < stamp + 3 || !is_minute_stamp(name.substr(name.size() - stamp))) return false;
  // The name is rebuilt from the base and the stamp found, then compared whole, so whatever the
  // builder does to a base name is applied here too.
  return campaign_name_with_suffix(*names.base, name.substr(name.size() - stamp)) == name;
}

account::Pairs elsewhere_period() {
  using namespace std::chrono_literals;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return {{"start", base::utc_text(now - std::chrono::days(364))}, {"end", base::utc_text(now + 10min)}};
}

Result<ElsewhereAnswers> ask_about_sendings(const account::ApiAccess& api) {
  // One period is computed once for both the statistics and the history, because
  // `sendings_elsewhere` takes the start dates of the first from the second. The first request
  // that fails ends the whole question.
  const auto period = elsewhere_period();
  auto scheduled = TRY(account::api_get(api, "/scheduled"));
  auto query = period;
  query.emplace_back("bysending", "1");
  auto statistics = TRY(account::api_get(api, "/statistics", query));
  auto history = TRY(account::api_get(api, "/history", period));
  return ElsewhereAnswers{std::move(scheduled), std::move(statistics), std::move(history)};
}

namespace {

CmdError unreadable_answer(std::string_view route) {
  return CmdError{i18n::fill_placeholders(i18n::translate("réponse illisible de {route}"), {{"route", std::string(route)}})};
}

std::string utc_of(std::int64_t seconds) { return base::utc_text(std::chrono::sys_seconds(std::chrono::seconds(seconds))); }

// A member of an entry, of the given kind; none when missing or of another type.
const json* member(const json& e, const char* key, json::value_t kind) {
  auto it = e.find(key);
  if (it == e.end()) return nullptr;
  // The JSON library gives non-negative integers an unsigned type of their own, so comparing the
  // types directly would refuse an ordinary count such as 12.
  if (kind == json::value_t::number_integer) return it->is_number_integer() ? &*it : nullptr;
  return it->type() == kind ? &*it : nullptr;
}

}  // namespace

bool may_be_batch(const UnansweredBatch& batch, const ElsewhereSending& s) {
  // A scheduled batch can only match a scheduled sending, at the same instant. An immediate one
  // matches when the sending started within its history window, both ends included.
  if (batch.name != s.name || bool(batch.at) != s.scheduled) return false;
  if (batch.at) return same_departure(s.at, *batch.at);
  auto window = history_window(batch);
  auto from = base::parse_date_time(window[0].second), to = base::parse_date_time(window[1].second);
  auto at = base::parse_date_time(s.at);
  return from && to && at && at->utc >= from->utc && at->utc <= to->utc;
}

namespace {

// The name of an entry: the text that names its campaign, none when it names none (missing or
// null: not this campaign's), or an error when it is of another type.
Result<std::optional<std::string_view>> entry_name(const json& e, const char* key, std::string_view route) {
  // The view returned points into `e`, so it holds only while the answer does; callers copy it
  // into the sending they keep.
  if (!e.is_object()) return std::unexpected(unreadable_answer(route));
  auto it = e.find(key);
  if (it == e.end() || it->is_null()) return std::optional<std::string_view>{};
  if (!it->is_string()) return std::unexpected(unreadable_answer(route));
  return std::optional<std::string_view>(it->get_ref<const std::string&>());
}

// A count of recipients as the service writes it: an integer from 0 to max_sending_count.
std::optional<std::int64_t> sane_count(const json& e, const char* key) {
  const json* n = member(e, key, json::value_t::number_integer);
  if (!n) return std::nullopt;
  if (n->is_number_unsigned()) {
    // Compared while still unsigned, so a value too large for a signed integer is refused before
    // any conversion.
    const auto u = n->get<std::uint64_t>();
    return u <= std::uint64_t(max_sending_count) ? std::optional(std::int64_t(u)) : std::nullopt;
  }
  const auto v = n->get<std::int64_t>();
  return v >= 0 && v <= max_sending_count ? std::optional(v) : std::nullopt;
}

}  // namespace

// Strict about entries that name this campaign and indifferent to those that name another. An id,
// count or date that does not read in one of ours fails the whole call, because skipping it would
// hide a sending whose recipients may already have been reached.
Result<std::vector<ElsewhereSending>> sendings_elsewhere(const CampaignNames& names,
                                                         const std::vector<std::string>& known_ids,
                                                         const std::vector<UnansweredBatch>& own,
                                                         const ElsewhereAnswers& answers) {
  std::vector<ElsewhereSending> out;
  // A request of this file left unanswered: its rows are there, its recipients already marked.
  auto own_request = [&](const ElsewhereSending& s) {
    return std::any_of(own.begin(), own.end(), [&](const UnansweredBatch& b) { return may_be_batch(b, s); });
  };
  // `out` is searched as well as the known ids, so a sending found in the scheduled list is not
  // added again from the statistics.
  auto seen = [&](const std::string& id) {
    return holds(known_ids, id) || std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.id == id; });
  };
  if (!answers.scheduled.is_array()) return std::unexpected(unreadable_answer("/scheduled"));
  for (const auto& e : answers.scheduled) {
    auto name = TRY(entry_name(e, "Campaign", "/scheduled"));
    if (!name || !names_campaign(names, *name)) continue;
    const json* sid = member(e, "SendingId", json::value_t::number_integer);
    auto id = sid ? id_text(*sid) : id_text(e.value("SendingId", json()));
    auto count = sane_count(e, "NbMails");
    const json* at = member(e, "ScheduledDateTime", json::value_t::string);
    auto instant = at ? service_instant(at->get<std::string>()) : std::nullopt;
    if (!id || !count || !instant) return std::unexpected(unreadable_answer("/scheduled"));
    ElsewhereSending found{*id, std::string(*name), utc_of(*instant), true, *count};
    if (seen(*id) || own_request(found)) continue;
    out.push_back(std::move(found));
  }
  const json* history = answers.history.is_object() ? member(answers.history, "data", json::value_t::array) : nullptr;
  const json* stats = answers.statistics.is_object() ? member(answers.statistics, "data", json::value_t::array) : nullptr;
  if (!history) return std::unexpected(unreadable_answer("/history"));
  if (!stats) return std::unexpected(unreadable_answer("/statistics"));
  std::vector<std::pair<std::string, std::int64_t>> started;
  for (const auto& e : *history) {
    if (!e.is_object()) return std::unexpected(unreadable_answer("/history"));
    auto id = id_text(e.value("SendingId", json()));
    const json* at = member(e, "StartDate", json::value_t::string);
    // An entry without a readable id or date is left out without an error: the statistics loop has
    // another date to fall back on.
    if (id && at)
      if (auto t = service_instant(at->get<std::string>())) started.emplace_back(*id, *t);
  }
  for (const auto& e : *stats) {
    auto name = TRY(entry_name(e, "CampaignName", "/statistics"));
    if (!name || !names_campaign(names, *name)) continue;
    auto id = id_text(e.value("SendingId", json()));
    auto count = sane_count(e, "NbSent");
    if (!id || !count) return std::unexpected(unreadable_answer("/statistics"));
    // Tested before a date is looked for, so a sending the file already knows cannot fail the call
    // for want of one.
    if (seen(*id)) continue;
    std::optional<std::int64_t> at;
    // When the history lists an id more than once, its last entry gives the date; without any, the
    // campaign's creation date is used.
    for (const auto& [sid, t] : started)
      if (sid == *id) at = t;
    if (!at)
      if (const json* created = member(e, "CampaignCreatedOn", json::value_t::string))
        at = service_instant(created->get<std::string>());
    if (!at) return std::unexpected(unreadable_answer("/statistics"));
    ElsewhereSending found{*id, std::string(*name), utc_of(*at), false, *count};
    if (own_request(found)) continue;
    out.push_back(std::move(found));
  }
  return out;
}

namespace {
constexpr std::string_view parent_ids_key = "parentServiceSendings";
}  // namespace

Result<std::vector<std::string>> known_service_ids(store::CampaignDoc& doc) {
  std::vector<std::string> ids;
  auto st = TRY(store::db(doc.conn.prepare("SELECT api_sending_id FROM sendings WHERE api_sending_id IS NOT NULL")));
  for (auto row = st.step(); row && *row; row = st.step()) ids.push_back(st.text(0));
  // Ids kept from the parent file count as known as well, though no row of `sendings` holds them.
  // The list may contain duplicates, which does no harm to a search.
  if (auto parent = TRY(store::get_setting(doc, parent_ids_key)); parent && parent->is_array())
    for (const auto& v : *parent)
      if (v.is_string()) ids.push_back(v.get<std::string>());
  return ids;
}

Result<std::vector<std::string>> service_ids_known(store::CampaignDoc& doc) {
  auto ids = TRY(known_service_ids(doc));
  std::ranges::move(sent_here_by_others(doc), std::back_inserter(ids));
  return ids;
}

Result<void> keep_parent_service_ids(store::CampaignDoc& doc, const std::vector<std::string>& ids) {
  json list = json::array();
  // Replaces the whole setting and drops repeats in order of first appearance: "12", "15", "12" is
  // stored as "12", "15".
  for (const auto& id : ids)
    if (std::find(list.begin(), list.end(), json(id)) == list.end()) list.push_back(id);
  return store::set_setting(doc, parent_ids_key, list);
}

CmdError elsewhere_question_text(const std::vector<ElsewhereSending>& found) {
  std::int64_t count = 0;
  std::string latest;
  for (const auto& s : found) {
    count += s.count;
    // Comparing texts finds the latest date because `utc_of` writes them all in one UTC form with
    // a four-digit year, so alphabetical order is time order.
    latest = std::max(latest, s.at);
  }
  const auto at = base::parse_date_time(latest);
  const std::string date =
      at ? i18n::format_in_display_zone(std::chrono::floor<std::chrono::seconds>(at->utc), i18n::translate("%d/%m/%Y %H:%M"))
         : latest;
  const i18n::Placeholders args{{"date", date},
                                {"n", i18n::format_thousands(count)},
                                {"name", found.empty() ? std::string() : found.back().name},
                                {"k", i18n::format_thousands(std::int64_t(found.size()))}};
  if (found.size() > 1)
    return cmd_error(
        "Le service tient {k} envois de « {name} » que ce fichier ne connaît pas, le dernier le {date}, à {n} "
        "destinataires en tout, sans pouvoir dire lesquels. Rien n'est parti : reprenez la copie de récupération de "
        "ce poste s'il en a une, marquez « envoyé » ceux que vous savez atteints, ou envoyez quand même.",
        args);
  return cmd_error(i18n::is_singular(count)
                       ? "Le service tient un envoi de « {name} » du {date} à {n} destinataire que ce fichier ne "
                         "connaît pas, sans pouvoir dire lequel. Rien n'est parti : reprenez la copie de récupération "
                         "de ce poste s'il en a une, marquez « envoyé » celui que vous savez atteint, ou envoyez quand "
                         "même."
                       : "Le service tient un envoi de « {name} » du {date} à {n} destinataires que ce fichier ne "
                         "connaît pas, sans pouvoir dire lesquels. Rien n'est parti : reprenez la copie de récupération "
                         "de ce poste s'il en a une, marquez « envoyé » ceux que vous savez atteints, ou envoyez quand "
                         "même.",
                   args);
}

Result<void> record_sendings_elsewhere(store::CampaignDoc& doc, const std::vector<ElsewhereSending>& found,
                                       std::string_view note) {
  // One transaction for the whole list: if any row fails, none stays, and the same sendings can be
  // recorded again without duplicates.
  auto tx = TRY(store::db(store::sqlite::Transaction::begin(doc.conn)));
  for (const auto& s : found) {
    const auto scheduled_for = s.scheduled ? std::optional(s.at) : std::nullopt;
    store::NewSending row{"real", s.name, s.scheduled ? "scheduled" : "sent", s.at, scheduled_for,
                          s.count, s.count, std::string(note), std::nullopt};
    const auto id = TRY(store::insert_sending(doc.conn, row));
    // The service's id is what makes the row count as known: `known_service_ids` reads it from
    // here, and the next search then passes over this sending.
    TRY(store::db(doc.conn.run("UPDATE sendings SET api_sending_id = ?2 WHERE id = ?1", id, s.id)));
  }
  TRY(store::db(tx.commit()));
  return {};
}

}  // namespace ruvarivedo::sending
