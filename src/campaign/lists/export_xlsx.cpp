/*
 * Turns rows of UTF-8 text into a one-sheet workbook through libxlsxwriter. The constructor cannot
 * return an error, so a workbook or sheet it failed to make stays null and is reported by the next
 * call. Rows go in from top to bottom, each value cleaned before it is handed over, and `close`
 * assembles the package. Library error codes come back as translated messages.
 */
#include "campaign/lists/export_xlsx.hpp"

#include <unicode/utf8.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// The writer's own texts are English: each failure is told in the interface's words.
std::string writer_reason(lxw_error e) {
  switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return i18n::translate_owned("mémoire insuffisante");
    case LXW_ERROR_CREATING_XLSX_FILE:
      return i18n::translate_owned("le fichier ne peut pas être créé (dossier absent, accès refusé ou disque plein)");
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
      return i18n::translate_owned("le fichier temporaire de l'export ne peut pas être écrit (disque plein ?)");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return i18n::translate_owned("l'écriture du fichier a été interrompue (disque plein ?)");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
      return i18n::translate_owned("une cellule dépasse les 32 767 caractères qu'un classeur accepte");
    default: return i18n::user_message("le classeur n'a pas pu être écrit (erreur n° {n})", {{"n", std::to_string(int(e))}});
  }
}

CmdError export_error(lxw_error e) { return cmd_error("Erreur pendant l'export : {e}", {{"e", writer_reason(e)}}); }

// Surrogates need no test here: U8_NEXT gives a negative value for them, handled before this call.
bool kept(UChar32 c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::string xlsx_cell_text(std::string_view value) {
  std::string out;
  // A UTF-8 character takes at most 4 bytes, so a huge value reserves no more than the cell limit
  // could need.
  out.reserve(std::min(value.size(), xlsx_cell_max_chars * 4));
  const auto* p = reinterpret_cast<const uint8_t*>(value.data());
  int32_t i = 0, n = static_cast<int32_t>(value.size());
  // Counts code points, not bytes. Dropped characters count too, so the result can be shorter than
  // the limit even when text was cut.
  for (std::size_t chars = 0; i < n && chars < xlsx_cell_max_chars; ++chars) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // XML takes no invalid byte
      continue;
    }
    if (kept(c)) out.append(value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

double xlsx_column_width(std::int64_t pixels) {
  // 100 pixels give 14.28…, rounded to 14.3; 30 pixels are raised to 8 and 1000 lowered to 80.
  double w = std::clamp(static_cast<double>(pixels) / 7.0, 8.0, 80.0);
  return std::round(w * 10.0) / 10.0;
}

XlsxWriter::XlsxWriter(const std::string& file, std::string_view sheet_name) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // No ZIP64: strict readers refuse its records in a small package, and a sheet past 4 GiB fails
  // with the writer's own error instead.
  book_ = workbook_new_opt(file.c_str(), &options);
  if (!book_) return;
  std::string name(sheet_name);
  sheet_ = workbook_add_worksheet(book_, name.c_str());
  bold_ = workbook_add_format(book_);
  // The sheet and the format belong to the workbook and are freed with it.
  if (bold_) format_set_bold(bold_);
  if (sheet_) worksheet_freeze_panes(sheet_, 1, 0);
}

XlsxWriter::~XlsxWriter() {
  // A writer that was never closed leaves its package unwritten; the caller removes the file.
  if (book_) lxw_workbook_free(book_);
}

Result<void> XlsxWriter::set_widths(const std::vector<double>& widths) {
  if (!book_ || !sheet_ || !bold_) return std::unexpected(export_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  for (std::size_t i = 0; i < widths.size(); ++i) {
    auto col = static_cast<lxw_col_t>(i);
    if (auto e = worksheet_set_column(sheet_, col, col, widths[i], nullptr); e != LXW_NO_ERROR)
      return std::unexpected(export_error(e));
  }
  return {};
}

Result<void> XlsxWriter::write_row(const std::vector<std::string_view>& cells) {
  if (!book_ || !sheet_) return std::unexpected(export_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_format* format = row_ == 0 ? bold_ : nullptr;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The column comes from `i`, so the cells after a skipped one keep their place.
    if (cells[i].empty()) continue;
    // NUL is among the characters dropped, so `c_str()` below carries the whole text.
    text_ = xlsx_cell_text(cells[i]);
    // Always a string cell, whatever the text looks like: "=1+1" stays those four characters.
    auto e = worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(i), text_.c_str(), format);
    if (e != LXW_NO_ERROR) return std::unexpected(export_error(e));
  }
  // Advances for a row of empty values too, which leaves a blank line; a failed row does not
  // advance it.
  ++row_;
  return {};
}

Result<void> XlsxWriter::close() {
  if (!book_) return std::unexpected(export_error(LXW_ERROR_MEMORY_MALLOC_FAILED));
  lxw_error e = workbook_close(book_);  // frees the workbook whatever happens
  // Cleared before the result is looked at: the destructor must not free the workbook again, and
  // later calls see null and return an error.
  book_ = nullptr;
  if (e != LXW_NO_ERROR) return std::unexpected(export_error(e));
  return {};
}

}  // namespace ruvarivedo::lists
