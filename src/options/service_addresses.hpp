#pragma once
// The addresses of the maker's service. A normal run uses those fixed at build time; a test that
// starts its own service on a port chosen at run time names it at start-up with
// RUVARIVEDO_SERVICE_URL (the service's base address) and RUVARIVEDO_SIGN_IN_PORT (the sign-in's
// loopback port), so that several runs of the application can each have their own service.
#include <cstdint>
#include <optional>
#include <string>

#include "base/cmd_error.hpp"

namespace ruvarivedo::options {

struct ServiceAddresses {
  std::string issuer;  // account server, without a trailing slash
  std::string api;     // issuer + "/api"
  std::string editor;  // issuer + "/editor"
  std::optional<std::uint16_t> sign_in_port;  // unset: the page's own
  bool operator==(const ServiceAddresses&) const = default;
};

// The addresses a base address and a sign-in port (either may be null) name: nothing when base is
// unset or empty; an error when base is no acceptable service address or port is not a port.
Result<std::optional<ServiceAddresses>> service_addresses_from(const char* base, const char* port);

// service_addresses_from() on the two environment variables, read at start-up.
Result<std::optional<ServiceAddresses>> service_addresses_from_environment();

// The addresses in use: the build's, unless set_service_addresses() was called at start-up.
ServiceAddresses service_addresses();
void set_service_addresses(ServiceAddresses addresses);

}  // namespace ruvarivedo::options
