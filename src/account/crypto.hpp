#pragma once
// Small cryptographic pieces of the sign-in: URL-safe base64, SHA-256, secure random values and
// the RS256 check of a JSON Web Token against one JSON Web Key.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"

namespace ruvarivedo::account {

// RFC 4648 section 5 alphabet, without "=" padding.
inline std::string base64url_encode(std::string_view bytes) { return base::base64_encode(bytes, base::Base64Form::url); }
// Unpadded base64url; nothing for a foreign character or a length no encoding has.
inline std::optional<std::string> base64url_decode(std::string_view text) {
  return base::base64_decode(text, base::Base64Form::url);
}

std::string sha256(std::string_view bytes);

// `count` bytes from the operating system's secure generator, base64url without padding.
std::string random_urlsafe(std::size_t count);

// PKCE S256: base64url(SHA-256(verifier)).
std::string code_challenge(std::string_view verifier);

// The three parts of a compact JWT, the first two decoded.
struct JwtParts {
  nlohmann::json header;
  nlohmann::json payload;
  std::string signing_input;  // "<header>.<payload>" as received
  std::string signature;      // decoded bytes
};
// Header and payload must be JSON objects; the error text says what is wrong.
std::expected<JwtParts, std::string> split_jwt(std::string_view token);

// Checks an RS256 signature with an RSA key given as a JWK ("kty" "RSA", "n", "e"). The error
// text tells why the key cannot be used or why the signature does not hold.
std::expected<void, std::string> verify_rs256(const nlohmann::json& jwk, std::string_view signing_input,
                                              std::string_view signature);

}  // namespace ruvarivedo::account
