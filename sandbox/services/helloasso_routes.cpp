// Stand-in of HelloAsso's API under /helloasso (pointed at through RUVARIVEDO_CONNECTOR_HOSTS):
// POST /helloasso/oauth2/token (form body, client credentials) gives a bearer token;
// GET /helloasso/v5/users/me/organizations, /helloasso/v5/organizations/{org}/forms and
// /helloasso/v5/organizations/{org}/forms/{type}/{slug}/items answer with that token only.
// Data: {"clientId", "secret", "organizations": [...], "forms": {org: [...]},
// "items": {"org/type/slug": [...]}, "totalPages": true (default, the count), false (left out)
// or "text" (a string), "denied": [org...] (403 for those organisations)}.
// Collections are paged with pageIndex and pageSize as {"data": [...], "pagination": {...}}.
#include "../service.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

// One constant serves both sides: the token route hands it out and helloasso_bearer compares with
// it. Nothing is stored per client, and the announced expires_in is not enforced here.
constexpr const char* helloasso_token_value = "stand-in-helloasso-token";

// Static, so the reference the route handlers capture stays valid after add_helloasso_routes
// returns.
StandIn& helloasso_state() {
  static StandIn s;
  return s;
}

// An absent, non-numeric or overflowing parameter gives the fallback rather than an error. stoul
// stops at the first non-digit, so "12abc" reads as 12.
std::size_t helloasso_number(const httplib::Request& req, const char* name, std::size_t fallback) {
  try {
    return req.has_param(name) ? std::stoul(req.get_param_value(name)) : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// Pages count from 1. With 45 items and pageSize 20, pageIndex 3 yields items 40 to 44, and the
// page count is (45 + 19) / 20 = 3. A page past the end is an empty "data" with status 200.
void helloasso_page(const StandIn& s, const json& all, const httplib::Request& req, httplib::Response& res) {
  // The floor of 1 matters for both numbers: a size of 0 would divide by zero in the page count,
  // and an index of 0 would wrap around in index - 1.
  const std::size_t size = std::max<std::size_t>(1, helloasso_number(req, "pageSize", 20));
  const std::size_t index = std::max<std::size_t>(1, helloasso_number(req, "pageIndex", 1));
  json data = json::array();
  for (std::size_t i = (index - 1) * size; i < all.size() && i < index * size; ++i) data.push_back(all[i]);
  json pagination = {{"pageSize", size}, {"pageIndex", index}, {"totalCount", all.size()}};
  // Kept as json because the setting may be a boolean or a string. Any value but true and "text"
  // leaves totalPages out, while totalCount is sent in every case.
  const json mode = s.data.value("totalPages", json(true));
  const std::size_t pages = (all.size() + size - 1) / size;
  if (mode == true) pagination["totalPages"] = pages;
  else if (mode == "text") pagination["totalPages"] = std::to_string(pages);
  send_json(res, 200, {{"data", data}, {"pagination", pagination}});
}

// False means the 401 is already written, so the caller must return without touching `res`.
bool helloasso_bearer(const StandIn&, const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("Authorization") == std::string("Bearer ") + helloasso_token_value) return true;
  send_json(res, 401, {{"message", "Authorization has been denied for this request."}});
  return false;
}

// The opposite sense of helloasso_bearer: true means refused, with the 403 already written.
bool helloasso_denied(const StandIn& s, const std::string& org, httplib::Response& res) {
  for (const auto& d : s.data.value("denied", json::array()))
    if (d == org) {
      send_json(res, 403, {{"message", "Forbidden"}});
      return true;
    }
  return false;
}

const std::vector<std::string> helloasso_headers = {"Accept", "Authorization", "Content-Type"};

void add_helloasso_routes(httplib::Server& http, Service&) {
  auto& s = helloasso_state();
  add_stand_in_control(http, s, "helloasso");
  stand_in_post(http, s, "/helloasso/oauth2/token", helloasso_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    // The form body's pairs are the request's parameters (recorded as its query).
    if (req.get_param_value("grant_type") != "client_credentials" ||
        req.get_param_value("client_id") != s.data.value("clientId", "") ||
        req.get_param_value("client_secret") != s.data.value("secret", ""))
      return send_json(res, 400, {{"error", "unauthorized_client"}});
    send_json(res, 200, {{"access_token", helloasso_token_value}, {"token_type", "bearer"}, {"expires_in", 1800}});
  });
  stand_in_get(http, s, "/helloasso/v5/users/me/organizations", helloasso_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    if (!helloasso_bearer(s, req, res)) return;
    // Sent whole as a bare array, without paging. The "denied" list is not applied here, so an
    // organisation can be listed and still answer 403 on its forms.
    send_json(res, 200, s.data.value("organizations", json::array()));
  });
  stand_in_get(http, s, R"(/helloasso/v5/organizations/([^/]+)/forms)", helloasso_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    // The token comes first, and the short circuit ensures that only one refusal is written.
    if (!helloasso_bearer(s, req, res) || helloasso_denied(s, req.matches[1], res)) return;
    // value() returns a copy, and `it` points into it: the named local must live until
    // helloasso_page has read the list.
    const json forms = s.data.value("forms", json::object());
    auto it = forms.find(std::string(req.matches[1]));
    if (it == forms.end()) return send_json(res, 404, {{"message", "Organization not found"}});
    helloasso_page(s, *it, req, res);
  });
  stand_in_get(http, s, R"(/helloasso/v5/organizations/([^/]+)/forms/([^/]+)/([^/]+)/items)", helloasso_headers, [&s](const httplib::Request& req, httplib::Response& res) {
             if (!helloasso_bearer(s, req, res) || helloasso_denied(s, req.matches[1], res)) return;
             const json items = s.data.value("items", json::object());
             // Rebuilds the key of the "items" table, e.g. "asso/Event/gala" from the three path
             // segments. That table alone decides: a form present under "forms" but absent here
             // answers 404.
             auto it = items.find(std::string(req.matches[1]) + "/" + std::string(req.matches[2]) + "/" + std::string(req.matches[3]));
             if (it == items.end()) return send_json(res, 404, {{"message", "Form not found"}});
             helloasso_page(s, *it, req, res);
           });
}

// Constructing this object is what registers the family; nothing else here refers to
// add_helloasso_routes.
const RouteFamily helloasso_routes{"service-helloasso", add_helloasso_routes};

}  // namespace
}  // namespace sandbox::services
