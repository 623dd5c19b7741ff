// The sending API: POST /api/send/check (credit, daily limit and date rules), POST /api/send (at
// most 2,000 recipients a request, from a validated sender only; each request is recorded whole;
// nothing is ever mailed),
// GET and DELETE /api/scheduled, and the credit counters that GET /api/user shows.
//
// Test controls: POST /sandbox/send-faults queues faults for the next requests to /api/send
// ({"kind": "delay" | "timeout" | "break" | "shape" | "hold", "ms": n, "count": n}, or {"kind": "clear"}); POST
// /sandbox/send-release lets the held answers go; POST /sandbox/credits sets the
// counters ({"credits": n, "dailyLimit": n}); GET /sandbox/send-requests lists what was received,
// GET /sandbox/send-count counts it and GET /sandbox/send-received?after=n lists its recipients.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <ctime>
#include <thread>

#include "credits.hpp"
#include "service.hpp"

namespace sandbox {
namespace {

constexpr std::size_t max_send_recipients = 2000;
constexpr std::int64_t max_send_schedule_days = 90;

constexpr const char* send_schema = R"sql(
CREATE TABLE IF NOT EXISTS send_accounts (
  email TEXT PRIMARY KEY, credits INTEGER NOT NULL, daily_limit INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS send_sendings (
  id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL, campaign TEXT NOT NULL, subject TEXT NOT NULL,
  sender TEXT NOT NULL, scheduled_for TEXT, scheduled_epoch INTEGER, cancelled INTEGER NOT NULL DEFAULT 0,
  nb_mails INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS send_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL, sending_id INTEGER NOT NULL, accepted INTEGER NOT NULL,
  at INTEGER NOT NULL, body TEXT NOT NULL, tracked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS send_requests_day ON send_requests(owner, at, accepted);
CREATE TABLE IF NOT EXISTS send_faults (
  id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, ms INTEGER NOT NULL, remaining INTEGER NOT NULL);
)sql";

// A new account's counters, as its /user record starts them.
constexpr std::int64_t default_send_credits = 12'500;
constexpr std::int64_t default_send_daily_limit = 50'000;

struct SendCounters {
  std::int64_t credits = default_send_credits;  // what remains
  std::int64_t daily_limit = default_send_daily_limit;
  std::int64_t used_today = 0;
};

std::int64_t send_day_start(std::int64_t now) { return now - now % 86'400; }

// Under the store's lock.
SendCounters send_counters(Store& s, const std::string& email) {
  SendCounters c;
  if (auto st = s.conn.prepare("SELECT credits, daily_limit FROM send_accounts WHERE email = ?1")) {
    st->bind(1, email);
    if (auto row = st->step(); row && *row) {
      c.credits = st->int64(0);
      c.daily_limit = st->int64(1);
    }
  }
  auto used = s.conn.query_int64("SELECT COALESCE(SUM(accepted), 0) FROM send_requests WHERE owner = ?1 AND at >= ?2",
                                 email, send_day_start(std::int64_t(now_s())));
  if (used && *used) c.used_today = **used;
  return c;
}

void spend_credit(Store& s, const std::string& email, std::int64_t n) {
  SendCounters c = send_counters(s, email);
  written(s.conn.run("INSERT OR REPLACE INTO send_accounts (email, credits, daily_limit) VALUES (?1, ?2, ?3)", email,
                   c.credits - n, c.daily_limit));
}

bool sendable_address(const std::string& e) {
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  auto dot = e.find('.', at);
  return dot != std::string::npos && dot > at + 1 && dot + 1 < e.size() && e.find(' ') == std::string::npos;
}

// The API filters addresses of this domain, as it would a known bouncer.
bool api_filtered_address(const std::string& e) { return e.ends_with("@filtre.example"); }

// A date of the request: RFC 3339 with an offset; the epoch second, or none.
std::optional<std::int64_t> send_epoch_of(const std::string& t) {
  std::tm tm{};
  int oh = 0, om = 0;
  char sign = 'Z';
  if (t.size() < 20 || std::sscanf(t.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                   &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  std::size_t z = t.find_first_of("Zz+-", 19);
  if (z == std::string::npos) return std::nullopt;
  sign = t[z];
  if (sign == '+' || sign == '-')
    if (std::sscanf(t.c_str() + z + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  std::int64_t e = std::int64_t(timegm(&tm));
  std::int64_t off = (oh * 60 + om) * 60;
  return sign == '-' ? e + off : sign == '+' ? e - off : e;
}

struct SendFault {
  std::string kind;
  std::int64_t ms = 0;
};

std::optional<SendFault> take_send_fault(Store& s) {
  auto st = s.conn.prepare("SELECT id, kind, ms FROM send_faults WHERE remaining > 0 ORDER BY id LIMIT 1");
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  written(s.conn.run("UPDATE send_faults SET remaining = remaining - 1 WHERE id = ?1", st->int64(0)));
  return SendFault{st->text(1), st->int64(2)};
}

void send_sleep_ms(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A "hold" fault keeps its answer until POST /sandbox/send-release (or `ms`, at most): a test then
// acts while the request is recorded and the client still waits, whatever the machine's pace.
std::mutex g_hold_mutex;
std::condition_variable g_hold_released;
std::int64_t g_hold_releases = 0;

std::int64_t hold_releases_so_far() {
  std::lock_guard lock(g_hold_mutex);
  return g_hold_releases;
}

// `seen` is the count of releases when the request was taken, before it was recorded: a release
// a test sends once it sees the request recorded lets it go, however late the answer gets here.
void hold_until_released(std::int64_t ms, std::int64_t seen) {
  std::unique_lock lock(g_hold_mutex);
  g_hold_released.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 120'000),
                           [&] { return g_hold_releases != seen; });
}

// The service sends only from an address the account has validated (or from any address of a
// validated "*@domain" entry). Under the store's lock.
bool confirmed_sender(Store& s, const std::string& owner, const std::string& from) {
  auto at = from.rfind('@');
  const std::string domain_entry = at == std::string::npos ? std::string() : "*" + from.substr(at);
  auto n = s.conn.query_int64(
      "SELECT COUNT(*) FROM senders WHERE owner = ?1 AND confirmed = 1 AND (lower(email) = lower(?2) OR "
      "lower(email) = lower(?3))",
      owner, from, domain_entry);
  return n && *n && **n > 0;
}

std::atomic<std::int64_t> sends_running{0};

// A state file written before the requests kept whether they track opens learns it once from their
// bodies; then each sending's counts are read from the index, never from the bodies again.
void count_by_sending(Store& s) {
  std::lock_guard lock(s.mutex);
  auto has = s.conn.query_int64("SELECT COUNT(*) FROM pragma_table_info('send_requests') WHERE name = 'tracked'");
  if (!has || !*has || **has == 0) {
    written(s.conn.exec("ALTER TABLE send_requests ADD COLUMN tracked INTEGER NOT NULL DEFAULT 0"));
    written(s.conn.exec(
        "UPDATE send_requests SET tracked = CASE WHEN json_valid(body) THEN COALESCE(json_type(body, "
        "'$.Options.TrackEmails') = 'true', 0) ELSE 0 END"));
  }
  written(s.conn.exec("CREATE INDEX IF NOT EXISTS send_requests_sending ON send_requests(sending_id, accepted, tracked)"));
}

bool tracks_opens(const json& options) { return options.contains("TrackEmails") && options["TrackEmails"] == true; }

json send_recipient_answer(const json& r) { return {{"Token", r.value("Token", "")}, {"Email", r.value("Email", "")}}; }

void add_send_routes(httplib::Server& http, Service& svc) {
  add_tables(svc.store, send_schema);
  count_by_sending(svc.store);

  http.Post("/api/send/check", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto body = json::parse(req.body, nullptr, false);
    json items = body.is_array() ? body : json::array({body});
    std::lock_guard lock(svc.store.mutex);
    SendCounters c = send_counters(svc.store, u->email);
    const std::int64_t now = std::int64_t(now_s());
    std::int64_t credits = c.credits, daily = c.daily_limit - c.used_today;
    json details = json::array();
    json answer = {{"CanSend", true}, {"Reason", ""}};
    for (std::size_t i = 0; i < items.size(); ++i) {
      const json& item = items[i];
      std::int64_t n = item.is_object() && item.contains("NbMails") && item["NbMails"].is_number_integer()
                           ? item["NbMails"].get<std::int64_t>()
                           : 0;
      details.push_back({{"NbMails", n}, {"Available", credits}, {"DailyRemaining", daily}, {"Unlimited", false}});
      std::string reason;
      std::optional<std::int64_t> at;
      if (item.is_object() && item.contains("ScheduledDateTime") && item["ScheduledDateTime"].is_string()) {
        at = send_epoch_of(item["ScheduledDateTime"].get<std::string>());
        if (!at) reason = "INVALID_DATE";
        else if (*at > now + max_send_schedule_days * 86'400) reason = "TOO_FAR_IN_FUTURE";
      }
      const bool today = !at || send_day_start(*at) == send_day_start(now);
      if (reason.empty() && n > credits) reason = "NOT_ENOUGH_CREDIT";
      if (reason.empty() && today && n > daily) reason = "NOT_ENOUGH_CREDIT_DAY";
      if (!reason.empty() && answer["CanSend"] == true) {
        answer = {{"CanSend", false}, {"Reason", reason}, {"FailedIndex", i}};
      }
      credits -= n;
      if (today) daily -= n;
    }
    answer["Details"] = std::move(details);
    send_json(res, 200, answer);
  });

  http.Post("/api/send", [&svc](const httplib::Request& req, httplib::Response& res) {
    // Counted while it runs: a test that killed its client waits until the request in flight is
    // recorded or dropped before it reads what the API received.
    struct Running {
      Running() { ++sends_running; }
      ~Running() { --sends_running; }
    } running;
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("Recipients") || !body["Recipients"].is_array() ||
        !body.contains("Message") || !body["Message"].is_object() || !body.contains("Options") ||
        !body["Options"].is_object())
      return send_json(res, 400, {{"Reason", "BAD_REQUEST"}, {"Message", "Requête d'envoi mal formée."}});
    const json& recipients = body["Recipients"];
    const json& options = body["Options"];
    const json& message = body["Message"];
    if (recipients.size() > max_send_recipients)
      return send_json(res, 400, {{"Reason", "TOO_MANY_RECIPIENTS"}, {"Message", "Au plus 2000 destinataires par requête."}});
    std::optional<SendFault> fault;
    std::int64_t releases_seen = 0;
    json answer;
    {
      std::lock_guard lock(svc.store.mutex);
      const json& from = message.contains("From") ? message["From"] : json();
      if (!from.is_string() || !confirmed_sender(svc.store, u->email, from.get<std::string>()))
        return send_json(res, 403, {{"Reason", "INVALID_SENDER"},
                                    {"Message", "Sender address not validated on this account."}});
      // One transaction for the request's writes: the state file is synced once.
      auto tx = sqlite::Transaction::begin(svc.store.conn);
      fault = take_send_fault(svc.store);
      releases_seen = hold_releases_so_far();
      json ok = json::array(), invalid = json::array(), filtered = json::array();
      for (const auto& r : recipients) {
        std::string email = r.is_object() ? r.value("Email", "") : "";
        (sendable_address(email) ? (api_filtered_address(email) ? filtered : ok) : invalid).push_back(send_recipient_answer(r));
      }
      SendCounters c = send_counters(svc.store, u->email);
      if (std::int64_t(ok.size()) > c.credits)
        return send_json(res, 403, {{"Reason", "NOT_ENOUGH_CREDIT"}, {"Message", "Crédit insuffisant."}});
      std::optional<std::string> when;
      std::optional<std::int64_t> epoch;
      if (options.contains("ScheduledDateTime") && options["ScheduledDateTime"].is_string()) {
        when = options["ScheduledDateTime"].get<std::string>();
        epoch = send_epoch_of(*when);
        if (!epoch) return send_json(res, 400, {{"Reason", "INVALID_DATE"}, {"Message", "Date d'envoi illisible."}});
      }
      const std::int64_t now = std::int64_t(now_s());
      std::optional<std::int64_t> sending;
      if (options.value("NewSending", true) != true) {
        auto last = svc.store.conn.query_int64("SELECT MAX(id) FROM send_sendings WHERE owner = ?1", u->email);
        if (last && *last) sending = **last;
      }
      if (!sending) {
        written(svc.store.conn.run(
            "INSERT INTO send_sendings (owner, campaign, subject, sender, scheduled_for, scheduled_epoch, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            u->email, options.value("CampaignName", ""), message.value("Subject", ""), message.value("From", ""), when,
            epoch, now));
        sending = svc.store.conn.last_insert_rowid();
      }
      written(svc.store.conn.run("UPDATE send_sendings SET nb_mails = nb_mails + ?2 WHERE id = ?1", *sending,
                               std::int64_t(ok.size())));
      written(svc.store.conn.run(
          "INSERT INTO send_requests (owner, sending_id, body, accepted, at, tracked) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          u->email, *sending, req.body, std::int64_t(ok.size()), now, std::int64_t(tracks_opens(options))));
      spend_credit(svc.store, u->email, std::int64_t(ok.size()));
      if (tx) written(tx->commit());
      answer = {{"SendingId", *sending}, {"OK", std::move(ok)},
                {"Blocked", {{"invalid", std::move(invalid)}, {"filtered", std::move(filtered)}}}};
    }
    // A 200 whose JSON is not the answer of an accepted request, once the request is recorded:
    // "ms" 0 gives {}, 1 an array, 2 an object with the sending's id but no lists.
    if (fault && fault->kind == "shape")
      return send_json(res, 200, fault->ms == 1 ? json::array({answer})
                                 : fault->ms == 2 ? json{{"SendingId", answer["SendingId"]}}
                                                  : json::object());
    if (fault && fault->kind == "delay") send_sleep_ms(fault->ms);
    if (fault && fault->kind == "hold") hold_until_released(fault->ms, releases_seen);
    if (fault && fault->kind == "timeout") send_sleep_ms(fault->ms);  // past the client's time-out: no answer
    if (fault && fault->kind == "break") {
      // The head and a part of the body, then the connection drops.
      auto text = std::make_shared<std::string>(answer.dump());
      res.status = 200;
      res.set_content_provider(text->size() + 100, "application/json",
                               [text](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(text->data(), text->size() / 2);
                                 return true;
                               });
      return;
    }
    send_json_compressed(req, res, 200, answer);
  });

  http.Get("/api/scheduled", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    auto st = svc.store.conn.prepare(
        "SELECT id, scheduled_for, campaign, subject, sender, nb_mails FROM send_sendings WHERE owner = ?1 AND "
        "cancelled = 0 AND scheduled_epoch > ?2 ORDER BY scheduled_epoch, id");
    if (st) {
      st->bind(1, u->email).bind(2, std::int64_t(now_s()));
      while (auto row = st->step()) {
        if (!*row) break;
        out.push_back({{"SendingId", st->int64(0)}, {"ScheduledDateTime", st->text(1)}, {"Campaign", st->text(2)},
                       {"Subject", st->text(3)}, {"From", st->text(4)}, {"NbMails", st->int64(5)}});
      }
    }
    send_json(res, 200, out);
  });

  http.Delete("/api/scheduled", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    const std::string id = req.get_param_value("sendingid");
    char* end = nullptr;
    long long n = std::strtoll(id.c_str(), &end, 10);
    std::lock_guard lock(svc.store.mutex);
    auto found = svc.store.conn.query_int64(
        "SELECT nb_mails FROM send_sendings WHERE id = ?1 AND owner = ?2 AND cancelled = 0 AND scheduled_epoch > ?3",
        std::int64_t(n), u->email, std::int64_t(now_s()));
    if (id.empty() || *end != '\0' || !found || !*found)
      return send_json(res, 404, {{"Reason", "SENDING_NOT_FOUND"}, {"Message", "Envoi déjà parti ou déjà annulé."}});
    written(svc.store.conn.run("UPDATE send_sendings SET cancelled = 1 WHERE id = ?1", std::int64_t(n)));
    // A cancelled sending gives its credit back.
    spend_credit(svc.store, u->email, -**found);
    send_json(res, 200, json::object());
  });

  http.Post("/sandbox/send-faults", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string())
      return send_json(res, 400, {{"error", "expected {kind, ms, count}"}});
    std::lock_guard lock(svc.store.mutex);
    res.status = 204;
    if (j["kind"] == "clear") {
      written(svc.store.conn.exec("DELETE FROM send_faults"));
      return;
    }
    written(svc.store.conn.run("INSERT INTO send_faults (kind, ms, remaining) VALUES (?1, ?2, ?3)",
                             j["kind"].get<std::string>(), j.value("ms", std::int64_t(0)), j.value("count", std::int64_t(1))));
  });

  http.Post("/sandbox/send-release", [](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(g_hold_mutex);
      ++g_hold_releases;
    }
    g_hold_released.notify_all();
    res.status = 204;
  });

  http.Post("/sandbox/credits", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("email")) return send_json(res, 400, {{"error", "expected {email, credits, dailyLimit}"}});
    std::lock_guard lock(svc.store.mutex);
    written(svc.store.conn.run("INSERT OR REPLACE INTO send_accounts (email, credits, daily_limit) VALUES (?1, ?2, ?3)",
                             j["email"].get<std::string>(), j.value("credits", default_send_credits),
                             j.value("dailyLimit", default_send_daily_limit)));
    res.status = 204;
  });

  // How much the API has recorded: requests, recipients accepted, the number of the last request
  // (send-received takes it to list only what came after it), and the requests still running.
  http.Get("/sandbox/send-count", [&svc](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(svc.store.mutex);
    json out = {{"requests", 0}, {"accepted", 0}, {"last", 0}};
    if (auto st = svc.store.conn.prepare("SELECT COUNT(*), COALESCE(SUM(accepted), 0), COALESCE(MAX(id), 0) FROM send_requests")) {
      if (auto row = st->step(); row && *row)
        out = {{"requests", st->int64(0)}, {"accepted", st->int64(1)}, {"last", st->int64(2)}};
    }
    out["running"] = sends_running.load();
    send_json(res, 200, out);
  });

  // The recipients of the requests after number `after` (0: all), without the message:
  // [{sendingId, email, token, scheduled}] in the order received.
  http.Get("/sandbox/send-received", [&svc](const httplib::Request& req, httplib::Response& res) {
    const std::int64_t after = std::atoll(req.get_param_value("after").c_str());
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    if (auto st = svc.store.conn.prepare("SELECT sending_id, body FROM send_requests WHERE id > ?1 ORDER BY id")) {
      st->bind(1, after);
      while (auto row = st->step()) {
        if (!*row) break;
        auto body = json::parse(st->text(1), nullptr, false);
        if (!body.is_object() || !body.contains("Recipients") || !body["Recipients"].is_array()) continue;
        const bool scheduled = body.contains("Options") && body["Options"].is_object() &&
                               body["Options"].contains("ScheduledDateTime");
        for (const auto& r : body["Recipients"])
          if (r.is_object())
            out.push_back({{"sendingId", st->int64(0)}, {"email", r.value("Email", "")}, {"token", r.value("Token", "")},
                           {"scheduled", scheduled}});
      }
    }
    send_json(res, 200, out);
  });

  // What the API received, oldest first: one entry per request, its body as sent.
  http.Get("/sandbox/send-requests", [&svc](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(svc.store.mutex);
    json out = json::array();
    if (auto st = svc.store.conn.prepare("SELECT sending_id, body FROM send_requests ORDER BY id")) {
      while (auto row = st->step()) {
        if (!*row) break;
        out.push_back({{"sendingId", st->int64(0)}, {"body", json::parse(st->text(1), nullptr, false)}});
      }
    }
    send_json(res, 200, out);
  });
}

const RouteFamily send_routes{"send", add_send_routes};

}  // namespace

void add_credit_counters(Service& svc, const std::string& email, json& record) {
  std::lock_guard lock(svc.store.mutex);
  SendCounters c = send_counters(svc.store, email);
  record["Credits"] = c.credits;
  record["DailyLimit"] = c.daily_limit;
  record["DailyUsed"] = c.used_today;
}

bool accepted_by_send(const std::string& email) { return sendable_address(email) && !api_filtered_address(email); }

}  // namespace sandbox
