#pragma once
// Unicode white-space trimming and lower-casing shared by the recipient rules.
#include <string>
#include <string_view>

namespace ruvarivedo::store {

// Removes Unicode white space (the White_Space property) at both ends. Invalid UTF-8 is kept
// as it is (only whole, valid white-space characters are removed).
std::string_view trim_unicode_space(std::string_view text);
// Full Unicode lower-case mapping, language-neutral. Invalid UTF-8 sequences are kept as bytes.
std::string unicode_lower(std::string_view text);
// Number of code points of valid UTF-8 text (invalid bytes count one each).
std::size_t char_count(std::string_view text);

}  // namespace ruvarivedo::store
