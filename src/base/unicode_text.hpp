#pragma once
// UTF-8 checks and Unicode white space, shared by every floor. Decoding follows ICU's U8_NEXT:
// over-long forms, surrogates and values past U+10FFFF are not UTF-8, and each maximal ill-formed
// subpart counts as one error.
#include <string>
#include <string_view>

namespace ruvarivedo::base {

bool is_valid_utf8(std::string_view s);
// Appends the UTF-8 form of one code point; nothing for a surrogate or a value past U+10FFFF.
void append_utf8(std::string& out, char32_t cp);
// Every ill-formed subpart becomes U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);
// The White_Space property: spaces, tabs, line ends, no-break spaces ...
bool is_unicode_space(char32_t c);
// Removes white space in the Unicode sense at both ends. Invalid UTF-8 is kept as it is.
std::string_view trim_unicode_space(std::string_view s);
// Runs of white space in the Unicode sense made one space, and none at either end. Invalid UTF-8 is kept as it is.
std::string collapse_unicode_space(std::string_view text);

}  // namespace ruvarivedo::base
