#include "account/access_token.hpp"

#include "base/try.hpp"
#include "i18n/text.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::account {
namespace {

CmdError expired() { return cmd_error("Votre session a expiré : reconnectez-vous."); }

std::mutex g_provider_mutex;
TokenProvider g_provider;

}  // namespace

std::expected<TokenResponse, TokenError> refresh_tokens(const std::string& refresh_token, const OAuthConfig& config) {
  auto answer = token_request(config.issuerUrl, {{"grant_type", "refresh_token"},
                                                 {"refresh_token", refresh_token},
                                                 {"client_id", config.clientId}});
  if (!answer) {
    if (answer.error().refused) delete_session();
    return answer;
  }
  if (answer->refresh_token) {
    // Read, replace, write under one lock so that an overlapping sign-in cannot be lost; a
    // store that cannot be read is an error here, never a reason to write a profile-less entry.
    std::lock_guard lock(session_store_mutex());
    auto stored = load_session_checked();
    if (!stored) return std::unexpected(TokenError{stored.error(), false});
    StoredSession s = stored->value_or(StoredSession{});
    s.refreshToken = answer->refresh_token;
    if (auto saved = save_session(s); !saved) return std::unexpected(TokenError{saved.error(), false});
  }
  return answer;
}

Result<std::optional<std::string>> access_token(AuthState& state, bool force) {
  std::lock_guard lock(state.session_mutex);
  auto& s = state.session;
  if (!force && s.token && s.expires_at > now_of(state) + 60) return s.token;
  if (!s.config) return std::optional<std::string>();
  // A keyring that cannot be read (locked, no service) is not a lost session: say so and keep it.
  auto stored = TRY(load_session_checked());
  if (!stored || !stored->refreshToken) return std::unexpected(expired());
  auto answer = refresh_tokens(*stored->refreshToken, *s.config);
  if (!answer) {
    if (answer.error().refused) return std::unexpected(expired());
    return std::unexpected(answer.error().message);
  }
  s.token = answer->access_token;
  s.expires_at = now_of(state) + answer->expires_in.value_or(300);
  return s.token;
}

Result<std::optional<UserProfile>> auth_restore(AuthState& state, const OAuthConfig& config) {
  TRY(options::check_server_url(config.issuerUrl, "du serveur de connexion"));
  // Nothing stored shows the sign-in screen; a keyring that cannot be read is reported instead, so
  // that the user can unlock it and try again rather than sign in anew.
  auto checked_store = TRY(load_session_checked());
  const auto& stored = checked_store;
  if (!stored || !stored->refreshToken) return std::optional<UserProfile>();
  auto answer = refresh_tokens(*stored->refreshToken, config);
  if (!answer) {
    if (answer.error().refused) return std::optional<UserProfile>();
    return std::unexpected(answer.error().message);
  }
  if (!answer->id_token && !stored->profile) return std::optional<UserProfile>();
  std::optional<UserProfile> verified;
  if (answer->id_token) verified = TRY(verify_id_token(config, *answer->id_token, now_of(state)));
  const UserProfile& profile = verified ? *verified : *stored->profile;
  TRY(install_session(state, config, answer->access_token, answer->expires_in, answer->refresh_token, profile));
  return profile;
}

void auth_logout(AuthState& state) {
  // Deleting under the session lock waits for a refresh in flight, so a rotated refresh token
  // cannot be saved after the entry is gone.
  std::lock_guard lock(state.session_mutex);
  delete_session();
  state.session = AuthSession{};
  std::lock_guard who(state.who_mutex);
  state.technical_id.clear();
}

void set_token_provider(TokenProvider provider) {
  std::lock_guard lock(g_provider_mutex);
  if (!g_provider) g_provider = std::move(provider);
}

std::optional<std::string> call_token_provider(bool force, bool* was_set) {
  TokenProvider p;
  {
    std::lock_guard lock(g_provider_mutex);
    p = g_provider;
  }
  if (was_set) *was_set = bool(p);
  if (!p) return std::nullopt;
  return p(force);
}

}  // namespace ruvarivedo::account
