#include <httplib.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <cctype>
#include <cstring>

#include <chrono>
#include <cstdio>

#include "account/crypto.hpp"
#include "account/tokens.hpp"
#include "sandbox.hpp"

namespace sandbox {
namespace {

using json = nlohmann::json;
namespace acc = ruvarivedo::account;

std::uint64_t now_s() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Codes and refresh tokens are kept only as digests: the state file never holds a usable token.
std::string digest(const std::string& secret) { return acc::base64url_encode(acc::sha256(secret)); }

constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  email TEXT PRIMARY KEY, user_uuid TEXT NOT NULL, technical_id TEXT, account_name TEXT,
  on_behalf_of TEXT, is_admin INTEGER NOT NULL DEFAULT 0, zoneinfo TEXT, locale TEXT);
CREATE TABLE IF NOT EXISTS codes (
  code_hash TEXT PRIMARY KEY, client_id TEXT NOT NULL, redirect_uri TEXT NOT NULL, challenge TEXT NOT NULL,
  email TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, client_id TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS refusals (
  id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, status INTEGER NOT NULL, body TEXT NOT NULL);
)sql";

// A prepared statement with bound texts and integers; finalised on destruction.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  int next = 1;
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
  ~Stmt() { sqlite3_finalize(st); }
  Stmt& text(const std::string& v) {
    sqlite3_bind_text(st, next++, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& opt(const std::optional<std::string>& v) {
    if (v) return text(*v);
    sqlite3_bind_null(st, next++);
    return *this;
  }
  Stmt& num(std::int64_t v) {
    sqlite3_bind_int64(st, next++, v);
    return *this;
  }
  bool row() { return sqlite3_step(st) == SQLITE_ROW; }
  bool done() { return sqlite3_step(st) == SQLITE_DONE; }
  std::optional<std::string> col(int i) {
    if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
  }
  std::int64_t int_col(int i) { return sqlite3_column_int64(st, i); }
};

struct User {
  std::string email, user_uuid;
  std::optional<std::string> technical_id, account_name, on_behalf_of, zoneinfo, locale;
  bool is_admin = false;
};

std::optional<User> find_user(Store& s, const std::string& email) {
  Stmt q(s.db,
         "SELECT email, user_uuid, technical_id, account_name, on_behalf_of, is_admin, zoneinfo, locale "
         "FROM users WHERE email = ?1");
  q.text(email);
  if (!q.row()) return std::nullopt;
  return User{*q.col(0), *q.col(1), q.col(2), q.col(3), q.col(4), q.col(6), q.col(7), q.int_col(5) != 0};
}

// The demo accounts: one with a Ruvarivedo account, one whose login has none.
void seed_users(Store& s) {
  auto add = [&](const char* email, std::optional<std::string> tech, const char* name, bool admin) {
    Stmt q(s.db,
           "INSERT OR IGNORE INTO users (email, user_uuid, technical_id, account_name, is_admin, zoneinfo, locale) "
           "VALUES (?1, ?2, ?3, ?4, ?5, 'Europe/Paris', 'fr')");
    q.text(email).text(acc::random_urlsafe(16)).opt(tech).text(name).num(admin ? 1 : 0);
    q.done();
  };
  add("demo@rovure.example", "TECH-DEMO", "Compte démo", true);
  add("sans-compte@rovure.example", std::nullopt, "Sans compte", false);
}

std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the loopback callback of a desktop client is an acceptable redirect.
bool loopback_redirect(const std::string& uri) {
  for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    std::string_view u = uri;
    if (!u.starts_with(prefix)) continue;
    u.remove_prefix(std::strlen(prefix));
    std::size_t digits = 0;
    while (digits < u.size() && std::isdigit(static_cast<unsigned char>(u[digits]))) ++digits;
    if (digits == 0 || digits > 5) return false;
    return u.substr(digits) == "/callback";
  }
  return false;
}

std::string with_params(const std::string& uri, const acc::FormPairs& pairs) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + acc::form_body(pairs);
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

struct Service {
  Settings settings;
  Store store;
  SigningKey key;

  json id_claims(const User& u) {
    auto now = now_s();
    json c = {{"iss", settings.issuer}, {"aud", settings.client_id}, {"sub", u.user_uuid}, {"iat", now},
              {"exp", now + 600},       {"user_uuid", u.user_uuid},  {"email", u.email},   {"is_admin", u.is_admin}};
    if (u.technical_id) c["technical_id"] = *u.technical_id;
    if (u.account_name) c["account_name"] = *u.account_name;
    if (u.on_behalf_of) c["on_behalf_of"] = {{"name", *u.on_behalf_of}};
    if (u.zoneinfo) c["zoneinfo"] = *u.zoneinfo;
    if (u.locale) c["locale"] = *u.locale;
    return c;
  }

  // Access token, rotated refresh token and identity token of one user.
  json issue_tokens(const User& u) {
    auto now = now_s();
    json access = {{"iss", settings.issuer}, {"aud", "ruvarivedo.api"}, {"sub", u.user_uuid},
                   {"email", u.email},       {"iat", now},              {"exp", now + settings.token_lifetime},
                   {"jti", acc::random_urlsafe(12)}};
    if (u.technical_id) access["technical_id"] = *u.technical_id;
    std::string refresh = acc::random_urlsafe(32);
    Stmt q(store.db, "INSERT INTO refresh_tokens (token_hash, email, client_id, created_at) VALUES (?1, ?2, ?3, ?4)");
    q.text(digest(refresh)).text(u.email).text(settings.client_id).num(std::int64_t(now));
    q.done();
    return {{"access_token", sign_jwt(key, access)},
            {"token_type", "Bearer"},
            {"expires_in", settings.token_lifetime},
            {"refresh_token", refresh},
            {"id_token", sign_jwt(key, id_claims(u))}};
  }

  std::string issue_code(const std::string& email, const std::string& redirect, const std::string& challenge) {
    std::string code = acc::random_urlsafe(24);
    Stmt q(store.db,
           "INSERT INTO codes (code_hash, client_id, redirect_uri, challenge, email, expires_at) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    q.text(digest(code)).text(settings.client_id).text(redirect).text(challenge).text(email).num(
        std::int64_t(now_s() + 120));
    q.done();
    return code;
  }

  // A malformed request is shown in the browser; a well-formed one goes back to the client.
  std::optional<std::string> authorize_problem(const httplib::Request& req) {
    if (req.get_param_value("client_id") != settings.client_id) return "client_id inconnu";
    if (!loopback_redirect(req.get_param_value("redirect_uri"))) return "redirect_uri refusée";
    if (req.get_param_value("response_type") != "code") return "response_type non pris en charge";
    if (req.get_param_value("code_challenge_method") != "S256" || req.get_param_value("code_challenge").empty())
      return "PKCE S256 exigé";
    return std::nullopt;
  }

  void authorize_page(const httplib::Request& req, httplib::Response& res) {
    if (auto problem = authorize_problem(req)) {
      res.status = 400;
      res.set_content("<!doctype html><meta charset=\"utf-8\"><h1>Demande refusée</h1><p>" + html_escape(*problem) +
                          "</p>",
                      "text/html; charset=utf-8");
      return;
    }
    std::string redirect = req.get_param_value("redirect_uri");
    std::string state = req.get_param_value("state");
    if (settings.auto_answer == "approve") {
      std::lock_guard lock(store.mutex);
      auto code = issue_code("demo@rovure.example", redirect, req.get_param_value("code_challenge"));
      res.set_redirect(with_params(redirect, {{"code", code}, {"state", state}}));
      return;
    }
    if (settings.auto_answer == "deny") {
      res.set_redirect(with_params(redirect, {{"error", "access_denied"}, {"state", state}}));
      return;
    }
    std::string hidden;
    for (const char* k : {"client_id", "response_type", "redirect_uri", "state", "code_challenge", "code_challenge_method"})
      hidden += fmt::format("<input type=\"hidden\" name=\"{}\" value=\"{}\">", k, html_escape(req.get_param_value(k)));
    res.set_content(
        "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Compte Rovure (sandbox)</title>"
        "<style>body{font-family:system-ui,sans-serif;background:#f4f6f9;display:grid;place-items:center;"
        "height:100vh;margin:0}form{background:#fff;padding:24px;border-radius:10px;min-width:320px}"
        "input[type=email]{width:100%;padding:6px;margin:8px 0 16px}button{margin-right:8px}</style></head><body>"
        "<form method=\"post\" action=\"/authorize\"><h1>Compte Rovure</h1>"
        "<p>Sandbox locale : aucun mot de passe.</p><label>Adresse e-mail du compte de démonstration"
        "<input type=\"email\" name=\"email\" value=\"demo@rovure.example\" required></label>" +
            hidden +
            "<button name=\"decision\" value=\"allow\" id=\"allow\">Autoriser</button>"
            "<button name=\"decision\" value=\"deny\" id=\"deny\">Refuser</button></form></body></html>",
        "text/html; charset=utf-8");
  }

  void authorize_submit(const httplib::Request& req, httplib::Response& res) {
    if (auto problem = authorize_problem(req)) {
      res.status = 400;
      res.set_content(html_escape(*problem), "text/plain; charset=utf-8");
      return;
    }
    std::string redirect = req.get_param_value("redirect_uri");
    std::string state = req.get_param_value("state");
    if (req.get_param_value("decision") != "allow") {
      res.set_redirect(with_params(redirect, {{"error", "access_denied"}, {"state", state}}), 303);
      return;
    }
    std::lock_guard lock(store.mutex);
    std::string email = req.get_param_value("email");
    if (!find_user(store, email)) {
      Stmt q(store.db,
             "INSERT INTO users (email, user_uuid, technical_id, account_name, zoneinfo, locale) "
             "VALUES (?1, ?2, ?3, ?4, 'Europe/Paris', 'fr')");
      q.text(email).text(acc::random_urlsafe(16)).text("TECH-" + acc::random_urlsafe(6)).text(email);
      q.done();
    }
    auto code = issue_code(email, redirect, req.get_param_value("code_challenge"));
    res.set_redirect(with_params(redirect, {{"code", code}, {"state", state}}), 303);
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](int status, const char* error, const char* desc) {
      send_json(res, status, {{"error", error}, {"error_description", desc}});
    };
    if (req.get_param_value("client_id") != settings.client_id) return refuse(401, "invalid_client", "client inconnu");
    std::lock_guard lock(store.mutex);
    std::string grant = req.get_param_value("grant_type");
    if (grant == "authorization_code") {
      Stmt q(store.db,
             "SELECT redirect_uri, challenge, email, expires_at, used FROM codes WHERE code_hash = ?1 AND client_id = ?2");
      q.text(digest(req.get_param_value("code"))).text(settings.client_id);
      if (!q.row()) return refuse(400, "invalid_grant", "code inconnu");
      std::string redirect = *q.col(0), challenge = *q.col(1), email = *q.col(2);
      bool expired = std::uint64_t(q.int_col(3)) < now_s(), used = q.int_col(4) != 0;
      Stmt mark(store.db, "UPDATE codes SET used = 1 WHERE code_hash = ?1");
      mark.text(digest(req.get_param_value("code")));
      mark.done();
      if (used) return refuse(400, "invalid_grant", "code déjà utilisé");
      if (expired) return refuse(400, "invalid_grant", "code expiré");
      if (redirect != req.get_param_value("redirect_uri")) return refuse(400, "invalid_grant", "redirect_uri différente");
      if (acc::code_challenge(req.get_param_value("code_verifier")) != challenge)
        return refuse(400, "invalid_grant", "code_verifier incorrect");
      auto user = find_user(store, email);
      if (!user) return refuse(400, "invalid_grant", "compte supprimé");
      return send_json(res, 200, issue_tokens(*user));
    }
    if (grant == "refresh_token") {
      std::string h = digest(req.get_param_value("refresh_token"));
      Stmt q(store.db, "SELECT email, revoked FROM refresh_tokens WHERE token_hash = ?1 AND client_id = ?2");
      q.text(h).text(settings.client_id);
      if (!q.row() || q.int_col(1) != 0) return refuse(400, "invalid_grant", "refresh token inconnu ou révoqué");
      std::string email = *q.col(0);
      Stmt revoke(store.db, "UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?1");
      revoke.text(h);
      revoke.done();
      auto user = find_user(store, email);
      if (!user) return refuse(400, "invalid_grant", "compte supprimé");
      return send_json(res, 200, issue_tokens(*user));
    }
    refuse(400, "unsupported_grant_type", "grant_type non pris en charge");
  }

  // A refusal queued for this API path by a test, answered once.
  bool queued_refusal(const std::string& path, httplib::Response& res) {
    std::lock_guard lock(store.mutex);
    Stmt q(store.db, "SELECT id, status, body FROM refusals WHERE path = ?1 ORDER BY id LIMIT 1");
    q.text(path);
    if (!q.row()) return false;
    Stmt del(store.db, "DELETE FROM refusals WHERE id = ?1");
    del.num(q.int_col(0));
    del.done();
    res.status = int(q.int_col(1));
    auto body = *q.col(2);
    if (!body.empty()) res.set_content(body, "application/json");
    return true;
  }

  // The bearer's user, or the API's 401 refusal.
  std::optional<User> api_user(const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    std::optional<json> claims;
    if (auth.starts_with("Bearer ")) claims = check_jwt(key, auth.substr(7), now_s());
    if (!claims || claims->value("aud", "") != "ruvarivedo.api") {
      send_json(res, 401, {{"Reason", "INVALID_TOKEN"}, {"Message", "Jeton d'accès invalide ou expiré."}});
      return std::nullopt;
    }
    std::lock_guard lock(store.mutex);
    auto user = find_user(store, claims->value("email", ""));
    if (!user || !user->technical_id) {
      send_json(res, 401, {{"Reason", "ACCOUNT_NOT_FOUND"}, {"Message", "Aucun compte Ruvarivedo pour ce login."}});
      return std::nullopt;
    }
    return user;
  }
};

}  // namespace

Store::~Store() {
  if (db) sqlite3_close(db);
}

std::expected<void, std::string> open_store(Store& store, const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &store.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return std::unexpected(std::string(store.db ? sqlite3_errmsg(store.db) : "out of memory"));
  sqlite3_busy_timeout(store.db, 5000);
  char* err = nullptr;
  // One connection behind a lock: the rollback journal, which leaves nothing beside the state file
  // between writes.
  if (sqlite3_exec(store.db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(store.db, schema_sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : sqlite3_errmsg(store.db);
    sqlite3_free(err);
    return std::unexpected(why);
  }
  return {};
}

int serve(Settings settings) {
  Service svc;
  svc.settings = std::move(settings);
  if (auto opened = open_store(svc.store, svc.settings.state_path); !opened) {
    std::fprintf(stderr, "ruvarivedo-sandbox: state %s: %s\n", svc.settings.state_path.c_str(), opened.error().c_str());
    return 1;
  }
  seed_users(svc.store);
  auto key = load_or_create_key(svc.store);
  if (!key) {
    std::fprintf(stderr, "ruvarivedo-sandbox: %s\n", key.error().c_str());
    return 1;
  }
  svc.key = *key;

  httplib::Server http;
  int port = svc.settings.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                    : (http.bind_to_port("127.0.0.1", svc.settings.port) ? svc.settings.port : -1);
  if (port < 0) {
    std::fprintf(stderr, "ruvarivedo-sandbox: cannot listen on 127.0.0.1:%d\n", svc.settings.port);
    return 1;
  }
  if (svc.settings.issuer.empty()) svc.settings.issuer = fmt::format("http://127.0.0.1:{}", port);

  http.Get("/authorize", [&](const auto& req, auto& res) { svc.authorize_page(req, res); });
  http.Post("/authorize", [&](const auto& req, auto& res) { svc.authorize_submit(req, res); });
  http.Post("/token", [&](const auto& req, auto& res) { svc.token(req, res); });
  http.Get("/.well-known/jwks.json",
           [&](const auto&, auto& res) { send_json(res, 200, {{"keys", json::array({public_jwk(svc.key)})}}); });
  // A refusal queued for an API path answers the next request to it, whatever the method.
  http.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    std::string_view path = req.path;
    if (!path.starts_with("/api/")) return httplib::Server::HandlerResponse::Unhandled;
    path.remove_prefix(4);
    return svc.queued_refusal(std::string(path), res) ? httplib::Server::HandlerResponse::Handled
                                                      : httplib::Server::HandlerResponse::Unhandled;
  });
  http.Get("/api/user", [&](const auto& req, auto& res) {
    auto u = svc.api_user(req, res);
    if (!u) return;
    send_json(res, 200,
              account_record({u->email, u->user_uuid, *u->technical_id, u->account_name, u->is_admin},
                             std::time(nullptr)));
  });
  // Test control: the next answer of an API path ("/user", "/redlists/check" ...) is the given
  // refusal: its status and body (a JSON value, or a text sent as it is).
  http.Post("/sandbox/refusals", [&](const auto& req, auto& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("path") || !j["path"].is_string() || !j.contains("status") ||
        !j["status"].is_number_integer())
      return send_json(res, 400, {{"error", "expected {path, status, body}"}});
    std::string body = !j.contains("body") || j["body"].is_null() ? std::string()
                       : j["body"].is_string()                     ? j["body"].template get<std::string>()
                                                                   : j["body"].dump();
    std::lock_guard lock(svc.store.mutex);
    Stmt q(svc.store.db, "INSERT INTO refusals (path, status, body) VALUES (?1, ?2, ?3)");
    q.text(j["path"].template get<std::string>()).num(j["status"].template get<int>()).text(body);
    q.done();
    res.status = 204;
  });
  http.Get("/sandbox/health", [&](const auto&, auto& res) { send_json(res, 200, {{"issuer", svc.settings.issuer}}); });

  std::printf("listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return http.listen_after_bind() ? 0 : 1;
}

}  // namespace sandbox
