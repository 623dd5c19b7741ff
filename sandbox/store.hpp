#pragma once
// The sandbox's state: one SQLite connection behind a lock, through the project's SQLite layer.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "campaign/store/sqlite/sqlite.hpp"

namespace sandbox {

namespace sqlite = ruvarivedo::store::sqlite;

struct Store {
  sqlite::Connection conn;
  std::mutex mutex;  // held by every request that reads or writes the state
};

// A write of the state that failed. The server answers it 500, so that no route reports as done
// what the state does not hold; at start-up the sandbox stops with its text.
struct WriteFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Throws WriteFailed with SQLite's text when the write failed.
void written(const sqlite::DbResult<void>& result);

// Opens (and creates) the state file; the error text says what failed.
std::expected<void, std::string> open_store(Store& store, const std::string& path);

// A value of the meta table (signing key ...); none when absent or unreadable.
std::optional<std::string> meta(Store& s, const char* key);
bool set_meta(Store& s, const char* key, const std::string& value);

// Runs a route family's table statements under the store's lock.
void add_tables(Store& s, const char* schema);

struct User {
  std::string email, user_uuid;
  std::optional<std::string> technical_id, account_name, on_behalf_of, zoneinfo, locale;
  bool is_admin = false;
};

std::optional<User> find_user(Store& s, const std::string& email);
// The demo accounts: one with a Ruvarivedo account, one whose login has none.
void seed_users(Store& s);

}  // namespace sandbox
