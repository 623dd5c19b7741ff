#pragma once
// Which valid rows of a pass in row order repeat the address key of an earlier valid row, in about
// sixteen bytes a row: only 64-bit hashes of the keys are kept, and a hash met again is settled
// exactly, once per key, by looking the key up among the earlier valid rows. A settled key is kept
// as text, so a key repeated many times costs one look-up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::sending {

using KeyHash = std::uint64_t (*)(std::string_view key);
std::uint64_t address_key_hash(std::string_view key);

class DuplicateKeys {
 public:
  // `now`: each look-up is made as the key comes. `after`: a hash met again counts as a repeat at
  // once and `confirmed()` makes the look-ups at the end, in key order (far quicker than in row
  // order); a pass that can be run again uses it and runs again with `now` when one fails.
  enum class Check { now, after };
  // `rows` bounds the keys to come; `hash` is replaced only by tests that force collisions.
  DuplicateKeys(store::sqlite::Connection& conn, std::size_t rows, Check check, KeyHash hash = address_key_hash);
  // Whether a valid row before `row_id` has this key; the row is then counted as read.
  Result<bool> repeats(std::string_view key, std::int64_t row_id);
  // With `after`: whether every repeat answered was one.
  Result<bool> confirmed();

 private:
  bool insert_hash(std::uint64_t h);  // true when the hash was not there yet
  void grow();
  Result<bool> taken_before(std::string_view key, std::int64_t row_id);

  store::sqlite::Connection& conn_;
  Check check_;
  KeyHash hash_;
  std::vector<std::uint64_t> slots_;  // 0: empty (a hash of 0 is stored as 1)
  std::size_t used_ = 0;
  store::TextSet settled_;  // keys whose hash was met again: each is taken by then
  std::vector<std::pair<std::string, std::int64_t>> unchecked_;  // with `after`: key, first row met again
  std::optional<store::sqlite::Statement> earlier_;  // prepared at the first look-up
};

}  // namespace ruvarivedo::sending
