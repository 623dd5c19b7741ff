#pragma once
// Local stand-in of the maker's service: account server (sign-in page, token endpoint, key
// set, signed identity tokens) and the REST API, with its state in one SQLite file.
#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sandbox {

struct Settings {
  int port = 47900;
  std::string state_path = "sandbox.db";
  std::string issuer;  // default http://127.0.0.1:{port}
  std::string client_id = "ruvarivedo-desktop";
  std::string auto_answer;  // "", "approve" or "deny": answer /authorize without the form
  std::uint64_t token_lifetime = 3600;
};

// The SQLite state, one connection behind a lock.
struct Store {
  sqlite3* db = nullptr;
  std::mutex mutex;
  ~Store();
};

// Opens (and creates) the state file; the error text says what failed.
std::expected<void, std::string> open_store(Store& store, const std::string& path);

// The signing key, generated at first start and kept in the state.
struct SigningKey {
  std::string kid;
  std::string private_pem;
};
std::expected<SigningKey, std::string> load_or_create_key(Store& store);

std::string sign_jwt(const SigningKey& key, const nlohmann::json& claims);
// The claims of a token signed by `key` that has not expired; nothing otherwise.
std::optional<nlohmann::json> check_jwt(const SigningKey& key, const std::string& token, std::uint64_t now);
nlohmann::json public_jwk(const SigningKey& key);

// What the account record of GET /api/user is made from.
struct AccountFacts {
  std::string email, user_uuid, technical_id;
  std::optional<std::string> account_name;
  bool is_admin = false;
};
nlohmann::json account_record(const AccountFacts& account, std::time_t now);

// Runs the service until the process is stopped. Prints "listening on <address>" once bound.
int serve(Settings settings);

}  // namespace sandbox
