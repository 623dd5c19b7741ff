#pragma once
// Delimited text (RFC 4180 quoting) and the choice of its separator.
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"
#include "campaign/store/source_table.hpp"

namespace ruvarivedo::lists {

// Among ";", ",", tab and "|", the one used most consistently by the first 20 non-blank lines.
char detect_separator(std::string_view text);

// Records of the text, fields exactly as written (quotes removed, "" inside quotes gives one ").
// The text is taken over and parsed in place: the cells are its own bytes, compacted. Empty lines
// give no record. A separator outside ASCII fails with the separator message.
Result<store::CellRows> read_csv_source(std::string text, char32_t separator);

}  // namespace ruvarivedo::lists
