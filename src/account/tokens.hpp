#pragma once
// The account server once the browser step is over: the token endpoint and the check of the
// identity token against the published key set.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/session.hpp"
#include "base/cmd_error.hpp"

namespace ruvarivedo::account {

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::uint64_t> expires_in;
};

struct TokenError {
  CmdError message;
  bool refused = false;  // the server answered 400 or 401: it refused the grant
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded (a space becomes "+").
std::string form_encode(std::string_view text);
std::string form_body(const FormPairs& pairs);

// `issuerUrl` without its trailing slashes.
std::string trimmed_issuer(std::string_view issuer);

// "400 Bad Request"; "<unknown status code>" in place of an unknown phrase.
std::string status_text(long status);

// The error text names the fault (and where the reader found it).
std::expected<TokenResponse, std::string> parse_token_response(std::string_view text);

CmdError unreachable_error(std::string_view e);

std::expected<TokenResponse, TokenError> token_request(std::string_view issuer, const FormPairs& form);

// `now` is the Unix time used for the expiry check.
Result<UserProfile> verify_id_token(const OAuthConfig& config, std::string_view id_token, std::uint64_t now);

// Checks a token against an already fetched key set (the part of verify_id_token after the download).
Result<UserProfile> verify_id_token_with(const OAuthConfig& config, std::string_view id_token,
                                         const nlohmann::json& header, const nlohmann::json& jwks, std::uint64_t now);

Result<UserProfile> profile_from_claims(const nlohmann::json& claims);

}  // namespace ruvarivedo::account
