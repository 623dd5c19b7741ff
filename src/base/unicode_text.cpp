/*
 * Checks, repairs, trims and collapses UTF-8 text with ICU's macros. The forward loops share one
 * pattern: U8_NEXT moves the index past one code point or one ill-formed piece and gives a
 * negative value for the latter. Each round therefore advances, and the span between the old and
 * the new index can be copied as it stands. The indexes are 32-bit, as ICU wants them, so a text
 * must stay below 2 GiB.
 */
#include "base/unicode_text.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ruvarivedo::base {

void append_utf8(std::string& out, char32_t cp) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool err = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, static_cast<UChar32>(cp), err);
  if (!err) out.append(buf, static_cast<std::size_t>(n));
}
namespace {

const std::uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

bool is_valid_utf8(std::string_view s) {
  const auto len = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(bytes_of(s), i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto len = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < len;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes_of(s), i, len, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(bytes_of(text), i, static_cast<std::int32_t>(text.size()), c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    text.remove_prefix(static_cast<std::size_t>(i));
  }
  while (!text.empty()) {
    auto i = static_cast<std::int32_t>(text.size());
    UChar32 c;
    // U8_PREV moves i back to the start of the last code point, so i is the length to keep if that
    // is white space.
    U8_PREV(bytes_of(text), 0, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    text.remove_suffix(text.size() - static_cast<std::size_t>(i));
  }
  return text;
}

std::string collapse_unicode_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  bool pending = false;
  for (int32_t i = 0; i < len;) {
    int32_t begin = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // A run is only noted here and written before the next other character. A leading run finds
      // out empty and a trailing one has nothing after it, so " a  b " gives "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out.append(text.substr(std::size_t(begin), std::size_t(i - begin)));
  }
  return out;
}

}  // namespace ruvarivedo::base
