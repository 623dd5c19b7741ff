// Stand-in of Mailchimp's marketing API (3.0) under /mailchimp/<dc>/3.0/ (pointed at through
// RUVARIVEDO_CONNECTOR_HOSTS; <dc> stands for the data centre's host): GET lists,
// lists/{id}/merge-fields and lists/{id}/members, HTTP Basic with any user name and the API key as
// password, "count" (default 10, at most 1000) and "offset", "status" on members, "fields"
// projections, "total_items". Refusals as the API writes them: 401 problem for a wrong key or a
// key of another data centre, 404 for an unknown audience, 400 for a bad parameter.
// Data: {"key", "audiences": [{"id", "name", "stats", "merge_fields": [...], "members": [...] or
// "generate": N}], "totalItems": false (answers without it), "endless": "lists" or "members" (every page of
// that collection full of items of their own ids only, no total: a service that pages without end)}.
#include <algorithm>

#include <fmt/format.h>

#include "../service.hpp"
#include "base/base64.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

StandIn& mailchimp_state() {
  static StandIn s;
  return s;
}

void send_mailchimp(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), status >= 400 ? "application/problem+json; charset=utf-8" : "application/json; charset=utf-8");
}

void mailchimp_problem(httplib::Response& res, int status, const char* title, const char* detail) {
  send_mailchimp(res, status,
                 {{"type", "https://mailchimp.com/developer/marketing/docs/errors/"}, {"title", title}, {"status", status},
                  {"detail", detail}, {"instance", "00000000-0000-0000-0000-000000000000"}});
}

// The key is the Basic password, and it must belong to the data centre asked.
bool mailchimp_authorised(const json& data, const httplib::Request& req, const std::string& dc) {
  const std::string key = data.value("key", "");
  if (key.empty() || !key.ends_with("-" + dc)) return false;
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Basic ")) return false;
  auto plain = ruvarivedo::base::base64_decode(std::string_view(auth).substr(6));
  if (!plain) return false;
  auto colon = plain->find(':');
  return colon != std::string::npos && plain->substr(colon + 1) == key;
}

// Keeps of `item` the dotted paths listed (already stripped of the collection's name).
json mailchimp_project(const json& item, const std::vector<std::string>& paths) {
  if (paths.empty() || !item.is_object()) return item;
  json out = json::object();
  for (const auto& p : paths) {
    auto dot = p.find('.');
    std::string head = p.substr(0, dot);
    auto it = item.find(head);
    if (it == item.end()) continue;
    if (dot == std::string::npos) {
      out[head] = *it;
    } else {
      json inner = mailchimp_project(*it, {p.substr(dot + 1)});
      if (out.contains(head) && out[head].is_object() && inner.is_object()) out[head].update(inner);
      else out[head] = inner;
    }
  }
  return out;
}

json mailchimp_generated_member(std::size_t i) {
  return {{"id", fmt::format("{:032x}", i)},
          {"email_address", fmt::format("membre{}@exemple.fr", i)},
          {"status", i % 5 == 4 ? "unsubscribed" : "subscribed"},
          {"merge_fields", {{"FNAME", fmt::format("Prénom {}", i)}, {"LNAME", fmt::format("Nom {}", i)}}},
          {"list_id", "generated"}};
}

// One page of `items` under `collection`, as the query asks.
void mailchimp_page(const httplib::Request& req, httplib::Response& res, const json& data, const std::string& collection,
                    const std::vector<json>& items, json extra = json::object()) {
  std::size_t count = 10, offset = 0;
  try {
    if (req.has_param("count")) count = std::stoul(req.get_param_value("count"));
    if (req.has_param("offset")) offset = std::stoul(req.get_param_value("offset"));
  } catch (const std::exception&) {
    return mailchimp_problem(res, 400, "Invalid Resource", "The resource submitted could not be validated.");
  }
  if (count > 1000) return mailchimp_problem(res, 400, "Invalid Resource", "count: must be at most 1000.");
  std::vector<std::string> item_fields;
  bool want_total = true;
  if (req.has_param("fields")) {
    want_total = false;
    const std::string fields = req.get_param_value("fields");
    std::string_view rest = fields;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string f(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (f == "total_items") want_total = true;
      else if (f.starts_with(collection + ".")) item_fields.push_back(f.substr(collection.size() + 1));
    }
  }
  json out = std::move(extra);
  json page = json::array();
  if (data.value("endless", "") == collection) {
    for (std::size_t i = 0; i < count; ++i) page.push_back({{"id", std::to_string(offset + i)}});
    out[collection] = std::move(page);
    return send_mailchimp(res, 200, out);
  }
  for (std::size_t i = offset; i < items.size() && i < offset + count; ++i) page.push_back(mailchimp_project(items[i], item_fields));
  out[collection] = std::move(page);
  if (want_total && data.value("totalItems", true)) out["total_items"] = items.size();
  send_mailchimp(res, 200, out);
}

const json* mailchimp_audience(const json& data, const std::string& id) {
  auto all = data.find("audiences");
  if (all == data.end() || !all->is_array()) return nullptr;
  for (const auto& a : *all)
    if (a.is_object() && a.value("id", "") == id) return &a;
  return nullptr;
}

void add_mailchimp_routes(httplib::Server& http, Service&) {
  add_stand_in_control(http, mailchimp_state(), "mailchimp");
  auto& s = mailchimp_state();
  const std::vector<std::string> headers = {"Accept", "Authorization"};
  // The key of every route; false when refused.
  auto admitted = [&s](const httplib::Request& req, httplib::Response& res) {
    if (mailchimp_authorised(s.data, req, req.matches[1])) return true;
    mailchimp_problem(res, 401, "API Key Invalid", "Your API key may be invalid, or you've attempted to access the wrong datacenter.");
    return false;
  };
  stand_in_get(http, s, R"(/mailchimp/([^/]+)/3\.0/lists)", headers, [&s, admitted](const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res)) return;
    std::vector<json> lists;
    for (const auto& a : s.data.value("audiences", json::array())) {
      json l = a;
      l.erase("merge_fields");
      l.erase("members");
      l.erase("generate");
      lists.push_back(std::move(l));
    }
    mailchimp_page(req, res, s.data, "lists", lists);
  });
  stand_in_get(http, s, R"(/mailchimp/([^/]+)/3\.0/lists/([^/]+)/merge-fields)", headers, [&s, admitted](const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res)) return;
    const json* a = mailchimp_audience(s.data, req.matches[2]);
    if (!a) return mailchimp_problem(res, 404, "Resource Not Found", "The requested resource could not be found.");
    std::vector<json> defs;
    for (const auto& d : a->value("merge_fields", json::array())) defs.push_back(d);
    mailchimp_page(req, res, s.data, "merge_fields", defs, json::object({{"list_id", std::string(req.matches[2])}}));
  });
  stand_in_get(http, s, R"(/mailchimp/([^/]+)/3\.0/lists/([^/]+)/members)", headers, [&s, admitted](const httplib::Request& req, httplib::Response& res) {
    if (!admitted(req, res)) return;
    const json* a = mailchimp_audience(s.data, req.matches[2]);
    if (!a) return mailchimp_problem(res, 404, "Resource Not Found", "The requested resource could not be found.");
    const std::string status = req.get_param_value("status");
    static const std::vector<std::string> statuses = {"subscribed", "unsubscribed", "cleaned", "pending", "transactional", "archived"};
    if (!status.empty() && std::find(statuses.begin(), statuses.end(), status) == statuses.end())
      return mailchimp_problem(res, 400, "Invalid Resource", "status: not a valid member status.");
    std::vector<json> members;
    auto keep = [&](json m) {
      if (status.empty() || m.value("status", "") == status) members.push_back(std::move(m));
    };
    if (a->contains("members"))
      for (const auto& m : (*a)["members"]) keep(m);
    else
      for (std::size_t i = 0, n = a->value("generate", std::size_t(0)); i < n; ++i) keep(mailchimp_generated_member(i));
    mailchimp_page(req, res, s.data, "members", members, json::object({{"list_id", std::string(req.matches[2])}}));
  });
}

const RouteFamily mailchimp_routes{"service-mailchimp", add_mailchimp_routes};

}  // namespace
}  // namespace sandbox::services
