#pragma once
// The CSV side of the export: RFC 4180 records written through a buffer to an open file, in
// UTF-8 (with or without byte order mark) or windows-1252.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/export_records.hpp"

namespace ruvarivedo::lists {

// The windows-1252 bytes of UTF-8 text; each character without a code (and each invalid byte)
// becomes "?" and adds 1 to `replaced`.
std::string encode_windows_1252(std::string_view text, std::uint64_t& replaced);

// The leading apostrophe of a cell a spreadsheet would run as a formula: "=", a tab or a carriage
// return first, or "+", "-" or "@" followed by what is not a number, a percentage or a phone
// number (a lone "-" stays as it is). Empty for every other cell, written as it is.
std::string_view formula_guard(std::string_view cell);

// ";" unless the setting asks for the comma or the tab.
char csv_separator(std::string_view setting);

class CsvWriter {
 public:
  // Writes to `fd`, which stays the caller's; a byte order mark first for utf8Bom.
  CsvWriter(int fd, char separator, records::ExportEncoding encoding);
  // One record ended by CR LF. The first failure of the file sticks and is answered by flush.
  void write_record(const std::vector<std::string_view>& cells);
  Result<void> flush();
  std::uint64_t replaced_chars() const { return replaced_; }
  // The errno of the first failed write, 0 if none.
  int failure() const { return error_; }

 private:
  void drain();
  int fd_;
  char separator_;
  std::array<bool, 256> needs_quotes_{};  // the bytes that make a cell quoted
  records::ExportEncoding encoding_;
  std::string buffer_;
  std::string scratch_;
  std::uint64_t replaced_ = 0;
  std::uint64_t written_ = 0;  // bytes written to the file so far
  std::uint64_t handed_ = 0;   // of which the disk was asked to take
  int error_ = 0;
};

}  // namespace ruvarivedo::lists
