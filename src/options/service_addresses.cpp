/*
 * Holds the process's service addresses behind a mutex, starting from the build's constants, and
 * derives another set from a base address and an optional port. Deriving changes nothing: the set
 * takes effect when it is handed to set_service_addresses().
 */
#include "options/service_addresses.hpp"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "base/try.hpp"
#include "build_config.hpp"
#include "i18n/text.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::options {
namespace {

std::mutex addresses_mutex;
// Callers hold addresses_mutex while they use the reference.
ServiceAddresses& current_addresses() {
  static ServiceAddresses a{build::issuer_url, build::api_url, build::editor_url, std::nullopt};
  return a;
}

}  // namespace

Result<std::optional<ServiceAddresses>> service_addresses_from(const char* base, const char* port) {
  if (!base || !*base) return std::nullopt;
  std::string issuer(base);
  while (issuer.ends_with('/')) issuer.pop_back();
  TRY(check_server_url(issuer, "du serveur de connexion"));
  ServiceAddresses a{issuer, issuer + "/api", issuer + "/editor", std::nullopt};
  if (port && *port) {
    std::string_view text(port);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number from 1 to 65535: "80a", "0" and "65536" are all refused.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
      return std::unexpected(cmd_error("Port de connexion invalide : {port}", {{"port", std::string(text)}}));
    a.sign_in_port = static_cast<std::uint16_t>(value);
  }
  return a;
}

Result<std::optional<ServiceAddresses>> service_addresses_from_environment() {
  return service_addresses_from(std::getenv("RUVARIVEDO_SERVICE_URL"), std::getenv("RUVARIVEDO_SIGN_IN_PORT"));
}

ServiceAddresses service_addresses() {
  std::lock_guard lock(addresses_mutex);
  return current_addresses();
}

void set_service_addresses(ServiceAddresses addresses) {
  std::lock_guard lock(addresses_mutex);
  current_addresses() = std::move(addresses);
}

}  // namespace ruvarivedo::options
