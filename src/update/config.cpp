#include "update/config.hpp"

#include "options/service_addresses.hpp"

namespace ruvarivedo::update {

namespace {
// The release-signing key: base64 of its minisign public-key file (comment line and key line).
constexpr const char* release_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTlCMkM4NzUzOEQ0MzYwMgpSV1FDTnRRNGRjaXlXVjBDOUdJMG5EaEJZL1JQ"
    "cktMbFpjWldROUQxUG50T0toQW5SdFFWRXRuRgo=";
}  // namespace

UpdaterConfig compiled_updater_config() {
  return UpdaterConfig{.endpoints = {options::service_addresses().issuer + "/desktop/ruvarivedo/latest.json"},
                       .pubkey = release_public_key,
                       .require_signed_version = true};
}

}  // namespace ruvarivedo::update
