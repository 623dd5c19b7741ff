// OpenDocument spreadsheets: content.xml streamed once, every sheet's name taken, the cells of
// the sheet asked for kept. Repeated rows and columns are expanded only where they hold text.
#include <charconv>
#include <cstdlib>

#include "campaign/lists/workbook.hpp"
#include "base/try.hpp"
#include "campaign/lists/xml_stream.hpp"
#include "campaign/lists/zip_parts.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

// More cells than any list; a sheet that claims more is hostile or broken.
constexpr std::uint64_t max_cells = 100'000'000;

std::uint64_t repeat_of(const char* v) {
  if (!v) return 1;
  std::uint64_t n = std::strtoull(v, nullptr, 10);
  return n ? n : 1;
}

}  // namespace

WorkbookResult read_ods(const std::string& bytes, const std::optional<std::string>& sheet) {
  auto zip = ZipParts::open(bytes);
  if (!zip) return std::unexpected(WorkbookError{Kind::open, zip.error(), {}});
  if (!zip->has("content.xml"))
    return std::unexpected(WorkbookError{Kind::open, i18n::translate_owned("ce n'est pas un classeur ods"), {}});

  SheetData out;
  SheetGrid grid;
  int table_depth = 0;
  bool reading = false;  // inside the sheet asked for
  bool done = false;     // that sheet was read
  std::uint64_t row = 0, col = 0, row_repeat = 1, col_repeat = 1;
  std::vector<std::pair<std::uint64_t, std::string>> row_cells;
  bool in_cell = false;
  int p_count = 0, p_depth = 0;
  std::string cell_value_text, value_type, value_attr;
  std::string too_many;

  auto end_cell = [&] {
    CellValue cell;
    if (value_type == "float" || value_type == "percentage" || value_type == "currency") {
      double v = 0;
      auto r = std::from_chars(value_attr.data(), value_attr.data() + value_attr.size(), v);
      if (r.ec == std::errc()) cell.kind = CellValue::Kind::number, cell.number = v;
    } else if (value_type == "boolean") {
      cell.kind = CellValue::Kind::boolean, cell.boolean = value_attr == "true";
    } else if (value_type == "date" || value_type == "time") {
      cell.kind = CellValue::Kind::text, cell.text = value_attr;  // ISO text, as it stands
    } else {
      cell.kind = CellValue::Kind::text, cell.text = cell_value_text;
    }
    std::string text = cell_text(cell);
    if (!text.empty()) {
      for (std::uint64_t i = 0; i < col_repeat; ++i) row_cells.emplace_back(col + i, text);
    }
    col += col_repeat;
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
                   if (name == "table-row") {
                     row_repeat = repeat_of(attribute(attrs, "number-rows-repeated"));
                     col = 0;
                     row_cells.clear();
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
                     cell_value_text.append(repeat_of(attribute(attrs, "c")) > 1000 ? 1000 : repeat_of(attribute(attrs, "c")), ' ');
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
                   if (name == "p") {
                     --p_depth;
                   } else if (name == "table-cell" || name == "covered-table-cell") {
                     if (in_cell) end_cell();
                     in_cell = false;
                   } else if (name == "table-row") {
                     if (!row_cells.empty()) {
                       if (grid.cells() + row_cells.size() * row_repeat > max_cells) {
                         too_many = i18n::translate_owned("feuille trop grande");
                         xml.stop();
                         return;
                       }
                       for (std::uint64_t k = 0; k < row_repeat; ++k)
                         for (auto& [c, text] : row_cells) grid.put(row + k + 1, c + 1, text);
                     }
                     row += row_repeat;
                   }
                 },
                 [&](std::string_view text) {
                   if (in_cell && p_depth) cell_value_text.append(text);
                 }});
  auto r = zip->stream("content.xml", [&](std::string_view chunk) { return xml.feed(chunk) && !xml.stopped(); });
  std::string error = !r ? r.error() : !too_many.empty() ? too_many : std::string();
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
