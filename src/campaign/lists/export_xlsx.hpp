#pragma once
// The XLSX side of the export: one sheet written by libxlsxwriter in constant-memory mode (rows
// are streamed, strings inline, no shared-string table), the header row bold and frozen.
// Every cell is a string: nothing in the file is a formula.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;
typedef struct lxw_format lxw_format;

namespace ruvarivedo::lists {

// The longest text a cell holds, in characters.
inline constexpr std::size_t xlsx_cell_max_chars = 32767;

// The text as a cell keeps it: at most xlsx_cell_max_chars characters, without the control
// characters XML cannot carry (tab, line feed and carriage return stay) nor U+FFFE and U+FFFF.
std::string xlsx_cell_text(std::string_view value);
// Pixels to the sheet's character width: / 7, kept within 8 to 80, one decimal.
double xlsx_column_width(std::int64_t pixels);

class XlsxWriter {
 public:
  // `file` is where the package is written when closed (the caller's temporary file).
  XlsxWriter(const std::string& file, std::string_view sheet_name);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  Result<void> set_widths(const std::vector<double>& widths);
  // The first row written is the header. Empty values write no cell.
  Result<void> write_row(const std::vector<std::string_view>& cells);
  Result<void> close();

 private:
  lxw_workbook* book_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* bold_ = nullptr;
  std::uint32_t row_ = 0;
  std::string text_;
};

}  // namespace ruvarivedo::lists
