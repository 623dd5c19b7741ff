// Stand-in of Sarbacane's REST API v1 under /sarbacane/v1 (pointed at through
// RUVARIVEDO_CONNECTOR_HOSTS): GET lists, lists/{id}/fields, lists/{id}/contacts, blacklists and
// blacklists/{id}/{unsubscribers|bounces|complaints}, the "accountId" and "apiKey" headers (401
// otherwise), paging by offset and limit (at most 1000), bare JSON arrays as answers. Data:
// {"accountId", "apiKey", "lists": [...], "fields": {listId: [...]}, "contacts": {listId: [...]},
// "blacklists": [...], "blacklisted": {blacklistId: {kind: [...]}}, "wrapped": true (each answer an
// object holding its array under the collection's name), "endless": true (every page full of items of
// their own ids only: a service paging without end), "generate": {"count": N, "note": K} (every list
// made of one field "note" and N contacts, each with a note of K bytes: made page by page, never
// held)}. An unknown list is a 404.
#include "../service.hpp"
#include "stand_in.hpp"
#include "stand_in_paging.hpp"

namespace sandbox::services {
namespace {

StandIn& sarbacane_state() {
  static StandIn s;
  return s;
}

// With the state locked, checks the headers and the window, then answers the page of `all`; a null `all` is a 404.
void sarbacane_answer(StandIn& s, const httplib::Request& req, httplib::Response& res, const std::string& name,
                      const std::function<json(const json&)>& collection) {
  if (!req.has_header("apiKey") || req.get_header_value("accountId") != s.data.value("accountId", "") ||
      req.get_header_value("apiKey") != s.data.value("apiKey", ""))
    return send_page(res, 401, {{"message", "Unauthorized"}});
  const auto limit = query_size(req, "limit");
  const auto offset = query_size(req, "offset");
  if (!limit || !offset || *limit > 1000) return send_page(res, 400, {{"message", "Invalid offset or limit"}});
  if (s.data.value("endless", false)) {
    json items = json::array();
    for (std::size_t i = 0; i < *limit; ++i) items.push_back({{"id", std::to_string(*offset + i)}});
    return send_page(res, 200, items);
  }
  if (auto spec = s.data.find("generate"); spec != s.data.end() && (name == "fields" || name == "contacts")) {
    json items = json::array();
    if (name == "fields") {
      if (*offset == 0) items.push_back({{"id", "note"}, {"caption", "Note"}});
      return send_page(res, 200, items);
    }
    const std::size_t count = spec->value("count", std::size_t(0));
    const std::string note(spec->value("note", std::size_t(0)), 'n');
    for (std::size_t i = *offset; i < count && i < *offset + *limit; ++i)
      items.push_back({{"email", "contact" + std::to_string(i) + "@exemple.fr"}, {"phone", "06" + std::to_string(i)},
                       {"note", std::to_string(i) + note}});
    return send_page(res, 200, items);
  }
  const json all = collection(s.data);
  if (all.is_null()) return send_page(res, 404, {{"message", "Not found"}});
  json page = page_of(all, *offset, *limit);
  send_page(res, 200, s.data.value("wrapped", false) ? json{{name, std::move(page)}} : page);
}

json sarbacane_of_list(const json& data, const std::string& collection, const std::string& list) {
  const json by_list = data.value(collection, json::object());
  auto it = by_list.find(list);
  return it == by_list.end() ? json(nullptr) : *it;
}

void add_sarbacane_routes(httplib::Server& http, Service&) {
  auto& s = sarbacane_state();
  add_stand_in_control(http, s, "sarbacane");
  const std::vector<std::string> headers = {"Accept", "accountId", "apiKey"};
  stand_in_get(http, s, "/sarbacane/v1/lists", headers, [&s](const httplib::Request& req, httplib::Response& res) {
    sarbacane_answer(s, req, res, "lists", [](const json& d) { return d.value("lists", json::array()); });
  });
  stand_in_get(http, s, R"(/sarbacane/v1/lists/([^/]+)/(fields|contacts))", headers, [&s](const httplib::Request& req, httplib::Response& res) {
    const std::string list = req.matches[1].str(), what = req.matches[2].str();
    sarbacane_answer(s, req, res, what, [&](const json& d) { return sarbacane_of_list(d, what, list); });
  });
  stand_in_get(http, s, "/sarbacane/v1/blacklists", headers, [&s](const httplib::Request& req, httplib::Response& res) {
    sarbacane_answer(s, req, res, "blacklists", [](const json& d) { return d.value("blacklists", json::array()); });
  });
  stand_in_get(http, s, R"(/sarbacane/v1/blacklists/([^/]+)/(unsubscribers|bounces|complaints))", headers,
           [&s](const httplib::Request& req, httplib::Response& res) {
             const std::string id = req.matches[1].str(), kind = req.matches[2].str();
             sarbacane_answer(s, req, res, "contacts", [&](const json& d) {
               const json one = sarbacane_of_list(d, "blacklisted", id);
               return one.is_null() ? json(nullptr) : one.value(kind, json::array());
             });
           });
}

const RouteFamily sarbacane_routes{"service-sarbacane", add_sarbacane_routes};

}  // namespace
}  // namespace sandbox::services
