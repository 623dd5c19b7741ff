/*
 * Keeps secrets by user name behind one interface, either in a map or in the desktop's Secret
 * Service through libsecret's blocking calls. credential_store() chooses between them on its first
 * call and gives the same store from then on, while the two factories make separate ones. Failures
 * travel as text, and a missing entry is a success holding an empty optional. The Secret Service
 * methods must all pass the same two attributes, or an entry written by one would not be found by
 * the others.
 */
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/folders.hpp"

namespace ruvarivedo::platform {
namespace {

struct MemoryStore : CredentialStore {
  // Taken by every method that touches the map; get hands out a copy, so its result stays valid
  // after the lock is released.
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> entries;

  std::expected<std::optional<std::string>, std::string> get(std::string_view user) override {
    std::lock_guard lock(mutex);
    auto it = entries.find(user);
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> set(std::string_view user, std::string_view secret) override {
    std::lock_guard lock(mutex);
    entries.insert_or_assign(std::string(user), std::string(secret));
    return {};
  }
  std::expected<void, std::string> remove(std::string_view user) override {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(user); it != entries.end()) entries.erase(it);
    return {};
  }
};

// One item per (service, username); the schema name is not matched so that entries stay
// findable by their two attributes alone.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.rovure.ruvarivedo.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes over the error and frees it, so the caller must not use it again. A null error gives the
// fallback text, for calls that fail without saying why.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown Secret Service failure";
  if (error) g_error_free(error);
  return text;
}

struct SecretServiceStore : CredentialStore {
  std::expected<void, std::string> open() override {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    // Reaching the service is the whole test: the reference is dropped at once and no entry is
    // read.
    if (service) g_object_unref(service);
    if (error || !service) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<std::optional<std::string>, std::string> get(std::string_view user) override {
    // libsecret wants NUL-terminated strings, which a string_view does not promise. The attribute
    // list that follows is variadic and must end with a null pointer.
    std::string u(user);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", app_identifier,
                                                            "username", u.c_str(), nullptr);
    if (error) {
      if (value) secret_value_unref(value);
      return std::unexpected(take_error(error));
    }
    // No value and no error means that the entry does not exist.
    if (!value) return std::optional<std::string>();
    gsize len = 0;
    const gchar* bytes = secret_value_get(value, &len);
    // Built from the length, not up to the first NUL, so that it matches what set stored.
    std::string secret(bytes ? bytes : "", bytes ? len : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  std::expected<void, std::string> set(std::string_view user, std::string_view secret) override {
    std::string u(user);
    std::string label = std::string("Ruvarivedo: ") + u;
    // Stored as bytes with their length: a secret holding a NUL byte comes back whole.
    SecretValue* value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
    GError* error = nullptr;
    // An item that already has these attributes is updated, so setting a user name twice leaves
    // the last secret.
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                    nullptr, &error, "service", app_identifier, "username",
                                                    u.c_str(), nullptr);
    secret_value_unref(value);
    if (error || !ok) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<void, std::string> remove(std::string_view user) override {
    std::string u(user);
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, &error, "service", app_identifier, "username", u.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_memory_credential_store() { return std::make_unique<MemoryStore>(); }

std::unique_ptr<CredentialStore> make_secret_service_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

CredentialStore& credential_store() {
  // The variable is read once, when the static is initialised; changing it later has no effect.
  // Anything but exactly "memory" selects the Secret Service.
  static std::unique_ptr<CredentialStore> store = [] {
    const char* v = std::getenv("RUVARIVEDO_CREDENTIALS");
    if (v && std::string_view(v) == "memory") return make_memory_credential_store();
    return make_secret_service_credential_store();
  }();
  return *store;
}

}  // namespace ruvarivedo::platform
