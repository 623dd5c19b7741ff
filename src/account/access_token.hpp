#pragma once
// The access token handed to the API callers: reused while it has more than 60 seconds to
// live, otherwise renewed with the stored refresh token; restore at start-up and sign-out.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/session.hpp"
#include "account/tokens.hpp"

namespace ruvarivedo::account {

// No token while nobody is signed in; that is not a failure.
Result<std::optional<std::string>> access_token(AuthState& state, bool force);

std::expected<TokenResponse, TokenError> refresh_tokens(const std::string& refresh_token, const OAuthConfig& config);

// The restored profile, or nothing when there is no usable stored session.
Result<std::optional<UserProfile>> auth_restore(AuthState& state, const OAuthConfig& config);

// Deletes the stored session and forgets the in-memory one. Never fails.
void auth_logout(AuthState& state);

// Blocking form of access_token for worker threads: a token, or nothing on any failure.
using TokenProvider = std::function<std::optional<std::string>(bool force)>;
void set_token_provider(TokenProvider provider);  // once, by the start-up code
// Nothing when it was never set.
std::optional<std::string> call_token_provider(bool force, bool* was_set = nullptr);

}  // namespace ruvarivedo::account
