#pragma once
// The sandbox on a loopback port with the demo account signed in: an API access for the calls of
// one test, and the sandbox's test controls.
#include <httplib.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "account/crypto.hpp"
#include "account/sandbox_process.hpp"
#include "account/api_access.hpp"

namespace ruvarivedo::testing {

struct SandboxSession {
  std::unique_ptr<SandboxProcess> sandbox;
  std::string token;

  explicit SandboxSession(const std::filesystem::path& state) {
    sandbox = std::make_unique<SandboxProcess>(state, std::vector<std::string>{"--auto", "approve"});
    // The authorization code flow as the application runs it, answered by the sandbox at once.
    const std::string verifier = account::random_urlsafe(32);
    const std::string redirect = "http://127.0.0.1:9/callback";
    httplib::Client client("127.0.0.1", sandbox->port);
    httplib::Params q = {{"client_id", "ruvarivedo-desktop"}, {"response_type", "code"},
                         {"redirect_uri", redirect},         {"state", "s"},
                         {"code_challenge", account::code_challenge(verifier)},
                         {"code_challenge_method", "S256"},  {"scope", "openid email ruvarivedo.api"}};
    auto auth = client.Get("/authorize", q, httplib::Headers{});
    if (!auth) return;
    std::string location = auth->get_header_value("Location");
    auto at = location.find("code=");
    if (at == std::string::npos) return;
    std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
    auto tok = client.Post("/token", httplib::Params{{"grant_type", "authorization_code"},
                                                     {"client_id", "ruvarivedo-desktop"},
                                                     {"code", code},
                                                     {"redirect_uri", redirect},
                                                     {"code_verifier", verifier}});
    if (!tok) return;
    auto j = nlohmann::json::parse(tok->body, nullptr, false);
    if (j.is_object() && j.contains("access_token")) token = j["access_token"];
  }
  account::ApiAccess api() const { return {sandbox->api(), token}; }
  // `email` becomes a validated sender of the demo account: the service sends from no other.
  void validate_sender(const std::string& email) const {
    httplib::Client client("127.0.0.1", sandbox->port);
    (void)client.Post("/sandbox/senders", nlohmann::json{{"owner", "demo@rovure.example"}, {"email", email}}.dump(),
                      "application/json");
  }
  // Creates a list of the demo account; its id.
  std::int64_t add_list(nlohmann::json list) {
    list["owner"] = "demo@rovure.example";
    httplib::Client client("127.0.0.1", sandbox->port);
    auto r = client.Post("/sandbox/lists", list.dump(), "application/json");
    if (!r || r->status != 200) return 0;
    return nlohmann::json::parse(r->body)["ListId"].get<std::int64_t>();
  }
};

}  // namespace ruvarivedo::testing
