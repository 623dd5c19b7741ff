#pragma once
// A delimited text file read record by record, never whole: decoded piece by piece, its
// separator chosen from its first lines, its records parsed as the pieces come.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/lists/import_table.hpp"
#include "campaign/lists/text_file.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

class CsvFile {
 public:
  // The failures of DecodedFile::open, then the separator message (see read_csv_source).
  static Result<CsvFile> open(const std::filesystem::path& path, const std::optional<std::string>& encoding,
                              std::optional<char32_t> separator, std::size_t piece = std::size_t(1) << 20);

  const std::string& encoding() const { return file_.encoding(); }
  char separator() const { return sep_; }

  // The next record's cells, valid until the next call; false after the last record.
  Result<bool> next(std::vector<std::string_view>& cells);
  // The records left, each appended to `rows`.
  Result<void> read_rest(store::CellRows& rows);

 private:
  explicit CsvFile(DecodedFile file) : file_(std::move(file)) {}
  Result<void> read_more();
  DecodedFile file_;
  char sep_ = ';';
  std::string text_;  // decoded text not parsed yet, from at_
  std::size_t at_ = 0;
  bool end_ = false;  // the text holds the end of the file
  std::string cells_;
  std::vector<std::uint64_t> ends_;
  std::uint64_t records_ = 0;  // handed out so far
};

// The import table of the file's shaped rows, with the reading details the preview shows back.
ImportTable csv_import_table(const CsvFile& csv, ShapedRows shaped, const std::filesystem::path& path);

}  // namespace ruvarivedo::lists
