/*
 * Converts text to and from percent-escapes one byte at a time, with no view of characters: a
 * UTF-8 "é" encodes as "%C3%A9".
 */
#include "base/percent_codec.hpp"

#include "base/hex_digit.hpp"

namespace ruvarivedo {

std::string percent_encode(std::string_view text, std::string_view also_keep, PercentForm form) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || (form == PercentForm::url ? c == '~' : c == '*') ||
                      also_keep.find(char(c)) != std::string_view::npos;
    // Tested before `keep`, so form mode writes a space as "+" even if `also_keep` lists it; a
    // literal "+" not listed becomes "%2B", which keeps the two apart.
    if (form == PercentForm::form && c == ' ') {
      out.push_back('+');
    } else if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (plus_as_space && text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, "A". The output is not scanned again, so "%2541" yields
      // "%41".
      out += char(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ruvarivedo
