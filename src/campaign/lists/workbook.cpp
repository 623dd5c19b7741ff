#include "campaign/lists/workbook.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "campaign/lists/office_formats.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/source_file.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {

std::string number_text(double x) {
  if (!std::isfinite(x)) return {};
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return fmt::format("{}", static_cast<std::int64_t>(x));
  // The shortest digits that read back to the same number, then laid out without an exponent:
  // the fixed form of to_chars would rather give the exact value of a large number when it is as
  // long ("310101195608230976" for 3.10101195608231E+17).
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  if (r.ec != std::errc()) return fmt::format("{}", x);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = x < 0 ? "-" : "";
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  const long n = static_cast<long>(digits.size());
  if (point <= 0) out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  else if (point >= n) out += digits + std::string(static_cast<std::size_t>(point - n), '0');
  else out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  return out;
}

std::optional<std::string> date_serial_text(double serial) {
  if (!std::isfinite(serial) || serial < 0 || serial >= 2958466) return std::nullopt;
  // Milliseconds, so that a time typed to the second is not pushed back a minute by rounding.
  const auto ms = static_cast<std::int64_t>(std::llround(serial * 86400000.0));
  std::int64_t days = ms / 86400000;
  const std::int64_t in_day = ms % 86400000;
  // Serials below 61 count from 1899-12-31: the 1900 system believes in a 29 February 1900.
  const std::int64_t epoch = days < 61 ? -25568 : -25569;  // 1899-12-31 / 1899-12-30 from 1970-01-01
  const std::chrono::year_month_day c{std::chrono::sys_days(std::chrono::days(days + epoch))};
  const unsigned d = unsigned(c.day()), m = unsigned(c.month());
  const int y = int(c.year());
  if (in_day == 0) return fmt::format("{:02}/{:02}/{:04}", d, m, y);
  const std::int64_t minutes = in_day / 60000;
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", d, m, y, minutes / 60, minutes % 60);
}

std::string cell_text(const CellValue& cell) {
  switch (cell.kind) {
    case CellValue::Kind::integer: return std::to_string(cell.integer);
    case CellValue::Kind::number: return number_text(cell.number);
    case CellValue::Kind::boolean: return cell.boolean ? "VRAI" : "FAUX";
    case CellValue::Kind::date: {
      auto text = date_serial_text(cell.number);
      return text ? *text : number_text(cell.number);
    }
    case CellValue::Kind::text: return std::string(cell.text);
    case CellValue::Kind::error:
    case CellValue::Kind::empty: return {};
  }
  return {};
}

bool SheetGrid::fail(std::string text) {
  if (error_.empty()) error_ = std::move(text);
  return false;
}

bool SheetGrid::put(std::uint64_t row, std::uint64_t col, std::string_view text, bool counted) {
  if (!error_.empty()) return false;
  if (text.empty()) return true;
  if (row == 0 || row > max_sheet_rows) return fail(i18n::translate_owned("la feuille dépasse 1 048 576 lignes"));
  if (col == 0 || col > max_sheet_columns) return fail(i18n::translate_owned("la feuille dépasse 16 384 colonnes"));
  if (count_ >= max_sheet_cells) return fail(i18n::translate_owned("la feuille dépasse 25 000 000 cellules remplies"));
  if (!counted && over_cell_chars(text)) return fail(i18n::translate_owned("une cellule dépasse 32 767 caractères"));
  if (text.size() > max_sheet_text_bytes - handed_bytes_ - rows_.text.size())
    return fail(i18n::translate_owned("la feuille dépasse 1 Go de texte"));
  const auto r = static_cast<std::uint32_t>(row), c = static_cast<std::uint32_t>(col);
  if (ordered_ && count_ && (r < last_row_ || (r == last_row_ && c <= last_col_))) {
    // The rows handed over cannot be sorted again: the reader is stopped, to read the sheet whole.
    if (blocks_) return blocks_->unordered = true, false;
    keep_unordered();
  }
  if (blocks_ && blocks_->stopped) return false;
  // Every so many cells: how far the reading is, and whether the user stopped it.
  if ((count_ & 0xFFFF) == 0xFFFF) {
    if (reading_stopped()) return fail(i18n::translate_owned("Lecture du fichier arrêtée."));
    report_reading(ReadingPhase::read, r);
  }
  if (!count_) first_row_ = r, block_row_ = r, min_col_ = c, max_col_ = c;
  // A new row closes the last: a full block goes before it.
  if (blocks_ && r > last_row_ && rows_.size() >= blocks_->rows) {
    handed_bytes_ += rows_.text.size();
    block_row_ += static_cast<std::uint32_t>(rows_.size());
    if (!blocks_->take(rows_)) return blocks_->stopped = true, false;
    rows_.text.clear(), rows_.ends.clear(), rows_.firsts.clear(), rows_.cols.clear();
  }
  min_col_ = std::min(min_col_, c), max_col_ = std::max(max_col_, c);
  ++count_;
  if (!ordered_) {
    const std::uint64_t begin = rows_.text.size();
    rows_.text.append(text);
    cells_.push_back({r, c, begin, rows_.text.size()});
    return true;
  }
  // Rows are at most max_sheet_rows apart: an empty row of the range costs one offset.
  if (rows_.empty()) rows_.begin_row();
  for (std::uint32_t at = block_row_ + static_cast<std::uint32_t>(rows_.size()) - 1; at < r; ++at) rows_.begin_row();
  rows_.add_cell_at(c - 1, text);
  last_row_ = r, last_col_ = c;
  return true;
}

void shift_columns(store::CellRows& rows, std::size_t by) {
  if (by)
    for (auto& c : rows.cols) c -= static_cast<std::uint32_t>(by);
}

void SheetGrid::keep_unordered() {
  ordered_ = false;
  cells_.reserve(rows_.ends.size());
  for (std::size_t r = 0; r < rows_.size(); ++r)
    for (std::size_t i = rows_.firsts[r], e = rows_.stored_end(r); i < e; ++i)
      cells_.push_back({first_row_ + static_cast<std::uint32_t>(r), rows_.cols[i] + 1, i ? rows_.ends[i - 1] : 0,
                        rows_.ends[i]});
  rows_.ends = {}, rows_.firsts = {}, rows_.cols = {};
}

store::CellRows SheetGrid::records(std::size_t& width) {
  width = 0;
  if (!count_) return {};
  width = static_cast<std::size_t>(max_col_ - min_col_ + 1);
  if (ordered_) {
    if (blocks_) return std::move(rows_);
    // Columns were kept from the sheet's first: the range starts at its first non-empty one.
    if (min_col_ > 1)
      for (auto& c : rows_.cols) c -= min_col_ - 1;
    return std::move(rows_);
  }
  std::stable_sort(cells_.begin(), cells_.end(),
                   [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  store::CellRows out;
  out.text.reserve(rows_.text.size());
  out.ends.reserve(cells_.size());
  out.cols.reserve(cells_.size());
  std::uint32_t row = cells_.front().row;
  out.begin_row();
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const Cell& c = cells_[i];
    if (i && c.row == cells_[i - 1].row && c.col == cells_[i - 1].col) continue;  // a cell given twice: the first
    for (; row < c.row; ++row) out.begin_row();
    out.add_cell_at(c.col - min_col_, std::string_view(rows_.text).substr(c.begin, c.end - c.begin));
  }
  rows_ = {};
  cells_ = {};
  return out;
}

std::optional<WorkbookFormat> workbook_format_of(const std::filesystem::path& path) {
  const std::string ext = base::lower_ascii(path.extension().string());
  if (ext == ".xls" || ext == ".xla") return WorkbookFormat::xls;
  if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xlam") return WorkbookFormat::xlsx;
  if (ext == ".xlsb") return WorkbookFormat::xlsb;
  if (ext == ".ods") return WorkbookFormat::ods;
  return std::nullopt;
}

std::expected<std::size_t, WorkbookError> choose_sheet(const std::vector<std::string>& names,
                                                       const std::optional<std::string>& sheet) {
  if (!sheet) {
    if (names.empty()) return std::unexpected(WorkbookError{WorkbookError::Kind::no_sheet, {}, {}});
    return 0;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *sheet) return i;
  return std::unexpected(WorkbookError{WorkbookError::Kind::missing_sheet, {}, *sheet});
}

CmdError locked_workbook_error(const std::filesystem::path& path) {
  return cmd_error("« {label} » est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le.",
                   {{"label", source_file_label(path)}});
}

namespace {

constexpr std::string_view compound_signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// What the first bytes say the file is, whatever its name says.
enum class Content { compound, zip, bare_biff, other };
Content content_of(std::string_view head) {
  if (head.starts_with(compound_signature)) return Content::compound;
  if (head.starts_with(std::string_view("PK\x03\x04", 4)) || head.starts_with(std::string_view("PK\x05\x06", 4)))
    return Content::zip;
  // A BOF record with no container around it: a worksheet of Excel 2 to 4, or a workbook stream.
  if (head.size() >= 4 && head[0] == '\x09' && (head[1] == '\x00' || head[1] == '\x02' || head[1] == '\x04' || head[1] == '\x08'))
    return Content::bare_biff;
  return Content::other;
}

// A ZIP archive: an xlsx streamed from the file (its parts never held whole), an xlsb or ods read
// whole. The extension chooses first; under any other name the archive's own parts tell.
// The file's own failures (it cannot be read) are the outer result's.
Result<WorkbookResult> read_zip_workbook(const std::filesystem::path& path, CheckedFile& file,
                                         std::optional<WorkbookFormat> format, const std::optional<std::string>& sheet,
                                         RowBlocks* blocks) {
  auto whole = [&](auto reader) -> Result<WorkbookResult> {
    TRY(rewind_source_file(file, path));
    const std::string bytes = TRY(read_rest_of_file(file, path));
    return reader(bytes, sheet);
  };
  if (format == WorkbookFormat::xlsb) return whole(&read_xlsb);
  if (format == WorkbookFormat::ods) return whole(&read_ods);
  auto zip = ZipParts::open_file(file.fd_path().string());
  if (!zip) return WorkbookResult(std::unexpected(WorkbookError{WorkbookError::Kind::open, zip.error(), {}}));
  if (format == WorkbookFormat::xlsx) return stream_xlsx(*zip, sheet, blocks);
  auto main = find_workbook_part(*zip, "xl/workbook.xml");
  if (main && !part_key(*main).ends_with(".bin")) return stream_xlsx(*zip, sheet, blocks);
  if (main) return whole(&read_xlsb);
  return whole(&read_ods);
}

Result<WorkbookResult> read_by_content(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                       RowBlocks* blocks) {
  auto file = TRY(open_source_file(path));
  char head[8] = {};
  const std::size_t got = TRY(read_file_piece(file, path, head, sizeof head));
  const auto format = workbook_format_of(path);
  switch (content_of(std::string_view(head, got))) {
    // An xls workbook, or an xlsx or xlsb saved with a password, whatever the name: both are
    // outside input read by hand (records, a cipher's parameters), in the helper process.
    case Content::compound:
    case Content::bare_biff: return read_in_helper(path, sheet);
    case Content::zip: return read_zip_workbook(path, file, format, sheet, blocks);
    case Content::other: break;
  }
  if (format == WorkbookFormat::xls) return read_in_helper(path, sheet);
  if (format) return read_zip_workbook(path, file, format, sheet, blocks);  // says it is no ZIP archive
  return WorkbookResult(std::unexpected(
      WorkbookError{WorkbookError::Kind::open, i18n::translate_owned("format de classeur non reconnu"), {}}));
}

}  // namespace

bool read_by_helper(const std::filesystem::path& path) {
  auto file = open_source_file(path);
  char head[8] = {};
  auto got = file ? read_file_piece(*file, path, head, sizeof head) : Result<std::size_t>(0);
  if (!got) return false;
  const Content content = content_of(std::string_view(head, *got));
  return content == Content::compound || content == Content::bare_biff ||
         (content == Content::other && workbook_format_of(path) == WorkbookFormat::xls);
}

Result<SheetData> read_workbook(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                RowBlocks* blocks) {
  auto r = TRY(read_by_content(path, sheet, blocks));
  // Stopped, a reading answers so, whatever it came to meanwhile.
  if (reading_stopped()) return std::unexpected(reading_stopped_error());
  if (r) return std::move(*r);
  const WorkbookError& e = r.error();
  switch (e.kind) {
    case WorkbookError::Kind::stopped: return std::unexpected(reading_stopped_error());
    case WorkbookError::Kind::open: return std::unexpected(source_read_error(path, e.text));
    case WorkbookError::Kind::locked: return std::unexpected(locked_workbook_error(path));
    case WorkbookError::Kind::no_sheet: return std::unexpected(cmd_error("Ce classeur ne contient aucune feuille."));
    case WorkbookError::Kind::missing_sheet:
      return std::unexpected(cmd_error("La feuille « {s} » n'existe pas dans ce classeur.", {{"s", e.sheet}}));
    case WorkbookError::Kind::sheet:
      return std::unexpected(
          cmd_error("Lecture de la feuille « {name} » impossible : {e}", {{"name", e.sheet}, {"e", e.text}}));
  }
  return std::unexpected(source_read_error(path, e.text));
}

}  // namespace ruvarivedo::lists
