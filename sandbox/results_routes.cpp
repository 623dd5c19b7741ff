// The tracking API over the sendings the sandbox recorded: GET /api/statistics, GET /api/events,
// GET /api/history, GET /api/report and the report page itself, GET /report/view.
//
// Nothing is ever mailed, so reactions are made up on demand, wave after wave, the way a real
// campaign's results grow. Test controls: POST /sandbox/results-generate {"sendingId": n,
// "rate": 0..1, "seed": n} adds one wave of events for that sending (each recipient reacts with
// probability `rate`: opens, clicks on the message's links, unsubscriptions, soft and hard
// bounces, complaints, with reading tools, systems and countries) and answers what it added;
// GET /sandbox/results-events?sendingId=n lists every event made for the sending; POST
// /sandbox/stats-account makes an account with a year of campaigns.
#include <algorithm>
#include <functional>
#include <ctime>
#include <random>
#include <regex>
#include <set>

#include "credits.hpp"
#include "service.hpp"

namespace sandbox {
namespace {

// Makes up reactions to the recorded sendings and reports them as statistics, history, events and
// an HTML page. generate_wave takes recipients and links from the stored send requests, draws
// reactions from a seeded generator, and writes them to res_events with the wave's last instant in
// res_waves. The read routes pick sendings by id or by period, then statistics_record counts their
// events or event_record formats them. The database helpers take no lock themselves, so each
// handler holds the store mutex around its queries. Instants are stored as epoch seconds and
// become text only in the answers.
constexpr const char* results_schema = R"sql(
CREATE TABLE IF NOT EXISTS res_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT, sending_id INTEGER NOT NULL, token TEXT NOT NULL, email TEXT NOT NULL,
  type TEXT NOT NULL, at INTEGER NOT NULL, url TEXT NOT NULL DEFAULT '', link_type INTEGER, tool TEXT, os TEXT,
  country TEXT, reason TEXT);
CREATE INDEX IF NOT EXISTS res_events_sending ON res_events(sending_id, at);
CREATE TABLE IF NOT EXISTS res_waves (sending_id INTEGER PRIMARY KEY, last_at INTEGER NOT NULL);
)sql";

// How the API spells each kind in its answers.
const std::pair<const char*, const char*> kind_names[] = {{"open", "Open"},        {"click", "Click"},
                                                          {"unsub", "Unsub"},      {"softbounce", "Soft_Bounce"},
                                                          {"hardbounce", "Hard_Bounce"}, {"complaint", "Complaint"}};

// A kind outside the table comes back unchanged.
std::string api_kind_name(const std::string& kind) {
  for (const auto& [k, name] : kind_names)
    if (kind == k) return name;
  return kind;
}

// The kind of a name of the `type` list: letters only, lower case.
std::string kind_of_name(const std::string& name) {
  // Reducing to letters makes "Soft_Bounce", "soft-bounce" and "SoftBounce" all read "softbounce",
  // the form stored in res_events.
  std::string letters;
  for (char c : name)
    if (std::isalpha(static_cast<unsigned char>(c))) letters.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  for (const auto& [k, n] : kind_names) {
    std::string spelled;
    for (const char* p = n; *p; ++p)
      if (std::isalpha(static_cast<unsigned char>(*p))) spelled.push_back(char(std::tolower(static_cast<unsigned char>(*p))));
    if (letters == k || letters == spelled) return k;
  }
  // Empty means unknown; the events route skips such names.
  return {};
}

// month counts from 1 while tm_mon counts from 0, so the same number already names the following
// month. One day back from its first day is the last day of the wanted month.
std::int64_t last_sunday_one_utc(int year, int month) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;  // the first day of the next month
  tm.tm_mday = 1;
  std::int64_t first_next = std::int64_t(timegm(&tm));
  std::int64_t last = first_next - 86'400;
  std::time_t lt = std::time_t(last);
  std::tm d{};
  gmtime_r(&lt, &d);
  // tm_wday is 0 on Sunday, so it is the number of days to step back. For October 2024 the last
  // day is Thursday the 31st, tm_wday 4, which gives the 27th; 3600 then makes it 01:00.
  return last - std::int64_t(d.tm_wday) * 86'400 + 3600;
}

// The API writes its dates in its local time: Central European Time, summer time from the last
// Sunday of March to the last Sunday of October, 01:00 UTC.
std::string local_date(std::int64_t epoch) {
  std::time_t t = std::time_t(epoch);
  std::tm u{};
  gmtime_r(&t, &u);
  const int year = u.tm_year + 1900;
  // The start belongs to summer time and the end does not. The text carries no offset, so the hour
  // repeated in October is ambiguous: on 27 October 2024, 00:30 and 01:30 UTC both read 02:30.
  const bool summer = epoch >= last_sunday_one_utc(year, 3) && epoch < last_sunday_one_utc(year, 10);
  // The shift is added to the epoch and the result read as UTC, so the time zone of the machine
  // plays no part.
  std::time_t local = std::time_t(epoch + (summer ? 7200 : 3600));
  std::tm l{};
  gmtime_r(&local, &l);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &l);
  return buf;
}

std::string utc_date(std::int64_t epoch) {
  std::time_t t = std::time_t(epoch);
  std::tm u{};
  gmtime_r(&t, &u);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &u);
  return buf;
}

// Reads a date with an explicit zone into epoch seconds, or none. 2024-03-31T12:00:00+02:00 gives
// the instant of 10:00 UTC.
std::optional<std::int64_t> epoch_of(const std::string& t) {
  std::tm tm{};
  // The character between date and time can be a T, a space or another one: %*c reads it without
  // storing or counting it, hence six fields.
  if (t.size() < 19 || std::sscanf(t.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                   &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  std::int64_t e = std::int64_t(timegm(&tm));
  // Searching from position 19 passes over the dashes of the date and a fraction of a second, if
  // there is one. A date without a zone is refused rather than taken as local or UTC.
  std::size_t z = t.find_first_of("Zz+-", 19);
  if (z == std::string::npos) return std::nullopt;
  if (t[z] == 'Z' || t[z] == 'z') return e;
  int oh = 0, om = 0;
  // The offset needs its colon: "+02:00" is read, "+0200" gives one field and is refused.
  if (std::sscanf(t.c_str() + z + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
  const std::int64_t off = (oh * 60 + om) * 60;
  // An offset east of Greenwich is ahead of UTC and is subtracted; one to the west is added.
  return t[z] == '-' ? e + off : e - off;
}

// Keeps the parts that are numbers from end to end and drops the others silently: "12,,x,15" gives
// 12 and 15. Order and duplicates are kept, and callers have to handle an empty result.
std::vector<std::int64_t> id_list(const std::string& text) {
  std::vector<std::int64_t> ids;
  std::size_t at = 0;
  // at may equal the size, after a trailing comma or for empty text; substr then gives an empty
  // part, which is dropped.
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    long long n = std::strtoll(part.c_str(), &end, 10);
    if (!part.empty() && *end == '\0') ids.push_back(n);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return ids;
}

struct Recorded {
  std::string campaign;
  std::int64_t created_at = 0;
  // Empty for a sending with no scheduled instant; the history then uses created_at.
  std::optional<std::int64_t> scheduled;
};

// A sending of this owner, or none.
std::optional<Recorded> owned_sending(Store& s, std::int64_t id, const std::string& owner) {
  // The owner is part of the query, so a sending of another account and an unknown id both give
  // none, as does a failed query. Cancelled sendings are still found here.
  auto st = s.conn.prepare("SELECT campaign, created_at, scheduled_epoch FROM send_sendings WHERE id = ?1 AND owner = ?2");
  if (!st) return std::nullopt;
  st->bind(1, id).bind(2, owner);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  return Recorded{st->text(0), st->int64(1), st->opt_int64(2)};
}

struct Target {
  // The token, not the address, is what the statistics count people by and what marks a
  // hard-bounced recipient.
  std::string token, email;
};

// The recipients the sending accepted, and the links of its message.
void sending_contents(Store& s, std::int64_t id, std::vector<Target>& targets, std::vector<std::string>& links) {
  // A sending can span several requests, and recipients pile up across them. The fixed order
  // matters: generate_wave consumes its random numbers in the order of targets.
  auto st = s.conn.prepare("SELECT body FROM send_requests WHERE sending_id = ?1 ORDER BY id");
  if (!st) return;
  st->bind(1, id);
  std::set<std::string> seen;
  static const std::regex href(R"(href\s*=\s*["']([^"']+)["'])", std::regex::icase);
  while (auto row = st->step()) {
    // A failed step ends the loop in its condition; a step without a row ends it here.
    if (!*row) break;
    json body = json::parse(st->text(0), nullptr, false);
    if (!body.is_object()) continue;
    // The links come from the first request that yields some; later requests then add only
    // recipients.
    if (links.empty() && body.contains("Message") && body["Message"].is_object()) {
      std::string html = body["Message"].value("HTML", "");
      for (std::sregex_iterator it(html.begin(), html.end(), href), end; it != end; ++it) {
        std::string url = (*it)[1].str();
        // The prefix covers http and https and leaves out mailto links and anchors. seen keeps a
        // repeated address from being listed twice.
        if (url.starts_with("http") && seen.insert(url).second) links.push_back(url);
      }
    }
    if (!body.contains("Recipients") || !body["Recipients"].is_array()) continue;
    for (const auto& r : body["Recipients"]) {
      if (!r.is_object()) continue;
      std::string email = r.value("Email", "");
      // Addresses the sending would not have accepted get no reactions.
      if (!accepted_by_send(email)) continue;
      targets.push_back({r.value("Token", ""), email});
    }
  }
}

struct Made {
  std::string type;
  std::string url;
  // 1 for a link of the message, 2 for the mirror address, 0 for the unsubscribe address, empty
  // for what is not a click. statistics_record leaves 0 and 2 out of the clicks.
  std::optional<std::int64_t> link_type;
  std::optional<std::string> reason;
};

// One wave of reactions for one sending; answers the number of events added. The wave is dated
// from `from` when given (an old sending's reactions), else from now.
json generate_wave(Store& s, std::int64_t id, double rate, std::uint64_t seed,
                   std::optional<std::int64_t> from = std::nullopt) {
  std::vector<Target> targets;
  std::vector<std::string> links;
  sending_contents(s, id, targets, links);
  const std::string mirror = "https://suivi.rovure.example/en-ligne/" + std::to_string(id);
  const std::string unsub = "https://suivi.rovure.example/desinscription/" + std::to_string(id);
  // The click draw takes a remainder by links.size(), so the list must not be empty.
  if (links.empty()) links.push_back("https://www.rovure.example/");

  // Every wave is dated after the previous one, so that no event is made twice.
  const std::int64_t now = from.value_or(std::int64_t(now_s()));
  // With a last instant of 1000 and now at 1010, the wave starts at 1060. One recipient gets five
  // events at most, ending at base + 4, so 60 seconds keep two waves apart.
  std::int64_t base = now;
  if (auto last = s.conn.query_int64("SELECT last_at FROM res_waves WHERE sending_id = ?1", id); last && *last)
    base = std::max(now, **last + 60);

  std::set<std::string> gone;  // hard-bounced before: no more reactions
  if (auto st = s.conn.prepare("SELECT DISTINCT token FROM res_events WHERE sending_id = ?1 AND type = 'hardbounce'")) {
    st->bind(1, id);
    while (auto row = st->step()) {
      if (!*row) break;
      gone.insert(st->text(0));
    }
  }
  static const char* tools[] = {"Gmail", "Apple Mail", "Outlook", "Thunderbird", "Firefox", "Chrome"};
  static const char* systems[] = {"Android", "iOS", "Windows", "macOS", "Linux"};
  static const char* countries[] = {"France", "Belgique", "Suisse", "Canada", "Maroc"};
  // Mixing in the id gives sendings sharing a seed different draws: seed 1 and id 5 start from
  // 1,000,008. Large seeds wrap modulo 2^64. The same seed replays the same draws as long as the
  // recipients and the hard-bounced set are unchanged. The distribution's output is not fixed by
  // the C++ standard, so another standard library may give other waves.
  std::mt19937_64 rng(seed * 1'000'003 + std::uint64_t(id));
  std::uniform_real_distribution<double> unit(0, 1);
  // Taking the array by reference keeps its size known to std::size. Each call consumes one
  // number.
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };

  auto insert = s.conn.prepare(
      "INSERT INTO res_events (sending_id, token, email, type, at, url, link_type, tool, os, country, reason) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  if (!insert) return {{"error", "database"}};
  json counts = json::object();
  std::int64_t added = 0;
  std::int64_t latest = base;
  for (const auto& t : targets) {
    // unit stays below 1, so a rate of 1 takes all the remaining recipients and 0 takes none. A
    // hard-bounced recipient is skipped before the draw and uses no number, which shifts the draws
    // of those after it.
    if (gone.contains(t.token) || unit(rng) >= rate) continue;
    std::vector<Made> made;
    // One draw decides the whole story: 3% hard bounce, 4% soft bounce, and the rest open once or
    // twice. Of all drawn, 33% also click links of the message, 5% the mirror, 5% unsubscribe, 2%
    // complain and 48% only open. A draw of 0.46 gives the opens, a click on the unsubscribe
    // address, then the unsub.
    const double r = unit(rng);
    if (r < 0.03) {
      made.push_back({"hardbounce", "", std::nullopt, "550 5.1.1 Boîte inconnue"});
    } else if (r < 0.07) {
      made.push_back({"softbounce", "", std::nullopt, "452 4.2.2 Boîte pleine"});
    } else {
      // The opens are queued first, so they are dated before the clicks, unsubscription or
      // complaint that follow them.
      const int opens = 1 + int(rng() % 2);
      for (int i = 0; i < opens; ++i) made.push_back({"open", "", std::nullopt, std::nullopt});
      if (r < 0.40) {
        const int clicks = 1 + int(rng() % 3);
        for (int i = 0; i < clicks; ++i) made.push_back({"click", links[rng() % links.size()], 1, std::nullopt});
      } else if (r < 0.45) {
        made.push_back({"click", mirror, 2, std::nullopt});
      } else if (r < 0.50) {
        made.push_back({"click", unsub, 0, std::nullopt});
        made.push_back({"unsub", "", std::nullopt, "Ne souhaite plus recevoir ces messages"});
      } else if (r < 0.52) {
        made.push_back({"complaint", "", std::nullopt, "Signalé comme indésirable"});
      }
    }
    // Drawn once per recipient, so the opens and clicks of a wave agree on tool, system and
    // country.
    const char* tool = pick(tools);
    const char* os = pick(systems);
    const char* country = pick(countries);
    // Each recipient starts again at base, so events of different recipients share instants;
    // readers sort by id after the date.
    std::int64_t at = base;
    for (const auto& m : made) {
      // One prepared statement serves all the rows, and SQLite takes new bindings only after a
      // reset.
      insert->reset();
      insert->bind(1, id).bind(2, t.token).bind(3, t.email).bind(4, m.type).bind(5, at).bind(6, m.url);
      insert->bind(7, m.link_type);
      // Bounces, unsubscriptions and complaints keep these columns null, and event_record then
      // omits their keys.
      const bool reading = m.type == "open" || m.type == "click";
      insert->bind(8, reading ? std::optional<std::string>(tool) : std::nullopt);
      insert->bind(9, reading ? std::optional<std::string>(os) : std::nullopt);
      insert->bind(10, reading ? std::optional<std::string>(country) : std::nullopt);
      insert->bind(11, m.reason);
      // Only rows that went in are counted, so the numbers of byType add up to events.
      if (insert->run()) {
        ++added;
        counts[m.type] = counts.value(m.type, 0) + 1;
      }
      latest = std::max(latest, at);
      ++at;  // one second apart: the same recipient never reacts twice at the same instant
    }
  }
  // latest started at base, so a wave without any event is recorded too and the next one still
  // moves at least 60 seconds on. The primary key keeps one row per sending.
  written(s.conn.run("INSERT OR REPLACE INTO res_waves (sending_id, last_at) VALUES (?1, ?2)", id, latest));
  return {{"sendingId", id}, {"events", added}, {"byType", counts}, {"links", links}};
}

json event_record(std::int64_t sending, const std::string& token, const std::string& email, const std::string& type,
                  std::int64_t at, const std::string& url, std::optional<std::int64_t> link_type,
                  const std::optional<std::string>& tool, const std::optional<std::string>& os,
                  const std::optional<std::string>& country, const std::optional<std::string>& reason) {
  // Details without a value are left out rather than sent as null. A click carries its address,
  // and its link type as a string.
  json infos = {{"Token", token}};
  if (type == "click") {
    infos["URL"] = url;
    if (link_type) infos["Type"] = std::to_string(*link_type);
  }
  if (tool) infos["ReadingTool"] = *tool;
  if (os) infos["OS"] = *os;
  if (country) infos["Country"] = *country;
  if (reason) infos["Reason"] = *reason;
  // The API hands the details over as a JSON text.
  return {{"SendingId", sending}, {"EventType", api_kind_name(type)}, {"EventDate", local_date(at)},
          {"EventEmail", email},  {"EventInfos", infos.dump()}};
}

// The statistics record of one sending: what it accepted, as each request recorded it, and its
// events.
json statistics_record(Store& s, std::int64_t id, const Recorded& r) {
  std::int64_t sent = 0, consenting = 0;
  // tracked != 0 is 0 or 1 in SQLite, so the product counts only tracked requests: 100 accepted
  // with tracking and 50 without give 150 sent and 100 consenting. COALESCE covers a sending
  // without requests, where SUM is null.
  if (auto st = s.conn.prepare("SELECT COALESCE(SUM(accepted), 0), COALESCE(SUM(accepted * (tracked != 0)), 0) FROM "
                               "send_requests WHERE sending_id = ?1")) {
    st->bind(1, id);
    if (auto row = st->step(); row && *row) {
      sent = st->int64(0);
      consenting = st->int64(1);
    }
  }
  // The campaign id is computed from the name, so sendings with the same campaign name share it
  // and nothing is stored. std::hash may give other values with another standard library.
  json rec = {{"SendingId", id},
              {"CampaignId", "c-" + std::to_string(std::hash<std::string>{}(r.campaign) % 1'000'000'007)},
              {"CampaignName", r.campaign},
              {"CampaignCreatedOn", local_date(r.created_at)},
              {"NbSent", sent},
              {"NbRecipients", sent},
              {"NbConsenting", consenting}};
  // A click also counts its recipient as an opener, and a null link type counts as a link of the
  // message. Someone with two opens, one message click and one mirror click adds 1 opener, 2
  // opens, 1 clicker and 1 click. The column order must match the indexes read below.
  auto st = s.conn.prepare(
      "SELECT COUNT(DISTINCT CASE WHEN type IN ('open', 'click') THEN token END), SUM(type = 'open'), "
      "COUNT(DISTINCT CASE WHEN type = 'click' AND COALESCE(link_type, 1) NOT IN (0, 2) THEN token END), "
      "SUM(type = 'click' AND COALESCE(link_type, 1) NOT IN (0, 2)), COUNT(DISTINCT CASE WHEN type = 'hardbounce' THEN "
      "token END), COUNT(DISTINCT CASE WHEN type = 'softbounce' THEN token END), COUNT(DISTINCT CASE WHEN type = "
      "'unsub' THEN token END), COUNT(DISTINCT CASE WHEN type = 'complaint' THEN token END) FROM res_events WHERE "
      "sending_id = ?1");
  if (st) {
    st->bind(1, id);
    // An aggregate without GROUP BY gives one row even when there are no events. If the query
    // fails the counters are absent from the record, which is why the report page reads them with
    // a default of 0.
    if (auto row = st->step(); row && *row) {
      rec["NbOpeners"] = st->int64(0);
      rec["NbOpens"] = st->int64(1);
      rec["NbClickers"] = st->int64(2);
      rec["NbClicks"] = st->int64(3);
      rec["NbBouncesHard"] = st->int64(4);
      rec["NbBouncesSoft"] = st->int64(5);
      rec["NbUnsubs"] = st->int64(6);
      rec["NbComplaints"] = st->int64(7);
    }
  }
  return rec;
}

// The owner's sendings created within [start, end].
std::vector<std::int64_t> sendings_between(Store& s, const std::string& owner, std::int64_t start, std::int64_t end) {
  std::vector<std::int64_t> ids;
  // A scheduled sending is placed at its scheduled instant, not its creation, the same choice the
  // history makes for StartDate. Both bounds are included and cancelled sendings are left out.
  auto st = s.conn.prepare(
      "SELECT id FROM send_sendings WHERE owner = ?1 AND COALESCE(scheduled_epoch, created_at) BETWEEN ?2 AND ?3 AND "
      "cancelled = 0 ORDER BY id");
  if (!st) return ids;
  st->bind(1, owner).bind(2, start).bind(3, end);
  while (auto row = st->step()) {
    if (!*row) break;
    ids.push_back(st->int64(0));
  }
  return ids;
}

json bad_request(const char* message) { return {{"Reason", "BAD_REQUEST"}, {"Message", message}}; }

std::string base_address(Service& svc) { return svc.settings.issuer; }

void add_results_routes(httplib::Server& http, Service& svc) {
  add_tables(svc.store, results_schema);

  http.Get("/api/statistics", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    std::vector<std::int64_t> ids;
    // When sendingid is present it wins over the period, and a value without a readable id is an
    // error rather than a fallback to the dates.
    if (req.has_param("sendingid")) {
      ids = id_list(req.get_param_value("sendingid"));
      if (ids.empty()) return send_json(res, 400, bad_request("Identifiant d'envoi illisible."));
    } else {
      auto start = epoch_of(req.get_param_value("start")), end = epoch_of(req.get_param_value("end"));
      if (!start || !end) return send_json(res, 400, {{"Reason", "INVALID_DATE"}, {"Message", "Période illisible."}});
      ids = sendings_between(svc.store, u->email, *start, *end);
    }
    // Ids that are unknown or belong to another account are dropped silently, so data can be
    // shorter than the list asked for.
    json data = json::array();
    for (auto id : ids)
      if (auto r = owned_sending(svc.store, id, u->email)) data.push_back(statistics_record(svc.store, id, *r));
    send_json(res, 200, {{"data", std::move(data)}});
  });

  http.Get("/api/history", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto start = epoch_of(req.get_param_value("start")), end = epoch_of(req.get_param_value("end"));
    if (!start || !end) return send_json(res, 400, {{"Reason", "INVALID_DATE"}, {"Message", "Période illisible."}});
    std::lock_guard lock(svc.store.mutex);
    json data = json::array();
    // Records come in id order, which can differ from the order of StartDate.
    for (auto id : sendings_between(svc.store, u->email, *start, *end)) {
      auto r = owned_sending(svc.store, id, u->email);
      if (!r) continue;
      data.push_back({{"SendingId", id},
                      {"StartDate", local_date(r->scheduled.value_or(r->created_at))},
                      {"SendingInfos", {{"source", "software"}}}});
    }
    send_json(res, 200, {{"data", std::move(data)}});
  });

  http.Get("/api/events", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto ids = id_list(req.get_param_value("sendingid"));
    // Several ids are refused because the ownership check and the query below handle just one.
    if (ids.size() != 1) return send_json(res, 400, bad_request("Un identifiant d'envoi est attendu."));
    auto start = epoch_of(req.get_param_value("start")), end = epoch_of(req.get_param_value("end"));
    if (!start || !end) return send_json(res, 400, {{"Reason", "INVALID_DATE"}, {"Message", "Période illisible."}});
    std::set<std::string> kinds;
    // "Open,Soft_Bounce" becomes {open, softbounce}. Unknown names are skipped, and an empty set
    // means no filter.
    for (std::string text = req.get_param_value("type"); !text.empty();) {
      std::size_t comma = text.find(',');
      if (auto k = kind_of_name(text.substr(0, comma)); !k.empty()) kinds.insert(k);
      text = comma == std::string::npos ? "" : text.substr(comma + 1);
    }
    std::lock_guard lock(svc.store.mutex);
    // Checked first, so that an unknown sending gives a 404 and a known one without events gives
    // an empty data array.
    if (!owned_sending(svc.store, ids[0], u->email))
      return send_json(res, 404, {{"Reason", "SENDING_NOT_FOUND"}, {"Message", "Envoi inconnu."}});
    json data = json::array();
    auto st = svc.store.conn.prepare(
        "SELECT token, email, type, at, url, link_type, tool, os, country, reason FROM res_events WHERE sending_id = ?1 "
        "AND at BETWEEN ?2 AND ?3 ORDER BY at, id");
    if (st) {
      st->bind(1, ids[0]).bind(2, *start).bind(3, *end);
      while (auto row = st->step()) {
        if (!*row) break;
        std::string type = st->text(2);
        if (!kinds.empty() && !kinds.contains(type)) continue;
        data.push_back(event_record(ids[0], st->text(0), st->text(1), type, st->int64(3), st->text(4), st->opt_int64(5),
                                    st->opt_text(6), st->opt_text(7), st->opt_text(8), st->opt_text(9)));
      }
    }
    send_json(res, 200, {{"data", std::move(data)}});
  });

  http.Get("/api/report", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto ids = id_list(req.get_param_value("sendingid"));
    if (ids.empty()) return send_json(res, 400, bad_request("Identifiant d'envoi illisible."));
    const std::string lng = req.get_param_value("lng") == "en" ? "en" : "fr";
    std::lock_guard lock(svc.store.mutex);
    // Only the caller's sendings go into the address: asked for 3,9,4 where 9 belongs to another
    // account, this gives "3,4". With none left the answer is an empty array.
    std::string known;
    for (auto id : ids)
      if (owned_sending(svc.store, id, u->email)) known += (known.empty() ? "" : ",") + std::to_string(id);
    json out = json::array();
    if (!known.empty())
      out.push_back({{"SendingId", ids[0]},
                     {"ReportUrl", base_address(svc) + "/report/view?sendingid=" + known + "&lng=" + lng}});
    send_json(res, 200, out);
  });

  // The report page the application shows in a frame; it tells its parent its height.
  http.Get("/report/view", [&svc](const httplib::Request& req, httplib::Response& res) {
    const bool en = req.get_param_value("lng") == "en";
    std::int64_t sent = 0, openers = 0, clickers = 0, unsubs = 0, bounces = 0;
    {
      // The block releases the mutex once the counts are read; the page is built without it.
      std::lock_guard lock(svc.store.mutex);
      for (auto id : id_list(req.get_param_value("sendingid"))) {
        auto st = svc.store.conn.prepare("SELECT campaign, created_at, scheduled_epoch FROM send_sendings WHERE id = ?1");
        if (!st) continue;
        st->bind(1, id);
        // row ends with this if, but st stays on its row, so the columns can still be read below.
        if (auto row = st->step(); !row || !*row) continue;
        json rec = statistics_record(svc.store, id, Recorded{st->text(0), st->int64(1), st->opt_int64(2)});
        // People are added up per sending: someone who opened two of them counts as two openers.
        sent += rec.value("NbSent", 0);
        openers += rec.value("NbOpeners", 0);
        clickers += rec.value("NbClickers", 0);
        unsubs += rec.value("NbUnsubs", 0);
        bounces += rec.value("NbBouncesHard", 0) + rec.value("NbBouncesSoft", 0);
      }
    }
    auto line = [](const char* label, std::int64_t n) {
      return "<tr><th>" + std::string(label) + "</th><td>" + std::to_string(n) + "</td></tr>";
    };
    // The script stands after the table, so the height it measures includes the whole content.
    std::string html =
        std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") +
        (en ? "Tracking report" : "Rapport de tracking") +
        "</title><style>body{font-family:sans-serif;margin:24px}th{text-align:left;padding-right:24px}</style></head><body>"
        "<h1>" + (en ? "Tracking report" : "Rapport de tracking") + "</h1><table>" +
        line(en ? "Sent" : "Envoyés", sent) + line(en ? "Openers" : "Ouvreurs", openers) +
        line(en ? "Clickers" : "Cliqueurs", clickers) + line(en ? "Unsubscribed" : "Désinscrits", unsubs) +
        line(en ? "Bounces" : "Erreurs", bounces) +
        "</table><script>parent.postMessage({type:'trck-report:height',height:document.body.scrollHeight+48},'*');"
        "</script></body></html>";
    res.set_content(html, "text/html; charset=utf-8");
  });

  http.Post("/sandbox/results-generate", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("sendingId") || !j["sendingId"].is_number_integer())
      return send_json(res, 400, {{"error", "expected {sendingId, rate, seed}"}});
    // A missing rate is 0.3, and one out of range is brought back to 0 or 1 rather than refused.
    const double rate = std::clamp(j.value("rate", 0.3), 0.0, 1.0);
    std::lock_guard lock(svc.store.mutex);
    auto tx = sqlite::Transaction::begin(svc.store.conn);
    // The sending is not looked up: an unknown id has no recipients, so it adds no events and only
    // records the wave. Repeating a call with the same seed still adds events, at later dates.
    json answer = generate_wave(svc.store, j["sendingId"].get<std::int64_t>(), rate, j.value("seed", std::uint64_t(1)));
    if (tx) written(tx->commit());
    send_json(res, 200, answer);
  });

  // An account with a year of history: `sendings` sendings of `campaigns` campaigns (named by
  // `names` when given), spread over the last 350 days, each to `recipients` addresses of a pool
  // the campaigns share, with one wave of reactions dated shortly after each sending.
  http.Post("/sandbox/stats-account", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) return send_json(res, 400, {{"error", "expected {owner, campaigns, sendings, recipients}"}});
    const std::string owner = j.value("owner", std::string("demo@rovure.example"));
    const std::int64_t campaigns = std::clamp<std::int64_t>(j.value("campaigns", 40), 1, 1000);
    // The lower bound is the number of campaigns, so each one gets a sending; asking for 1000
    // campaigns and 120 sendings makes 1000.
    const std::int64_t sendings = std::clamp<std::int64_t>(j.value("sendings", 120), campaigns, 10'000);
    const std::int64_t recipients = std::clamp<std::int64_t>(j.value("recipients", 40), 1, 2000);
    const double rate = std::clamp(j.value("rate", 0.5), 0.0, 1.0);
    const std::uint64_t seed = j.value("seed", std::uint64_t(1));
    std::vector<std::string> names;
    for (std::int64_t c = 0; c < campaigns; ++c) {
      // A missing name, or one that is not a string, falls back to "Lettre" and its number, from
      // 1.
      if (j.contains("names") && j["names"].is_array() && std::size_t(c) < j["names"].size() && j["names"][c].is_string())
        names.push_back(j["names"][c].get<std::string>());
      else
        names.push_back("Lettre " + std::to_string(c + 1));
    }
    const std::int64_t pool = recipients * 3;
    const std::int64_t now = std::int64_t(now_s());
    std::lock_guard lock(svc.store.mutex);
    auto tx = sqlite::Transaction::begin(svc.store.conn);
    json made = json::array();
    for (std::int64_t i = 0; i < sendings; ++i) {
      // The oldest sending comes first and the newest is two hours old: three sendings lie 350,
      // 175 and 0 days before that point. Multiplying before dividing keeps the integer steps
      // even, and a single sending avoids the division by zero.
      const std::int64_t at = now - 7200 - (sendings > 1 ? 350 * 86'400 * (sendings - 1 - i) / (sendings - 1) : 0);
      // Campaigns take turns: with 40 of them, sendings 0, 40 and 80 belong to the first.
      const std::string& name = names[std::size_t(i % campaigns)];
      if (!svc.store.conn.run("INSERT INTO send_sendings (owner, campaign, subject, sender, nb_mails, created_at) VALUES "
                              "(?1, ?2, ?3, ?4, ?5, ?6)",
                              owner, name, name, owner, recipients, at))
        return send_json(res, 500, {{"error", "database"}});
      // Read right after the insert, before the request and the events below add rows of their
      // own.
      const std::int64_t id = svc.store.conn.query_int64("SELECT last_insert_rowid()")->value_or(0);
      json list = json::array();
      for (std::int64_t k = 0; k < recipients; ++k) {
        // The window moves by 7 for each sending: with 40 recipients and a pool of 120, the first
        // takes 0 to 39 and the second 7 to 46. The pool is larger than the window, so no address
        // repeats within a sending. The token includes the sending id and differs from one sending
        // to the next.
        const std::int64_t n = (i * 7 + k) % pool;
        list.push_back({{"Email", "contact" + std::to_string(n) + "@liste.example"},
                        {"Token", "T" + std::to_string(id) + "-" + std::to_string(n)}});
      }
      // Has the shape sending_contents reads back, with the links in Message.HTML and the people
      // in Recipients. It must be stored before generate_wave runs, or the wave finds no one.
      json body = {{"Options", {{"TrackEmails", true}}},
                   {"Message", {{"HTML", "<p><a href=\"https://www.rovure.example/offre\">Offre</a> "
                                         "<a href=\"https://www.rovure.example/blog\">Blog</a></p>"}}},
                   {"Recipients", std::move(list)}};
      written(svc.store.conn.run(
          "INSERT INTO send_requests (owner, sending_id, body, accepted, at, tracked) VALUES (?1, ?2, ?3, ?4, ?5, 1)",
          owner, id, body.dump(), recipients, at));
      // Reactions ten minutes after the sending: all of them in the past, even the newest sending's.
      json wave = generate_wave(svc.store, id, rate, seed + std::uint64_t(i), at + 600);
      // If the wave could not be made its answer has no events key, and 0 is reported.
      made.push_back({{"sendingId", id}, {"campaign", name}, {"events", wave.value("events", 0)}});
    }
    if (tx) written(tx->commit());
    send_json(res, 200, {{"sendings", std::move(made)}});
  });

  http.Get("/sandbox/results-events", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto ids = id_list(req.get_param_value("sendingId"));
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    auto st = svc.store.conn.prepare(
        "SELECT sending_id, token, email, type, at, url, link_type FROM res_events WHERE ?1 IS NULL OR sending_id = ?1 "
        "ORDER BY id");
    if (st) {
      // A null parameter makes the first half of the WHERE true, so without a readable sendingId
      // the events of all sendings are listed. When several ids are given, only the first is used.
      if (ids.empty()) st->bind(1, nullptr);
      else st->bind(1, ids[0]);
      while (auto row = st->step()) {
        if (!*row) break;
        // Dates are in UTC here, unlike the local time of /api/events, and linkType is null for
        // events that are not clicks.
        out.push_back({{"sendingId", st->int64(0)}, {"token", st->text(1)}, {"email", st->text(2)},
                       {"type", st->text(3)}, {"at", utc_date(st->int64(4))}, {"url", st->text(5)},
                       {"linkType", st->is_null(6) ? json(nullptr) : json(st->int64(6))}});
      }
    }
    send_json(res, 200, out);
  });
}

const RouteFamily results_routes{"results", add_results_routes};

}  // namespace
}  // namespace sandbox
