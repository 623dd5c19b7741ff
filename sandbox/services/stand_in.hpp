#pragma once
// What the stand-ins of the outside services share: each keeps its data and faults in memory,
// set by a test through POST /sandbox/services/<name>, and the requests it received, read back
// through GET /sandbox/services/<name>/requests.
//
//   {"data": {...the service's own...}, "faults": [{"status": 503}, {"status": 200, "body": "x"}]}
//
// A fault answers the next request of the service instead of the data, once, in order.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace sandbox::services {

using json = nlohmann::json;

struct StandIn {
  std::mutex mutex;
  json data = json::object();
  std::deque<json> faults;
  json requests = json::array();
};

// Adds the control routes of the service `name` to the server.
void add_stand_in_control(httplib::Server& http, StandIn& state, const std::string& name);

// Records the request (path, query pairs, the headers named), then answers a queued fault when
// there is one: true when `res` is written.
bool take_request(StandIn& state, const httplib::Request& req, httplib::Response& res,
                  const std::vector<std::string>& headers);

}  // namespace sandbox::services
