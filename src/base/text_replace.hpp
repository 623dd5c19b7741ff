#pragma once
// Plain-text substitution shared by every floor: no pattern engine where a literal will do.
#include <string>
#include <string_view>

namespace ruvarivedo::base {

// Replaces every occurrence of `from`, left to right and never inside a replacement, in one pass.
void replace_all(std::string& s, std::string_view from, std::string_view to);

}  // namespace ruvarivedo::base
