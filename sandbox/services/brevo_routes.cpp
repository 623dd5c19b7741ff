// Stand-in of Brevo's API v3 under /brevo/v3 (pointed at through RUVARIVEDO_CONNECTOR_HOSTS):
// GET contacts/lists and contacts/lists/{id}/contacts, key in the "api-key" header, paging by
// limit (at most 50 lists or 500 contacts, as Brevo allows) and offset, the total in "count".
// Data: {"key", "lists": [...], "contacts": {listId: [...]}, "count": false (no total in the
// answers), "endless": true (every page of lists full, no total: a service paging without end)}.
#include "../service.hpp"
#include "stand_in.hpp"
#include "stand_in_paging.hpp"

namespace sandbox::services {
namespace {

StandIn& brevo_state() {
  static StandIn s;
  return s;
}

const std::vector<std::string> brevo_headers = {"Accept", "api-key"};

// The window asked for, or Brevo's refusal written into `res`.
std::optional<std::pair<std::size_t, std::size_t>> brevo_window(const httplib::Request& req, httplib::Response& res,
                                                                std::size_t max) {
  const auto limit = query_size(req, "limit");
  const auto offset = query_size(req, "offset");
  if (!limit || !offset || *limit == 0 || *limit > max) {
    send_page(res, 400, {{"code", "out_of_range"}, {"message", "limit should be between 1 and " + std::to_string(max)}});
    return std::nullopt;
  }
  return std::pair{*offset, *limit};
}

bool brevo_key_ok(const StandIn& s, const httplib::Request& req, httplib::Response& res) {
  if (req.get_header_value("api-key") == s.data.value("key", "") && req.has_header("api-key")) return true;
  send_page(res, 401, {{"code", "unauthorized"}, {"message", "Key not found"}});
  return false;
}

void brevo_answer(httplib::Response& res, const StandIn& s, const std::string& item_key, const json& all,
                  std::pair<std::size_t, std::size_t> window) {
  json out = {{item_key, page_of(all, window.first, window.second)}};
  if (s.data.value("count", true)) out["count"] = all.size();
  send_page(res, 200, out);
}

void add_brevo_routes(httplib::Server& http, Service&) {
  auto& s = brevo_state();
  add_stand_in_control(http, s, "brevo");
  stand_in_get(http, s, "/brevo/v3/contacts/lists", brevo_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    if (!brevo_key_ok(s, req, res)) return;
    auto window = brevo_window(req, res, 50);
    if (!window) return;
    if (s.data.value("endless", false)) {
      json lists = json::array();
      for (std::size_t i = 0; i < window->second; ++i)
        lists.push_back({{"id", window->first + i + 1}, {"name", "Liste"}, {"uniqueSubscribers", 1}});
      return send_page(res, 200, {{"lists", lists}});
    }
    brevo_answer(res, s, "lists", s.data.value("lists", json::array()), *window);
  });
  stand_in_get(http, s, R"(/brevo/v3/contacts/lists/([^/]+)/contacts)", brevo_headers, [&s](const httplib::Request& req, httplib::Response& res) {
    if (!brevo_key_ok(s, req, res)) return;
    auto window = brevo_window(req, res, 500);
    if (!window) return;
    const json lists = s.data.value("contacts", json::object());
    auto it = lists.find(req.matches[1].str());
    if (it == lists.end()) return send_page(res, 404, {{"code", "document_not_found"}, {"message", "List ID does not exist"}});
    brevo_answer(res, s, "contacts", *it, *window);
  });
}

const RouteFamily brevo_routes{"service-brevo", add_brevo_routes};

}  // namespace
}  // namespace sandbox::services
