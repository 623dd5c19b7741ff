#include "account/utf8.hpp"

namespace ruvarivedo::account {
namespace {

// Decodes one character of valid UTF-8 at `i`; returns its length.
std::size_t decode(std::string_view s, std::size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string utf8_lossy(std::string_view s) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += char(b);
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) len = 2, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, min = 0x10000;
    if (len == 0) {
      out += replacement;
      ++i;
      continue;
    }
    // Maximal subparts: stop at the first byte that cannot continue the sequence.
    char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    std::size_t k = 1;
    bool ok = true;
    for (; k < len; ++k) {
      if (i + k >= s.size()) { ok = false; break; }
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      char32_t next = (c << 6) | (cb & 0x3F);
      if (k == 1) {
        // The second byte decides over-long forms, surrogates and values past U+10FFFF.
        if ((len == 3 && b == 0xE0 && cb < 0xA0) || (len == 3 && b == 0xED && cb > 0x9F) ||
            (len == 4 && b == 0xF0 && cb < 0x90) || (len == 4 && b == 0xF4 && cb > 0x8F)) {
          ok = false;
          break;
        }
      }
      c = next;
    }
    if (ok && c >= min) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += replacement;
      i += k;
    }
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    if (is_unicode_space(c)) {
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

std::string trim_unicode_space(std::string_view text) {
  std::size_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < text.size()) {
    char32_t c;
    std::size_t len = decode(text, i, c);
    if (!is_unicode_space(c)) {
      if (!seen) begin = i;
      seen = true;
      end = i + len;
    }
    i += len;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

}  // namespace ruvarivedo::account
