#pragma once
// The one shape every import source is read into: named headers, rows as wide as the headers,
// and the reading details the preview shows back (encoding, separator, sheets, header row).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/store/source_table.hpp"

namespace ruvarivedo::lists {

struct ImportTable {
  std::vector<std::string> headers;  // never empty texts
  store::CellRows rows;              // read through cell(): every row is as wide as `headers`
  std::vector<std::string> sheets;
  std::string label;
  std::optional<std::string> encoding;
  std::optional<std::string> sheet;
  std::optional<char> delimiter;
  bool header = false;
  bool emails_only = false;

  std::size_t width() const { return headers.size(); }
  std::string_view cell(std::size_t r, std::size_t c) const { return rows.cell(r, c); }
  // True when every cell of the row is empty or white space.
  bool blank_row(std::size_t r) const;
};

// The header choice of a source: true, false, or none for "detect".
using HeaderChoice = std::optional<bool>;

struct ShapedRows {
  std::vector<std::string> headers;
  store::CellRows rows;
  bool header = false;
};
// Takes the header row when asked (or, to detect, when no cell of the first record is an
// address), then names every header and widens the headers to the widest record.
ShapedRows take_header_row(store::CellRows records, HeaderChoice choice, std::size_t min_width = 0);

// Names the headers ("Colonne N" for a blank one) and widens them to the widest row.
ImportTable finish_source_table(store::SourceTable table);

bool is_blank(std::string_view text);

}  // namespace ruvarivedo::lists
