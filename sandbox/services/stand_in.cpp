#include "stand_in.hpp"

namespace sandbox::services {

void add_stand_in_control(httplib::Server& http, StandIn& state, const std::string& name) {
  http.Post("/sandbox/services/" + name, [&state](const httplib::Request& req, httplib::Response& res) {
    json j = json::parse(req.body, nullptr, false);
    if (!j.is_object()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(state.mutex);
    state.data = j.value("data", json::object());
    state.faults.clear();
    for (auto& f : j.value("faults", json::array())) state.faults.push_back(f);
    state.requests = json::array();
    res.status = 204;
  });
  http.Get("/sandbox/services/" + name + "/requests", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(state.mutex);
    res.set_content(state.requests.dump(), "application/json");
  });
}

namespace {

// True when a queued fault answered the request.
bool take_request(StandIn& state, const httplib::Request& req, httplib::Response& res,
                  const std::vector<std::string>& headers) {
  std::lock_guard lock(state.mutex);
  json seen = {{"path", req.path}, {"query", json::object()}, {"headers", json::object()}};
  for (const auto& [k, v] : req.params) seen["query"][k] = v;
  for (const auto& h : headers)
    if (req.has_header(h)) seen["headers"][h] = req.get_header_value(h);
  state.requests.push_back(std::move(seen));
  if (state.faults.empty()) return false;
  json f = std::move(state.faults.front());
  state.faults.pop_front();
  res.status = f.value("status", 500);
  if (auto it = f.find("body"); it != f.end())
    res.set_content(it->is_string() ? it->get<std::string>() : it->dump(), "application/json");
  if (auto it = f.find("headers"); it != f.end() && it->is_object())
    for (auto h = it->begin(); h != it->end(); ++h) res.set_header(h.key(), h->get<std::string>());
  return true;
}

httplib::Server::Handler guarded(StandIn& state, std::vector<std::string> headers, Answer answer) {
  return [&state, headers = std::move(headers), answer = std::move(answer)](const httplib::Request& req, httplib::Response& res) {
    if (take_request(state, req, res, headers)) return;
    std::lock_guard lock(state.mutex);
    answer(req, res);
  };
}

}  // namespace

void stand_in_get(httplib::Server& http, StandIn& state, const std::string& pattern, std::vector<std::string> headers,
                  Answer answer) {
  http.Get(pattern, guarded(state, std::move(headers), std::move(answer)));
}

void stand_in_post(httplib::Server& http, StandIn& state, const std::string& pattern, std::vector<std::string> headers,
                   Answer answer) {
  http.Post(pattern, guarded(state, std::move(headers), std::move(answer)));
}

}  // namespace sandbox::services
