#include "campaign/lists/export_csv.hpp"

#include <fcntl.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/unicode_text.hpp"
#include "base/windows_1252.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

constexpr std::size_t buffer_size = 256 * 1024;
// Written data is handed to the disk every this many bytes, so that the final sync before the
// rename waits for the last stretch only instead of the whole file.
constexpr std::uint64_t writeback_step = 8 * 1024 * 1024;

int export_1252_byte(UChar32 c) { return c < 0 ? -1 : ruvarivedo::windows_1252_byte(char32_t(c), true); }

// Digits with one decimal point or comma and an optional exponent, the whole text.
bool is_plain_number(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') ++digits;
    else if ((c == '.' || c == ',') && !point) point = true;
    else break;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// A number then "%", spaces allowed before it (plain, no-break or narrow no-break).
bool is_percentage(std::string_view s) {
  if (!s.ends_with('%')) return false;
  s.remove_suffix(1);
  for (;;) {
    if (s.ends_with(' ')) s.remove_suffix(1);
    else if (s.ends_with("\xC2\xA0")) s.remove_suffix(2);
    else if (s.ends_with("\xE2\x80\xAF")) s.remove_suffix(3);
    else break;
  }
  return is_plain_number(s);
}

// Digits grouped by spaces, dots, hyphens, slashes or parentheses: nothing a spreadsheet could
// call or refer to.
bool is_phone_like(std::string_view s) {
  bool digit = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c != ' ' && c != '.' && c != '-' && c != '/' && c != '(' && c != ')') return false;
  }
  return digit;
}

}  // namespace

std::string encode_windows_1252(std::string_view text, std::uint64_t& replaced) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0, n = static_cast<int32_t>(text.size());
  while (i < n) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, n, c);
    int b = export_1252_byte(c);
    if (b < 0) {
      out.push_back('?');
      ++replaced;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}

std::string_view formula_guard(std::string_view cell) {
  if (cell.empty()) return {};
  const char c = cell.front();
  // A tab or a carriage return first is dropped by some spreadsheets, which then read what follows.
  if (c == '=' || c == '\t' || c == '\r') return "'";
  if (c != '+' && c != '-' && c != '@') return {};
  const std::string_view rest = cell.substr(1);
  if (c == '-' && rest.empty()) return {};
  if (is_plain_number(rest) || is_percentage(rest) || is_phone_like(rest)) return {};
  return "'";
}

char csv_separator(std::string_view setting) {
  if (setting == ",") return ',';
  if (setting == "tab" || setting == "\t") return '\t';
  return ';';
}

CsvWriter::CsvWriter(int fd, char separator, records::ExportEncoding encoding)
    : fd_(fd), separator_(separator), encoding_(encoding) {
  for (unsigned char c : {'"', '\r', '\n', static_cast<char>(separator)}) needs_quotes_[c] = true;
  buffer_.reserve(buffer_size * 2);
  if (encoding_ == records::ExportEncoding::utf8Bom) buffer_ = "\xEF\xBB\xBF";
}

void CsvWriter::drain() {
  std::size_t off = 0;
  while (off < buffer_.size() && !error_) {
    ssize_t n = ::write(fd_, buffer_.data() + off, buffer_.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  written_ += off;
  buffer_.clear();
#ifdef __linux__
  if (!error_ && written_ - handed_ >= writeback_step) {
    // Starts the write-back and returns at once; a failure here only loses the head start.
    ::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(written_ - handed_), SYNC_FILE_RANGE_WRITE);
    handed_ = written_;
  }
#endif
}

void CsvWriter::write_record(const std::vector<std::string_view>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) buffer_.push_back(separator_);
    std::string_view cell = cells[i];
    const std::string_view guard = formula_guard(cell);
    if (encoding_ == records::ExportEncoding::windows1252) {
      scratch_ = encode_windows_1252(cell, replaced_);
      cell = scratch_;
    } else if (!base::is_valid_utf8(cell)) {
      // Bytes another program stored in the campaign file that are not UTF-8: a file that says
      // it is UTF-8 gets the replacement character, as the workbook does.
      scratch_ = base::utf8_lossy(cell);
      cell = scratch_;
    }
    // One pass: does the cell need quotes, and how many quotes does it hold.
    bool quote = false;
    for (unsigned char c : cell)
      if (needs_quotes_[c]) {
        quote = true;
        break;
      }
    if (!quote) {
      buffer_.append(guard);
      buffer_.append(cell);
      continue;
    }
    buffer_.push_back('"');
    buffer_.append(guard);
    for (std::size_t start = 0;;) {
      auto q = cell.find('"', start);
      if (q == std::string_view::npos) {
        buffer_.append(cell.substr(start));
        break;
      }
      buffer_.append(cell.substr(start, q + 1 - start));
      buffer_.push_back('"');
      start = q + 1;
    }
    buffer_.push_back('"');
  }
  buffer_.append("\r\n");
  // Whole records go out in blocks of at least the buffer's size.
  if (buffer_.size() >= buffer_size) drain();
}

Result<void> CsvWriter::flush() {
  drain();
  if (error_) return std::unexpected(cmd_error("Erreur pendant l'export : {e}", {{"e", i18n::system_error_text(error_)}}));
  return {};
}

}  // namespace ruvarivedo::lists
