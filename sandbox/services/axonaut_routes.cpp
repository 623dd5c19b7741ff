// Stand-in of Axonaut's REST API under /axonaut (pointed at through RUVARIVEDO_CONNECTOR_HOSTS):
// GET /axonaut/api/v2/companies?is_customer=true&sort=id with the key in the "userApiKey" header
// and the page number in the "page" header. Data: {"key", "companies": [...], "pageSize": N
// (default 100), "pastEnd": "empty" (default) or "repeat" (the last page again, as the real API
// may answer past the end)}. A kind's filter keeps the companies whose flag is true.
#include "../service.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

StandIn& axonaut_state() {
  static StandIn s;
  return s;
}

void add_axonaut_routes(httplib::Server& http, Service&) {
  add_stand_in_control(http, axonaut_state(), "axonaut");
  stand_in_get(http, axonaut_state(), "/axonaut/api/v2/companies", {"Accept", "userApiKey", "page"}, [](const httplib::Request& req, httplib::Response& res) {
    auto& s = axonaut_state();
    if (req.get_header_value("userApiKey") != s.data.value("key", ""))
      return send_json(res, 401, {{"error", "Invalid API key"}});
    std::vector<json> kind;
    for (const auto& c : s.data.value("companies", json::array())) {
      bool keep = true;
      for (const char* flag : {"is_customer", "is_prospect", "is_supplier"})
        if (req.get_param_value(flag) == "true" && !(c.contains(flag) && c[flag] == true)) keep = false;
      if (keep) kind.push_back(c);
    }
    const std::size_t size = s.data.value("pageSize", std::size_t(100));
    std::size_t page = 1;
    try {
      page = std::max<std::size_t>(1, std::stoul(req.has_header("page") ? req.get_header_value("page") : std::string("1")));
    } catch (const std::exception&) {
    }
    const std::size_t pages = (kind.size() + size - 1) / size;
    if (page > pages && s.data.value("pastEnd", "empty") == "repeat" && pages > 0) page = pages;
    json out = json::array();
    for (std::size_t i = (page - 1) * size; i < kind.size() && i < page * size; ++i) out.push_back(kind[i]);
    res.status = 200;
    res.set_content(out.dump(), "application/json; charset=utf-8");
  });
}

const RouteFamily axonaut_routes{"service-axonaut", add_axonaut_routes};

}  // namespace
}  // namespace sandbox::services
