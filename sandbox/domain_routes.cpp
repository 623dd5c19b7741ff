// The account's sending domains: GET, POST and DELETE /api/domains, GET /api/domains/refresh,
// PUT /api/domains/tracking and GET /api/domains/reserved as the documented API answers them.
//
// A domain goes through the states of a real one: the records its guide asks for (SPF, DKIM,
// DMARC, the tracking sub-domain) are valid only once published at the user's host and checked
// again. Tests publish them with POST /sandbox/domains/publish {domain, records}, where a record
// is "SPF", "DKIM", "DMARC" or "TRCK:<host>" (the tracking host: sub-domain and domain); a check
// then finds them. Reserved domains (managed by the maker) come from POST /sandbox/domains/reserved.
#include <string_view>

#include "service.hpp"

namespace sandbox {
namespace {

// Keeps the sending domains of each account in SQLite and answers the domain API from them. A
// handler resolves the account, takes the store's mutex, loads the row as a DomainRow and turns it
// into JSON. The validity flags are stored, not computed on reading: only check_records sets them,
// from the domain_published table, when a domain is added, refreshed or given tracking settings.
// Publishing a record therefore changes nothing in an answer until one of those three calls. The
// helpers take no lock, so their caller must hold the mutex.
constexpr const char* domains_schema = R"sql(
CREATE TABLE IF NOT EXISTS domains (
  owner TEXT NOT NULL, domain TEXT NOT NULL, added_at INTEGER NOT NULL,
  spf INTEGER NOT NULL DEFAULT 0, dkim INTEGER NOT NULL DEFAULT 0, dmarc INTEGER NOT NULL DEFAULT 0,
  trck INTEGER NOT NULL DEFAULT 0, tracking TEXT, PRIMARY KEY (owner, domain));
CREATE TABLE IF NOT EXISTS domain_published (domain TEXT NOT NULL, record TEXT NOT NULL, PRIMARY KEY (domain, record));
CREATE TABLE IF NOT EXISTS reserved_domains (
  owner TEXT NOT NULL, domain TEXT NOT NULL, ready INTEGER NOT NULL, expiration TEXT, PRIMARY KEY (owner, domain));
)sql";

// Only reported to the user as the redirect target. The check looks for a "TRCK:<host>" record and
// does not compare this value.
constexpr const char* tracking_redirect_host = "track.ruvarivedo.example";

// The message is French unless lng is exactly "en"; Reason is the same in both languages.
void refuse_domain(httplib::Response& res, const httplib::Request& req, int status, const char* reason, const char* fr,
            const char* en) {
  send_json(res, status, {{"Reason", reason}, {"Message", req.get_param_value("lng") == "en" ? en : fr}});
}

// One label of a host name: 1 to 63 lower-case letters, digits or inner hyphens.
bool domain_label_ok(std::string_view l) {
  // The empty test must come first: front() and back() are undefined on an empty view.
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  // Upper case is refused, not folded: "Mail" fails at its first letter.
  for (char c : l)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// A script path: a slash, then letters, digits, dots, underscores, tildes, slashes or hyphens,
// never two dots in a row.
bool script_path_ok(std::string_view p) {
  // A slash alone is too short. The two-dot test covers the whole path, so "/a..b" is refused as
  // well as "/../x".
  if (p.size() < 2 || p.front() != '/' || p.find("..") != std::string_view::npos) return false;
  for (char c : p)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("._~/-").find(c) != std::string_view::npos))
      return false;
  return true;
}

// Needs at least one dot, so "localhost" is refused, and at most 253 characters. Each label
// between dots must then pass domain_label_ok.
bool domain_name_ok(const std::string& d) {
  if (d.empty() || d.size() > 253 || d.find('.') == std::string::npos) return false;
  std::size_t from = 0;
  // The bound includes d.size() so that a trailing dot is caught. For "a.b." the last dot sets
  // from to 4, the size; substr then gives an empty label, which is refused. With a strict bound
  // the loop would end there and accept the name.
  while (from <= d.size()) {
    auto dot = d.find('.', from);
    auto label = d.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!domain_label_ok(label)) return false;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return true;
}

// A copy of one row of domains. Changing it does not change the table: check_records writes the
// flags back, and the tracking route writes the settings itself.
struct DomainRow {
  std::string domain;
  bool spf = false, dkim = false, dmarc = false, trck = false;
  json tracking;  // the settings last sent, or null
};

// The owner is part of the key, so a domain held by another account is not found here, and two
// accounts may hold the same one. A failed statement gives the same empty result as a missing row.
std::optional<DomainRow> find_domain(Store& s, const std::string& owner, const std::string& domain) {
  auto st = s.conn.prepare("SELECT domain, spf, dkim, dmarc, trck, tracking FROM domains WHERE owner = ?1 AND domain = ?2");
  if (!st) return std::nullopt;
  st->bind(1, owner).bind(2, domain);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  // Parsing without exceptions gives a discarded value for unreadable text. Neither that nor null
  // is an object, which is why the readers of tracking test is_object() first.
  return DomainRow{st->text(0), st->int64(1) != 0, st->int64(2) != 0, st->int64(3) != 0, st->int64(4) != 0,
                   st->opt_text(5) ? json::parse(*st->opt_text(5), nullptr, false) : json(nullptr)};
}

// Looks up by domain without the owner, so a published record counts for every account that has
// the domain. The record text must match exactly, and a failed query counts as not published.
bool published(Store& s, const std::string& domain, const std::string& record) {
  auto n = s.conn.query_int64("SELECT COUNT(*) FROM domain_published WHERE domain = ?1 AND record = ?2", domain, record);
  return n && *n && **n > 0;
}

// The host the tracking links use: the sub-domain (if any) before the domain.
std::string tracking_host(const DomainRow& d) {
  std::string sub = d.tracking.is_object() ? d.tracking.value("subdomain", std::string()) : std::string();
  return sub.empty() ? d.domain : sub + "." + d.domain;
}

// The check the API makes of what is published, stored until the next one.
void check_records(Store& s, const std::string& owner, DomainRow& d) {
  // The flags are set in d as well as in the table, so the caller can build its answer from d
  // without reading the row again.
  d.spf = published(s, d.domain, "SPF");
  d.dkim = published(s, d.domain, "DKIM");
  d.dmarc = published(s, d.domain, "DMARC");
  // Without settings the tracking record is not valid, whatever is published. With sub-domain
  // "news" on example.org, the record looked for is "TRCK:news.example.org"; changing the
  // sub-domain makes the flag false until the new host is published too.
  d.trck = d.tracking.is_object() && published(s, d.domain, "TRCK:" + tracking_host(d));
  written(s.conn.run("UPDATE domains SET spf = ?3, dkim = ?4, dmarc = ?5, trck = ?6 WHERE owner = ?1 AND domain = ?2", owner,
                   d.domain, std::int64_t(d.spf), std::int64_t(d.dkim), std::int64_t(d.dmarc), std::int64_t(d.trck)));
}

// Reads nothing from the store: the flags are those of the last check. Auth_detail lists what the
// user has to publish, whether or not it has been found.
json domain_json(const Service& svc, const DomainRow& d) {
  json trck = {{"TRCK_dns_redirectto", tracking_redirect_host},
               {"TRCK_files_archives", {{"php", svc.settings.issuer + "/downloads/tracking-scripts.zip"}}}};
  if (d.tracking.is_object()) {
    // Two modes only: whatever is not "dns" is shown as script files.
    const bool dns = d.tracking.value("method", std::string()) == "dns";
    trck["TRCK_dns_mode"] = dns ? "1" : "0";
    // In dns mode the sub-domain goes under TRCK_dns_subdomain alone; in files mode it goes under
    // both names, the second being set on the next line.
    trck[dns ? "TRCK_dns_subdomain" : "TRCK_subdomain"] = d.tracking.value("subdomain", std::string());
    if (!dns) trck["TRCK_dns_subdomain"] = d.tracking.value("subdomain", std::string());
    // Read as (dns or https) ? 1 : 0, so dns mode always shows 1. This is a number, while
    // TRCK_dns_mode is a string.
    trck["TRCK_https"] = dns || d.tracking.value("https", false) ? 1 : 0;
    // Dns settings may come without paths, as refuse_settings asks for them in files mode only.
    // "path_open" is shown as "TRCK_path_open".
    for (const char* p : {"path_open", "path_click", "path_unsub"})
      if (d.tracking.contains(p)) trck[std::string("TRCK_") + p] = d.tracking[p];
  }
  return {
      {"Domain", d.domain},
      {"SPF_valid", d.spf},
      {"DKIM_valid", d.dkim},
      {"DMARC_valid", d.dmarc},
      {"TRCK_valid", d.trck},
      {"Documentation", svc.settings.issuer + "/guides/domaine?d=" + d.domain},
      {"Auth_detail",
       {{"SPF", {{"host", d.domain}, {"type", "TXT"}, {"value", "v=spf1 include:spf.ruvarivedo.example ~all"}}},
        {"DKIM", {{"host", "rvd._domainkey." + d.domain}, {"type", "CNAME"}, {"value", "dkim.ruvarivedo.example"}}},
        {"DMARC", {{"host", "_dmarc." + d.domain}, {"type", "TXT"}, {"value", "v=DMARC1; p=none"}}},
        {"TRCK", trck}}},
  };
}

// The settings as the page sends them, or the reason they are refused.
std::optional<std::pair<const char*, const char*>> refuse_settings(const json& s) {
  // The French text comes first, then the English, the order in which refuse_domain takes them. An
  // empty result means the settings are accepted.
  static const std::pair<const char*, const char*> bad{"Paramètres de tracking invalides.", "Invalid tracking settings."};
  // A body that was not JSON arrives here as a discarded value and is refused by the same test as
  // a non-object.
  if (!s.is_object() || !s.contains("method") || !s["method"].is_string()) return bad;
  const std::string method = s["method"];
  const std::string sub = s.contains("subdomain") && s["subdomain"].is_string() ? s["subdomain"].get<std::string>() : "";
  if (method == "dns") {
    // The sub-domain is required here, since an empty label does not pass.
    if (!domain_label_ok(sub))
      return std::pair{"Sous-domaine invalide.", "Invalid sub-domain."};
    return std::nullopt;
  }
  if (method != "files") return bad;
  // With script files the sub-domain may be empty; tracking_host then gives the domain itself.
  if (!sub.empty() && !domain_label_ok(sub)) return std::pair{"Sous-domaine invalide.", "Invalid sub-domain."};
  for (const char* p : {"path_open", "path_click", "path_unsub"}) {
    if (!s.contains(p) || !s[p].is_string()) return bad;
    if (!script_path_ok(s[p].get<std::string>()))
      return std::pair{"Chemin de script invalide.", "Invalid script path."};
  }
  return std::nullopt;
}

void add_domain_routes(httplib::Server& http, Service& svc) {
  // The handlers below query these tables. IF NOT EXISTS keeps the rows of a store that already
  // has them.
  add_tables(svc.store, domains_schema);
  // Copied into the two handlers that use it. It takes no lock, so both lock the store before
  // calling it, and svc must outlive the server.
  auto reserved = [&svc](const std::string& owner) {
    json out = json::array();
    if (auto st = svc.store.conn.prepare("SELECT domain, ready, expiration FROM reserved_domains WHERE owner = ?1 ORDER BY domain")) {
      st->bind(1, owner);
      // Stops on a failed step as well as after the last row, keeping what was read so far.
      for (auto row = st->step(); row && *row; row = st->step())
        out.push_back({{"Domain", st->text(0)},
                       {"Ready", st->int64(1) != 0},
                       {"ExpirationDate", st->opt_text(2) ? json(*st->opt_text(2)) : json(nullptr)}});
    }
    return out;
  };
  http.Get("/api/domains", [&svc, reserved](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    // The names fix the order, oldest first and then by name; each row is loaded afterwards by
    // find_domain.
    std::vector<std::string> names;
    if (auto st = svc.store.conn.prepare("SELECT domain FROM domains WHERE owner = ?1 ORDER BY added_at, domain")) {
      st->bind(1, u->email);
      for (auto row = st->step(); row && *row; row = st->step()) names.push_back(st->text(0));
    }
    json out = json::array();
    // The maker's domains are authenticated on its side once ready, and listed as well.
    for (const auto& r : reserved(u->email)) {
      // One ready flag stands for all four checks. These entries carry no Documentation or
      // Auth_detail.
      const bool ready = r["Ready"];
      out.push_back({{"Domain", r["Domain"]}, {"SPF_valid", ready}, {"DKIM_valid", ready}, {"DMARC_valid", ready},
                     {"TRCK_valid", ready}});
    }
    for (const auto& n : names)
      if (auto d = find_domain(svc.store, u->email, n)) out.push_back(domain_json(svc, *d));
    send_json(res, 200, out);
  });
  http.Get("/api/domains/reserved", [&svc, reserved](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    send_json(res, 200, reserved(u->email));
  });
  http.Post("/api/domains", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    const std::string domain = req.get_param_value("domain");
    // Since only lower case passes, "Example.org" is refused and cannot become a second row beside
    // "example.org".
    if (!domain_name_ok(domain))
      return refuse_domain(res, req, 400, "INVALID_DOMAIN", "Nom de domaine invalide.", "Invalid domain name.");
    std::lock_guard lock(svc.store.mutex);
    // The primary key would also stop a duplicate, but as a failed insert answered with 500; this
    // test gives the 409. The lock is held from here through the insert.
    if (find_domain(svc.store, u->email, domain))
      return refuse_domain(res, req, 409, "DOMAIN_EXISTS", "Ce domaine est déjà sur votre compte.",
                    "This domain is already on your account.");
    if (!svc.store.conn.run("INSERT INTO domains (owner, domain, added_at) VALUES (?1, ?2, ?3)", u->email, domain,
                            std::int64_t(now_s())))
      return send_json(res, 500, {{"Message", "insert"}});
    // Read back with its default flags, then checked at once: records published before the domain
    // was added count in this first answer.
    auto d = find_domain(svc.store, u->email, domain);
    check_records(svc.store, u->email, *d);
    send_json(res, 200, domain_json(svc, *d));
  });
  http.Delete("/api/domains", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    const std::string domain = req.get_param_value("domain");
    std::lock_guard lock(svc.store.mutex);
    if (!find_domain(svc.store, u->email, domain))
      return refuse_domain(res, req, 404, "DOMAIN_NOT_FOUND", "Domaine inconnu sur ce compte.", "Unknown domain on this account.");
    // Only the account's row goes, with its tracking settings. Published records stay, so a domain
    // added again finds its SPF, DKIM and DMARC valid at once.
    written(svc.store.conn.run("DELETE FROM domains WHERE owner = ?1 AND domain = ?2", u->email, domain));
    res.status = 204;
  });
  http.Get("/api/domains/refresh", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    std::lock_guard lock(svc.store.mutex);
    auto d = find_domain(svc.store, u->email, req.get_param_value("domain"));
    if (!d) return refuse_domain(res, req, 404, "DOMAIN_NOT_FOUND", "Domaine inconnu sur ce compte.", "Unknown domain on this account.");
    // The step that makes newly published records show, here and in later GET /api/domains
    // answers.
    check_records(svc.store, u->email, *d);
    send_json(res, 200, domain_json(svc, *d));
  });
  http.Put("/api/domains/tracking", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto settings = json::parse(req.body, nullptr, false);
    std::lock_guard lock(svc.store.mutex);
    auto d = find_domain(svc.store, u->email, req.get_param_value("domain"));
    if (!d) return refuse_domain(res, req, 404, "DOMAIN_NOT_FOUND", "Domaine inconnu sur ce compte.", "Unknown domain on this account.");
    // Tested after the domain lookup, so an unknown domain answers 404 even when the body is wrong
    // too.
    if (auto why = refuse_settings(settings)) return refuse_domain(res, req, 400, "INVALID_PARAMETERS", why->first, why->second);
    // The whole object is stored as sent and replaces the former one; nothing is merged.
    written(svc.store.conn.run("UPDATE domains SET tracking = ?3 WHERE owner = ?1 AND domain = ?2", u->email, d->domain,
                             settings.dump()));
    // Must come before the check, which takes the tracking host from d and not from the table;
    // otherwise it would look for the former host.
    d->tracking = settings;
    check_records(svc.store, u->email, *d);
    send_json(res, 200, domain_json(svc, *d));
  });
  // Test control: the user published these records at the host of {domain}.
  http.Post("/sandbox/domains/publish", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("domain") || !j["domain"].is_string() || !j.contains("records") ||
        !j["records"].is_array())
      return send_json(res, 400, {{"error", "expected {domain, records}"}});
    std::lock_guard lock(svc.store.mutex);
    // Entries that are not strings are skipped, and a record already published is ignored, so a
    // test may repeat the call. The domain need not be on any account yet.
    for (const auto& r : j["records"])
      if (r.is_string())
        written(svc.store.conn.run("INSERT OR IGNORE INTO domain_published (domain, record) VALUES (?1, ?2)",
                                 j["domain"].template get<std::string>(), r.template get<std::string>()));
    res.status = 204;
  });
  // Test control: a domain the maker manages for {owner}: {owner, domain, ready, expirationDate}.
  http.Post("/sandbox/domains/reserved", [&svc](const httplib::Request& req, httplib::Response& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("owner") || !j["owner"].is_string() || !j.contains("domain") ||
        !j["domain"].is_string())
      return send_json(res, 400, {{"error", "expected {owner, domain, ready, expirationDate}"}});
    std::optional<std::string> expiration;
    if (j.contains("expirationDate") && j["expirationDate"].is_string()) expiration = j["expirationDate"].template get<std::string>();
    std::lock_guard lock(svc.store.mutex);
    // Posting the same owner and domain again replaces the row, so a test can turn a pending
    // domain into a ready one. Without "ready" it is pending.
    written(svc.store.conn.run("INSERT OR REPLACE INTO reserved_domains (owner, domain, ready, expiration) VALUES (?1, ?2, ?3, ?4)",
                             j["owner"].template get<std::string>(), j["domain"].template get<std::string>(),
                             std::int64_t(j.value("ready", false) ? 1 : 0), expiration));
    res.status = 204;
  });
}

// The only reference to add_domain_routes, which is local to this file: without it the routes
// would not be reachable.
const RouteFamily domain_routes{"domains", add_domain_routes};

}  // namespace
}  // namespace sandbox
