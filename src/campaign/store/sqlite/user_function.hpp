#pragma once
// The SQL functions of our own that campaign connections register (folding, search hits, undo
// literals, the notes of changed rows): their arguments and result through the wrapper, so that no
// caller reads SQLite's values or sets its result by hand. The adapter is a plain function pointer,
// inlined: these run once a row.
#include <cstdint>
#include <string_view>

#include <sqlite3.h>

#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store::sqlite {

// The arguments of one call.
class FunctionArgs {
 public:
  FunctionArgs(int argc, sqlite3_value** argv) : argc_(argc), argv_(argv) {}
  int size() const { return argc_; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int type(int i) const { return sqlite3_value_type(argv_[i]); }
  bool is_null(int i) const { return type(i) == SQLITE_NULL; }
  std::int64_t int64(int i) const { return sqlite3_value_int64(argv_[i]); }
  double real(int i) const { return sqlite3_value_double(argv_[i]); }
  // The value as UTF-8 text (converted when it is not text); empty for NULL.
  std::string_view text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv_[i]));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv_[i]))) : std::string_view();
  }
  // The value's bytes as a blob; empty for NULL or an empty blob.
  std::string_view blob(int i) const {
    const auto* p = static_cast<const char*>(sqlite3_value_blob(argv_[i]));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv_[i]))) : std::string_view();
  }

 private:
  int argc_;
  sqlite3_value** argv_;
};

// The result of one call, and the pointer the function was registered with.
class FunctionResult {
 public:
  explicit FunctionResult(sqlite3_context* ctx) : ctx_(ctx) {}
  void* user() const { return sqlite3_user_data(ctx_); }
  void null() { sqlite3_result_null(ctx_); }
  void integer(std::int64_t v) { sqlite3_result_int64(ctx_, v); }
  void text(std::string_view v) { sqlite3_result_text64(ctx_, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8); }
  void out_of_memory() { sqlite3_result_error_nomem(ctx_); }

 private:
  sqlite3_context* ctx_;
};

using UserFunction = void (*)(const FunctionArgs&, FunctionResult&);

// SQLite's callback for F, registered with Connection::create_function.
template <UserFunction F>
constexpr Connection::ScalarFn scalar() {
  return [](sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    FunctionResult out(ctx);
    F(FunctionArgs(argc, argv), out);
  };
}

}  // namespace ruvarivedo::store::sqlite
