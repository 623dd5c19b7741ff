/*
 * Shapes raw records into named columns and measures which rows and columns hold something. Both
 * shaping functions take the widest record into account and end in name_headers, so no cell lies
 * beyond the last header. The tallies can be built row by row, merged, or computed from stored
 * rows; all of them use is_blank, so they agree on what counts as empty.
 */
#include "campaign/lists/import_table.hpp"

#include "base/unicode_text.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// Only ever widens. With width 3, the headers " Nom " and "" become "Nom", "Colonne 2" and
// "Colonne 3". Duplicate names are left as they are.
void name_headers(std::vector<std::string>& headers, std::size_t width) {
  if (headers.size() < width) headers.resize(width);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string_view trimmed = base::trim_unicode_space(headers[i]);
    // Not translated: the position names a column the same way in both languages.
    headers[i] = trimmed.empty() ? "Colonne " + std::to_string(i + 1) : std::string(trimmed);
  }
}

// Most cells begin and end with printable ASCII: the Unicode tables need not be asked.
bool plain_ascii(unsigned char c) { return c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D); }

}  // namespace

bool is_blank(std::string_view text) {
  if (text.empty()) return true;
  // One visible character at the front is enough to settle it; only a text starting with white
  // space or a non-ASCII byte needs the full trim.
  if (plain_ascii(static_cast<unsigned char>(text.front()))) return false;
  return base::trim_unicode_space(text).empty();
}

std::string_view trim_cell(std::string_view text) {
  if (text.empty() || (plain_ascii(static_cast<unsigned char>(text.front())) &&
                       plain_ascii(static_cast<unsigned char>(text.back()))))
    return text;
  return base::trim_unicode_space(text);
}

void RowTally::add(std::span<const std::string_view> row) {
  bool blank = true;
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (is_blank(row[c])) continue;
    blank = false;
    // Grown only for a filled cell, so the vector stops at the last filled column: a reader must
    // take an index past its end as an empty column.
    if (filled_columns.size() <= c) filled_columns.resize(c + 1);
    filled_columns[c] = true;
  }
  filled_rows += !blank;
}

// Adds the rows and unites the columns, so the order in which partial tallies are merged does not
// matter.
void RowTally::add(const RowTally& other) {
  filled_rows += other.filled_rows;
  if (filled_columns.size() < other.filled_columns.size()) filled_columns.resize(other.filled_columns.size());
  for (std::size_t c = 0; c < other.filled_columns.size(); ++c)
    if (other.filled_columns[c]) filled_columns[c] = true;
}

RowTally tally_rows(const store::CellRows& rows) {
  RowTally tally;
  // Only the cells stored: the gaps of a sparse row are empty.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    bool blank = true;
    rows.for_each_stored(r, [&](std::size_t c, std::string_view text) {
      if (is_blank(text)) return;
      blank = false;
      if (tally.filled_columns.size() <= c) tally.filled_columns.resize(c + 1);
      tally.filled_columns[c] = true;
    });
    tally.filled_rows += !blank;
    // Rows staged on disk are read once here: the pages behind need not stay in memory.
    if (r % 65536 == 65535) rows.drop_read_pages();
  }
  return tally;
}

ShapedRows take_header_row(store::CellRows records, HeaderChoice choice, std::size_t min_width) {
  ShapedRows out;
  bool header = false;
  if (choice) {
    header = *choice;
  } else if (!records.empty()) {
    // Detection: a false result from the syntax check means the cell is an address. A first record
    // "Nom, Ville" is taken as headers; one address among its cells makes it data.
    header = true;
    for (std::size_t c = 0; c < records.row_size(0); ++c)
      if (!store::check_email_syntax(base::trim_unicode_space(records.cell(0, c)))) header = false;
  }
  const std::size_t width = std::max(records.widest(), min_width);
  if (header && !records.empty()) out.headers = records.take_first_row();
  name_headers(out.headers, width);
  out.rows = std::move(records);
  // An explicit choice is kept even when there are no records; the headers then come from
  // min_width alone.
  out.header = header;
  return out;
}

ImportTable finish_source_table(store::SourceTable table) {
  ImportTable out;
  const std::size_t width = std::max(table.headers.size(), table.rows.widest());
  out.headers = std::move(table.headers);
  name_headers(out.headers, width);
  out.rows = std::move(table.rows);
  out.label = std::move(table.label);
  out.header = true;
  return out;
}

}  // namespace ruvarivedo::lists
