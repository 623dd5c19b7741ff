#pragma once
// A thin RAII layer over the SQLite C API: connections, prepared statements with bound
// parameters, transactions and user functions. Values reach SQL only as bound parameters; an
// identifier that has to be built goes through quote_identifier.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "base/try.hpp"

namespace ruvarivedo::store::sqlite {

struct Error {
  int code = SQLITE_ERROR;
  std::string message;  // SQLite's own text
};

template <class T>
using DbResult = std::expected<T, Error>;

inline std::unexpected<Error> db_fail(int code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

// "name" with every double quote doubled: the one way a built identifier enters SQL text.
std::string quote_identifier(std::string_view name);

// Pieces of SQL text joined by a separator (", ", " AND " ...).
std::string join_sql(const std::vector<std::string>& parts, std::string_view sep);
// The same for an associative operator (" OR ", " || ", " || ',' || "), in parenthesised groups:
// a plain chain of one term a column passes SQLite's expression depth (1,000) once a list has a
// few hundred columns.
std::string join_grouped(const std::vector<std::string>& parts, std::string_view sep);

class Statement;

// One column of the row a statement stands on, looked up once: each of the statement's own
// accessors finds the column again and checks the connection's state after, which is most of
// the cost of reading a wide row cell by cell. Valid until the statement's next step() or
// reset(); read on the statement's thread only (connections are used by one thread at a time).
class Cell {
 public:
  int type() const { return sqlite3_value_type(v_); }
  bool is_null() const { return type() == SQLITE_NULL; }
  std::int64_t int64() const { return sqlite3_value_int64(v_); }
  // Valid as long as the cell, unless it is converted again.
  std::string_view text_view() const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v_));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_value_bytes(v_))};
  }
  std::optional<std::string_view> opt_text_view() const {
    if (is_null()) return std::nullopt;
    return text_view();
  }

 private:
  friend class Statement;
  explicit Cell(sqlite3_value* v) : v_(v) {}
  sqlite3_value* v_;
};

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { close(); }

  // Opens with the given SQLITE_OPEN_* flags (SQLITE_OPEN_NOMUTEX is always added: a connection
  // is used by one thread at a time). Every connection is opened hardened for files that come
  // from anyone: defensive mode on, schema not trusted, no extension loading.
  static DbResult<Connection> open(const std::filesystem::path& path, int flags);
  static DbResult<Connection> open_read_write(const std::filesystem::path& path) {
    return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  }
  static DbResult<Connection> open_read_only(const std::filesystem::path& path) {
    return open(path, SQLITE_OPEN_READONLY);
  }

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  void close();

  // Runs a batch of statements separated by semicolons (no parameters).
  DbResult<void> exec(const std::string& sql);
  // No rollback journal and no flush, for a file only this connection writes and that a failure
  // deletes. The defensive mode this connection runs in refuses journal_mode OFF without a word.
  DbResult<void> write_unjournaled();
  DbResult<Statement> prepare(std::string_view sql, bool persistent = false);

  // Shorthands for one-statement work with parameters bound in order.
  template <class... A>
  DbResult<void> run(std::string_view sql, const A&... args);
  // First column of the first row; none when there is no row.
  template <class... A>
  DbResult<std::optional<std::int64_t>> query_int64(std::string_view sql, const A&... args);
  template <class... A>
  DbResult<std::optional<std::string>> query_text(std::string_view sql, const A&... args);

  std::int64_t total_changes() const { return sqlite3_total_changes64(db_); }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  bool in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }
  Error last_error() const;
  // Whether SQLite found this connection's database file damaged, on any connection of this
  // process: a damaged page seen once is damaged still when the next statement does not read it.
  bool damage_seen() const;

  using ScalarFn = void (*)(sqlite3_context*, int, sqlite3_value**);
  // `flags` among SQLITE_DETERMINISTIC, SQLITE_INNOCUOUS, SQLITE_DIRECTONLY; UTF-8 is implied.
  // `destroy`, when given, takes `user` back once the function goes (or at once if this fails).
  // The function itself is written on user_function.hpp's arguments and result (sqlite::scalar).
  DbResult<void> create_function(const char* name, int nargs, int flags, ScalarFn fn, void* user = nullptr,
                                 void (*destroy)(void*) = nullptr);

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept
      : st_(std::exchange(o.st_, nullptr)), bind_error_(std::exchange(o.bind_error_, std::nullopt)) {}
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(st_); }

  sqlite3_stmt* handle() const { return st_; }

  // Parameters are numbered from 1. Texts and blobs are copied by SQLite unless bound with the
  // *_ref forms, whose data must then outlive the next step() or reset(). A bind that SQLite
  // refuses (a number out of range, a value past the length limit, a statement still stepping)
  // fails the next step() or run() with SQLite's code and text, instead of leaving the parameter
  // NULL and writing a wrong row; binds stay chainable.
  Statement& bind(int i, std::int64_t v);
  Statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Statement& bind(int i, double v);
  Statement& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v)); }
  Statement& bind(int i, std::string_view v);
  Statement& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Statement& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Statement& bind(int i, std::nullptr_t);
  template <class T>
  Statement& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind(i, nullptr);
  }
  Statement& bind_blob(int i, std::span<const std::uint8_t> v);
  Statement& bind_ref(int i, std::string_view v);
  template <class... A>
  Statement& bind_all(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // True when a row is ready, false when the statement is done.
  DbResult<bool> step();
  // Steps to the end, ignoring rows.
  DbResult<void> run();
  // Both forget a refused bind: the parameters are bound afresh after them.
  void reset() {
    sqlite3_reset(st_);
    bind_error_.reset();
  }
  void clear_bindings() {
    sqlite3_clear_bindings(st_);
    bind_error_.reset();
  }

  int column_count() const { return sqlite3_column_count(st_); }
  int column_type(int i) const { return sqlite3_column_type(st_, i); }
  bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }
  std::int64_t int64(int i) const { return sqlite3_column_int64(st_, i); }
  double real(int i) const { return sqlite3_column_double(st_, i); }
  Cell cell(int i) const { return Cell(sqlite3_column_value(st_, i)); }
  // Valid until the next step(), reset() or column conversion of the same column.
  std::string_view text_view(int i) const { return cell(i).text_view(); }
  std::string text(int i) const { return std::string(text_view(i)); }
  std::optional<std::string> opt_text(int i) const;
  std::optional<std::int64_t> opt_int64(int i) const;
  std::span<const std::uint8_t> blob(int i) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  Error error() const;
  // Keeps the first refusal for step().
  Statement& checked(int rc);
  sqlite3_stmt* st_ = nullptr;
  std::optional<Error> bind_error_;
};

// BEGIN DEFERRED on creation; rolls back on destruction unless committed.
class Transaction {
 public:
  static DbResult<Transaction> begin(Connection& conn, std::string_view kind = "DEFERRED");
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)), nested_(o.nested_) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }
  DbResult<void> commit();
  void rollback();

 private:
  Transaction(Connection* conn, bool nested) : conn_(conn), nested_(nested) {}
  Connection* conn_ = nullptr;
  // Begun inside another transaction: a savepoint, so that several steps (columns made, then
  // rows inserted) can land together in the outer one.
  bool nested_ = false;
};

// ---------------------------------------------------------------- template bodies

template <class... A>
DbResult<void> Connection::run(std::string_view sql, const A&... args) {
  auto st = TRY(prepare(sql));
  st.bind_all(args...);
  return st.run();
}

template <class... A>
DbResult<std::optional<std::int64_t>> Connection::query_int64(std::string_view sql, const A&... args) {
  auto st = TRY(prepare(sql));
  st.bind_all(args...);
  auto row = TRY(st.step());
  if (!row) return std::optional<std::int64_t>{};
  return st.opt_int64(0);
}

template <class... A>
DbResult<std::optional<std::string>> Connection::query_text(std::string_view sql, const A&... args) {
  auto st = TRY(prepare(sql));
  st.bind_all(args...);
  auto row = TRY(st.step());
  if (!row) return std::optional<std::string>{};
  return st.opt_text(0);
}

}  // namespace ruvarivedo::store::sqlite
