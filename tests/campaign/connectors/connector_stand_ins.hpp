#pragma once
// One sandbox for the whole program, its stand-ins named as the connectors' services: a service's
// address is read once, at the first request, so every test file of the program shares it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "account/sandbox_process.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::testing {

struct ConnectorStandIns {
  TempHome home;
  SandboxProcess sandbox{home.root / "sandbox"};
  ConnectorStandIns() {
    ::setenv("RUVARIVEDO_CONNECTOR_HOSTS", fmt::format("mailchimp={0}/mailchimp,axonaut={0}/axonaut", sandbox.issuer()).c_str(), 1);
  }
  // The service's data and the answers queued before them; what it was asked is forgotten.
  void set(const std::string& service, const nlohmann::json& data, const nlohmann::json& faults = nlohmann::json::array()) {
    httplib::Client c("127.0.0.1", sandbox.port);
    auto r = c.Post("/sandbox/services/" + service, nlohmann::json{{"data", data}, {"faults", faults}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204);
  }
  nlohmann::json requests(const std::string& service) {
    httplib::Client c("127.0.0.1", sandbox.port);
    auto r = c.Get("/sandbox/services/" + service + "/requests");
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  }
};

inline ConnectorStandIns& connector_stand_ins() {
  static ConnectorStandIns s;
  return s;
}

}  // namespace ruvarivedo::testing
