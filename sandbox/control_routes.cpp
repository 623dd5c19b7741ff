// Test controls: refusals queued for an API path, and the health check that tells a starting test
// the service is up.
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

void add_control_routes(httplib::Server& http, Service& svc) {
  // A refusal queued for an API path (or the editor's antispam analysis) answers the next request
  // to it, whatever the method.
  http.set_pre_routing_handler([&svc](const httplib::Request& req, httplib::Response& res) {
    std::string_view path = req.path;
    if (path.starts_with("/api/")) path.remove_prefix(4);
    else if (path != "/desktop/antispam") return httplib::Server::HandlerResponse::Unhandled;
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
  http.Get("/sandbox/health", [&svc](const auto&, auto& res) { send_json(res, 200, {{"issuer", svc.settings.issuer}}); });
}

const RouteFamily control_routes{"control", add_control_routes};

}  // namespace
}  // namespace sandbox
