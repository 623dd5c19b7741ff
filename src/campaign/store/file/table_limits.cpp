/*
 * Holds a table of import rows against the sheet limits and answers with the message of the first
 * limit passed, or with nothing. counts_past_limits works from totals its caller has counted and
 * keeps no state. TableGrowth reads the table itself and remembers how many rows, cells and
 * headers it has gone through, so one instance must follow one table that only grows at its end.
 */
#include "campaign/store/file/table_limits.hpp"

#include "i18n/text.hpp"

namespace ruvarivedo::store {

std::optional<std::string> counts_past_limits(const TableCounts& c) {
  if (c.rows > max_sheet_rows) return i18n::translate_owned("la feuille dépasse 1 048 576 lignes");
  if (c.columns > max_sheet_columns) return i18n::translate_owned("la feuille dépasse 16 384 colonnes");
  if (c.text_bytes > max_sheet_text_bytes) return i18n::translate_owned("la feuille dépasse 1 Go de texte");
  if (c.filled_cells > max_sheet_cells) return i18n::translate_owned("la feuille dépasse 25 000 000 cellules remplies");
  if (c.long_cell) return i18n::translate_owned("une cellule dépasse 32 767 caractères");
  return std::nullopt;
}

std::optional<std::string> TableGrowth::past_limits(const SourceTable& table) {
  const CellRows& rows = table.rows;
  if (rows.size() > max_sheet_rows) return i18n::translate_owned("la feuille dépasse 1 048 576 lignes");
  if (table.headers.size() > max_sheet_columns) return i18n::translate_owned("la feuille dépasse 16 384 colonnes");
  // A row measured in an earlier call is not measured again, so a row must have all its cells
  // before the table is checked.
  for (std::size_t r = rows_seen_; r < rows.size(); ++r)
    if (rows.row_size(r) > max_sheet_columns) return i18n::translate_owned("la feuille dépasse 16 384 colonnes");
  rows_seen_ = rows.size();
  if (rows.bytes() > max_sheet_text_bytes) return i18n::translate_owned("la feuille dépasse 1 Go de texte");
  for (; cells_seen_ < rows.ends.size(); ++cells_seen_) {
    // A cell's text is read only when its length can put it over: spilled cells stay on disk.
    const std::uint64_t size = rows.stored_size(cells_seen_);
    if (size == 0) continue;
    // The total carries over from call to call and leaves out empty cells: the 25 000 000th filled
    // cell still passes, the next one gives the message.
    if (++filled_ > max_sheet_cells) return i18n::translate_owned("la feuille dépasse 25 000 000 cellules remplies");
    if (size > max_cell_chars && over_cell_chars(rows.stored(cells_seen_))) return i18n::translate_owned("une cellule dépasse 32 767 caractères");
  }
  for (; headers_seen_ < table.headers.size(); ++headers_seen_)
    if (over_cell_chars(table.headers[headers_seen_])) return i18n::translate_owned("une cellule dépasse 32 767 caractères");
  return std::nullopt;
}

}  // namespace ruvarivedo::store
