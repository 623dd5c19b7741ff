#pragma once
// Merge keys: the comparison key of column labels, merge tags, import headers and attachment
// patterns; and the naming rules of user-column labels that need no database.
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"

namespace ruvarivedo::store {

// Lower-case ASCII letters, digits and single inner underscores, with French accented letters
// folded to ASCII (é gives e, œ gives oe, ß gives ss); see the .cpp for the exact rule.
std::string to_merge_key(std::string_view text);

// True when the merge key of the text is "email", "unsub_link" or "mirrorpage_link": fields the
// system fills in itself.
bool is_reserved_merge_key(std::string_view text);

struct CheckedLabel {
  std::string label;      // trimmed
  std::string merge_key;  // to_merge_key(label)
  bool operator==(const CheckedLabel&) const = default;
};

// The rules of a label that need no other column: not empty once trimmed, not a reserved key,
// not the tracking-consent key. The clash with another column is checked by check_column_label.
Result<CheckedLabel> check_label_text(std::string_view label);

}  // namespace ruvarivedo::store
