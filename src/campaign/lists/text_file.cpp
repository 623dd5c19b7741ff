#include "campaign/lists/text_file.hpp"

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

Result<std::string> read_piece(CheckedFile& file, const std::filesystem::path& path, std::size_t size) {
  std::string bytes(size, '\0');
  bytes.resize(TRY(read_file_piece(file, path, bytes.data(), size)));
  return bytes;
}

// Valid UTF-8 is checked piece by piece; anything else is guessed from the whole file at once,
// exactly as when the file is read whole.
Result<std::string_view> detect_file_encoding(CheckedFile& file, const std::filesystem::path& path,
                                              const std::string& first, bool end, std::size_t piece) {
  // Before the UTF-8 check: NUL bytes are valid UTF-8.
  if (auto utf16 = sniff_utf16(first)) return *utf16;
  Utf8Check check;
  check.add(first, end);
  std::string bytes;
  while (!end && check.valid()) {
    bytes = TRY(read_piece(file, path, piece));
    end = bytes.size() < piece;
    check.add(bytes, end);
  }
  if (check.valid()) return std::string_view("UTF-8");
  TRY(rewind_source_file(file, path));
  return detect_encoding(TRY(read_rest_of_file(file, path)));
}

}  // namespace

Result<DecodedFile> DecodedFile::open(const std::filesystem::path& path, const std::optional<std::string>& label,
                                      std::size_t piece) {
  std::string_view name;
  if (label) {
    auto known = whatwg_encoding(*label);
    if (!known) return std::unexpected(cmd_error("Encodage inconnu : {label}", {{"label", *label}}));
    name = *known;
  }
  piece = std::max<std::size_t>(piece, 1);
  auto file = TRY(open_source_file(path));
  std::string first = TRY(read_piece(file, path, piece));
  bool end = first.size() < piece;
  // A byte-order mark always wins: its bytes are all looked at, however small the pieces (four
  // for a UTF-32 one, which is refused).
  if (!end && first.size() < 4) {
    const std::size_t want = 4 - first.size();
    auto more = TRY(read_piece(file, path, want));
    end = more.size() < want;
    first += more;
  }
  if (auto refused = utf32_refusal(first)) return std::unexpected(std::move(*refused));
  const ByteOrderMark mark = sniff_byte_order_mark(first);
  const std::size_t skip = mark.length;
  if (skip) {
    name = mark.name;
  } else if (!label) {
    name = TRY(detect_file_encoding(file, path, first, end, piece));
    // The detection read on: the decoding starts again from the first byte.
    if (!end) {
      TRY(rewind_source_file(file, path));
      first = TRY(read_piece(file, path, piece));
      end = first.size() < piece;
    }
  }
  DecodedFile out(path, std::move(file), piece, name);
  out.first_ = std::move(first);
  out.skip_ = skip;
  out.end_ = end;
  return out;
}

Result<bool> DecodedFile::read(std::string& out) {
  if (done_) return false;
  if (first_pending_) {
    first_pending_ = false;
    bytes_ = std::move(first_);
  } else if (!end_) {
    bytes_.resize(piece_);
    bytes_.resize(TRY(read_file_piece(file_, path_, bytes_.data(), piece_)));
    // A short read is the end of a regular file.
    end_ = bytes_.size() < piece_;
  } else {
    bytes_.clear();
  }
  const std::size_t skip = std::min(std::exchange(skip_, 0), bytes_.size());
  decoder_.decode(std::string_view(bytes_).substr(skip), end_, out);
  done_ = end_;
  return !done_;
}

}  // namespace ruvarivedo::lists
