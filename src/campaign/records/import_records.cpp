/*
 * Converts a column separator between its JSON text and one code point. Reading decodes the
 * string's UTF-8 by hand and accepts it only if one character fills it; writing encodes the code
 * point again.
 */
#include "campaign/records/import_records.hpp"

#include "base/unicode_text.hpp"

namespace ruvarivedo::records {
namespace {

using json = nlohmann::json;

// The one code point of valid UTF-8 text, or none.
std::optional<char32_t> single_code_point(const std::string& s) {
  if (s.empty()) return std::nullopt;
  auto c = static_cast<unsigned char>(s[0]);
  // The lead byte gives the sequence length, and 0 marks a byte that cannot start one. "é" is C3
  // A9: C3 >> 5 is 6, so n is 2 and the result is 0xE9.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (!n || n != s.size()) return std::nullopt;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

std::string utf8_of(char32_t cp) {
  std::string out;
  base::append_utf8(out, cp);
  return out;
}

}  // namespace

bool DelimiterCodec::read(json&& v, std::optional<char32_t>& out, std::string& err) {
  if (v.is_null()) return out.reset(), true;
  if (!v.is_string()) return err = args::invalid_type(v, "a character"), false;
  auto cp = single_code_point(v.get_ref<const std::string&>());
  if (!cp) return err = args::invalid_value(v, "a character"), false;
  out = *cp;
  return true;
}

json DelimiterCodec::write(const std::optional<char32_t>& v) { return v ? json(utf8_of(*v)) : json(nullptr); }

}  // namespace ruvarivedo::records
