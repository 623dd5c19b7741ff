#pragma once
// A text file the user chose, read piece by piece as UTF-8 without holding the whole of it: its
// encoding is settled first (a label when given, else a byte-order mark, else detection over the
// whole file), then each read decodes the next piece.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/cmd_error.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/text_decoding.hpp"

namespace ruvarivedo::lists {

class DecodedFile {
 public:
  // The failures of read_source_file and encoding_from_label; an unknown label is refused before
  // the file is opened. `piece`: the bytes read at a time.
  static Result<DecodedFile> open(const std::filesystem::path& path, const std::optional<std::string>& label,
                                  std::size_t piece = std::size_t(1) << 20);

  // The canonical name of the encoding: "UTF-8", "windows-1252", "UTF-16LE" ...
  const std::string& encoding() const { return encoding_; }
  std::size_t piece() const { return piece_; }

  // Appends the text of the next piece to `out`; false once the end has been reached (the last
  // text then appended with it).
  Result<bool> read(std::string& out);

 private:
  DecodedFile(std::filesystem::path path, CheckedFile file, std::size_t piece, std::string_view encoding)
      : path_(std::move(path)), file_(std::move(file)), piece_(piece), encoding_(encoding), decoder_(encoding) {}
  std::filesystem::path path_;
  CheckedFile file_;
  std::size_t piece_;
  std::string encoding_;
  TextDecoder decoder_;
  std::string bytes_;         // the piece being decoded
  std::string first_;         // the first piece, read to settle the encoding
  bool first_pending_ = true;  // ... and not decoded yet
  std::size_t skip_ = 0;      // the byte-order mark at its start
  bool end_ = false;          // the last byte has been read
  bool done_ = false;         // ... and decoded
};

}  // namespace ruvarivedo::lists
