#pragma once
// Finding a member named twice in one JSON object of a text. The plain parser keeps the last of
// them, so a reader that must not guess which one the writer meant asks here first.
#include <optional>
#include <string>
#include <string_view>

namespace ruvarivedo::base {

// The first key met twice inside the same object, at any depth; none when there is none or when
// the text is not JSON (the parser reports that itself).
std::optional<std::string> first_repeated_key(std::string_view text);

}  // namespace ruvarivedo::base
