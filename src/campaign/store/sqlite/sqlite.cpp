/*
 * Wraps SQLite connections, statements and transactions so that failures come back as values.
 * Connection::open sets the options, prepare yields a Statement whose binds are followed by step
 * or run, and Transaction groups the work. Errors read from a connection go through noted, which
 * remembers damaged files by name in a set shared by all connections of the process. A refused
 * bind is kept in the statement and surfaces at the next step, so binds can be chained without a
 * check on each.
 */
#include "campaign/store/sqlite/sqlite.hpp"

#include <mutex>
#include <set>

#include "base/try.hpp"

namespace ruvarivedo::store::sqlite {

std::string quote_identifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// ---------------------------------------------------------------- connection

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

void Connection::close() {
  if (db_) {
    // Statements still alive would keep the file open; close_v2 defers until they are finalised.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

namespace {

// SQLite counts every allocation under one global lock for statistics we never read: a large
// insert spends a few percent of its time there. Only possible before SQLite's first use.
void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The database files in which SQLite met damage, by the name SQLite gives them (an absolute path).
std::mutex damaged_lock;
std::set<std::string> damaged_names;

std::string main_file_name(sqlite3* db) {
  const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
  return name ? name : "";
}

// Every error of a connection passes here: damage is remembered for its file.
Error noted(sqlite3* db, Error e) {
  // The low byte is the primary code, so the extended forms count too: SQLITE_CORRUPT_INDEX is
  // 779, and 779 & 0xff is 11, SQLITE_CORRUPT.
  if ((e.code & 0xff) == SQLITE_CORRUPT) {
    if (auto name = main_file_name(db); !name.empty()) {
      std::lock_guard guard(damaged_lock);
      damaged_names.insert(std::move(name));
    }
  }
  return e;
}

}  // namespace

// The answer is about the file, not this connection: damage met through another connection to it
// counts as well, and a name once noted stays until the process ends. A database with no file name
// always gives false.
bool Connection::damage_seen() const {
  auto name = main_file_name(db_);
  if (name.empty()) return false;
  std::lock_guard guard(damaged_lock);
  return damaged_names.contains(name);
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  configure_sqlite_once();
  sqlite3* db = nullptr;
  // With NOMUTEX SQLite does not lock the connection itself, so two threads must not use it at the
  // same time.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle. Its message belongs to it, so the text is copied
    // before the handle is closed.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return db_fail(rc, std::move(msg));
  }
  Connection conn(db);
  sqlite3_extended_result_codes(db, 1);
  // Campaign files are shared between people: nothing in a file may run with our rights.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // A double-quoted name is always a name: a missing column is an error, never the text of its name.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  return conn;
}

Error Connection::last_error() const {
  if (!db_) return Error{SQLITE_MISUSE, "no database connection"};
  return noted(db_, Error{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)});
}

DbResult<void> Connection::exec(const std::string& sql) {
  char* err = nullptr;
  // Runs the statements of the text in turn and stops at the first error; outside a transaction,
  // those before it keep their effect.
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return std::unexpected(noted(db_, Error{rc, std::move(msg)}));
  }
  return {};
}

DbResult<void> Connection::write_unjournaled() {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  auto off = exec("PRAGMA journal_mode = OFF");
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (!off) return off;
  return exec("PRAGMA synchronous = OFF");
}

DbResult<Statement> Connection::prepare(std::string_view sql, bool persistent) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &st, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  // Text holding only spaces or comments compiles without error to a null statement, which is
  // turned into a failure here.
  if (!st) return db_fail(SQLITE_MISUSE, "empty statement");
  return Statement(st);
}

DbResult<void> Connection::create_function(const char* name, int nargs, int flags, ScalarFn fn, void* user,
                                           void (*destroy)(void*)) {
  // SQLite calls destroy on user even when the registration fails, so the caller must not free it
  // again.
  int rc = sqlite3_create_function_v2(db_, name, nargs, SQLITE_UTF8 | flags, user, fn, nullptr, nullptr, destroy);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  return {};
}

// ---------------------------------------------------------------- statement

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(st_);
    st_ = std::exchange(o.st_, nullptr);
    bind_error_ = std::exchange(o.bind_error_, std::nullopt);
  }
  return *this;
}

// SQLite reports a refused bind only through the return code; the parameter stays NULL and a
// later step() would succeed with it. The refusal is kept and returned by step() instead.
Statement& Statement::checked(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = Error{rc, sqlite3_errstr(rc)};
  return *this;
}

Statement& Statement::bind(int i, std::int64_t v) { return checked(sqlite3_bind_int64(st_, i, v)); }
Statement& Statement::bind(int i, double v) { return checked(sqlite3_bind_double(st_, i, v)); }
Statement& Statement::bind(int i, std::string_view v) {
  return checked(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Statement& Statement::bind(int i, std::nullptr_t) { return checked(sqlite3_bind_null(st_, i)); }
Statement& Statement::bind_blob(int i, std::span<const std::uint8_t> v) {
  return checked(sqlite3_bind_blob64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT));
}
// The bytes are not copied: they must stay in place and unchanged until the parameter is bound
// again or the statement is finalised.
Statement& Statement::bind_ref(int i, std::string_view v) {
  return checked(sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Error Statement::error() const {
  sqlite3* db = sqlite3_db_handle(st_);
  return noted(db, Error{sqlite3_extended_errcode(db), sqlite3_errmsg(db)});
}

DbResult<bool> Statement::step() {
  if (bind_error_) return std::unexpected(*bind_error_);
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = error();
  sqlite3_reset(st_);
  return std::unexpected(std::move(e));
}

DbResult<void> Statement::run() {
  for (;;) {
    auto r = TRY(step());
    if (!r) break;
  }
  // Ends the read the statement held open and lets it run again; the bound values stay.
  sqlite3_reset(st_);
  return {};
}

std::optional<std::string> Statement::opt_text(int i) const {
  const auto c = cell(i);
  if (c.is_null()) return std::nullopt;
  return std::string(c.text_view());
}

std::optional<std::int64_t> Statement::opt_int64(int i) const {
  const auto c = cell(i);
  if (c.is_null()) return std::nullopt;
  return c.int64();
}

std::span<const std::uint8_t> Statement::blob(int i) const {
  // The pointer is fetched before the length, as SQLite asks, and holds only until the next step,
  // reset or finalise. NULL and a blob of no bytes both give an empty span.
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, i));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(st_, i))};
}

// ---------------------------------------------------------------- transaction

DbResult<Transaction> Transaction::begin(Connection& conn, std::string_view kind) {
  if (conn.in_transaction()) {
    // Deeper levels reuse the same name: SQLite takes the most recent savepoint called nested, so
    // inner transactions must end before outer ones.
    TRY(conn.exec("SAVEPOINT nested"));
    return Transaction(&conn, true);
  }
  std::string sql = "BEGIN ";
  sql.append(kind);
  TRY(conn.exec(sql));
  return Transaction(&conn, false);
}

DbResult<void> Transaction::commit() {
  if (!conn_) return db_fail(SQLITE_MISUSE, "transaction already ended");
  TRY(conn_->exec(nested_ ? "RELEASE nested" : "COMMIT"));  // still open: the destructor rolls it back
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  if (!conn_) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint in place, hence the RELEASE. For an
  // outer transaction, SQLite may already have rolled back by itself after an error such as a full
  // disk, and a second ROLLBACK would fail.
  if (nested_) {
    (void)conn_->exec("ROLLBACK TO nested; RELEASE nested");
  } else if (conn_->in_transaction()) {
    (void)conn_->exec("ROLLBACK");
  }
  conn_ = nullptr;
}

std::string join_sql(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// SQLite nests a long chain of operators one level per part and limits the depth. Bracketed groups
// keep it shallow: 70 parts become groups of 32, 32 and 6, and more than 32 groups are grouped
// again. The separator must be associative, as OR and || are, or the brackets would change the
// result.
std::string join_grouped(const std::vector<std::string>& parts, std::string_view sep) {
  constexpr std::size_t group = 32;
  if (parts.size() <= group) return join_sql(parts, sep);
  std::vector<std::string> groups;
  for (std::size_t at = 0; at < parts.size(); at += group) {
    const auto end = parts.begin() + static_cast<std::ptrdiff_t>(std::min(parts.size(), at + group));
    groups.push_back("(" + join_sql({parts.begin() + static_cast<std::ptrdiff_t>(at), end}, sep) + ")");
  }
  return join_grouped(groups, sep);
}

}  // namespace ruvarivedo::store::sqlite
