/*
 * Brings the server's tracking answers into the campaign document. tracked_sendings picks the
 * sendings to ask about and a time window for each, store_sending_events writes the events of one
 * answer, and save_stats_setting keeps the statistics. The first two are tied by
 * sendings.events_at: storing an answer moves that cursor, and the next incremental window starts
 * shortly before it. Dates pass through parse_event_date, which turns local times into UTC, and
 * event names through normalize_event_type; an event that either cannot read is left out without
 * failing the rest.
 */
#include "campaign/results/tracking_sync.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "campaign/results/results_sql.hpp"
#include "campaign/results/stats360.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "base/rfc3339.hpp"

namespace ruvarivedo::results {
namespace {

using json = nlohmann::json;
using namespace std::chrono;
using store::CampaignDoc;


// A naive "YYYY-MM-DD?hh:mm[:ss[.fff]]" in one of the accepted forms; `sep` is the date-time
// separator, `seconds` whether seconds are there, `fraction` whether a fraction follows them.
std::optional<Instant> read_naive(std::string_view s, char sep, bool seconds, bool fraction) {
  int y, mo, d, h, mi, se = 0;
  if (s.size() < 16 || !base::read_digits(s, 0, 4, y) || s[4] != '-' || !base::read_digits(s, 5, 2, mo) ||
      s[7] != '-' || !base::read_digits(s, 8, 2, d) || s[10] != sep || !base::read_digits(s, 11, 2, h) ||
      s[13] != ':' || !base::read_digits(s, 14, 2, mi))
    return std::nullopt;
  std::size_t at = 16;
  if (seconds) {
    if (s.size() < 19 || s[16] != ':' || !base::read_digits(s, 17, 2, se)) return std::nullopt;
    at = 19;
  }
  if (fraction) {
    if (at >= s.size() || s[at] != '.') return std::nullopt;
    std::size_t digits = 0;
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) ++digits;
    if (digits == 0) return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // ok() refuses days such as 30 February. Second 60 is allowed and rolls over: 23:59:60 becomes
  // 00:00:00 of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  return Instant(sys_days(ymd)) + hours(h) + minutes(mi) + std::chrono::seconds(se);
}

// Steps back from the month's last day by its distance from Sunday: 31 March 2025 is a Monday, so
// the result is 30 March at 01:00 UTC, when European summer time starts.
Instant last_sunday_at_one(int y, unsigned m) {
  sys_days last = sys_days(year(y) / month(m) / std::chrono::last);
  sys_days sunday = last - (weekday(last) - Sunday);
  return Instant(sunday) + hours(1);
}

// The letters a to z of the lower-cased text.
std::string kept_letters(std::string_view text) {
  // Spaces, hyphens, digits and accented letters drop out, so "Hard-Bounce" and "hard bounce" both
  // become "hardbounce".
  std::string lower = store::unicode_lower(text), out;
  for (char c : lower)
    if (c >= 'a' && c <= 'z') out.push_back(c);
  return out;
}

const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace


Instant utc_now_seconds() { return floor<std::chrono::seconds>(system_clock::now()); }

// Reads `t` as Central European clock time: 14:00 on 15 July becomes 12:00 UTC, on 15 January
// 13:00. On the autumn change day 02:30 occurs twice and is taken as winter time, 01:30 UTC; on
// the spring one it does not exist and becomes 00:30 UTC.
Instant api_local_to_utc(Instant t) {
  const Instant u = t - hours(1);
  const int y = int(year_month_day(floor<days>(t)).year());
  if (u >= last_sunday_at_one(y, 3) && u < last_sunday_at_one(y, 10)) return t - hours(2);
  return u;
}

// A text that parse_date_time reads is used as it is; the naive forms count as server local time.
// read_naive must use up the whole text, so at most one of the four forms fits.
std::optional<std::string> parse_event_date(std::string_view text) {
  std::string_view s = base::trim_unicode_space(text);
  if (auto d = base::parse_date_time(s)) return utc_text(d->utc);
  std::optional<Instant> naive = read_naive(s, ' ', true, false);
  if (!naive) naive = read_naive(s, 'T', true, false);
  if (!naive) naive = read_naive(s, ' ', true, true);
  if (!naive) naive = read_naive(s, ' ', false, false);
  if (!naive) return std::nullopt;
  return utc_text(api_local_to_utc(*naive));
}

// The second attempt covers stored texts in the naive forms, taken as local time just like event
// dates.
std::optional<Instant> parse_stored_date(std::string_view text) {
  if (auto d = base::parse_date_time(text)) return d->utc;
  if (auto t = parse_event_date(text))
    if (auto d = base::parse_date_time(*t)) return d->utc;
  return std::nullopt;
}

std::optional<std::string> normalize_event_type(std::string_view text) {
  static const std::unordered_map<std::string, std::string> kinds = {
      {"open", "open"},           {"opens", "open"},           {"ouverture", "open"},
      {"ouvertures", "open"},     {"clic", "click"},           {"click", "click"},
      {"clics", "click"},         {"clicks", "click"},         {"unsub", "unsub"},
      {"unsubs", "unsub"},        {"unsubscribe", "unsub"},    {"unsubscribed", "unsub"},
      {"hard", "hardbounce"},     {"npai", "hardbounce"},      {"hardbounce", "hardbounce"},
      {"hardbounces", "hardbounce"}, {"soft", "softbounce"},   {"softbounce", "softbounce"},
      {"softbounces", "softbounce"}, {"plainte", "complaint"}, {"plaintes", "complaint"},
      {"complaint", "complaint"}, {"complaints", "complaint"}, {"spamcomplaint", "complaint"},
      {"spamcomplaints", "complaint"}};
  auto it = kinds.find(kept_letters(text));
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

// Numbers are written out, so an id sent as 42 and one sent as "42" compare equal. Booleans, lists
// and objects give an empty text, like a missing field.
std::string json_text(const json* v) {
  if (!v) return {};
  if (v->is_string()) return std::string(base::trim_unicode_space(v->get_ref<const std::string&>()));
  if (v->is_number()) return v->dump();
  return {};
}

std::optional<std::string> json_text_capped(const json* v, std::size_t n) {
  std::string t = json_text(v);
  if (t.empty()) return std::nullopt;
  // Cut after n characters: skip continuation bytes to find the start of character n.
  std::size_t chars = 0, i = 0;
  // With n = 2, "été" stops at byte 3, where the third letter starts, and leaves "ét"; a shorter
  // text runs to its end uncut.
  for (; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    if (chars == n) break;
    ++chars;
  }
  t.resize(i);
  return t;
}

Result<std::vector<TrackedSending>> tracked_sendings(CampaignDoc& doc, Instant now, bool full) {
  auto st = TRY(db(doc.conn.prepare(
      "SELECT id, api_sending_id, requested_at, scheduled_for, events_at FROM sendings WHERE kind IN ('real', "
      "'legacy') AND api_sending_id IS NOT NULL AND status NOT IN ('cancelled', 'error') ORDER BY id")));
  const Instant floor_at = now - days(1095) + days(1);
  std::vector<TrackedSending> out;
  while (TRY(db(st.step()))) {
    std::optional<Instant> start;
    // The planned time wins over the time of the request. A sending without a readable start, or
    // still ahead, is not asked about.
    if (auto planned = st.opt_text(3)) start = parse_stored_date(*planned);
    if (!start) start = parse_stored_date(st.text_view(2));
    if (!start || *start > now) continue;
    // One day of margin before the start. An incremental run moves on to 15 minutes before the
    // last refresh if that is later: with a start on 1 June at 10:00 and a refresh on 5 June at
    // 08:00, it asks from 5 June 07:45, a full run from 31 May 10:00.
    Instant from = *start - days(1);
    if (!full)
      if (auto seen = st.opt_text(4))
        if (auto at = base::parse_date_time(base::trim_unicode_space(*seen)))
          from = std::max(from, at->utc - minutes(15));
    // Applied last, so that a full run too reaches back no further than 1094 days.
    from = std::max(from, floor_at);
    out.push_back(TrackedSending{st.int64(0), st.text(1), utc_text(from), utc_text(now + hours(1))});
  }
  return out;
}

Result<std::size_t> store_sending_events(CampaignDoc& doc, const TrackedSending& sending, const json& data,
                                         const std::string& refreshed_at, bool full) {
  // Not a list of events: the answer is unusable, so nothing is forgotten and the cursor stays.
  if (!data.is_array()) return std::size_t{0};
  // The deletion, the events, the confirmed recipients and the cursor share one transaction: a
  // step that fails returns before the commit, so old events are not given up for half an answer.
  auto tx = TRY(db(store::sqlite::Transaction::begin(doc.conn)));
  if (full) TRY(db(doc.conn.run("DELETE FROM events WHERE sending_id = ?1", sending.id)));
  std::unordered_set<std::string> tokens;
  std::unordered_map<std::string, std::vector<std::string>> by_address;
  {
    auto st = TRY(db(doc.conn.prepare(
        "SELECT lower(trim(email)), token FROM sending_recipients WHERE sending_id = ?1 AND result = 'ok'")));
    st.bind(1, sending.id);
    while (TRY(db(st.step()))) {
      std::string token = st.text(1);
      by_address[st.text(0)].push_back(token);
      tokens.insert(std::move(token));
    }
  }
  // Recipients marked sent because their request went unanswered: the server knows them, so its
  // events name them. An event for one of them proves the sending accepted it, and its result row
  // is written with the event, so that results and follow-ups count it like any other.
  std::unordered_map<std::string, std::string> unconfirmed_email;  // token -> address
  std::unordered_map<std::string, std::vector<std::string>> unconfirmed_by_address;
  {
    // NOT EXISTS leaves out a recipient with any result for this sending, so an event does not
    // turn one recorded with another result into 'ok'.
    auto st = TRY(db(doc.conn.prepare(
        "SELECT lower(trim(r.email)), r.token, r.email FROM recipients r WHERE r.sent_marked_at IS NOT NULL AND NOT "
        "EXISTS (SELECT 1 FROM sending_recipients sr WHERE sr.sending_id = ?1 AND sr.token = r.token)")));
    st.bind(1, sending.id);
    while (TRY(db(st.step()))) {
      std::string token = st.text(1);
      if (tokens.contains(token)) continue;
      unconfirmed_by_address[st.text(0)].push_back(token);
      unconfirmed_email.emplace(std::move(token), st.text(2));
    }
  }
  auto confirm = TRY(db(doc.conn.prepare(
      "INSERT INTO sending_recipients (sending_id, token, email, result) VALUES (?1, ?2, ?3, 'ok') "
      "ON CONFLICT (sending_id, token) DO NOTHING")));
  auto insert = TRY(db(doc.conn.prepare(
      "INSERT OR IGNORE INTO events (sending_id, token, type, at, url, link_type, tool, os, country, reason) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")));
  std::size_t counted = 0;
  for (const json& e : data) {
    const std::string id = json_text(member(e, "SendingId"));
    // An event naming another sending is skipped; one without an id is taken as belonging to this
    // one.
    if (!id.empty() && id != sending.api_sending_id) continue;
    auto kind = normalize_event_type(json_text(member(e, "EventType")));
    if (!kind) continue;
    auto at = parse_event_date(json_text(member(e, "EventDate")));
    if (!at) continue;
    json infos;
    // The details may be an object or a JSON text. A broken text becomes null, and the event is
    // still stored, without them.
    if (const json* raw = member(e, "EventInfos")) {
      if (raw->is_string()) infos = json::parse(raw->get_ref<const std::string&>(), nullptr, false);
      else infos = *raw;
      if (infos.is_discarded()) infos = nullptr;
    }
    std::vector<std::string> one;
    const std::vector<std::string>* targets = nullptr;
    bool unconfirmed = false;
    std::string event_token;
    if (const json* t = member(infos, "Token"); t && t->is_string())
      event_token = std::string(base::trim_unicode_space(t->get_ref<const std::string&>()));
    // The token is preferred because it names one recipient, where an address may be shared. `one`
    // is declared outside the branch since `targets` points to it.
    if (!event_token.empty() && (tokens.contains(event_token) || unconfirmed_email.contains(event_token))) {
      unconfirmed = !tokens.contains(event_token);
      one.push_back(event_token);
      targets = &one;
    }
    if (!targets) {
      const std::string address = store::unicode_lower(json_text(member(e, "EventEmail")));
      // Confirmed recipients win over those merely marked as sent. Each token of the address gets
      // the event, as nothing here tells them apart.
      if (auto found = by_address.find(address); found != by_address.end()) {
        targets = &found->second;
      } else if (auto marked = unconfirmed_by_address.find(address); marked != unconfirmed_by_address.end()) {
        targets = &marked->second;
        unconfirmed = true;
      } else {
        continue;
      }
    }
    if (unconfirmed) {
      for (const auto& token : *targets) {
        confirm.reset();
        // The address is always found, since both unconfirmed maps are filled together. A later
        // event of the same recipient runs this again, and the conflict clause makes it do
        // nothing.
        confirm.bind(1, sending.id).bind(2, token).bind(3, unconfirmed_email[token]);
        TRY(db(confirm.run()));
      }
    }
    const std::string url = *kind == "click" ? json_text(member(infos, "URL")) : std::string();
    const auto link_type = value_to_i64(member(infos, "Type"));
    const auto tool = json_text_capped(member(infos, "ReadingTool"), 80);
    const auto os = json_text_capped(member(infos, "OS"), 80);
    const auto country = json_text_capped(member(infos, "Country"), 64);
    const auto reason = json_text_capped(member(infos, "Reason"), 500);
    bool added = false;
    for (const auto& token : *targets) {
      insert.reset();
      insert.bind(1, sending.id).bind(2, token).bind(3, *kind).bind(4, *at).bind(5, url).bind(6, link_type);
      insert.bind(7, tool).bind(8, os).bind(9, country).bind(10, reason);
      TRY(db(insert.run()));
      // changes() is 0 when the insert was ignored. The count is of events, not rows: one event
      // stored for two recipients adds 1.
      if (doc.conn.changes() > 0) added = true;
    }
    if (added) ++counted;
  }
  // Runs even when no event was added, so the next window moves on; inside the transaction, the
  // cursor cannot pass events that were not saved.
  TRY(db(doc.conn.run("UPDATE sendings SET events_at = ?2 WHERE id = ?1", sending.id, refreshed_at)));
  TRY(db(tx.commit()));
  return counted;
}

// Built from this answer alone, without merging: data that is not a list gives an empty bySending
// with the new refresh time.
Result<void> save_stats_setting(CampaignDoc& doc, const json& data, const std::string& refreshed_at) {
  json by_sending = json::object();
  if (data.is_array())
    for (const json& e : data) {
      const json* id = member(e, "SendingId");
      // Ids sent as text are passed over; a repeated id keeps its last record.
      if (!id || !id->is_number_integer()) continue;
      if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) continue;
      by_sending[std::to_string(id->get<std::int64_t>())] = e;
    }
  return store::set_setting(doc, "stats", json{{"refreshedAt", refreshed_at}, {"bySending", std::move(by_sending)}});
}

}  // namespace ruvarivedo::results
