// Stand-in of an E-deal account's REST API under any access address: GET {access}Population and
// {access}PopulationEntry with "filter", "restrict_to" (and "nb_of_result"), the security token
// in "X-Authorization", answers {"data": {"query_results": [...], "next_page_uri": ...}}.
// Data: {"token", "populations": [{"PopID", "PopName", "PopIsPer"}], "members": {PopID: [...]},
// "pageSize": N (default 100), "next": "absolute" (default), "relative", "same" or an address}.
#include "../service.hpp"
#include "stand_in.hpp"

namespace sandbox::services {
namespace {

StandIn& edeal_state() {
  static StandIn s;
  return s;
}

// The query again with "offset" set: the address of the next page, as E-deal writes it.
std::string edeal_next_uri(const httplib::Request& req, const json& data, std::size_t offset) {
  const std::string mode = data.value("next", "absolute");
  std::string query;
  for (const auto& [k, v] : req.params) {
    if (k == "offset") continue;
    query += (query.empty() ? "?" : "&") + httplib::detail::encode_query_param(k) + "=" + httplib::detail::encode_query_param(v);
  }
  query += (query.empty() ? "?" : "&") + std::string("offset=") + std::to_string(offset);
  const std::string resource = req.path.substr(req.path.rfind('/') + 1);
  if (mode == "relative") return resource + query;
  // The very address asked, as the client wrote it.
  if (mode == "same") return "http://" + req.get_header_value("Host") + req.target;
  if (mode == "absolute") return "http://" + req.get_header_value("Host") + req.path + query;
  return mode;
}

// The value after "{{[<field>,=," in a filter, up to "]}}".
std::optional<std::string> filter_value(const std::string& filter, const std::string& field) {
  const std::string head = "{{[" + field + ",=,";
  if (!filter.starts_with(head) || !filter.ends_with("]}}")) return std::nullopt;
  return filter.substr(head.size(), filter.size() - head.size() - 3);
}

// Runs with the state locked.
void edeal_answer(const httplib::Request& req, httplib::Response& res, bool members) {
  auto& s = edeal_state();
  if (req.get_header_value("X-Authorization") != s.data.value("token", ""))
    return send_json(res, 401, {{"error", "Invalid token"}});
  const std::string filter = req.get_param_value("filter");
  json all = json::array();
  if (members) {
    auto id = filter_value(filter, "PpePopID");
    if (!id || !req.has_param("restrict_to")) return send_json(res, 400, {{"error", "Bad query"}});
    all = s.data.value("members", json::object()).value(*id, json::array());
  } else {
    auto per = filter_value(filter, "PopIsPer");
    if (!per) return send_json(res, 400, {{"error", "Bad query"}});
    for (const auto& p : s.data.value("populations", json::array()))
      if (p.value("PopIsPer", 1) == std::stoi(*per)) all.push_back(json{{"PopID", p.value("PopID", json())}, {"PopName", p.value("PopName", json())}});
  }
  std::size_t page_size = s.data.value("pageSize", std::size_t(100)), offset = 0;
  if (req.has_param("nb_of_result")) page_size = std::min<std::size_t>(page_size, std::stoul(req.get_param_value("nb_of_result")));
  if (req.has_param("offset")) offset = std::stoul(req.get_param_value("offset"));
  json page = json::array();
  for (std::size_t i = offset; i < all.size() && i < offset + page_size; ++i) page.push_back(all[i]);
  json next = offset + page_size < all.size() ? json(edeal_next_uri(req, s.data, offset + page_size)) : json(nullptr);
  send_json(res, 200, {{"data", {{"query_results", page}, {"next_page_uri", next}}}});
}

void add_edeal_routes(httplib::Server& http, Service&) {
  add_stand_in_control(http, edeal_state(), "edeal");
  const std::vector<std::string> headers = {"Accept", "X-Authorization"};
  stand_in_get(http, edeal_state(), R"(/(.*)/Population)", headers,
               [](const httplib::Request& req, httplib::Response& res) { edeal_answer(req, res, false); });
  stand_in_get(http, edeal_state(), R"(/(.*)/PopulationEntry)", headers,
               [](const httplib::Request& req, httplib::Response& res) { edeal_answer(req, res, true); });
}

const RouteFamily edeal_routes{"service-edeal", add_edeal_routes};

}  // namespace
}  // namespace sandbox::services
