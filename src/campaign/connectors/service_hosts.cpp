/*
 * Gives the base address of a service: a loopback override from the environment when one was
 * accepted, else the address in the connector table, else an empty string for an unknown name.
 */
#include "campaign/connectors/service_hosts.hpp"

#include <cstdlib>
#include <map>

#include "campaign/connectors/connector_table.hpp"
#include "campaign/connectors/service_http.hpp"

namespace ruvarivedo::connectors {
namespace {

const std::map<std::string, std::string, std::less<>>& overrides() {
  // Built at the first call and kept, so later changes to the environment have no effect.
  static const auto map = [] {
    std::map<std::string, std::string, std::less<>> out;
    const char* env = std::getenv("RUVARIVEDO_CONNECTOR_HOSTS");
    std::string_view rest = env ? env : "";
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      auto eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      std::string url(item.substr(eq + 1));
      auto origin = url_origin(url);
      if (!origin || (origin->host != "127.0.0.1" && origin->host != "localhost" && origin->host != "[::1]")) continue;
      while (url.ends_with('/')) url.pop_back();
      // When a service is named twice, emplace keeps the first accepted address.
      out.emplace(std::string(item.substr(0, eq)), std::move(url));
    }
    return out;
  }();
  return map;
}

}  // namespace

std::string service_base(std::string_view service) {
  if (auto it = overrides().find(service); it != overrides().end()) return it->second;
  const ConnectorService* s = find_connector(service);
  return s ? std::string(s->base) : std::string();
}

}  // namespace ruvarivedo::connectors
