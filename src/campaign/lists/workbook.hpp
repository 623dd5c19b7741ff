#pragma once
// Spreadsheet workbooks: xls (BIFF records, read in a helper process), xlsx, xlsm and ods (XML streamed out of the ZIP, never
// held whole), xlsb (binary records out of the ZIP). Each reader gives the sheet names and the
// used range of one sheet as records of cell texts. A file is read as what its bytes are, whatever
// its name: the extension only chooses among the ZIP formats, and a name it does not know.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/lists/sheet_limits.hpp"
#include "campaign/lists/zip_parts.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// One cell's value as the reader found it.
struct CellValue {
  enum class Kind { empty, integer, number, boolean, date, text, error } kind = Kind::empty;
  std::int64_t integer = 0;
  double number = 0;  // also the serial of a date (days since 1899-12-30, the 1900 date system)
  bool boolean = false;
  std::string_view text;
};
std::string cell_text(const CellValue& cell);

// A cell that names a shared text the workbook's table does not hold (the table lost or cut short).
inline constexpr std::string_view missing_shared_text =
    "une cellule renvoie à un texte absent du classeur (fichier endommagé ou incomplet)";

// The shortest decimal text that reads back to x, never in exponent form; whole numbers below
// 10^15 without decimals.
std::string number_text(double x);
// A date serial as "%d/%m/%Y", or "%d/%m/%Y %H:%M" when the time of day is not midnight; none
// when it is outside the calendar.
std::optional<std::string> date_serial_text(double serial);

// Rows handed over a block at a time while a sheet is read, instead of kept until its end. A
// block holds whole rows from the used range's first row on (empty rows of the range included),
// their columns 0-based from column A: the range's first column is known only at the end.
struct RowBlocks {
  std::size_t rows = 20000;  // rows in each block handed over
  // Receives each block (its rows may be moved out); false stops the reading, which is no error.
  std::function<bool(store::CellRows&)> take;
  // Set when a cell came out of reading order: then nothing more is handed over, and the sheet
  // must be read again whole.
  bool unordered = false;
  bool stopped = false;  // take() answered false
  std::uint64_t rows_hint = 0;  // the last row the sheet claims to hold, when it says: an estimate only
};
// Moves every cell `by` columns to the left (a block's columns made the range's).
void shift_columns(store::CellRows& rows, std::size_t by);

// Collects the non-empty cells of a sheet and gives the used range: from the first to the last
// non-empty row and column. Only the cells given are kept: the gaps between them cost nothing.
// Cells given in reading order (rows down, columns across: what every common writer does) go
// straight into the rows; a sheet out of that order is kept cell by cell and sorted at the end.
class SheetGrid {
 public:
  // Rows and columns are 1-based. False, with error() set, for a cell past the limits above;
  // the cells after it are not kept. `counted` says the text was already found within the
  // characters a cell may hold (a shared string, counted once for every cell that points at it).
  bool put(std::uint64_t row, std::uint64_t col, std::string_view text, bool counted = false);
  // Rows of the used range, sparse: each row holds its cells with their columns; `width` is the
  // range's. Streamed to blocks, only the rows not handed over yet, columns from column A.
  store::CellRows records(std::size_t& width);
  // Hands complete rows over to `blocks` as they fill one, for as long as cells come in order.
  void stream_to(RowBlocks* blocks) { blocks_ = blocks; }
  // The range's first column, 0-based (from column A).
  std::size_t first_column() const { return min_col_ ? min_col_ - 1 : 0; }
  std::uint64_t cells() const { return count_; }
  // The limit a put went past (the {e} of the sheet message), or empty.
  const std::string& error() const { return error_; }
  bool fail(std::string text);

 private:
  struct Cell {
    std::uint32_t row, col;
    std::uint64_t begin, end;
  };
  void keep_unordered();

  store::CellRows rows_;  // in order: the rows from first_row_, columns 0-based; out of order: the texts
  std::uint32_t first_row_ = 0, last_row_ = 0, last_col_ = 0;
  std::uint32_t block_row_ = 0;          // the sheet row of rows_'s first
  std::uint64_t handed_bytes_ = 0;       // text of the rows already handed over
  RowBlocks* blocks_ = nullptr;
  std::uint32_t min_col_ = 0, max_col_ = 0;
  bool ordered_ = true;
  std::vector<Cell> cells_;  // out of order only
  std::uint64_t count_ = 0;
  std::string error_;
};

// A sheet name and what a reader needs to find it again.
struct SheetEntry {
  std::string name;
  std::string part;  // the ZIP part of the sheet (xlsx, xlsb); empty for the others
};

enum class WorkbookFormat { xls, xlsx, xlsb, ods };

// The format the extension names, none for another extension (then each format is tried).
std::optional<WorkbookFormat> workbook_format_of(const std::filesystem::path& path);

struct SheetData {
  std::vector<std::string> sheets;
  std::string sheet;  // the one read
  store::CellRows records;
  std::size_t width = 0;
  // Streamed to blocks only: the range's first column, 0-based, by which every row handed over
  // and `records` are still to be moved. Read whole, the rows are the range's already (zero).
  std::size_t first_column = 0;
};

// Errors are the readers' own texts ({e} of the messages), already in the user's language;
// `missing_sheet` is set when the requested sheet is not in the workbook.
struct WorkbookError {
  // `locked`: the file is encrypted with a password (its text is unused). `stopped`: the user
  // stopped the reading (never sent by the helper: the application stops it).
  enum class Kind { open, no_sheet, missing_sheet, sheet, locked, stopped } kind = Kind::open;
  std::string text;
  std::string sheet;
};
using WorkbookResult = std::expected<SheetData, WorkbookError>;

// The workbook's sheet names and the used range of the sheet asked for (the first without one).
// Failures are the user messages of the import.
// With `blocks`, an xlsx sheet's rows are handed over as they are read (see RowBlocks), whatever
// the file's name; other formats are read whole.
Result<SheetData> read_workbook(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                RowBlocks* blocks = nullptr);

// True for a file the reader process reads (see read_in_helper): it is read whole, and may take
// long. False too when the file cannot be opened: its reading then says why.
bool read_by_helper(const std::filesystem::path& path);

// "« {label} » est protégé par un mot de passe : …": the refusal of a workbook encrypted with a
// password, whatever its format.
CmdError locked_workbook_error(const std::filesystem::path& path);

// Each format's reader. Compound files (xls workbooks, and xlsx or xlsb packages saved with a
// password) are read by a helper process of ours (read_xls_here runs there): their records and
// their cipher's parameters are outside input parsed by hand, kept away from the application's
// memory and time. What it answers is the sheet's used range, its columns from the range's first.
WorkbookResult read_in_helper(const std::filesystem::path& path, const std::optional<std::string>& sheet);
// `name`: the sheet name of a worksheet of Excel 2 to 4, which holds none (its file's name).
WorkbookResult read_xls_here(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                             std::string_view name = {});
WorkbookResult read_xlsx(const std::string& bytes, const std::optional<std::string>& sheet);
// The same, its rows handed over to `blocks` as they are read.
WorkbookResult stream_xlsx(const ZipParts& zip, const std::optional<std::string>& sheet, RowBlocks* blocks);
WorkbookResult read_xlsb(const std::string& bytes, const std::optional<std::string>& sheet);
WorkbookResult read_ods(const std::string& bytes, const std::optional<std::string>& sheet);

// The sheet to read among the names: the requested one exactly, else the first.
std::expected<std::size_t, WorkbookError> choose_sheet(const std::vector<std::string>& names,
                                                       const std::optional<std::string>& sheet);

}  // namespace ruvarivedo::lists
