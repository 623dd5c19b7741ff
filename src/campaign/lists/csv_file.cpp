#include "campaign/lists/csv_file.hpp"

#include "base/try.hpp"
#include "campaign/lists/csv_reader.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/source_file.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {

Result<CsvFile> CsvFile::open(const std::filesystem::path& path, const std::optional<std::string>& encoding,
                              std::optional<char32_t> separator, std::size_t piece) {
  CsvFile csv(TRY(DecodedFile::open(path, encoding, piece)));
  // A mark left at the start of the decoded text is no part of the first cell.
  while (!csv.end_ && csv.text_.size() < 3) csv.end_ = !TRY(csv.file_.read(csv.text_));
  if (csv.text_.starts_with("\xEF\xBB\xBF")) csv.text_.erase(0, 3);
  if (separator) {
    if (*separator >= 128)
      return std::unexpected(cmd_error("Le séparateur doit être un caractère simple (; , tabulation…)."));
    csv.sep_ = static_cast<char>(*separator);
  } else {
    while (!csv.end_ && !holds_separator_sample(csv.text_)) csv.end_ = !TRY(csv.file_.read(csv.text_));
    csv.sep_ = detect_separator(csv.text_);
  }
  return csv;
}

Result<void> CsvFile::read_more() {
  text_.erase(0, at_);
  at_ = 0;
  // At least as much again as the record waiting for its end: a record as long as the file is
  // scanned a few times, not once for every piece.
  const std::size_t want = text_.size() + std::max(text_.size(), file_.piece());
  while (!end_ && text_.size() < want) end_ = !TRY(file_.read(text_));
  return {};
}

Result<bool> CsvFile::next(std::vector<std::string_view>& cells) {
  for (;;) {
    if (at_ >= text_.size() && end_) return false;
    cells_.clear();
    ends_.clear();
    const RecordScan scan = scan_record(text_, at_, end_, sep_, cells_, ends_);
    if (scan.kind == RecordScan::Kind::more) {
      TRY(read_more());
      continue;
    }
    if (scan.kind == RecordScan::Kind::too_wide) return std::unexpected(record_too_wide_error());
    at_ = scan.next;
    if (scan.kind == RecordScan::Kind::blank) continue;
    // Every so many records: how far the reading is, and whether the user stopped it.
    if ((++records_ & 0xFFFF) == 0) {
      if (reading_stopped()) return std::unexpected(reading_stopped_error());
      report_reading(ReadingPhase::read, records_);
    }
    cells.clear();
    std::uint64_t begin = 0;
    for (std::uint64_t end : ends_) {
      cells.push_back(std::string_view(cells_).substr(begin, end - begin));
      begin = end;
    }
    return true;
  }
}

Result<void> CsvFile::read_rest(store::CellRows& rows) {
  std::vector<std::string_view> cells;
  while (TRY(next(cells))) {
    rows.begin_row();
    for (auto c : cells) rows.add_cell(c);
  }
  return {};
}

ImportTable csv_import_table(const CsvFile& csv, ShapedRows shaped, const std::filesystem::path& path) {
  ImportTable table;
  table.headers = std::move(shaped.headers);
  table.rows = std::move(shaped.rows);
  table.header = shaped.header;
  table.label = source_file_label(path);
  table.encoding = csv.encoding();
  table.delimiter = csv.separator();
  return table;
}

}  // namespace ruvarivedo::lists
