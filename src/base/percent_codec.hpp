#pragma once
// Percent-encoding of URL parts: every byte but the unreserved ones (letters, digits, "-", ".",
// "_", "~") becomes "%XX" in upper-case hexadecimal. `also_keep` names further bytes left as they
// are (a path keeps its "/").
#include <string>
#include <string_view>

namespace ruvarivedo {

// `url`: the URL parts above. `form`: application/x-www-form-urlencoded, which keeps "*" rather
// than "~" and writes a space as "+".
enum class PercentForm { url, form };

std::string percent_encode(std::string_view text, std::string_view also_keep = {}, PercentForm form = PercentForm::url);
// Each "%XX" of two hexadecimal digits becomes its byte; any other "%" stays as it is. With
// `plus_as_space` (form data) a "+" is a space.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

}  // namespace ruvarivedo
