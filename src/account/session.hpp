#pragma once
// The signed-in session: the in-memory part (access token, its expiry, the account-server
// settings), the account profile, and the credential-store entry "session" that keeps the
// refresh token and the profile across restarts.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::platform {
struct CredentialStore;
}

namespace ruvarivedo::account {

struct OAuthConfig {
  std::string issuerUrl;
  std::string clientId;
  std::uint16_t redirectPort = 0;
  bool operator==(const OAuthConfig&) const = default;
};

struct UserProfile {
  std::string userUuid;
  std::string email;
  std::string technicalId;
  std::optional<std::string> onBehalfOf;
  std::optional<std::string> accountName;
  bool isAdmin = false;
  std::optional<std::string> timezone;
  std::optional<std::string> locale;
  bool operator==(const UserProfile&) const = default;
};

struct StoredSession {
  std::optional<std::string> refreshToken;
  std::optional<UserProfile> profile;
  bool operator==(const StoredSession&) const = default;
};

struct AuthSession {
  std::optional<std::string> token;
  std::uint64_t expires_at = 0;  // Unix seconds
  std::optional<OAuthConfig> config;  // present while somebody is signed in
};

// The one-shot signal that ends a browser sign-in in progress (see sign_in.hpp).
struct CancelSignal;

struct AuthState {
  std::mutex session_mutex;  // held by a refresh for its whole run
  AuthSession session;
  std::mutex cancel_mutex;  // taken only for an instant
  std::shared_ptr<CancelSignal> login_cancel;
  // Whose session it is, readable without waiting for a refresh in flight: the technical id of
  // the signed-in profile, empty while nobody is signed in.
  std::mutex who_mutex;  // taken only for an instant
  std::string technical_id;
  // Unix time in seconds; replaced by tests. A clock before 1970 counts as 0.
  std::function<std::uint64_t()> unix_now;
};

std::uint64_t system_unix_now();
// The signed-in profile's technical id; nothing while nobody is signed in.
std::optional<std::string> signed_in_technical_id(AuthState& state);
std::uint64_t now_of(const AuthState& state);

// JSON forms. Writing: every key, nulls for absent values, in the record's order. Reading:
// lenient about order, unknown keys and absent optional keys; strict about types.
nlohmann::ordered_json profile_to_json(const UserProfile& p);
std::optional<UserProfile> profile_from_json(const nlohmann::json& j);
std::string stored_session_text(const StoredSession& s);
std::optional<StoredSession> stored_session_from_text(std::string_view text);

inline constexpr std::string_view session_user = "session";

// The stored session, or nothing (a store that cannot be read counts as none).
std::optional<StoredSession> load_session();
// Like load_session, but a failing store is reported ("Trousseau indisponible : {e}") instead
// of being taken for a missing entry: callers that rewrite the entry must not erase a profile
// they could not read.
Result<std::optional<StoredSession>> load_session_checked();
Result<void> save_session(const StoredSession& s);
void delete_session();
std::optional<std::string> stored_technical_id();

// Writes of the entry that read it first hold this lock, so two of them never lose each
// other's refresh token.
std::recursive_mutex& session_store_mutex();

// Makes a freshly obtained session current: display time zone, stored session, in-memory
// token. The in-memory session is untouched when the save fails.
Result<void> install_session(AuthState& state, const OAuthConfig& config, const std::string& access_token,
                             std::optional<std::uint64_t> expires_in,
                             const std::optional<std::string>& refresh_token, const UserProfile& profile);

// Where the session's zone goes after a sign-in or restore (set by the start-up code).
std::function<void(const std::optional<std::string>&)>& display_time_zone_hook();

// Replaces the process's credential store for the session entry (nullptr: back to the real one).
void use_credential_store_for_tests(platform::CredentialStore* store);

}  // namespace ruvarivedo::account
