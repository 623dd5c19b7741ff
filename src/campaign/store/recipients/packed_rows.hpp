#pragma once
// A rows_insert request read without a JSON tree: a list of a million rows as a tree takes about
// 150 bytes a cell, where the rows packed into one buffer take little more than their texts.
//
// The packed form, built once from the request's text and read once by the insert:
//   8 bytes: the number of rows (little-endian), then for each row
//   1 byte consent (0 none, 1 false, 2 true), varint length + bytes of the address,
//   varint number of cells, then per cell: zigzag varint column id, varint length + bytes.
// Only the plain shape the page writes is packed ({"email", "values", "consent"} objects with
// [id, "text"] cells); any other text is left to the ordinary reading, so every answer, refusals
// included, stays what the ordinary reading gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ruvarivedo::store {

// The rows array beginning at text[at] ('['), packed; `end` is then one past its ']'. None when
// the text there is not of the plain shape (or not JSON at all).
std::optional<std::vector<std::uint8_t>> pack_rows(std::string_view text, std::size_t at, std::size_t& end);

// The request line {"cmd": "rows_insert", "args": {"rows": [...], ...}, ...} parsed with its
// rows packed (a binary value under args.rows, which no JSON text can produce). None for any
// other line, and for one whose reading could answer differently: the caller parses it as usual.
std::optional<nlohmann::json> read_rows_insert_request(std::string_view line);

// The same for a window's message {"kind": "invoke", "name": "doc_call", "args": <that request>,
// "token": ...}: a list of rows the page sends is then never held as a tree either.
std::optional<nlohmann::json> read_rows_insert_message(std::string_view message);

struct PackedCell {
  std::int64_t column;
  std::string_view text;
};

// Walks a packed buffer row by row; the views point into the buffer.
class PackedRowReader {
 public:
  explicit PackedRowReader(std::span<const std::uint8_t> packed);
  std::uint64_t count() const { return count_; }
  // The next row's address and consent; its cells then come from next_cell until it says none.
  bool next_row(std::string_view& email, std::optional<bool>& consent);
  bool next_cell(PackedCell& cell);

 private:
  std::uint64_t varint();
  std::string_view bytes();
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t count_ = 0;
  std::uint64_t cells_left_ = 0;
};

}  // namespace ruvarivedo::store
