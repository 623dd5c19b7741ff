// Stand-in of Mailjet's REST API v3 under /mailjet/v3/REST (pointed at through
// RUVARIVEDO_CONNECTOR_HOSTS): GET contactslist, listrecipient, contact and contactdata, HTTP
// Basic with the API key and the secret key (401 without a body otherwise, as Mailjet answers),
// paging by Limit (at most 1000) and Offset, {"Count", "Data", "Total"} answers. The last three
// take ContactsList=<id>. Data: {"key", "secret", "contactslist": [...], "lists": {listId:
// {"listrecipient": [...], "contact": [...], "contactdata": [...]}}, "endless": true (every page of
// every resource full of items of their own ids only: a service paging without end), "generate":
// {"count": N, "note": K} (every list made of N contacts, numbered from 1, each with a data
// field "note" of K bytes, every tenth unsubscribed: made page by page, never held)}.
#include "../service.hpp"
#include "stand_in.hpp"
#include "stand_in_paging.hpp"

namespace sandbox::services {
namespace {

StandIn& mailjet_state() {
  static StandIn s;
  return s;
}

// The items [offset, offset + limit) of a generated list's resource.
json mailjet_generated(const std::string& resource, const json& spec, std::size_t offset, std::size_t limit) {
  const std::size_t count = spec.value("count", std::size_t(0));
  const std::string note(spec.value("note", std::size_t(0)), 'n');
  json data = json::array();
  for (std::size_t i = offset; i < count && i < offset + limit; ++i) {
    if (resource == "listrecipient")
      data.push_back({{"ContactID", i + 1}, {"IsUnsubscribed", i % 10 == 9}});
    else if (resource == "contact")
      data.push_back({{"ID", i + 1}, {"Email", "contact" + std::to_string(i) + "@exemple.fr"}, {"Name", "Contact " + std::to_string(i)},
                      {"IsExcludedFromCampaigns", false}});
    else
      data.push_back({{"ContactID", i + 1}, {"Data", json::array({{{"Name", "note"}, {"Value", std::to_string(i) + note}}})}});
  }
  return data;
}

void add_mailjet_routes(httplib::Server& http, Service&) {
  auto& s = mailjet_state();
  add_stand_in_control(http, s, "mailjet");
  stand_in_get(http, s, R"(/mailjet/v3/REST/(contactslist|listrecipient|contact|contactdata))", {"Accept", "Authorization"}, [&s](const httplib::Request& req, httplib::Response& res) {
             const auto expected = httplib::make_basic_authentication_header(s.data.value("key", ""), s.data.value("secret", ""));
             if (req.get_header_value("Authorization") != expected.second) {
               res.status = 401;
               return;
             }
             const auto limit = query_size(req, "Limit");
             const auto offset = query_size(req, "Offset");
             if (!limit || !offset || *limit > 1000)
               return send_page(res, 400, {{"ErrorMessage", "Invalid Limit or Offset"}, {"StatusCode", 400}});
             if (s.data.value("endless", false)) {
               json data = json::array();
               for (std::size_t i = 0; i < *limit; ++i) data.push_back({{"ID", *offset + i}});
               return send_page(res, 200, {{"Count", data.size()}, {"Data", data}});
             }
             const std::string resource = req.matches[1].str();
             if (auto spec = s.data.find("generate"); spec != s.data.end() && resource != "contactslist") {
               const json data = mailjet_generated(resource, *spec, *offset, *limit);
               return send_page(res, 200, {{"Count", data.size()}, {"Data", data}, {"Total", spec->value("count", 0)}});
             }
             json all = json::array();
             if (resource == "contactslist") {
               all = s.data.value("contactslist", json::array());
             } else {
               const json lists = s.data.value("lists", json::object());
               if (auto it = lists.find(req.get_param_value("ContactsList")); it != lists.end())
                 all = it->value(resource, json::array());
             }
             const json data = page_of(all, *offset, *limit);
             send_page(res, 200, {{"Count", data.size()}, {"Data", data}, {"Total", all.size()}});
           });
}

const RouteFamily mailjet_routes{"service-mailjet", add_mailjet_routes};

}  // namespace
}  // namespace sandbox::services
