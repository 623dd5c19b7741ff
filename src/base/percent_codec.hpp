#pragma once
// Percent-encoding of URL parts: every byte but the unreserved ones (letters, digits, "-", ".",
// "_", "~") becomes "%XX" in upper-case hexadecimal. `also_keep` names further bytes left as they
// are (a path keeps its "/").
#include <string>
#include <string_view>

namespace ruvarivedo {

std::string percent_encode(std::string_view text, std::string_view also_keep = {});

}  // namespace ruvarivedo
