#pragma once
// Delimited text (RFC 4180 quoting) and the choice of its separator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// Among ";", ",", tab and "|", the one used most consistently by the first 20 non-blank lines.
char detect_separator(std::string_view text);
// Whether the text holds those 20 lines whole, each with its line end: more text after it would
// not change the choice.
bool holds_separator_sample(std::string_view text);

// One record of the text from `at`: its fields exactly as written (quotes removed, "" inside
// quotes gives one ") appended to `cells`, the end offset of each in `cells` pushed to `ends`.
// An empty line is a blank, not a record. Unless `at_end`, a record that the end of the text may
// cut short (even by the LF of a CR LF) gives `more`: the caller drops what was appended and
// scans again once more text follows.
// More fields in one record than a spreadsheet has columns: a file of separators alone would
// otherwise become as many columns, each with its header and its place in every row shown.
inline constexpr std::size_t max_record_fields = 16'384;
// "Lecture du fichier impossible : un enregistrement dépasse 16 384 colonnes".
CmdError record_too_wide_error();

struct RecordScan {
  enum class Kind { record, blank, more, too_wide } kind;
  std::size_t next;  // where the next record starts
};
RecordScan scan_record(std::string_view text, std::size_t at, bool at_end, char sep, std::string& cells,
                       std::vector<std::uint64_t>& ends);

// The records of a whole text. A separator outside ASCII fails with the separator message.
Result<store::CellRows> read_csv_source(std::string_view text, char32_t separator);

}  // namespace ruvarivedo::lists
