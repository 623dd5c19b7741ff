/*
 * Lower-cases UTF-8 text through ICU and counts its characters. unicode_lower maps ASCII itself
 * and hands each other decoded code point to append_lower alone, so rules that look at
 * neighbouring letters do not apply: a Σ ending a word gives σ.
 */
#include "campaign/store/file/unicode_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace ruvarivedo::store {

void append_lower(std::string& out, std::int32_t c) {
  UChar src[2];
  int32_t src_len = 0;
  // A code point above U+FFFF takes two UTF-16 units, hence the room for two.
  U16_APPEND_UNSAFE(src, src_len, c);
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || n > 8) {
    append_utf8(out, u_tolower(c));
    return;
  }
  // One code point can map to several, and each may be a surrogate pair.
  for (int32_t k = 0; k < n;) {
    UChar32 lc;
    U16_NEXT(dst, k, n, lc);
    append_utf8(out, lc);
  }
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c < 0) {
      // U8_NEXT has already moved i past the malformed bytes.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    append_lower(out, c);
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace ruvarivedo::store
