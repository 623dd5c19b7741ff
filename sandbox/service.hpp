#pragma once
// What every family of routes shares: the settings, the state and the signing key, the API's
// bearer check, and the one place where families register.
//
// A family of routes lives in its own file (account_routes.cpp, user_routes.cpp ...) and registers
// itself there, so adding one touches no other file:
//
//   void add_lists_routes(httplib::Server& http, Service& svc) { http.Get("/api/lists", ...); }
//   const RouteFamily lists_routes{"lists", add_lists_routes};
#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "keys.hpp"
#include "sandbox.hpp"
#include "store.hpp"

namespace sandbox {

using json = nlohmann::json;

struct Service {
  Settings settings;
  Store store;
  SigningKey key;
};

std::uint64_t now_s();
// Codes and refresh tokens are kept only as digests: the state file never holds a usable token.
std::string digest(const std::string& secret);
void send_json(httplib::Response& res, int status, const json& body);
// The same, compressed with brotli at the quality a service uses for answers made on the fly
// when the client accepts it (the server's own compression takes the highest quality, which
// costs more than the answer's making).
void send_json_compressed(const httplib::Request& req, httplib::Response& res, int status, const json& body);

// The bearer's user, or the API's 401 refusal already written into `res`.
std::optional<User> api_user(Service& svc, const httplib::Request& req, httplib::Response& res);

using AddRoutes = void (*)(httplib::Server& http, Service& svc);

// Registers a family at static initialisation; serve() adds every family, in the order of their
// names, once the state is open and the port bound.
struct RouteFamily {
  RouteFamily(const char* name, AddRoutes add);
};

void add_all_routes(httplib::Server& http, Service& svc);

}  // namespace sandbox
