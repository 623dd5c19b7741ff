// The account's blocklists as the documented API serves them: GET /api/blacklists (the account's
// unsubscribe lists with info=1, else pages of one list by trackingaccountid), GET /api/bounces
// (pages), GET /api/complaints (whole), POST (form) and DELETE (JSON body) to add and remove, and
// POST /api/redlists/check with its daily quota. Test controls seed entries, mark addresses
// unroutable, set the quota and make the unsubscribe list's tracking server unavailable.
#include <algorithm>
#include <ctime>

#include "service.hpp"

namespace sandbox {
namespace {

// Keeps the unsubscribe, bounce and complaint lists of all accounts in one table, separated by
// owner, kind and tracking account, where tracking is empty for kinds other than "unsub". Readers
// follow a list by increasing id, so additions appear as later pages; removals leave no row behind
// and instead raise the list's generation, shown in its stamp. The API handlers identify the user
// first, then take the store mutex and run their queries under it. The redlist check is separate:
// it looks addresses up in its own table and counts them against a daily allowance.
constexpr const char* blocklist_schema = R"sql(
CREATE TABLE IF NOT EXISTS block_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL, kind TEXT NOT NULL, tracking TEXT NOT NULL,
  email TEXT NOT NULL, added_at TEXT NOT NULL, origin TEXT, reason TEXT, details TEXT);
CREATE INDEX IF NOT EXISTS block_entries_list ON block_entries (owner, kind, tracking, id);
-- An address is looked up in its list before each insert: without this, seeding a list is quadratic.
CREATE INDEX IF NOT EXISTS block_entries_email ON block_entries (owner, kind, tracking, email);
CREATE TABLE IF NOT EXISTS redlist (owner TEXT NOT NULL, email TEXT NOT NULL, critic INTEGER NOT NULL,
  PRIMARY KEY (owner, email));
CREATE TABLE IF NOT EXISTS block_stamps (owner TEXT NOT NULL, kind TEXT NOT NULL, tracking TEXT NOT NULL,
  generation INTEGER NOT NULL, PRIMARY KEY (owner, kind, tracking));
CREATE TABLE IF NOT EXISTS block_faults (owner TEXT NOT NULL, what TEXT NOT NULL, PRIMARY KEY (owner, what));
CREATE TABLE IF NOT EXISTS redlist_quota (owner TEXT PRIMARY KEY, quota INTEGER NOT NULL, day TEXT NOT NULL DEFAULT '',
  used INTEGER NOT NULL DEFAULT 0);
)sql";

// Used for an account without a row in redlist_quota. The first accepted check writes this figure
// into the new row, which is read from then on.
constexpr std::int64_t bl_default_check_quota = 100000;
// The refusal message of the check route spells this number out, so the two must change together.
constexpr std::size_t bl_check_request_limit = 5000;

// SQL compares the stored addresses exactly, so they are lowered both when written and when looked
// up; skipping either side would make entries unfindable.
std::string bl_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string bl_trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// An address or a whole domain ("*@domain"): one "@", something on each side, a dot after it.
bool bl_plausible(const std::string& a) {
  auto at = a.find('@');
  if (at == std::string::npos || at == 0 || a.find('@', at + 1) != std::string::npos) return false;
  // In "*@example.com" the "@" is at 1, the search starts at 3 and finds the dot at 9, so a whole
  // domain passes: the star counts as the part before the "@".
  auto dot = a.find('.', at + 2);
  return dot != std::string::npos && dot + 1 < a.size() && a.find_first_of(" \t,;") == std::string::npos;
}

std::string bl_now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The text takes 20 characters and a terminator, so 32 bytes are enough.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The first ten characters are the date. As the time is UTC, the daily allowance starts anew at
// midnight UTC, not at local midnight.
std::string bl_today() { return bl_now_text().substr(0, 10); }

// Twelve digits at most, which always fit in 64 bits, so std::stoll cannot throw. A sign is not a
// digit, so "-1" is refused.
std::optional<std::int64_t> bl_digits(const std::string& v) {
  if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoll(v);
}

// Ties a public path to the value stored in the kind column for its entries.
struct bl_ListPath {
  const char* path;
  const char* kind;
};
// The write routes are registered from this table; the read routes are written out one by one
// because their answers differ in form.
constexpr bl_ListPath bl_list_paths[] = {{"/api/blacklists", "unsub"}, {"/api/bounces", "bounce"}, {"/api/complaints", "complaint"}};

// The tracking account of an unsubscribe request: the given one when the account has it, else
// the account's own; none (refusal written) for an unknown one.
std::optional<std::string> bl_tracking_of(const User& u, const std::string& kind, const std::string& given,
                                       httplib::Response& res) {
  // An empty string is a valid result here, the tracking value of the other kinds. Only an empty
  // optional means refusal, and the answer is then already written, so the caller just returns.
  if (kind != "unsub") return std::string();
  const std::string own = u.technical_id.value_or("");
  // Returns the account's own spelling rather than the given one, so entries are not split between
  // two spellings of one id.
  if (given.empty() || bl_lower(given) == bl_lower(own)) return own;
  send_json(res, 404, {{"Reason", "UNKNOWN_TRACKING"}, {"Message", "Compte de tracking inconnu."}});
  return std::nullopt;
}

// Call with store.mutex held. Implausible and already listed addresses are skipped without an
// error, so the result may be smaller than the number of entries.
std::int64_t bl_insert_entries(Store& store, const std::string& owner, const std::string& kind, const std::string& tracking,
                            const json& entries, const std::string& origin) {
  std::int64_t added = 0;
  auto tx = sqlite::Transaction::begin(store.conn);  // one write for a whole seeded list
  for (const auto& e : entries) {
    // An entry is either the address itself or an object with an "email" field; an object without
    // that field gives an empty address and is skipped.
    std::string email = bl_lower(bl_trimmed(e.is_string() ? e.get<std::string>() : e.value("email", std::string())));
    if (!bl_plausible(email)) continue;
    // The table has no unique constraint on addresses, so this lookup is what keeps duplicates
    // out. It also sees rows added earlier in the same loop, so an address repeated in the input
    // is added once.
    auto there = store.conn.query_int64(
        "SELECT 1 FROM block_entries WHERE owner = ?1 AND kind = ?2 AND tracking = ?3 AND email = ?4", owner, kind,
        tracking, email);
    if (there && *there) continue;
    std::optional<std::string> reason, details;
    // Defaults for plain addresses; an object entry may replace them with its own origin and date,
    // and only when those are strings.
    std::string o = origin, at = bl_now_text();
    if (e.is_object()) {
      if (e.contains("reason") && e["reason"].is_string()) reason = e["reason"].get<std::string>();
      if (e.contains("origin") && e["origin"].is_string()) o = e["origin"].get<std::string>();
      if (e.contains("addedAt") && e["addedAt"].is_string()) at = e["addedAt"].get<std::string>();
      // Stored as JSON text whatever its type. The complaints route parses it back and merges it
      // when it is an object.
      if (e.contains("details")) details = e["details"].dump();
    }
    if (store.conn.run("INSERT INTO block_entries (owner, kind, tracking, email, added_at, origin, reason, details) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       owner, kind, tracking, email, at, o, reason, details))
      ++added;
  }
  if (tx) written(tx->commit());
  return added;
}

// The list's stamp: it changes whenever entries leave the list, which only a whole reload follows.
std::string bl_stamp(Store& store, const std::string& owner, const std::string& kind, const std::string& tracking) {
  // A list that has lost nothing has no row and reads as "g0"; the first removal inserts
  // generation 1, giving "g1".
  auto g = store.conn.query_int64("SELECT generation FROM block_stamps WHERE owner = ?1 AND kind = ?2 AND tracking = ?3",
                                  owner, kind, tracking);
  return "g" + std::to_string(g && *g ? **g : 0);
}

// An empty list gives 0, which is also the default lastid of a page. AUTOINCREMENT does not reuse
// ids, so an address added after a removal still comes after any id a client has already read.
std::int64_t bl_last_id(Store& store, const std::string& owner, const std::string& kind, const std::string& tracking) {
  auto n = store.conn.query_int64(
      "SELECT COALESCE(MAX(id), 0) FROM block_entries WHERE owner = ?1 AND kind = ?2 AND tracking = ?3", owner, kind,
      tracking);
  return n && *n ? **n : 0;
}

// The row's existence is the whole state: the test control inserts it to switch a fault on and
// deletes it to switch it off.
bool bl_fault(Store& store, const std::string& owner, const std::string& what) {
  auto n = store.conn.query_int64("SELECT 1 FROM block_faults WHERE owner = ?1 AND what = ?2", owner, what);
  return n && *n;
}

// Call with store.mutex held and with the tracking value already resolved, since it goes into the
// query as it is.
void bl_page(Service& svc, const User& u, const std::string& kind, const std::string& tracking,
             const httplib::Request& req, httplib::Response& res) {
  // An absent parameter takes its default, whereas one that is present but malformed leaves the
  // optional empty and leads to the 400 below.
  auto last = req.has_param("lastid") ? bl_digits(req.get_param_value("lastid")) : std::optional<std::int64_t>(0);
  auto limit = req.has_param("limit") ? bl_digits(req.get_param_value("limit")) : std::optional<std::int64_t>(5000);
  if (!last || !limit || *limit < 1 || *limit > 5000)
    return send_json(res, 400, {{"Reason", "INVALID_PARAMETERS"}, {"Message", "Paramètres lastid et limit invalides."}});
  auto& conn = svc.store.conn;
  json data = json::array();
  // Paging continues from an id, not an offset, so removals between two requests do not shift the
  // pages. With ids 3, 7 and 9 and limit=2, the first page holds 3 and 7, and lastid=7 then gives
  // 9. Gaps are normal, as all lists share one id sequence.
  if (auto st = conn.prepare("SELECT id, email, added_at, origin, reason FROM block_entries WHERE owner = ?1 AND kind = "
                             "?2 AND tracking = ?3 AND id > ?4 ORDER BY id LIMIT ?5")) {
    st->bind(1, u.email).bind(2, kind).bind(3, tracking).bind(4, *last).bind(5, *limit);
    for (auto row = st->step(); row && *row; row = st->step()) {
      json item = {{"Id", st->int64(0)}, {"Email", st->text(1)}, {"DateAdded", st->text(2)}};
      // The same column is named "Type" for bounces and "Source" for unsubscribes. A missing value
      // is sent as null, so the key is there either way.
      item[kind == "bounce" ? "Type" : "Source"] = st->opt_text(3) ? json(*st->opt_text(3)) : json(nullptr);
      if (kind == "bounce") item["Reason"] = st->opt_text(4) ? json(*st->opt_text(4)) : json(nullptr);
      data.push_back(std::move(item));
    }
  }
  // The markers the documented client reads from "query".
  json query = {{"x-ruvarivedo-cs", bl_stamp(svc.store, u.email, kind, tracking)},
                {"x-ruvarivedo-details", "1"},
                {"x-ruvarivedo-lastid", std::to_string(bl_last_id(svc.store, u.email, kind, tracking))}};
  send_json(res, 200, {{"query", query}, {"data", data}});
}

void add_blocklist_routes(httplib::Server& http, Service& svc) {
  // Runs before any route is registered, so handlers find their tables. The statements create only
  // what does not exist, which keeps the entries of a database used before.
  add_tables(svc.store, blocklist_schema);
  // With info=1: the account's unsubscribe lists; with trackingaccountid: a page of one of them.
  http.Get("/api/blacklists", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    const std::string own = u->technical_id.value_or("");
    // Tested before trackingaccountid, which is therefore ignored when info=1.
    if (req.get_param_value("info") == "1") {
      json account = {{"Id", own}, {"Caption", u->account_name.value_or(own)},
                      {"Cs", bl_stamp(svc.store, u->email, "unsub", own)},
                      {"LastId", bl_last_id(svc.store, u->email, "unsub", own)}};
      // The key is present only while the fault is on. It affects this summary alone; pages of the
      // list are still served.
      if (bl_fault(svc.store, u->email, "unsub")) account["Error"] = "TRACKING_SERVER_DOWN";
      return send_json(res, 200, {{"Accounts", json::array({account})}});
    }
    const std::string tracking = req.get_param_value("trackingaccountid");
    // Stricter than bl_tracking_of: an empty id does not fall back to the account's own, so a
    // reader must name the list it wants.
    if (bl_lower(tracking) != bl_lower(own))
      return send_json(res, 404, {{"Reason", "UNKNOWN_TRACKING"}, {"Message", "Compte de tracking inconnu."}});
    bl_page(svc, *u, "unsub", own, req, res);
  });
  http.Get("/api/bounces", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    bl_page(svc, *u, "bounce", "", req, res);
  });
  http.Get("/api/complaints", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    // No tracking condition is needed, because complaints are stored with an empty one.
    if (auto st = svc.store.conn.prepare(
            "SELECT email, added_at, details FROM block_entries WHERE owner = ?1 AND kind = 'complaint' ORDER BY id")) {
      st->bind(1, u->email);
      for (auto row = st->step(); row && *row; row = st->step()) {
        json item = {{"Email", st->text(0)}, {"ComplaintDate", st->text(1)}, {"ComplaintOperator", "sandbox"}};
        if (auto d = st->opt_text(2)) {
          json extra = json::parse(*d, nullptr, false);
          // Merged last, so details given when seeding replace the defaults above, for instance
          // the operator "sandbox".
          if (extra.is_object()) item.update(extra);
        }
        out.push_back(std::move(item));
      }
    }
    send_json(res, 200, out);
  });
  // Complaints get handlers that only refuse, and the other two kinds share the real ones. The
  // refusal still identifies the user first, so a bad login is not answered with READ_ONLY.
  for (const auto& lp : bl_list_paths) {
    if (std::string(lp.kind) == "complaint") {
      auto refuse = [&svc](const httplib::Request& req, httplib::Response& res) {
        if (!api_user(svc, req, res)) return;
        send_json(res, 403, {{"Reason", "READ_ONLY"}, {"Message", "Les plaintes ne sont modifiables que par le support."}});
      };
      http.Post(lp.path, refuse);
      http.Delete(lp.path, refuse);
      continue;
    }
    // An own copy for the handlers, which run long after this loop has ended.
    const std::string kind = lp.kind;
    http.Post(lp.path, [&svc, kind](const httplib::Request& req, httplib::Response& res) {
      auto u = api_user(svc, req, res);
      if (!u) return;
      // Done before the lock, as it needs only the user already loaded and may answer the request
      // itself.
      auto tracking = bl_tracking_of(*u, kind, req.get_param_value("trackingaccountid"), res);
      if (!tracking) return;
      json emails = json::array();
      std::string line;
      for (char ch : req.get_param_value("emails") + ";") {
        if (ch == ';') emails.push_back(line), line.clear();
        else line += ch;
      }
      std::lock_guard lock(svc.store.mutex);
      send_json(res, 200, {{"Added", bl_insert_entries(svc.store, u->email, kind, *tracking, emails, "manual")}});
    });
    http.Delete(lp.path, [&svc, kind](const httplib::Request& req, httplib::Response& res) {
      auto u = api_user(svc, req, res);
      if (!u) return;
      json body = json::parse(req.body, nullptr, false);
      // Checked before the tracking account and the lock, so a malformed body changes nothing.
      if (!body.is_object() || !body.contains("Emails") || !body["Emails"].is_array())
        return send_json(res, 400, {{"Reason", "INVALID_PARAMETERS"}, {"Message", "Liste d'adresses attendue."}});
      auto tracking = bl_tracking_of(*u, kind, req.get_param_value("trackingaccountid"), res);
      if (!tracking) return;
      std::lock_guard lock(svc.store.mutex);
      std::int64_t removed = 0;
      for (const auto& e : body["Emails"]) {
        if (!e.is_string()) continue;
        if (svc.store.conn.run("DELETE FROM block_entries WHERE owner = ?1 AND kind = ?2 AND tracking = ?3 AND email = ?4",
                               u->email, kind, *tracking, bl_lower(bl_trimmed(e.get<std::string>()))))
          removed += svc.store.conn.changes();
      }
      // One step per request, however many addresses went: generation 3 becomes 4 after one
      // removal or fifty. When nothing was removed the stamp stays, which spares clients a
      // needless reload.
      if (removed)
        written(svc.store.conn.run("INSERT INTO block_stamps (owner, kind, tracking, generation) VALUES (?1, ?2, ?3, 1) ON "
                                 "CONFLICT (owner, kind, tracking) DO UPDATE SET generation = generation + 1",
                                 u->email, kind, *tracking));
      send_json(res, 200, {{"Removed", removed}});
    });
  }

  http.Post("/api/redlists/check", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("Emails") || !body["Emails"].is_array())
      return send_json(res, 400, {{"Reason", "INVALID_PARAMETERS"}, {"Message", "Liste d'adresses attendue."}});
    const auto& emails = body["Emails"];
    // Limits a single request, before the daily count is looked at, so an oversized request uses
    // up none of the allowance.
    if (emails.size() > bl_check_request_limit)
      return send_json(res, 413, {{"Reason", "TOO_MANY_ADDRESSES"}, {"Message", "5 000 adresses au plus par demande."}});
    std::lock_guard lock(svc.store.mutex);
    auto& conn = svc.store.conn;
    std::int64_t quota = bl_default_check_quota, used = 0;
    // Without a row the defaults stand. A count from another day is ignored, so the allowance
    // renews by comparing dates and needs no scheduled reset.
    if (auto st = conn.prepare("SELECT quota, day, used FROM redlist_quota WHERE owner = ?1")) {
      st->bind(1, u->email);
      if (auto row = st->step(); row && *row) {
        quota = st->int64(0);
        if (st->text(1) == bl_today()) used = st->int64(2);
      }
    }
    // The real service answers 429 without a Reason once the day's allowance is spent.
    if (used + std::int64_t(emails.size()) > quota) return send_json(res, 429, {{"Message", "Quota atteint."}});
    // Reached only when the whole request fits: with a quota of 100000 and 99000 used, 1000 more
    // pass and 1001 are refused entirely. Each array element counts, duplicates and values that
    // are not strings included. The conflict branch leaves the quota alone, so a figure set by the
    // test control survives.
    written(conn.run("INSERT INTO redlist_quota (owner, quota, day, used) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (owner) DO "
                   "UPDATE SET day = excluded.day, used = excluded.used",
                   u->email, quota, bl_today(), used + std::int64_t(emails.size())));
    json filtered = json::array();
    for (const auto& e : emails) {
      if (!e.is_string()) continue;
      auto st = conn.prepare("SELECT critic FROM redlist WHERE owner = ?1 AND email = ?2");
      if (!st) continue;
      // Only the lookup uses the normalised form; the answer repeats the address as it was sent,
      // so the client can find it in its own list.
      st->bind(1, u->email).bind(2, bl_lower(bl_trimmed(e.get<std::string>())));
      if (auto row = st->step(); row && *row)
        filtered.push_back({{"Email", e}, {"Reason", "Unroutable"}, {"Critic", st->int64(0) != 0}});
    }
    send_json(res, 200, {{"Filtered", filtered}});
  });

  // Test control: {owner, kind, tracking, entries: [address | {email, origin, reason, details, addedAt}]}.
  http.Post("/sandbox/blocklists", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("owner") || !j["owner"].is_string() || !j.contains("kind") ||
        !j["kind"].is_string() || !j.contains("entries") || !j["entries"].is_array())
      return send_json(res, 400, {{"error", "expected {owner, kind, tracking, entries}"}});
    const std::string owner = j["owner"], kind = j["kind"];
    std::string tracking = j.value("tracking", std::string());
    std::lock_guard lock(svc.store.mutex);
    // Entries seeded without a tracking id go to the account's own, where the page route looks for
    // them. An unknown owner leaves it empty.
    if (kind == "unsub" && tracking.empty())
      if (auto u = find_user(svc.store, owner)) tracking = u->technical_id.value_or("");
    // The bounce and complaint routes read and write with an empty tracking value, so one given
    // here would hide the entries from them.
    if (kind != "unsub") tracking.clear();
    send_json(res, 200, {{"count", bl_insert_entries(svc.store, owner, kind, tracking, j["entries"], "test")}});
  });
  // Test control: the addresses of one list, {owner, kind} in the query.
  http.Get("/sandbox/blocklists", [&svc](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    // There is no tracking condition, so the entries of each tracking value of that kind come back
    // together, oldest id first.
    if (auto st = svc.store.conn.prepare("SELECT email FROM block_entries WHERE owner = ?1 AND kind = ?2 ORDER BY id")) {
      st->bind(1, req.get_param_value("owner")).bind(2, req.get_param_value("kind"));
      for (auto row = st->step(); row && *row; row = st->step()) out.push_back(st->text(0));
    }
    send_json(res, 200, out);
  });
  // Test control: {owner, emails, critic}: the check finds these addresses unroutable.
  http.Post("/sandbox/redlist", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("owner") || !j["owner"].is_string() || !j.contains("emails") ||
        !j["emails"].is_array())
      return send_json(res, 400, {{"error", "expected {owner, emails, critic}"}});
    std::lock_guard lock(svc.store.mutex);
    // The primary key is owner and address, so posting an address again replaces its critic flag
    // instead of adding a second row.
    for (const auto& e : j["emails"])
      if (e.is_string())
        written(svc.store.conn.run("INSERT OR REPLACE INTO redlist (owner, email, critic) VALUES (?1, ?2, ?3)",
                                 j["owner"].get<std::string>(), bl_lower(e.get<std::string>()),
                                 std::int64_t(j.value("critic", false) ? 1 : 0)));
    res.status = 204;
  });
  // Test control: {owner, list, on}: the account's list of lists reports the unsubscribe list as
  // unavailable (its tracking server does not answer).
  http.Post("/sandbox/blocklist-faults", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("owner") || !j["owner"].is_string() || !j.contains("list") || !j["list"].is_string())
      return send_json(res, 400, {{"error", "expected {owner, list, on}"}});
    std::lock_guard lock(svc.store.mutex);
    // Without "on" the fault is switched on. Repeating either state changes nothing: the insert
    // ignores an existing row and the delete may match none.
    if (j.value("on", true))
      written(svc.store.conn.run("INSERT OR IGNORE INTO block_faults (owner, what) VALUES (?1, ?2)", j["owner"].get<std::string>(),
                               j["list"].get<std::string>()));
    else
      written(svc.store.conn.run("DELETE FROM block_faults WHERE owner = ?1 AND what = ?2", j["owner"].get<std::string>(),
                               j["list"].get<std::string>()));
    res.status = 204;
  });
  // Test control: {owner, quota}: the addresses the account may check per day.
  http.Post("/sandbox/redlist-quota", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("owner") || !j["owner"].is_string() || !j.contains("quota") ||
        !j["quota"].is_number_integer())
      return send_json(res, 400, {{"error", "expected {owner, quota}"}});
    std::lock_guard lock(svc.store.mutex);
    // Only the quota changes on an existing row, so what was used today still counts: after 8
    // checks, a new quota of 10 leaves 2. A new row starts with an empty day, which equals no
    // date, and so with nothing used.
    written(svc.store.conn.run("INSERT INTO redlist_quota (owner, quota) VALUES (?1, ?2) ON CONFLICT (owner) DO UPDATE SET "
                             "quota = excluded.quota",
                             j["owner"].get<std::string>(), j["quota"].get<std::int64_t>()));
    res.status = 204;
  });
}

const RouteFamily blocklist_routes{"blocklists", add_blocklist_routes};

}  // namespace
}  // namespace sandbox
