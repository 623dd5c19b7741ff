// The account server: the sign-in page, the token endpoint (authorization code with PKCE, refresh
// token rotation) and the key set that verifies the identity tokens.
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "account/crypto.hpp"
#include "account/tokens.hpp"
#include "service.hpp"

namespace sandbox {
namespace {

namespace acc = ruvarivedo::account;

// Runs the browser sign-in and trades its result for signed tokens. GET /authorize checks the
// request, then either answers at once or shows a form whose hidden fields carry the same
// parameters to POST /authorize, which checks them again. Both ways to an approval end in a
// short-lived code tied to the redirect, the PKCE challenge and the e-mail; /token exchanges that
// code, or later a refresh token, for a new set. The database holds digests of codes and refresh
// tokens, not their values. Callers of issue_code and issue_tokens hold the store mutex.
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
  // Each prefix ends with the colon, so a port is mandatory and a longer host name that merely
  // begins with "localhost" does not match.
  for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    std::string_view u = uri;
    if (!u.starts_with(prefix)) continue;
    u.remove_prefix(std::strlen(prefix));
    std::size_t digits = 0;
    while (digits < u.size() && std::isdigit(static_cast<unsigned char>(u[digits]))) ++digits;
    if (digits == 0 || digits > 5) return false;
    // The comparison is exact, so a trailing slash, a query or a fragment makes the redirect
    // unacceptable.
    return u.substr(digits) == "/callback";
  }
  return false;
}

// Joins with "&" when the address already has a query, else starts one with "?". Redirects that
// passed loopback_redirect never contain a "?".
std::string with_params(const std::string& uri, const acc::FormPairs& pairs) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + acc::form_body(pairs);
}

// The sign-in and token work of one account server.
struct AccountServer {
  // References only: the struct is rebuilt for each request, and everything that must last between
  // requests lives in the store.
  Settings& settings;
  Store& store;
  SigningKey& key;

  // Optional facts are left out of the claims when the user lacks them, rather than written as
  // null, so a reader must test for their presence.
  json id_claims(const User& u) {
    auto now = now_s();
    // The audience is the client, while the access token names the API, which the antispam route
    // requires. The lifetime is a fixed 600 seconds and does not follow token_lifetime.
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
    // The random jti keeps two tokens issued to one user within the same second from being
    // identical.
    json access = {{"iss", settings.issuer}, {"aud", "ruvarivedo.api"}, {"sub", u.user_uuid},
                   {"email", u.email},       {"iat", now},              {"exp", now + settings.token_lifetime},
                   {"jti", acc::random_urlsafe(12)}};
    if (u.technical_id) access["technical_id"] = *u.technical_id;
    // The plain value exists only in this answer. The table gets its digest, so a lost refresh
    // token cannot be read back, only replaced by a new sign-in.
    std::string refresh = acc::random_urlsafe(32);
    written(store.conn.run("INSERT INTO refresh_tokens (token_hash, email, client_id, created_at) VALUES (?1, ?2, ?3, ?4)",
                         digest(refresh), u.email, settings.client_id, std::int64_t(now)));
    return {{"access_token", sign_jwt(key, access)},
            {"token_type", "Bearer"},
            {"expires_in", settings.token_lifetime},
            {"refresh_token", refresh},
            {"id_token", sign_jwt(key, id_claims(u))}};
  }

  // Call with store.mutex held. The redirect and challenge are stored as received, because token()
  // later compares them with what the client presents.
  std::string issue_code(const std::string& email, const std::string& redirect, const std::string& challenge) {
    std::string code = acc::random_urlsafe(24);
    // The code lives 120 seconds: issued at 1000, it is stored with 1120, still accepted at 1120
    // and expired from 1121 on.
    written(store.conn.run(
        "INSERT INTO codes (code_hash, client_id, redirect_uri, challenge, email, expires_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        digest(code), settings.client_id, redirect, challenge, email, std::int64_t(now_s() + 120)));
    return code;
  }

  // A malformed request is shown in the browser; a well-formed one goes back to the client.
  std::optional<std::string> authorize_problem(const httplib::Request& req) {
    // A missing parameter reads as an empty string, so it fails the same comparisons as a wrong
    // one.
    if (req.get_param_value("client_id") != settings.client_id) return "client_id inconnu";
    if (!loopback_redirect(req.get_param_value("redirect_uri"))) return "redirect_uri refusée";
    if (req.get_param_value("response_type") != "code") return "response_type non pris en charge";
    // Only S256 can be accepted here, because token() has a single way to derive the challenge
    // from the verifier.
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
    // The form is skipped and the code is made out to the demo account without looking it up; if
    // that account is absent, the refusal comes later, from token().
    if (settings.auto_answer == "approve") {
      std::lock_guard lock(store.mutex);
      auto code = issue_code("demo@rovure.example", redirect, req.get_param_value("code_challenge"));
      res.set_redirect(with_params(redirect, {{"code", code}, {"state", state}}));
      return;
    }
    if (settings.auto_answer == "deny") {
      // The state goes back unchanged on approval and refusal alike, so the client can match the
      // answer to the request it started.
      res.set_redirect(with_params(redirect, {{"error", "access_denied"}, {"state", state}}));
      return;
    }
    // These are the parameters authorize_problem and authorize_submit read again on the POST;
    // dropping one would make the submitted form fail or lose its state. Values are escaped
    // because they sit inside quoted attributes.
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
    // The posted fields come from the browser, not from the server's memory of the page, so they
    // go through the same checks again.
    if (auto problem = authorize_problem(req)) {
      res.status = 400;
      res.set_content(html_escape(*problem), "text/plain; charset=utf-8");
      return;
    }
    std::string redirect = req.get_param_value("redirect_uri");
    std::string state = req.get_param_value("state");
    // Anything other than "allow", a missing decision included, counts as a refusal.
    if (req.get_param_value("decision") != "allow") {
      // Status 303 makes the browser fetch the callback with GET instead of repeating the POST.
      res.set_redirect(with_params(redirect, {{"error", "access_denied"}, {"state", state}}), 303);
      return;
    }
    // Held from the lookup to the code's insertion, so two submissions of one new address cannot
    // both find it missing and create it.
    std::lock_guard lock(store.mutex);
    std::string email = req.get_param_value("email");
    // An unknown address becomes an account on the spot, with the e-mail as its account name.
    if (!find_user(store, email)) {
      written(store.conn.run(
          "INSERT INTO users (email, user_uuid, technical_id, account_name, zoneinfo, locale) "
          "VALUES (?1, ?2, ?3, ?4, 'Europe/Paris', 'fr')",
          email, acc::random_urlsafe(16), "TECH-" + acc::random_urlsafe(6), email));
    }
    auto code = issue_code(email, redirect, req.get_param_value("code_challenge"));
    res.set_redirect(with_params(redirect, {{"code", code}, {"state", state}}), 303);
  }

  void token(const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](int status, const char* error, const char* desc) {
      send_json(res, status, {{"error", error}, {"error_description", desc}});
    };
    if (req.get_param_value("client_id") != settings.client_id) return refuse(401, "invalid_client", "client inconnu");
    // Covers both the reading and the marking of a code or refresh token, so two simultaneous
    // exchanges cannot both see it unused.
    std::lock_guard lock(store.mutex);
    std::string grant = req.get_param_value("grant_type");
    if (grant == "authorization_code") {
      auto q = store.conn.prepare(
          "SELECT redirect_uri, challenge, email, expires_at, used FROM codes WHERE code_hash = ?1 AND client_id = ?2");
      if (!q) return refuse(400, "invalid_grant", "code inconnu");
      // The outer value tells whether the step worked, the inner one whether a row was found; both
      // failures get the same refusal.
      auto row = q->bind(1, digest(req.get_param_value("code"))).bind(2, settings.client_id).step();
      if (!row || !*row) return refuse(400, "invalid_grant", "code inconnu");
      std::string redirect = q->text(0), challenge = q->text(1), email = q->text(2);
      bool expired = std::uint64_t(q->int64(3)) < now_s(), used = q->int64(4) != 0;
      // The code is spent before the remaining checks, so a wrong redirect or verifier uses it up
      // and a second try is told it was already used. The flag tested below was read before this
      // update.
      written(store.conn.run("UPDATE codes SET used = 1 WHERE code_hash = ?1", digest(req.get_param_value("code"))));
      if (used) return refuse(400, "invalid_grant", "code déjà utilisé");
      if (expired) return refuse(400, "invalid_grant", "code expiré");
      if (redirect != req.get_param_value("redirect_uri")) return refuse(400, "invalid_grant", "redirect_uri différente");
      if (acc::code_challenge(req.get_param_value("code_verifier")) != challenge)
        return refuse(400, "invalid_grant", "code_verifier incorrect");
      // The account may have gone since the code was issued, so it is read again, and the claims
      // reflect its present state.
      auto user = find_user(store, email);
      if (!user) return refuse(400, "invalid_grant", "compte supprimé");
      return send_json(res, 200, issue_tokens(*user));
    }
    if (grant == "refresh_token") {
      std::string h = digest(req.get_param_value("refresh_token"));
      auto q = store.conn.prepare("SELECT email, revoked FROM refresh_tokens WHERE token_hash = ?1 AND client_id = ?2");
      if (!q) return refuse(400, "invalid_grant", "refresh token inconnu ou révoqué");
      auto row = q->bind(1, h).bind(2, settings.client_id).step();
      // Unknown, revoked and belonging to another client are deliberately one answer.
      if (!row || !*row || q->int64(1) != 0) return refuse(400, "invalid_grant", "refresh token inconnu ou révoqué");
      std::string email = q->text(0);
      // Rotation: the presented token is revoked first, then issue_tokens stores its successor, so
      // each refresh token works once. It stays revoked even when the account turns out to be
      // gone.
      written(store.conn.run("UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?1", h));
      auto user = find_user(store, email);
      if (!user) return refuse(400, "invalid_grant", "compte supprimé");
      return send_json(res, 200, issue_tokens(*user));
    }
    refuse(400, "unsupported_grant_type", "grant_type non pris en charge");
  }

};

void add_account_routes(httplib::Server& http, Service& svc) {
  // Captures the service by reference, so svc must outlive the HTTP server's handlers.
  auto server = [&svc] { return AccountServer{svc.settings, svc.store, svc.key}; };
  http.Get("/authorize", [server](const auto& req, auto& res) { server().authorize_page(req, res); });
  http.Post("/authorize", [server](const auto& req, auto& res) { server().authorize_submit(req, res); });
  http.Post("/token", [server](const auto& req, auto& res) { server().token(req, res); });
  http.Get("/.well-known/jwks.json",
           [&svc](const auto&, auto& res) { send_json(res, 200, {{"keys", json::array({public_jwk(svc.key)})}}); });
}

const RouteFamily account_routes{"account", add_account_routes};

}  // namespace
}  // namespace sandbox
