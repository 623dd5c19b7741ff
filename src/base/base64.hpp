#pragma once
// RFC 4648 Base64: the standard alphabet with "=" padding (mail parts, attachments), and the
// URL-safe alphabet without padding (sign-in tokens, PKCE).
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::base {

enum class Base64Form { padded, url };

std::string base64_encode(std::string_view bytes, Base64Form form = Base64Form::padded);
// Strict: nothing for a character outside the form's alphabet (white space included), a padding
// where the form has none or out of place, or a length no encoding has.
std::optional<std::string> base64_decode(std::string_view text, Base64Form form = Base64Form::padded);

}  // namespace ruvarivedo::base
