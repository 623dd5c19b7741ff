#pragma once
// Secrets of the application (the session, connector credentials, the proxy password), one entry
// per user name under the service "com.rovure.ruvarivedo". The Secret Service keeps them; with
// RUVARIVEDO_CREDENTIALS=memory they live in memory (tests, the harness).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::platform {

struct CredentialStore {
  virtual ~CredentialStore() = default;
  // Reaches the store itself: fails when there is no keyring to talk to at all (no session bus,
  // no service), which a caller reports apart from a write the store refused.
  virtual std::expected<void, std::string> open() { return {}; }
  // Nothing when there is no entry; an error text when the store itself failed (tell them apart:
  // a locked or absent keyring must never be taken for a missing entry).
  virtual std::expected<std::optional<std::string>, std::string> get(std::string_view user) = 0;
  virtual std::expected<void, std::string> set(std::string_view user, std::string_view secret) = 0;
  // Removing an entry that does not exist succeeds.
  virtual std::expected<void, std::string> remove(std::string_view user) = 0;
};

// The process's store, chosen once from RUVARIVEDO_CREDENTIALS.
CredentialStore& credential_store();

// A fresh in-memory store, for tests.
std::unique_ptr<CredentialStore> make_memory_credential_store();
// The Secret Service store (what `credential_store` gives without RUVARIVEDO_CREDENTIALS=memory).
std::unique_ptr<CredentialStore> make_secret_service_credential_store();

}  // namespace ruvarivedo::platform
