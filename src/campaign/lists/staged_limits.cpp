#include "campaign/lists/staged_limits.hpp"

#include "campaign/lists/workbook.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

std::size_t characters_of(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::optional<std::string> staged_table_fault(const store::SourceTable& table) {
  const auto& rows = table.rows;
  if (rows.size() > max_sheet_rows) return i18n::translate_owned("la feuille dépasse 1 048 576 lignes");
  if (table.headers.size() > max_sheet_columns || rows.widest() > max_sheet_columns)
    return i18n::translate_owned("la feuille dépasse 16 384 colonnes");
  if (rows.text.size() > max_sheet_text_bytes) return i18n::translate_owned("la feuille dépasse 1 Go de texte");
  std::uint64_t filled = 0;
  for (std::size_t i = 0; i < rows.ends.size(); ++i) {
    const std::string_view cell = rows.stored(i);
    if (cell.empty()) continue;
    if (++filled > max_sheet_cells) return i18n::translate_owned("la feuille dépasse 25 000 000 cellules remplies");
    if (cell.size() > max_cell_chars && characters_of(cell) > max_cell_chars)
      return i18n::translate_owned("une cellule dépasse 32 767 caractères");
  }
  for (const auto& h : table.headers)
    if (h.size() > max_cell_chars && characters_of(h) > max_cell_chars) return i18n::translate_owned("une cellule dépasse 32 767 caractères");
  return std::nullopt;
}

}  // namespace ruvarivedo::lists
