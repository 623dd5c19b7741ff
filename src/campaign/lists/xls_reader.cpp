// xls workbooks (BIFF, 97-2003) through FreeXL. FreeXL is not safe on damaged files: this runs
// only inside the helper process (xls_process.cpp), never in the application itself.
#include <freexl.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/try.hpp"
#include "campaign/lists/workbook.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

std::string freexl_text(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return i18n::translate_owned("fichier introuvable");
    case FREEXL_INSUFFICIENT_MEMORY: return i18n::translate_owned("mémoire insuffisante");
    case FREEXL_CRAFTED_FILE: return i18n::translate_owned("fichier xls malformé");
    default: return i18n::translate_owned("ce n'est pas un classeur xls");
  }
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as the other readers write dates.
std::string date_text(int type, std::string_view iso) {
  auto two = [&](std::size_t at) { return iso.substr(at, 2); };
  if (type == FREEXL_CELL_TIME && iso.size() >= 5) return fmt::format("30/12/1899 {}:{}", two(0), two(3));
  if (iso.size() < 10) return std::string(iso);
  std::string date = fmt::format("{}/{}/{}", iso.substr(8, 2), iso.substr(5, 2), iso.substr(0, 4));
  if (type == FREEXL_CELL_DATETIME && iso.size() >= 16) {
    std::string_view time = iso.substr(11);
    if (time.substr(0, 5) != "00:00" || (time.size() >= 8 && time.substr(5, 3) != ":00"))
      return fmt::format("{} {}", date, time.substr(0, 5));
  }
  return date;
}

struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

}  // namespace

WorkbookResult read_xls_here(const std::filesystem::path& path, const std::optional<std::string>& sheet) {
  Handle xls;
  int rc = freexl_open(path.c_str(), &xls.h);
  if (rc != FREEXL_OK) return std::unexpected(WorkbookError{Kind::open, freexl_text(rc), {}});
  unsigned int count = 0;
  if (freexl_get_info(xls.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
  SheetData out;
  for (unsigned int i = 0; i < count && i < 65535; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(xls.h, static_cast<unsigned short>(i), &name) != FREEXL_OK) name = nullptr;
    out.sheets.emplace_back(name ? name : "");
  }
  auto chosen = TRY(choose_sheet(out.sheets, sheet));
  out.sheet = out.sheets[chosen];
  auto sheet_fail = [&](int code) {
    return std::unexpected(WorkbookError{Kind::sheet, freexl_text(code), out.sheet});
  };
  if (int r = freexl_select_active_worksheet(xls.h, static_cast<unsigned short>(chosen)); r != FREEXL_OK)
    return sheet_fail(r);
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (int r = freexl_worksheet_dimensions(xls.h, &rows, &cols); r != FREEXL_OK) return sheet_fail(r);
  SheetGrid grid;
  // The dimensions are the file's word: never more than a sheet holds.
  const unsigned int last_row = static_cast<unsigned int>(std::min<std::uint64_t>(rows, max_sheet_rows));
  const unsigned short last_col = static_cast<unsigned short>(std::min<std::uint64_t>(cols, max_sheet_columns));
  for (unsigned int r = 0; r < last_row; ++r) {
    for (unsigned short c = 0; c < last_col; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(xls.h, r, c, &v) != FREEXL_OK) continue;
      CellValue cell;
      std::string text;
      switch (v.type) {
        case FREEXL_CELL_INT: cell.kind = CellValue::Kind::integer, cell.integer = v.value.int_value; break;
        case FREEXL_CELL_DOUBLE: cell.kind = CellValue::Kind::number, cell.number = v.value.double_value; break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          cell.kind = CellValue::Kind::text, cell.text = v.value.text_value ? v.value.text_value : "";
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          text = date_text(v.type, v.value.text_value ? v.value.text_value : "");
          cell.kind = CellValue::Kind::text, cell.text = text;
          break;
        default: break;
      }
      if (!grid.put(r + 1, c + 1, cell_text(cell)))
        return std::unexpected(WorkbookError{Kind::sheet, grid.error(), out.sheet});
    }
  }
  out.records = grid.records(out.width);
  return out;
}

}  // namespace ruvarivedo::lists
