/*
 * Steps through UTF-8 text one character at a time: both public functions move by the length that
 * the shared decoder returns, so they cut only between characters. Words come back as views into
 * the caller's text, which must outlive them, while the prefix is a copy.
 */
#include "account/utf8.hpp"

#include "base/unicode_text.hpp"

namespace ruvarivedo::account {
namespace {

// Decodes one character of valid UTF-8 at `i`; returns its length.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
  // A sequence cut off by the end of the text counts only the bytes left, so neither the loop
  // below nor the caller's step passes the end.
  if (i + len > s.size()) len = s.size() - i;
  c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  // Each further byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é".
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    if (base::is_unicode_space(c)) {
      // Without an open word there is nothing to push, so leading or repeated spaces yield no
      // empty words.
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    char32_t c;
    i += decode(text, i, c);
  }
  return std::string(text.substr(0, i));
}

}  // namespace ruvarivedo::account
