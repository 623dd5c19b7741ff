#pragma once
// The fixed addresses of the outside services whose host is not the user's to choose. A test
// that plays such a service on the loopback names it at start-up with RUVARIVEDO_CONNECTOR_HOSTS
// ("axonaut=http://127.0.0.1:4711/axonaut,..."); only loopback addresses are taken from there,
// so a normal run always talks to the real services.
#include <string>
#include <string_view>

namespace ruvarivedo::connectors {

// The service's base address, without a trailing "/" ("https://axonaut.com").
std::string service_base(std::string_view service);

}  // namespace ruvarivedo::connectors
