#pragma once
// Previous-generation merge tags ([Nom], [FUNCTION_x], [%URLENCODE_x], [$x$]) rewritten in the
// current double-brace syntax, for campaigns converted from the earlier product.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvarivedo::legacy {

// (old name, new name): a field's old name with its column label, or a function's old name
// with the name it has now.
using NamePairs = std::vector<std::pair<std::string, std::string>>;

struct LegacyMessageConversion {
  std::string text;
  // Old-syntax tags still in `text`, in byte order, each once.
  std::vector<std::string> unconverted;
};

// Never fails: a tag whose name is unknown stays as it was.
LegacyMessageConversion convert_legacy_message(std::string_view text, const NamePairs& columns,
                                               const NamePairs& function_renames);

// A function's new name: a rename first, then the five send-date functions; none otherwise.
std::optional<std::string> resolve_legacy_function(const NamePairs& function_renames, std::string_view name);

}  // namespace ruvarivedo::legacy
