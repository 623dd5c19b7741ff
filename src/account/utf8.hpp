#pragma once
// Word and character splitting of the account code.
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::account {

// Words separated by runs of Unicode white space; the text must be valid UTF-8.
std::vector<std::string_view> split_words(std::string_view text);
// The first `n` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace ruvarivedo::account
