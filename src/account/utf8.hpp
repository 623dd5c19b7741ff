#pragma once
// UTF-8 helpers of the account code (answers of outside servers are decoded leniently).
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::account {

bool is_unicode_space(char32_t c);
// Every invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Words separated by runs of Unicode white space; the text must be valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text);
// The first `n` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);
std::string trim_unicode_space(std::string_view text);

}  // namespace ruvarivedo::account
