/*
 * Keeps the sandbox's state in one SQLite file, reached through the single connection in Store.
 * open_store has to succeed before the other functions have a database to work on. Of them,
 * add_tables alone takes the store's mutex; the others leave locking to their caller. A failed
 * write ends as WriteFailed, except in set_meta, which returns false, and a failed read looks like
 * an absent value.
 */
#include "store.hpp"

#include "account/crypto.hpp"

namespace sandbox {
namespace {

// Runs at each opening, so each statement leaves an existing table and its rows as they are. A
// column added here does not reach a state file that already has the table.
constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  email TEXT PRIMARY KEY, user_uuid TEXT NOT NULL, technical_id TEXT, account_name TEXT,
  on_behalf_of TEXT, is_admin INTEGER NOT NULL DEFAULT 0, zoneinfo TEXT, locale TEXT);
CREATE TABLE IF NOT EXISTS codes (
  code_hash TEXT PRIMARY KEY, client_id TEXT NOT NULL, redirect_uri TEXT NOT NULL, challenge TEXT NOT NULL,
  email TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY, email TEXT NOT NULL, client_id TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS refusals (
  id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, status INTEGER NOT NULL, body TEXT NOT NULL);
)sql";

}  // namespace

std::expected<void, std::string> open_store(Store& store, const std::string& path) {
  auto conn = sqlite::Connection::open_read_write(path);
  if (!conn) return std::unexpected(conn.error().message);
  store.conn = std::move(*conn);
  // Set before the schema runs, since that can already meet a lock held by another process: SQLite
  // then retries for up to 5 seconds instead of failing at once.
  sqlite3_busy_timeout(store.conn.handle(), 5000);
  // One connection behind a lock: the rollback journal, which leaves nothing beside the state file
  // between writes.
  if (auto r = store.conn.exec(std::string("PRAGMA journal_mode=DELETE;") + schema_sql); !r)
    return std::unexpected(r.error().message);
  return {};
}

std::optional<std::string> meta(Store& s, const char* key) {
  auto value = s.conn.query_text("SELECT value FROM meta WHERE key = ?1", key);
  return value ? *value : std::nullopt;
}

void written(const sqlite::DbResult<void>& result) {
  if (!result) throw WriteFailed(result.error().message);
}

bool set_meta(Store& s, const char* key, const std::string& value) {
  return s.conn.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)", key, value).has_value();
}

// The mutex is not recursive: calling this with the lock already held would deadlock.
void add_tables(Store& s, const char* schema) {
  std::lock_guard lock(s.mutex);
  written(s.conn.exec(schema));
}

std::optional<User> find_user(Store& s, const std::string& email) {
  auto q = s.conn.prepare(
      "SELECT email, user_uuid, technical_id, account_name, on_behalf_of, is_admin, zoneinfo, locale "
      "FROM users WHERE email = ?1");
  if (!q) return std::nullopt;
  auto row = q->bind(1, email).step();
  if (!row || !*row) return std::nullopt;
  // Values follow the order of User's members, not of the SELECT: is_admin is column 5 but comes
  // last.
  return User{q->text(0),      q->text(1),      q->opt_text(2), q->opt_text(3), q->opt_text(4),
              q->opt_text(6), q->opt_text(7), q->int64(5) != 0};
}

// OR IGNORE keeps a row whose email exists, so a restart keeps the first user_uuid although a new
// one is drawn.
void seed_users(Store& s) {
  auto add = [&](const char* email, std::optional<std::string> tech, const char* name, bool admin) {
    written(s.conn.run(
        "INSERT OR IGNORE INTO users (email, user_uuid, technical_id, account_name, is_admin, zoneinfo, locale) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'Europe/Paris', 'fr')",
        email, ruvarivedo::account::random_urlsafe(16), tech, name, admin));
  };
  add("demo@rovure.example", "TECH-DEMO", "Compte démo", true);
  add("sans-compte@rovure.example", std::nullopt, "Sans compte", false);
}

}  // namespace sandbox
