// The account's sender addresses: GET, POST and DELETE /api/senders as the documented API answers
// them. An added address stays pending until the link of its validation e-mail is clicked, which
// tests do through POST /sandbox/senders/confirm (or add a validated one with POST /sandbox/senders).
#include <algorithm>
#include <cctype>

#include "service.hpp"

namespace sandbox {
namespace {

constexpr const char* senders_schema = R"sql(
CREATE TABLE IF NOT EXISTS senders (
  owner TEXT NOT NULL, email TEXT NOT NULL, confirmed INTEGER NOT NULL DEFAULT 0, added_at INTEGER NOT NULL,
  PRIMARY KEY (owner, email));  -- compared without letter case, kept as typed
)sql";

// The API's refusals, in the language the request asked for.
void refuse_sender(httplib::Response& res, const httplib::Request& req, int status, const char* reason, const char* fr,
            const char* en) {
  send_json(res, status, {{"Reason", reason}, {"Message", req.get_param_value("lng") == "en" ? en : fr}});
}

// The API's own check: one "@" between a local part and a dotted domain, no blanks.
bool plausible_sender(const std::string& e) {
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  auto dot = e.find('.', at);
  return dot != std::string::npos && dot > at + 1 && dot + 1 < e.size() &&
         std::none_of(e.begin(), e.end(), [](unsigned char c) { return std::isspace(c); });
}

void add_sender_routes(httplib::Server& http, Service& svc) {
  add_tables(svc.store, senders_schema);
  http.Get("/api/senders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    json ok = json::array(), pending = json::array();
    std::lock_guard lock(svc.store.mutex);
    if (auto st = svc.store.conn.prepare("SELECT email, confirmed FROM senders WHERE owner = ?1 ORDER BY added_at, email")) {
      st->bind(1, u->email);
      for (auto row = st->step(); row && *row; row = st->step()) (st->int64(1) ? ok : pending).push_back(st->text(0));
    }
    send_json(res, 200, {{"OK", ok}, {"PENDING", pending}});
  });
  http.Post("/api/senders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    const std::string email = req.get_param_value("email");
    if (!plausible_sender(email))
      return refuse_sender(res, req, 400, "INVALID_EMAIL", "Adresse e-mail invalide.", "Invalid e-mail address.");
    std::lock_guard lock(svc.store.mutex);
    auto known = svc.store.conn.query_int64("SELECT COUNT(*) FROM senders WHERE owner = ?1 AND lower(email) = lower(?2)", u->email, email);
    if (known && *known && **known > 0)
      return refuse_sender(res, req, 409, "SENDER_EXISTS", "Cet expéditeur est déjà sur votre compte.",
                    "This sender is already on your account.");
    if (!svc.store.conn.run("INSERT INTO senders (owner, email, confirmed, added_at) VALUES (?1, ?2, 0, ?3)", u->email,
                            email, std::int64_t(now_s())))
      return send_json(res, 500, {{"Message", "insert"}});
    send_json(res, 200, {{"Email", email}, {"Status", "PENDING"}});
  });
  http.Delete("/api/senders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    const std::string email = req.get_param_value("email");
    std::lock_guard lock(svc.store.mutex);
    auto known = svc.store.conn.query_int64("SELECT COUNT(*) FROM senders WHERE owner = ?1 AND lower(email) = lower(?2)", u->email, email);
    if (!known || !*known || **known == 0)
      return refuse_sender(res, req, 404, "SENDER_NOT_FOUND", "Expéditeur inconnu sur ce compte.",
                    "Unknown sender on this account.");
    written(svc.store.conn.run("DELETE FROM senders WHERE owner = ?1 AND lower(email) = lower(?2)", u->email, email));
    res.status = 204;
  });
  // Test control: {owner, email} becomes a validated sender of the account at once, as if it had
  // been added and its link clicked.
  http.Post("/sandbox/senders", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("email") || !j["email"].is_string() || !j.contains("owner") || !j["owner"].is_string())
      return send_json(res, 400, {{"error", "expected {owner, email}"}});
    std::lock_guard lock(svc.store.mutex);
    written(svc.store.conn.run("INSERT INTO senders (owner, email, confirmed, added_at) VALUES (?1, ?2, 1, ?3) "
                             "ON CONFLICT (owner, email) DO UPDATE SET confirmed = 1",
                             j["owner"].template get<std::string>(), j["email"].template get<std::string>(),
                             std::int64_t(now_s())));
    res.status = 204;
  });
  // Test control: the link of the validation e-mail of {email} (of every account holding it) is clicked.
  http.Post("/sandbox/senders/confirm", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("email") || !j["email"].is_string())
      return send_json(res, 400, {{"error", "expected {email}"}});
    std::lock_guard lock(svc.store.mutex);
    written(svc.store.conn.run("UPDATE senders SET confirmed = 1 WHERE lower(email) = lower(?1)",
                             j["email"].template get<std::string>()));
    send_json(res, 200, {{"confirmed", sqlite3_changes(svc.store.conn.handle())}});
  });
}

const RouteFamily sender_routes{"senders", add_sender_routes};

}  // namespace
}  // namespace sandbox
