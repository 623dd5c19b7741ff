#pragma once
// The network test of the connection settings: each target is requested once, all at the same
// time, and the sign-in return port is checked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "options/http_client.hpp"

namespace ruvarivedo::options {

struct DiagnosticRow {
  std::string name;
  std::string url;
  bool ok = false;
  std::optional<std::int64_t> ms;  // none when no response came, and for the port row
  std::string message;             // in the user's language
  bool operator==(const DiagnosticRow&) const = default;
};
void to_json(nlohmann::json& j, const DiagnosticRow& row);

inline constexpr long diagnosis_timeout_s = 10;

// One row per target in their order, then the port row when a port is given. Never fails.
std::vector<DiagnosticRow> run_network_diagnosis(const Proxy& proxy, const std::vector<Target>& targets,
                                                 std::optional<std::uint16_t> callback_port,
                                                 long timeout_s = diagnosis_timeout_s);

DiagnosticRow diagnose_target(const std::expected<HttpClient, std::string>& client, const Proxy& proxy,
                              const Target& target);

DiagnosticRow check_loopback_port(std::uint16_t port);

}  // namespace ruvarivedo::options
