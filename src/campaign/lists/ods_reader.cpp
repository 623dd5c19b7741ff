// OpenDocument spreadsheets: content.xml streamed once, every sheet's name taken, the cells of
// the sheet asked for kept. Repeated rows and columns are expanded only where they hold text.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "campaign/lists/workbook.hpp"
#include "campaign/lists/encrypted_package.hpp"
#include "campaign/lists/office_formats.hpp"
#include "base/try.hpp"
#include "campaign/lists/xml_stream.hpp"
#include "campaign/lists/zip_parts.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

// A repeat count as written, at least 1; counts past any sheet's size are cut there, so that
// adding them up never overflows (the positions they reach are refused where text lands).
std::uint64_t repeat_of(const char* v) {
  if (!v) return 1;
  std::uint64_t n = 0;
  for (const char* p = v; *p >= '0' && *p <= '9'; ++p)
    if ((n = n * 10 + std::uint64_t(*p - '0')) > (max_sheet_rows + 1) * (max_sheet_columns + 1)) break;
  return std::clamp<std::uint64_t>(n, 1, (max_sheet_rows + 1) * (max_sheet_columns + 1));
}

// Positions grow by repeat counts; they stop just past the largest sheet.
std::uint64_t advance(std::uint64_t at, std::uint64_t by, std::uint64_t limit) { return std::min(at + by, limit + 1); }

}  // namespace

WorkbookResult read_ods(const std::string& bytes, const std::optional<std::string>& sheet) {
  auto zip = ZipParts::open(bytes);
  if (!zip) return std::unexpected(WorkbookError{Kind::open, zip.error(), {}});
  // Saved with a password, the parts are encrypted: what would come out of them is noise.
  if (has_encrypted_entries(*zip)) return std::unexpected(WorkbookError{Kind::locked, {}, {}});
  if (!zip->has("content.xml"))
    return std::unexpected(WorkbookError{Kind::open, i18n::translate_owned("ce n'est pas un classeur ods"), {}});

  SheetData out;
  SheetGrid grid;
  int table_depth = 0;
  bool reading = false;  // inside the sheet asked for
  bool done = false;     // that sheet was read
  std::uint64_t row = 0, col = 0, row_repeat = 1, col_repeat = 1;
  struct RowCell {
    std::uint64_t col, repeat;
    std::string text;
  };
  std::vector<RowCell> row_cells;  // repeated cells held once
  std::uint64_t row_cell_count = 0;
  bool in_cell = false;
  int p_count = 0, p_depth = 0;
  int in_annotation = 0;  // a comment on the cell: not part of its text
  std::string cell_value_text, value_type, value_attr;
  const std::size_t max_cell_bytes = max_cell_chars * 4;

  // False when the cell's text goes past the last column.
  auto end_cell = [&]() -> bool {
    CellValue cell;
    if (value_type == "float" || value_type == "percentage" || value_type == "currency") {
      double v = 0;
      auto r = std::from_chars(value_attr.data(), value_attr.data() + value_attr.size(), v);
      if (r.ec == std::errc()) cell.kind = CellValue::Kind::number, cell.number = v;
    } else if (value_type == "boolean") {
      // An XML Schema boolean: "1" and "0" stand beside "true" and "false".
      cell.kind = CellValue::Kind::boolean, cell.boolean = value_attr == "true" || value_attr == "1";
    } else if (value_type == "date" || value_type == "time") {
      cell.kind = CellValue::Kind::text, cell.text = value_attr;  // ISO text, as it stands
    } else {
      cell.kind = CellValue::Kind::text, cell.text = cell_value_text;
    }
    std::string text = cell_text(cell);
    if (!text.empty()) {
      // Text repeated past the last column: refused before it is copied out.
      if (col_repeat > max_sheet_columns || col + col_repeat > max_sheet_columns)
        return grid.fail(i18n::translate_owned("la feuille dépasse 16 384 colonnes"));
      row_cells.push_back({col, col_repeat, std::move(text)});
      row_cell_count += col_repeat;
    }
    col = advance(col, col_repeat, max_sheet_columns);
    return true;
  };

  XmlStream xml({[&](std::string_view name, const XML_Char** attrs) {
                   if (name == "table") {
                     if (++table_depth != 1) return;
                     const char* n = attribute(attrs, "name");
                     out.sheets.emplace_back(n ? n : "");
                     reading = !done && (sheet ? out.sheets.back() == *sheet : out.sheets.size() == 1);
                     row = 0;
                     return;
                   }
                   if (!reading || table_depth != 1) return;
                   if (in_cell && (in_annotation || name == "annotation")) {
                     in_annotation += name == "annotation";
                     return;
                   }
                   if (name == "table-row") {
                     row_repeat = repeat_of(attribute(attrs, "number-rows-repeated"));
                     col = 0;
                     row_cells.clear();
                     row_cell_count = 0;
                   } else if (name == "table-cell" || name == "covered-table-cell") {
                     in_cell = true;
                     col_repeat = repeat_of(attribute(attrs, "number-columns-repeated"));
                     const char* t = attribute(attrs, "value-type");
                     value_type = t ? t : "";
                     const char* v = attribute(attrs, value_type == "boolean" ? "boolean-value"
                                                      : value_type == "date"  ? "date-value"
                                                      : value_type == "time"  ? "time-value"
                                                                              : "value");
                     value_attr = v ? v : "";
                     cell_value_text.clear();
                     p_count = 0;
                   } else if (in_cell && name == "p") {
                     if (p_count++) cell_value_text += '\n';
                     ++p_depth;
                   } else if (in_cell && p_depth && name == "s") {
                     const std::uint64_t spaces = repeat_of(attribute(attrs, "c"));
                     if (spaces > max_cell_bytes - std::min(cell_value_text.size(), max_cell_bytes)) {
                       grid.fail(i18n::translate_owned("une cellule dépasse 32 767 caractères"));
                       return xml.stop();
                     }
                     cell_value_text.append(spaces, ' ');
                   } else if (in_cell && p_depth && name == "tab") {
                     cell_value_text += '\t';
                   } else if (in_cell && p_depth && name == "line-break") {
                     cell_value_text += '\n';
                   }
                 },
                 [&](std::string_view name) {
                   if (name == "table") {
                     if (table_depth-- == 1 && reading) reading = false, done = true;
                     return;
                   }
                   if (!reading || table_depth != 1) return;
                   if (in_annotation) {
                     in_annotation -= name == "annotation";
                     return;
                   }
                   if (name == "p") {
                     if (p_depth) --p_depth;
                   } else if (name == "table-cell" || name == "covered-table-cell") {
                     if (in_cell && !end_cell()) return xml.stop();
                     in_cell = false;
                   } else if (name == "table-row") {
                     if (!row_cells.empty()) {
                       // Checked before the repeats are laid out: a row of text repeated a
                       // million times must not be copied a million times first.
                       if (row_repeat > max_sheet_rows || row + row_repeat > max_sheet_rows) {
                         grid.fail(i18n::translate_owned("la feuille dépasse 1 048 576 lignes"));
                         return xml.stop();
                       }
                       if (row_cell_count * row_repeat > max_sheet_cells - std::min(grid.cells(), max_sheet_cells)) {
                         grid.fail(i18n::translate_owned("la feuille dépasse 25 000 000 cellules remplies"));
                         return xml.stop();
                       }
                       for (std::uint64_t k = 0; k < row_repeat; ++k)
                         for (const auto& c : row_cells)
                           for (std::uint64_t i = 0; i < c.repeat; ++i)
                             if (!grid.put(row + k + 1, c.col + i + 1, c.text)) return xml.stop();
                     }
                     row = advance(row, row_repeat, max_sheet_rows);
                   }
                 },
                 [&](std::string_view text) {
                   if (!in_cell || !p_depth || in_annotation) return;
                   if (cell_value_text.size() + text.size() > max_cell_bytes) {
                     grid.fail(i18n::translate_owned("une cellule dépasse 32 767 caractères"));
                     return xml.stop();
                   }
                   cell_value_text.append(text);
                 }},
                opendocument_namespaces);
  auto r = zip->stream("content.xml", [&](std::string_view chunk) { return xml.feed(chunk) && !xml.stopped(); });
  std::string error = !r ? r.error() : grid.error();
  if (error.empty() && !xml.stopped() && !xml.feed({}, true)) error = xml.error();
  if (error.empty() && !xml.error().empty()) error = xml.error();
  if (!error.empty()) {
    // Before any sheet was named the file is not readable at all.
    if (out.sheets.empty()) return std::unexpected(WorkbookError{Kind::open, error, {}});
    return std::unexpected(WorkbookError{Kind::sheet, error, sheet ? *sheet : out.sheets.front()});
  }
  auto chosen = TRY(choose_sheet(out.sheets, sheet));
  out.sheet = out.sheets[chosen];
  out.records = grid.records(out.width);
  return out;
}

}  // namespace ruvarivedo::lists
