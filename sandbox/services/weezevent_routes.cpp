// Stand-in of Weezevent's API under /weezevent (pointed at through RUVARIVEDO_CONNECTOR_HOSTS):
// POST /weezevent/auth/access_token (form body username, password, api_key) gives a token;
// GET /weezevent/events and /weezevent/participant/list take api_key and access_token in the
// query. Data: {"key", "user", "password", "events": [...] (an event with "closed": true is
// left out unless include_closed=true), "participants": {eventId: [...]}, "ignorePage": true
// (every page answers the first one, as an API that ignores the page number)}.
#include "../service.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

constexpr const char* weezevent_token_value = "stand-in-weezevent-token";

StandIn& weezevent_state() {
  static StandIn s;
  return s;
}

bool weezevent_signed_in(const StandIn& s, const httplib::Request& req, httplib::Response& res) {
  if (req.get_param_value("api_key") == s.data.value("key", "") && req.get_param_value("access_token") == weezevent_token_value)
    return true;
  send_json(res, 401, {{"error", {{"code", 401}, {"message", "Invalid access token"}}}});
  return false;
}

const std::vector<std::string> weezevent_headers = {"Accept", "Authorization", "Content-Type"};

void add_weezevent_routes(httplib::Server& http, Service&) {
  auto& s = weezevent_state();
  add_stand_in_control(http, s, "weezevent");
  stand_in_post(http, s, "/weezevent/auth/access_token", weezevent_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    // The form body's pairs are the request's parameters (recorded as its query).
    if (req.get_param_value("username") != s.data.value("user", "") || req.get_param_value("password") != s.data.value("password", "") ||
        req.get_param_value("api_key") != s.data.value("key", ""))
      return send_json(res, 400, {{"error", {{"code", 400}, {"message", "Bad credentials"}}}});
    send_json(res, 200, {{"accessToken", weezevent_token_value}});
  });
  stand_in_get(http, s, "/weezevent/events", weezevent_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    if (!weezevent_signed_in(s, req, res)) return;
    json events = json::array();
    for (const auto& e : s.data.value("events", json::array()))
      if (req.get_param_value("include_closed") == "true" || !(e.is_object() && e.value("closed", false))) events.push_back(e);
    send_json(res, 200, {{"events", events}});
  });
  stand_in_get(http, s, "/weezevent/participant/list", weezevent_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    if (!weezevent_signed_in(s, req, res)) return;
    const json all = s.data.value("participants", json::object()).value(req.get_param_value("id_event[]"), json::array());
    std::size_t page = 1, size = 500;
    try {
      page = std::max<std::size_t>(1, std::stoul(req.get_param_value("page")));
      size = std::max<std::size_t>(1, std::stoul(req.get_param_value("max_per_page")));
    } catch (const std::exception&) {
    }
    if (s.data.value("ignorePage", false)) page = 1;
    json out = json::array();
    for (std::size_t i = (page - 1) * size; i < all.size() && i < page * size; ++i) out.push_back(all[i]);
    send_json(res, 200, {{"participants", out}});
  });
}

const RouteFamily weezevent_routes{"service-weezevent", add_weezevent_routes};

}  // namespace
}  // namespace sandbox::services
