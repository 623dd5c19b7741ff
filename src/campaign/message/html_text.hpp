#pragma once
// The one-line plain text of an HTML fragment (the notes of the antispam analysis).
#include <string>
#include <string_view>

namespace ruvarivedo::message {

// Line breaks and the ends of paragraphs, divisions and list items become spaces, other tags go,
// the common entities are decoded ("&amp;" last), and white space is collapsed to single spaces.
// Linear in the text's length, whatever its tags (unclosed ones included).
std::string html_fragment_to_text(std::string_view html);

// Every match of "<[^>]*>" replaced by `by`: from a "<" to the first ">" after it. Once no ">"
// follows a "<", nothing further can match, so unclosed tags cost one pass.
std::string replace_html_tags(std::string_view text, std::string_view by);

}  // namespace ruvarivedo::message
