/*
 * Runs the sandbox's HTTP server and holds the helpers its routes share. Route families enter
 * themselves in a table during static initialisation, before serve() runs. serve() then goes
 * through a fixed sequence: state file, users, signing key, port, issuer, routes, and finally a
 * blocking listen. Routes all receive the same Service by reference, a local of serve() that
 * outlives the server. Bearer routes pass through api_user(), which checks the token first and the
 * account second.
 */
#include "service.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>

#include <brotli/encode.h>
#include <fmt/format.h>

#include "account/crypto.hpp"

namespace sandbox {
namespace {

// Built on the first call, so families in other source files can register whatever order static
// initialisation takes. The keys are views: a name must live as long as the program, as a string
// literal does.
std::map<std::string_view, AddRoutes>& families() {
  static std::map<std::string_view, AddRoutes> all;
  return all;
}

}  // namespace

std::uint64_t now_s() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The same secret gives the same digest each time, so a presented secret can be matched by
// digesting it again.
std::string digest(const std::string& secret) {
  return ruvarivedo::account::base64url_encode(ruvarivedo::account::sha256(secret));
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_json_compressed(const httplib::Request& req, httplib::Response& res, int status, const json& body) {
  constexpr int answer_quality = 5;
  std::string text = body.dump();
  if (req.get_header_value("Accept-Encoding").find("br") == std::string::npos) return send_json(res, status, body);
  // The size function returns 0 when the bound would overflow, hence the empty check below. `size`
  // goes in as the buffer's capacity and comes back as the length written.
  std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = packed.size();
  if (packed.empty() ||
      !BrotliEncoderCompress(answer_quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(packed.data())))
    return send_json(res, status, body);
  // Without this cut the answer would end in the zero bytes left over from the worst-case buffer.
  packed.resize(size);
  res.status = status;
  res.set_header("Content-Encoding", "br");
  // With a charset the type is not one the server compresses again.
  res.set_content(std::move(packed), "application/json; charset=utf-8");
}

std::optional<User> api_user(Service& svc, const httplib::Request& req, httplib::Response& res) {
  std::string auth = req.get_header_value("Authorization");
  std::optional<json> claims;
  // 7 is the length of "Bearer ". Any other scheme leaves `claims` empty and meets the same 401 as
  // a bad token.
  if (auth.starts_with("Bearer ")) claims = check_jwt(svc.key, auth.substr(7), now_s());
  if (!claims || claims->value("aud", "") != "ruvarivedo.api") {
    send_json(res, 401, {{"Reason", "INVALID_TOKEN"}, {"Message", "Jeton d'accès invalide ou expiré."}});
    return std::nullopt;
  }
  // Taken only after the token check, so the signature work doesn't hold up other requests. The
  // user is returned by value and outlasts the lock.
  std::lock_guard lock(svc.store.mutex);
  auto user = find_user(svc.store, claims->value("email", ""));
  if (!user || !user->technical_id) {
    send_json(res, 401, {{"Reason", "ACCOUNT_NOT_FOUND"}, {"Message", "Aucun compte Ruvarivedo pour ce login."}});
    return std::nullopt;
  }
  return user;
}

// emplace keeps the first entry, so a second family under an already used name would be dropped
// silently: names must be unique.
RouteFamily::RouteFamily(const char* name, AddRoutes add) { families().emplace(name, add); }

void add_all_routes(httplib::Server& http, Service& svc) {
  for (const auto& [name, add] : families()) add(http, svc);
}

int serve(Settings settings) {
  Service svc;
  svc.settings = std::move(settings);
  if (auto opened = open_store(svc.store, svc.settings.state_path); !opened) {
    std::fprintf(stderr, "ruvarivedo-sandbox: state %s: %s\n", svc.settings.state_path.c_str(), opened.error().c_str());
    return 1;
  }
  try {
    seed_users(svc.store);
  } catch (const WriteFailed& e) {
    std::fprintf(stderr, "ruvarivedo-sandbox: state %s: %s\n", svc.settings.state_path.c_str(), e.what());
    return 1;
  }
  auto key = load_or_create_key(svc.store);
  if (!key) {
    std::fprintf(stderr, "ruvarivedo-sandbox: %s\n", key.error().c_str());
    return 1;
  }
  svc.key = *key;

  httplib::Server http;
  // As web servers do on connections kept alive (nginx's tcp_nodelay): the end of an answer leaves
  // at once, instead of waiting for the client's delayed acknowledgement of the part before.
  http.set_tcp_nodelay(true);
  // Port 0 lets the system choose a free one. Both branches end in the real port, or a negative
  // number on failure.
  int port = svc.settings.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                    : (http.bind_to_port("127.0.0.1", svc.settings.port) ? svc.settings.port : -1);
  if (port < 0) {
    std::fprintf(stderr, "ruvarivedo-sandbox: cannot listen on 127.0.0.1:%d\n", svc.settings.port);
    return 1;
  }
  if (svc.settings.issuer.empty()) svc.settings.issuer = fmt::format("http://127.0.0.1:{}", port);
  // A route that throws (a write of the state that failed) answers 500 with the reason.
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "internal error";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    send_json(res, 500, {{"error", "server_error"}, {"message", what}});
  });
  try {
    add_all_routes(http, svc);
  } catch (const WriteFailed& e) {
    std::fprintf(stderr, "ruvarivedo-sandbox: state %s: %s\n", svc.settings.state_path.c_str(), e.what());
    return 1;
  }

  std::printf("listening on http://127.0.0.1:%d\n", port);
  // Output to a pipe is buffered, and the next call blocks: unflushed, a process waiting for this
  // line would not see it.
  std::fflush(stdout);
  return http.listen_after_bind() ? 0 : 1;
}

}  // namespace sandbox
