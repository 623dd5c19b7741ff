#pragma once
// The signing key of the identity and access tokens, generated at first start and kept in the state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store.hpp"

namespace sandbox {

struct SigningKey {
  std::string kid;
  std::string private_pem;
};
std::expected<SigningKey, std::string> load_or_create_key(Store& store);

std::string sign_jwt(const SigningKey& key, const nlohmann::json& claims);
// The claims of a token signed by `key` that has not expired; nothing otherwise.
std::optional<nlohmann::json> check_jwt(const SigningKey& key, const std::string& token, std::uint64_t now);
nlohmann::json public_jwk(const SigningKey& key);

}  // namespace sandbox
