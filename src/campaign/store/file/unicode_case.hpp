#pragma once
// Unicode white-space trimming and lower-casing shared by the recipient rules.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode_text.hpp"

namespace ruvarivedo::store {

using base::trim_unicode_space;
// Full Unicode lower-case mapping, language-neutral. Invalid UTF-8 sequences are kept as bytes.
std::string unicode_lower(std::string_view text);
using base::append_utf8;
// The full lower-case mapping of one code point, language-neutral (İ gives i + combining dot).
void append_lower(std::string& out, std::int32_t code_point);
// Number of code points of valid UTF-8 text (invalid bytes count one each).
std::size_t char_count(std::string_view text);

}  // namespace ruvarivedo::store
