#pragma once
// What the stand-ins of the outside services share: each keeps its data and faults in memory,
// set by a test through POST /sandbox/services/<name>, and the requests it received, read back
// through GET /sandbox/services/<name>/requests.
//
//   {"data": {...the service's own...}, "faults": [{"status": 503}, {"status": 200, "body": "x"}]}
//
// A fault answers the next request of the service instead of the data, once, in order; with
// "repeat": true it answers every request from then on. Beside its status, body and headers, a
// fault may stream what a hostile service sends, produced as it goes out so that the sandbox
// itself holds none of it:
//   {"status": 200, "bytes": N}     a JSON string of N bytes ("xxx…")
//   {"status": 200, "endless": true} a JSON string that never ends
//   {"status": 200, "gzipBomb": N}  that JSON string of N bytes, gzip-compressed (about N / 1000)
// and, with "repeat", a service that pages on and on, every page new:
//   {"status": 200, "pageOf": {"items": N, "item": {...}}}  an array of N copies of the item, "{n}"
//                                   in its texts replaced by a number that grows with every item
//                                   (a text "{#}" by that number as a JSON number);
//                                   with "key": "contacts", the array as that key of an object,
//                                   beside the members of "extra" (a page count, say, or a next
//                                   page's address, "{n}" in it the page's last number); a key
//                                   that starts with "/" places the array deeper, as a JSON pointer
//                                   ("/data/query_results")
#include <cstdint>
#include <deque>
#include <functional>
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
  std::uint64_t generated = 0;  // items made for "pageOf" faults so far
};

// Adds the control routes of the service `name` to the server.
void add_stand_in_control(httplib::Server& http, StandIn& state, const std::string& name);

// Streams the hostile body a fault names ("bytes", "endless", "gzipBomb"); false when it names none.
bool stream_hostile_body(const json& fault, httplib::Response& res);

using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

// The prologue of every route of a stand-in: the request is recorded (path, query pairs, the
// headers named), a queued fault answers it when there is one, else `answer` runs with the
// state locked.
void stand_in_get(httplib::Server& http, StandIn& state, const std::string& pattern, std::vector<std::string> headers,
                  Answer answer);
void stand_in_post(httplib::Server& http, StandIn& state, const std::string& pattern, std::vector<std::string> headers,
                   Answer answer);

}  // namespace sandbox::services
