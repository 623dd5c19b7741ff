// Test controls: refusals and holds queued for an API path, and the health check that tells a
// starting test the service is up.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "service.hpp"

namespace sandbox {
namespace {

// A refusal queued for this API path by a test, answered once.
bool queued_refusal(Store& store, const std::string& path, httplib::Response& res) {
  std::lock_guard lock(store.mutex);
  auto q = store.conn.prepare("SELECT id, status, body FROM refusals WHERE path = ?1 ORDER BY id LIMIT 1");
  if (!q) return false;
  auto row = q->bind(1, path).step();
  if (!row || !*row) return false;
  written(store.conn.run("DELETE FROM refusals WHERE id = ?1", q->int64(0)));
  res.status = int(q->int64(1));
  auto body = q->text(2);
  if (!body.empty()) res.set_content(body, "application/json");
  return true;
}

// A hold queued for an API path by a test: the next request to it waits, counted as waiting, until
// POST /sandbox/holds/release (two minutes at most), so that a test acts while the client waits
// for that answer, whatever the machine's pace. Each waiting request has its turn, in the order
// it came: a release lets every one go, or the next `count` of them.
struct PathHolds {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, int> queued;
  int waiting = 0;
  std::int64_t turns = 0;     // the turns given to the requests held so far
  std::int64_t let_go = 0;    // every turn up to this one may go
};

PathHolds& path_holds() {
  static PathHolds holds;
  return holds;
}

void wait_if_held(const std::string& path) {
  auto& h = path_holds();
  std::unique_lock lock(h.mutex);
  auto it = h.queued.find(path);
  if (it == h.queued.end()) return;
  if (--it->second == 0) h.queued.erase(it);
  const auto turn = ++h.turns;
  ++h.waiting;
  h.released.wait_for(lock, std::chrono::minutes(2), [&] { return turn <= h.let_go; });
  --h.waiting;
}

void add_hold_routes(httplib::Server& http) {
  // {"path": "/scheduled", "count": n}: the next n requests to that API path wait.
  http.Post("/sandbox/holds", [](const auto& req, auto& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("path") || !j["path"].is_string())
      return send_json(res, 400, {{"error", "expected {path, count}"}});
    const int count = j.contains("count") && j["count"].is_number_integer() ? j["count"].template get<int>() : 1;
    auto& h = path_holds();
    std::lock_guard lock(h.mutex);
    h.queued[j["path"].template get<std::string>()] += count;
    res.status = 204;
  });
  http.Get("/sandbox/holds", [](const auto&, auto& res) {
    auto& h = path_holds();
    std::lock_guard lock(h.mutex);
    send_json(res, 200, {{"waiting", h.waiting}});
  });
  // Lets every waiting request go, or with {"count": n} the n that came first; the holds still
  // queued stay.
  http.Post("/sandbox/holds/release", [](const auto& req, auto& res) {
    auto j = json::parse(req.body, nullptr, false);
    auto& h = path_holds();
    {
      std::lock_guard lock(h.mutex);
      if (j.is_object() && j.contains("count") && j["count"].is_number_integer())
        h.let_go = std::min(h.turns, h.let_go + j["count"].template get<std::int64_t>());
      else
        h.let_go = h.turns;
    }
    h.released.notify_all();
    res.status = 204;
  });
}

void add_control_routes(httplib::Server& http, Service& svc) {
  // A refusal queued for an API path (or the editor's antispam analysis) answers the next request
  // to it, whatever the method.
  http.set_pre_routing_handler([&svc](const httplib::Request& req, httplib::Response& res) {
    std::string_view path = req.path;
    if (path.starts_with("/api/")) path.remove_prefix(4);
    else if (path != "/desktop/antispam") return httplib::Server::HandlerResponse::Unhandled;
    wait_if_held(std::string(path));
    return queued_refusal(svc.store, std::string(path), res) ? httplib::Server::HandlerResponse::Handled
                                                             : httplib::Server::HandlerResponse::Unhandled;
  });
  // The next answer of an API path ("/user", "/redlists/check" ...) is the given refusal: its
  // status and body (a JSON value, or a text sent as it is).
  http.Post("/sandbox/refusals", [&svc](const auto& req, auto& res) {
    auto j = json::parse(req.body, nullptr, false);
    if (!j.is_object() || !j.contains("path") || !j["path"].is_string() || !j.contains("status") ||
        !j["status"].is_number_integer())
      return send_json(res, 400, {{"error", "expected {path, status, body}"}});
    std::string body = !j.contains("body") || j["body"].is_null() ? std::string()
                       : j["body"].is_string()                     ? j["body"].template get<std::string>()
                                                                   : j["body"].dump();
    std::lock_guard lock(svc.store.mutex);
    written(svc.store.conn.run("INSERT INTO refusals (path, status, body) VALUES (?1, ?2, ?3)",
                             j["path"].template get<std::string>(), j["status"].template get<int>(), body));
    res.status = 204;
  });
  add_hold_routes(http);
  http.Get("/sandbox/health", [&svc](const auto&, auto& res) { send_json(res, 200, {{"issuer", svc.settings.issuer}}); });
}

const RouteFamily control_routes{"control", add_control_routes};

}  // namespace
}  // namespace sandbox
