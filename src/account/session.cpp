/*
 * Keeps the signed-in session in two places: as JSON text in the credential store, and in
 * AuthState for the running process. Loading goes from the store's text through
 * stored_session_from_text and profile_from_json; saving takes the reverse path. install_session
 * joins both halves and writes the store first, so that a failed save returns before memory
 * changes. Work on the stored entry is serialised by session_store_mutex, while AuthState has its
 * own locks, taken here in the order session_mutex, then who_mutex.
 */
#include "account/session.hpp"

#include <chrono>

#include "base/try.hpp"
#include "i18n/text.hpp"
#include "options/options.hpp"
#include "options/secret_mask.hpp"
#include "platform/credentials.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// An absent value becomes an explicit null, so the key is still written. J is named so that both
// branches of the conditional have the same type.
template <class J>
ojson opt(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}

// Absent or null: nothing; a string: its value; anything else: unreadable.
bool read_optional(const json& j, const char* key, std::optional<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Unlike read_optional, a null or absent key is a failure here. `out` is left alone when the
// result is false.
bool read_required(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Not owned: the replacement must outlive its use, or be reset to nullptr first.
platform::CredentialStore* g_store_override = nullptr;

platform::CredentialStore& store() { return g_store_override ? *g_store_override : platform::credential_store(); }

// The display zone belongs to the date helpers; they may not be linked into every build yet.
void apply_display_time_zone(const std::optional<std::string>& zone) {
  if (auto& hook = display_time_zone_hook()) hook(zone);
}

}  // namespace

std::function<void(const std::optional<std::string>&)>& display_time_zone_hook() {
  // Built on first use, so start-up code can set the hook whatever the order in which static
  // objects are initialised.
  static std::function<void(const std::optional<std::string>&)> hook;
  return hook;
}

void use_credential_store_for_tests(platform::CredentialStore* s) { g_store_override = s; }

std::uint64_t system_unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Without the clamp, a time before 1970 would wrap to a huge unsigned value and make every
  // expiry look past.
  return s < 0 ? 0 : std::uint64_t(s);
}

std::uint64_t now_of(const AuthState& state) { return state.unix_now ? state.unix_now() : system_unix_now(); }

// The key names must stay equal to those profile_from_json looks up, or entries already stored
// become unreadable.
ojson profile_to_json(const UserProfile& p) {
  ojson j = ojson::object();
  j["userUuid"] = p.userUuid;
  j["email"] = p.email;
  j["technicalId"] = p.technicalId;
  j["onBehalfOf"] = opt<ojson>(p.onBehalfOf);
  j["accountName"] = opt<ojson>(p.accountName);
  j["isAdmin"] = p.isAdmin;
  j["timezone"] = opt<ojson>(p.timezone);
  j["locale"] = opt<ojson>(p.locale);
  return j;
}

// One missing required field or one wrong type rejects the whole profile. isAdmin has to be a real
// boolean; it is not assumed false when absent.
std::optional<UserProfile> profile_from_json(const json& j) {
  if (!j.is_object()) return std::nullopt;
  std::string uuid, email, technical_id;
  if (!read_required(j, "userUuid", uuid) || !read_required(j, "email", email) ||
      !read_required(j, "technicalId", technical_id))
    return std::nullopt;
  auto admin = j.find("isAdmin");
  if (admin == j.end() || !admin->is_boolean()) return std::nullopt;
  std::optional<std::string> on_behalf_of, account_name, timezone, locale;
  if (!read_optional(j, "onBehalfOf", on_behalf_of) || !read_optional(j, "accountName", account_name) ||
      !read_optional(j, "timezone", timezone) || !read_optional(j, "locale", locale))
    return std::nullopt;
  return UserProfile{.userUuid = std::move(uuid),
                     .email = std::move(email),
                     .technicalId = std::move(technical_id),
                     .onBehalfOf = std::move(on_behalf_of),
                     .accountName = std::move(account_name),
                     .isAdmin = admin->get<bool>(),
                     .timezone = std::move(timezone),
                     .locale = std::move(locale)};
}

// An empty session still writes both keys: {"refreshToken":null,"profile":null}.
std::string stored_session_text(const StoredSession& s) {
  ojson j = ojson::object();
  j["refreshToken"] = opt<ojson>(s.refreshToken);
  j["profile"] = s.profile ? profile_to_json(*s.profile) : ojson(nullptr);
  return j.dump();
}

std::optional<StoredSession> stored_session_from_text(std::string_view text) {
  auto j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  StoredSession s;
  if (!read_optional(j, "refreshToken", s.refreshToken)) return std::nullopt;
  // An absent or null profile is accepted, but one that cannot be read makes the whole entry
  // unreadable, refresh token included.
  if (auto p = j.find("profile"); p != j.end() && !p->is_null()) {
    s.profile = profile_from_json(*p);
    if (!s.profile) return std::nullopt;
  }
  return s;
}

// Saves of the options and of every credential entry share one lock, so that two
// read-modify-writes never interleave and lose an update.
std::recursive_mutex& session_store_mutex() { return options::settings_saves_mutex(); }

Result<std::optional<StoredSession>> load_session_checked() {
  auto text = store().get(session_user);
  if (!text) return std::unexpected(cmd_error("Trousseau indisponible : {e}", {{"e", text.error()}}));
  // The outer level of `text` tells whether the store answered, the inner one whether the entry
  // exists. A missing entry and unreadable text both give an empty session, not an error.
  if (!*text) return std::optional<StoredSession>();
  auto session = stored_session_from_text(**text);
  if (session && session->refreshToken) options::remember_secret(*session->refreshToken);
  return session;
}

std::optional<StoredSession> load_session() {
  auto s = load_session_checked();
  return s ? *s : std::nullopt;
}

Result<void> save_session(const StoredSession& s) {
  // The mutex is recursive because install_session calls this function while already holding it.
  std::lock_guard lock(session_store_mutex());
  auto text = stored_session_text(s);
  // Opening first separates a store that cannot be reached from a write that is refused; each has
  // its own message.
  if (auto reached = store().open(); !reached)
    return std::unexpected(cmd_error("Trousseau indisponible : {e}", {{"e", reached.error()}}));
  auto done = store().set(session_user, text);
  if (!done) return std::unexpected(cmd_error("Écriture dans le trousseau impossible : {e}", {{"e", done.error()}}));
  return {};
}

void delete_session() {
  std::lock_guard lock(session_store_mutex());
  (void)store().remove(session_user);
}

// Reads the stored entry, so it can answer before any session is in memory; signed_in_technical_id
// looks at memory only.
std::optional<std::string> stored_technical_id() {
  auto s = load_session();
  if (!s || !s->profile || s->profile->technicalId.empty()) return std::nullopt;
  return s->profile->technicalId;
}

Result<void> install_session(AuthState& state, const OAuthConfig& config, const std::string& access_token,
                             std::optional<std::uint64_t> expires_in,
                             const std::optional<std::string>& refresh_token, const UserProfile& profile) {
  apply_display_time_zone(profile.timezone);
  options::remember_secret(access_token);
  if (refresh_token) options::remember_secret(*refresh_token);
  {
    std::lock_guard lock(session_store_mutex());
    std::optional<std::string> keep = refresh_token;
    // A token answer may come without a new refresh token; the stored one is then kept. TRY leaves
    // on a store failure, because saving at that point would replace a token that could not be
    // read with null.
    if (!keep) {
      auto current = TRY(load_session_checked());
      if (current) keep = current->refreshToken;
    }
    TRY(save_session(StoredSession{keep, profile}));
  }
  // The store lock is already released here. The caller must not hold session_mutex, which is not
  // recursive.
  std::lock_guard lock(state.session_mutex);
  state.session.token = access_token;
  // With now at 1000, an expires_in of 3600 gives 4600; without one the token counts as valid for
  // 300 seconds, until 1300.
  state.session.expires_at = now_of(state) + expires_in.value_or(300);
  state.session.config = config;
  // Taken inside session_mutex, so the token and the identity change together for code that holds
  // both. Other code that needs both must keep this order to avoid a deadlock.
  std::lock_guard who(state.who_mutex);
  state.technical_id = profile.technicalId;
  return {};
}

std::optional<std::string> signed_in_technical_id(AuthState& state) {
  std::lock_guard who(state.who_mutex);
  if (state.technical_id.empty()) return std::nullopt;
  return state.technical_id;
}

}  // namespace ruvarivedo::account
