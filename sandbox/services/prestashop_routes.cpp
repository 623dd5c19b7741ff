// Stand-in of a PrestaShop shop's webservice: GET {shop}api/customers with output_format=JSON,
// display, filter[...], sort and limit=OFFSET,COUNT; the webservice key as the HTTP Basic user
// name, an empty password. Answers {"customers": [...]} or, when nothing matches, [] as the shop
// does. Data: {"key", "customers": [...] or "generate": N, "access": false (a key without
// "customers" read rights: 403)}. filter[newsletter] and filter[optin] "[1]" are applied.
#include <openssl/evp.h>

#include <fmt/format.h>

#include "../service.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

// Built on the first call and kept until the process ends, so the control routes and the customers
// route work on one object.
StandIn& shop_state() {
  static StandIn s;
  return s;
}

// The user name of a Basic authorisation, or nothing.
std::optional<std::string> basic_user(const httplib::Request& req) {
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Basic ")) return std::nullopt;
  auth.erase(0, 6);
  std::string plain(auth.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(plain.data()), reinterpret_cast<const unsigned char*>(auth.data()),
                          int(auth.size()));
  // EVP_DecodeBlock gives -1 for input that is not base64, otherwise 3 bytes for every 4
  // characters, padding included.
  if (n < 0) return std::nullopt;
  plain.resize(std::size_t(n));
  // Each "=" accounts for one zero byte too many at the end: "a2V5Og==" decodes to 6 bytes, and
  // dropping two leaves "key:".
  while (auth.ends_with('=') && !plain.empty() && plain.back() == '\0') {
    plain.pop_back();
    auth.pop_back();
  }
  auto colon = plain.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return plain.substr(0, colon);
}

// `i` counts from 0 and the id from 1. "optin" and "newsletter" are both "1", so a generated
// customer passes a "[1]" filter on either.
json shop_customer(std::size_t i) {
  return {{"id", i + 1},           {"email", fmt::format("client{}@exemple.fr", i)}, {"lastname", fmt::format("Nom {}", i)},
          {"firstname", "Prénom"}, {"id_gender", "2"},  {"birthday", "0000-00-00"}, {"company", ""},
          {"date_add", "2024-01-02 03:04:05"}, {"date_upd", "2024-01-02 03:04:05"}, {"optin", "1"},
          {"newsletter", "1"},     {"newsletter_date_add", "2024-01-02 03:04:05"},  {"active", "1"}};
}

void add_prestashop_routes(httplib::Server& http, Service&) {
  add_stand_in_control(http, shop_state(), "prestashop");
  stand_in_get(http, shop_state(), R"(/(.*)api/customers)", {"Accept", "Authorization"}, [](const httplib::Request& req, httplib::Response& res) {
    auto& s = shop_state();
    auto user = basic_user(req);
    if (!user || *user != s.data.value("key", "")) return send_json(res, 401, {{"errors", {{{"code", 17}, {"message", "Unauthorized"}}}}});
    if (!s.data.value("access", true)) return send_json(res, 403, {{"errors", {{{"code", 18}, {"message", "No permission"}}}}});
    std::size_t offset = 0, count = 0;
    // Both numbers are required: "0,50" reads two, while "50" or an absent limit falls short and
    // gets the 400.
    if (std::sscanf(req.get_param_value("limit").c_str(), "%zu,%zu", &offset, &count) != 2 || req.get_param_value("output_format") != "JSON")
      return send_json(res, 400, {{"errors", {{{"code", 1}, {"message", "Bad request"}}}}});
    std::vector<json> matching;
    // The pointer stays valid because the handler runs with the state's mutex held. A "customers"
    // member wins over "generate".
    const json* listed = s.data.contains("customers") ? &s.data["customers"] : nullptr;
    const std::size_t total = listed ? listed->size() : s.data.value("generate", std::size_t(0));
    auto pass = [&](const json& c, const char* field) {
      std::string filter = req.get_param_value(fmt::format("filter[{}]", field));
      if (filter.empty()) return true;
      const json& v = c.contains(field) ? c[field] : json();
      // Strings are compared bare and other values as JSON, so "1" and 1 both match "[1]"; a field
      // the customer lacks reads as "null".
      std::string text = v.is_string() ? v.get<std::string>() : v.dump();
      return "[" + text + "]" == filter;
    };
    json out = json::array();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < total && out.size() < count; ++i) {
      json c = listed ? (*listed)[i] : shop_customer(i);
      if (!pass(c, "newsletter") || !pass(c, "optin")) continue;
      // The offset counts customers that passed the filters, not positions in the list: with
      // limit=1,2 and the second of five filtered out, the first is skipped and the third and
      // fourth are returned.
      if (seen++ < offset) continue;
      out.push_back(std::move(c));
    }
    res.status = 200;
    // An offset past the last match ends here too, with "[]" rather than an object holding an
    // empty array.
    res.set_content(out.empty() ? std::string("[]") : json{{"customers", out}}.dump(), "application/json; charset=utf-8");
  });
}

const RouteFamily prestashop_routes{"service-prestashop", add_prestashop_routes};

}  // namespace
}  // namespace sandbox::services
