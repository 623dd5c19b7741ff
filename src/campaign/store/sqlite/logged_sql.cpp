/*
 * Splits one SQL statement into a text with "?" for its literals and the list of their values, in
 * a single pass from left to right. UPDATE recipients SET age=-3 WHERE id=7 gives UPDATE
 * recipients SET age=? WHERE id=? with the values -3 and 7. Values are added in the order of their
 * "?", so the n-th one belongs to parameter n. Text that the scan cannot read with certainty gives
 * no result at all, never a partial one.
 */
#include "campaign/store/sqlite/logged_sql.hpp"

#include <cerrno>
#include <cstdlib>

#include "base/hex_digit.hpp"

namespace ruvarivedo::store {
namespace {

// Bytes from 0x80 up count as part of a name, so an accented UTF-8 name is not cut in the middle.
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool digit(char c) { return c >= '0' && c <= '9'; }

// The bytes of the hex digits from `at` to the closing quote; `at` ends past the quote.
std::optional<std::string> hex_bytes(std::string_view sql, std::size_t& at) {
  std::string out;
  while (at < sql.size() && sql[at] != '\'') {
    if (at + 1 >= sql.size()) return std::nullopt;
    int hi = hex_digit_value(sql[at]), lo = hex_digit_value(sql[at + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
    at += 2;
  }
  if (at >= sql.size()) return std::nullopt;
  ++at;
  return out;
}

bool starts_with_at(std::string_view sql, std::size_t at, std::string_view word) {
  return sql.substr(at, word.size()) == word;
}

}  // namespace

std::optional<LoggedStatement> lift_literals(std::string_view sql) {
  LoggedStatement out;
  out.shape.reserve(sql.size());
  char last = ' ';  // the last character written to the shape that is not a space
  std::size_t i = 0;
  auto put_parameter = [&](LoggedValue v) {
    out.shape.push_back('?');
    out.values.push_back(std::move(v));
    last = '?';
  };
  while (i < sql.size()) {
    const char c = sql[i];
    // Tells a literal from the tail of a name: the 2 of a column col2 stays in the shape, and so
    // does a NULL that ends a longer word.
    const bool after_name = i > 0 && name_char(sql[i - 1]);
    if (c == '\'') {
      std::string text;
      ++i;
      for (;;) {
        if (i >= sql.size()) return std::nullopt;
        if (sql[i] == '\'') {
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            text.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text.push_back(sql[i++]);
      }
      put_parameter(std::move(text));
      continue;
    }
    if (!after_name && (c == 'X' || c == 'x') && i + 1 < sql.size() && sql[i + 1] == '\'') {
      i += 2;
      auto bytes = hex_bytes(sql, i);
      if (!bytes) return std::nullopt;
      put_parameter(LoggedBlob{std::move(*bytes)});
      continue;
    }
    if (!after_name && starts_with_at(sql, i, "CAST(X'")) {
      i += 7;
      auto bytes = hex_bytes(sql, i);
      if (!bytes || !starts_with_at(sql, i, " AS TEXT)")) return std::nullopt;
      i += 9;
      // Passed on as a std::string, so it is held as text; the plain X'...' form above is wrapped
      // in LoggedBlob to stay a blob.
      put_parameter(std::move(*bytes));
      continue;
    }
    if (!after_name && starts_with_at(sql, i, "NULL") && (i + 4 == sql.size() || !name_char(sql[i + 4]))) {
      i += 4;
      put_parameter(nullptr);
      continue;
    }
    // A number starts where no name goes on; a minus sign belongs to it only where a value starts.
    const bool sign = c == '-' && (last == '(' || last == ',' || last == '=') && i + 1 < sql.size() && digit(sql[i + 1]);
    if (!after_name && (digit(c) || sign)) {
      std::size_t end = i + (sign ? 1 : 0);
      bool real = false;
      while (end < sql.size() && digit(sql[end])) ++end;
      if (end < sql.size() && sql[end] == '.') {
        real = true;
        ++end;
        while (end < sql.size() && digit(sql[end])) ++end;
      }
      if (end < sql.size() && (sql[end] == 'e' || sql[end] == 'E')) {
        real = true;
        ++end;
        if (end < sql.size() && (sql[end] == '+' || sql[end] == '-')) ++end;
        if (end >= sql.size() || !digit(sql[end])) return std::nullopt;
        while (end < sql.size() && digit(sql[end])) ++end;
      }
      // A number that runs straight into a name, such as 12abc or 0x1F, is refused.
      if (end < sql.size() && name_char(sql[end])) return std::nullopt;
      const std::string number(sql.substr(i, end - i));
      errno = 0;
      // An overflowing real is accepted, since 9.0e+999 must come back from strtod as infinity. An
      // integer out of range is refused, because strtoll would return the nearest limit instead of
      // the logged value.
      if (real) {
        put_parameter(std::strtod(number.c_str(), nullptr));
      } else {
        long long v = std::strtoll(number.c_str(), nullptr, 10);
        if (errno == ERANGE) return std::nullopt;
        put_parameter(static_cast<std::int64_t>(v));
      }
      i = end;
      continue;
    }
    if (c == '"' || c == '`' || c == '[' || c == ';') return std::nullopt;  // never written by the triggers
    out.shape.push_back(c);
    if (c != ' ') last = c;
    ++i;
  }
  return out;
}

}  // namespace ruvarivedo::store
