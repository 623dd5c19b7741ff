#pragma once
// The previous generation's conditions ([Ville] = 'Paris' AND Nom LIKE 'Dup%') as rules of ours,
// all or nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/records/view_records.hpp"

namespace ruvarivedo::legacy {

// A legacy field name to the field key of the new campaign ("email", "c12"), or none.
using FieldResolver = std::function<std::optional<std::string>(std::string_view legacy_name)>;

struct LegacyCondition {
  std::vector<records::Rule> rules;
  bool any = false;  // joined by OR
};

// None when any part of the text has no equivalent.
std::optional<LegacyCondition> convert_legacy_filter(std::string_view text, const FieldResolver& resolve);

// Quoted values written as bytes 0x01, the quotes kept: as many characters as the text.
std::string mask_quoted(std::string_view text);

}  // namespace ruvarivedo::legacy
