#pragma once
// The one shape every import source is read into: named headers, rows as wide as the headers,
// and the reading details the preview shows back (encoding, separator, sheets, header row).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/store/file/source_table.hpp"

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

// What the preview needs of every row, gathered as the rows go by: how many have something in
// them, and which columns have something in some row.
struct RowTally {
  std::size_t filled_rows = 0;
  std::vector<bool> filled_columns;
  void add(std::span<const std::string_view> row);
  void add(const RowTally& other);
};
RowTally tally_rows(const store::CellRows& rows);

bool is_blank(std::string_view text);
// The text without the white space around it (Unicode's).
std::string_view trim_cell(std::string_view text);

}  // namespace ruvarivedo::lists
